// Test helper of the whole-program editor tests.
//   editor_tape_tool make DIR   writes DIR/first.tape (ALPHA, BETA.BAS),
//                               DIR/second.tape (GAMMA) and DIR/cut.tape (one
//                               file, BROKEN, whose signal ends in its data)
//                               and DIR/lost.tape (B, with notes of the lost
//                               file A), DIR/damaged.wav (a recording
//                               whose SHORT.BAS has a dropout) and
//                               DIR/worn.tape (WORN, which only the second
//                               reader reads)
//   editor_tape_tool list TAPE  prints one line per file of the tape:
//                               name, data length, hasErrors, isComplete

#include "tests/tapeedit/editor_support.hpp"

#include "tapecodec/TapeFile.hpp"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char **argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s make DIR | list TAPE\n", argv[0]);
    return 2;
  }
  try {
    if (std::strcmp(argv[1], "make") == 0) {
      std::string dir(argv[2]);
      EditorTest::writeTape(dir + "/first.tape", dir,
                            { { "alpha", patternBytes(100, 1) },
                              { "beta.bas", patternBytes(300, 2) } });
      EditorTest::writeTape(dir + "/second.tape", dir,
                            { { "gamma", patternBytes(50, 3) } });
      EditorTest::writeCutOffTape(dir + "/cut.tape", dir, "broken");
      EditorTest::writeLostFileTape(dir + "/lost.tape", dir);
      EditorTest::writeDamagedRecording(dir + "/damaged.wav", dir);
      EditorTest::writeWornTape(dir + "/worn.tape", dir);
      return 0;
    }
    if (std::strcmp(argv[1], "list") == 0) {
      Tamrovex::TapeFiles files;
      files.readTapeImage(argv[2], nullptr, 0, 600.0f, 3000.0f);
      for (int i = 0; i < files.getFileCount(); i++) {
        const Tamrovex::TapeFile& f = *files.getFile(i);
        std::printf("%s %lu %d %d\n", f.getFileName().c_str(),
                    (unsigned long) f.fileData.size(), int(f.hasErrors),
                    int(f.isComplete));
      }
      return 0;
    }
  }
  catch (std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "unknown command %s\n", argv[1]);
  return 2;
}
