#ifndef TAMROVEX_TESTS_TAPEEDIT_EDITORTAPES_HPP
#define TAMROVEX_TESTS_TAPEEDIT_EDITORTAPES_HPP

// Fixtures of the tape editor tests, with and without a window: tapes
// written with the editor's own encoder, a damaged tape cut from one, a tape
// that lost a file, a damaged sound recording, a worn tape, and plain disk
// files.

#include "tapecodec/TapeFile.hpp"
#include "tests/tapecodec/RecordingSupport.hpp"
#include "tests/tapecodec/TapeTestSupport.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "tests/support/TestFiles.hpp"

namespace EditorTest {

  struct FileSpec {
    std::string name;
    std::vector<uint8_t> data;
  };

  inline void writeDiskFile(const std::string& path,
                            const std::vector<uint8_t>& data)
  {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f) {
      if (!data.empty())
        std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
    }
  }

  // A native tape image holding the files, written through TapeFiles (each
  // file imported from a scratch file in dir, then renamed).
  inline void writeTape(const std::string& tapePath, const std::string& dir,
                        const std::vector<FileSpec>& specs)
  {
    Tamrovex::TapeFiles files;
    std::string scratch = dir + "/scratch.bin";
    for (const FileSpec& s : specs) {
      writeDiskFile(scratch, s.data);
      files.importFile(scratch.c_str());
      files.getFile(files.getFileCount() - 1)->setFileName(s.name);
    }
    std::remove(scratch.c_str());
    files.writeTapeImage(tapePath.c_str(), true);
  }

  // A tape holding one named file of 6000 bytes whose signal ends in the
  // middle of its data: it reads back as a file with errors, not complete.
  inline void writeCutOffTape(const std::string& tapePath,
                              const std::string& dir, const std::string& name)
  {
    std::string whole = dir + "/whole.tape";
    writeTape(whole, dir, { { name, patternBytes(6000, 9) } });
    std::vector<uint8_t> levels = readNativeImage(whole);
    levels.resize(levels.size() * 7 / 10);
    writeNativeImage(tapePath, levels);
    std::remove(whole.c_str());
  }

  // A tape of two files, "a" (300 bytes) and "b" (100 bytes), whose first
  // file lost its only data chunk: the sync period of that chunk is made a
  // leader period and a short one. "a" is gone; what is left of it becomes
  // two notes on "b". Without "b" (withB false) the tape gives no file,
  // only the two notes.
  inline void writeLostFileTape(const std::string& tapePath,
                                const std::string& dir, bool withB = true)
  {
    std::string whole = dir + "/whole.tape";
    std::vector<FileSpec> specs = { { "a", patternBytes(300, 1) } };
    if (withB)
      specs.push_back({ "b", patternBytes(100, 2) });
    writeTape(whole, dir, specs);
    std::vector<uint8_t> v = readNativeImage(whole);
    std::remove(whole.c_str());
    // the second run of 8 samples high and 8 low: a's data chunk's sync
    int syncs = 0;
    for (size_t i = 1; i + 17 < v.size(); i++) {
      bool isSync = (v[i - 1] == 0 && v[i + 16] == 1);
      for (size_t k = 0; k < 16 && isSync; k++)
        isSync = (v[i + k] == (k < 8 ? 1 : 0));
      if (isSync && ++syncs == 2) {
        const uint8_t tone[16] = { 1, 1, 1, 1, 1, 0, 0, 0,
                                   0, 0, 1, 1, 1, 0, 0, 0 };
        std::copy(tone, tone + 16, v.begin() + long(i));
        break;
      }
    }
    writeNativeImage(tapePath, v);
  }

  // A 44.1 kHz WAV recording of the recording tests' standard tape
  // (SHORT.BAS, TINY.DAT) whose signal drops out for 50 ms 0.3 s into the
  // data chunk of SHORT.BAS: that file reads back with errors, and the
  // decoder's trace shows the failed chunk there.
  inline void writeDamagedRecording(const std::string& wavPath,
                                    const std::string& dir)
  {
    const unsigned rate = 44100U;
    std::string tape = dir + "/recorded.tape";
    RecordingTest::writeStandardTape(tape, dir);
    Tamrovex::TapeFiles files;
    files.readTapeImage(tape.c_str(), nullptr, 0, 600.0f, 3000.0f);
    double dropSeconds = files.getFile(0)->dataChunkTimes.at(0) + 0.3;
    std::vector<int16_t> s = RecordingTest::renderSignal(tape, 12000);
    std::remove(tape.c_str());
    // by nearest sample from the image's 24 kHz
    std::vector<int16_t> out(s.size() * rate / 24000U);
    for (size_t i = 0; i < out.size(); i++)
      out[i] = s[size_t(double(i) * 24000.0 / double(rate))];
    size_t from = size_t(dropSeconds * double(rate));
    for (size_t i = from; i < from + rate / 20U && i < out.size(); i++)
      out[i] = 0;
    RecordingTest::writeWav(wavPath, out, rate);
  }

  // A tape of one file, WORN (2000 bytes unless bytes says otherwise),
  // played with a wow of 10 % at 2 Hz: the standard decoder loses its data,
  // the second reader recovers it.
  inline void writeWornTape(const std::string& tapePath, const std::string& dir,
                            size_t bytes = 2000)
  {
    std::string whole = dir + "/unworn.tape";
    writeTape(whole, dir, { { "worn", patternBytes(bytes, 4) } });
    std::vector<uint8_t> v = readNativeImage(whole);
    std::remove(whole.c_str());
    std::vector<uint8_t> out;
    const double pi = 3.14159265358979;
    double t = 0.0;
    for (size_t i = 0; size_t(t) < v.size(); i++) {
      out.push_back(v[size_t(t)]);
      t += 1.0 + 0.1 * std::sin(2.0 * pi * 2.0 * double(i) / 24000.0);
    }
    writeNativeImage(tapePath, out);
  }

}  // namespace EditorTest

#endif
