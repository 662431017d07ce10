// Compressed state files: a state file inside one compressed stream. The
// streams read here are built by hand from stored blocks
// (doc/compressed-stream.md), so that reading is tested independently of the
// compressor; written files are checked against the plain form.

#include "file/File.hpp"
#include "StateFileTestSupport.hpp"
#include "common/Exception.hpp"
#include "compress/Decompressor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>
#include "tests/support/TestFiles.hpp"

using Tamrovex::File;
using namespace StateFileTestSupport;

namespace {

  // A stream of stored blocks of at most blockSize bytes each: per block
  // 16 bits of size - 1, the last-block bit and a 0 (stored), then the bytes
  // whole. Bits fill bit bytes most significant first; a bit byte is placed
  // where its first bit is needed. Byte 0 is the check byte.
  Bytes storedStream(const Bytes& data, size_t blockSize)
  {
    Bytes out(1, 0);
    size_t bitByte = 0;
    int bitsUsed = 8;
    auto putBit = [&](unsigned int b) {
      if (bitsUsed == 8) {
        out.push_back(0);
        bitByte = out.size() - 1;
        bitsUsed = 0;
      }
      if (b)
        out[bitByte] |= (unsigned char) (0x80 >> bitsUsed);
      bitsUsed++;
    };
    size_t pos = 0;
    do {
      size_t n = std::min(blockSize, data.size() - pos);
      bool last = (pos + n >= data.size());
      for (int k = 15; k >= 0; k--)
        putBit(((n - 1) >> k) & 1U);
      putBit(last ? 1U : 0U);
      putBit(0U);
      out.insert(out.end(), data.begin() + pos, data.begin() + (pos + n));
      pos += n;
    } while (pos < data.size());
    unsigned int a = 0xFF;
    for (size_t i = out.size() - 1; i >= 1; i--) {
      a = (a ^ out[i]) & 0xFFU;
      a = ((a << 1) | (a >> 7)) & 0xFFU;
      a = (a - 0x54U) & 0xFFU;
    }
    out[0] = (unsigned char) (a ^ 0x6AU);
    return out;
  }

  // A file (empty at first) in a directory of its own, removed with it.
  class TempFile {
   public:
    TempFile()
      : name(dir / "state.dat")
    {
      write(Bytes());
    }
    void write(const Bytes& data) const
    {
      std::FILE *f = std::fopen(name.c_str(), "wb");
      ASSERT_NE(nullptr, f);
      if (!data.empty()) {
        EXPECT_EQ(data.size(), std::fwrite(data.data(), 1, data.size(), f));
      }
      ASSERT_EQ(0, std::fclose(f));
    }

   private:
    TestFiles::TempDir dir;

   public:
    const std::string name;
  };

  class Collect : public File::ChunkTypeHandler {
   public:
    Collect(uint32_t type_, std::vector<Bytes>& seen_)
      : type(type_),
        seen(seen_)
    {
    }
    File::ChunkType getChunkType() const override
    {
      return File::ChunkType(type);
    }
    void processChunk(File::Buffer& payload) override
    {
      seen.push_back(payload.getDataSize()
                         ? Bytes(payload.getData(),
                                 payload.getData() + payload.getDataSize())
                         : Bytes());
    }

   private:
    uint32_t type;
    std::vector<Bytes>& seen;
  };

}  // namespace

TEST(CompressedStateFile, StoredStreamHelperMatchesTheFormat)
{
  // The format's own example: "abc" as one stored block.
  const Bytes expected = { 0xD3, 0x00, 0x02, 0x80, 0x61, 0x62, 0x63 };
  EXPECT_EQ(expected, storedStream(Bytes{ 'a', 'b', 'c' }, 65536));
}

TEST(CompressedStateFile, ReadsTheStateFileInside)
{
  Bytes big(70000);
  for (size_t i = 0; i < big.size(); i++)
    big[i] = (unsigned char) (i * 13 + (i >> 9));
  const Bytes small = { 'a', 'b', 'c' };
  const Bytes plain =
      concat({ signature, chunk(File::ChunkType_ConfigurationDB, small),
               chunk(File::ChunkType_ZXSpectrumZ80, big), endOfFileChunk });
  // Several block sizes: blocks that split chunks and the signature, and
  // the largest block (the 70 KB file then needs two).
  for (size_t blockSize : { size_t(7), size_t(1000), size_t(65536) }) {
    SCOPED_TRACE(blockSize);
    TempFile tf;
    tf.write(storedStream(plain, blockSize));
    std::vector<Bytes> seen;
    File f(tf.name.c_str(), false);
    f.registerChunkType(new Collect(File::ChunkType_ConfigurationDB, seen));
    f.registerChunkType(new Collect(File::ChunkType_ZXSpectrumZ80, seen));
    f.processAllChunks();
    ASSERT_EQ(2U, seen.size());
    EXPECT_EQ(small, seen[0]);
    EXPECT_EQ(big, seen[1]);
  }
}

TEST(CompressedStateFile, Failures)
{
  const Bytes emptyState = concat({ signature, endOfFileChunk });
  Bytes damaged = storedStream(emptyState, 65536);
  damaged[10] ^= 0x01;
  Bytes trailing = storedStream(emptyState, 65536);
  trailing.push_back(0x00);
  Bytes notState(40, 'x');
  // 10 bytes of output in five blocks: a stream of at least 20 bytes whose
  // content is too short to hold the signature.
  Bytes tiny = storedStream(Bytes(10, 'y'), 2);
  ASSERT_GE(tiny.size(), 20U);
  const struct {
    const char *name;
    Bytes content;
    const char *message;
  } cases[] = {
    { "damaged byte", damaged,
      "invalid file header or error in compressed file" },
    { "byte after the stream", trailing,
      "invalid file header or error in compressed file" },
    { "content without signature", storedStream(notState, 65536),
      "invalid file header" },
    { "content shorter than the signature", tiny, "invalid file header" },
    { "too short for a stream", Bytes(19, 'z'), "invalid file header" },
    { "shortest stream size, undecodable", Bytes(20, 'z'),
      "invalid file header or error in compressed file" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile tf;
    tf.write(c.content);
    EXPECT_EQ(c.message, messageOf([&] { File f(tf.name.c_str(), false); }));
  }
}

TEST(CompressedStateFile, SizeLimit)
{
  // Largest accepted size: 5242879 bytes. A valid stream of exactly that
  // size (stored blocks of a state file with one large chunk) loads; one
  // byte more is refused before decompression.
  const size_t limit = 5242879;
  // Stored blocks of 65536 bytes cost 18 bits each; find the payload size
  // that makes the stream exactly `limit` bytes long.
  size_t payloadSize = limit - 16 - 12 - 12 - 1 - 250;
  Bytes stream;
  for (int tries = 0; tries < 20; tries++) {
    Bytes plain =
        concat({ signature, chunk(0x12345678U, Bytes(payloadSize, 0xA5)),
                 endOfFileChunk });
    stream = storedStream(plain, 65536);
    if (stream.size() == limit)
      break;
    // Overhead changes only by a few bytes between close sizes.
    if (stream.size() > limit)
      payloadSize -= std::max<size_t>((stream.size() - limit) / 2, 1);
    else
      payloadSize += std::max<size_t>((limit - stream.size()) / 2, 1);
  }
  ASSERT_EQ(limit, stream.size());
  TempFile tf;
  tf.write(stream);
  {
    std::vector<Bytes> seen;
    File f(tf.name.c_str(), false);
    f.registerChunkType(new Collect(0x12345678U, seen));
    f.processAllChunks();
    ASSERT_EQ(1U, seen.size());
    EXPECT_EQ(payloadSize, seen[0].size());
  }
  stream.push_back(0);
  tf.write(stream);
  EXPECT_EQ("invalid file header",
            messageOf([&] { File f(tf.name.c_str(), false); }));
}

namespace {

  void addChunks(File& f, const std::vector<std::pair<uint32_t, Bytes>>& chunks)
  {
    for (const auto& c : chunks) {
      File::Buffer payload(c.second.data(), c.second.size());
      f.addChunk(File::ChunkType(c.first), payload);
    }
  }

}  // namespace

// A compressed write is the plain file, signature included, as one stream.
TEST(CompressedStateFile, WriteAndReadBack)
{
  Bytes text;
  for (int i = 0; i < 3000; i++) {
    const char *line = "memory.rom.00.file\troms/exos.rom\n";
    text.insert(text.end(), line, line + std::strlen(line));
    text.push_back((unsigned char) i);
  }
  const std::vector<std::vector<std::pair<uint32_t, Bytes>>> files = {
    {},
    { { File::ChunkType_ConfigurationDB, Bytes{ 'a', 'b', 'c' } } },
    { { File::ChunkType_ConfigurationDB, text },
      { 0x0BADF00DU, Bytes() },
      { File::ChunkType_ZXSpectrumSNA, Bytes(200000, 0x3C) } },
  };
  for (size_t n = 0; n < files.size(); n++) {
    SCOPED_TRACE(n);
    TempFile plainFile;
    TempFile packedFile;
    {
      File f;
      addChunks(f, files[n]);
      f.writeFile(plainFile.name.c_str(), false, false);
    }
    {
      File f;
      addChunks(f, files[n]);
      f.writeFile(packedFile.name.c_str(), false, true);
    }
    const Bytes plain = TestFiles::readFileBytes(plainFile.name);
    const Bytes packed = TestFiles::readFileBytes(packedFile.name);
    ASSERT_GE(packed.size(), 16U);
    EXPECT_NE(Bytes(packed.begin(), packed.begin() + 16), signature);
    std::vector<unsigned char> unpacked;
    Tamrovex::decompressData(unpacked, packed.data(), packed.size());
    EXPECT_EQ(plain, unpacked);
    if (n == 2) {
      EXPECT_LT(packed.size() * 10, plain.size());
    }

    std::vector<Bytes> seen;
    File f(packedFile.name.c_str(), false);
    for (const auto& c : files[n])
      f.registerChunkType(new Collect(c.first, seen));
    f.processAllChunks();
    ASSERT_EQ(files[n].size(), seen.size());
    for (size_t i = 0; i < seen.size(); i++)
      EXPECT_EQ(files[n][i].second, seen[i]);
  }
}

TEST(CompressedStateFile, FailedCompressedWriteLeavesNothing)
{
  TestFiles::TempDir tmp;
  const std::string& dir = tmp.path();
  const std::string blocker = dir + "/blocker";
  {
    std::FILE *b = std::fopen(blocker.c_str(), "wb");
    ASSERT_NE(nullptr, b);
    std::fclose(b);
  }
  File f;
  File::Buffer payload(signature.data(), signature.size());
  f.addChunk(File::ChunkType_ConfigurationDB, payload);
  const std::string target = blocker + "/state.dat";
  EXPECT_EQ("error opening or writing file",
            messageOf([&] { f.writeFile(target.c_str(), false, true); }));
  EXPECT_EQ("error opening or writing file",
            messageOf([&] { f.writeFile("", false, true); }));
  // The buffer was emptied by the failures: what follows is an empty file.
  const std::string good = dir + "/good.dat";
  f.writeFile(good.c_str(), false, true);
  const Bytes packed = TestFiles::readFileBytes(good);
  std::vector<unsigned char> unpacked;
  Tamrovex::decompressData(unpacked, packed.data(), packed.size());
  EXPECT_EQ(concat({ signature, endOfFileChunk }), unpacked);
}
