#ifndef TAMROVEX_TAPE_TAPEFILTER_HPP
#define TAMROVEX_TAPE_TAPEFILTER_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tamrovex {

  // Band-pass input filter of the sound file tapes: an n-tap linear-phase FIR
  // filter designed in the frequency domain and applied by FFT convolution
  // (overlap-add, blocks of n samples, transforms of 2n points).
  //
  // The output lags the input by one block (n samples) plus the filter's own
  // delay of n/2 samples. A new filter is a pure delay of n/2 samples; its
  // pass-band gain (like that of a designed filter) is about 2, because the
  // transforms are not normalised and the output is divided by n only.
  // Known as Tape_SoundFile::TapeFilter.
  class TapeFilter {
   public:
    // n must be a power of two from 16 to 32768, else a plain std::exception
    // is thrown. All buffers are allocated here, once.
    TapeFilter(size_t n);
    virtual ~TapeFilter();
    // Designs the band-pass response: the high-pass edge rises from minFreq/4
    // to minFreq, the low-pass edge falls from maxFreq to 4 * maxFreq (Hz).
    // Samples already in the filter are kept.
    void setFilterParameters(float sampleRate, float minFreq, float maxFreq);
    // Empties the filter, keeping its response: from here on it filters as
    // a new filter designed the same way would, bit for bit. Each output
    // depends on the two input blocks before it, so a signal fed again from
    // one of its block boundaries (a multiple of n samples from where the
    // filter started) comes out exactly as the first time from 2n samples
    // after that boundary on.
    void clear();
    // Takes one input sample and returns one filtered sample.
    inline float processSample(float x)
    {
      if (sampleCount >= filterLength)
        processBlock_();
      workBuffer[sampleCount] = x;
      float y = outputBuffer[sampleCount];
      sampleCount++;
      return y * outputScale;
    }
    // processSample on each of the n samples of in, in order, its results
    // into out (which may be in itself): the same values, bit for bit, a
    // block of the filter at a time. out may be null: the results are
    // dropped (a run-up).
    void processSamples(const float *in, float *out, size_t n);
    // The sample that processSample returned last (0 before the first, and
    // after clear), bit for bit.
    inline float getLastOutput() const
    {
      if (sampleCount == 0U)
        return 0.0f;
      return outputBuffer[sampleCount - 1U] * outputScale;
    }
    // Unnormalised FFT of n points (a power of two, 16 to 65536, else a plain
    // std::exception). buf holds 2n floats.
    // Forward: n real samples in buf[0 .. n-1] in, n complex bins
    // (re, im interleaved) out; the imaginary parts of bins 0 and n/2 are 0.
    // Inverse: complex bins 0 .. n/2 in buf[0 .. n+1] in (the rest of the
    // spectrum is taken as their conjugate mirror), n real samples out in
    // buf[0 .. n-1], buf[n .. 2n-1] zeroed.
    static void fft(float *buf, size_t n, bool isInverse);

   private:
    // Convolves the complete input block and makes outputBuffer ready.
    void processBlock_();
    // Derives foldFactors from filterResponse.
    void prepareFold_();
    // Unnormalised complex FFT of n points, in double precision, in place on
    // separate real and imaginary parts that are already in bit-reversed
    // order; isFirstStageDone skips the butterflies of half-size 1.
    void complexFFT_(double *re, double *im, bool isInverse,
                     bool isFirstStageDone) const;

    size_t filterLength;  // n
    float outputScale;    // 1 / n
    // The filter's spectrum for a 2n-point transform: 2n complex values.
    std::vector<float> filterResponse;
    // Input block, then its transform and the convolution result; the upper
    // half keeps the tail of the previous block's convolution (4n floats).
    std::vector<float> workBuffer;
    // The filtered block being handed out (n floats).
    std::vector<float> outputBuffer;
    uint64_t sampleCount;  // position within the block, 0 .. n
    // The block convolution treats the 2n real samples as n complex values
    // and transforms those with n points (half the work of a 2n-point
    // complex transform); these are its tables and its buffer.
    std::vector<double> spectrumRe;  // forward transform, n values
    std::vector<double> spectrumIm;
    std::vector<double> resultRe;  // inverse transform, n values
    std::vector<double> resultIm;
    // exp(-i pi k / h) at index h + k, for each half-size h of the stages.
    std::vector<double> stageTwiddleRe;
    std::vector<double> stageTwiddleIm;
    // Between the forward and the inverse n-point transform, the spectrum
    // of the block is multiplied by the filter: new Z[k] = P[k] Z[k] +
    // Q[k] conj(Z[n - k]), with P and Q (complex, interleaved as P re, P im,
    // Q re, Q im for each k < n) made from filterResponse.
    std::vector<double> foldFactors;
    std::vector<uint32_t> bitReversed;  // bit-reversed index, k < n
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPE_TAPEFILTER_HPP
