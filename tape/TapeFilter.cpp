#include "tape/TapeFilter.hpp"

#include <cmath>
#include <cstring>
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
    spectrumRe.resize(n, 0.0);
    spectrumIm.resize(n, 0.0);
    resultRe.resize(n, 0.0);
    resultIm.resize(n, 0.0);
    stageTwiddleRe.resize(n, 1.0);
    stageTwiddleIm.resize(n, 0.0);
    for (size_t h = 1; h < n; h <<= 1) {
      for (size_t k = 0; k < h; k++) {
        double  a = -M_PI * double(long(k)) / double(long(h));
        stageTwiddleRe[h + k] = std::cos(a);
        stageTwiddleIm[h + k] = std::sin(a);
      }
    }
    splitTwiddles.resize(n * 2 + 2, 0.0);
    for (size_t k = 0; k <= n; k++) {
      double  a = -M_PI * double(long(k)) / double(long(n));
      splitTwiddles[k * 2] = std::cos(a);
      splitTwiddles[k * 2 + 1] = std::sin(a);
    }
    bitReversed.resize(n, 0U);
    for (size_t i = 0, j = 0; i < n; i++) {
      bitReversed[i] = uint32_t(j);
      size_t  m = n >> 1;
      while (m >= 1 && (j & m) != 0) {
        j = j & (~m);
        m = m >> 1;
      }
      j = j | m;
    }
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

  // One block: the n new input samples, padded with n zeros, are
  // transformed with 2n points, multiplied by filterResponse and transformed
  // back; the first half of the result completes outputBuffer, the second
  // half overlaps the next block.
  //
  // This computes what fft() would for the 2n real points, with n-point
  // complex transforms: the even samples are the real parts and the odd
  // samples the imaginary parts, and the halves of the spectrum are split
  // apart (and put together again before the inverse) with the 2n-point
  // twiddle factors. Results agree with the 2n-point transforms to within
  // rounding; all of this arithmetic is in double precision.
  void TapeFilter::processBlock_()
  {
    const size_t  n = filterLength;
    const size_t  half = n >> 1;
    float   *buf = workBuffer.data();
    const float   *h = filterResponse.data();
    const double  *w = splitTwiddles.data();
    const uint32_t  *rev = bitReversed.data();
    double  *zRe = spectrumRe.data();
    double  *zIm = spectrumIm.data();
    double  *rRe = resultRe.data();
    double  *rIm = resultIm.data();
    sampleCount = 0U;
    // The tail of the previous block's convolution overlaps this block.
    for (size_t i = 0; i < n; i++)
      outputBuffer[i] = buf[n + i];
    // 2n real samples as n complex values, placed in bit-reversed order for
    // the transform. The upper n samples are 0, and so are the complex values
    // n/2 .. n-1, whose bit-reversed places are the odd ones: the first stage
    // of the transform is done here, as a copy of each even value into the
    // odd place after it.
    for (size_t m = 0; m < half; m++) {
      const size_t  r = rev[m];
      zRe[r] = zRe[r + 1] = double(buf[m * 2]);
      zIm[r] = zIm[r + 1] = double(buf[m * 2 + 1]);
    }
    complexFFT_(zRe, zIm, false, true);
    // Bins k and n - k of the n-point transform give bins k and n - k of
    // the 2n-point transform of the real samples; multiply those by the
    // filter's bins, then fold them back for the n-point inverse.
    for (size_t k = 0; k <= half; k++) {
      // The partner bin; bin n of the n-point transform is bin 0.
      const size_t  j = n - k;
      const size_t  jz = j & (n - 1);
      double  zkRe = zRe[k];
      double  zkIm = zIm[k];
      double  zjRe = zRe[jz];
      double  zjIm = zIm[jz];
      // E = (Z[k] + conj(Z[j])) / 2 and O = -i (Z[k] - conj(Z[j])) / 2 are
      // the transforms of the even and of the odd samples; then
      // X[k] = E + W^k O and X[j] = conj(E - W^k O), with W = exp(-i pi / n).
      double  eRe = 0.5 * (zkRe + zjRe);
      double  eIm = 0.5 * (zkIm - zjIm);
      double  oRe = 0.5 * (zkIm + zjIm);
      double  oIm = -0.5 * (zkRe - zjRe);
      const double  wkRe = w[k * 2];
      const double  wkIm = w[k * 2 + 1];
      double  tRe = wkRe * oRe - wkIm * oIm;
      double  tIm = wkRe * oIm + wkIm * oRe;
      double  xkRe = eRe + tRe;
      double  xkIm = eIm + tIm;
      double  xjRe = eRe - tRe;
      double  xjIm = tIm - eIm;
      // The filter: Y = X H.
      double  hkRe = double(h[k * 2]);
      double  hkIm = double(h[k * 2 + 1]);
      double  hjRe = double(h[j * 2]);
      double  hjIm = double(h[j * 2 + 1]);
      double  ykRe = xkRe * hkRe - xkIm * hkIm;
      double  ykIm = xkRe * hkIm + xkIm * hkRe;
      double  yjRe = xjRe * hjRe - xjIm * hjIm;
      double  yjIm = xjRe * hjIm + xjIm * hjRe;
      // Folded for the n-point inverse, scaled so that the result is that
      // of the unnormalised 2n-point inverse:
      // Z'[k] = E' + i O', E' = Y[k] + conj(Y[j]), O' = (Y[k] - conj(Y[j]))
      // conj(W^k); and Z'[j] = conj(E') + i conj(O').
      double  e2Re = ykRe + yjRe;
      double  e2Im = ykIm - yjIm;
      double  dRe = ykRe - yjRe;
      double  dIm = ykIm + yjIm;
      double  o2Re = dRe * wkRe + dIm * wkIm;
      double  o2Im = dIm * wkRe - dRe * wkIm;
      if (k == 0) {
        // Bins 0 and n of the 2n-point transform are real.
        rRe[0] = ykRe + yjRe;
        rIm[0] = ykRe - yjRe;
        continue;
      }
      rRe[rev[k]] = e2Re - o2Im;
      rIm[rev[k]] = e2Im + o2Re;
      if (j != k) {
        rRe[rev[j]] = e2Re + o2Im;
        rIm[rev[j]] = o2Re - e2Im;
      }
    }
    complexFFT_(rRe, rIm, true, false);
    // Back to 2n real samples: the convolution, scaled by 2n like fft().
    for (size_t m = 0; m < half; m++) {
      outputBuffer[m * 2] += float(rRe[m]);
      outputBuffer[m * 2 + 1] += float(rIm[m]);
    }
    for (size_t m = half; m < n; m++) {
      buf[m * 2] = float(rRe[m]);
      buf[m * 2 + 1] = float(rIm[m]);
    }
  }

  // Two doubles processed at once (GCC and Clang vector extension).
  typedef double DoublePair __attribute__((vector_size(16)));

  static inline DoublePair loadPair(const double *p)
  {
    DoublePair  v;
    std::memcpy(&v, p, sizeof(v));
    return v;
  }

  static inline void storePair(double *p, DoublePair v)
  {
    std::memcpy(p, &v, sizeof(v));
  }

  void TapeFilter::complexFFT_(double *re, double *im, bool isInverse,
                               bool isFirstStageDone) const
  {
    const size_t  n = filterLength;
    const double  sign = (isInverse ? -1.0 : 1.0);
    // Half-sizes 1 and 2 have the twiddle factors 1 and -i (+i inverse).
    for (size_t g = 0; g < n; g += 4) {
      double  aRe = re[g];
      double  aIm = im[g];
      double  bRe = re[g + 1];
      double  bIm = im[g + 1];
      double  cRe = re[g + 2];
      double  cIm = im[g + 2];
      double  dRe = re[g + 3];
      double  dIm = im[g + 3];
      if (!isFirstStageDone) {
        double  tmp = aRe;
        aRe = tmp + bRe;
        bRe = tmp - bRe;
        tmp = aIm;
        aIm = tmp + bIm;
        bIm = tmp - bIm;
        tmp = cRe;
        cRe = tmp + dRe;
        dRe = tmp - dRe;
        tmp = cIm;
        cIm = tmp + dIm;
        dIm = tmp - dIm;
      }
      double  tRe = sign * dIm;
      double  tIm = -sign * dRe;
      re[g] = aRe + cRe;
      im[g] = aIm + cIm;
      re[g + 2] = aRe - cRe;
      im[g + 2] = aIm - cIm;
      re[g + 1] = bRe + tRe;
      im[g + 1] = bIm + tIm;
      re[g + 3] = bRe - tRe;
      im[g + 3] = bIm - tIm;
    }
    const DoublePair  signPair = { sign, sign };
    for (size_t h = 4; h < n; h <<= 1) {
      const double  *twRe = stageTwiddleRe.data() + h;
      const double  *twIm = stageTwiddleIm.data() + h;
      for (size_t g = 0; g < n; g += (h << 1)) {
        double  *pRe = re + g;
        double  *pIm = im + g;
        double  *qRe = pRe + h;
        double  *qIm = pIm + h;
        for (size_t k = 0; k < h; k += 2) {
          DoublePair  wr = loadPair(twRe + k);
          DoublePair  wi = loadPair(twIm + k) * signPair;
          DoublePair  xr = loadPair(qRe + k);
          DoublePair  xi = loadPair(qIm + k);
          DoublePair  tr = xr * wr - xi * wi;
          DoublePair  ti = xr * wi + xi * wr;
          DoublePair  ar = loadPair(pRe + k);
          DoublePair  ai = loadPair(pIm + k);
          storePair(qRe + k, ar - tr);
          storePair(qIm + k, ai - ti);
          storePair(pRe + k, ar + tr);
          storePair(pIm + k, ai + ti);
        }
      }
    }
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
