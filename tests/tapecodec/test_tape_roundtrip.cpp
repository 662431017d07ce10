// Whole tapes: files written with writeTapeImage come back from
// readTapeImage unchanged; damaged images get the marks of their damage.

#include "RecordingSupport.hpp"
#include "TapeTestSupport.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

using TestFiles::TempDir;

using Tamrovex::TapeFile;
using Tamrovex::TapeFiles;

namespace {

  struct Spec {
    const char *name;
    size_t size;
    uint8_t flags;
  };

  // Adds a file by the import path of the list: the bytes go to a scratch file, which importFile
  // reads. Each call overwrites that scratch file.
  void addFile(TapeFiles& files, const TempDir& dir, const Spec& s,
               unsigned seed)
  {
    std::string path = dir / "import.bin";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::vector<uint8_t> d = patternBytes(s.size, seed);
    // An empty vector may have a null data pointer, so nothing is written for it; fopen has
    // already made the empty file to import.
    if (!d.empty())
      std::fwrite(d.data(), 1, d.size(), f);
    // Closing flushes the bytes, so it has to come before the import.
    std::fclose(f);
    files.importFile(path.c_str());
    // The imported file is the last in the list. Its name and flags are set only now, in place of
    // what the import gave it.
    TapeFile *t = files.getFile(files.getFileCount() - 1);
    t->setFileName(s.name);
    t->headerFlags = s.flags;
  }

  // Index just past the n-th run of at least minLength zero samples.
  size_t afterZeroRun(const std::vector<uint8_t>& v, int n, size_t minLength)
  {
    // A run counts only when a nonzero sample ends it, so zeros at the end of the image are never
    // a match. With fewer than n long runs the result is v.size().
    size_t run = 0;
    for (size_t i = 0; i < v.size(); i++) {
      if (v[i] == 0) {
        run++;
        continue;
      }
      // The order of the tests matters: n goes down only for runs that are long enough, so shorter
      // silences and the low halves of periods are passed over.
      if (run >= minLength && --n == 0)
        return i;
      run = 0;
    }
    return v.size();
  }

}  // namespace

TEST(TapeRoundTrip, FilesComeBackUnchanged)
{
  // The sizes sit at the limits of the format: 4096 bytes need an empty chunk after the full one,
  // 4097 leave one byte for the second, and 100000 make 24 full chunks and one of 1696 bytes.
  const Spec specs[] = {
    { "zero", 0, 0x00 },  // has no data: not read back
    { "one", 1, 0xFF },
    { " Hello World! ", 300, 0x00 },
    { "", 4096, 0x00 },
    { "a-name-longer-than-twenty-eight", 4097, 0xFF },
    { "BIG.PRG", 100000, 0x00 },
  };
  TempDir dir;
  TapeFiles written;
  unsigned seed = 1;
  for (const Spec& s : specs)
    addFile(written, dir, s, seed++);
  std::string path = dir / "round.tape";
  ASSERT_TRUE(written.writeTapeImage(path.c_str(), false));
  TapeFiles read;
  read.readTapeImage(path.c_str(), nullptr, 0, 600.0f, 3000.0f);
  // The empty file is missing from what was read, so entry i there belongs to entry i + 1 of the
  // written list. This has to hold before the loop pairs them.
  ASSERT_EQ(read.getFileCount(), written.getFileCount() - 1);
  for (int i = 0; i < read.getFileCount(); i++) {
    const TapeFile *w = written.getFile(i + 1);
    const TapeFile *r = read.getFile(i);
    EXPECT_EQ(r->getFileName(), w->getFileName()) << i;
    EXPECT_EQ(r->headerFlags, w->headerFlags) << i;
    EXPECT_EQ(r->fileData, w->fileData) << i;
    EXPECT_TRUE(r->isComplete) << i;
    EXPECT_FALSE(r->hasErrors) << i;
  }
  // These fix the exact names on tape: outer spaces go, other unsuitable characters become
  // underscores, letters become capitals, an empty name gets the placeholder, and long names are
  // cut to 28 characters.
  EXPECT_EQ(read.getFile(1)->fileName, "HELLO_WORLD_");
  EXPECT_EQ(read.getFile(2)->fileName, "__UNNAMED_FILE__");
  EXPECT_EQ(read.getFile(3)->fileName, "A-NAME-LONGER-THAN-TWENTY-EI");
}

TEST(TapeRoundTrip, DamagedImagesGetTheirMarks)
{
  // A 5000-byte file (chunks of 4096 and 904 bytes) followed by a small one.
  TempDir dir;
  TapeFiles written;
  addFile(written, dir, { "damage", 5000, 0x00 }, 11);
  addFile(written, dir, { "next", 10, 0x00 }, 12);
  std::string clean = dir / "clean.tape";
  ASSERT_TRUE(written.writeTapeImage(clean.c_str(), false));
  const std::vector<uint8_t> levels = readNativeImage(clean);
  // Silences between chunks are two runs of 6000 samples back to back.
  size_t chunk0 = afterZeroRun(levels, 1, 12000) + 48000 + 16;
  // The run found ends where the chunk's leader begins. Skipping 4800 leader periods of 10 samples
  // and the sync period of 16 leads to the chunk's first byte. The tape's opening silence of 6000
  // is too short to count, so run 1 precedes data chunk 0 and run 2 data chunk 1.
  size_t chunk1 = afterZeroRun(levels, 2, 12000) + 48000 + 16;
  // Keeps the edits in the second chunk, at offsets 3000 and 5000, inside the image.
  ASSERT_LT(chunk1 + 10000, levels.size());
  const std::vector<uint8_t>& original = written.getFile(0)->fileData;

  {
    SCOPED_TRACE("a 50 ms dropout inside the first data chunk");
    // A byte takes 64 to 96 samples (8 for a 1 bit, 12 for a 0 bit), so sample 100000 lies between
    // 1000 and 1600 bytes into the chunk, after several whole blocks. The 1200 zeroed samples are
    // 50 ms at 24000 Hz.
    std::vector<uint8_t> v = levels;
    std::fill(v.begin() + long(chunk0 + 100000),
              v.begin() + long(chunk0 + 101200), 0);
    std::string path = dir / "dropout.tape";
    writeNativeImage(path, v);
    TapeFiles files;
    files.readTapeImage(path.c_str(), nullptr, 0, 600.0f, 3000.0f);
    ASSERT_EQ(files.getFileCount(), 3);
    const TapeFile *a = files.getFile(0);
    EXPECT_EQ(a->fileName, "DAMAGE");
    EXPECT_TRUE(a->hasErrors);
    EXPECT_FALSE(a->isComplete);
    ASSERT_GT(a->fileData.size(), 256U);
    ASSERT_LT(a->fileData.size(), 4096U);
    // Whole blocks before the damage are kept as they were.
    EXPECT_TRUE(std::equal(a->fileData.begin(), a->fileData.begin() + 256,
                           original.begin()));
    // The second chunk is a file of its own: unnamed, incomplete, correct.
    const TapeFile *b = files.getFile(1);
    EXPECT_EQ(b->fileName, "");
    EXPECT_FALSE(b->hasErrors);
    EXPECT_FALSE(b->isComplete);
    EXPECT_EQ(b->fileData,
              std::vector<uint8_t>(original.begin() + 4096, original.end()));
    EXPECT_EQ(files.getFile(2)->fileName, "NEXT");
    EXPECT_TRUE(files.getFile(2)->isComplete);
  }
  {
    SCOPED_TRACE("a flipped bit in the second data chunk");
    std::vector<uint8_t> v = levels;
    // 5000 samples are between 52 and 78 bytes, so the flipped bit falls in the data of the
    // chunk's first block, away from its start and its CRC.
    size_t i = chunk1 + 5000;
    // Find a 0 bit (6 samples high, 6 low) and make it a 1 (4 + 4).
    while (!(v[i - 1] == 0
             && std::count(v.begin() + long(i), v.begin() + long(i + 6), 1) == 6
             && std::count(v.begin() + long(i + 6), v.begin() + long(i + 12), 0)
                    == 6
             && v[i + 12] == 1))
      i++;
    // A 1 bit is four samples shorter than a 0 bit, so four samples go and the rest is rewritten
    // as 4 high and 4 low. The periods after it keep their lengths, which leaves this bit as the
    // only change.
    v.erase(v.begin() + long(i + 8), v.begin() + long(i + 12));
    std::fill(v.begin() + long(i), v.begin() + long(i + 4), 1);
    std::fill(v.begin() + long(i + 4), v.begin() + long(i + 8), 0);
    std::string path = dir / "flipped.tape";
    writeNativeImage(path, v);
    TapeFiles files;
    files.readTapeImage(path.c_str(), nullptr, 0, 600.0f, 3000.0f);
    ASSERT_EQ(files.getFileCount(), 2);
    const TapeFile *a = files.getFile(0);
    EXPECT_EQ(a->fileName, "DAMAGE");
    EXPECT_TRUE(a->hasErrors);
    EXPECT_FALSE(a->isComplete);
    // The chunk ends at the block whose CRC fails: its bytes are kept.
    ASSERT_EQ(a->fileData.size(), 4096U + 256U);
    size_t differing = 0;
    for (size_t k = 0; k < a->fileData.size(); k++)
      differing += (a->fileData[k] != original[k]);
    // The failing block is kept with its one wrong byte, while the 648 bytes after it in the chunk
    // are dropped.
    EXPECT_EQ(differing, 1U);
    EXPECT_TRUE(files.getFile(1)->isComplete);
  }
  {
    SCOPED_TRACE("a recording cut off inside the second data chunk");
    std::vector<uint8_t> v(levels.begin(),
                           levels.begin() + long(chunk1 + 3000));
    std::string path = dir / "cut.tape";
    writeNativeImage(path, v);
    TapeFiles files;
    files.readTapeImage(path.c_str(), nullptr, 0, 600.0f, 3000.0f);
    ASSERT_EQ(files.getFileCount(), 1);
    const TapeFile *a = files.getFile(0);
    EXPECT_EQ(a->fileName, "DAMAGE");
    EXPECT_TRUE(a->hasErrors);
    EXPECT_FALSE(a->isComplete);
    // At 3000 samples the cut falls some 30 to 45 bytes into the chunk, so a few bytes of an
    // unfinished block are kept after the first 4096. They must match the original.
    ASSERT_GT(a->fileData.size(), 4096U);
    ASSERT_LT(a->fileData.size(), 5000U);
    EXPECT_TRUE(
        std::equal(a->fileData.begin(), a->fileData.end(), original.begin()));
  }
}

TEST(TapeRoundTrip, SoundFileUsesTheChosenChannel)
{
  // A stereo recording with the tape on channel 1 and a steady tone on
  // channel 0: only channel 1 gives the files back.
  TempDir dir;
  std::string tape = dir / "src.tape";
  RecordingTest::writeStandardTape(tape, dir.path());
  std::vector<int16_t> mono = RecordingTest::renderSignal(tape, 12000);
  std::vector<int16_t> stereo(mono.size() * 2);
  for (size_t i = 0; i < mono.size(); i++) {
    // Frames are interleaved, channel 0 first. The tone changes sign every 7 frames, a period of
    // 14 samples: longer than a 0 bit (12) and shorter than the sync (16).
    stereo[2 * i] = int16_t((i / 7) & 1 ? 9000 : -9000);
    stereo[2 * i + 1] = mono[i];
  }
  std::string wav = dir / "stereo.wav";
  ASSERT_TRUE(RecordingTest::writeWav(wav, stereo, 24000, 2));
  Tamrovex::TapeFiles right;
  right.readTapeImage(wav.c_str(), nullptr, 1, 600.0f, 3000.0f);
  EXPECT_EQ(RecordingTest::checkStandardFiles(right), "");
  Tamrovex::TapeFiles left;
  left.readTapeImage(wav.c_str(), nullptr, 0, 600.0f, 3000.0f);
  // The tone alone must give no file, not even a damaged one; a mix of both channels or a wrong
  // channel number would show in one of the two reads.
  EXPECT_EQ(left.getFileCount(), 0);
}
