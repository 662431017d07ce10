// File: checksum, chunk layout on disk, reading (state files and raw
// snapshots), chunk verification and handler dispatch, writing.

#include "file/File.hpp"
#include "StateFileTestSupport.hpp"
#include "common/Exception.hpp"
#include "config/ConfigurationDB.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "tests/support/TestFiles.hpp"

using Tamrovex::File;
using namespace StateFileTestSupport;
using TestFiles::TempDir;

namespace {

  // The names in a directory, "." and ".." left out.
  std::vector<std::string> namesIn(const TempDir& dir)
  {
    // An unreadable directory gives an empty list, which the callers' comparison with a list
    // holding one name then reports. readdir promises no order, so a comparison with several names
    // would have to sort first.
    std::vector<std::string> names;
    DIR *d = opendir(dir.path().c_str());
    if (!d)
      return names;
    while (struct dirent *e = readdir(d)) {
      std::string n(e->d_name);
      if (n != "." && n != "..")
        names.push_back(n);
    }
    closedir(d);
    return names;
  }

  // Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper but not the
  // calling test, which carries on with whatever is on disk.
  void writeBytes(const std::string& name, const Bytes& data)
  {
    std::FILE *f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    // data() of an empty vector may be null, so the write is skipped and a file of zero bytes
    // results. The count is checked with EXPECT, not ASSERT, so that the file is still closed
    // after a short write.
    if (!data.empty()) {
      EXPECT_EQ(data.size(), std::fwrite(data.data(), 1, data.size(), f));
    }
    // Buffered bytes may reach the disk only here, so a full disk can first show up as a failing
    // fclose.
    ASSERT_EQ(0, std::fclose(f));
  }

  // Filled by the handlers but owned by the test, so the results can still be read after the File
  // has deleted its handlers. The three vectors grow together: index i in each describes the same
  // call. One Seen may be shared by several handlers, and its order is then the order of the calls
  // across them.
  struct Seen {
    std::vector<uint32_t> types;
    std::vector<Bytes> payloads;
    std::vector<size_t> positions;
    int destroyed = 0;
  };

  // A handler that copies what it is given and counts its own destruction, which makes both
  // dispatch and ownership visible to a test. Instances are created with new and handed to
  // registerChunkType, which takes them over.
  class RecordingHandler : public File::ChunkTypeHandler {
   public:
    RecordingHandler(uint32_t type_, Seen& seen_, const char *failWith_ = 0)
      : type(type_),
        seen(seen_),
        failWith(failWith_)
    {
    }
    ~RecordingHandler() override
    {
      seen.destroyed++;
    }
    File::ChunkType getChunkType() const override
    {
      return File::ChunkType(type);
    }
    // Records first and throws last, so a failing call is still counted. The payload is copied
    // rather than kept by reference, so it can be compared once the File is gone.
    void processChunk(File::Buffer& payload) override
    {
      seen.types.push_back(type);
      seen.positions.push_back(payload.getPosition());
      // An empty payload becomes an empty Bytes directly, without forming a range from a data
      // pointer that might be null.
      seen.payloads.push_back(
          payload.getDataSize() ? Bytes(
              payload.getData(), payload.getData() + payload.getDataSize())
                                : Bytes());
      if (failWith)
        throw Tamrovex::Exception(failWith);
    }

   private:
    uint32_t type;
    Seen& seen;
    // Null means processChunk does not throw. The pointer is stored without copying the text, so
    // pass a string literal or something that lives as long as the handler.
    const char *failWith;
  };

  // As a chunk this payload takes 15 bytes: 4 for the type, 4 for the length, 3 for the data and 4
  // for the checksum. Several tests below rely on these offsets, with 'a' at index 8.
  const Bytes abc = { 'a', 'b', 'c' };

}  // namespace

TEST(StateFile, Hash32KnownValues)
{
  // Empty input hashes to 1, not 0. The last row is the type, length and payload of a
  // ConfigurationDB chunk holding "abc". Its hash is the checksum that WrittenBytes expects on
  // disk, so a chunk's checksum covers its header as well as its data. The lengths 1, 3 and 11 are
  // not multiples of four and exercise the leftover bytes after the last full word.
  const struct {
    Bytes input;
    uint32_t hash;
  } cases[] = {
    { {}, 1U },
    { { 0x01 }, 0U },
    { abc, 0x656A11ACU },
    { Bytes(8, 0), 0x6A50085EU },
    { { 0x45, 0x50, 0x80, 0x07, 0, 0, 0, 3, 'a', 'b', 'c' }, 0x82BF3734U },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(c.hash, File::hash_32(c.input.data(), c.input.size()));
  }
  // The words are little-endian: swapping two bytes changes the result.
  const Bytes x = { 1, 0, 0, 0 };
  const Bytes y = { 0, 0, 0, 1 };
  EXPECT_NE(File::hash_32(x.data(), 4), File::hash_32(y.data(), 4));
}

TEST(StateFile, WrittenBytes)
{
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  {
    File f;
    f.writeFile((dir / "empty.dat").c_str(), false, false);
  }
  EXPECT_EQ(concat({ signature, endOfFileChunk }),
            TestFiles::readFileBytes(dir / "empty.dat"));
  // 16 bytes of signature and 12 of end chunk: the smallest file that writeFile produces.
  EXPECT_EQ(28U, TestFiles::readFileBytes(dir / "empty.dat").size());

  {
    File f;
    File::Buffer payload(abc.data(), abc.size());
    f.addChunk(File::ChunkType_ConfigurationDB, payload);
    File::Buffer none;
    // A type number without a name in the enum is accepted, and so is an empty payload. Such a
    // chunk still takes 12 bytes on disk.
    f.addChunk(File::ChunkType(0x12345678U), none);
    f.writeFile((dir / "abc.dat").c_str(), false, false);
  }
  // The first chunk is spelled out by hand so that the test does not depend on the chunk() helper.
  // Numbers are stored with the high byte first: length 3 is 0, 0, 0, 3 and checksum 0x82BF3734 is
  // 82 BF 37 34. This differs from the byte order that the hash uses to read its input.
  const Bytes expected = concat({ signature,
                                  { 0x45, 0x50, 0x80, 0x07, 0, 0, 0, 3, 'a',
                                    'b', 'c', 0x82, 0xBF, 0x37, 0x34 },
                                  chunk(0x12345678U, Bytes()),
                                  endOfFileChunk });
  EXPECT_EQ(expected, TestFiles::readFileBytes(dir / "abc.dat"));
}

TEST(StateFile, ChunksRoundTripInOrderThroughHandlers)
{
  TempDir dir;
  const std::string name = dir / "round.dat";
  // 70000 is 0x11170, so the length does not fit in two bytes and a reader that dropped the upper
  // ones would fail.
  Bytes big(70000);
  // i * 7 alone repeats after 256 bytes. Adding i >> 8 makes each neighbouring block differ, for
  // example big[0] is 0 and big[256] is 1, so a swapped or repeated block is noticed.
  for (size_t i = 0; i < big.size(); i++)
    big[i] = (unsigned char) (i * 7 + (i >> 8));
  {
    File f;
    File::Buffer a(abc.data(), abc.size());
    File::Buffer b(big.data(), big.size());
    File::Buffer unknown(abc.data(), 2);
    f.addChunk(File::ChunkType_ConfigurationDB, a);
    // No handler is registered for this type when the file is read. The chunk must be passed over
    // without an error and without disturbing the ones after it.
    f.addChunk(File::ChunkType(0x11111111U), unknown);
    // The payload's position does not matter: its whole data is stored.
    b.setPosition(10);
    f.addChunk(File::ChunkType_ZXSpectrumZ80, b);
    // The same buffer is added a second time, so addChunk must leave its contents intact. Two
    // chunks of one type stay separate and each gets its own call.
    f.addChunk(File::ChunkType_ConfigurationDB, a);
    f.writeFile(name.c_str(), false, false);
  }
  // Declared outside the block because the handlers' destructors still write to it when f is
  // destroyed.
  Seen seen;
  {
    File f(name.c_str(), false);
    f.registerChunkType(
        new RecordingHandler(File::ChunkType_ConfigurationDB, seen));
    f.registerChunkType(
        new RecordingHandler(File::ChunkType_ZXSpectrumZ80, seen));
    f.processAllChunks();
    // Handlers stay registered after processing; they go only with the File.
    EXPECT_EQ(0, seen.destroyed);
  }
  // The File deletes its handlers.
  EXPECT_EQ(2, seen.destroyed);
  const std::vector<uint32_t> types = { File::ChunkType_ConfigurationDB,
                                        File::ChunkType_ZXSpectrumZ80,
                                        File::ChunkType_ConfigurationDB };
  EXPECT_EQ(types, seen.types);
  ASSERT_EQ(3U, seen.payloads.size());
  EXPECT_EQ(abc, seen.payloads[0]);
  EXPECT_EQ(big, seen.payloads[1]);
  EXPECT_EQ(abc, seen.payloads[2]);
  // Each handler gets its payload at position 0, including the one that was at position 10 when it
  // was added.
  EXPECT_EQ(std::vector<size_t>(3, 0), seen.positions);
}

TEST(StateFile, HomeDirectoryPath)
{
  TempDir dir;
  // Points the per-user directory into the temporary one, so the real home directory is untouched.
  // The variable stays set for the rest of the process; the other tests here pass false as the
  // second argument of writeFile and the constructor.
  ASSERT_EQ(0, setenv("HOME", dir.path().c_str(), 1));
  {
    File f;
    File::Buffer a(abc.data(), abc.size());
    f.addChunk(File::ChunkType_ConfigurationDB, a);
    f.writeFile("home.dat", true, false);
  }
  // The test creates none of these directories itself, so the write can succeed only if File makes
  // them.
  const std::string full =
      dir / "Library/Application Support/tamrovex/home.dat";
  EXPECT_EQ(concat({ signature, chunk(File::ChunkType_ConfigurationDB, abc),
                     endOfFileChunk }),
            TestFiles::readFileBytes(full));
  Seen seen;
  // Reading with the same flag must find the file under the same directory from the bare name.
  File f("home.dat", true);
  f.registerChunkType(
      new RecordingHandler(File::ChunkType_ConfigurationDB, seen));
  f.processAllChunks();
  EXPECT_EQ(1U, seen.types.size());
}

// Each case is a state file on disk that loads but fails verification;
// `before` is the number of handler calls made before the failure.
TEST(StateFile, ProcessAllChunksFailures)
{
  const Bytes good = chunk(File::ChunkType_ConfigurationDB, abc);
  Bytes flipped = chunk(File::ChunkType_ConfigurationDB, abc);
  // Index 9 is the 'b' of the payload, after 8 header bytes and 'a'. 0x62 becomes 0x66 while the
  // stored checksum stays as it was.
  flipped[9] ^= 0x04;
  // With the end chunk the data is 27 bytes; a chunk of length 16 would
  // need 12 + 16 = 28.
  Bytes tooLong = good;
  tooLong[7] = 16;
  // This one fits in the data but its checksum field lies in the end chunk.
  Bytes intoEnd = good;
  intoEnd[7] = 4;
  // The checksum of this chunk is right, so its type is the only thing that keeps it from being an
  // end chunk.
  Bytes eofBadType = chunk(0x00000001U, Bytes());
  // Type 0 with length 1 but no payload byte, so it is still 12 bytes long. A general range check
  // would want 13 bytes and report an unexpected end. The message expected below is about the
  // length instead, so the end chunk has its own check that comes first.
  Bytes eofBadLength = { 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0 };
  Bytes eofBadCrc = endOfFileChunk;
  eofBadCrc[11] ^= 0x01;
  // The huge length guards against overflow: 0xFFFFFFFF + 12 wraps to 11 in 32 bits, which would
  // seem to fit in the 20 bytes present. Eleven bytes is one short of the smallest chunk. In "end
  // chunk not last" the fault comes before the good chunk, so no handler is called.
  const struct {
    const char *name;
    Bytes content;  // after the signature
    const char *message;
    size_t before;
  } cases[] = {
    { "no data", Bytes(), "file is too short (no data)", 0 },
    { "eleven bytes", Bytes(11, 0), "file is too short (no data)", 0 },
    { "length beyond the data", concat({ tooLong, endOfFileChunk }),
      "unexpected end of file", 0 },
    { "length into the end chunk", concat({ intoEnd, endOfFileChunk }),
      "CRC error in file data", 0 },
    { "huge length",
      concat({ { 0x45, 0x50, 0x80, 0x07, 0xFF, 0xFF, 0xFF, 0xFF },
               endOfFileChunk }),
      "unexpected end of file", 0 },
    { "flipped payload bit", concat({ good, flipped, endOfFileChunk }),
      "CRC error in file data", 1 },
    { "flipped checksum",
      concat({ Bytes(good.begin(), good.end() - 1),
               { (unsigned char) (good.back() ^ 0x80) },
               endOfFileChunk }),
      "CRC error in file data", 0 },
    { "end chunk not last", concat({ endOfFileChunk, good, endOfFileChunk }),
      "unexpected 'end of file' chunk", 0 },
    { "bytes after the end chunk", concat({ good, endOfFileChunk, abc }),
      "unexpected 'end of file' chunk", 1 },
    { "end chunk cut off", good,
      "file is truncated (missing 'end of file' chunk)", 1 },
    { "end chunk partly cut off",
      concat({ good, Bytes(endOfFileChunk.begin(), endOfFileChunk.end() - 1) }),
      "file is truncated (missing 'end of file' chunk)", 1 },
    { "last chunk is not an end chunk", concat({ good, eofBadType }),
      "file is truncated (missing 'end of file' chunk)", 1 },
    { "end chunk with a length", concat({ good, eofBadLength }),
      "invalid length for 'end of file' chunk (must be zero)", 1 },
    { "end chunk checksum", concat({ good, good, eofBadCrc }),
      "CRC error in file data", 2 },
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir / "bad.dat";
    writeBytes(name, concat({ signature, c.content }));
    // Built outside messageOf, so an exception here fails the test. Opening looks at the signature
    // only; damage in the chunks is reported later, by processAllChunks.
    File f(name.c_str(), false);
    Seen seen;
    f.registerChunkType(
        new RecordingHandler(File::ChunkType_ConfigurationDB, seen));
    EXPECT_EQ(c.message, messageOf([&] { f.processAllChunks(); }));
    // Chunks are verified and dispatched one at a time. Those before the damaged one have already
    // reached their handlers and are not undone.
    EXPECT_EQ(c.before, seen.types.size());
  }
}

TEST(StateFile, HandlerRegistration)
{
  TempDir dir;
  const std::string name = dir / "h.dat";
  writeBytes(
      name,
      concat({ signature, chunk(File::ChunkType_ConfigurationDB, abc),
               chunk(File::ChunkType_ConfigurationDB, abc), endOfFileChunk }));
  Seen first;
  Seen second;
  {
    File f(name.c_str(), false);
    EXPECT_EQ("internal error: NULL chunk type handler",
              messageOf([&] { f.registerChunkType(nullptr); }));
    f.registerChunkType(
        new RecordingHandler(File::ChunkType_ConfigurationDB, first));
    // The raw pointer is kept only so that the same handler can be registered again. From the
    // first registration on, the File owns it.
    RecordingHandler *h = new RecordingHandler(File::ChunkType_ConfigurationDB,
                                               second, "handler failed");
    f.registerChunkType(h);
    // The replaced handler is deleted at once.
    EXPECT_EQ(1, first.destroyed);
    // Registering the same handler again keeps it alive.
    f.registerChunkType(h);
    EXPECT_EQ(0, second.destroyed);
    // A handler's exception ends processing and reaches the caller.
    EXPECT_EQ("handler failed", messageOf([&] { f.processAllChunks(); }));
    EXPECT_TRUE(first.types.empty());
    // The file holds two matching chunks, but the exception from the first call stops the loop
    // before the second.
    EXPECT_EQ(1U, second.types.size());
  }
  // Each handler is deleted exactly once: the replaced one is not deleted again with the File, and
  // the one registered twice is not deleted twice.
  EXPECT_EQ(1, first.destroyed);
  EXPECT_EQ(1, second.destroyed);

  File g;
  File::Buffer payload(abc.data(), abc.size());
  // writeFile appends the end chunk itself, so callers may not add one. Another in the middle
  // would make the file unreadable.
  EXPECT_EQ("internal error: invalid chunk type",
            messageOf([&] { g.addChunk(File::ChunkType_EndOfFile, payload); }));
}

TEST(StateFile, OpeningFailures)
{
  TempDir dir;
  writeBytes(dir / "empty", Bytes());
  // The .sna ending does not help here: the size is not one of a snapshot, and 19 bytes are too
  // few to be tried as a compressed file.
  writeBytes(dir / "short.sna", Bytes(19, 0x41));
  // Longer than 19 bytes and not a valid compressed stream (bad check byte).
  writeBytes(dir / "junk.bin", Bytes(40, 0x41));
  // The signature with one byte wrong is not a state file.
  Bytes nearly = concat({ signature, endOfFileChunk });
  // Index 15 is the last byte of the signature, so the comparison must cover all 16 bytes.
  nearly[15] ^= 0x01;
  writeBytes(dir / "nearly.dat", nearly);
  const struct {
    const char *name;
    // A string, not a pointer, because joining a directory and a name gives a temporary whose
    // characters would be gone by the time the loop runs.
    std::string path;
    const char *message;
  } cases[] = {
    { "empty name", "", "error opening or reading file" },
    { "missing", dir / "missing.dat", "error opening or reading file" },
    { "empty file", dir / "empty", "empty file or error seeking file" },
    { "short file", dir / "short.sna", "invalid file header" },
    { "junk", dir / "junk.bin",
      "invalid file header or error in compressed file" },
    { "damaged signature", dir / "nearly.dat",
      "invalid file header or error in compressed file" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message, messageOf([&] { File f(c.path.c_str(), false); }));
  }
  EXPECT_EQ("error opening or reading file",
            messageOf([&] { File f(nullptr, false); }));
}

// Raw snapshots are recognised by size and name and become one chunk.
TEST(StateFile, SnapshotImport)
{
  const uint32_t sna = File::ChunkType_ZXSpectrumSNA;
  const uint32_t z80 = File::ChunkType_ZXSpectrumZ80;
  const uint32_t cpc = File::ChunkType_CPCSnapshot;
  // The rows sit on the limits. A .sna file must have one of the exact sizes, so 49179 passes
  // while 49178 and 49180 do not. A .z80 file may have 1054 to 262255 bytes, both included. With
  // the CPC header, 65792 bytes is the minimum. Letter case in the ending is ignored.
  const struct {
    const char *name;
    size_t size;
    bool cpcHeader;
    uint32_t type;  // 0: not a snapshot
  } cases[] = {
    { "game.SNA", 49179, false, sna },
    { "game.sNa", 131103, false, sna },
    { "g.sna", 147487, false, sna },
    { "game.sna", 49180, false, 0 },
    { "game.sna", 49178, false, 0 },
    { "game.z80", 1053, false, 0 },
    { "game.z80", 1054, false, z80 },
    { "game.Z80", 262255, false, z80 },
    { "game.z80", 262256, false, 0 },
    { "game.z8O", 2000, false, 0 },
    { "gamez80", 2000, false, 0 },
    { "game.bin", 49179, false, 0 },
    { "x.cpc", 65792, true, cpc },
    { "anything", 70000, true, cpc },
    { "x.cpc", 65791, true, 0 },
    // The CPC header decides, whatever the name.
    { "x.sna", 65792, true, cpc },
    { "x.cpc", 65792, false, 0 },
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
    Bytes content(c.size);
    for (size_t i = 0; i < c.size; i++)
      content[i] = (unsigned char) ((i * 131) >> 3);
    if (c.cpcHeader)
      std::memcpy(content.data(), "MV - SNA", 8);
    const std::string path = dir / c.name;
    writeBytes(path, content);
    if (c.type == 0) {
      // Not a snapshot: the file goes to the compressed-file reader.
      EXPECT_EQ("invalid file header or error in compressed file",
                messageOf([&] { File f(path.c_str(), false); }));
    }
    else {
      File f(path.c_str(), false);
      Seen seen;
      f.registerChunkType(new RecordingHandler(c.type, seen));
      f.processAllChunks();
      ASSERT_EQ(1U, seen.types.size());
      // The first 16 bytes of a CPC file are left out of the chunk, so 65792 bytes give a payload
      // of 65776. The other two kinds are passed on whole.
      Bytes expected(content.begin() + (c.type == cpc ? 16 : 0), content.end());
      EXPECT_EQ(expected, seen.payloads[0]);
    }
    std::remove(path.c_str());
  }
}

// Only the name as passed is examined, and it must be longer than four
// characters: ".sna" on its own is not a snapshot name.
TEST(StateFile, SnapshotNameOfFourCharacters)
{
  TempDir dir;
  writeBytes(dir / ".sna", Bytes(49179, 0x11));
  writeBytes(dir / "a.sna", Bytes(49179, 0x11));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  // The test must enter the directory, since a name with a path in front would be longer than four
  // characters and so hide the case being tested.
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  std::string shortName = messageOf([] { File f(".sna", false); });
  std::string longName = messageOf([] { File f("a.sna", false); });
  // Both messages are already stored, so the old working directory is back before they are checked
  // and before TempDir cleans up.
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_EQ("invalid file header or error in compressed file", shortName);
  EXPECT_EQ("", longName);
}

TEST(StateFile, TruncatedStateFilesFailCleanly)
{
  // Every prefix of a valid file either loads and fails verification with
  // one of the messages, or does not load at all; nothing else happens.
  Bytes whole = concat({ signature, chunk(File::ChunkType_ConfigurationDB, abc),
                         endOfFileChunk });
  TempDir dir;
  const std::string name = dir / "cut.dat";
  // The whole file is 16 + 15 + 12 = 43 bytes, so lengths 0 to 42 are tried. At 16 only the
  // signature is left, and at 31 the first chunk is complete but the end chunk is missing.
  for (size_t n = 0; n < whole.size(); n++) {
    SCOPED_TRACE(n);
    writeBytes(name, Bytes(whole.begin(), whole.begin() + n));
    std::string msg = messageOf([&] {
      File f(name.c_str(), false);
      f.processAllChunks();
    });
    // A checksum error is deliberately not accepted: a cut must be noticed from the sizes before
    // any checksum is compared. An empty message, meaning success, fails as well.
    EXPECT_TRUE(msg == "empty file or error seeking file"
                || msg == "invalid file header"
                || msg == "file is too short (no data)"
                || msg == "unexpected end of file"
                || msg == "file is truncated (missing 'end of file' chunk)")
        << msg;
  }
}

TEST(StateFile, WriteFailuresEmptyTheBuffer)
{
  TempDir dir;
  File f;
  File::Buffer a(abc.data(), abc.size());
  f.addChunk(File::ChunkType_ConfigurationDB, a);
  EXPECT_EQ("error opening or writing file",
            messageOf([&] { f.writeFile("", false, false); }));
  EXPECT_EQ("error opening or writing file",
            messageOf([&] { f.writeFile(nullptr, false, false); }));
  // A directory component that is a regular file: the open fails.
  writeBytes(dir / "plain", abc);
  const std::string inside = dir / "plain/x.dat";
  // Added again so that this failure, too, happens with a chunk waiting to be written.
  f.addChunk(File::ChunkType_ConfigurationDB, a);
  EXPECT_EQ("error opening or writing file",
            messageOf([&] { f.writeFile(inside.c_str(), false, false); }));
  // The chunk added before the failures is gone: an empty file results.
  f.writeFile((dir / "after.dat").c_str(), false, false);
  EXPECT_EQ(concat({ signature, endOfFileChunk }),
            TestFiles::readFileBytes(dir / "after.dat"));
  EXPECT_EQ(abc, TestFiles::readFileBytes(dir / "plain"));
}

// Replacing an existing file: the new contents appear only when complete.
// The failing case uses a real write error that also stops root: a child
// process with a file size limit of 200 bytes (and SIGXFSZ ignored, so the
// write returns EFBIG instead of killing the process).
TEST(StateFile, FailedReplaceKeepsTheOldFile)
{
  TempDir dir;
  const std::string name = dir / "user.dat";
  Bytes big(4000);
  for (size_t i = 0; i < big.size(); i++)
    big[i] = (unsigned char) i;
  const Bytes oldContent =
      concat({ signature, chunk(File::ChunkType_ConfigurationDB, abc),
               endOfFileChunk });
  writeBytes(name, oldContent);

  // The size limit applies to a whole process and an ordinary user cannot raise the hard limit
  // again, so it is set in a child and the parent stays unrestricted.
  pid_t pid = fork();
  ASSERT_NE(-1, pid);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim;
    // The new file needs 16 + 4012 + 12 = 4040 bytes, far over the limit, so the write is certain
    // to fail partway.
    lim.rlim_cur = 200;
    lim.rlim_max = 200;
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
      _exit(3);
    // Stays 2 if writeFile returns normally. Exit code 3 above means that the limit could not be
    // set.
    int result = 2;
    try {
      File f;
      File::Buffer payload(big.data(), big.size());
      f.addChunk(File::ChunkType_ConfigurationDB, payload);
      f.writeFile(name.c_str(), false, false);
    }
    catch (std::exception& e) {
      result =
          (std::strcmp(e.what(), "error opening or writing file") == 0 ? 0 : 1);
    }
    // _exit skips destructors and exit handlers. A normal return would let the child's copy of dir
    // delete the directory the parent is about to inspect, and would run the rest of the test
    // program twice.
    _exit(result);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  // 0: the expected error; 1: another message; 2: the write "succeeded".
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(oldContent, TestFiles::readFileBytes(name));
  // The old file is the only entry, so the failed write left no partial or temporary file beside
  // it.
  EXPECT_EQ(std::vector<std::string>{ "user.dat" }, namesIn(dir));

  // Without the limit the same write replaces the file.
  {
    File f;
    File::Buffer payload(big.data(), big.size());
    f.addChunk(File::ChunkType_ConfigurationDB, payload);
    f.writeFile(name.c_str(), false, false);
  }
  EXPECT_EQ(concat({ signature, chunk(File::ChunkType_ConfigurationDB, big),
                     endOfFileChunk }),
            TestFiles::readFileBytes(name));
  EXPECT_EQ(std::vector<std::string>{ "user.dat" }, namesIn(dir));
}

// The path the installer takes: a configuration database saved as one chunk
// of a state file, read back into another database.
TEST(StateFile, ConfigurationDatabaseThroughAStateFile)
{
  TempDir dir;
  const std::string name = dir / "ep128cfg.dat";
  // One value for each type the database is given. The int is negative, the unsigned value has its
  // top bit set and would not fit in an int, and 0.75 is exact in binary, so the doubles can be
  // compared with EXPECT_EQ.
  bool b = true;
  int i = -12345;
  unsigned int u = 0xC0000000U;
  double d = 0.75;
  std::string s = "roms/";
  {
    Tamrovex::ConfigurationDB db;
    db.createKey("display.enabled", b);
    db.createKey("vm.cpuClockFrequency", i);
    db.createKey("memory.ram.size", u);
    db.createKey("sound.volume", d);
    db.createKey("gui.configDirectory", s);
    File f;
    // Only adds the chunk to f in memory; the file appears with writeFile.
    db.saveState(f);
    f.writeFile(name.c_str(), false, false);
  }
  // These starting values all differ from the saved ones, so a key that was not loaded fails its
  // comparison.
  bool b2 = false;
  int i2 = 0;
  unsigned int u2 = 0U;
  double d2 = 0.0;
  std::string s2;
  Tamrovex::ConfigurationDB db;
  // createKey ties a name to a variable, and loading writes straight into it. The keys are created
  // under the same names before the chunk is processed.
  db.createKey("display.enabled", b2);
  db.createKey("vm.cpuClockFrequency", i2);
  db.createKey("memory.ram.size", u2);
  db.createKey("sound.volume", d2);
  db.createKey("gui.configDirectory", s2);
  File f(name.c_str(), false);
  // Registers the database's own handler with f, which then owns it. As f is declared after db, it
  // is destroyed first.
  db.registerChunkType(f);
  f.processAllChunks();
  EXPECT_EQ(b, b2);
  EXPECT_EQ(i, i2);
  EXPECT_EQ(u, u2);
  EXPECT_EQ(d, d2);
  EXPECT_EQ(s, s2);
}

// listChunks walks the same frame as processAllChunks but records checksum
// failures instead of stopping, and calls no handler.
TEST(StateFile, ListChunks)
{
  Bytes bad = chunk(0x22222222U, abc);
  bad[9] ^= 0x01;
  // The payload lies after the 8 header bytes, at indexes 8 to 10. With the flipped bit it reads
  // "acc", and the damaged bytes are expected back as they are.
  const Bytes badPayload(bad.begin() + 8, bad.begin() + 11);
  TempDir dir;
  const std::string name = dir / "list.dat";
  writeBytes(name,
             concat({ signature, chunk(File::ChunkType_ConfigurationDB, abc),
                      bad, chunk(0x33333333U, Bytes()), endOfFileChunk }));
  {
    File f(name.c_str(), false);
    Seen seen;
    f.registerChunkType(
        new RecordingHandler(File::ChunkType_ConfigurationDB, seen));
    std::vector<File::ChunkInfo> chunks;
    f.listChunks(chunks);
    EXPECT_TRUE(seen.types.empty());
    // The file has four chunks, but the end chunk is not listed.
    ASSERT_EQ(3U, chunks.size());
    EXPECT_EQ(uint32_t(File::ChunkType_ConfigurationDB), chunks[0].type);
    EXPECT_TRUE(chunks[0].isChecksumCorrect);
    EXPECT_EQ(abc, chunks[0].payload);
    EXPECT_EQ(0x22222222U, chunks[1].type);
    EXPECT_FALSE(chunks[1].isChecksumCorrect);
    EXPECT_EQ(badPayload, chunks[1].payload);
    EXPECT_EQ(0x33333333U, chunks[2].type);
    EXPECT_TRUE(chunks[2].isChecksumCorrect);
    EXPECT_TRUE(chunks[2].payload.empty());
  }
  // A frame fault is thrown after the chunks before it were listed.
  writeBytes(name,
             concat({ signature, chunk(File::ChunkType_ConfigurationDB, abc),
                      chunk(0x44444444U, abc) }));
  File f(name.c_str(), false);
  std::vector<File::ChunkInfo> chunks;
  EXPECT_EQ("file is truncated (missing 'end of file' chunk)",
            messageOf([&] { f.listChunks(chunks); }));
  // The list is filled as the walk goes on, so both complete chunks are kept although the call
  // ended in an exception.
  ASSERT_EQ(2U, chunks.size());
  EXPECT_EQ(0x44444444U, chunks[1].type);
}
