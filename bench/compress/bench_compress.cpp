// Compressed size, compression time (1 and 4 workers) and decompression
// speed of our stream format against zlib -9, xz -9e, zstd -22 and
// libdeflate -12 (its zlib wrapper, which checks an Adler-32 as our decoder
// checks its check byte, and its raw deflate), on the corpora made by
// make_corpora.py. The directory comes from the environment variable
// TAMROVEX_BENCH_CORPORA or the build tree default. After the runs a table
// of sizes and ratios (from this one run) is printed, then two tables of
// medians over rounds that time the codecs right after each other, so that
// a slower spell of the shared machine weighs on all of them alike: one
// worker's compression time against libdeflate -12's and xz -9e's, and our
// decoding speed against libdeflate's. TAMROVEX_BENCH_ROUNDS sets the
// number of rounds (21), TAMROVEX_BENCH_ONLY a comma-separated list of the
// corpora to use (all), TAMROVEX_BENCH_TABLES a comma-separated list of the
// tables of medians to print ("compression", "decoding"; both);
// --benchmark_filter=^$ skips the runs before the tables.

#include "compress/Compressor.hpp"
#include "compress/Decompressor.hpp"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

  typedef std::vector<unsigned char> Bytes;

  const int corpusCount = 8;
  const char *const corpusNames[corpusCount] = { "rom",    "text", "text2",
                                                 "binary", "libs", "objects",
                                                 "font",   "magic" };
  const char *const corpusFiles[corpusCount] = { "rom.bin",   "text.txt",
                                                 "text2.txt", "binary.bin",
                                                 "libs.bin",  "objects.bin",
                                                 "font.ttf",  "magic.bin" };

  // Whether the environment variable (a comma-separated list of names) is
  // unset or lists the name.
  bool isListed(const char *variable, const char *name)
  {
    const char *only = std::getenv(variable);
    if (!only)
      return true;
    std::string list = std::string(",") + only + ",";
    return list.find(std::string(",") + name + ",") != std::string::npos;
  }

  // Whether TAMROVEX_BENCH_ONLY selects corpus i.
  bool isSelected(int i)
  {
    return isListed("TAMROVEX_BENCH_ONLY", corpusNames[i]);
  }

  Bytes readCorpus(int i)
  {
    if (!isSelected(i))
      return Bytes();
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
    static std::vector<Bytes> c;
    if (c.empty()) {
      for (int k = 0; k < corpusCount; k++)
        c.push_back(readCorpus(k));
    }
    return c[size_t(i)];
  }

  // Results collected for the summary: sizes and seconds per iteration.
  std::map<std::string, double> compressedSize;
  // Keyed by the benchmark's label, such as "compress zlib_9 rom", while compressedSize uses the
  // strings of key(), such as "size/zlib_9/rom".
  std::map<std::string, double> secondsPerRun;

  // The values index codecNames and travel through the benchmark arguments as plain integers, so
  // both lists must keep the same order and CODEC_COUNT must stay last.
  enum Codec {
    OURS_1,
    OURS_4,
    ZLIB_9,
    XZ_9E,
    ZSTD_22,
    LIBDEFLATE_12,
    LIBDEFLATE_12_RAW,
    CODEC_COUNT
  };
  const char *const codecNames[CODEC_COUNT] = {
    "tamrovex_1worker", "tamrovex_4workers", "zlib_9",           "xz_9e",
    "zstd_22",          "libdeflate_12",     "libdeflate_12_raw"
  };

  // One compressor and one decompressor of libdeflate for the whole run, as
  // its interface intends; the allocation is not part of the timings.
  libdeflate_compressor *deflateCompressor()
  {
    static libdeflate_compressor *c = libdeflate_alloc_compressor(12);
    return c;
  }

  // Shared by all decodings, which is possible because they run one after the other; a libdeflate
  // decompressor must not be used by two threads at once.
  libdeflate_decompressor *deflateDecompressor()
  {
    static libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    return d;
  }

  // The library codecs get 'out' at their worst-case size first and shrink it to the real length
  // afterwards, so out.size() is the compressed size when this returns. Callers that pass the same
  // vector again reuse its memory. A codec that fails throws.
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
      // n goes in as the room in the buffer and comes back as the bytes written, which the second
      // resize needs.
      uLongf n = compressBound(uLong(in.size()));
      out.resize(n);
      if (compress2(out.data(), &n, in.data(), uLong(in.size()), 9) != Z_OK)
        throw std::runtime_error("zlib");
      out.resize(n);
    } break;
    case XZ_9E: {
      out.resize(lzma_stream_buffer_bound(in.size()));
      // The encoder writes from this offset and moves it forward, so it has to start at 0 and ends
      // as the compressed length.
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
    case LIBDEFLATE_12:
    case LIBDEFLATE_12_RAW: {
      // Both cases use the same compressor and level; the zlib form only adds a 2-byte header and
      // the 4-byte Adler-32, so it comes out 6 bytes longer than raw deflate.
      bool zlib = (c == LIBDEFLATE_12);
      libdeflate_compressor *lc = deflateCompressor();
      out.resize(zlib ? libdeflate_zlib_compress_bound(lc, in.size())
                      : libdeflate_deflate_compress_bound(lc, in.size()));
      size_t n = (zlib ? libdeflate_zlib_compress(lc, in.data(), in.size(),
                                                  out.data(), out.size())
                       : libdeflate_deflate_compress(lc, in.data(), in.size(),
                                                     out.data(), out.size()));
      // libdeflate has no error code here: 0 means that the result did not fit into the buffer.
      if (n == 0)
        throw std::runtime_error("libdeflate");
      out.resize(n);
    } break;
    case CODEC_COUNT:
      break;
    }
  }

  // n is the original size, which the caller has to know: the library codecs decode into a buffer
  // of that size, while our decoder is not given it. Only the status is checked here; comparing
  // the bytes is left to the callers, who do it once before timing.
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
      // No memory limit, so that the large dictionary of preset 9 cannot make the decoder refuse
      // the stream.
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
    case LIBDEFLATE_12:
    case LIBDEFLATE_12_RAW: {
      out.resize(n);
      // With a null pointer for the actual size, libdeflate reports success only if exactly n
      // bytes come out, so a short result fails too.
      libdeflate_result r =
          (c == LIBDEFLATE_12
               ? libdeflate_zlib_decompress(deflateDecompressor(), in.data(),
                                            in.size(), out.data(), n, nullptr)
               : libdeflate_deflate_decompress(deflateDecompressor(), in.data(),
                                               in.size(), out.data(), n,
                                               nullptr));
      if (r != LIBDEFLATE_SUCCESS)
        throw std::runtime_error("libdeflate");
    } break;
    case CODEC_COUNT:
      break;
    }
  }

  std::string key(const char *what, int codec, int corpusIndex)
  {
    return std::string(what) + "/" + codecNames[codec] + "/"
           + corpusNames[corpusIndex];
  }

  // Arguments: codec, then corpus index. The size is taken from 'out' after the loop, that is from
  // the last iteration.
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
    // Compressed over original size, so smaller is better: 250000 bytes from 1000000 give 0.25.
    state.counters["ratio"] = double(out.size()) / double(in.size());
    // timeOf() rebuilds this text to find the run's time; a change of wording or spacing here must
    // be made there as well.
    state.SetLabel(std::string("compress ") + codecNames[c] + " "
                   + corpusNames[ci]);
    // The library may call this function several times while it looks for an iteration count; each
    // call just overwrites the entry.
    compressedSize[key("size", c, ci)] = double(out.size());
  }

  // Compresses once outside the timing and checks a full round trip first, so that a codec with
  // wrong output is reported as an error and not timed.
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
    // Counts the decoded bytes, not the packed ones, so that speeds compare between codecs of
    // different ratios.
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
        // Failed runs leave no entry, and aggregates such as means are passed over, since they are
        // not single measurements.
        if (!r.error_occurred && r.iterations > 0
            && r.run_type == Run::RT_Iteration) {
          // The adjusted time is per iteration in the run's own unit; dividing by the units per
          // second gives seconds, for example 250 ms / 1000 = 0.25 s.
          secondsPerRun[r.report_label] =
              r.GetAdjustedRealTime()
              / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
      }
      ConsoleReporter::ReportRuns(runs);
    }
  };

  // Returns 0.0 for a run that failed or was filtered out on the command line; callers test for
  // that before dividing by it.
  double timeOf(const char *what, int codec, int ci)
  {
    auto it = secondsPerRun.find(std::string(what) + " " + codecNames[codec]
                                 + " " + corpusNames[ci]);
    return (it == secondsPerRun.end() ? 0.0 : it->second);
  }

  void printSummary()
  {
    if (compressedSize.empty())
      return;
    std::printf("\n%-8s %-18s %10s %7s %12s %12s\n", "corpus", "codec", "size",
                "ratio", "comp s", "decomp MB/s");
    for (int ci = 0; ci < corpusCount; ci++) {
      double n = double(corpus(ci).size());
      if (n == 0 || compressedSize[key("size", OURS_1, ci)] == 0)
        continue;
      for (int c = 0; c < CODEC_COUNT; c++) {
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
                  "size ours/zlib %.3f ours/xz %.3f ours/zstd %.3f "
                  "ours/libdeflate %.3f\n",
                  corpusNames[ci], ourDec > 0 ? zDec / ourDec : 0.0,
                  xzComp > 0 ? t4 / xzComp : 0.0,
                  compressedSize[key("size", OURS_1, ci)]
                      / compressedSize[key("size", ZLIB_9, ci)],
                  compressedSize[key("size", OURS_1, ci)]
                      / compressedSize[key("size", XZ_9E, ci)],
                  compressedSize[key("size", OURS_1, ci)]
                      / compressedSize[key("size", ZSTD_22, ci)],
                  compressedSize[key("size", OURS_1, ci)]
                      / compressedSize[key("size", LIBDEFLATE_12, ci)]);
    }
  }

  // Seconds per call of 'work', averaged over enough calls for about 10 ms.
  template <typename Work>
  double timedRuns(const Work& work)
  {
    typedef std::chrono::steady_clock Clock;
    size_t runs = 0;
    Clock::time_point start = Clock::now();
    double seconds = 0.0;
    do {
      work();
      runs++;
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < 0.01);
    return seconds / double(runs);
  }

  double timedDecoding(Codec c, const Bytes& packed, Bytes& out, size_t n)
  {
    return timedRuns([&]() {
      decompressWith(c, packed, out, n);
      benchmark::DoNotOptimize(out.data());
    });
  }

  // Sorts its own copy, so the caller's vector keeps its order. It needs at least one value: 21
  // values give v[10], and 4 values the mean of v[1] and v[2].
  double median(std::vector<double> v)
  {
    std::sort(v.begin(), v.end());
    size_t h = v.size() / 2;
    return (v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2.0);
  }

  // One worker of ours against libdeflate -12 and xz -9e, in rounds that
  // time the three compressors one after the other; each round gives the
  // ratios of our time over each of theirs, and the medians are printed
  // with the sizes.
  void printCompressionRatios(int rounds)
  {
    std::printf("\nCompression, one worker of ours against libdeflate -12 "
                "and xz -9e: medians of %d rounds\n",
                rounds);
    std::printf("%-8s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "corpus", "bytes",
                "ours s", "ldf s", "xz s", "ours/ldf", "ours/xz", "ours B",
                "ldf B", "xz B");
    const Codec codecs[3] = { OURS_1, LIBDEFLATE_12, XZ_9E };
    for (int ci = 0; ci < corpusCount; ci++) {
      const Bytes& in = corpus(ci);
      if (in.empty())
        continue;
      Bytes packed[3];
      std::vector<double> seconds[3], ratio[2];
      for (int r = 0; r < rounds; r++) {
        double t[3];
        for (int k = 0; k < 3; k++) {
          t[k] = timedRuns([&]() { compressWith(codecs[k], in, packed[k]); });
          seconds[k].push_back(t[k]);
        }
        ratio[0].push_back(t[0] / t[1]);
        ratio[1].push_back(t[0] / t[2]);
      }
      std::printf("%-8s %8zu %8.4f %8.4f %8.4f %8.3f %8.3f %8zu %8zu %8zu\n",
                  corpusNames[ci], in.size(), median(seconds[0]),
                  median(seconds[1]), median(seconds[2]), median(ratio[0]),
                  median(ratio[1]), packed[0].size(), packed[1].size(),
                  packed[2].size());
    }
  }

  // Our decoder against libdeflate's, in rounds that time each of the three
  // decoders right after the others, so that a slower spell of the shared
  // machine weighs on all of them alike; the ratio of each round is the
  // speed of ours over libdeflate's, and the medians are printed.
  void printLibdeflateRatios(int rounds)
  {
    std::printf("\nDecoding, ours against libdeflate -12: medians of %d rounds "
                "of about 10 ms each\n",
                rounds);
    std::printf("%-8s %10s %10s %10s %12s %12s\n", "corpus", "ours MB/s",
                "zlib MB/s", "raw MB/s", "ours/zlib", "ours/raw");
    const Codec codecs[3] = { OURS_1, LIBDEFLATE_12, LIBDEFLATE_12_RAW };
    for (int ci = 0; ci < corpusCount; ci++) {
      const Bytes& in = corpus(ci);
      if (in.empty())
        continue;
      Bytes packed[3];
      Bytes out;
      for (int k = 0; k < 3; k++) {
        compressWith(codecs[k], in, packed[k]);
        decompressWith(codecs[k], packed[k], out, in.size());
        if (out != in)
          throw std::runtime_error("round trip differs");
      }
      std::vector<double> speed[3], ratio[2];
      for (int r = 0; r < rounds; r++) {
        double t[3];
        for (int k = 0; k < 3; k++) {
          t[k] = timedDecoding(codecs[k], packed[k], out, in.size());
          speed[k].push_back(double(in.size()) / t[k] / 1e6);
        }
        ratio[0].push_back(t[1] / t[0]);
        ratio[1].push_back(t[2] / t[0]);
      }
      std::printf("%-8s %10.1f %10.1f %10.1f %12.3f %12.3f\n", corpusNames[ci],
                  median(speed[0]), median(speed[1]), median(speed[2]),
                  median(ratio[0]), median(ratio[1]));
    }
  }

}  // namespace

BENCHMARK(BM_Compress)
    ->ArgsProduct({ { OURS_1, OURS_4, ZLIB_9, XZ_9E, ZSTD_22, LIBDEFLATE_12,
                      LIBDEFLATE_12_RAW },
                    { 0, 1, 2, 3, 4, 5, 6, 7 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_Decompress)
    ->ArgsProduct({ { OURS_1, ZLIB_9, XZ_9E, ZSTD_22, LIBDEFLATE_12,
                      LIBDEFLATE_12_RAW },
                    { 0, 1, 2, 3, 4, 5, 6, 7 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary();
  const char *rounds = std::getenv("TAMROVEX_BENCH_ROUNDS");
  int nRounds = (rounds ? std::atoi(rounds) : 21);
  if (nRounds < 1)
    nRounds = 1;
  if (isListed("TAMROVEX_BENCH_TABLES", "compression"))
    printCompressionRatios(nRounds);
  if (isListed("TAMROVEX_BENCH_TABLES", "decoding"))
    printLibdeflateRatios(nRounds);
  benchmark::Shutdown();
  return 0;
}
