// What a load passed through: the recorder that fills the record, and the
// re-reading of a sound file at full detail.

#include "signalview/SignalRecord.hpp"

#include "common/Exception.hpp"

#include <algorithm>

namespace Tamrovex {

  // A sound file is read again this much beyond a stretch asked for, on
  // either side, so that a view moving a little reads nothing.
  static const uint64_t detailMarginSamples = 65536U;

  // Fills the record while the decoder reads (TapeSampleObserver).
  class SignalRecord::Recorder : public TapeSampleObserver {
   public:
    explicit Recorder(SignalRecord& r)
      : record(r)
    {
    }
    void beginSignal(const TapeSignalClock& clock, uint64_t) override
    {
      record.clock = clock;
    }
    void takeSamples(uint64_t, const float *values, const uint8_t *levels,
                     size_t n) override
    {
      // Both get the same n samples, so a sample number means the same place in the envelope and
      // in the runs.
      record.envelope.append(values, n);
      record.runs.appendLevels(levels, n);
    }
    void endSignal(uint64_t endSample) override
    {
      record.envelope.finish();
      record.runs.finish();
      record.signalEnd = endSample;
      record.complete = true;
    }

   private:
    SignalRecord& record;
  };

  SignalRecord::SignalRecord(const TapeImage& image_)
    : image(image_),
      signalEnd(0U),
      complete(false),
      recorder(new Recorder(*this)),
      detailFirst(0U)
  {
    // The hooks hold the addresses of this record's own members, so the record has to stay where
    // it is. The recorder took *this before construction ended, which works because it only keeps
    // the reference.
    hooks.trace = &trace;
    hooks.sampleObserver = recorder.get();
    hooks.rescueSpans = &rescueSpans;
  }

  // Defined here because the unique_ptr needs the complete Recorder type to delete it, and the
  // header only declares that class.
  SignalRecord::~SignalRecord()
  {
  }

  const TapeReadHooks *SignalRecord::getReadHooks()
  {
    return &hooks;
  }

  const TapeImage& SignalRecord::getImage() const
  {
    return image;
  }

  const std::string& SignalRecord::getImageName() const
  {
    return image.path;
  }

  const TapeSignalClock& SignalRecord::getClock() const
  {
    return clock;
  }

  uint64_t SignalRecord::getSignalEnd() const
  {
    return signalEnd;
  }

  bool SignalRecord::isComplete() const
  {
    return complete;
  }

  bool SignalRecord::isSoundFile() const
  {
    return image.isSoundFile();
  }

  uint64_t SignalRecord::getFilterDelayFileSamples() const
  {
    const long fileSampleRate = image.fileSampleRate;
    if (!image.isSoundFile() || fileSampleRate <= 0L || clock.sampleRate <= 0L)
      return 0U;
    // An interpolated signal runs at k times the file's rate, and its delay
    // is k times the filter's, plus k - 1 (Tape_SoundFile).
    uint64_t k = uint64_t(clock.sampleRate / fileSampleRate);
    // A signal rate below the file's gives 0 in the division above, and k is a divisor below.
    if (k < 1U)
      k = 1U;
    uint64_t d = clock.delaySamples;
    // For k = 2 a delay of 6145 gives (6145 - 1) / 2 = 3072. A delay shorter than k - 1 gives 0,
    // as the unsigned subtraction would wrap.
    return (d >= k - 1U ? (d - (k - 1U)) / k : 0U);
  }

  const SignalLevelRuns& SignalRecord::getLevelRuns() const
  {
    return runs;
  }

  const SignalEnvelope& SignalRecord::getEnvelope() const
  {
    return envelope;
  }

  const TapeDecoderTrace& SignalRecord::getTrace() const
  {
    return trace;
  }

  const std::vector<TapeRescueSpan>& SignalRecord::getRescueSpans() const
  {
    return rescueSpans;
  }

  size_t SignalRecord::getMemoryBytes() const
  {
    // Capacities are counted, not sizes, since vectors hold on to reserved memory; each span's
    // blocks are a separate allocation.
    size_t spanBytes = rescueSpans.capacity() * sizeof(TapeRescueSpan);
    for (const TapeRescueSpan& span : rescueSpans)
      spanBytes += span.blocks.capacity() * sizeof(TapeRescueSpan::Block);
    return sizeof(*this) + runs.getMemoryBytes() + envelope.getMemoryBytes()
           + trace.getMemoryBytes() + detailValues.capacity() * sizeof(float)
           + detailLevels.capacity() + spanBytes;
  }

  bool SignalRecord::isImageUnchanged() const
  {
    // An image with no identity to compare with counts as changed, so a sound file without one
    // cannot be read again.
    return image.hasIdentity && image.isUnchanged();
  }

  size_t SignalRecord::readSamples(uint64_t first, size_t n,
                                   std::vector<float>& values,
                                   std::vector<uint8_t>& levels) const
  {
    uint64_t end = runs.getSampleCount();
    // The count is compared with what remains, as first + n could overflow. Of 1000 samples, first
    // 900 with n 200 gives 100; a start at the end or beyond empties both vectors.
    if (first >= end)
      n = 0U;
    else if (uint64_t(n) > end - first)
      n = size_t(end - first);
    values.resize(n);
    levels.resize(n);
    if (n == 0U)
      return 0U;
    // This path does not look at the image, so it works even when the file is gone.
    if (!image.isSoundFile()) {
      runs.readLevels(first, n, levels.data());
      for (size_t i = 0; i < n; i++)
        values[i] = float(levels[i]);
      return n;
    }
    bool isKept = (first >= detailFirst
                   && first + n <= detailFirst + detailValues.size());
    if (!isKept)
      readFromImage_(first, n);
    size_t offset = size_t(first - detailFirst);
    std::copy(detailValues.begin() + long(offset),
              detailValues.begin() + long(offset + n), values.begin());
    std::copy(detailLevels.begin() + long(offset),
              detailLevels.begin() + long(offset + n), levels.begin());
    return n;
  }

  void SignalRecord::readFromImage_(uint64_t first, size_t n) const
  {
    // Checked before each refill, but not when the kept stretch serves the call.
    if (!isImageUnchanged())
      throw Exception("the image has changed since it was loaded");
    if (!source)
      source.reset(new TapeSignalSource(image));
    // For first 100000 and n 1000 in a long signal the stretch is 34464 to 166536.
    uint64_t from =
        (first > detailMarginSamples ? first - detailMarginSamples : 0U);
    uint64_t to = std::min(runs.getSampleCount(),
                           first + uint64_t(n) + detailMarginSamples);
    detailValues.resize(size_t(to - from));
    detailLevels.resize(size_t(to - from));
    source->seekSample(from);
    size_t got = source->read(detailValues.data(), detailLevels.data(),
                              size_t(to - from));
    // Cut to what was really read, so that the kept stretch does not claim samples the source did
    // not give.
    detailValues.resize(got);
    detailLevels.resize(got);
    detailFirst = from;
    // A read that ends in the margin after the request will do; one that stops before the last
    // sample asked for throws. In the example above, 65536 + 1000 samples are needed.
    if (got < size_t(first - from) + n)
      throw Exception("the image has changed since it was loaded");
  }

}  // namespace Tamrovex
