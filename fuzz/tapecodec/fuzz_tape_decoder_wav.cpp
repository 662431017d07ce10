// The tape decoder and the second reader on a sound file. The input is a
// script (TapeDecoderFuzz.hpp) whose signal is written as a mono 16-bit WAV
// file at 44100 Hz (TapeWavWriter), so that the decoder reads it through the
// input filter and the second reader through the declicker and the filter:
// level 1 as +L, level 0 as -L (runs of more than 64 samples of 0, the
// pauses, as silence), each sample of the file the script's sample at or
// before its time (nearest below). Codes of this target on top of the
// common ones:
//   0xF9 w p  a click here: (w & 15) + 1 samples of the file (0.02 ...
//             0.36 ms), a raised-cosine pulse whose peak is ((p & 63) + 8)
//             / 8 times L (1 ... 8.9), upwards when p & 0x80, else down
//   0xFA n    (n & 15) + 1 samples of the file lost here (a sound card
//             that drops samples: the file's later samples come earlier)
//   0xFB d    from here on white Gaussian noise of RMS 16 d (0: none)
//   0xFC a    from here on L = 128 (a + 1) (samples cut at full scale)
// (L starts at 10000.) The same checks as fuzz_tape_decoder: never a throw,
// well-formed files, no more data than the signal carries (the decoder's
// own runs of one level bound what it read; the script's bound what the
// second reader recovered), the trace in order, the second reader within
// its caps and the standard decoder's list when it recovered nothing, and
// every block of a file shown good, and every block the second reader
// recovered, the block the script wrote at its place. Damage changes what
// is heard, not what was written: a block read wrongly must fail its CRC.
//
// Places: sample j of the file before any loss plays the script's sample
// j * 240 / 441 (24000 / 44100, rounded down); a script event at place p
// lands on the first file sample that plays p or later. A time t of the
// image (TapeFile's positions, the decoder's samples less the filter's
// delay) is file sample round(t * 44100) after the losses, which is put
// back to its sample before them, and that to the script's place.
#include "TapeDecoderFuzz.hpp"
#include "tape/TapeWavWriter.hpp"

#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

using namespace TapeDecoderFuzz;

namespace {

  const long fileRate = 44100L;
  // The file's samples per 441 and the script's per 240: 44100 / 24000.
  const uint64_t fileStep = 441U;
  const uint64_t scriptStep = 240U;

  // Something heard at a place of the script, from its codes of this target.
  struct Event {
    enum Kind { click, loss, noise, level } kind;
    uint64_t place;
    int width;     // click: samples; loss: samples lost
    double value;  // click: signed peak in L; noise: RMS; level: L
  };

  // The script: the common codes into the signal, this target's codes into
  // events at the signal's length so far.
  void runScript(const uint8_t *data, size_t size, Signal& s,
                 std::vector<Event>& events)
  {
    const size_t maxSamples = 600000;  // 25 s: a few MB of sound a run
    s.chunkStart();
    for (size_t i = 0; i < size && s.levels.size() < maxSamples; i++) {
      if (runCommonCode(s, data, size, i))
        continue;
      const uint8_t c = data[i];
      const uint64_t here = s.levels.size();
      if (c == 0xF9 && i + 2 < size) {
        int w = (data[i + 1] & 15) + 1;
        uint8_t p = data[i + 2];
        double peak = double((p & 63) + 8) / 8.0;
        events.push_back({ Event::click, here, w, (p & 0x80) ? peak : -peak });
        i += 2;
      }
      else if (c == 0xFA && i + 1 < size) {
        events.push_back({ Event::loss, here, (data[++i] & 15) + 1, 0.0 });
      }
      else if (c == 0xFB && i + 1 < size) {
        events.push_back({ Event::noise, here, 0, 16.0 * data[++i] });
      }
      else if (c == 0xFC && i + 1 < size) {
        events.push_back({ Event::level, here, 0, 128.0 * (data[++i] + 1) });
      }
      else {
        s.byte(c);  // a code without its operands, at the end
      }
    }
    finish(s);
  }

  // The first file sample that plays script sample p or later.
  uint64_t fileSampleOf(uint64_t place)
  {
    return (place * fileStep + scriptStep - 1U) / scriptStep;
  }

  // A fixed sequence of Gaussian values (xorshift64*, Box-Muller).
  class Gaussian {
   public:
    double next()
    {
      double u = uniform();
      double v = uniform();
      return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

   private:
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    double uniform()
    {
      state ^= state >> 12;
      state ^= state << 25;
      state ^= state >> 27;
      return (double((state * 0x2545F4914F6CDD1DULL) >> 11) + 0.5)
             / 9007199254740992.0;
    }
  };

  // The file's samples before any loss, with clicks and noise.
  std::vector<double> render(const Signal& s, const std::vector<Event>& events)
  {
    const uint64_t n = s.levels.size();
    std::vector<double> out(size_t(fileSampleOf(n)));
    // The length of the run of level 0 that each sample of 0 lies in.
    std::vector<uint32_t> zeroRun(s.levels.size(), 0);
    for (size_t i = 0; i < s.levels.size();) {
      size_t j = i;
      while (j < s.levels.size() && s.levels[j] == s.levels[i])
        j++;
      if (s.levels[i] == 0)
        std::fill(zeroRun.begin() + long(i), zeroRun.begin() + long(j),
                  uint32_t(std::min<size_t>(j - i, UINT32_MAX)));
      i = j;
    }
    Gaussian g;
    double level = 10000.0;
    double noise = 0.0;
    size_t e = 0;
    for (size_t j = 0; j < out.size(); j++) {
      const size_t src = size_t(uint64_t(j) * scriptStep / fileStep);
      for (; e < events.size() && fileSampleOf(events[e].place) <= j; e++) {
        const Event& ev = events[e];
        if (ev.kind == Event::level)
          level = ev.value;
        else if (ev.kind == Event::noise)
          noise = ev.value;
        else if (ev.kind == Event::click)
          for (int k = 0; k < ev.width && j + size_t(k) < out.size(); k++)
            out[j + size_t(k)] +=
                ev.value * level * 0.5
                * (1.0 - std::cos(6.283185307179586 * (k + 0.5) / ev.width));
      }
      double v = (s.levels[src] ? level : (zeroRun[src] > 64 ? 0.0 : -level));
      out[j] += v + (noise > 0.0 ? noise * g.next() : 0.0);
    }
    return out;
  }

  // The places of the file after its losses.
  class ResampledPlaces : public PlaceMap {
   public:
    ResampledPlaces(const Tamrovex::TapeSignalClock& clock_,
                    std::vector<uint32_t> kept_)
      : PlaceMap(clock_),
        kept(std::move(kept_))
    {
    }
    uint64_t ofImageSeconds(double t) const override
    {
      if (!(t > 0.0))
        return 0U;
      uint64_t q = uint64_t(std::llround(t * double(fileRate)));
      // Past the file's end the samples run on one for one.
      uint64_t j = (kept.empty() ? q
                    : q < kept.size()
                        ? uint64_t(kept[size_t(q)])
                        : uint64_t(kept.back()) + (q - (kept.size() - 1U)));
      return (j * scriptStep + fileStep / 2U) / fileStep;
    }
    uint64_t ofSignalSample(uint64_t sample) const override
    {
      return ofImageSeconds(clock.imageSeconds(sample));
    }

   private:
    // kept[q]: the sample before the losses of the file's sample q.
    std::vector<uint32_t> kept;
  };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  Signal s;
  std::vector<Event> events;
  runScript(data, size, s, events);
  const std::vector<double> heard = render(s, events);
  // The losses, then the file as 16-bit samples.
  std::vector<uint8_t> isLost(heard.size(), 0);
  for (const Event& ev : events) {
    if (ev.kind != Event::loss)
      continue;
    uint64_t j = fileSampleOf(ev.place);
    for (int k = 0; k < ev.width && j + uint64_t(k) < heard.size(); k++)
      isLost[size_t(j) + size_t(k)] = 1;
  }
  std::vector<int16_t> samples;
  std::vector<uint32_t> kept;
  samples.reserve(heard.size());
  for (size_t j = 0; j < heard.size(); j++) {
    if (isLost[j])
      continue;
    double v = std::max(-32768.0, std::min(32767.0, std::round(heard[j])));
    samples.push_back(int16_t(v));
    kept.push_back(uint32_t(j));
  }
  const char *path = tempFileName("tapedecwavfuzz");
  try {
    Tamrovex::TapeWavWriter wav(path, fileRate);
    check(wav.write(samples.data(), samples.size()));
    check(wav.close());
  }
  catch (std::exception&) {
    check(false);
  }

  Reads r(false);
  readTwice(path, r);
  // A sound file of 44100 Hz is played one sample a frame, filtered.
  const Tamrovex::TapeSignalClock& clock = r.trace.getClock();
  check(clock.sampleRate == fileRate && clock.delaySamples > 0U);
  checkFiles(r.standard, r.observer.halfPeriods);
  const ResampledPlaces places(clock, std::move(kept));
  checkGoodFiles(s, r.standard, places);
  checkFiles(r.second, r.observer.halfPeriods + s.halfPeriods());
  checkGoodFiles(s, r.second, places);
  checkRecoveredPlaces(s, r.spans, places);
  checkSecondReader(r);
  return 0;
}
