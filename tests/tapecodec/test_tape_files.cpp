// File list: name cleaning, list edits, import and export, writing and the
// assembly of files from the chunks of a tape image.

#include "TapeTestSupport.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tests/support/TestFiles.hpp"
#include "tests/support/Failures.hpp"

#include <gtest/gtest.h>


#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

using TestFiles::TempDir;

using Tamrovex::ProgressReporter;
using Tamrovex::TapeFile;
using Tamrovex::TapeFiles;

using TestFailures::messageOf;

namespace {

  // The stream's destructor flushes and closes the file, so the path can be read as soon as this
  // returns. An existing file is truncated, and an empty vector leaves a file of zero bytes.
  void writeDiskFile(const std::string& path, const std::vector<uint8_t>& d)
  {
    std::ofstream f(path, std::ios::binary);
    f.write((const char *) d.data(), std::streamsize(d.size()));
  }

  // Fills a list with files named A, B, C ... holding 1, 2, 3 ... bytes.
  void fillList(TapeFiles& files, const TempDir& dir, int n)
  {
    for (int i = 0; i < n; i++) {
      // The disk names are lower case; the capitals in the list come from the name cleaning done
      // on import.
      std::string path = dir / std::string(1, char('a' + i));
      // Each byte holds the index of its file, so the third file is { 2, 2, 2 } and both its size
      // and its content tell it from the others.
      writeDiskFile(path, std::vector<uint8_t>(size_t(i + 1), uint8_t(i)));
      files.importFile(path.c_str());
    }
  }

  // Joins the stored names in list order. With the one-letter names of fillList a single string
  // comparison checks both the count and the order.
  std::string names(TapeFiles& files)
  {
    std::string s;
    for (int i = 0; i < files.getFileCount(); i++)
      s += files.getFile(i)->fileName;
    return s;
  }

}  // namespace

TEST(TapeFile, NameCleaning)
{
  // Blanks, tabs and line ends go from both ends, letters become capitals, and digits, dot, hyphen
  // and underscore stay. A remaining byte of another kind turns into one underscore, so the two
  // UTF-8 bytes of the accented letter give CAF__.
  const struct {
    const char *in;
    const char *stored;
  } cases[] = {
    { " my game.bas ", "MY_GAME.BAS" },
    { "Hello World!", "HELLO_WORLD_" },
    { "   ", "" },
    { "\tab-c_d.9\r\n", "AB-C_D.9" },
    { "0123456789012345678901234567890123456789",
      "0123456789012345678901234567" },
    { "caf\xc3\xa9", "CAF__" },
    { "a/b\\c:d", "A_B_C_D" },
  };
  for (const auto& c : cases) {
    TapeFile f;
    f.setFileName(c.in);
    EXPECT_EQ(f.fileName, c.stored) << c.in;
  }
  // Blanks are stripped before the name is cut to 28 characters.
  TapeFile f;
  // 5 blanks and 30 letters: cutting first would keep the blanks and leave just 23 letters after
  // stripping, while stripping first leaves 28.
  f.setFileName(std::string(5, ' ') + std::string(30, 'x'));
  EXPECT_EQ(f.fileName, std::string(28, 'X'));
}

TEST(TapeFile, DefaultsAndShownName)
{
  TapeFile f;
  // The placeholder comes from getFileName while the stored name is empty; fileName itself does
  // not hold it.
  EXPECT_EQ(f.getFileName(), "__unnamed_file__");
  EXPECT_TRUE(f.fileData.empty());
  EXPECT_FALSE(f.hasErrors);
  EXPECT_TRUE(f.isComplete);
  EXPECT_EQ(f.headerFlags, 0xFF);
  f.setFileName("GAME.COM");
  // The name is shown in lower case but stored in capitals, so comparisons with fileName need
  // capitals.
  EXPECT_EQ(f.getFileName(), "game.com");
  EXPECT_EQ(f.fileName, "GAME.COM");
}

TEST(TapeFiles, ListEdits)
{
  TempDir dir;
  TapeFiles files;
  EXPECT_EQ(files.getFileCount(), 0);
  // With no files, index 0 is already out of range and gives a null pointer, not an exception.
  EXPECT_EQ(files.getFile(0), nullptr);
  fillList(files, dir, 3);
  EXPECT_EQ(names(files), "ABC");
  EXPECT_EQ(files.getFile(-1), nullptr);
  EXPECT_EQ(files.getFile(3), nullptr);

  // Out of range and at the ends nothing changes.
  for (int i : { -1, 3, 100 }) {
    // With three files, -1 lies before the list, 3 is the first index past it and 100 is far
    // outside; each edit has to ignore all of them.
    files.moveFile(i, true);
    files.moveFile(i, false);
    files.removeFile(i);
    files.duplicateFile(i);
  }
  // The first file has no neighbour before it and the last none after it, so these two moves have
  // nothing to swap with.
  files.moveFile(0, false);
  files.moveFile(2, true);
  EXPECT_EQ(names(files), "ABC");

  // True swaps a file with the next one and false with the previous one: ABC becomes BAC, then
  // moving index 2 back gives BCA.
  files.moveFile(0, true);
  EXPECT_EQ(names(files), "BAC");
  files.moveFile(2, false);
  EXPECT_EQ(names(files), "BCA");

  // Index 1 of BCA is C. Its three marks are set to the opposite of a new file's defaults, so a
  // copy that left them at the defaults would fail below.
  files.getFile(1)->hasErrors = true;
  files.getFile(1)->isComplete = false;
  files.getFile(1)->headerFlags = 0x00;
  files.duplicateFile(1);
  ASSERT_EQ(files.getFileCount(), 4);
  // The copy goes to the end of the list, not next to its source, so it is found at index 3.
  TapeFile *copy = files.getFile(3);
  EXPECT_EQ(copy->fileName, "C");
  EXPECT_NE(copy, files.getFile(1));
  // C was the third file of fillList, hence three bytes of value 2.
  EXPECT_EQ(copy->fileData, std::vector<uint8_t>(3, 2));
  EXPECT_TRUE(copy->hasErrors);
  EXPECT_FALSE(copy->isComplete);
  EXPECT_EQ(copy->headerFlags, 0x00);

  // BCA plus the copy is BCAC. Removing index 0 leaves CAC, and removing index 2 then takes the
  // copy and leaves the original C.
  files.removeFile(0);
  EXPECT_EQ(names(files), "CAC");
  files.removeFile(2);
  EXPECT_EQ(names(files), "CA");

  // A copy of an unnamed file shows and writes the same name.
  TapeFiles other;
  std::string empty = dir / "e";
  writeDiskFile(empty, {});
  other.importFile(empty.c_str());
  // The import named this file after its path, so the name has to be cleared before the unnamed
  // case can be tested.
  other.getFile(0)->setFileName("");
  other.duplicateFile(0);
  EXPECT_EQ(other.getFile(1)->getFileName(), "__unnamed_file__");
}

TEST(TapeFiles, ImportAndExport)
{
  TempDir dir;
  TapeFiles files;
  // 70000 does not fit in 16 bits: a size cut to that width would come out as 4464 and fail the
  // comparison.
  std::vector<uint8_t> data = patternBytes(70000, 5);
  mkdir((dir / "sub").c_str(), 0700);
  writeDiskFile(dir / "sub/game.com", data);
  writeDiskFile(dir / "empty", {});
  files.importFile((dir / "sub/game.com").c_str());
  files.importFile((dir / "empty").c_str());
  ASSERT_EQ(files.getFileCount(), 2);
  // The directory part is dropped before the name is cleaned; otherwise the slash would have
  // become an underscore.
  EXPECT_EQ(files.getFile(0)->fileName, "GAME.COM");
  EXPECT_EQ(files.getFile(0)->fileData, data);
  EXPECT_TRUE(files.getFile(0)->isComplete);
  EXPECT_FALSE(files.getFile(0)->hasErrors);
  EXPECT_EQ(files.getFile(0)->headerFlags, 0xFF);
  // An empty disk file still gets its own entry in the list, unlike a zero-length file on a tape
  // image.
  EXPECT_EQ(files.getFile(1)->fileData.size(), 0U);

  std::string out = dir / "out.bin";
  EXPECT_TRUE(files.exportFile(0, out.c_str(), false));
  EXPECT_EQ(TestFiles::readFileBytes(out), data);
  // An existing file is kept unless overwriting is asked for.
  EXPECT_FALSE(files.exportFile(1, out.c_str(), false));
  EXPECT_EQ(TestFiles::readFileBytes(out), data);
  // Overwriting replaces the whole content: writing the empty file over 70000 bytes must leave
  // none of them behind.
  EXPECT_TRUE(files.exportFile(1, out.c_str(), true));
  EXPECT_EQ(TestFiles::readFileBytes(out).size(), 0U);
  // An index outside the list returns true before the name is looked at. With a valid index, an
  // empty or null name throws, as the Failures test shows.
  EXPECT_TRUE(files.exportFile(-1, "", false));
  EXPECT_TRUE(files.exportFile(2, nullptr, false));
}

TEST(TapeFiles, Failures)
{
  TempDir dir;
  TapeFiles files;
  fillList(files, dir, 1);
  // The export cases use index 0 because an index out of range would return before any error. On
  // Linux, /dev/full can be opened but refuses data with a disk-full error, which separates the
  // writing error from the opening one.
  const struct {
    const char *what;
    // The calls capture the list and the directory by reference, so all cases work on the same
    // list and a change made by one would show in the check after it.
    std::function<void()> call;
    const char *message;
  } cases[] = {
    { "import null", [&] { files.importFile(nullptr); }, "invalid file name" },
    { "import empty", [&] { files.importFile(""); }, "invalid file name" },
    { "import missing", [&] { files.importFile((dir / "nothing").c_str()); },
      "error opening file" },
    { "import directory", [&] { files.importFile(dir.path().c_str()); },
      "error opening file" },
    { "export empty name", [&] { files.exportFile(0, "", true); },
      "invalid file name" },
    { "export into missing directory",
      [&] { files.exportFile(0, (dir / "no/x").c_str(), false); },
      "error opening file" },
    { "export to a full disk", [&] { files.exportFile(0, "/dev/full", true); },
      "error writing file - is the disk full ?" },
    { "read null", [&] { files.readTapeImage(nullptr, nullptr, 0, 600, 3000); },
      "invalid file name" },
    { "read empty", [&] { files.readTapeImage("", nullptr, 0, 600, 3000); },
      "invalid file name" },
    { "read missing",
      [&] {
        files.readTapeImage((dir / "nothing").c_str(), nullptr, 0, 600, 3000);
      },
      "error opening tape file" },
    { "write null", [&] { files.writeTapeImage(nullptr, true); },
      "invalid file name" },
    { "write empty", [&] { files.writeTapeImage("", false); },
      "invalid file name" },
    { "write into missing directory",
      [&] { files.writeTapeImage((dir / "no/x.tape").c_str(), false); },
      "error opening tape file" },
  };
  for (const auto& c : cases) {
    EXPECT_EQ(messageOf(c.call), c.message) << c.what;
    EXPECT_EQ(names(files), "A") << c.what;  // the list is untouched
  }
}

TEST(TapeFiles, WriteOverwriteRule)
{
  TempDir dir;
  TapeFiles files;
  std::string path = dir / "t.tape";
  writeDiskFile(path, { 1, 2, 3 });
  // A refusal to overwrite is reported by the return value, not by an exception.
  EXPECT_FALSE(files.writeTapeImage(path.c_str(), false));
  EXPECT_EQ(TestFiles::readFileBytes(path), std::vector<uint8_t>({ 1, 2, 3 }));
  // An empty list gives an image without signal: only the header.
  EXPECT_TRUE(files.writeTapeImage(path.c_str(), true));
  EXPECT_EQ(TestFiles::readFileBytes(path).size(), 4096U);
  // An image with nothing but a header is valid input: reading it neither throws nor adds a file.
  files.readTapeImage(path.c_str(), nullptr, 0, 600, 3000);
  EXPECT_EQ(files.getFileCount(), 0);
}

TEST(TapeFiles, LoadingTwiceAppendsTwice)
{
  TempDir dir;
  TapeFiles files;
  fillList(files, dir, 2);
  std::string path = dir / "t.tape";
  // The reads below need this image, so the test stops here if it was not written.
  ASSERT_TRUE(files.writeTapeImage(path.c_str(), false));
  files.readTapeImage(path.c_str(), nullptr, 0, 600, 3000);
  files.readTapeImage(path.c_str(), nullptr, 0, 600, 3000);
  // Reading adds to the end of the list and does not clear it first.
  EXPECT_EQ(names(files), "ABABAB");
  for (int i = 2; i < 6; i++) {
    EXPECT_TRUE(files.getFile(i)->isComplete);
    // Files 2 and 4 are compared with A at index 0, files 3 and 5 with B at index 1.
    EXPECT_EQ(files.getFile(i)->fileData, files.getFile(i % 2)->fileData);
  }
}

TEST(TapeFiles, AssemblyFromChunks)
{
  struct Expected {
    std::string name;
    size_t size;
    bool hasErrors;
    bool isComplete;
    uint8_t flags;
  };
  // The signal starts empty and is built in place through cases.back(), so the building calls must
  // directly follow the push_back of their case.
  struct Case {
    const char *what;
    SignalBuilder signal;
    std::vector<Expected> files;
  };
  // 4096 bytes are 16 blocks of 256, the most a data chunk carries. A chunk shorter than that ends
  // its file; after a full one the file stays open until another chunk follows.
  const std::vector<uint8_t> d4096 = patternBytes(4096, 9);
  std::vector<Case> cases;
  cases.push_back(
      { "complete file", {}, { { "GAME", 300, false, true, 0x00 } } });
  cases.back().signal.headerChunk("GAME").dataChunk(patternBytes(300, 1));
  cases.push_back({ "flags other than 0 become 0xFF",
                    {},
                    { { "F", 1, false, true, 0xFF } } });
  cases.back().signal.headerChunk("F", 0x5A).dataChunk({ 1 });
  cases.push_back({ "lost first data chunk passes the name on",
                    {},
                    { { "GAME", 100, false, false, 0xFF } } });
  // A chunk may announce at most 16 blocks, so 17 makes it damaged and without data. The name
  // waits for the next data chunk, but the flags fall back to 0xFF and the file counts as
  // incomplete.
  cases.back().signal.headerChunk("GAME").chunkStart(17).chunkEnd().dataChunk(
      patternBytes(100, 2));
  cases.push_back(
      { "headerless data at the start",
        {},
        { { "", 50, false, false, 0xFF }, { "B", 10, false, true, 0x00 } } });
  // Data without a header is incomplete but has no error. Its 50 bytes end that file, so the
  // header of B starts afresh.
  cases.back()
      .signal.dataChunk(patternBytes(50, 3))
      .headerChunk("B")
      .dataChunk(patternBytes(10, 4));
  cases.push_back({ "4096 bytes with the trailing empty chunk",
                    {},
                    { { "X", 4096, false, true, 0x00 } } });
  cases.back().signal.headerChunk("X").dataChunk(d4096).dataChunk({});
  cases.push_back({ "4096 bytes without the trailing empty chunk",
                    {},
                    { { "X", 4096, true, false, 0x00 } } });
  // The full chunk leaves the file open and the signal ends there, which sets the error mark.
  cases.back().signal.headerChunk("X").dataChunk(d4096);
  cases.push_back(
      { "zero-length file is dropped", {}, { { "Y", 5, false, true, 0x00 } } });
  cases.back().signal.headerChunk("Z").dataChunk({}).headerChunk("Y").dataChunk(
      { 1, 2, 3, 4, 5 });
  cases.push_back({ "header after header replaces the name",
                    {},
                    { { "Q", 3, false, true, 0x00 } } });
  cases.back().signal.headerChunk("P").headerChunk("Q").dataChunk({ 1, 2, 3 });
  cases.push_back({ "damaged header keeps the last correct name",
                    {},
                    { { "R", 7, false, false, 0xFF } } });
  cases.back().signal.headerChunk("R").chunkStart(17).chunkEnd();
  // The second argument of block spoils the CRC, so the name S is not taken over and the data goes
  // to R.
  cases.back()
      .signal.chunkStart(0xFF)
      .block({ 0, 1, 'S' }, 1)
      .chunkEnd()
      .dataChunk(patternBytes(7, 5));
  cases.push_back(
      { "a header cuts a file off",
        {},
        { { "T", 4096, true, false, 0x00 }, { "U", 2, false, true, 0x00 } } });
  // T is still open after its full chunk, so the header of U closes it as damaged; U itself is not
  // affected.
  cases.back()
      .signal.headerChunk("T")
      .dataChunk(d4096)
      .headerChunk("U")
      .dataChunk({ 1, 2 });
  cases.push_back({ "a damaged chunk keeps its bytes; what follows is unnamed",
                    {},
                    { { "W", 4096 + 10, true, false, 0x00 },
                      { "", 5, false, false, 0xFF } } });
  cases.back().signal.headerChunk("W").dataChunk(d4096);
  // The 10 bytes with the wrong CRC are still added, giving 4106. The damage closes W, so the
  // chunk after it starts a new file without a name.
  cases.back()
      .signal.chunkStart(1)
      .block(patternBytes(10, 6), 0x8000)
      .chunkEnd();
  cases.back().signal.dataChunk({ 1, 2, 3, 4, 5 });
  cases.push_back({ "header at the end of the signal", {}, {} });
  cases.back().signal.headerChunk("END");

  TempDir dir;
  for (Case& c : cases) {
    std::string path = dir / "a.tape";
    writeNativeImage(path, c.signal.levels);
    // Each case needs a new list because reading appends.
    TapeFiles files;
    files.readTapeImage(path.c_str(), nullptr, 0, 600, 3000);
    ASSERT_EQ(files.getFileCount(), int(c.files.size())) << c.what;
    for (size_t i = 0; i < c.files.size(); i++) {
      const Expected& e = c.files[i];
      const TapeFile *f = files.getFile(int(i));
      EXPECT_EQ(f->fileName, e.name) << c.what << " #" << i;
      EXPECT_EQ(f->fileData.size(), e.size) << c.what << " #" << i;
      EXPECT_EQ(f->hasErrors, e.hasErrors) << c.what << " #" << i;
      EXPECT_EQ(f->isComplete, e.isComplete) << c.what << " #" << i;
      EXPECT_EQ(f->headerFlags, e.flags) << c.what << " #" << i;
    }
  }
}

namespace {

  // Asks to cancel once the read has passed cancelPercent of the image, or
  // whenever the flag is set.
  class CancelWatch : public ProgressReporter {
   public:
    CancelWatch(int cancelPercent, bool cancelAtOnce)
      : cancelPercent_(cancelPercent),
        cancel_(cancelAtOnce)
    {
    }
    void setProgress(int percent) override
    {
      // Once set, the cancel flag stays set. passedPercent tells a stop caused by progress from
      // one asked for at the start.
      if (percent >= cancelPercent_) {
        passedPercent = true;
        cancel_ = true;
      }
    }
    bool isCancelRequested() override
    {
      return cancel_;
    }
    bool passedPercent = false;

   private:
    int cancelPercent_;
    bool cancel_;
  };

}  // namespace

TEST(TapeFiles, CancelledReadRemovesTheFilesItHadAdded)
{
  TempDir dir;
  TapeFiles written;
  fillList(written, dir, 3);
  std::string path = dir / "t.tape";
  ASSERT_TRUE(written.writeTapeImage(path.c_str(), false));
  TapeFiles files;
  // These two files are in the list before the read and must survive its cancellation.
  fillList(files, dir, 2);
  // The decoder asks its reporter whether to stop; the reporter says yes
  // once two of the three files of equal size have been read.
  CancelWatch watch(70, false);
  // Two thirds of the image is about 67 percent, so at 70 the first two files are in the list and
  // have to be taken out again; otherwise the names would be ABAB.
  EXPECT_FALSE(files.readTapeImage(path.c_str(), &watch, 0, 600, 3000));
  EXPECT_TRUE(watch.passedPercent);
  EXPECT_EQ(names(files), "AB");
  // Asked before anything is read: nothing is read. Never asked: the whole
  // image.
  CancelWatch atOnce(1000, true);
  // No percentage reaches 1000, so here the second argument alone decides whether to cancel.
  EXPECT_FALSE(files.readTapeImage(path.c_str(), &atOnce, 0, 600, 3000));
  EXPECT_EQ(names(files), "AB");
  CancelWatch never(1000, false);
  EXPECT_TRUE(files.readTapeImage(path.c_str(), &never, 0, 600, 3000));
  EXPECT_EQ(names(files), "ABABC");
  // Notes go with a copy.
  files.getFile(4)->notes.push_back({ 1.5, "a note" });
  // Index 4 is the C just read; its copy is appended at index 5.
  files.duplicateFile(4);
  ASSERT_EQ(files.getFile(5)->notes.size(), 1U);
  EXPECT_EQ(files.getFile(5)->notes[0].text, "a note");
  EXPECT_EQ(files.getFile(5)->notes[0].timeSeconds, 1.5);
}
