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
//  - reading a 72-second recording with clicks, of which the standard
//    decoder reads no chunk and the second reader every one, with the
//    second reader against the standard decoder alone (`tape list` against
//    `tape list --strict`), interleaved, with the median ratio;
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
#include <chrono>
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

  // Three files of 700, 4000 and 9000 bytes (eight chunks: a header and
  // one, one and three data chunks) played at 44100 Hz, nearest sample, with
  // clicks: raised-cosine pulses of 0.1 ms whose peak is 5 times the tone's
  // level, one every 20 ... 40 ms, each in the middle of a half period and
  // against its level (there the input filter turns it into an edge pair of
  // its own). Every chunk, a header's 45 ms too, holds one; the standard
  // decoder reads none of them, and the second reader reads every one back
  // from the declicked samples.
  struct ClickedRecording {
    static constexpr int16_t level = 5000;
    static constexpr double clickPeak = 5.0;
    static constexpr double clickSeconds = 0.0001;
    static constexpr double minGapSeconds = 0.020;
    static constexpr double maxGapSeconds = 0.040;
    std::string path;
    Tamrovex::TapeFiles recorded;
    size_t chunks = 0;
    ClickedRecording()
    {
      Workspace& w = workspace();
      std::string p = w.dir + "/clicked.bin";
      for (size_t size : { 700U, 4000U, 9000U }) {
        std::vector<uint8_t> d = RecordingTest::fileBytes(size, unsigned(size));
        std::FILE *f = std::fopen(p.c_str(), "wb");
        std::fwrite(d.data(), 1, d.size(), f);
        std::fclose(f);
        recorded.importFile(p.c_str());
        recorded.getFile(recorded.getFileCount() - 1)
            ->setFileName("clicked" + std::to_string(size));
        chunks += 1U + (size + 4095U) / 4096U;
      }
      std::string tape = w.dir + "/clicked.tape";
      recorded.writeTapeImage(tape.c_str(), true);
      std::vector<int16_t> s24 = RecordingTest::renderSignal(tape, level);
      std::vector<int16_t> s44(s24.size() * 44100U / 24000U);
      for (size_t i = 0; i < s44.size(); i++)
        s44[i] = s24[size_t(double(i) * 24000.0 / 44100.0)];
      addClicks(s44, 44100.0);
      path = w.dir + "/clicked.wav";
      RecordingTest::writeWav(path, s44, 44100);
    }

    static void addClicks(std::vector<int16_t>& s, double rate)
    {
      const double width = clickSeconds * rate;
      uint32_t x = 12345U;
      auto uniform = [&x]() {
        x = x * 1103515245U + 12345U;
        return double(x >> 8) / double(1U << 24);
      };
      double at = minGapSeconds * rate;
      while (at + width + 1.0 < double(s.size())) {
        // Centred on the next half period of the tone, against its level:
        // through the input filter it makes an edge pair of its own there.
        size_t a = size_t(at);
        while (a + 1U < s.size() && (s[a] > 0) == (s[a + 1U] > 0))
          a++;
        size_t b = a + 1U;
        while (b + 1U < s.size() && (s[b] > 0) == (s[b + 1U] > 0))
          b++;
        if (b + 1U >= s.size())
          break;
        const double sign = (s[b] > 0 ? -1.0 : 1.0);
        at = 0.5 * double(a + b + 1U) - 0.5 * width;
        const size_t first = size_t(at);
        for (size_t k = first; double(k) <= at + width; k++) {
          double phase = (double(k) - at) / width;
          double v = double(s[k])
                     + sign * clickPeak * double(level) * 0.5
                           * (1.0 - std::cos(2.0 * M_PI * phase));
          s[k] = int16_t(std::max(-32767.0, std::min(32767.0, v)));
        }
        at += (minGapSeconds + (maxGapSeconds - minGapSeconds) * uniform())
              * rate;
      }
    }
  };

  ClickedRecording& clickedRecording()
  {
    static ClickedRecording c;
    return c;
  }

  bool copyFile(const std::string& from, const std::string& to)
  {
    std::FILE *in = std::fopen(from.c_str(), "rb");
    std::FILE *out = std::fopen(to.c_str(), "wb");
    bool ok = (in && out);
    char buf[65536];
    size_t n = 0;
    while (ok && (n = std::fread(buf, 1, sizeof(buf), in)) > 0)
      ok = (std::fwrite(buf, 1, n, out) == n);
    if (in)
      std::fclose(in);
    if (out)
      ok = (std::fclose(out) == 0) && ok;
    return ok;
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

  // The clicked recording read once, the second reader on or off; false,
  // with the benchmark failed, unless the second reader gave every file back
  // and read every chunk of the tape again. Returns the seconds it took.
  double readClicked(benchmark::State& state, ClickedRecording& c, bool second)
  {
    auto start = std::chrono::steady_clock::now();
    Tamrovex::TapeFiles files;
    files.setSecondReader(second);
    files.readTapeImage(c.path.c_str(), nullptr, 0, 600.0f, 3000.0f);
    auto end = std::chrono::steady_clock::now();
    const Tamrovex::TapeRescueStats& st = files.getRescueStats();
    if (second) {
      std::string differs = RecordingTest::compareFiles(files, c.recorded);
      if (!differs.empty())
        state.SkipWithError(("second reader: " + differs).c_str());
      else if (st.chunksRecovered != c.chunks || st.stretchesTried != c.chunks)
        state.SkipWithError(
            ("not every chunk needed the second reader: "
             + std::to_string(st.stretchesTried) + " stretches, "
             + std::to_string(st.chunksRecovered) + " recovered of "
             + std::to_string(c.chunks) + " chunks")
                .c_str());
      state.counters["chunks"] = double(c.chunks);
      state.counters["stretches"] = double(st.stretchesTried);
      state.counters["recovered"] = double(st.chunksRecovered);
      state.counters["candidates"] = double(st.candidatesTried);
      state.counters["samplesReadAgain"] = double(st.samplesRead);
    }
    else if (files.getFileCount() == c.recorded.getFileCount()
             && RecordingTest::compareFiles(files, c.recorded).empty()) {
      state.SkipWithError("the standard decoder read the clicked recording");
    }
    return std::chrono::duration<double>(end - start).count();
  }

  double median(std::vector<double> v)
  {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return (n % 2U ? v[n / 2U] : 0.5 * (v[n / 2U - 1U] + v[n / 2U]));
  }

  // The clicked recording read as `tape list --strict` reads it (the
  // standard decoder alone) and as `tape list` does (with the second
  // reader), one after the other in each iteration, so that both meet the
  // same load of a shared machine. The time is the pair's; the counters
  // give each read's median and the median of the iterations' ratios
  // (second reader / standard decoder).
  void BM_ClickedRecordingSecondReaderRatio(benchmark::State& state)
  {
    ClickedRecording& c = clickedRecording();
    std::vector<double> strict;
    std::vector<double> second;
    std::vector<double> ratios;
    for (auto _ : state) {
      strict.push_back(readClicked(state, c, false));
      second.push_back(readClicked(state, c, true));
      ratios.push_back(second.back() / strict.back());
      state.SetIterationTime(strict.back() + second.back());
    }
    state.counters["strictMs"] = 1000.0 * median(strict);
    state.counters["secondReaderMs"] = 1000.0 * median(second);
    state.counters["ratio"] = median(ratios);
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

BENCHMARK(BM_ClickedRecordingSecondReaderRatio)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);

// --write-clicked-recording=FILE copies the clicked recording to FILE and
// exits, so that `tamrovex-tool tape list` can be timed on the same samples;
// every other argument goes to Google Benchmark.
int main(int argc, char **argv)
{
  const std::string option = "--write-clicked-recording=";
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.compare(0, option.size(), option) == 0)
      return copyFile(clickedRecording().path, a.substr(option.size())) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
