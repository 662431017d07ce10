#ifndef TAMROVEX_SIGNALVIEW_SIGNALRECORD_HPP
#define TAMROVEX_SIGNALVIEW_SIGNALRECORD_HPP

#include "signalview/SignalEnvelope.hpp"
#include "signalview/SignalLevelRuns.hpp"
#include "tape/TapeImage.hpp"
#include "tapecodec/TapeFile.hpp"
#include "tapecodec/TapeRescueReader.hpp"
#include "tapecodec/TapeSignal.hpp"
#include "tapecodec/TapeTrace.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tamrovex {

  // What one load of a tape image passed through, kept for pictures of its
  // signal (SignalPicture): the one-bit levels as runs, an envelope of the
  // values (for a sound file the filtered samples, else the levels), the
  // decoder's trace and what the second reader decided (when the load ran
  // it). Nothing is read from the image again for it, except
  // the samples of a sound file that a picture shows at full detail
  // (readSamples).
  //
  // Made before the load, which reads the record's image (getImage(): the
  // record and the load see one identified file) with getReadHooks(); the
  // record is complete once the decoder's signal has ended (also after a
  // cancel: it then holds what was read up to there). Costs, for a
  // recording at 44100 Hz with about 2400 periods a second: the runs about
  // 1 byte each (4800 a second of tape signal), the envelope 7.4 kB a
  // second, the trace 2 bytes a period (doc/signal-view.md).
  class SignalRecord {
   public:
    // The image as identified, with how a sound file is read; opens
    // nothing, throws nothing.
    explicit SignalRecord(const TapeImage& image);
    ~SignalRecord();

    // For the load (TapeImageReader::read); valid while the record lives.
    const TapeReadHooks *getReadHooks();

    // The image to load, and its name.
    const TapeImage& getImage() const;
    const std::string& getImageName() const;
    // The decoder's clock (set when the load starts).
    const TapeSignalClock& getClock() const;
    // One past the last sample the decoder read; 0 before the load ended.
    uint64_t getSignalEnd() const;
    bool isComplete() const;
    // A sound file: values are filtered samples, read again at full detail.
    // Otherwise values are the levels, which the runs hold exactly.
    bool isSoundFile() const;
    // The input filter's delay in samples of the sound file itself (3072
    // whatever the rate), 0 for other images.
    uint64_t getFilterDelayFileSamples() const;

    const SignalLevelRuns& getLevelRuns() const;
    const SignalEnvelope& getEnvelope() const;
    const TapeDecoderTrace& getTrace() const;
    // The stretches the second reader read, in the order read; empty when
    // the load ran without it (--strict) or it had nothing to read.
    const std::vector<TapeRescueSpan>& getRescueSpans() const;
    // Bytes held: runs, envelope, trace, and the detail read last.
    size_t getMemoryBytes() const;

    // False when the image is gone or is no longer the file that was loaded
    // (another file, size or modification time; TapeImage::isUnchanged).
    bool isImageUnchanged() const;
    // The values and levels of samples first ... first + n - 1, cut at the
    // end of the signal; returns how many. A sound file is read again there
    // (TapeSignalSource on the image: the same values and levels as the load
    // saw), with the stretch read last kept, so that a view moving over it
    // reads only what is new to it. Other images come from the runs. Throws
    // Exception("the image has changed since it was loaded") when
    // isImageUnchanged() is false, and the failures of opening the image
    // (openTapeFile).
    size_t readSamples(uint64_t first, size_t n, std::vector<float>& values,
                       std::vector<uint8_t>& levels) const;

   private:
    class Recorder;
    void readFromImage_(uint64_t first, size_t n) const;

    TapeImage image;
    TapeSignalClock clock;
    uint64_t signalEnd;
    bool complete;
    SignalLevelRuns runs;
    SignalEnvelope envelope;
    TapeDecoderTrace trace;
    std::vector<TapeRescueSpan> rescueSpans;
    std::unique_ptr<Recorder> recorder;
    TapeReadHooks hooks;
    // The re-reading of a sound file, opened at the first detail, and the
    // stretch it read last.
    mutable std::unique_ptr<TapeSignalSource> source;
    mutable uint64_t detailFirst;
    mutable std::vector<float> detailValues;
    mutable std::vector<uint8_t> detailLevels;

    SignalRecord(const SignalRecord&) = delete;
    SignalRecord& operator=(const SignalRecord&) = delete;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_SIGNALVIEW_SIGNALRECORD_HPP
