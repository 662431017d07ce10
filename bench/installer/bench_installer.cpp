// The whole "config-installer -f DIR" run with a package of about 400 KB
// (every cbios ROM image, in stored blocks), against the same run without a
// package and against the timed decompression loop alone, so that the share
// of the loop in the run can be read off.

#include "compress/Decompressor.hpp"
#include "installer/ROMPackage.hpp"

#include "InstallerTestSupport.hpp"
#include "RomPackageBuilder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace RomPackageTest;

namespace {

  // Built on the first call and kept, so all benchmarks work on the same bytes.
  const std::vector<uint8_t>& testPackage()
  {
    static const std::vector<uint8_t> package =
        encodeStoredStream(buildArchive(cbiosEntries()));
    return package;
  }

  // Each iteration gets a new temporary root with its own home directory, so no run finds files
  // left by the one before.
  void runForcedInstall(benchmark::State& state, bool withPackage)
  {
    // The full package is about 400 KB; much less means that ROM images were not found.
    if (testPackage().size() < 300000) {
      state.SkipWithError("cbios ROM images missing");
      return;
    }
    for (auto _ : state) {
      InstallerTest::TempDir root;
      mkdir((root / "home").c_str(), 0755);
      std::string inst = root / "inst";
      if (withPackage) {
        mkdir(inst.c_str(), 0755);
        mkdir((inst + "/roms").c_str(), 0755);
        writeWholeFile(inst + "/roms/tamrovex_roms-2.0.11.bin", testPackage());
      }
      // The clock starts after the directories and the package are written, so only the program's
      // run and the check of its result are timed.
      auto start = std::chrono::steady_clock::now();
      InstallerTest::RunResult r = InstallerTest::runProgram(
          CONFIG_INSTALLER_PATH, { "-f", inst },
          { "HOME=" + (root / "home"), "DISPLAY" }, root.path());
      // Text on the error output counts as a failure even if the exit status is 0.
      if (r.exitStatus != 0 || !r.errorOutput.empty())
        state.SkipWithError("installer run failed");
      // This is the time that UseManualTime() reports; the set-up above is left out of it.
      state.SetIterationTime(std::chrono::duration<double>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
    }
    state.counters["packageBytes"] =
        double(withPackage ? testPackage().size() : 0);
  }

  void BM_ForcedInstallWithPackage(benchmark::State& state)
  {
    runForcedInstall(state, true);
  }

  void BM_ForcedInstallWithoutPackage(benchmark::State& state)
  {
    runForcedInstall(state, false);
  }

  // decompressTime is set back to 1.0 before each call, so no result carries over into the next
  // iteration; the counter shows the last one in milliseconds.
  void BM_TimedDecompressionLoop(benchmark::State& state)
  {
    std::vector<uint8_t> archive;
    double decompressTime = 1.0;
    for (auto _ : state) {
      decompressTime = 1.0;
      Tamrovex::decompressROMPackage(testPackage(), archive, decompressTime);
    }
    state.counters["shortestRunMs"] = decompressTime * 1000.0;
  }

  // One plain decoding per iteration, as a base for judging the timed loop. The byte rate counts
  // the packed input.
  void BM_SingleDecompression(benchmark::State& state)
  {
    std::vector<uint8_t> archive;
    for (auto _ : state) {
      Tamrovex::decompressData(archive, testPackage().data(),
                               testPackage().size());
      benchmark::DoNotOptimize(archive.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations())
                            * int64_t(testPackage().size()));
  }

}  // namespace

// The count is fixed at 5 because each iteration starts a whole program.
BENCHMARK(BM_ForcedInstallWithPackage)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_ForcedInstallWithoutPackage)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
// Real time here, so that the figure can be set against the wall-clock times of the installer
// runs.
BENCHMARK(BM_TimedDecompressionLoop)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_SingleDecompression)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
