// Compressed size, compression time (1 and 4 workers) and decompression
// speed of our stream format against zlib -9, xz -9e and zstd -22, on the
// corpora made by make_corpora.py. The directory comes from the environment
// variable TAMROVEX_BENCH_CORPORA or the build tree default. After the runs
// a table of sizes and ratios (from this one run) is printed.

#include "compress/Compressor.hpp"
#include "compress/Decompressor.hpp"

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

  typedef std::vector<unsigned char> Bytes;

  const char *const corpusNames[3] = { "rom", "text", "binary" };
  const char *const corpusFiles[3] = { "rom.bin", "text.txt", "binary.bin" };

  Bytes readCorpus(int i)
  {
    const char *dir = std::getenv("TAMROVEX_BENCH_CORPORA");
    std::string path = std::string(dir ? dir : TAMROVEX_BENCH_CORPORA_DIR) + "/"
                       + corpusFiles[i];
    Bytes v;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
      return v;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
      v.insert(v.end(), buf, buf + n);
    std::fclose(f);
    return v;
  }

  const Bytes& corpus(int i)
  {
    static Bytes c[3] = { readCorpus(0), readCorpus(1), readCorpus(2) };
    return c[i];
  }

  // Results collected for the summary: sizes and seconds per iteration.
  std::map<std::string, double> compressedSize;
  std::map<std::string, double> secondsPerRun;

  enum Codec { OURS_1, OURS_4, ZLIB_9, XZ_9E, ZSTD_22 };
  const char *const codecNames[5] = { "tamrovex_1worker", "tamrovex_4workers",
                                      "zlib_9", "xz_9e", "zstd_22" };

  void compressWith(Codec c, const Bytes& in, Bytes& out)
  {
    switch (c) {
    case OURS_1:
      Tamrovex::compressData(out, in.data(), in.size(), 1);
      break;
    case OURS_4:
      Tamrovex::compressData(out, in.data(), in.size(), 4);
      break;
    case ZLIB_9: {
      uLongf n = compressBound(uLong(in.size()));
      out.resize(n);
      if (compress2(out.data(), &n, in.data(), uLong(in.size()), 9) != Z_OK)
        throw std::runtime_error("zlib");
      out.resize(n);
    } break;
    case XZ_9E: {
      out.resize(lzma_stream_buffer_bound(in.size()));
      size_t pos = 0;
      if (lzma_easy_buffer_encode(9 | LZMA_PRESET_EXTREME, LZMA_CHECK_CRC32,
                                  nullptr, in.data(), in.size(), out.data(),
                                  &pos, out.size())
          != LZMA_OK) {
        throw std::runtime_error("xz");
      }
      out.resize(pos);
    } break;
    case ZSTD_22: {
      out.resize(ZSTD_compressBound(in.size()));
      size_t n =
          ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 22);
      if (ZSTD_isError(n))
        throw std::runtime_error("zstd");
      out.resize(n);
    } break;
    }
  }

  void decompressWith(Codec c, const Bytes& in, Bytes& out, size_t n)
  {
    switch (c) {
    case OURS_1:
    case OURS_4:
      Tamrovex::decompressData(out, in.data(), in.size());
      break;
    case ZLIB_9: {
      out.resize(n);
      uLongf len = uLongf(n);
      if (uncompress(out.data(), &len, in.data(), uLong(in.size())) != Z_OK)
        throw std::runtime_error("zlib");
    } break;
    case XZ_9E: {
      out.resize(n);
      uint64_t memLimit = UINT64_MAX;
      size_t inPos = 0, outPos = 0;
      if (lzma_stream_buffer_decode(&memLimit, 0, nullptr, in.data(), &inPos,
                                    in.size(), out.data(), &outPos, out.size())
          != LZMA_OK) {
        throw std::runtime_error("xz");
      }
    } break;
    case ZSTD_22: {
      out.resize(n);
      if (ZSTD_isError(ZSTD_decompress(out.data(), n, in.data(), in.size())))
        throw std::runtime_error("zstd");
    } break;
    }
  }

  std::string key(const char *what, int codec, int corpusIndex)
  {
    return std::string(what) + "/" + codecNames[codec] + "/"
           + corpusNames[corpusIndex];
  }

  void BM_Compress(benchmark::State& state)
  {
    Codec c = Codec(state.range(0));
    int ci = int(state.range(1));
    const Bytes& in = corpus(ci);
    if (in.empty()) {
      state.SkipWithError("corpus missing: run make_corpora.py");
      return;
    }
    Bytes out;
    for (auto _ : state) {
      compressWith(c, in, out);
      benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["size"] = double(out.size());
    state.counters["ratio"] = double(out.size()) / double(in.size());
    state.SetLabel(std::string("compress ") + codecNames[c] + " "
                   + corpusNames[ci]);
    compressedSize[key("size", c, ci)] = double(out.size());
  }

  void BM_Decompress(benchmark::State& state)
  {
    Codec c = Codec(state.range(0));
    int ci = int(state.range(1));
    const Bytes& in = corpus(ci);
    if (in.empty()) {
      state.SkipWithError("corpus missing: run make_corpora.py");
      return;
    }
    Bytes packed;
    compressWith(c, in, packed);
    Bytes out;
    decompressWith(c, packed, out, in.size());
    if (out != in) {
      state.SkipWithError("round trip differs");
      return;
    }
    for (auto _ : state) {
      decompressWith(c, packed, out, in.size());
      benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(std::string("decompress ") + codecNames[c] + " "
                   + corpusNames[ci]);
  }

  // Keeps every run's time per iteration for the summary.
  class SummaryReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
      for (const Run& r : runs) {
        if (!r.error_occurred && r.iterations > 0
            && r.run_type == Run::RT_Iteration) {
          secondsPerRun[r.report_label] =
              r.GetAdjustedRealTime()
              / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
      }
      ConsoleReporter::ReportRuns(runs);
    }
  };

  double timeOf(const char *what, int codec, int ci)
  {
    auto it = secondsPerRun.find(std::string(what) + " " + codecNames[codec]
                                 + " " + corpusNames[ci]);
    return (it == secondsPerRun.end() ? 0.0 : it->second);
  }

  void printSummary()
  {
    std::printf("\n%-8s %-18s %10s %7s %12s %12s\n", "corpus", "codec", "size",
                "ratio", "comp s", "decomp MB/s");
    for (int ci = 0; ci < 3; ci++) {
      double n = double(corpus(ci).size());
      if (n == 0)
        continue;
      for (int c = 0; c < 5; c++) {
        if (c == OURS_4)
          continue;
        double sz = compressedSize[key("size", c, ci)];
        double dt = timeOf("decompress", c, ci);
        std::printf("%-8s %-18s %10.0f %7.4f %12.4f %12.1f\n", corpusNames[ci],
                    c == OURS_1 ? "tamrovex" : codecNames[c], sz, sz / n,
                    timeOf("compress", c, ci), dt > 0 ? n / dt / 1e6 : 0.0);
      }
      double t4 = timeOf("compress", OURS_4, ci);
      std::printf("%-8s tamrovex with 4 workers: %.4f s\n", corpusNames[ci],
                  t4);
      double ourDec = timeOf("decompress", OURS_1, ci);
      double zDec = timeOf("decompress", ZLIB_9, ci);
      double xzComp = timeOf("compress", XZ_9E, ci);
      std::printf("%-8s ratios: decompression speed ours/zlib %.2f; "
                  "4-worker compression time ours/xz-9e %.2f; "
                  "size ours/zlib %.3f ours/xz %.3f ours/zstd %.3f\n",
                  corpusNames[ci], ourDec > 0 ? zDec / ourDec : 0.0,
                  xzComp > 0 ? t4 / xzComp : 0.0,
                  compressedSize[key("size", OURS_1, ci)]
                      / compressedSize[key("size", ZLIB_9, ci)],
                  compressedSize[key("size", OURS_1, ci)]
                      / compressedSize[key("size", XZ_9E, ci)],
                  compressedSize[key("size", OURS_1, ci)]
                      / compressedSize[key("size", ZSTD_22, ci)]);
    }
  }

}  // namespace

BENCHMARK(BM_Compress)
    ->ArgsProduct({ { OURS_1, OURS_4, ZLIB_9, XZ_9E, ZSTD_22 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_Decompress)
    ->ArgsProduct({ { OURS_1, ZLIB_9, XZ_9E, ZSTD_22 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary();
  benchmark::Shutdown();
  return 0;
}
