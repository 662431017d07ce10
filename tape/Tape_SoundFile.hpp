#ifndef TAMROVEX_TAPE_TAPE_SOUNDFILE_HPP
#define TAMROVEX_TAPE_TAPE_SOUNDFILE_HPP

#include "tape/Tape.hpp"
#include "tape/TapeFilter.hpp"

#include <cstdint>
#include <vector>

namespace Tamrovex {

  // A sound file (anything libsndfile reads, in one of the accepted sample
  // formats) used as a tape: one channel is the signal, its 16-bit samples
  // are reduced to sampleSize bits, optionally after a band-pass filter.
  // Recordings in the lossy codecs Ogg Vorbis, Opus and MP3 (MPEG layer III)
  // are taken too, always read-only, their samples decoded to 16 bits.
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
    // A file outside 10000 ... 120000 Hz is refused with a DetailedException
    // that names its rate: "invalid tape file sample rate: 8000 Hz (10000 to
    // 120000 Hz are read)".
    Tape_SoundFile(const char *fileName, int mode = 2, int bitsPerSample = 1);
    // Writes a pending block (a failure is ignored) and closes the file.
    ~Tape_SoundFile() override;
    // channel is limited to 0 .. nChannels - 1. When enableFilter is set, the
    // filter is designed for the file's sample rate and the band minFreq ..
    // maxFreq (Hz). Switching the filter off or on does not clear it.
    //
    // A read-only file of less than 22050 Hz, filtered, is played at the
    // smallest whole multiple of its rate that reaches 44100 Hz
    // (getSampleRate() reports it: 4 times 11025 Hz, 3 times 16000 Hz): the
    // filtered signal is interpolated linearly between the file's samples,
    // so that its zero crossings fall between them as in the recording
    // instead of being rounded to whole samples, which at these rates throws
    // periods out of the decoder's windows. The last sample of each frame is
    // the file's own filtered sample. Such a tape also plays the filter's
    // delay beyond the file's end, so that the whole recording comes out.
    // Position and length in seconds keep their meaning. All other files
    // play at their own rate, one sample a frame.
    void setParameters(int channel, bool enableFilter, float minFreq,
                       float maxFreq);
    // The samples of the signal per frame of a file of fileRate Hz that
    // setParameters chooses: the whole multiple for a filtered read-only
    // file below 22050 Hz, else 1.
    static uint32_t interpolationFactorOf(long fileRate, bool isFiltered,
                                          bool readOnly);
    // Samples (at getSampleRate()) by which the signal played back lags the
    // file: while the filter is enabled its delay (one block plus half its
    // length, see TapeFilter, in the file's samples) plus, for an
    // interpolated signal, one file sample less one tape sample; else 0. A
    // place found in the signal is that much earlier in the file.
    uint64_t getSignalDelaySamples() const override;
    // Channels in the file, 1 to 16.
    int getChannelCount() const override;
    // The sample rate of the file itself (getSampleRate() may be a multiple
    // of it, see setParameters).
    long getFileSampleRate() const override;
    // The sample last played as a number, before it was reduced to levels:
    // the filtered sample (interpolated, for an interpolated signal) while
    // the filter is enabled, else the channel's own sample. The scale is the
    // file's 16 bits (full scale 32768): a 1-bit level is 1 for a value that
    // rounds to 0 or more. 0 before the first sample.
    inline float getSignalValue() const override
    {
      // A signal played one sample a frame keeps its filtered value in the
      // filter, which costs nothing while nobody asks.
      if (isFilterEnabled && interpolationFactor == 1U)
        return filter.getLastOutput();
      return signalValue;
    }
    // For reading the signal again at a place: moves to where playing from
    // the start would be after `sample` samples (at getSampleRate(); past
    // the end the signal goes on as a play does, at the end), with the
    // filter emptied at the last of its block boundaries at least two blocks
    // before and run up to there. Every sample played from here on, and its
    // getSignalValue(), then equal those of a play from the start after
    // setParameters. That costs up to three blocks of the filter (6143
    // frames of the file). Exact as far as libsndfile reads the same samples
    // after a seek as in one pass: PCM, floating point and ADPCM files, not
    // always lossy ones (a seek in an MP3 file lands some samples off).
    // Nothing is recorded on the way; a pending block is written first
    // ("error writing tape file - is the disk full ?").
    void replayFrom(uint64_t sample) override;
    // True: a sound file can be entered at any place.
    bool canReplay() const override;
    // The probe of this reader: true when libsndfile recognises the file
    // as a sound file, whatever the constructor's checks then make of it:
    // libsndfile opens it, or fails with an error of the format it took it
    // for (a damaged header, an unsupported encoding; also a file named
    // .mp3 that its MP3 decoder refuses). False when libsndfile recognises
    // no format in it (also when it would take it for headerless audio from
    // its name alone, as with .au, .snd, .gsm and .vox), and when the file
    // cannot be read. Opens the file once; throws nothing.
    static bool probeSoundFile(const char *fileName);
    // The same probe on a file already open as fd (read from its start; the
    // descriptor stays open), for identifying an image with one open of its
    // name. fileName gives the name's part of the probe: a name ending in
    // .mp3 is tried by name when the bytes alone are not recognised. On
    // true, channels and fileSampleRate are the file's when libsndfile
    // opened it (0 when it recognised the file but refused it).
    static bool probeSoundFile(int fd, const char *fileName, int& channels,
                               long& fileSampleRate);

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
    int64_t readFrames_(int64_t nFrames);
    int64_t writeFrames_(int64_t nFrames);
    // One sample of an interpolated signal (see setParameters).
    void runInterpolated_();
    // Switches between playing one sample a frame and interpolating,
    // keeping the place in the file.
    void setInterpolation_(uint32_t factor);
    // The frame of a tape position.
    inline uint64_t frameOfPosition_(uint64_t pos) const
    {
      return (pos / interpolationFactor);
    }

    // libsndfile's handle (a SNDFILE), kept opaque here so that its header
    // stays inside this reader's source.
    void *soundFile;
    std::vector<int16_t> frameBuffer;  // 1024 frames, channels interleaved
    int32_t nChannels;
    int32_t channel;
    bool isFilterEnabled;
    bool isBufferDirty;
    TapeFilter filter;
    // Conversion buffer for files of floating point samples (empty for all
    // others): libsndfile would convert them to 16 bits without scaling.
    std::vector<float> floatBuffer;
    // The file's own rate and frame count (tapeLength may be a multiple).
    int64_t fileSampleRate;
    uint64_t fileFrames;
    // Tape samples per frame: 1, or the factor of an interpolated signal.
    uint32_t interpolationFactor;
    // Interpolated signal: the sample within the current frame, and the
    // filtered values of the previous and the current frame.
    uint32_t subSample;
    float previousValue;
    float currentValue;
    // What getSignalValue() returns, unless the filter holds it.
    float signalValue;
    // Frame at which libsndfile will read next, or -1 when not known (a
    // block was written, or a seek or read failed): a read from there needs
    // no seek. In an MP3 file a seek costs several times the read of a
    // block, and lands some samples off.
    int64_t nextReadFrame;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPE_TAPE_SOUNDFILE_HPP
