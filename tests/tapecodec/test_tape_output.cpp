// Encoder: the exact sample sequence of writeFile, the chunk layout for the
// sizes at chunk and block limits, and cue points.

#include "TapeTestSupport.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using TestFiles::TempDir;

using Tamrovex::TapeFile;
using Tamrovex::TapeInput;
using Tamrovex::TapeOutput;

namespace {

  // The seed picks the byte pattern, so files in one test can hold different data; the bytes stay
  // in fileData, which the tests use as the expected result.
  TapeFile makeFile(const std::string& name, size_t size, uint8_t flags,
                    unsigned seed = 7)
  {
    TapeFile f;
    f.setFileName(name);
    f.fileData = patternBytes(size, seed);
    f.headerFlags = flags;
    return f;
  }

  // The signal of one file as the editor writes it: leaders of 6000 and
  // 4800 periods, tails of 150, silences of 6000 and a final second.
  SignalBuilder expectedSignal(const TapeFile& f, const std::string& tapeName)
  {
    SignalBuilder s;
    // The 16-sample sync period ends the leader, then 0x00 and 0x6A open the chunk. The third byte
    // is 0xFF for the header; a data chunk has its block count there.
    s.silence(6000).leader(6000).period(16).byte(0x00).byte(0x6A).byte(0xFF);
    // The name comes from the caller in the form it has on tape, GAME.BAS for game.bas, so the
    // check does not lean on the conversion it is testing.
    std::vector<uint8_t> h{ f.headerFlags, uint8_t(tapeName.size()) };
    h.insert(h.end(), tapeName.begin(), tapeName.end());
    s.block(h).leader(150).silence(6000);
    const std::vector<uint8_t>& d = f.fileData;
    // The bound is inclusive so that a size that is a multiple of 4096 ends in an empty chunk:
    // 4096 bytes give c = 0 with n = 4096, then c = 4096 with n = 0. As c never passes the size,
    // the subtraction below cannot wrap.
    for (size_t c = 0; c <= d.size(); c += 4096) {
      size_t n = std::min<size_t>(4096, d.size() - c);
      s.silence(6000).leader(4800).period(16).byte(0x00).byte(0x6A);
      // Blocks are counted rounded up: 300 bytes give 2 (256 and 44), 4096 give 16, and an empty
      // chunk gives 0 and no block at all.
      s.byte(unsigned((n + 255) / 256));
      for (size_t b = 0; b < n; b += 256) {
        size_t len = std::min<size_t>(256, n - b);
        s.block(std::vector<uint8_t>(d.begin() + long(c + b),
                                     d.begin() + long(c + b + len)));
      }
      s.leader(150).silence(6000);
    }
    return s.silence(24000);
  }

  // Native images are stored in whole blocks of 4096 samples (zero padded).
  void expectSamples(const std::vector<uint8_t>& image,
                     const std::vector<uint8_t>& expected)
  {
    // With the padded size settled first, the loop below can index image up to expected.size(). A
    // failure here returns from this helper only; the calling test goes on.
    ASSERT_EQ(image.size(), (expected.size() + 4095) / 4096 * 4096);
    // Finding the first difference gives one failure with its place, not one for each sample after
    // a shift.
    size_t firstDiff = 0;
    while (firstDiff < expected.size()
           && image[firstDiff] == expected[firstDiff])
      firstDiff++;
    EXPECT_EQ(firstDiff, expected.size()) << "samples differ from here on";
    for (size_t i = expected.size(); i < image.size(); i++)
      ASSERT_EQ(image[i], 0) << i;
  }

  // Reads the cue table from the first 4096 bytes of the image: big-endian 32-bit words from byte
  // 16 on. A file that cannot be opened gives an empty list, which the callers' comparisons then
  // report.
  std::vector<uint32_t> cuePoints(const std::string& path)
  {
    std::vector<uint32_t> v;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
      return v;
    unsigned char h[4096];
    size_t n = std::fread(h, 1, sizeof(h), f);
    std::fclose(f);
    for (size_t i = 16; i + 4 <= n; i += 4) {
      uint32_t w = (uint32_t(h[i]) << 24) | (uint32_t(h[i + 1]) << 16)
                   | (uint32_t(h[i + 2]) << 8) | uint32_t(h[i + 3]);
      // A word of all ones counts as an unused slot; the others are kept in file order.
      if (w != 0xFFFFFFFFU)
        v.push_back(w);
    }
    return v;
  }

}  // namespace

// The high half is rounded down and comes first: 1 gives a single 0, 0 gives no sample, 3 gives 1
// 0 0, and 10 gives five 1s and five 0s, 14 samples in all.
TEST(TapeOutput, PeriodsSplitIntoHighAndLowHalves)
{
  TempDir dir;
  std::string path = dir / "p.tape";
  {
    // The inner scope destroys the output before the image is read back, so the check sees the
    // file as the destructor leaves it.
    TapeOutput out(path.c_str());
    out.writePeriod(1);
    out.writePeriod(0);
    out.writePeriod(3);
    out.writePeriod(10);
  }
  std::vector<uint8_t> v = readNativeImage(path);
  ASSERT_GE(v.size(), 14U);
  EXPECT_EQ(std::vector<uint8_t>(v.begin(), v.begin() + 14),
            std::vector<uint8_t>({ 0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0 }));
}

TEST(TapeOutput, CRCIsWrittenLowByteFirst)
{
  TempDir dir;
  std::string path = dir / "crc.tape";
  {
    TapeOutput out(path.c_str());
    out.writeByte(0x33);  // not covered: the CRC starts here
    out.resetCRC();
    for (char c : std::string("abc"))
      out.writeByte((unsigned char) c);
    out.writeCRC();
  }
  SignalBuilder s;
  // The CRC over "abc" is 0x971A here, so 0x1A is expected before 0x97. If 0x33 were still counted
  // in, both bytes would differ.
  s.byte(0x33).bytes({ 'a', 'b', 'c', 0x1A, 0x97 });
  expectSamples(readNativeImage(path), s.levels);
}

TEST(TapeOutput, ExactSignalOfOneFile)
{
  // 300 bytes: one data chunk of two blocks (length bytes 0 and 44).
  TempDir dir;
  std::string path = dir / "one.tape";
  TapeFile f = makeFile("game.bas", 300, 0x00);
  {
    TapeOutput out(path.c_str());
    out.writeFile(f);
  }
  expectSamples(readNativeImage(path), expectedSignal(f, "GAME.BAS").levels);
  EXPECT_EQ(cuePoints(path), std::vector<uint32_t>({ 0 }));
}

// The second file's cue point must be the length in samples of the first file's whole signal,
// final second included. The empty file still takes a header and one empty data chunk.
TEST(TapeOutput, FilesFollowEachOtherWithOneCuePointEach)
{
  TempDir dir;
  std::string path = dir / "two.tape";
  TapeFile a = makeFile("", 0, 0xFF);  // unnamed: placeholder name
  TapeFile b = makeFile("b", 4097, 0x00, 3);
  {
    TapeOutput out(path.c_str());
    out.writeFile(a);
    out.writeFile(b);
  }
  SignalBuilder s = expectedSignal(a, "__UNNAMED_FILE__");
  size_t second = s.levels.size();
  SignalBuilder sb = expectedSignal(b, "B");
  s.levels.insert(s.levels.end(), sb.levels.begin(), sb.levels.end());
  expectSamples(readNativeImage(path), s.levels);
  EXPECT_EQ(cuePoints(path), std::vector<uint32_t>({ 0, uint32_t(second) }));
}

TEST(TapeOutput, ChunkLayoutDecodes)
{
  // Every size gives a header and floor(S / 4096) + 1 data chunks, all
  // correct; the last one is the first shorter than 4096 bytes.
  struct Case {
    size_t size;
    std::vector<unsigned long> chunkLengths;
  };
  const Case cases[] = {
    { 0, { 0 } },
    { 1, { 1 } },
    { 256, { 256 } },
    { 4095, { 4095 } },
    { 4096, { 4096, 0 } },
    { 4097, { 4096, 1 } },
    { 8192, { 4096, 4096, 0 } },
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir / "layout.tape";
    // Taking the size as the seed gives each case its own bytes, although all cases write to the
    // same path.
    TapeFile f = makeFile("x", c.size, 0x00, unsigned(c.size));
    {
      TapeOutput out(path.c_str());
      out.writeFile(f);
    }
    TapeInput in(new Tamrovex::Tape_Tamrovex(path.c_str(), 2, 24000, 1),
                 nullptr);
    std::vector<unsigned char> buf(4096);
    unsigned long len = 0;
    bool isHeader = false;
    ASSERT_EQ(in.readChunk(buf.data(), len, isHeader), 0) << c.size;
    EXPECT_TRUE(isHeader);
    // The header data is the flags byte, the name length and then the name, so the name starts at
    // index 2.
    EXPECT_EQ(std::string((const char *) &buf[2]), "X");
    std::vector<unsigned char> data;
    std::vector<unsigned long> lengths;
    int r;
    // A negative result ends the tape; 0 is a correct chunk, and a positive one is reported but
    // does not stop the loop, so the list of lengths stays whole.
    while ((r = in.readChunk(buf.data(), len, isHeader)) >= 0) {
      EXPECT_EQ(r, 0) << c.size;
      EXPECT_FALSE(isHeader) << c.size;
      lengths.push_back(len);
      data.insert(data.end(), buf.begin(), buf.begin() + long(len));
    }
    EXPECT_EQ(lengths, c.chunkLengths) << c.size;
    EXPECT_EQ(data, f.fileData) << c.size;
  }
}

// Nothing creates missing-dir, so the constructor has to throw; reaching FAIL means that it
// returned normally. The message is compared in full.
TEST(TapeOutput, CreationFailurePassesThrough)
{
  TempDir dir;
  std::string path = dir / "missing-dir/x.tape";
  try {
    TapeOutput out(path.c_str());
    FAIL() << "no exception";
  }
  catch (std::exception& e) {
    EXPECT_STREQ(e.what(), "error opening tape file");
  }
}
