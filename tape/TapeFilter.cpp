#include "tape/TapeFilter.hpp"

#include <cmath>
#include <exception>

namespace Tamrovex {

  static inline bool isPowerOfTwoInRange(size_t n, size_t minN, size_t maxN)
  {
    return (n >= minN && n <= maxN && (n & (n - 1)) == 0);
  }

  // Bin number n * freq * r + 0.5, truncated. The value is limited to a range
  // far beyond any usable bin first, so that absurd frequencies (or NaN, taken
  // as 0) cannot overflow the conversion; within that range nothing changes.
  static inline long roundBin(float x)
  {
    if (!(x == x))
      return 0L;
    x = x + 0.5f;
    if (x > 1073741824.0f)
      x = 1073741824.0f;
    else if (x < -1073741824.0f)
      x = -1073741824.0f;
    return long(x);
  }

  TapeFilter::TapeFilter(size_t n)
    : filterLength(n),
      outputScale(1.0f),
      sampleCount(0U)
  {
    if (!isPowerOfTwoInRange(n, 16, 32768))
      throw std::exception();
    outputScale = 1.0f / float(long(n));
    filterResponse.resize(n * 4, 0.0f);
    workBuffer.resize(n * 4, 0.0f);
    outputBuffer.resize(n, 0.0f);
    // A pure delay of n/2 samples until a response is designed.
    filterResponse[n >> 1] = 1.0f;
    fft(filterResponse.data(), n * 2, false);
  }

  TapeFilter::~TapeFilter()
  {
  }

  void TapeFilter::setFilterParameters(float sampleRate, float minFreq,
                                       float maxFreq)
  {
    const size_t  n = filterLength;
    const float   nf = float(long(n));
    const float   r = 1.0f / sampleRate;
    const long    e1 = roundBin(nf * minFreq * r);
    const long    e0 = roundBin(nf * minFreq * 0.25f * r);
    const long    f0 = roundBin(nf * maxFreq * r);
    const long    f1 = roundBin(nf * maxFreq * 4.0f * r);
    float   *buf = filterResponse.data();
    for (size_t i = 0; i < n * 4; i++)
      buf[i] = 0.0f;
    // Desired gains of the bins 0 .. n/2 of an n-point transform; the sign of
    // the odd bins alternates to centre the impulse response at sample n/2.
    for (long j = 0; j <= long(n >> 1); j++) {
      double  u = 0.0;
      if (j > e0 && j < f1) {
        u = 1.0 / double(long(n));
        if (j < e1) {
          double  s = std::sin(double(j - e0) * (M_PI * 0.5) / double(e1 - e0));
          u *= (s * s);
        }
        if (j > f0) {
          double  c = std::cos(double(j - f0) * (M_PI * 0.5) / double(f1 - f0));
          u *= (c * c);
        }
      }
      buf[j * 2] = float((j & 1) ? -u : u);
    }
    // n real taps, Hann window, zero padded to 2n, and their 2n-point spectrum.
    fft(buf, n, true);
    for (size_t i = 0; i < n; i++) {
      double  w = std::sin(double(long(i)) * M_PI / double(long(n)));
      buf[i] = float(double(buf[i]) * (w * w));
    }
    for (size_t i = n; i < n * 2; i++)
      buf[i] = 0.0f;
    fft(buf, n * 2, false);
  }

  void TapeFilter::processBlock_()
  {
    const size_t  n = filterLength;
    float   *buf = workBuffer.data();
    const float   *h = filterResponse.data();
    sampleCount = 0U;
    // The tail of the previous block's convolution overlaps this block.
    for (size_t i = 0; i < n; i++)
      outputBuffer[i] = buf[n + i];
    for (size_t i = n; i < n * 2; i++)
      buf[i] = 0.0f;
    fft(buf, n * 2, false);
    for (size_t i = 0; i <= n; i++) {
      double  re = double(buf[i * 2]) * double(h[i * 2])
                   - double(buf[i * 2 + 1]) * double(h[i * 2 + 1]);
      double  im = double(buf[i * 2]) * double(h[i * 2 + 1])
                   + double(buf[i * 2 + 1]) * double(h[i * 2]);
      buf[i * 2] = float(re);
      buf[i * 2 + 1] = float(im);
    }
    fft(buf, n * 2, true);
    for (size_t i = 0; i < n; i++)
      outputBuffer[i] += buf[i];
  }

  void TapeFilter::fft(float *buf, size_t n, bool isInverse)
  {
    if (!isPowerOfTwoInRange(n, 16, 65536))
      throw std::exception();
    if (!isInverse) {
      // n real samples become n complex values, moved from the end so that
      // nothing is overwritten before it is read.
      for (size_t i = n; i-- > 0; ) {
        buf[i * 2] = buf[i];
        buf[i * 2 + 1] = 0.0f;
      }
    }
    else {
      // Bins 0 .. n/2 are given; the rest is their conjugate mirror.
      buf[1] = 0.0f;
      buf[n + 1] = 0.0f;
      for (size_t i = (n >> 1) + 1; i < n; i++) {
        buf[i * 2] = buf[(n - i) * 2];
        buf[i * 2 + 1] = -buf[(n - i) * 2 + 1];
      }
    }
    // Bit-reversal permutation.
    for (size_t i = 0, j = 0; i < n; i++) {
      if (i < j) {
        float   tmp = buf[i * 2];
        buf[i * 2] = buf[j * 2];
        buf[j * 2] = tmp;
        tmp = buf[i * 2 + 1];
        buf[i * 2 + 1] = buf[j * 2 + 1];
        buf[j * 2 + 1] = tmp;
      }
      size_t  m = n >> 1;
      while (m >= 1 && (j & m) != 0) {
        j = j & (~m);
        m = m >> 1;
      }
      j = j | m;
    }
    // Radix-2 decimation-in-time butterflies.
    for (size_t half = 1; half < n; half <<= 1) {
      const double  a = M_PI / double(long(half));
      const double  stepRe = std::cos(a);
      const double  stepIm = (isInverse ? std::sin(a) : -std::sin(a));
      for (size_t g = 0; g < n; g += (half << 1)) {
        double  wRe = 1.0;
        double  wIm = 0.0;
        for (size_t k = 0; k < half; k++) {
          float   *p = buf + ((g + k) * 2);
          float   *q = p + (half * 2);
          double  tRe = double(q[0]) * wRe - double(q[1]) * wIm;
          double  tIm = double(q[0]) * wIm + double(q[1]) * wRe;
          double  pRe = double(p[0]);
          double  pIm = double(p[1]);
          q[0] = float(pRe - tRe);
          q[1] = float(pIm - tIm);
          p[0] = float(pRe + tRe);
          p[1] = float(pIm + tIm);
          double  nextRe = wRe * stepRe - wIm * stepIm;
          wIm = wRe * stepIm + wIm * stepRe;
          wRe = nextRe;
        }
      }
    }
    if (!isInverse) {
      buf[1] = 0.0f;
      buf[n + 1] = 0.0f;
    }
    else {
      for (size_t i = 0; i < n; i++)
        buf[i] = buf[i * 2];
      for (size_t i = n; i < n * 2; i++)
        buf[i] = 0.0f;
    }
  }

}       // namespace Tamrovex
