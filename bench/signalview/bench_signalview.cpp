// Pictures of the signal against the load they are drawn from, in the same
// run, on a 30-minute 44100 Hz recording with one damaged chunk:
//  - the load: readTapeImage with a SignalRecord's hooks (decoder, trace,
//    level runs, envelope), as the tool and the editor load;
//  - the same load without the record (what the record costs on top);
//  - drawing an overview of the whole recording after the load (raster and
//    SVG), and a detail of its failure (one sound file stretch read again).
// The counters give the record's bytes: runs, envelope, trace and in all.

#include "signalview/SignalCanvas_Raster.hpp"
#include "signalview/SignalCanvas_Svg.hpp"
#include "signalview/SignalPicture.hpp"
#include "signalview/SignalPlaces.hpp"
#include "signalview/SignalRecord.hpp"
#include "tapecodec/TapeImageReader.hpp"
#include "tests/tapecodec/RecordingSupport.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

  const size_t recordingSeconds = 1800U;
  const unsigned rate = 44100U;
  const int overviewWidth = 1200;
  const int overviewHeight = 480;

  int removeOne(const char *p, const struct stat *, int, struct FTW *)
  {
    std::remove(p);
    return 0;
  }

  // The recording, made once per run in a private directory: 8 files of
  // 50000 bytes (13 data chunks of about 16 s each), a little under 30
  // minutes, padded with silence to 30; 4 ms held at one level inside a
  // data chunk of the fourth file.
  struct Workspace {
    std::string dir;
    std::string recording;
    Workspace()
    {
      const char *t = std::getenv("TMPDIR");
      dir = std::string(t && t[0] ? t : "/tmp") + "/tamrovex-bench-XXXXXX";
      if (!mkdtemp(&dir[0]))
        throw std::runtime_error("mkdtemp failed");
      Tamrovex::TapeFiles files;
      for (int i = 0; i < 8; i++) {
        std::string p = dir + "/f.bin";
        std::vector<uint8_t> d =
            RecordingTest::fileBytes(50000, unsigned(i + 1));
        std::FILE *f = std::fopen(p.c_str(), "wb");
        std::fwrite(d.data(), 1, d.size(), f);
        std::fclose(f);
        files.importFile(p.c_str());
        files.getFile(i)->setFileName("file" + std::to_string(i));
      }
      std::string tape = dir + "/long.tape";
      files.writeTapeImage(tape.c_str(), true);
      std::vector<int16_t> s24 = RecordingTest::renderSignal(tape, 12000);
      const size_t n = recordingSeconds * rate;
      if (s24.size() * rate / 24000U > n)
        throw std::runtime_error("recording longer than 30 minutes");
      std::vector<int16_t> s44(n, 0);
      for (size_t i = 0; i < n; i++) {
        size_t k = size_t(double(i) * 24000.0 / double(rate));
        s44[i] = (k < s24.size() ? s24[k] : 0);
      }
      s24 = std::vector<int16_t>();
      // 700 s in lies inside the fourth file's data (each file takes
      // about 215 s)
      size_t damage = 700U * rate;
      for (size_t i = damage; i < damage + rate / 250U; i++)
        s44[i] = -12000;
      recording = dir + "/long.wav";
      if (!RecordingTest::writeWav(recording, s44, rate))
        throw std::runtime_error("cannot write the recording");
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

  std::unique_ptr<Tamrovex::SignalRecord> loadRecord(Tamrovex::TapeFiles& files)
  {
    const std::string& name = workspace().recording;
    std::unique_ptr<Tamrovex::SignalRecord> r(
        new Tamrovex::SignalRecord(Tamrovex::identifyTapeImage(
            name, Tamrovex::TapeSoundOptions::filtered(0, 600.0f, 3000.0f))));
    Tamrovex::TapeImageReader reader(r->getImage());
    reader.read(nullptr, r->getReadHooks());
    files.appendFiles(reader.takeFiles());
    return r;
  }

  // The record that the drawing benchmarks draw from, loaded once.
  const Tamrovex::SignalRecord& loadedRecord()
  {
    static Tamrovex::TapeFiles files;
    static std::unique_ptr<Tamrovex::SignalRecord> r = loadRecord(files);
    return *r;
  }

  void BM_LoadWithRecord(benchmark::State& state)
  {
    size_t runs = 0, envelope = 0, trace = 0, all = 0;
    for (auto _ : state) {
      Tamrovex::TapeFiles files;
      std::unique_ptr<Tamrovex::SignalRecord> r = loadRecord(files);
      if (files.getFileCount() < 8 || !r->isComplete()
          || Tamrovex::findTroubles(r->getTrace()).empty())
        state.SkipWithError("recording not read as made");
      runs = r->getLevelRuns().getMemoryBytes();
      envelope = r->getEnvelope().getMemoryBytes();
      trace = r->getTrace().getMemoryBytes();
      all = r->getMemoryBytes();
    }
    state.counters["runsBytes"] = double(runs);
    state.counters["envelopeBytes"] = double(envelope);
    state.counters["traceBytes"] = double(trace);
    state.counters["recordBytes"] = double(all);
  }

  void BM_LoadWithoutRecord(benchmark::State& state)
  {
    const std::string& name = workspace().recording;
    for (auto _ : state) {
      Tamrovex::TapeFiles files;
      files.readTapeImage(name.c_str(), nullptr, 0, 600.0f, 3000.0f);
      benchmark::DoNotOptimize(files.getFileCount());
    }
  }

  // canvas 0: raster, 1: SVG.
  void BM_DrawOverview(benchmark::State& state)
  {
    const Tamrovex::SignalRecord& r = loadedRecord();
    Tamrovex::SignalStretch all{ 0U, r.getSignalEnd() };
    size_t bytes = 0;
    for (auto _ : state) {
      Tamrovex::SignalPicture picture(r, all, overviewWidth, overviewHeight);
      if (state.range(0) == 0) {
        Tamrovex::SignalCanvas_Raster canvas(overviewWidth, overviewHeight);
        picture.draw(canvas, "long.wav");
        bytes = canvas.getPixels().size();
      }
      else {
        Tamrovex::SignalCanvas_Svg canvas(overviewWidth, overviewHeight);
        picture.draw(canvas, "long.wav");
        bytes = canvas.getDocument().size();
      }
    }
    state.counters["outputBytes"] = double(bytes);
  }

  // The failure at full detail: the sound file read again there (the
  // stretch kept is dropped first, so that every draw reads it).
  void BM_DrawFailureDetail(benchmark::State& state)
  {
    const Tamrovex::SignalRecord& r = loadedRecord();
    std::vector<Tamrovex::SignalTrouble> troubles =
        Tamrovex::findTroubles(r.getTrace());
    if (troubles.empty()) {
      state.SkipWithError("no failure");
      return;
    }
    Tamrovex::SignalStretch frame =
        Tamrovex::frameTrouble(r.getTrace(), troubles.front());
    uint64_t away = 0U;
    for (auto _ : state) {
      state.PauseTiming();
      std::vector<float> v;
      std::vector<uint8_t> l;
      away = (away == 0U ? r.getSignalEnd() / 2U : 0U);
      r.readSamples(away, 16, v, l);
      state.ResumeTiming();
      Tamrovex::SignalPicture picture(r, frame, overviewWidth, overviewHeight);
      Tamrovex::SignalCanvas_Raster canvas(overviewWidth, overviewHeight);
      if (!picture.draw(canvas, "long.wav"))
        state.SkipWithError("samples not read again");
    }
  }

}  // namespace

BENCHMARK(BM_LoadWithRecord)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadWithoutRecord)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DrawOverview)
    ->ArgName("svg")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_DrawFailureDetail)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
