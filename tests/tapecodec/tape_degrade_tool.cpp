// Helper program of sweep_rescue.py (not a test): plays a native tape image
// as a worn tape on a worn deck would, into a mono 16-bit WAV file.
//
//   tape_degrade_tool render TAPE WAV [OPTION...]
//     the tape's signal, played and recorded at --rate
//   tape_degrade_tool add IN.wav OUT.wav [OPTION...]
//     hum, noise and clipping (the options of the last stage) added to a
//     recording, for faults that sox applies in between (filters)
//   tape_degrade_tool measure WAV
//     prints "tone_rms R whole_rms W peak P" (full scale 1)
//   tape_degrade_tool compare REF.wav OTHER.wav
//     what a codec (or any stage) did to REF: OTHER aligned to it (the lag
//     of the best correlation, 0 ... 8192 samples late or 256 early, and the
//     best gain), the error's RMS against the tone's over the windows that
//     carry the tone, how it comes (burst: the 99th percentile of its RMS
//     over windows of 576 samples, against the median), and how far the
//     rising zero crossings moved; both files at one rate. Prints "lag L
//     gain G snr_db S burst B crossings N shift_rms R shift_p99 P shift_max
//     M missing K" (shifts in samples; missing: crossings of REF with none
//     of OTHER within a quarter of the median period).
//
// The signal. The image's 24000 Hz levels are a square wave of +-level
// (full scale 1; long runs of the low level, the pauses, as 0), taken as a
// continuous signal that holds each sample for 1/24000 s. It is low-passed
// by a Kaiser-windowed sinc (16 zero crossings a side, beta 9) at
// --bandwidth, or at 0.45 times the output rate over the highest playback
// speed when that is lower, and evaluated at the tape position that each
// output sample plays: band-limited resampling at a rate that changes
// continuously, not the nearest sample.
//
// The stages, in the order a tape and a deck apply them:
//   1. speed. The tape moves by speed / rate per output sample:
//        speed = base(p) * (1 + wow(t) + flutter(t)) * (1 - slip(t)), where
//        p is the tape position and t the playback time, both in seconds;
//        base: --speed PCT (steady), or --drift FROM TO (percent, changing
//        linearly with the tape position from its start to its end);
//        wow, flutter: --wow PCT HZ, --flutter PCT HZ, sinusoids of that
//        peak deviation with a phase drawn from --seed;
//        slip: --slips DEPTH_PCT LENGTH_S PER_MIN, a sticking pressure
//        roller: the speed dips by DEPTH_PCT and recovers within LENGTH_S
//        (a raised-cosine fall over its first fifth, a raised-cosine rise
//        over the rest), PER_MIN times a minute of playback on average,
//        placed at random (slips that overlap multiply).
//        The speed must stay above 0 (wow + flutter under 100 %, drift
//        speeds above 0 %, slips under 100 %): an option out of range is an
//        error (exit status 1). --delay MS starts the playback MS before
//        the tape's start (silence first): the same signal at another phase
//        against the output's samples and a lossy codec's frames.
//   2. head: --azimuth MS, the signal summed with itself delayed by MS on
//      the tape, halved (a head at an angle to the recorded track).
//   3. gain: --dropouts DEPTH SPACING_S, dips on the tape of 4 ... 8 ms (drawn
//      from --seed) down to DEPTH times the level, one every SPACING_S seconds
//      of tape on average, placed at random, each with 1 ms raised-cosine
//      flanks; --dip START_S LENGTH_S DEPTH, one such dip at a tape position
//      (repeatable); --pump DEPTH HZ, level pumping: the gain swings as a
//      raised cosine between 1 and 1 - DEPTH at HZ.
//   4. the last stage (also "add"): --hum DB, 50 Hz hum with its harmonics up
//      to 1 kHz (amplitude 1/k for the k-th, phases drawn from --seed), its
//      RMS DB above the tone's; --noise DB, white Gaussian noise over the
//      whole band, DB below the tone's RMS; --clip DRIVE_DB BIAS, the signal
//      shifted by BIAS times its peak, amplified until its peak lies DRIVE_DB
//      above full scale, and cut at full scale; --noise-only writes the hum
//      and noise without the signal (to measure them through a filter);
//      --clicks WIDTH_MS PEAK PER_S, impulses of a static discharge or a
//      dirty contact: a raised-cosine pulse WIDTH_MS wide, its peak PEAK
//      times the tone's RMS, of random sign, PER_S a second on average at
//      random places, never overlapping (one that would overlap the one
//      before is left out); added after the noise, before clipping.
//   5. digitising: --lost RUN PER_S, a sound card that drops RUN samples
//      in a row, PER_S times a second on average, at random places of the
//      output (the recording gets shorter; the samples after a run follow
//      directly).
// The tone's RMS is taken over the 10 ms windows that carry signal (an RMS
// of at least a fifth of the 95th percentile of the windows), before hum
// and noise, so that pauses between the chunks do not count. A recording
// that would exceed full scale without --clip is an error (exit status 1).
// Every random choice comes from --seed (default 1): a setting gives the same
// file every time.

#include "RecordingSupport.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

  const double pi = 3.14159265358979323846;
  const double imageRate = 24000.0;  // the native image's sample rate
  const int kernelZeros = 16;        // zero crossings of the sinc a side
  const int tablePerZero = 512;      // step response points per crossing
  const double kaiserBeta = 9.0;
  const double humHz = 50.0;
  const int humHarmonics = 20;  // up to 1 kHz
  const double dipFlankS = 0.001;
  const double dropoutMinS = 0.004;
  const double dropoutMaxS = 0.008;
  const double windowS = 0.010;    // of the tone's RMS
  const size_t burstWindow = 576;  // samples: an MP3 granule

  struct Dip {
    double startS;
    double lengthS;
    double depth;
  };

  struct Options {
    double rate = 44100.0;
    double level = 0.125;
    double bandwidthHz = 10000.0;
    double speedPct = 100.0;
    bool drift = false;
    double driftFromPct = 100.0, driftToPct = 100.0;
    double wowPct = 0.0, wowHz = 1.0;
    double flutterPct = 0.0, flutterHz = 10.0;
    double azimuthMs = 0.0;
    double dropoutDepth = 1.0, dropoutSpacingS = 0.0;
    std::vector<Dip> dips;
    double pumpDepth = 0.0, pumpHz = 3.0;
    bool hum = false;
    double humDb = 0.0;
    bool noise = false;
    double noiseDb = 0.0;
    bool clip = false;
    double clipDriveDb = 0.0, clipBias = 0.0;
    bool noiseOnly = false;
    double slipDepthPct = 0.0, slipLengthS = 0.2, slipsPerMin = 0.0;
    double clickWidthMs = 0.0, clickPeak = 0.0, clicksPerS = 0.0;
    int lostRun = 0;
    double lostPerS = 0.0;
    double delayMs = 0.0;
    uint64_t seed = 1;
  };

  // splitmix64: small, and the same sequence on every platform.
  class Random {
   public:
    explicit Random(uint64_t seed)
      : state(seed)
    {
    }
    uint64_t next()
    {
      uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      return z ^ (z >> 31);
    }
    // In [0, 1).
    double uniform()
    {
      return double(next() >> 11) * (1.0 / 9007199254740992.0);
    }
    // Box-Muller; one value per call.
    double gaussian()
    {
      double u = 1.0 - uniform();
      return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * pi * uniform());
    }

   private:
    uint64_t state;
  };

  // Separate streams, so that one fault's drawing never moves another's.
  enum Stream : uint64_t {
    phaseStream = 1,
    dropoutStream,
    humStream,
    noiseStream,
    pumpStream,
    slipStream,
    clickStream,
    lostStream
  };

  Random streamOf(const Options& o, Stream s)
  {
    return Random(o.seed * 1000003ULL + uint64_t(s));
  }

  double besselI0(double x)
  {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; k++) {
      term *= (x / (2.0 * k)) * (x / (2.0 * k));
      sum += term;
    }
    return sum;
  }

  // The step response of the windowed-sinc low-pass, on u = t * 2 * cutoff
  // from -kernelZeros to +kernelZeros: 0 before, 1 after.
  std::vector<double> stepResponseTable()
  {
    const int n = 2 * kernelZeros * tablePerZero;
    const int middle = n / 2;  // n is even
    std::vector<double> impulse(size_t(n) + 1);
    for (int i = 0; i <= n; i++) {
      double u = double(i - middle) / tablePerZero;
      double sinc = u == 0.0 ? 1.0 : std::sin(pi * u) / (pi * u);
      double r = u / kernelZeros;
      impulse[size_t(i)] =
          sinc * besselI0(kaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r)));
    }
    std::vector<double> step(size_t(n) + 1, 0.0);
    for (int i = 1; i <= n; i++)  // trapezoids
      step[size_t(i)] = step[size_t(i) - 1]
                        + 0.5 * (impulse[size_t(i) - 1] + impulse[size_t(i)]);
    for (double& v : step)
      v /= step.back();
    return step;
  }

  // The image's square wave, band-limited, at any tape position. Positions
  // asked for must not decrease (a cursor walks the edges).
  class SquareWave {
   public:
    SquareWave(const std::vector<int16_t>& samples, double level,
               double cutoffHz)
      : step(stepResponseTable()),
        uPerS(2.0 * cutoffHz),
        halfWidthS(kernelZeros / uPerS)
    {
      double previous = 0.0;
      for (size_t i = 0; i < samples.size(); i++) {
        double v = level * samples[i] / 12000.0;
        if (v != previous)
          edges.push_back({ double(i) / imageRate, v - previous });
        previous = v;
      }
    }

    double at(double positionS)
    {
      while (passed < edges.size()
             && edges[passed].timeS <= positionS - halfWidthS)
        settled += edges[passed++].delta;
      double v = settled;
      for (size_t j = passed;
           j < edges.size() && edges[j].timeS < positionS + halfWidthS; j++)
        v += edges[j].delta * stepAt((positionS - edges[j].timeS) * uPerS);
      return v;
    }

   private:
    struct Edge {
      double timeS;
      double delta;
    };
    double stepAt(double u) const
    {
      double x = (u + kernelZeros) * tablePerZero;
      if (x <= 0.0)
        return 0.0;
      size_t i = size_t(x);
      if (i + 1 >= step.size())
        return 1.0;
      double f = x - double(i);
      return step[i] + f * (step[i + 1] - step[i]);
    }

    std::vector<double> step;
    double uPerS;
    double halfWidthS;
    std::vector<Edge> edges;
    size_t passed = 0;
    double settled = 0.0;
  };

  // The slips of the pressure roller, sorted by start (playback time);
  // times asked for must not decrease.
  class Slips {
   public:
    Slips(const Options& o, double tapeLengthS)
    {
      if (o.slipsPerMin <= 0.0 || o.slipDepthPct <= 0.0)
        return;
      Random r = streamOf(o, slipStream);
      int n = int(std::lround(tapeLengthS / 60.0 * o.slipsPerMin));
      for (int i = 0; i < n; i++)
        startsS.push_back(r.uniform() * tapeLengthS);
      std::sort(startsS.begin(), startsS.end());
      depth = o.slipDepthPct / 100.0;
      lengthS = o.slipLengthS;
    }
    // The factor of the speed at timeS: 1 - depth at the slip's deepest.
    double factorAt(double timeS)
    {
      while (first < startsS.size() && startsS[first] + lengthS <= timeS)
        first++;
      double f = 1.0;
      for (size_t i = first; i < startsS.size() && startsS[i] < timeS; i++) {
        double x = (timeS - startsS[i]) / lengthS;
        double shape =
            x < fallPart
                ? 0.5 - 0.5 * std::cos(pi * x / fallPart)
                : 0.5 + 0.5 * std::cos(pi * (x - fallPart) / (1.0 - fallPart));
        f *= 1.0 - depth * shape;
      }
      return f;
    }

   private:
    static constexpr double fallPart = 0.2;
    std::vector<double> startsS;
    double depth = 0.0;
    double lengthS = 1.0;
    size_t first = 0;
  };

  class Speed {
   public:
    Speed(const Options& o, double tapeLengthS)
      : opt(o),
        lengthS(tapeLengthS),
        slips(o, tapeLengthS)
    {
      Random r = streamOf(o, phaseStream);
      wowPhase = 2.0 * pi * r.uniform();
      flutterPhase = 2.0 * pi * r.uniform();
    }
    double at(double timeS, double positionS)
    {
      double base = opt.speedPct / 100.0;
      if (opt.drift)
        base = (opt.driftFromPct
                + (opt.driftToPct - opt.driftFromPct)
                      * std::min(1.0, positionS / lengthS))
               / 100.0;
      double swing =
          opt.wowPct / 100.0 * std::sin(2.0 * pi * opt.wowHz * timeS + wowPhase)
          + opt.flutterPct / 100.0
                * std::sin(2.0 * pi * opt.flutterHz * timeS + flutterPhase);
      return base * (1.0 + swing) * slips.factorAt(timeS);
    }
    double highest() const
    {
      double base =
          opt.drift ? std::max(opt.driftFromPct, opt.driftToPct) : opt.speedPct;
      return base / 100.0
             * (1.0 + std::fabs(opt.wowPct) / 100.0
                + std::fabs(opt.flutterPct) / 100.0);
    }

   private:
    const Options& opt;
    double lengthS;
    Slips slips;
    double wowPhase, flutterPhase;
  };

  double dipGain(const Dip& d, double positionS)
  {
    double x = positionS - d.startS;
    if (x <= 0.0 || x >= d.lengthS)
      return 1.0;
    double flank = std::min(dipFlankS, d.lengthS / 2.0);
    double edge = std::min(x, d.lengthS - x);
    double fall = edge >= flank ? 1.0 : 0.5 - 0.5 * std::cos(pi * edge / flank);
    return 1.0 - (1.0 - d.depth) * fall;
  }

  // Dips on the tape, sorted by start; positions asked for must not
  // decrease.
  class Dips {
   public:
    Dips(const Options& o, double tapeLengthS)
      : dips(o.dips)
    {
      if (o.dropoutSpacingS > 0.0) {
        Random r = streamOf(o, dropoutStream);
        int n = int(tapeLengthS / o.dropoutSpacingS);
        for (int i = 0; i < n; i++) {
          double start = r.uniform() * tapeLengthS;
          double length =
              dropoutMinS + (dropoutMaxS - dropoutMinS) * r.uniform();
          dips.push_back({ start, length, o.dropoutDepth });
        }
      }
      std::sort(dips.begin(), dips.end(),
                [](const Dip& a, const Dip& b) { return a.startS < b.startS; });
    }
    double gainAt(double positionS)
    {
      while (first < dips.size()
             && dips[first].startS + dips[first].lengthS <= positionS)
        first++;
      double g = 1.0;
      for (size_t i = first; i < dips.size() && dips[i].startS < positionS; i++)
        g *= dipGain(dips[i], positionS);
      return g;
    }

   private:
    std::vector<Dip> dips;
    size_t first = 0;
  };

  // Stages 1 to 3: the signal as the head gives it, at the output rate.
  std::vector<double> play(const std::string& tapePath, const Options& o)
  {
    std::vector<int16_t> image = RecordingTest::renderSignal(tapePath, 12000);
    double lengthS = double(image.size()) / imageRate;
    Speed speed(o, lengthS);
    double cutoff = std::min(o.bandwidthHz, 0.45 * o.rate / speed.highest());
    SquareWave direct(image, o.level, cutoff);
    SquareWave delayed(image, o.level, cutoff);
    Dips dips(o, lengthS);
    double delayS = o.azimuthMs / 1000.0;
    double pumpPhase = 2.0 * pi * streamOf(o, pumpStream).uniform();
    std::vector<double> out;
    double position = -o.delayMs / 1000.0;
    for (size_t i = 0; position < lengthS; i++) {
      double t = double(i) / o.rate;
      double v = direct.at(position);
      if (delayS > 0.0)
        v = 0.5 * (v + delayed.at(std::max(0.0, position - delayS)));
      v *= dips.gainAt(position);
      v *= 1.0
           - o.pumpDepth
                 * (0.5 - 0.5 * std::cos(2.0 * pi * o.pumpHz * t + pumpPhase));
      out.push_back(v);
      position += speed.at(t, position) / o.rate;
    }
    return out;
  }

  double percentile(std::vector<double> v, double q)
  {
    if (v.empty())
      return 0.0;
    size_t k = size_t(q * double(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
  }

  // The RMS over the windows that carry signal (see the head comment).
  double toneRms(const std::vector<double>& s, double rate)
  {
    size_t w = std::max<size_t>(1, size_t(windowS * rate));
    std::vector<double> power;
    for (size_t i = 0; i + w <= s.size(); i += w) {
      double sum = 0.0;
      for (size_t j = i; j < i + w; j++)
        sum += s[j] * s[j];
      power.push_back(sum / double(w));
    }
    double floor = percentile(power, 0.95) / 25.0;  // a fifth of the RMS
    double sum = 0.0;
    size_t n = 0;
    for (double p : power)
      if (p >= floor && p > 0.0) {
        sum += p;
        n++;
      }
    return n ? std::sqrt(sum / double(n)) : 0.0;
  }

  double wholeRms(const std::vector<double>& s)
  {
    double sum = 0.0;
    for (double v : s)
      sum += v * v;
    return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
  }

  double peakOf(const std::vector<double>& s)
  {
    double p = 0.0;
    for (double v : s)
      p = std::max(p, std::fabs(v));
    return p;
  }

  // Adds the hum, in place.
  void addHum(std::vector<double>& s, double rate, double rms, Random& r)
  {
    double phases[humHarmonics];
    double unitPower = 0.0;
    for (int k = 1; k <= humHarmonics; k++) {
      phases[k - 1] = 2.0 * pi * r.uniform();
      unitPower += 0.5 / (double(k) * double(k));
    }
    double scale = rms / std::sqrt(unitPower);
    for (size_t i = 0; i < s.size(); i++) {
      double t = double(i) / rate;
      for (int k = 1; k <= humHarmonics; k++)
        s[i] += scale / k * std::sin(2.0 * pi * humHz * k * t + phases[k - 1]);
    }
  }

  // Adds the clicks, in place: each a raised-cosine pulse of the given
  // peak and width, of random sign.
  void addClicks(std::vector<double>& s, double rate, double peak,
                 const Options& o)
  {
    Random r = streamOf(o, clickStream);
    double lengthS = double(s.size()) / rate;
    int n = int(std::lround(lengthS * o.clicksPerS));
    double width = o.clickWidthMs / 1000.0 * rate;
    std::vector<std::pair<double, double>> clicks;  // centre, sign
    for (int i = 0; i < n; i++) {
      double centre = r.uniform() * double(s.size());
      clicks.emplace_back(centre, r.uniform() < 0.5 ? -1.0 : 1.0);
    }
    std::sort(clicks.begin(), clicks.end());
    double lastEnd = -1e300;
    for (const auto& [centre, sign] : clicks) {
      // A click that would overlap the one before is left out: two pulses
      // stacked would be one of twice the peak.
      if (centre - width / 2.0 <= lastEnd)
        continue;
      lastEnd = centre + width / 2.0;
      long from = long(std::ceil(centre - width / 2.0));
      long to = long(std::floor(centre + width / 2.0));
      for (long k = std::max(0L, from); k <= to && k < long(s.size()); k++) {
        double x = (double(k) - centre) / width;  // -0.5 ... 0.5
        s[size_t(k)] += sign * peak * (0.5 + 0.5 * std::cos(2.0 * pi * x));
      }
    }
  }

  // Drops runs of samples, in place; returns the samples dropped.
  size_t dropSamples(std::vector<double>& s, double rate, const Options& o)
  {
    Random r = streamOf(o, lostStream);
    int n = int(std::lround(double(s.size()) / rate * o.lostPerS));
    std::vector<size_t> starts;
    for (int i = 0; i < n; i++)
      starts.push_back(size_t(r.uniform() * double(s.size())));
    std::sort(starts.begin(), starts.end());
    std::vector<double> kept;
    kept.reserve(s.size());
    size_t next = 0;
    for (size_t k = 0; k < s.size();) {
      if (next < starts.size() && starts[next] <= k) {
        k = std::max(k, starts[next++]) + size_t(o.lostRun);
        continue;
      }
      kept.push_back(s[k++]);
    }
    size_t dropped = s.size() - kept.size();
    s.swap(kept);
    return dropped;
  }

  // Stage 4 and 5, in place; prints what it measured.
  void finish(std::vector<double>& s, double rate, const Options& o)
  {
    double tone = toneRms(s, rate);
    if (o.noiseOnly)
      std::fill(s.begin(), s.end(), 0.0);
    double humRms = 0.0, noiseRms = 0.0;
    if (o.hum) {
      Random r = streamOf(o, humStream);
      humRms = tone * std::pow(10.0, o.humDb / 20.0);
      addHum(s, rate, humRms, r);
    }
    if (o.noise) {
      Random r = streamOf(o, noiseStream);
      noiseRms = tone / std::pow(10.0, o.noiseDb / 20.0);
      for (double& v : s)
        v += noiseRms * r.gaussian();
    }
    if (o.clicksPerS > 0.0)
      addClicks(s, rate, tone * o.clickPeak, o);
    size_t clipped = 0;
    if (o.clip) {
      double peak = peakOf(s);
      double gain = std::pow(10.0, o.clipDriveDb / 20.0) / peak;
      for (double& v : s) {
        double x = gain * (v + o.clipBias * peak);
        clipped += std::fabs(x) > 1.0;
        v = std::max(-1.0, std::min(1.0, x));
      }
    }
    else if (peakOf(s) > 1.0)
      throw std::runtime_error("the recording would clip; lower --level");
    size_t lost =
        (o.lostRun > 0 && o.lostPerS > 0.0 ? dropSamples(s, rate, o) : 0U);
    std::printf(
        "tone_rms %.6f hum_rms %.6f noise_rms %.6f clipped %zu lost %zu\n",
        tone, humRms, noiseRms, clipped, lost);
  }

  void writeWav(const std::string& path, const std::vector<double>& s,
                double rate)
  {
    SF_INFO info = {};
    info.samplerate = int(rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
      throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    std::vector<short> pcm(s.size());
    for (size_t i = 0; i < s.size(); i++)
      pcm[i] =
          short(std::lround(std::max(-1.0, std::min(1.0, s[i])) * 32767.0));
    sf_count_t written = sf_write_short(f, pcm.data(), sf_count_t(pcm.size()));
    if (sf_close(f) != 0 || written != sf_count_t(pcm.size()))
      throw std::runtime_error(path + ": writing failed");
  }

  // The first channel of a sound file, full scale 1.
  std::vector<double> readWav(const std::string& path, double& rate)
  {
    SF_INFO info = {};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
      throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    std::vector<double> s(static_cast<size_t>(got));
    for (size_t i = 0; i < s.size(); i++)
      s[i] = frames[i * size_t(info.channels)];
    rate = info.samplerate;
    return s;
  }

  // The windows of s that carry the tone (see the head comment), as a mask
  // of samples.
  std::vector<bool> toneMask(const std::vector<double>& s, double rate)
  {
    size_t w = std::max<size_t>(1, size_t(windowS * rate));
    std::vector<double> power;
    for (size_t i = 0; i + w <= s.size(); i += w) {
      double sum = 0.0;
      for (size_t j = i; j < i + w; j++)
        sum += s[j] * s[j];
      power.push_back(sum / double(w));
    }
    double floor = percentile(power, 0.95) / 25.0;
    std::vector<bool> mask(s.size(), false);
    for (size_t k = 0; k < power.size(); k++)
      if (power[k] >= floor && power[k] > 0.0)
        std::fill(mask.begin() + long(k * w), mask.begin() + long((k + 1) * w),
                  true);
    return mask;
  }

  // other[k + lag] against ref[k].
  double otherAt(const std::vector<double>& other, size_t k, long lag)
  {
    long j = long(k) + lag;
    return j >= 0 && j < long(other.size()) ? other[size_t(j)] : 0.0;
  }

  // The lag of other behind ref with the best correlation, over four
  // stretches of 0.25 s of tone spread over ref: leader tone alone repeats
  // every period, the bits among them do not.
  long bestLag(const std::vector<double>& ref, const std::vector<bool>& mask,
               const std::vector<double>& other, double rate)
  {
    std::vector<std::pair<size_t, size_t>> stretches;
    for (double at : { 0.2, 0.45, 0.7, 0.9 }) {
      size_t from = size_t(at * double(ref.size()));
      while (from < ref.size() && !mask[from])
        from++;
      stretches.emplace_back(from,
                             std::min(ref.size(), from + size_t(rate / 4)));
    }
    long best = 0;
    double bestSum = -1e300;
    for (long lag = -256; lag <= 8192; lag++) {
      double sum = 0.0;
      for (const auto& [from, to] : stretches)
        for (size_t k = from; k < to; k++)
          sum += ref[k] * otherAt(other, k, lag);
      if (sum > bestSum) {
        bestSum = sum;
        best = lag;
      }
    }
    return best;
  }

  // Rising zero crossings, interpolated, at places where mask is set.
  std::vector<double> risingCrossings(const std::vector<double>& s,
                                      const std::vector<bool>& mask)
  {
    std::vector<double> c;
    for (size_t k = 1; k < s.size(); k++)
      if (mask[k] && s[k - 1] < 0.0 && s[k] >= 0.0)
        c.push_back(double(k - 1) + s[k - 1] / (s[k - 1] - s[k]));
    return c;
  }

  void compare(const std::string& refPath, const std::string& otherPath)
  {
    double rate = 0.0, otherRate = 0.0;
    std::vector<double> ref = readWav(refPath, rate);
    std::vector<double> other = readWav(otherPath, otherRate);
    if (rate != otherRate)
      throw std::runtime_error("the two files differ in their rates");
    std::vector<bool> mask = toneMask(ref, rate);
    long lag = bestLag(ref, mask, other, rate);
    double rr = 0.0, ro = 0.0;
    for (size_t k = 0; k < ref.size(); k++)
      if (mask[k]) {
        rr += ref[k] * ref[k];
        ro += ref[k] * otherAt(other, k, lag);
      }
    double gain = rr > 0.0 ? ro / rr : 0.0;
    double err = 0.0;
    std::vector<double> scaled(ref.size());
    for (size_t k = 0; k < ref.size(); k++) {
      scaled[k] = otherAt(other, k, lag) / (gain != 0.0 ? gain : 1.0);
      if (mask[k])
        err += (scaled[k] - ref[k]) * (scaled[k] - ref[k]);
    }
    double snr = 10.0 * std::log10(rr / std::max(err, 1e-300));
    // How the error comes: its RMS over windows of an MP3 granule (576
    // samples at 44100 Hz), the 99th percentile against the median, of the
    // windows wholly in tone. White noise gives about 1.1.
    std::vector<double> windows;
    for (size_t k = 0; k + burstWindow <= ref.size(); k += burstWindow) {
      double e = 0.0;
      bool whole = true;
      for (size_t j = k; j < k + burstWindow; j++) {
        whole = whole && mask[j];
        e += (scaled[j] - ref[j]) * (scaled[j] - ref[j]);
      }
      if (whole)
        windows.push_back(std::sqrt(e / double(burstWindow)));
    }
    double median = percentile(windows, 0.5);
    double burst = median > 0.0 ? percentile(windows, 0.99) / median : 0.0;
    std::vector<double> a = risingCrossings(ref, mask);
    std::vector<double> b = risingCrossings(scaled, mask);
    std::vector<double> periods;
    for (size_t i = 1; i < a.size(); i++)
      periods.push_back(a[i] - a[i - 1]);
    double reach = 0.25 * percentile(periods, 0.5);
    std::vector<double> shifts;
    size_t missing = 0, j = 0;
    for (double x : a) {
      while (j + 1 < b.size() && std::fabs(b[j + 1] - x) <= std::fabs(b[j] - x))
        j++;
      if (j < b.size() && std::fabs(b[j] - x) <= reach)
        shifts.push_back(std::fabs(b[j] - x));
      else
        missing++;
    }
    double sum = 0.0;
    for (double d : shifts)
      sum += d * d;
    std::printf("lag %ld gain %.6f snr_db %.3f burst %.3f crossings %zu "
                "shift_rms %.4f shift_p99 %.4f shift_max %.4f missing %zu\n",
                lag, gain, snr, burst, a.size(),
                shifts.empty() ? 0.0 : std::sqrt(sum / double(shifts.size())),
                percentile(shifts, 0.99), percentile(shifts, 1.0), missing);
  }

  double number(char **argv, int& i, int argc)
  {
    if (++i >= argc)
      throw std::runtime_error(std::string(argv[i - 1]) + " needs a value");
    char *end = nullptr;
    double v = std::strtod(argv[i], &end);
    if (*end)
      throw std::runtime_error(std::string("not a number: ") + argv[i]);
    return v;
  }

  Options parseOptions(int argc, char **argv, int first)
  {
    Options o;
    for (int i = first; i < argc; i++) {
      std::string a = argv[i];
      if (a == "--rate")
        o.rate = number(argv, i, argc);
      else if (a == "--level")
        o.level = number(argv, i, argc);
      else if (a == "--bandwidth")
        o.bandwidthHz = number(argv, i, argc);
      else if (a == "--speed")
        o.speedPct = number(argv, i, argc);
      else if (a == "--drift") {
        o.drift = true;
        o.driftFromPct = number(argv, i, argc);
        o.driftToPct = number(argv, i, argc);
      }
      else if (a == "--wow") {
        o.wowPct = number(argv, i, argc);
        o.wowHz = number(argv, i, argc);
      }
      else if (a == "--flutter") {
        o.flutterPct = number(argv, i, argc);
        o.flutterHz = number(argv, i, argc);
      }
      else if (a == "--azimuth")
        o.azimuthMs = number(argv, i, argc);
      else if (a == "--dropouts") {
        o.dropoutDepth = number(argv, i, argc);
        o.dropoutSpacingS = number(argv, i, argc);
      }
      else if (a == "--dip") {
        Dip d;
        d.startS = number(argv, i, argc);
        d.lengthS = number(argv, i, argc);
        d.depth = number(argv, i, argc);
        o.dips.push_back(d);
      }
      else if (a == "--pump") {
        o.pumpDepth = number(argv, i, argc);
        o.pumpHz = number(argv, i, argc);
      }
      else if (a == "--hum") {
        o.hum = true;
        o.humDb = number(argv, i, argc);
      }
      else if (a == "--noise") {
        o.noise = true;
        o.noiseDb = number(argv, i, argc);
      }
      else if (a == "--clip") {
        o.clip = true;
        o.clipDriveDb = number(argv, i, argc);
        o.clipBias = number(argv, i, argc);
      }
      else if (a == "--noise-only")
        o.noiseOnly = true;
      else if (a == "--slips") {
        o.slipDepthPct = number(argv, i, argc);
        o.slipLengthS = number(argv, i, argc);
        o.slipsPerMin = number(argv, i, argc);
      }
      else if (a == "--clicks") {
        o.clickWidthMs = number(argv, i, argc);
        o.clickPeak = number(argv, i, argc);
        o.clicksPerS = number(argv, i, argc);
      }
      else if (a == "--lost") {
        o.lostRun = int(number(argv, i, argc));
        o.lostPerS = number(argv, i, argc);
      }
      else if (a == "--delay")
        o.delayMs = number(argv, i, argc);
      else if (a == "--seed")
        o.seed = uint64_t(number(argv, i, argc));
      else
        throw std::runtime_error("unknown option " + a);
    }
    // The tape must always move forwards: the band-limited signal is read
    // with a cursor that never goes back, and a tape standing still would
    // never end.
    if (o.rate < 8000.0 || o.rate > 192000.0 || o.level <= 0.0
        || o.speedPct <= 0.0 || o.driftFromPct <= 0.0 || o.driftToPct <= 0.0
        || std::fabs(o.wowPct) + std::fabs(o.flutterPct) >= 100.0
        || o.slipDepthPct < 0.0 || o.slipDepthPct >= 100.0
        || o.slipLengthS <= 0.0 || o.slipsPerMin < 0.0 || o.clickWidthMs < 0.0
        || o.clicksPerS < 0.0 || o.lostRun < 0 || o.lostPerS < 0.0
        || o.delayMs < 0.0)
      throw std::runtime_error("option out of range");
    return o;
  }

  const char usage[] =
      "usage: tape_degrade_tool render TAPE WAV [OPTION...]\n"
      "       tape_degrade_tool add IN.wav OUT.wav [OPTION...]\n"
      "       tape_degrade_tool measure WAV\n"
      "       tape_degrade_tool compare REF.wav OTHER.wav\n"
      "options: --rate HZ --level FRAC --bandwidth HZ --speed PCT\n"
      "  --drift FROM_PCT TO_PCT --wow PCT HZ --flutter PCT HZ --azimuth MS\n"
      "  --dropouts DEPTH SPACING_S --dip START_S LENGTH_S DEPTH\n"
      "  --pump DEPTH HZ --hum DB --noise DB --clip DRIVE_DB BIAS\n"
      "  --noise-only --seed N --slips DEPTH_PCT LENGTH_S PER_MIN\n"
      "  --clicks WIDTH_MS PEAK PER_S --lost RUN PER_S --delay MS\n";

}  // namespace

int main(int argc, char **argv)
{
  try {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "render" && argc >= 4) {
      Options o = parseOptions(argc, argv, 4);
      std::vector<double> s = play(argv[2], o);
      finish(s, o.rate, o);
      writeWav(argv[3], s, o.rate);
      return 0;
    }
    if (command == "add" && argc >= 4) {
      Options o = parseOptions(argc, argv, 4);
      double rate = 0.0;
      std::vector<double> s = readWav(argv[2], rate);
      finish(s, rate, o);
      writeWav(argv[3], s, rate);
      return 0;
    }
    if (command == "compare" && argc == 4) {
      compare(argv[2], argv[3]);
      return 0;
    }
    if (command == "measure" && argc == 3) {
      double rate = 0.0;
      std::vector<double> s = readWav(argv[2], rate);
      std::printf("tone_rms %.6f whole_rms %.6f peak %.6f\n", toneRms(s, rate),
                  wholeRms(s), peakOf(s));
      return 0;
    }
  }
  catch (std::exception& e) {
    std::fprintf(stderr, "tape_degrade_tool: %s\n", e.what());
    return 1;
  }
  std::fputs(usage, stderr);
  return 2;
}
