// What the tool reports beyond the editor: where each file's chunks were
// found in the signal (TapeFiles::readTapeImage) and every chunk of a state
// file with its checksum result (File::listChunks).

#include "common/Exception.hpp"
#include "file/File.hpp"
#include "tape/Tape.hpp"
#include "tapecodec/TapeFile.hpp"

#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using TestFiles::TempDir;

namespace {

  using Tamrovex::File;
  using Tamrovex::TapeFile;
  using Tamrovex::TapeFiles;

  void writeBytes(const std::string& path, const std::vector<unsigned char>& d)
  {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!d.empty()) {
      ASSERT_EQ(std::fwrite(d.data(), 1, d.size(), f), d.size());
    }
    ASSERT_EQ(std::fclose(f), 0);
  }

  // Two files: 100 bytes, and 5000 bytes (two data chunks).
  void writeTwoFileTape(const TempDir& dir, const std::string& tape)
  {
    TapeFiles files;
    std::vector<unsigned char> a(100, 0x41), b(5000);
    for (size_t i = 0; i < b.size(); i++)
      b[i] = (unsigned char) (i * 7 + 3);
    writeBytes(dir / "a.bin", a);
    writeBytes(dir / "b.bin", b);
    files.importFile((dir / "a.bin").c_str());
    files.importFile((dir / "b.bin").c_str());
    ASSERT_TRUE(files.writeTapeImage(tape.c_str(), true));
  }

  // Copies a native tape's signal into a new one after leadSamples of level
  // 0 and keeps only its first keepSamples (all when negative).
  void copySignal(const std::string& from, const std::string& to,
                  long leadSamples, long keepSamples)
  {
    std::unique_ptr<Tamrovex::Tape> src(
        Tamrovex::openTapeFile(from.c_str(), 2));
    std::unique_ptr<Tamrovex::Tape> dst(
        Tamrovex::openTapeFile(to.c_str(), 3, src->getSampleRate(), 1));
    long n = long(src->getLength() * double(src->getSampleRate()) + 0.5);
    if (keepSamples >= 0 && keepSamples < n)
      n = keepSamples;
    src->seek(0.0);
    src->play();
    src->setIsMotorOn(true);
    dst->record();
    dst->setIsMotorOn(true);
    for (long i = 0; i < leadSamples; i++) {
      dst->setInputSignal(0);
      dst->runOneSample();
    }
    for (long i = 0; i < n; i++) {
      src->runOneSample();
      dst->setInputSignal(src->getOutputSignal());
      dst->runOneSample();
    }
  }

  std::vector<double> allTimes(TapeFiles& files)
  {
    std::vector<double> t;
    for (int i = 0; i < files.getFileCount(); i++) {
      t.push_back(files.getFile(i)->headerTime);
      for (double d : files.getFile(i)->dataChunkTimes)
        t.push_back(d);
    }
    return t;
  }

}  // namespace

TEST(TapePositions, ChunksAreFoundWhereTheSignalPutsThem)
{
  TempDir dir;
  writeTwoFileTape(dir, dir / "t.tap");
  TapeFiles plain;
  plain.readTapeImage((dir / "t.tap").c_str(), nullptr, 0, 600.0f, 3000.0f);
  ASSERT_EQ(plain.getFileCount(), 2);
  EXPECT_EQ(plain.getFile(0)->dataChunkTimes.size(), 1U);
  EXPECT_EQ(plain.getFile(1)->dataChunkTimes.size(), 2U);
  EXPECT_EQ(plain.getFile(1)->errorTime, -1.0);
  std::vector<double> t = allTimes(plain);
  for (size_t i = 1; i < t.size(); i++)
    EXPECT_LT(t[i - 1] + 1.0, t[i]) << i;  // each chunk has its own leader
  EXPECT_GT(t[0], 0.5);

  // The same signal 1.5 s later: every position moves by 36000 samples.
  copySignal(dir / "t.tap", dir / "late.tap", 36000, -1);
  TapeFiles late;
  late.readTapeImage((dir / "late.tap").c_str(), nullptr, 0, 600.0f, 3000.0f);
  std::vector<double> u = allTimes(late);
  ASSERT_EQ(u.size(), t.size());
  for (size_t i = 0; i < t.size(); i++)
    EXPECT_NEAR(u[i], t[i] + 1.5, 0.5 / 24000.0) << i;

  // An imported file was found nowhere.
  plain.importFile((dir / "a.bin").c_str());
  const TapeFile *f = plain.getFile(2);
  EXPECT_EQ(f->headerTime, -1.0);
  EXPECT_TRUE(f->dataChunkTimes.empty());
  EXPECT_EQ(f->errorTime, -1.0);
}

TEST(TapePositions, ACutSignalSaysWhereReadingStopped)
{
  TempDir dir;
  writeTwoFileTape(dir, dir / "t.tap");
  TapeFiles plain;
  plain.readTapeImage((dir / "t.tap").c_str(), nullptr, 0, 600.0f, 3000.0f);
  ASSERT_EQ(plain.getFileCount(), 2);
  double second = plain.getFile(1)->dataChunkTimes.at(1);
  // Cut 0.5 s into the second data chunk of the second file.
  long cut = long((second + 0.5) * 24000.0);
  copySignal(dir / "t.tap", dir / "cut.tap", 0, cut);
  TapeFiles files;
  files.readTapeImage((dir / "cut.tap").c_str(), nullptr, 0, 600.0f, 3000.0f);
  ASSERT_EQ(files.getFileCount(), 2);
  EXPECT_EQ(files.getFile(0)->errorTime, -1.0);
  const TapeFile& f = *files.getFile(1);
  EXPECT_TRUE(f.hasErrors);
  EXPECT_FALSE(f.isComplete);
  ASSERT_EQ(f.dataChunkTimes.size(), 2U);
  EXPECT_NEAR(f.dataChunkTimes[1], second, 0.5 / 24000.0);
  // the decoder reads 4096 samples past the end of the image (which may
  // round the signal up a little) before it gives up
  std::unique_ptr<Tamrovex::Tape> t(
      Tamrovex::openTapeFile((dir / "cut.tap").c_str(), 2));
  double end = t->getLength() + 4096.5 / 24000.0;
  EXPECT_LT(t->getLength(), double(cut + 2000) / 24000.0);
  EXPECT_GE(f.errorTime, double(cut) / 24000.0);
  EXPECT_LE(f.errorTime, end);
  EXPECT_GE(f.errorTime, end - 0.01);
}

namespace {

  // A state file of three chunks (configuration, unknown type, CPC).
  void writeStateFile(const std::string& path)
  {
    File f;
    const unsigned char a[] = { 1, 2, 3 };
    const unsigned char b[] = { 9 };
    File::Buffer pa(a, sizeof(a));
    File::Buffer pb(b, sizeof(b));
    File::Buffer empty;
    f.addChunk(File::ChunkType_ConfigurationDB, pa);
    f.addChunk(File::ChunkType(0x12345678U), pb);
    f.addChunk(File::ChunkType_CPCSnapshot, empty);
    f.writeFile(path.c_str());
  }

}  // namespace

TEST(StateFileChunks, EveryChunkIsListedWithItsChecksumResult)
{
  TempDir dir;
  writeStateFile(dir / "s.dat");
  std::vector<unsigned char> good = TestFiles::readFileBytes(dir / "s.dat");
  // signature 16, chunks of 3, 1 and 0 payload bytes plus 12 each, end 12
  ASSERT_EQ(good.size(), 16U + 15U + 13U + 12U + 12U);
  {
    File f((dir / "s.dat").c_str());
    std::vector<File::ChunkInfo> chunks;
    f.listChunks(chunks);
    ASSERT_EQ(chunks.size(), 3U);
    EXPECT_EQ(chunks[0].type, 0x45508007U);
    EXPECT_EQ(chunks[0].payload, std::vector<unsigned char>({ 1, 2, 3 }));
    EXPECT_EQ(chunks[1].type, 0x12345678U);
    EXPECT_EQ(chunks[1].payload, std::vector<unsigned char>({ 9 }));
    EXPECT_EQ(chunks[2].type, 0x45508037U);
    EXPECT_TRUE(chunks[2].payload.empty());
    for (const File::ChunkInfo& c : chunks)
      EXPECT_TRUE(c.isChecksumCorrect);
  }
  // A changed payload byte of the second chunk fails only its checksum,
  // and the chunks after it are still listed.
  std::vector<unsigned char> bad(good);
  bad[16 + 15 + 8] ^= 0x01;
  writeBytes(dir / "bad.dat", bad);
  {
    File f((dir / "bad.dat").c_str());
    std::vector<File::ChunkInfo> chunks;
    f.listChunks(chunks);
    ASSERT_EQ(chunks.size(), 3U);
    EXPECT_TRUE(chunks[0].isChecksumCorrect);
    EXPECT_FALSE(chunks[1].isChecksumCorrect);
    EXPECT_EQ(chunks[1].payload, std::vector<unsigned char>({ 8 }));
    EXPECT_TRUE(chunks[2].isChecksumCorrect);
    EXPECT_THROW(f.processAllChunks(), Tamrovex::Exception);
  }
}

TEST(StateFileChunks, FrameFaultsComeAfterTheChunksBeforeThem)
{
  TempDir dir;
  writeStateFile(dir / "s.dat");
  std::vector<unsigned char> good = TestFiles::readFileBytes(dir / "s.dat");
  struct Case {
    size_t keepBytes;
    size_t chunksListed;
    const char *message;
  };
  const Case cases[] = {
    // the second chunk's length (patched to 1000 below) runs past the end
    { good.size(), 1, "unexpected end of file" },
    // in the middle of the second chunk
    { 16 + 15 + 9, 1, "file is truncated (missing 'end of file' chunk)" },
    // no end chunk: the last 12 bytes (the empty third chunk) stand where
    // it belongs
    { 16 + 15 + 13 + 12, 2, "file is truncated (missing 'end of file' chunk)" },
    // only part of the end chunk
    { good.size() - 4, 3, "file is truncated (missing 'end of file' chunk)" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keepBytes);
    std::vector<unsigned char> d(good.begin(),
                                 good.begin() + long(c.keepBytes));
    if (c.keepBytes == good.size()) {
      d[16 + 15 + 6] = 0x03;  // big-endian length 0x000003E8
      d[16 + 15 + 7] = 0xE8;
    }
    writeBytes(dir / "cut.dat", d);
    File f((dir / "cut.dat").c_str());
    std::vector<File::ChunkInfo> chunks;
    try {
      f.listChunks(chunks);
      ADD_FAILURE() << "no exception";
    }
    catch (Tamrovex::Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(chunks.size(), c.chunksListed);
  }
}
