// The compressor's output against its frozen reference on whole blocks and
// groups of generated data, and on real data: the
// ROM archive of the cbios package, text and machine code that every build
// machine has (the GPL text of base-files, the head of libstdc++ and of
// libc.a), and, when TAMROVEX_BENCH_CORPORA names the directory of the
// benchmark corpora (bench/compress/make_corpora.py), every file there.

#include "ReferenceCheck.hpp"
#include "TestData.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

  using ReferenceCheck::Bytes;

  // Up to maxBytes of the file at 'path'; empty when it cannot be read.
  Bytes readHead(const std::string& path, size_t maxBytes)
  {
    Bytes v;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
      return v;
    v.resize(maxBytes);
    v.resize(std::fread(v.data(), 1, maxBytes, f));
    std::fclose(f);
    return v;
  }

}  // namespace

TEST(ReferenceCompressorSlow, BlocksGroupsAndWorkers)
{
  // Block (65536) and group (131072) limits, up to five groups: the
  // workers' groups must come out as the single compressor's.
  using namespace TestData;
  const struct {
    const char *name;
    Bytes data;
  } inputs[] = {
    { "zeros 65536", Bytes(65536, 0) },
    { "0xFF 65537", Bytes(65537, 0xFF) },
    { "random 65537", randomBytes(65537, 4) },
    { "text 131073", textBytes(131073, 5) },
    { "repetitive 262145", repetitiveBytes(262145, 6) },
    { "far repeats 300000", farRepeats(300000, 2000, 120000, 7) },
    { "runs 600001", runBytes(600001, 8) },
  };
  for (const auto& in : inputs)
    ReferenceCheck::expectSameAsReference(in.data, in.name);
}

TEST(ReferenceCompressorSlow, SystemFiles)
{
  Bytes rom = TestData::romArchive("/usr/share/cbios");
  if (!rom.empty())
    ReferenceCheck::expectSameAsReference(rom, "cbios archive");
  const struct {
    const char *path;
    size_t maxBytes;
  } files[] = {
    { "/usr/share/common-licenses/GPL-3", 1 << 20 },
    { "/usr/lib/x86_64-linux-gnu/libstdc++.so.6", 1 << 20 },
    { "/usr/lib/x86_64-linux-gnu/libc.a", 600000 },
  };
  size_t nChecked = rom.empty() ? 0 : 1;
  for (const auto& f : files) {
    Bytes data = readHead(f.path, f.maxBytes);
    if (data.empty())
      continue;
    ReferenceCheck::expectSameAsReference(data, f.path);
    nChecked++;
  }
  if (nChecked == 0)
    GTEST_SKIP() << "none of the system files is installed";
}

TEST(ReferenceCompressorSlow, BenchmarkCorpora)
{
  const char *dir = std::getenv("TAMROVEX_BENCH_CORPORA");
  if (!dir)
    GTEST_SKIP() << "TAMROVEX_BENCH_CORPORA is not set";
  std::vector<std::string> names;
  if (DIR *d = opendir(dir)) {
    while (struct dirent *e = readdir(d)) {
      if (e->d_name[0] != '.')
        names.push_back(e->d_name);
    }
    closedir(d);
  }
  ASSERT_FALSE(names.empty()) << "no corpora in " << dir;
  for (const std::string& n : names) {
    Bytes data = readHead(std::string(dir) + "/" + n, size_t(64) << 20);
    ReferenceCheck::expectSameAsReference(data, n);
  }
}
