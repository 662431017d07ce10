// The input filter of the sound file tapes: its transform, its delay and the
// band-pass response measured with sine inputs.

#include "tape/TapeFilter.hpp"
#include "tape/Tape_SoundFile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <exception>
#include <vector>

using Tamrovex::TapeFilter;

namespace {

  // Reference DFT of n real samples, computed directly in double precision.
  std::vector<std::complex<double>> directDFT(const std::vector<float>& x,
                                              bool isInverse)
  {
    size_t n = x.size();
    std::vector<std::complex<double>> y(n);
    for (size_t k = 0; k < n; k++) {
      std::complex<double> sum(0.0, 0.0);
      for (size_t i = 0; i < n; i++) {
        double a =
            (isInverse ? 2.0 : -2.0) * M_PI * double(i * k % n) / double(n);
        sum += double(x[i]) * std::complex<double>(std::cos(a), std::sin(a));
      }
      y[k] = sum;
    }
    return y;
  }

  // Pseudo-random values in -1 .. 1 (a fixed sequence).
  std::vector<float> testSignal(size_t n, uint32_t seed)
  {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; i++) {
      seed = seed * 1664525U + 1013904223U;
      x[i] = float(int32_t(seed >> 8) - 0x800000) / float(0x800000);
    }
    return x;
  }

  // Amplitude of the filter's output for a sine of frequency f (Hz) at
  // 44100 Hz with amplitude 10000, after the filter has settled.
  double sineOutputAmplitude(TapeFilter& filter, double f)
  {
    const double fs = 44100.0;
    const size_t settle = 3072 + 2048 * 3;
    const size_t measured = 2048 * 8;
    double sumSquares = 0.0;
    for (size_t i = 0; i < settle + measured; i++) {
      double x = 10000.0 * std::sin(2.0 * M_PI * f * double(i) / fs);
      double y = filter.processSample(float(x));
      if (i >= settle)
        sumSquares += y * y;
    }
    return std::sqrt(2.0 * sumSquares / double(measured));
  }

}  // namespace

TEST(FilterTransform, ForwardMatchesDirectDFTOfRealInput)
{
  for (size_t n : { 16U, 256U }) {
    std::vector<float> x = testSignal(n, uint32_t(n));
    std::vector<float> buf(x);
    buf.resize(n * 2, 12345.0f);  // the upper half is output only
    TapeFilter::fft(buf.data(), n, false);
    std::vector<std::complex<double>> ref = directDFT(x, false);
    for (size_t k = 0; k < n; k++) {
      EXPECT_NEAR(buf[k * 2], ref[k].real(), 1e-4 * double(n)) << n << " " << k;
      EXPECT_NEAR(buf[k * 2 + 1], ref[k].imag(), 1e-4 * double(n))
          << n << " " << k;
    }
    EXPECT_EQ(buf[1], 0.0f);
    EXPECT_EQ(buf[n + 1], 0.0f);
  }
}

TEST(FilterTransform, InverseUsesHalfSpectrumAndIsUnnormalised)
{
  const size_t n = 64;
  std::vector<float> x = testSignal(n, 7U);
  std::vector<float> buf(x);
  buf.resize(n * 2);
  TapeFilter::fft(buf.data(), n, false);
  // Only bins 0 .. n/2 may be read; garbage in the rest and in the imaginary
  // parts of bins 0 and n/2 must not matter.
  buf[1] = 99.0f;
  buf[n + 1] = -99.0f;
  for (size_t i = n + 2; i < n * 2; i++)
    buf[i] = 1.0e6f;
  TapeFilter::fft(buf.data(), n, true);
  for (size_t i = 0; i < n; i++)
    EXPECT_NEAR(buf[i], x[i] * float(n), 1e-3) << i;
  for (size_t i = n; i < n * 2; i++)
    EXPECT_EQ(buf[i], 0.0f) << i;
}

TEST(FilterTransform, SizesOutOfRangeAreRefused)
{
  std::vector<float> buf(65536 * 4, 0.0f);
  for (size_t n : { 0U, 8U, 24U, 1000U, 131072U })
    EXPECT_THROW(TapeFilter::fft(buf.data(), n, false), std::exception) << n;
  EXPECT_NO_THROW(TapeFilter::fft(buf.data(), 65536, true));
  for (size_t n : { 0U, 8U, 1000U, 3072U, 65536U })
    EXPECT_THROW(TapeFilter f(n), std::exception) << n;
  for (size_t n : { 16U, 32768U })
    EXPECT_NO_THROW(TapeFilter f(n)) << n;
}

TEST(FilterDelay, IdentityFilterDelaysAnImpulseByOneAndAHalfBlocks)
{
  for (size_t n : { 16U, 2048U }) {
    TapeFilter filter(n);
    const size_t expectedDelay = n + n / 2;  // 3072 for 2048 taps
    size_t firstLarge = 0;
    bool found = false;
    double peak = 0.0;
    double largestOther = 0.0;
    for (size_t i = 0; i < n * 4; i++) {
      float y = filter.processSample(i == 0 ? 1.0f : 0.0f);
      if (i < n) {
        EXPECT_EQ(y, 0.0f) << i;  // nothing leaves before one block
      }
      if (std::fabs(y) > 0.5f && !found) {
        firstLarge = i;
        found = true;
        peak = y;
      }
      else if (std::fabs(y) > largestOther) {
        largestOther = std::fabs(y);
      }
    }
    ASSERT_TRUE(found) << n;
    EXPECT_EQ(firstLarge, expectedDelay) << n;
    // Unnormalised transforms, output divided by n: a pass gain of 2.
    EXPECT_NEAR(peak, 2.0, 1e-5) << n;
    EXPECT_LT(largestOther, 1e-5) << n;
  }
}

TEST(FilterResponse, BandPass600To3000AtCD_Rate)
{
  struct Case {
    double freq;
    double minDb;
    double maxDb;
  };
  // Gain relative to that at 1500 Hz: flat within 1 dB over 800 .. 2500 Hz,
  // at least 20 dB down at 60 Hz and 14 kHz.
  const Case cases[] = { { 800.0, -1.0, 1.0 },      { 1000.0, -1.0, 1.0 },
                         { 1200.0, -1.0, 1.0 },     { 2000.0, -1.0, 1.0 },
                         { 2500.0, -1.0, 1.0 },     { 60.0, -400.0, -20.0 },
                         { 14000.0, -400.0, -20.0 } };
  TapeFilter filter(2048);
  filter.setFilterParameters(44100.0f, 600.0f, 3000.0f);
  double reference = sineOutputAmplitude(filter, 1500.0);
  // The steps give a pass-band gain of about 2 (see the identity filter).
  EXPECT_NEAR(reference / 10000.0, 2.0, 0.1);
  for (const Case& c : cases) {
    TapeFilter f(2048);
    f.setFilterParameters(44100.0f, 600.0f, 3000.0f);
    double db = 20.0 * std::log10(sineOutputAmplitude(f, c.freq) / reference);
    RecordProperty("gain_dB_at_" + std::to_string(int(c.freq)),
                   std::to_string(db));
    std::printf("  %6.0f Hz: %8.2f dB\n", c.freq, db);
    EXPECT_GE(db, c.minDb) << c.freq;
    EXPECT_LE(db, c.maxDb) << c.freq;
  }
}

TEST(FilterDelay, BlocksJoinIntoOneContinuousConvolution)
{
  // Whatever the response, the filter is linear and time-invariant: its
  // output for any input is the input convolved with its impulse response,
  // also across the joins of the blocks.
  struct Case {
    size_t n;
    float minFreq;
    float maxFreq;
  };
  const Case cases[] = { { 2048, 600.0f, 3000.0f },
                         { 16, 3000.0f, 6000.0f },
                         { 256, 0.0f, 1.0e6f } };
  for (const Case& c : cases) {
    TapeFilter probe(c.n);
    probe.setFilterParameters(44100.0f, c.minFreq, c.maxFreq);
    std::vector<double> response;
    for (size_t i = 0; i < c.n * 2; i++)
      response.push_back(probe.processSample(i == 0 ? 1.0f : 0.0f));
    TapeFilter filter(c.n);
    filter.setFilterParameters(44100.0f, c.minFreq, c.maxFreq);
    std::vector<float> x = testSignal(c.n * 5 + 7, 99U);
    double worst = 0.0;
    double peak = 0.0;
    for (size_t t = 0; t < x.size(); t++) {
      double y = filter.processSample(x[t]);
      double expected = 0.0;
      for (size_t d = 0; d <= t && d < response.size(); d++)
        expected += response[d] * double(x[t - d]);
      worst = std::max(worst, std::fabs(y - expected));
      peak = std::max(peak, std::fabs(expected));
    }
    EXPECT_GT(peak, 0.1) << c.n;
    EXPECT_LT(worst, 1e-4) << c.n;
  }
}

TEST(FilterBlocks, ProcessSamplesIsProcessSampleBitForBit)
{
  // Runs of any length, across the blocks' joins, into another array, in
  // place and dropped, after single samples too: the same outputs and the
  // same state as one processSample a sample.
  const size_t n = 256;
  const size_t runs[] = { 1, 255, 1, 256, 0, 700, 3, 513, 2, 1000 };
  for (int mode = 0; mode < 3; mode++) {
    SCOPED_TRACE(mode);  // 0: into another array, 1: in place, 2: dropped
    TapeFilter one(n);
    TapeFilter blocks(n);
    one.setFilterParameters(44100.0f, 600.0f, 3000.0f);
    blocks.setFilterParameters(44100.0f, 600.0f, 3000.0f);
    std::vector<float> x = testSignal(4000, 7U);
    size_t at = 0;
    for (size_t r : runs) {
      std::vector<float> in(x.begin() + long(at), x.begin() + long(at + r));
      std::vector<float> out(r, -1.0f);
      std::vector<float> expected;
      for (float v : in)
        expected.push_back(one.processSample(v));
      if (mode == 0)
        blocks.processSamples(in.data(), out.data(), r);
      else if (mode == 1)
        blocks.processSamples(in.data(), in.data(), r);
      else
        blocks.processSamples(in.data(), nullptr, r);
      if (mode == 0) {
        EXPECT_EQ(out, expected) << at;
      }
      if (mode == 1) {
        EXPECT_EQ(in, expected) << at;
      }
      if (r > 0) {
        EXPECT_EQ(blocks.getLastOutput(), one.getLastOutput()) << at;
      }
      // One sample a call in between.
      EXPECT_EQ(blocks.processSample(x[at + r]), one.processSample(x[at + r]));
      at += r + 1;
    }
  }
}
