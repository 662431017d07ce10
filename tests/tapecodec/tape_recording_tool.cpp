// Helper program of sweep_limits.py (not a test):
//   tape_recording_tool make TAPE DIR     write the standard files as TAPE
//   tape_recording_tool make TAPE DIR SIZE...
//     write files of these sizes (FILE1.BIN ...) as TAPE
//   tape_recording_tool render TAPE WAV   render TAPE as a 24000 Hz WAV file
//   tape_recording_tool warp TAPE WAV SPEED WOW WOWHZ
//     render TAPE at 44100 Hz played SPEED % fast (negative: slow), with a
//     sinusoidal speed variation of WOW % at WOWHZ (tape wow)
//   tape_recording_tool check FILE CHANNEL
//     read FILE as the editor does (filter 600 ... 3000 Hz); exit status 0
//     when the standard files come back complete and correct.
//   tape_recording_tool compare FILE CHANNEL TAPE
//     read FILE as the editor does; exit status 0 when it gives exactly the
//     files of the clean image TAPE, in order, complete and without errors.
//   tape_recording_tool audit FILE CHANNEL TAPE
//     read FILE as the editor does and compare its files with those of the
//     clean image TAPE; prints "listed N marked M noted K wrong W", where
//     wrong counts the files without marks (no errors, complete) whose
//     name or data is not that of a file of TAPE; exit status 1 when W > 0.

#include "RecordingSupport.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

int main(int argc, char **argv)
{
  try {
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) {
      RecordingTest::writeStandardTape(argv[2], argv[3]);
      return 0;
    }
    if (argc > 4 && std::strcmp(argv[1], "make") == 0) {
      std::vector<size_t> sizes;
      for (int i = 4; i < argc; i++)
        sizes.push_back(size_t(std::atol(argv[i])));
      RecordingTest::writeSizedTape(argv[2], argv[3], sizes);
      return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "compare") == 0) {
      Tamrovex::TapeFiles files;
      files.readTapeImage(argv[2], nullptr, std::atoi(argv[3]), 600.0f,
                          3000.0f);
      Tamrovex::TapeFiles recorded;
      recorded.readTapeImage(argv[4], nullptr, 0, 600.0f, 3000.0f);
      std::string problems = RecordingTest::compareFiles(files, recorded);
      std::cout << (problems.empty() ? "ok" : problems) << "\n";
      return problems.empty() ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "render") == 0) {
      return RecordingTest::writeWav(
                 argv[3], RecordingTest::renderSignal(argv[2], 12000), 24000)
                 ? 0
                 : 1;
    }
    if (argc == 7 && std::strcmp(argv[1], "warp") == 0) {
      std::vector<int16_t> src = RecordingTest::renderSignal(argv[2], 12000);
      double speed = 1.0 + std::atof(argv[4]) / 100.0;
      double wow = std::atof(argv[5]) / 100.0;
      double wowHz = std::atof(argv[6]);
      std::vector<int16_t> out;
      double t = 0.0;  // position in the source, in seconds
      const double pi = 3.14159265358979;
      for (size_t i = 0;; i++) {
        size_t k = size_t(t * 24000.0);
        if (k >= src.size())
          break;
        out.push_back(src[k]);
        double now = double(i) / 44100.0;
        t += speed * (1.0 + wow * std::sin(2.0 * pi * wowHz * now)) / 44100.0;
      }
      return RecordingTest::writeWav(argv[3], out, 44100) ? 0 : 1;
    }
    if (argc == 5 && std::strcmp(argv[1], "audit") == 0) {
      Tamrovex::TapeFiles files;
      files.readTapeImage(argv[2], nullptr, std::atoi(argv[3]), 600.0f,
                          3000.0f);
      Tamrovex::TapeFiles recorded;
      recorded.readTapeImage(argv[4], nullptr, 0, 600.0f, 3000.0f);
      RecordingTest::Audit a = RecordingTest::auditFiles(files, recorded);
      std::cout << "listed " << a.listed << " marked " << a.marked << " noted "
                << a.noted << " wrong " << a.wrong << a.wrongNames << "\n";
      return a.wrong == 0 ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "check") == 0) {
      Tamrovex::TapeFiles files;
      files.readTapeImage(argv[2], nullptr, std::atoi(argv[3]), 600.0f,
                          3000.0f);
      std::string problems = RecordingTest::checkStandardFiles(files);
      if (!problems.empty()) {
        std::cout << problems << "\n";
        return 1;
      }
      std::cout << "ok\n";
      return 0;
    }
  }
  catch (std::exception& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  std::cerr << "usage: tape_recording_tool make TAPE DIR [SIZE...] | render "
               "TAPE WAV\n"
               "       | warp TAPE WAV SPEED WOW WOWHZ | check FILE CHANNEL\n"
               "       | compare FILE CHANNEL TAPE | audit FILE CHANNEL TAPE\n";
  return 2;
}
