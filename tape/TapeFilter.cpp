#include "tape/TapeFilter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace Tamrovex {

  static const double piValue = 3.14159265358979323846;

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
        double a = -piValue * double(long(k)) / double(long(h));
        stageTwiddleRe[h + k] = std::cos(a);
        stageTwiddleIm[h + k] = std::sin(a);
      }
    }
    foldFactors.resize(n * 4, 0.0);
    bitReversed.resize(n, 0U);
    for (size_t i = 0, j = 0; i < n; i++) {
      bitReversed[i] = uint32_t(j);
      size_t m = n >> 1;
      while (m >= 1 && (j & m) != 0) {
        j = j & (~m);
        m = m >> 1;
      }
      j = j | m;
    }
    prepareFold_();
  }

  TapeFilter::~TapeFilter()
  {
  }

  void TapeFilter::clear()
  {
    // The transform buffers are overwritten before every use; only the
    // input, the overlap and the output carry state.
    std::fill(workBuffer.begin(), workBuffer.end(), 0.0f);
    std::fill(outputBuffer.begin(), outputBuffer.end(), 0.0f);
    sampleCount = 0U;
  }

  void TapeFilter::setFilterParameters(float sampleRate, float minFreq,
                                       float maxFreq)
  {
    const size_t n = filterLength;
    const float nf = float(long(n));
    const float r = 1.0f / sampleRate;
    const long e1 = roundBin(nf * minFreq * r);
    const long e0 = roundBin(nf * minFreq * 0.25f * r);
    const long f0 = roundBin(nf * maxFreq * r);
    const long f1 = roundBin(nf * maxFreq * 4.0f * r);
    float *buf = filterResponse.data();
    for (size_t i = 0; i < n * 4; i++)
      buf[i] = 0.0f;
    // Desired gains of the bins 0 .. n/2 of an n-point transform; the sign of
    // the odd bins alternates to centre the impulse response at sample n/2.
    for (long j = 0; j <= long(n >> 1); j++) {
      double u = 0.0;
      if (j > e0 && j < f1) {
        u = 1.0 / double(long(n));
        if (j < e1) {
          double s =
              std::sin(double(j - e0) * (piValue * 0.5) / double(e1 - e0));
          u *= (s * s);
        }
        if (j > f0) {
          double c =
              std::cos(double(j - f0) * (piValue * 0.5) / double(f1 - f0));
          u *= (c * c);
        }
      }
      buf[j * 2] = float((j & 1) ? -u : u);
    }
    // n real taps, Hann window, zero padded to 2n, and their 2n-point spectrum.
    fft(buf, n, true);
    for (size_t i = 0; i < n; i++) {
      double w = std::sin(double(long(i)) * piValue / double(long(n)));
      buf[i] = float(double(buf[i]) * (w * w));
    }
    for (size_t i = n; i < n * 2; i++)
      buf[i] = 0.0f;
    fft(buf, n * 2, false);
    prepareFold_();
  }

  void TapeFilter::processSamples(const float *in, float *out, size_t n)
  {
    const size_t length = filterLength;
    size_t done = 0;
    while (done < n) {
      if (sampleCount >= length)
        processBlock_();
      const size_t at = size_t(sampleCount);
      const size_t run = std::min(n - done, length - at);
      // Each output is read before its place takes the input (in and out
      // may be one array).
      if (out) {
        for (size_t k = 0; k < run; k++) {
          const float x = in[done + k];
          out[done + k] = outputBuffer[at + k] * outputScale;
          workBuffer[at + k] = x;
        }
      }
      else {
        std::copy(in + done, in + done + run, workBuffer.begin() + long(at));
      }
      sampleCount += run;
      done += run;
    }
  }

  // The block's 2n real samples are transformed as n complex values Z (the
  // even samples the real parts, the odd ones the imaginary parts). With
  // W = exp(-i pi k / n), a = (1 - i W) / 2 and b = (1 + i W) / 2, bin k of
  // the 2n-point transform is X[k] = a Z[k] + b conj(Z[n-k]), and bin n - k
  // is conj(b Z[k] + a conj(Z[n-k])). After multiplying by the filter's bins
  // H, folding back with the conjugate factors gives the n complex values
  // whose unnormalised n-point inverse is the unnormalised 2n-point inverse
  // of X H (the convolution times 2n), even samples again in the real parts:
  //   Z'[k] = 2 conj(a) H[k] X[k] + 2 conj(b) conj(H[n-k] X[n-k])
  //         = P[k] Z[k] + Q[k] conj(Z[n-k]),
  //   P[k] = 2 (|a|^2 H[k] + |b|^2 conj(H[n-k])),
  //   Q[k] = 2 (conj(a) b H[k] + conj(b) a conj(H[n-k])).
  // Bins 0 and n of the response are real (the forward fft() makes them so).
  void TapeFilter::prepareFold_()
  {
    const size_t n = filterLength;
    const float *h = filterResponse.data();
    for (size_t k = 0; k < n; k++) {
      const size_t j = n - k;  // 1 .. n, a bin of 2n points
      double angle = -piValue * double(long(k)) / double(long(n));
      double wRe = std::cos(angle);
      double wIm = std::sin(angle);
      // a = (1 - i W) / 2 = (1 + wIm - i wRe) / 2; b = (1 - wIm + i wRe) / 2
      double aRe = 0.5 * (1.0 + wIm);
      double aIm = -0.5 * wRe;
      double bRe = 0.5 * (1.0 - wIm);
      double bIm = 0.5 * wRe;
      double aa = aRe * aRe + aIm * aIm;
      double bb = bRe * bRe + bIm * bIm;
      // conj(a) b and conj(b) a = conj(conj(a) b).
      double abRe = aRe * bRe + aIm * bIm;
      double abIm = aRe * bIm - aIm * bRe;
      double hkRe = double(h[k * 2]);
      double hkIm = (k == 0 ? 0.0 : double(h[k * 2 + 1]));
      double hjRe = double(h[j * 2]);
      double hjIm = (j == n ? 0.0 : -double(h[j * 2 + 1]));  // conj(H[j])
      double *f = &(foldFactors[k * 4]);
      f[0] = 2.0 * (aa * hkRe + bb * hjRe);
      f[1] = 2.0 * (aa * hkIm + bb * hjIm);
      f[2] = 2.0 * ((abRe * hkRe - abIm * hkIm) + (abRe * hjRe + abIm * hjIm));
      f[3] = 2.0 * ((abRe * hkIm + abIm * hkRe) + (abRe * hjIm - abIm * hjRe));
    }
  }

  // One block: the n new input samples, padded with n zeros, are
  // transformed with 2n points, multiplied by filterResponse and transformed
  // back; the first half of the result completes outputBuffer, the second
  // half overlaps the next block.
  //
  // This computes what fft() would for the 2n real points, with n-point
  // complex transforms (half the work): the even samples are the real parts
  // and the odd samples the imaginary parts, and the multiplication by the
  // 2n-point response becomes the fold of prepareFold_. Results agree with
  // the 2n-point transforms to within rounding; all of this arithmetic is in
  // double precision, with exact twiddle factors from tables.
  void TapeFilter::processBlock_()
  {
    const size_t n = filterLength;
    const size_t half = n >> 1;
    float *buf = workBuffer.data();
    const uint32_t *rev = bitReversed.data();
    double *zRe = spectrumRe.data();
    double *zIm = spectrumIm.data();
    double *rRe = resultRe.data();
    double *rIm = resultIm.data();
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
      const size_t r = rev[m];
      zRe[r] = zRe[r + 1] = double(buf[m * 2]);
      zIm[r] = zIm[r + 1] = double(buf[m * 2 + 1]);
    }
    complexFFT_(zRe, zIm, false, true);
    // The filter, applied to the n-point spectrum (see prepareFold_); the
    // result goes into bit-reversed order for the inverse transform.
    const double *f = foldFactors.data();
    for (size_t k = 0; k < n; k++) {
      const size_t j = (n - k) & (n - 1);
      double zkRe = zRe[k];
      double zkIm = zIm[k];
      double zjRe = zRe[j];
      double zjIm = -zIm[j];
      const double *p = f + (k * 4);
      rRe[rev[k]] = (p[0] * zkRe - p[1] * zkIm) + (p[2] * zjRe - p[3] * zjIm);
      rIm[rev[k]] = (p[0] * zkIm + p[1] * zkRe) + (p[2] * zjIm + p[3] * zjRe);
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
    DoublePair v;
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
    const size_t n = filterLength;
    const double sign = (isInverse ? -1.0 : 1.0);
    // Half-sizes 1 and 2 have the twiddle factors 1 and -i (+i inverse).
    for (size_t g = 0; g < n; g += 4) {
      double aRe = re[g];
      double aIm = im[g];
      double bRe = re[g + 1];
      double bIm = im[g + 1];
      double cRe = re[g + 2];
      double cIm = im[g + 2];
      double dRe = re[g + 3];
      double dIm = im[g + 3];
      if (!isFirstStageDone) {
        double tmp = aRe;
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
      double tRe = sign * dIm;
      double tIm = -sign * dRe;
      re[g] = aRe + cRe;
      im[g] = aIm + cIm;
      re[g + 2] = aRe - cRe;
      im[g + 2] = aIm - cIm;
      re[g + 1] = bRe + tRe;
      im[g + 1] = bIm + tIm;
      re[g + 3] = bRe - tRe;
      im[g + 3] = bIm - tIm;
    }
    const DoublePair signPair = { sign, sign };
    const double *tableRe = stageTwiddleRe.data();
    const double *tableIm = stageTwiddleIm.data();
    size_t h = 4;
    // Two stages (half-sizes h and 2h) in one pass over the data, on groups
    // of four values h apart, two of those groups at a time.
    for (; (h << 1) < n; h <<= 2) {
      for (size_t g = 0; g < n; g += (h << 2)) {
        double *r0 = re + g;
        double *i0 = im + g;
        for (size_t k = 0; k < h; k += 2) {
          DoublePair w1r = loadPair(tableRe + h + k);
          DoublePair w1i = loadPair(tableIm + h + k) * signPair;
          DoublePair w2r = loadPair(tableRe + 2 * h + k);
          DoublePair w2i = loadPair(tableIm + 2 * h + k) * signPair;
          DoublePair w3r = loadPair(tableRe + 3 * h + k);
          DoublePair w3i = loadPair(tableIm + 3 * h + k) * signPair;
          DoublePair x0r = loadPair(r0 + k);
          DoublePair x0i = loadPair(i0 + k);
          DoublePair x1r = loadPair(r0 + h + k);
          DoublePair x1i = loadPair(i0 + h + k);
          DoublePair x2r = loadPair(r0 + 2 * h + k);
          DoublePair x2i = loadPair(i0 + 2 * h + k);
          DoublePair x3r = loadPair(r0 + 3 * h + k);
          DoublePair x3i = loadPair(i0 + 3 * h + k);
          // Half-size h: pairs (0, 1) and (2, 3), twiddle w1.
          DoublePair tr = x1r * w1r - x1i * w1i;
          DoublePair ti = x1r * w1i + x1i * w1r;
          DoublePair a0r = x0r + tr;
          DoublePair a0i = x0i + ti;
          DoublePair a1r = x0r - tr;
          DoublePair a1i = x0i - ti;
          tr = x3r * w1r - x3i * w1i;
          ti = x3r * w1i + x3i * w1r;
          DoublePair a2r = x2r + tr;
          DoublePair a2i = x2i + ti;
          DoublePair a3r = x2r - tr;
          DoublePair a3i = x2i - ti;
          // Half-size 2h: pairs (0, 2) with w2 and (1, 3) with w3.
          tr = a2r * w2r - a2i * w2i;
          ti = a2r * w2i + a2i * w2r;
          storePair(r0 + k, a0r + tr);
          storePair(i0 + k, a0i + ti);
          storePair(r0 + 2 * h + k, a0r - tr);
          storePair(i0 + 2 * h + k, a0i - ti);
          tr = a3r * w3r - a3i * w3i;
          ti = a3r * w3i + a3i * w3r;
          storePair(r0 + h + k, a1r + tr);
          storePair(i0 + h + k, a1i + ti);
          storePair(r0 + 3 * h + k, a1r - tr);
          storePair(i0 + 3 * h + k, a1i - ti);
        }
      }
    }
    // A last single stage when the number of stages left was odd.
    for (; h < n; h <<= 1) {
      const double *twRe = tableRe + h;
      const double *twIm = tableIm + h;
      for (size_t g = 0; g < n; g += (h << 1)) {
        double *pRe = re + g;
        double *pIm = im + g;
        double *qRe = pRe + h;
        double *qIm = pIm + h;
        for (size_t k = 0; k < h; k += 2) {
          DoublePair wr = loadPair(twRe + k);
          DoublePair wi = loadPair(twIm + k) * signPair;
          DoublePair xr = loadPair(qRe + k);
          DoublePair xi = loadPair(qIm + k);
          DoublePair tr = xr * wr - xi * wi;
          DoublePair ti = xr * wi + xi * wr;
          DoublePair ar = loadPair(pRe + k);
          DoublePair ai = loadPair(pIm + k);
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
      for (size_t i = n; i-- > 0;) {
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
        float tmp = buf[i * 2];
        buf[i * 2] = buf[j * 2];
        buf[j * 2] = tmp;
        tmp = buf[i * 2 + 1];
        buf[i * 2 + 1] = buf[j * 2 + 1];
        buf[j * 2 + 1] = tmp;
      }
      size_t m = n >> 1;
      while (m >= 1 && (j & m) != 0) {
        j = j & (~m);
        m = m >> 1;
      }
      j = j | m;
    }
    // Radix-2 decimation-in-time butterflies.
    for (size_t half = 1; half < n; half <<= 1) {
      const double a = piValue / double(long(half));
      const double stepRe = std::cos(a);
      const double stepIm = (isInverse ? std::sin(a) : -std::sin(a));
      for (size_t g = 0; g < n; g += (half << 1)) {
        double wRe = 1.0;
        double wIm = 0.0;
        for (size_t k = 0; k < half; k++) {
          float *p = buf + ((g + k) * 2);
          float *q = p + (half * 2);
          double tRe = double(q[0]) * wRe - double(q[1]) * wIm;
          double tIm = double(q[0]) * wIm + double(q[1]) * wRe;
          double pRe = double(p[0]);
          double pIm = double(p[1]);
          q[0] = float(pRe - tRe);
          q[1] = float(pIm - tIm);
          p[0] = float(pRe + tRe);
          p[1] = float(pIm + tIm);
          double nextRe = wRe * stepRe - wIm * stepIm;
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

}  // namespace Tamrovex
