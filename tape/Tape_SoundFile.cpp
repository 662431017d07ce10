#include "tape/Tape_SoundFile.hpp"

#include "common/Exception.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <type_traits>
#include <unistd.h>

#include <sndfile.h>

// The header counts frames without libsndfile's header.
static_assert(std::is_same<sf_count_t, int64_t>::value,
              "libsndfile counts frames in 64 bits");

namespace Tamrovex {

  // The handle the header keeps opaque.
  static inline SNDFILE *sndFile(void *handle)
  {
    return static_cast<SNDFILE *>(handle);
  }

  static const uint64_t blockFrames = 1024U;
  // Length of the band-pass filter (its transform block), in samples.
  static const size_t filterSamples = 2048U;
  static const uint64_t blockMask = ~uint64_t(blockFrames - 1U);
  // A filtered read-only file below minSlicingRate is played at the
  // smallest whole multiple of its rate that reaches interpolatedRate
  // (interpolated between its samples). Slicing at 22050 Hz and more is
  // fine; the interpolated signal is sliced as finely as a 44100 Hz
  // recording, which also reads fast and slow recordings as well as one.
  // The sample rates read, in Hz.
  static const int minFileSampleRate = 10000;
  static const int maxFileSampleRate = 120000;
  static const int64_t minSlicingRate = 22050;
  static const int64_t interpolatedRate = 44100;

  // Bits per sample in the file for each accepted libsndfile subtype, 0 for
  // a subtype that is refused.
  static uint32_t subtypeBitsPerSample(int format)
  {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
      return 8U;
    case SF_FORMAT_PCM_16:
      return 16U;
    case SF_FORMAT_PCM_24:
      return 24U;
    case SF_FORMAT_PCM_32:
      return 32U;
    case SF_FORMAT_PCM_U8:
      return 8U;
    case SF_FORMAT_FLOAT:
      return 32U;
    case SF_FORMAT_DOUBLE:
      return 64U;
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 8U;
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
      return 4U;
    // Lossy codecs, read only (they are never written in place): their
    // samples are decoded to 16 bits.
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_III:
      return 16U;
    }
    return 0U;
  }

  // Filtered values, rounded half away from zero. The limits are beyond the
  // 16-bit range, so they change nothing below other than keeping the
  // conversion defined.
  static inline int32_t roundFiltered(float y)
  {
    y = (y < 1000000.0f ? (y > -1000000.0f ? y : -1000000.0f) : 1000000.0f);
    return int32_t(y < 0.0f ? (y - 0.5f) : (y + 0.5f));
  }

  // A read/write open through libsndfile rewrites the file's header when the
  // file is closed, even if nothing was written. For some files made by other
  // programs (floating point WAV, 8-bit AIFF, AU) the rewritten header does
  // not match the data, and the file is damaged. This opens the file for
  // reading and writing through a virtual file that compares every write
  // with the bytes already there instead of writing it: the file may be
  // opened for writing only if libsndfile could open it so and its close
  // would leave the file unchanged.
  class ReadWriteProbe {
   public:
    ReadWriteProbe(std::FILE *f_)
      : f(f_),
        fileSize(0),
        position(0),
        isUnchanged(true)
    {
      if (std::fseek(f, 0L, SEEK_END) == 0) {
        long n = std::ftell(f);
        fileSize = sf_count_t(n > 0L ? n : 0L);
      }
    }
    static sf_count_t getFileLength(void *userData)
    {
      return static_cast<ReadWriteProbe *>(userData)->fileSize;
    }
    static sf_count_t seek(sf_count_t offset, int whence, void *userData)
    {
      ReadWriteProbe *p = static_cast<ReadWriteProbe *>(userData);
      sf_count_t base =
          (whence == SEEK_CUR ? p->position
                              : (whence == SEEK_END ? p->fileSize : 0));
      if (offset < -base)
        return -1;
      p->position = base + offset;
      return p->position;
    }
    static sf_count_t read(void *ptr, sf_count_t count, void *userData)
    {
      ReadWriteProbe *p = static_cast<ReadWriteProbe *>(userData);
      if (count <= 0 || p->position >= p->fileSize)
        return 0;
      if (count > p->fileSize - p->position)
        count = p->fileSize - p->position;
      if (std::fseek(p->f, long(p->position), SEEK_SET) != 0)
        return 0;
      size_t n = std::fread(ptr, 1, size_t(count), p->f);
      p->position += sf_count_t(n);
      return sf_count_t(n);
    }
    static sf_count_t write(const void *ptr, sf_count_t count, void *userData)
    {
      ReadWriteProbe *p = static_cast<ReadWriteProbe *>(userData);
      if (count <= 0)
        return 0;
      const unsigned char *src = static_cast<const unsigned char *>(ptr);
      unsigned char buf[512];
      sf_count_t done = 0;
      while (done < count && p->isUnchanged) {
        size_t n = size_t(count - done < 512 ? count - done : 512);
        if (std::fseek(p->f, long(p->position + done), SEEK_SET) != 0
            || std::fread(buf, 1, n, p->f) != n
            || std::memcmp(buf, src + done, n) != 0) {
          p->isUnchanged = false;
        }
        done += sf_count_t(n);
      }
      p->position += count;
      return count;
    }
    static sf_count_t tell(void *userData)
    {
      return static_cast<ReadWriteProbe *>(userData)->position;
    }
    std::FILE *f;
    sf_count_t fileSize;
    sf_count_t position;
    bool isUnchanged;
  };

  static bool isSafeToOpenForWriting(const char *fileName)
  {
    std::FILE *f = std::fopen(fileName, "r+b");
    if (!f)
      return false;
    bool isSafe = false;
    {
      ReadWriteProbe probe(f);
      SF_VIRTUAL_IO io;
      io.get_filelen = &ReadWriteProbe::getFileLength;
      io.seek = &ReadWriteProbe::seek;
      io.read = &ReadWriteProbe::read;
      io.write = &ReadWriteProbe::write;
      io.tell = &ReadWriteProbe::tell;
      SF_INFO info;
      std::memset(&info, 0, sizeof(info));
      SNDFILE *sf = sf_open_virtual(&io, SFM_RDWR, &info, &probe);
      if (sf) {
        sf_close(sf);
        isSafe = probe.isUnchanged;
      }
    }
    std::fclose(f);
    return isSafe;
  }

  // The fact after "invalid tape file sample rate": the rate, and the
  // range read.
  static std::string refusedRateDetail(int sampleRate)
  {
    return std::to_string(sampleRate) + " Hz ("
           + std::to_string(minFileSampleRate) + " to "
           + std::to_string(maxFileSampleRate) + " Hz are read)";
  }

  Tape_SoundFile::Tape_SoundFile(const char *fileName, int mode,
                                 int bitsPerSample)
    : Tape(bitsPerSample),
      soundFile(nullptr),
      nChannels(1),
      channel(0),
      isFilterEnabled(false),
      isBufferDirty(false),
      filter(filterSamples),
      fileSampleRate(0),
      fileFrames(0U),
      interpolationFactor(1U),
      subSample(0U),
      previousValue(0.0f),
      currentValue(0.0f),
      signalValue(0.0f),
      nextReadFrame(-1)
  {
    if (fileName == (char *) 0 || fileName[0] == '\0')
      throw Exception("invalid tape file name");
    if (mode < 0 || mode > 2)
      throw Exception("invalid tape open mode parameter");
    isReadOnly = (mode == 2);
    if (!isReadOnly) {
      // A sound file is never created: it must exist and be readable.
      std::FILE *f = std::fopen(fileName, "rb");
      if (!f)
        throw Exception("error opening tape file");
      std::fclose(f);
    }
    // The file is read and checked first; only a file that passes the
    // checks is opened for writing as well.
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    soundFile = sf_open(fileName, SFM_READ, &info);
    if (!soundFile)
      throw Exception("error opening tape file");
    const char *errorMessage = (char *) 0;
    std::string detail;
    if (info.frames < 0 || info.frames >= (sf_count_t(1) << 30)) {
      errorMessage = "invalid tape file length";
    }
    else if (info.samplerate < minFileSampleRate
             || info.samplerate > maxFileSampleRate) {
      errorMessage = "invalid tape file sample rate";
      detail = refusedRateDetail(info.samplerate);
    }
    else if (info.channels < 1 || info.channels > 16) {
      errorMessage = "invalid number of channels in tape file";
    }
    else if (!info.seekable) {
      errorMessage = "invalid tape file";
    }
    else if (subtypeBitsPerSample(info.format) == 0U) {
      errorMessage = "invalid tape file format";
    }
    if (errorMessage) {
      sf_close(sndFile(soundFile));
      soundFile = nullptr;
      if (!detail.empty())
        throw DetailedException(errorMessage, detail);
      throw Exception(errorMessage);
    }
    if (!isReadOnly) {
      SNDFILE *rw = (SNDFILE *) 0;
      SF_INFO rwInfo;
      std::memset(&rwInfo, 0, sizeof(rwInfo));
      // Only WAV files are written. libsndfile's read/write opening of other
      // containers has damaged files (AU, odd-length 8-bit AIFF) and, for a
      // crafted AIFF header, overrun its own header buffer; its WAV handling
      // is the most used and tested.
      int container = info.format & SF_FORMAT_TYPEMASK;
      if ((container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX)
          && isSafeToOpenForWriting(fileName)) {
        rw = sf_open(fileName, SFM_RDWR, &rwInfo);
      }
      // The same file seen the same way, or it stays read-only.
      if (rw && rwInfo.frames == info.frames
          && rwInfo.samplerate == info.samplerate
          && rwInfo.channels == info.channels && rwInfo.format == info.format
          && rwInfo.seekable) {
        sf_close(sndFile(soundFile));
        soundFile = rw;
      }
      else {
        if (rw)
          sf_close(rw);
        isReadOnly = true;
      }
    }
    tapeLength = uint64_t(info.frames);
    sampleRate = int64_t(info.samplerate);
    fileFrames = tapeLength;
    fileSampleRate = sampleRate;
    nChannels = int32_t(info.channels);
    fileBitsPerSample = subtypeBitsPerSample(info.format);
    frameBuffer.resize(size_t(nChannels) * blockFrames, int16_t(0));
    {
      // libsndfile converts floating point samples, also those that the
      // lossy codecs decode, to 16 bits without limiting them: the
      // overshoot of a loud square wave beyond full scale would wrap round
      // to the other sign.
      int subtype = info.format & SF_FORMAT_SUBMASK;
      if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE
          || subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS
          || subtype == SF_FORMAT_MPEG_LAYER_III) {
        floatBuffer.resize(frameBuffer.size(), 0.0f);
      }
    }
    readBuffer_(0);
  }

  Tape_SoundFile::~Tape_SoundFile()
  {
    if (soundFile) {
      (void) writeBuffer_();
      sf_close(sndFile(soundFile));
    }
  }

  void Tape_SoundFile::setParameters(int channel_, bool enableFilter,
                                     float minFreq, float maxFreq)
  {
    channel = int32_t(
        channel_ < 0 ? 0
                     : (channel_ >= nChannels ? (nChannels - 1) : channel_));
    isFilterEnabled = enableFilter;
    if (enableFilter)
      filter.setFilterParameters(float(fileSampleRate), minFreq, maxFreq);
    setInterpolation_(
        interpolationFactorOf(long(fileSampleRate), enableFilter, isReadOnly));
  }

  uint32_t Tape_SoundFile::interpolationFactorOf(long fileRate, bool isFiltered,
                                                 bool readOnly)
  {
    if (!isFiltered || !readOnly || fileRate <= 0L
        || int64_t(fileRate) >= minSlicingRate)
      return 1U;
    return uint32_t((interpolatedRate + int64_t(fileRate) - 1) / fileRate);
  }

  uint64_t Tape_SoundFile::getSignalDelaySamples() const
  {
    if (!isFilterEnabled)
      return 0U;
    uint64_t k = interpolationFactor;
    return (uint64_t(filterSamples + filterSamples / 2U) * k + (k - 1U));
  }

  int Tape_SoundFile::getChannelCount() const
  {
    return int(nChannels);
  }

  long Tape_SoundFile::getFileSampleRate() const
  {
    return long(fileSampleRate);
  }

  bool Tape_SoundFile::probeSoundFile(const char *fileName)
  {
    if (fileName == (char *) 0 || fileName[0] == '\0')
      return false;
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    SNDFILE *f = sf_open(fileName, SFM_READ, &info);
    if (f) {
      sf_close(f);
      // Headerless audio guessed from the file name alone.
      return ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RAW);
    }
    int err = sf_error((SNDFILE *) 0);
    return (err != SF_ERR_UNRECOGNISED_FORMAT && err != SF_ERR_SYSTEM);
  }

  // Whether a name ends in ".mp3" (any case): libsndfile gives such a file
  // to its MP3 decoder by the name alone.
  static bool hasMp3Name(const char *fileName)
  {
    size_t n = (fileName ? std::strlen(fileName) : 0U);
    return (n >= 4U && strcasecmp(fileName + (n - 4U), ".mp3") == 0);
  }

  bool Tape_SoundFile::probeSoundFile(int fd, const char *fileName,
                                      int& channels, long& fileSampleRate)
  {
    channels = 0;
    fileSampleRate = 0L;
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0)
      return false;
    // libsndfile closes the descriptor it is given (or not, by its last
    // argument); without a name it guesses nothing from one, so a file
    // that only its name makes sound (headerless audio) is not one here,
    // as in the probe by name.
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    SNDFILE *f = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (f) {
      sf_close(f);
      channels = info.channels;
      fileSampleRate = long(info.samplerate);
      return true;
    }
    int err = sf_error((SNDFILE *) 0);
    if (err == SF_ERR_UNRECOGNISED_FORMAT && hasMp3Name(fileName)) {
      // Only here is the name needed: an MP3 stream that its bytes alone
      // do not show.
      return probeSoundFile(fileName);
    }
    return (err != SF_ERR_UNRECOGNISED_FORMAT && err != SF_ERR_SYSTEM);
  }

  bool Tape_SoundFile::canReplay() const
  {
    return true;
  }

  void Tape_SoundFile::setInterpolation_(uint32_t factor)
  {
    if (factor == interpolationFactor)
      return;
    uint64_t frame = frameOfPosition_(tapePosition);
    interpolationFactor = factor;
    sampleRate = fileSampleRate * int64_t(factor);
    // Only read-only tapes are interpolated, so the file's length is that
    // of the tape; an interpolated one also plays out the filter's delay.
    if (factor == 1U)
      tapeLength = fileFrames;
    else
      tapeLength =
          (fileFrames + uint64_t(filterSamples + filterSamples / 2U)) * factor;
    tapePosition = frame * factor;
    subSample = 0U;
  }

  void Tape_SoundFile::runOneSample_()
  {
    if (interpolationFactor != 1U) {
      runInterpolated_();
      return;
    }
    int16_t *p = &(frameBuffer[size_t(tapePosition & (blockFrames - 1U))
                                   * size_t(nChannels)
                               + size_t(channel)]);
    int32_t s = *p;
    if (isRecordOn) {
      int32_t v = (inputSignal > 0 ? inputSignal : 0);
      int32_t maxLevel = (int32_t(1) << sampleSize) - 1;
      v = (v < maxLevel ? v : maxLevel);
      // Evenly spaced levels centred on 0: +-16384 for 1 bit,
      // -32640 .. +32640 in steps of 256 for 8 bits.
      *p = int16_t(v * (int32_t(65536) >> sampleSize) - int32_t(32768)
                   + (int32_t(32768) >> sampleSize));
      isBufferDirty = true;
    }
    // The filtered value stays in the filter (getSignalValue).
    if (isFilterEnabled)
      s = roundFiltered(filter.processSample(float(s)));
    else
      signalValue = float(s);
    s = s + 32768;
    s = (s > 0 ? (s < 65535 ? s : 65535) : 0);
    outputSignal = s >> (16 - sampleSize);
    uint64_t nextPosition = tapePosition + 1U;
    if (!isRecordOn && nextPosition > tapeLength)
      nextPosition = tapeLength;
    if ((nextPosition & blockMask) == (tapePosition & blockMask)) {
      tapePosition = nextPosition;
      return;
    }
    bool writeOk = writeBuffer_();
    tapePosition = nextPosition;
    readBuffer_(int16_t(-1));
    if (!writeOk)
      throw Exception("error writing tape file - is the disk full ?");
  }

  void Tape_SoundFile::runInterpolated_()
  {
    const uint32_t k = interpolationFactor;
    // The first sample of each frame takes the frame's filtered value; the
    // frame's samples then run from the previous value to it.
    if (subSample == 0U) {
      uint64_t frame = frameOfPosition_(tapePosition);
      int32_t s =
          frameBuffer[size_t(frame & (blockFrames - 1U)) * size_t(nChannels)
                      + size_t(channel)];
      previousValue = currentValue;
      currentValue = filter.processSample(float(s));
    }
    float y = currentValue;
    if (subSample + 1U < k) {
      float w = float(subSample + 1U) / float(k);
      y = previousValue + (currentValue - previousValue) * w;
    }
    subSample = (subSample + 1U < k ? subSample + 1U : 0U);
    signalValue = y;
    int32_t s = roundFiltered(y) + 32768;
    s = (s > 0 ? (s < 65535 ? s : 65535) : 0);
    outputSignal = s >> (16 - sampleSize);
    // Never recording: the position stops at the end.
    uint64_t nextPosition = tapePosition + 1U;
    if (nextPosition > tapeLength)
      nextPosition = tapeLength;
    if ((frameOfPosition_(nextPosition) & blockMask)
        == (frameOfPosition_(tapePosition) & blockMask)) {
      tapePosition = nextPosition;
      return;
    }
    tapePosition = nextPosition;
    readBuffer_(int16_t(-1));
  }

  void Tape_SoundFile::replayFrom(uint64_t sample)
  {
    flushBuffer_();
    const uint64_t k = interpolationFactor;
    const uint64_t n = filterSamples;
    uint64_t start = sample;
    if (isFilterEnabled) {
      // The filter runs once a frame, and each output depends on the two
      // blocks of frames before it. The first frame that must come out
      // right is the sample's, and for an interpolated signal the one
      // before it too.
      uint64_t frame = sample / k;
      if (k > 1U && frame > 0U)
        frame--;
      uint64_t firstBlock = (frame >= 2U * n ? (frame - 2U * n) / n : 0U);
      start = firstBlock * n * k;
      filter.clear();
    }
    previousValue = 0.0f;
    currentValue = 0.0f;
    signalValue = 0.0f;
    subSample = uint32_t(start % k);
    tapePosition = (start < tapeLength ? start : tapeLength);
    // As in a play from the start: the first block was read when the file
    // was opened (frames past the end as 0), every later one while playing
    // (frames past the end as -1).
    bool isFirstBlock = ((frameOfPosition_(tapePosition) & blockMask) == 0U);
    readBuffer_(int16_t(isFirstBlock ? 0 : -1));
    // Played as any sample is, with playback and the motor on and nothing
    // recorded; the switches are restored afterwards.
    const bool wasPlaying = isPlaybackOn;
    const bool wasRecording = isRecordOn;
    const bool wasMotorOn = isMotorOn;
    isPlaybackOn = true;
    isRecordOn = false;
    isMotorOn = true;
    Tape& tape = *this;
    for (; start < sample; start++)
      tape.runOneSample();
    isPlaybackOn = wasPlaying;
    isRecordOn = wasRecording;
    isMotorOn = wasMotorOn;
  }

  void Tape_SoundFile::setIsMotorOn(bool isOn)
  {
    Tape::setIsMotorOn(isOn);
    if (!isOn)
      flushBuffer_();
  }

  void Tape_SoundFile::stop()
  {
    Tape::stop();
    flushBuffer_();
  }

  void Tape_SoundFile::seek(double t)
  {
    uint64_t pos = 0U;
    if (t > 0.0) {
      double d = t * double(sampleRate) + 0.5;
      // Also catches values too large to convert, and NaN.
      if (!(d < double(tapeLength)))
        pos = tapeLength;
      else
        pos = uint64_t(d);
    }
    seek_(pos);
  }

  void Tape_SoundFile::seekToCuePoint(bool isForward, double t)
  {
    if (!(t > 0.0))
      t = 0.0;
    if (isForward)
      seek(getPosition() + t);
    else
      seek(getPosition() - t);
  }

  void Tape_SoundFile::seek_(uint64_t pos)
  {
    if (pos > tapeLength)
      pos = tapeLength;
    subSample = uint32_t(pos % interpolationFactor);
    if ((frameOfPosition_(pos) & blockMask)
        == (frameOfPosition_(tapePosition) & blockMask)) {
      tapePosition = pos;
      return;
    }
    bool writeOk = writeBuffer_();
    tapePosition = pos;
    readBuffer_(0);
    if (!writeOk)
      throw Exception("error writing tape file - is the disk full ?");
  }

  void Tape_SoundFile::flushBuffer_()
  {
    if (!writeBuffer_())
      throw Exception("error writing tape file - is the disk full ?");
  }

  bool Tape_SoundFile::writeBuffer_()
  {
    if (!isBufferDirty)
      return true;
    isBufferDirty = false;
    // Where libsndfile reads after a write is not known.
    nextReadFrame = -1;
    sf_count_t blockStart =
        sf_count_t(frameOfPosition_(tapePosition) & blockMask);
    if (sf_seek(sndFile(soundFile), blockStart, SEEK_SET) != blockStart)
      return false;
    sf_count_t n = writeFrames_(sf_count_t(blockFrames));
    if (n > 0 && uint64_t(blockStart + n) > tapeLength)
      tapeLength = uint64_t(blockStart + n);
    if (tapeLength > fileFrames)
      fileFrames = tapeLength;
    return (n == sf_count_t(blockFrames));
  }

  void Tape_SoundFile::readBuffer_(int16_t fillValue)
  {
    sf_count_t blockStart =
        sf_count_t(frameOfPosition_(tapePosition) & blockMask);
    sf_count_t n = 0;
    // Past the end of the file the seek fails, and nothing is read. Blocks
    // read one after another need no seek.
    if (nextReadFrame == blockStart
        || sf_seek(sndFile(soundFile), blockStart, SEEK_SET) == blockStart) {
      n = readFrames_(sf_count_t(blockFrames));
      if (n < 0)
        n = 0;
      else if (n > sf_count_t(blockFrames))
        n = sf_count_t(blockFrames);
      // After a short read the file's position is not relied on.
      nextReadFrame = (n == sf_count_t(blockFrames) ? blockStart + n : -1);
    }
    else {
      nextReadFrame = -1;
    }
    for (size_t i = size_t(n) * size_t(nChannels); i < frameBuffer.size(); i++)
      frameBuffer[i] = fillValue;
  }

  int64_t Tape_SoundFile::readFrames_(int64_t nFrames)
  {
    if (floatBuffer.empty())
      return sf_readf_short(sndFile(soundFile), frameBuffer.data(), nFrames);
    sf_count_t n =
        sf_readf_float(sndFile(soundFile), floatBuffer.data(), nFrames);
    for (sf_count_t i = 0; i < n * sf_count_t(nChannels); i++) {
      float x = floatBuffer[size_t(i)] * 32768.0f;
      // Out of range values (and NaN) are limited to the 16-bit range.
      int16_t s = 0;
      if (x >= 32767.0f)
        s = 32767;
      else if (x <= -32768.0f)
        s = -32768;
      else if (x == x)
        s = int16_t(std::lrint(x));
      frameBuffer[size_t(i)] = s;
    }
    return n;
  }

  int64_t Tape_SoundFile::writeFrames_(int64_t nFrames)
  {
    if (floatBuffer.empty())
      return sf_writef_short(sndFile(soundFile), frameBuffer.data(), nFrames);
    for (sf_count_t i = 0; i < nFrames * sf_count_t(nChannels); i++)
      floatBuffer[size_t(i)] =
          float(frameBuffer[size_t(i)]) * (1.0f / 32768.0f);
    return sf_writef_float(sndFile(soundFile), floatBuffer.data(), nFrames);
  }

}  // namespace Tamrovex
