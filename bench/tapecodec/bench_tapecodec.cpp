// Tape decoding and encoding speed, each against its peer in the same run:
//  - reading a 10-minute 44100 Hz recording into files, against only playing
//    its samples through the sound file tape (with the same input filter);
//  - writing a 100 KB file as a tape image, against recording the same
//    number of samples straight into a native tape.

#include "tape/Tape_SoundFile.hpp"
#include "tape/Tape_Tamrovex.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tests/tapecodec/RecordingSupport.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

  int removeOne(const char *p, const struct stat *, int, struct FTW *)
  {
    std::remove(p);
    return 0;
  }

  // Recordings and images made once per run in a private directory.
  struct Workspace {
    std::string dir;
    std::string recording;  // 10 minutes at 44100 Hz
    size_t recordingFiles = 0;
    Workspace()
    {
      const char *t = std::getenv("TMPDIR");
      dir = std::string(t && t[0] ? t : "/tmp") + "/tamrovex-bench-XXXXXX";
      if (!mkdtemp(&dir[0]))
        throw std::runtime_error("mkdtemp failed");
      // Each 4 KB chunk takes about 16 s of tape: 36 chunks in 3 files, a
      // little under 10 minutes.
      Tamrovex::TapeFiles files;
      for (int i = 0; i < 3; i++) {
        std::string p = dir + "/f.bin";
        std::vector<uint8_t> d =
            RecordingTest::fileBytes(46000, unsigned(i + 1));
        std::FILE *f = std::fopen(p.c_str(), "wb");
        std::fwrite(d.data(), 1, d.size(), f);
        std::fclose(f);
        files.importFile(p.c_str());
        files.getFile(i)->setFileName("file" + std::to_string(i));
      }
      recordingFiles = 3;
      std::string tape = dir + "/long.tape";
      files.writeTapeImage(tape.c_str(), true);
      std::vector<int16_t> s24 = RecordingTest::renderSignal(tape, 12000);
      // Nearest-sample resampling to 44100 Hz, padded or cut to 10 minutes.
      const size_t n = 600U * 44100U;
      std::vector<int16_t> s44(n, 0);
      for (size_t i = 0; i < n; i++) {
        size_t k = size_t(double(i) * 24000.0 / 44100.0);
        s44[i] = (k < s24.size() ? s24[k] : 0);
      }
      if (s24.size() * 44100U / 24000U > n)
        throw std::runtime_error("recording longer than 10 minutes");
      recording = dir + "/long.wav";
      RecordingTest::writeWav(recording, s44, 44100);
    }
    ~Workspace()
    {
      nftw(dir.c_str(), &removeOne, 16, FTW_DEPTH | FTW_PHYS);
    }
  };

  Workspace& workspace()
  {
    static Workspace w;
    return w;
  }

  void BM_PlayRecording(benchmark::State& state)
  {
    Workspace& w = workspace();
    for (auto _ : state) {
      Tamrovex::Tape_SoundFile t(w.recording.c_str(), 2, 1);
      t.setParameters(0, true, 600.0f, 3000.0f);
      t.seek(0.0);
      t.play();
      t.setIsMotorOn(true);
      uint64_t n = uint64_t(t.getLength() * double(t.getSampleRate()) + 0.5);
      int sum = 0;
      for (uint64_t i = 0; i < n; i++) {
        t.runOneSample();
        sum += t.getOutputSignal();
      }
      benchmark::DoNotOptimize(sum);
    }
  }

  void BM_DecodeRecording(benchmark::State& state)
  {
    Workspace& w = workspace();
    for (auto _ : state) {
      Tamrovex::TapeFiles files;
      files.readTapeImage(w.recording.c_str(), nullptr, 0, 600.0f, 3000.0f);
      if (size_t(files.getFileCount()) != w.recordingFiles
          || !files.getFile(0)->isComplete)
        state.SkipWithError("recording not read back");
    }
  }

  std::vector<uint8_t> file100K()
  {
    return RecordingTest::fileBytes(102400, 5);
  }

  void BM_Write100KFile(benchmark::State& state)
  {
    Workspace& w = workspace();
    std::string p = w.dir + "/w.bin";
    std::vector<uint8_t> d = file100K();
    std::FILE *f = std::fopen(p.c_str(), "wb");
    std::fwrite(d.data(), 1, d.size(), f);
    std::fclose(f);
    Tamrovex::TapeFiles files;
    files.importFile(p.c_str());
    std::string tape = w.dir + "/w.tape";
    for (auto _ : state)
      files.writeTapeImage(tape.c_str(), true);
    state.counters["samples"] =
        double(Tamrovex::Tape_Tamrovex(tape.c_str(), 2).getLength() * 24000.0);
  }

  // The same number of samples as the 100 KB file's signal, recorded as a
  // plain square wave.
  void BM_RecordSameSamples(benchmark::State& state)
  {
    Workspace& w = workspace();
    std::string tape = w.dir + "/w.tape";
    uint64_t n = 0;
    {
      Tamrovex::Tape_Tamrovex t(tape.c_str(), 2);
      n = uint64_t(t.getLength() * 24000.0 + 0.5);
    }
    std::string out = w.dir + "/r.tape";
    for (auto _ : state) {
      Tamrovex::Tape_Tamrovex t(out.c_str(), 3, 24000, 1);
      t.record();
      t.setIsMotorOn(true);
      for (uint64_t i = 0; i < n; i++) {
        t.setInputSignal(int((i / 5) & 1));
        t.runOneSample();
      }
    }
  }

}  // namespace

// The write benchmark runs first: the recording benchmarks need its image
// only for their workspace, but the sample-count peer needs it.
BENCHMARK(BM_Write100KFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RecordSameSamples)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlayRecording)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeRecording)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
