#ifndef TAMROVEX_TESTS_INSTALLER_PRESETTESTSUPPORT_HPP
#define TAMROVEX_TESTS_INSTALLER_PRESETTESTSUPPORT_HPP

// Helpers shared by the machine configuration and preset catalogue tests:
// a unique temporary directory, and the text form of a database as written
// by the real text configuration writer.

#include "config/ConfigurationDB.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include "tests/support/TestFiles.hpp"

namespace PresetTestSupport {

  using TestFiles::TempDir;

  // Writes db with its text writer into a file of dir and returns the bytes.
  inline std::string textOf(Tamrovex::ConfigurationDB& db, const TempDir& dir,
                            const char *name = "db.cfg")
  {
    std::string fileName = dir / name;
    db.saveState(fileName.c_str(), false);
    return TestFiles::readFileText(fileName);
  }

  // Splits "key<TAB>value" lines of a text configuration file into an
  // ordered list; the closing empty line is checked and not returned.
  inline std::vector<std::pair<std::string, std::string>>
  parseLines(const std::string& text)
  {
    std::vector<std::pair<std::string, std::string>> lines;
    // Every file ends with one empty line: "\n" alone for no keys.
    bool closed = (text == "\n"
                   || (text.size() >= 2
                       && text.compare(text.size() - 2, 2, "\n\n") == 0));
    EXPECT_TRUE(closed) << "file does not end with an empty line";
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos)
        end = text.size();
      std::string line = text.substr(pos, end - pos);
      pos = end + 1;
      if (line.empty())
        break;
      size_t tab = line.find('\t');
      EXPECT_NE(tab, std::string::npos) << line;
      if (tab == std::string::npos)
        continue;
      lines.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return lines;
  }

  inline std::map<std::string, std::string>
  valuesOf(Tamrovex::ConfigurationDB& db, const TempDir& dir)
  {
    std::map<std::string, std::string> m;
    for (auto& kv : parseLines(textOf(db, dir)))
      m[kv.first] = kv.second;
    return m;
  }

  inline std::vector<std::string> keysOf(Tamrovex::ConfigurationDB& db,
                                         const TempDir& dir)
  {
    std::vector<std::string> keys;
    for (auto& kv : parseLines(textOf(db, dir)))
      keys.push_back(kv.first);
    return keys;
  }

}  // namespace PresetTestSupport

#endif  // TAMROVEX_TESTS_INSTALLER_PRESETTESTSUPPORT_HPP
