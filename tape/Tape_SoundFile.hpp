#ifndef TAMROVEX_TAPE_TAPE_SOUNDFILE_HPP
#define TAMROVEX_TAPE_TAPE_SOUNDFILE_HPP

#include "tape/Tape.hpp"
#include "tape/TapeFilter.hpp"

#include <cstdint>
#include <vector>

#include <sndfile.h>

namespace Tamrovex {

  // A sound file (anything libsndfile reads, in one of the accepted sample
  // formats) used as a tape: one channel is the signal, its 16-bit samples
  // are reduced to sampleSize bits, optionally after a band-pass filter.
  // The file is accessed in blocks of 1024 frames. It has no cue points and
  // is never created: recording overwrites the chosen channel of an existing
  // file (the other channels of each frame are kept).
  class Tape_SoundFile : public Tape {
   public:
    typedef Tamrovex::TapeFilter TapeFilter;
    // mode 0 or 1: read/write if allowed, else read-only; mode 2: read-only.
    // Only WAV files are opened for writing, and only those that libsndfile
    // can update in place without rewriting their header in a way that no
    // longer matches the data (as for floating point WAV files made by sox);
    // all others are opened read-only.
    // Floating point samples are scaled so that 1.0 is 32768.
    Tape_SoundFile(const char *fileName, int mode = 2, int bitsPerSample = 1);
    // Writes a pending block (a failure is ignored) and closes the file.
    ~Tape_SoundFile() override;
    // channel is limited to 0 .. nChannels - 1. When enableFilter is set, the
    // filter is designed for the file's sample rate and the band minFreq ..
    // maxFreq (Hz). Switching the filter off or on does not clear it.
    void setParameters(int channel, bool enableFilter,
                       float minFreq, float maxFreq);
    // Samples by which the signal played back lags the file: while the
    // filter is enabled its delay (one block plus half its length, see
    // TapeFilter), else 0. A place found in the signal is that much earlier
    // in the file.
    uint64_t getSignalDelaySamples() const;

   protected:
    void runOneSample_() override;

   public:
    // Stopping the motor writes a pending block.
    void setIsMotorOn(bool isOn) override;
    void stop() override;
    void seek(double t) override;
    // A sound file has no cue points: moves by t seconds (negative t taken as
    // 0) in the chosen direction.
    void seekToCuePoint(bool isForward, double t) override;

   private:
    // Moves to sample pos (limited to tapeLength), loading its block.
    void seek_(uint64_t pos);
    // Writes the block if dirty; throws on failure.
    void flushBuffer_();
    // Writes the block if dirty and returns false on failure; never throws.
    bool writeBuffer_();
    // Seeks the file to the block of tapePosition and reads it; frames not
    // read are filled with fillValue.
    void readBuffer_(int16_t fillValue);
    // Whole frames of 16-bit samples, converted from and to floating point
    // samples (full scale 1.0 = 32768) when the file holds those.
    sf_count_t readFrames_(sf_count_t nFrames);
    sf_count_t writeFrames_(sf_count_t nFrames);

    SNDFILE   *soundFile;
    std::vector<int16_t>  frameBuffer;  // 1024 frames, channels interleaved
    int32_t   nChannels;
    int32_t   channel;
    bool      isFilterEnabled;
    bool      isBufferDirty;
    TapeFilter  filter;
    // Conversion buffer for files of floating point samples (empty for all
    // others): libsndfile would convert them to 16 bits without scaling.
    std::vector<float>  floatBuffer;
  };

}       // namespace Tamrovex

#endif  // TAMROVEX_TAPE_TAPE_SOUNDFILE_HPP
