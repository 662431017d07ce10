// Damaged and hostile tape images of every format: reading them into the
// file list returns, or fails with one of the tape images' messages.

#include "tapecodec/TapeFile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

// Reads the images of four corpus directories one by one, each into a fresh list. The read may
// throw, but then its text must be in the fixed set of messages. After a failed read the files
// already listed are checked as after a good one: they hold data, their names have at most 28
// characters and their flag is 0x00 or 0xFF.
TEST(TapeBadImages, FuzzCorporaReadWithoutCrash)
{
  const std::set<std::string> messages = {
    "cannot find out length of tape file",
    "error opening tape file",
    "error setting tape file position",
    "invalid number of channels in tape file",
    "invalid tape file format",
    "invalid tape file header",
    "invalid tape file length",
    "invalid tape file name",
    "invalid tape file sample rate",
    "invalid tape file",
  };
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (const char *corpus : { "tzx", "tap", "epte", "native" }) {
    fs::path dir =
        fs::path(TAMROVEX_SOURCE_DIR) / "fuzz" / "tape" / "corpus" / corpus;
    if (!fs::is_directory(dir))
      continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file())
        inputs.push_back(e.path());
  }
  // Directory iteration has no defined order; sorting keeps the order of reported failures the
  // same between runs.
  std::sort(inputs.begin(), inputs.end());
  // Missing directories are skipped above, so a wrong source path would otherwise pass with no
  // input.
  ASSERT_FALSE(inputs.empty()) << "no fuzz corpus found";
  for (const fs::path& p : inputs) {
    Tamrovex::TapeFiles files;
    try {
      files.readTapeImage(p.c_str(), nullptr, 0, 600.0f, 3000.0f);
    }
    catch (std::exception& e) {
      EXPECT_EQ(messages.count(e.what()), 1U) << p << ": " << e.what();
    }
    // Whatever was read is a consistent list.
    for (int i = 0; i < files.getFileCount(); i++) {
      const Tamrovex::TapeFile *f = files.getFile(i);
      EXPECT_FALSE(f->fileData.empty()) << p;
      EXPECT_LE(f->fileName.size(), 28U) << p;
      EXPECT_TRUE(f->headerFlags == 0x00 || f->headerFlags == 0xFF) << p;
    }
  }
}
