// Test helper: writes a native tape image whose files carry the given names
// as they stand in their headers (names that no disk file could give, such
// as ".."), the n-th (from 1) holding "<NAME#n>" three times.
//   tool_make_named_tape OUT NAME...

#include "tapecodec/TapeFile.hpp"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char **argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT NAME...\n", argv[0]);
    return 2;
  }
  try {
    Tamrovex::TapeFiles files;
    std::string scratch = std::string(argv[1]) + ".part";
    for (int i = 2; i < argc; i++) {
      std::FILE *f = std::fopen(scratch.c_str(), "wb");
      if (!f)
        return 1;
      for (int k = 0; k < 3; k++)
        std::fprintf(f, "<%s#%d>", argv[i], i - 1);
      std::fclose(f);
      files.importFile(scratch.c_str());
      files.getFile(files.getFileCount() - 1)->fileName = argv[i];
    }
    std::remove(scratch.c_str());
    return (files.writeTapeImage(argv[1], true) ? 0 : 1);
  }
  catch (std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
