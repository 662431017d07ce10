// Tape decoding and encoding speed, each against its peer in the same run:
//  - reading a 10-minute 44100 Hz recording into files, against only playing
//    its samples through the sound file tape (with the same input filter),
//    and against the same read with the decoder's hooks attached: the trace;
//    the trace and a sample observer that keeps a min/max envelope; and an
//    observer that only counts its batches (the cost of the hook itself);
//  - the same read with the second reader on, against the read without it
//    (a clean recording: the second reader has nothing to do);
//  - reading a 2-minute recording with a wow of 10 % at 2 Hz, which the
//    standard decoder reads no data chunk of, with the second reader,
//    against only playing its samples through the filter;
//  - writing a 100 KB file as a tape image, against recording the same
//    number of samples straight into a native tape.

#include "tape/Tape_SoundFile.hpp"
#include "tape/Tape_Tamrovex.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeRescueReader.hpp"
#include "tapecodec/TapeTrace.hpp"
#include "tests/tapecodec/RecordingSupport.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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

  // Two files of 12000 bytes (three data chunks each) played at 44100 Hz
  // with a speed swinging by 10 % at 2 Hz, nearest sample.
  struct WornRecording {
    std::string path;
    std::vector<std::vector<uint8_t>> data;
    WornRecording()
    {
      Workspace& w = workspace();
      Tamrovex::TapeFiles files;
      for (int i = 0; i < 2; i++) {
        std::string p = w.dir + "/worn.bin";
        data.push_back(RecordingTest::fileBytes(12000, unsigned(i + 7)));
        std::FILE *f = std::fopen(p.c_str(), "wb");
        std::fwrite(data.back().data(), 1, data.back().size(), f);
        std::fclose(f);
        files.importFile(p.c_str());
      }
      std::string tape = w.dir + "/worn.tape";
      files.writeTapeImage(tape.c_str(), true);
      std::vector<int16_t> s24 = RecordingTest::renderSignal(tape, 12000);
      std::vector<int16_t> s44;
      double t = 0.0;
      for (size_t i = 0; size_t(t * 24000.0) < s24.size(); i++) {
        s44.push_back(s24[size_t(t * 24000.0)]);
        double now = double(i) / 44100.0;
        t += (1.0 + 0.1 * std::sin(2.0 * 3.14159265358979 * 2.0 * now))
             / 44100.0;
      }
      path = w.dir + "/worn.wav";
      RecordingTest::writeWav(path, s44, 44100);
    }
  };

  WornRecording& wornRecording()
  {
    static WornRecording w;
    return w;
  }

  // A recording's samples played through the sound file tape with the
  // editor's input filter, as the decoder's first pass plays them.
  void playThroughFilter(const std::string& path)
  {
    Tamrovex::Tape_SoundFile t(path.c_str(), 2, 1);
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

  // The worn recording played through the filter.
  void BM_PlayWornRecording(benchmark::State& state)
  {
    WornRecording& w = wornRecording();
    for (auto _ : state) {
      playThroughFilter(w.path);
    }
  }

  // secondReader 0: the standard decoder (which loses the data); 1: with
  // the second reader, which must bring every file back.
  void BM_DecodeWornRecording(benchmark::State& state)
  {
    WornRecording& w = wornRecording();
    const bool second = (state.range(0) != 0);
    for (auto _ : state) {
      Tamrovex::TapeFiles files;
      files.setSecondReader(second);
      files.readTapeImage(w.path.c_str(), nullptr, 0, 600.0f, 3000.0f);
      bool allBack = (files.getFileCount() == 2);
      for (int i = 0; i < files.getFileCount() && allBack; i++)
        allBack = (files.getFile(i)->fileData == w.data[size_t(i)]
                   && files.getFile(i)->isComplete);
      if (second && !allBack)
        state.SkipWithError("the second reader did not recover every file");
      const Tamrovex::TapeRescueStats& st = files.getRescueStats();
      state.counters["stretches"] = double(st.stretchesTried);
      state.counters["recovered"] = double(st.chunksRecovered);
      state.counters["candidates"] = double(st.candidatesTried);
      state.counters["samplesReadAgain"] = double(st.samplesRead);
    }
  }

  // The clean 10-minute recording with the second reader on: it has
  // nothing to read again.
  void BM_DecodeRecordingSecondReader(benchmark::State& state)
  {
    Workspace& w = workspace();
    for (auto _ : state) {
      Tamrovex::TapeFiles files;
      files.setSecondReader(true);
      files.readTapeImage(w.recording.c_str(), nullptr, 0, 600.0f, 3000.0f);
      if (size_t(files.getFileCount()) != w.recordingFiles
          || !files.getFile(0)->isComplete
          || files.getRescueStats().stretchesTried != 0U)
        state.SkipWithError("recording not read back directly");
    }
  }

  void BM_PlayRecording(benchmark::State& state)
  {
    Workspace& w = workspace();
    for (auto _ : state) {
      playThroughFilter(w.recording);
    }
  }

  // The minimum and maximum of every 256 values, as the first level of a
  // signal view's envelope.
  class EnvelopeObserver : public Tamrovex::TapeSampleObserver {
   public:
    std::vector<float> minima;
    std::vector<float> maxima;
    void takeSamples(uint64_t firstSample, const float *values, const uint8_t *,
                     size_t n) override
    {
      for (size_t i = 0; i < n; i++) {
        size_t bucket = size_t((firstSample + i) >> 8);
        if (bucket >= minima.size()) {
          minima.push_back(values[i]);
          maxima.push_back(values[i]);
        }
        minima.back() = std::min(minima.back(), values[i]);
        maxima.back() = std::max(maxima.back(), values[i]);
      }
    }
  };

  class CountingObserver : public Tamrovex::TapeSampleObserver {
   public:
    size_t samples = 0;
    void takeSamples(uint64_t, const float *, const uint8_t *,
                     size_t n) override
    {
      samples += n;
    }
  };

  // hooks 0: none; 1: the trace; 2: the trace and an envelope observer;
  // 3: a counting observer only.
  void BM_DecodeRecording(benchmark::State& state)
  {
    Workspace& w = workspace();
    size_t traceBytes = 0;
    const int64_t kind = state.range(0);
    for (auto _ : state) {
      Tamrovex::TapeFiles files;
      Tamrovex::TapeDecoderTrace trace;
      EnvelopeObserver envelope;
      CountingObserver counter;
      Tamrovex::TapeReadHooks hooks;
      hooks.trace = (kind == 1 || kind == 2 ? &trace : nullptr);
      if (kind == 2)
        hooks.sampleObserver = &envelope;
      else if (kind == 3)
        hooks.sampleObserver = &counter;
      files.readTapeImage(w.recording.c_str(), nullptr, 0, 600.0f, 3000.0f,
                          kind > 0 ? &hooks : nullptr);
      if (size_t(files.getFileCount()) != w.recordingFiles
          || !files.getFile(0)->isComplete)
        state.SkipWithError("recording not read back");
      traceBytes = trace.getMemoryBytes();
      state.counters["periods"] = double(trace.getPeriodCount());
    }
    state.counters["traceBytes"] = double(traceBytes);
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
BENCHMARK(BM_DecodeRecording)
    ->ArgName("hooks")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_DecodeRecordingSecondReader)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PlayWornRecording)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeWornRecording)
    ->ArgName("secondReader")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
