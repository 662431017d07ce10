// Samples per second when playing a tape image to its end: native tape at
// 24 kHz, TZX, and a 10-minute 44.1 kHz stereo WAV through the band-pass
// input filter, compared with sox filtering the same file ("sox IN -n sinc
// 600-3000") in the same run. Real time is measured throughout, because the
// sox cases run as a child process.
//
// Recordings kept in lossy codecs (Ogg Vorbis, MP3, Opus) are read through
// the same filter and compared with a WAV file of the same two minutes;
// libsndfile's own block reads show what a seek before each block would
// cost in each codec.
//
// The data files are made on the first run in TAMROVEX_BENCH_DATA_DIR (or the
// directory named by the environment variable of that name).

#include "tape/Tape.hpp"
#include "tape/TapeFilter.hpp"
#include "tape/Tape_SoundFile.hpp"
#include "tape/Tape_TZX.hpp"
#include "tape/Tape_Tamrovex.hpp"

#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

  std::string dataDir()
  {
    const char *s = std::getenv("TAMROVEX_BENCH_DATA_DIR");
    std::string dir = (s && s[0] != '\0') ? s : TAMROVEX_BENCH_DATA_DIR;
    std::filesystem::create_directories(dir);
    return dir;
  }

  bool exists(const std::string& path)
  {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  }

  // 10 minutes of 44.1 kHz stereo 16-bit sound: a 1200 Hz tone on channel 0
  // and white noise on channel 1 (the channel that is played).
  const std::string& wavFile()
  {
    static std::string path;
    if (path.empty()) {
      path = dataDir() + "/ten-minutes-stereo.wav";
      if (!exists(path)) {
        std::string tmp = path + ".tmp.wav";
        std::string cmd = "sox -n -r 44100 -c 2 -b 16 '" + tmp
                          + "' synth 600 sine 1200 whitenoise vol 0.5";
        if (std::system(cmd.c_str()) != 0)
          throw std::runtime_error("sox failed: " + cmd);
        std::filesystem::rename(tmp, path);
      }
    }
    return path;
  }

  // 10 minutes of a 1-bit native tape at 24 kHz: square waves of changing
  // period, like a recorded tape signal.
  const std::string& nativeFile()
  {
    static std::string path;
    if (path.empty()) {
      path = dataDir() + "/ten-minutes-24k.tap";
      if (!exists(path)) {
        std::string tmp = path + ".tmp";
        {
          Tamrovex::Tape_Tamrovex tape(tmp.c_str(), 3, 24000, 1);
          tape.record();
          tape.setIsMotorOn(true);
          uint32_t seed = 12345U;
          int level = 0;
          int left = 0;
          for (long i = 0; i < 24000L * 600L; i++) {
            if (left <= 0) {
              seed = seed * 1664525U + 1013904223U;
              left = 4 + int((seed >> 24) & 15);
              level ^= 1;
            }
            left--;
            tape.setInputSignal(level);
            tape.runOneSample();
          }
        }
        std::filesystem::rename(tmp, path);
      }
    }
    return path;
  }

  // A TZX file of twelve standard speed data blocks of 6000 bytes each
  // (about 7 minutes of signal).
  const std::string& tzxFile()
  {
    static std::string path;
    if (path.empty()) {
      path = dataDir() + "/standard-blocks.tzx";
      if (!exists(path)) {
        std::vector<unsigned char> b = { 'Z', 'X', 'T',  'a', 'p',
                                         'e', '!', 0x1A, 1,   20 };
        uint32_t seed = 777U;
        for (int block = 0; block < 12; block++) {
          const unsigned length = 6000;
          b.push_back(0x10);
          b.push_back(1000 & 0xFF);  // pause, ms
          b.push_back(1000 >> 8);
          b.push_back(length & 0xFF);
          b.push_back(length >> 8);
          for (unsigned i = 0; i < length; i++) {
            seed = seed * 1664525U + 1013904223U;
            b.push_back((unsigned char) (seed >> 24));
          }
        }
        std::string tmp = path + ".tmp";
        {
          std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
          f.write(reinterpret_cast<const char *>(b.data()),
                  std::streamsize(b.size()));
        }
        std::filesystem::rename(tmp, path);
      }
    }
    return path;
  }

  // Two minutes of 48 kHz mono sound (a 1200 Hz tone and white noise) in
  // one codec: 0 16-bit WAV, 1 Ogg Vorbis, 2 MP3 (sox and lame), 3 Opus
  // (libsndfile; Opus takes 48000 Hz, so all four are at that rate).
  const char *const codecNames[4] = { "wav", "ogg", "mp3", "opus" };

  std::string codecFile(int codec)
  {
    std::string wav = dataDir() + "/two-minutes-48k.wav";
    if (!exists(wav)) {
      std::string tmp = wav + ".tmp.wav";
      std::string cmd = "sox -R -n -r 48000 -c 1 -b 16 '" + tmp
                        + "' synth 120 sine 1200 whitenoise vol 0.5";
      if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("sox failed: " + cmd);
      std::filesystem::rename(tmp, wav);
    }
    std::string path = dataDir() + "/two-minutes-48k." + codecNames[codec];
    if (codec == 0 || exists(path))
      return (codec == 0 ? wav : path);
    std::string tmp = path + ".tmp." + codecNames[codec];
    if (codec != 3) {
      std::string cmd = "sox '" + wav + "' '" + tmp + "'";
      if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("sox failed: " + cmd);
    }
    else {
      SF_INFO inInfo = SF_INFO();
      SNDFILE *in = sf_open(wav.c_str(), SFM_READ, &inInfo);
      SF_INFO outInfo = SF_INFO();
      outInfo.samplerate = inInfo.samplerate;
      outInfo.channels = 1;
      outInfo.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
      SNDFILE *out = (in ? sf_open(tmp.c_str(), SFM_WRITE, &outInfo) : nullptr);
      bool ok = (out != nullptr);
      std::vector<short> buf(4096);
      sf_count_t n = 0;
      while (ok && (n = sf_readf_short(in, buf.data(), 4096)) > 0)
        ok = (sf_writef_short(out, buf.data(), n) == n);
      if (out)
        sf_close(out);
      if (in)
        sf_close(in);
      if (!ok)
        throw std::runtime_error("cannot write " + tmp);
    }
    std::filesystem::rename(tmp, path);
    return path;
  }

  // Plays the tape from the start until its position stops short of the
  // length; returns the number of samples played.
  int64_t playToEnd(Tamrovex::Tape& tape)
  {
    tape.seek(0.0);
    tape.play();
    tape.setIsMotorOn(true);
    int sum = 0;
    while (tape.getPosition() < tape.getLength()) {
      for (int i = 0; i < 4096; i++) {
        tape.runOneSample();
        sum += tape.getOutputSignal();
      }
    }
    benchmark::DoNotOptimize(sum);
    return int64_t(
        std::llround(tape.getPosition() * double(tape.getSampleRate())));
  }

  void reportSamples(benchmark::State& state, int64_t samples, long sampleRate)
  {
    state.SetItemsProcessed(samples);
    // Samples in one play to the end.
    state.counters["samples"] =
        benchmark::Counter(double(samples), benchmark::Counter::kAvgIterations);
    state.counters["x_realtime"] = benchmark::Counter(
        double(samples) / double(sampleRate), benchmark::Counter::kIsRate);
  }

  void BM_NativeTape24k(benchmark::State& state)
  {
    const std::string& path = nativeFile();
    int64_t total = 0;
    long rate = 24000;
    for (auto _ : state) {
      Tamrovex::Tape_Tamrovex tape(path.c_str(), 2, 24000, 1);
      rate = tape.getSampleRate();
      total += playToEnd(tape);
    }
    reportSamples(state, total, rate);
  }

  void BM_TZX(benchmark::State& state)
  {
    const std::string& path = tzxFile();
    int64_t total = 0;
    long rate = 0;
    for (auto _ : state) {
      Tamrovex::Tape_TZX tape(path.c_str(), 1);
      rate = tape.getSampleRate();
      total += playToEnd(tape);
    }
    reportSamples(state, total, rate);
  }

  // state.range(0): 1 with the 600 .. 3000 Hz filter, 0 without.
  void BM_SoundFileWAV(benchmark::State& state)
  {
    const std::string& path = wavFile();
    int64_t total = 0;
    long rate = 0;
    for (auto _ : state) {
      Tamrovex::Tape_SoundFile tape(path.c_str(), 2, 1);
      tape.setParameters(1, state.range(0) != 0, 600.0f, 3000.0f);
      rate = tape.getSampleRate();
      total += playToEnd(tape);
    }
    reportSamples(state, total, rate);
  }

  // state.range(0): the codec (see codecFile), read through the filter as
  // the tape decoder reads recordings.
  void BM_SoundFileCodec(benchmark::State& state)
  {
    const std::string path = codecFile(int(state.range(0)));
    state.SetLabel(codecNames[state.range(0)]);
    int64_t total = 0;
    long rate = 0;
    for (auto _ : state) {
      Tamrovex::Tape_SoundFile tape(path.c_str(), 2, 1);
      tape.setParameters(0, true, 600.0f, 3000.0f);
      rate = tape.getSampleRate();
      total += playToEnd(tape);
    }
    reportSamples(state, total, rate);
  }

  // libsndfile alone reading the file in blocks of 1024 frames, as floating
  // point samples (as the tape reader reads the lossy codecs);
  // state.range(1) 1: with a seek to each block's start before reading it
  // (as the tape reader once did for every block), 0: one read after the
  // other.
  void BM_LibsndfileBlocks(benchmark::State& state)
  {
    const std::string path = codecFile(int(state.range(0)));
    const bool isSeeking = (state.range(1) != 0);
    state.SetLabel(std::string(codecNames[state.range(0)])
                   + (isSeeking ? " seek+read" : " read"));
    int64_t total = 0;
    long rate = 0;
    std::vector<float> buf(1024);
    for (auto _ : state) {
      SF_INFO info = SF_INFO();
      SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
      if (!f) {
        state.SkipWithError("sf_open failed");
        break;
      }
      rate = info.samplerate;
      sf_count_t pos = 0;
      while (true) {
        if (isSeeking && sf_seek(f, pos, SEEK_SET) != pos)
          break;
        sf_count_t n = sf_readf_float(f, buf.data(), 1024);
        if (n <= 0)
          break;
        pos += n;
      }
      sf_close(f);
      benchmark::DoNotOptimize(buf.data());
      total += int64_t(pos);
    }
    reportSamples(state, total, rate);
  }

  // sox reading the same WAV and filtering it with its windowed-sinc band
  // pass, output discarded; frames counted as samples. The second variant
  // filters only the played channel, as the tape does.
  void soxFilter(benchmark::State& state, const char *effects)
  {
    const std::string& path = wavFile();
    // The frame count of the file, from the tape reader.
    int64_t frames = 0;
    long rate = 0;
    {
      Tamrovex::Tape_SoundFile tape(path.c_str(), 2, 1);
      frames = int64_t(
          std::llround(tape.getLength() * double(tape.getSampleRate())));
      rate = tape.getSampleRate();
    }
    std::string cmd = "sox '" + path + "' -n " + effects;
    int64_t total = 0;
    for (auto _ : state) {
      if (std::system(cmd.c_str()) != 0) {
        state.SkipWithError("sox failed");
        break;
      }
      total += frames;
    }
    reportSamples(state, total, rate);
  }

  void BM_SoxSinc600To3000(benchmark::State& state)
  {
    soxFilter(state, "sinc 600-3000");
  }

  void BM_SoxSinc600To3000OneChannel(benchmark::State& state)
  {
    soxFilter(state, "remix 2 sinc 600-3000");
  }

  // The filter alone, 2048 taps, one second of samples at 44.1 kHz.
  void BM_TapeFilter(benchmark::State& state)
  {
    Tamrovex::TapeFilter filter(2048);
    filter.setFilterParameters(44100.0f, 600.0f, 3000.0f);
    std::vector<float> input(44100);
    uint32_t seed = 1U;
    for (float& x : input) {
      seed = seed * 1664525U + 1013904223U;
      x = float(int32_t(seed >> 16) - 32768);
    }
    float sum = 0.0f;
    for (auto _ : state) {
      for (float x : input)
        sum += filter.processSample(x);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations())
                            * int64_t(input.size()));
  }

  // The same filtering done with the plain steps: per block of 2048 samples,
  // one forward and one inverse 4096-point TapeFilter::fft (the transform
  // with the twiddle recurrence, on the full complex spectrum) and the bin
  // products in double precision. The ratio to BM_TapeFilter is what the
  // block convolution of TapeFilter gains.
  void BM_FilterWithPlainTransforms(benchmark::State& state)
  {
    const size_t n = 2048;
    std::vector<float> response(n * 4, 0.0f);
    response[n / 2] = 1.0f;
    Tamrovex::TapeFilter::fft(response.data(), n * 2, false);
    std::vector<float> work(n * 4, 0.0f);
    std::vector<float> out(n, 0.0f);
    std::vector<float> input(44100);
    uint32_t seed = 1U;
    for (float& x : input) {
      seed = seed * 1664525U + 1013904223U;
      x = float(int32_t(seed >> 16) - 32768);
    }
    size_t count = 0;
    float sum = 0.0f;
    for (auto _ : state) {
      for (float x : input) {
        if (count >= n) {
          count = 0;
          for (size_t i = 0; i < n; i++)
            out[i] = work[n + i];
          for (size_t i = n; i < n * 2; i++)
            work[i] = 0.0f;
          Tamrovex::TapeFilter::fft(work.data(), n * 2, false);
          for (size_t i = 0; i <= n; i++) {
            double re = double(work[i * 2]) * double(response[i * 2])
                        - double(work[i * 2 + 1]) * double(response[i * 2 + 1]);
            double im = double(work[i * 2]) * double(response[i * 2 + 1])
                        + double(work[i * 2 + 1]) * double(response[i * 2]);
            work[i * 2] = float(re);
            work[i * 2 + 1] = float(im);
          }
          Tamrovex::TapeFilter::fft(work.data(), n * 2, true);
          for (size_t i = 0; i < n; i++)
            out[i] += work[i];
        }
        work[count] = x;
        sum += out[count] * (1.0f / float(n));
        count++;
      }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations())
                            * int64_t(input.size()));
  }

}  // namespace

BENCHMARK(BM_NativeTape24k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TZX)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoundFileWAV)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("filter")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_SoundFileCodec)
    ->DenseRange(0, 3)
    ->ArgName("codec")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_LibsndfileBlocks)
    ->ArgsProduct({ { 0, 1, 2, 3 }, { 0, 1 } })
    ->ArgNames({ "codec", "seek" })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_SoxSinc600To3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_SoxSinc600To3000OneChannel)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_TapeFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterWithPlainTransforms)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
