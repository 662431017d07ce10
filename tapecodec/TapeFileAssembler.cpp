// The assembly of files from the chunks of one image, with the marks and
// notes of chunks that went missing.

#include "tapecodec/TapeFileAssembler.hpp"

#include "tapecodec/TapeFormat.hpp"
#include "tapecodec/TapeInput.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Tamrovex {

  using TapeFormat::chunkBytes;
  using TapeFormat::nominalLeaderPeriodSeconds;

  // Marks of a file being assembled from chunks; its name is kept.
  static void resetWorkingFile(TapeFile& f)
  {
    f.fileData.clear();
    f.hasErrors = false;
    f.isComplete = false;
    f.isRecovered = false;
    f.headerFlags = 0xFF;
    f.headerTime = -1.0;
    f.dataChunkTimes.clear();
    f.errorTime = -1.0;
  }

  // Between two data chunks of a file that lie further apart than the
  // writer's gap and the shortest full chunk (TapeFormat) at nominal
  // speed, at least one full chunk is missing.
  static const double missingChunkSeconds =
      (TapeFormat::writerGapSamples + TapeFormat::shortestFullChunkSamples)
      / double(TapeFormat::imageSampleRate);
  // A lost leader counts when its period is within 12 % of the leader of
  // the chunk before or after it: runs of equal bits, at 0.8 or 1.2 times
  // the leader period, do not.
  static const double lostLeaderTolerance = 0.12;
  // Without a chunk to compare with, the tone must have a leader period
  // the decoder reads at all (a speed of about 75 % to 180 %), which the
  // pilot tones of other machines' tapes do not.
  static const double lostLeaderMinPeriodSeconds = 0.55 / 2400.0;
  static const double lostLeaderMaxPeriodSeconds = 1.35 / 2400.0;

  // Bits that begin within 0.1 s of a chunk's sync or of where its reading
  // stopped go on with that chunk: its own bits where another reading
  // placed the sync a little apart, its rest after the damage, or blocks
  // after a count byte misread (which the run-on check notes).
  static const double chunkContinuesSeconds = 0.1;
  // The longest a chunk's signal can last after its sync, in leader
  // periods: a full chunk of 0 bits, and 10 % for a speed that drifts
  // within the chunk.
  static const double longestChunkLeaderPeriods =
      double(TapeFormat::fullChunkBytes * TapeFormat::bitsPerByte)
      * TapeFormat::bit0Ratio * 1.1;
  // Signal that gave no chunk right after leader tone that gave none
  // (at most the leader tracker's gap of 960 periods later) is the rest
  // of the same lost chunk, which the tone's note already tells.
  static const double lostChunkGapLeaderPeriods = 960.0;

  static std::string formatSeconds(double t)
  {
    char tmp[32];
    std::snprintf(tmp, sizeof(tmp), "%.1f s", t);
    return std::string(tmp);
  }

  TapeFileAssembler::TapeFileAssembler(
      std::vector<std::unique_ptr<TapeFile>>& files_,
      const TapeSignalClock& clock_)
    : files(files_),
      firstIndex(files_.size()),
      clock(clock_),
      workingFile(new TapeFile()),
      afterHeader(false),
      headerPending(false),
      headerTime(-1.0),
      trouble(false),
      troubleTime(-1.0),
      previousEnd(-1.0),
      previousLeaderPeriod(-1.0),
      previousOwner(nullptr)
  {
    resetWorkingFile(*workingFile);
  }

  TapeFileAssembler::~TapeFileAssembler()
  {
  }

  void TapeFileAssembler::markWorkingFile_(double t, const std::string& text,
                                           TapeNoteKind k)
  {
    if (!trouble || (t >= 0.0 && (troubleTime < 0.0 || t < troubleTime)))
      troubleTime = t;
    trouble = true;
    workingFile->notes.push_back(TapeFileNote{ t, text, k });
  }

  void TapeFileAssembler::markListedFile_(TapeFile& f, double t,
                                          const std::string& text,
                                          TapeNoteKind k)
  {
    f.hasErrors = true;
    f.isComplete = false;
    if (f.errorTime < 0.0 || (t >= 0.0 && t < f.errorTime))
      f.errorTime = t;
    f.notes.push_back(TapeFileNote{ t, text, k });
  }

  void TapeFileAssembler::addStrayNote_(double t, const std::string& text,
                                        TapeNoteKind k)
  {
    if (files.size() > firstIndex)
      files.back()->notes.push_back(TapeFileNote{ t, text, k });
    else
      waitingNotes.push_back(TapeFileNote{ t, text, k });
  }

  void TapeFileAssembler::dropWorkingFile_(bool headerLost)
  {
    if (headerLost && headerPending) {
      addStrayNote_(headerTime,
                    "header of '" + workingFile->getFileName()
                        + "' not followed by its data",
                    TapeNoteKind::headerWithoutData);
    }
    for (const TapeFileNote& note : workingFile->notes)
      addStrayNote_(note.timeSeconds, note.text, note.kind);
    workingFile->notes.clear();
    headerPending = false;
    trouble = false;
    troubleTime = -1.0;
  }

  void TapeFileAssembler::closeWorkingFile_(bool hasErrors, double errorTime)
  {
    TapeFile& f = *workingFile;
    if (trouble) {
      hasErrors = true;
      if (errorTime < 0.0 || (troubleTime >= 0.0 && troubleTime < errorTime))
        errorTime = troubleTime;
    }
    f.hasErrors = hasErrors;
    f.errorTime = (hasErrors ? errorTime : -1.0);
    f.isComplete = (!hasErrors && afterHeader);
    if (files.size() == firstIndex) {
      f.notes.insert(f.notes.begin(), waitingNotes.begin(), waitingNotes.end());
      waitingNotes.clear();
    }
    files.push_back(std::move(workingFile));
    workingFile.reset(new TapeFile());
    headerPending = false;
    trouble = false;
    troubleTime = -1.0;
  }

  // What the search before this chunk passed over, and the gap from the
  // chunk before.
  void TapeFileAssembler::checkSignalBefore_(const TapeChunkRecord& input,
                                             bool isHeader)
  {
    double chunkTime = imageTime_(input.startTime);
    double leaderPeriod = input.leaderPeriod;
    if (input.previousRanOn) {
      const char *text = "bits go on after the last block of a chunk: its "
                         "count byte was misread, blocks are missing";
      const TapeNoteKind k = TapeNoteKind::bitsRunOn;
      if (previousOwner == workingFile.get())
        markWorkingFile_(previousEnd, text, k);
      else if (previousOwner)
        markListedFile_(*previousOwner, previousEnd, text, k);
      else
        addStrayNote_(previousEnd, text, k);
    }
    checkLostLeaders_(input);
    checkLostSignals_(input);
    if (chunkTime >= 0.0 && !isHeader && previousEnd >= 0.0
        && (afterHeader || !workingFile->fileData.empty())) {
      double speed = std::max(leaderPeriod, previousLeaderPeriod)
                     / nominalLeaderPeriodSeconds;
      double limit = missingChunkSeconds * speed;
      if (chunkTime - previousEnd > limit) {
        markWorkingFile_(previousEnd,
                         formatSeconds(chunkTime - previousEnd)
                             + " to the next data chunk, more than the "
                             + formatSeconds(limit)
                             + " a chunk and its gap take: a chunk is missing",
                         TapeNoteKind::missingChunk);
      }
    }
  }

  // A damaged chunk that gave nothing is worth a note only when leader tone
  // led to it: noise imitates a sync and the byte 6A now and then, and a
  // recording of something else would be full of such notes.
  static bool hadLeaderTone(const TapeChunkRecord& input)
  {
    return input.leaderTonePeriods >= double(TapeInput::minLostLeaderPeriods);
  }

  void TapeFileAssembler::addNote_(double t, const std::string& text,
                                   TapeNoteKind k)
  {
    if (workingFileIsOpen_())
      markWorkingFile_(t, text, k);
    else
      addStrayNote_(t, text, k);
  }

  void TapeFileAssembler::checkLostLeaders_(const TapeChunkRecord& input)
  {
    double leaderPeriod = input.leaderPeriod;
    for (const TapeLostLeader& l : input.lostLeaders) {
      bool matches = (previousLeaderPeriod < 0.0 && leaderPeriod < 0.0
                      && l.periodSeconds >= lostLeaderMinPeriodSeconds
                      && l.periodSeconds <= lostLeaderMaxPeriodSeconds);
      for (double ref : { previousLeaderPeriod, leaderPeriod }) {
        if (ref > 0.0
            && std::fabs(l.periodSeconds - ref) <= lostLeaderTolerance * ref) {
          matches = true;
        }
      }
      if (!matches)
        continue;
      std::string text = "leader tone of "
                         + formatSeconds(l.endTime - l.startTime)
                         + " gave no chunk";
      addNote_(imageTime_(l.startTime), text, TapeNoteKind::lostLeader);
      notedLeaders.push_back(
          Span{ imageTime_(l.startTime),
                imageTime_(l.endTime)
                    + lostChunkGapLeaderPeriods * l.periodSeconds });
    }
  }

  void TapeFileAssembler::checkLostSignals_(const TapeChunkRecord& input)
  {
    for (const TapeLostSignal& g : input.lostSignals) {
      double a = imageTime_(g.startTime);
      double b = imageTime_(g.endTime);
      if (continuesChunk_(a) || followsNotedLeader_(a, b))
        continue;
      addNote_(a, "tape signal of " + formatSeconds(b - a) + " gave no chunk",
               TapeNoteKind::signalWithoutChunk);
    }
  }

  bool TapeFileAssembler::continuesChunk_(double t) const
  {
    for (const Span& c : chunkSpans) {
      if (t >= c.start && t <= c.end)
        return true;
    }
    return false;
  }

  bool TapeFileAssembler::followsNotedLeader_(double a, double b) const
  {
    for (const Span& l : notedLeaders) {
      if (a <= l.end && b >= l.start)
        return true;
    }
    return false;
  }

  // A chunk read correctly goes on to where its reading stopped; a damaged
  // one that told of itself (leader tone led to it, or it gave data to a
  // file, which it marks) may go on for as long as any chunk, since the
  // rest of its signal was not read. A damaged chunk that noise imitated
  // (no tone, nothing kept) stands for no signal.
  void TapeFileAssembler::addChunkSpan_(const TapeChunkRecord& input,
                                        double chunkTime)
  {
    if (chunkTime < 0.0)
      return;
    double end = imageTime_(input.endTime) + chunkContinuesSeconds;
    if (input.result != 0) {
      if (!hadLeaderTone(input) && (input.isHeader || input.length == 0UL))
        return;
      double period = (input.leaderPeriod > 0.0 ? input.leaderPeriod
                                                : nominalLeaderPeriodSeconds);
      end = std::max(end, chunkTime + longestChunkLeaderPeriods * period);
    }
    chunkSpans.push_back(Span{ chunkTime - chunkContinuesSeconds, end });
  }

  void TapeFileAssembler::addHeaderChunk_(const TapeChunkRecord& input, int r,
                                          double chunkTime)
  {
    // A header while the file still expected data: the file is cut off.
    if (!workingFile->fileData.empty())
      closeWorkingFile_(true, chunkTime);
    else if (r == 0)
      dropWorkingFile_(true);  // a correct header replaces the name
    if (r != 0 && hadLeaderTone(input))
      addStrayNote_(chunkTime, "damaged header chunk",
                    TapeNoteKind::damagedHeader);
  }

  TapeFile *TapeFileAssembler::addDataChunk_(const TapeChunkRecord& input,
                                             int r, const unsigned char *buf,
                                             unsigned long n, double chunkTime)
  {
    if (n > chunkBytes)
      n = chunkBytes;
    TapeFile& f = *workingFile;
    f.fileData.insert(f.fileData.end(), buf, buf + n);
    f.isRecovered = f.isRecovered || input.isRecovered;
    if (chunkTime >= 0.0)
      f.dataChunkTimes.push_back(chunkTime);
    if (n > 0UL)
      headerPending = false;
    if (r == 0 && n == chunkBytes)
      return workingFile.get();  // a full chunk: the file goes on
    if (!f.fileData.empty()) {
      closeWorkingFile_(r != 0, r != 0 ? imageTime_(input.signalTime) : -1.0);
      return files.back().get();
    }
    if (r != 0 && hadLeaderTone(input)) {
      // A chunk that gave nothing is noted (at the end of the signal there
      // is none), but only the lost chunks of the three rules add marks.
      if (chunkTime >= 0.0 && workingFileIsOpen_())
        f.notes.push_back(TapeFileNote{ chunkTime, "damaged chunk gave no data",
                                        TapeNoteKind::damagedChunk });
      else if (chunkTime >= 0.0)
        addStrayNote_(chunkTime, "damaged chunk gave no data",
                      TapeNoteKind::damagedChunk);
    }
    else if (afterHeader && !trouble && r >= 0) {
      headerPending = false;  // a file of no bytes
    }
    else {
      // an empty chunk after lost ones, or on its own, or the end of the
      // signal after a header
      dropWorkingFile_(true);
    }
    return nullptr;
  }

  bool TapeFileAssembler::addChunk(const TapeChunkRecord& input)
  {
    const int r = input.result;
    const unsigned char *buf = input.bytes.data();
    const unsigned long n = input.length;
    const bool isHeader = input.isHeader;
    double chunkTime = imageTime_(input.startTime);
    // Bits that a search passed over just before the sync found (by the
    // second reader, which places the sync apart from the decoder) are the
    // chunk's own.
    addChunkSpan_(input, chunkTime);
    checkSignalBefore_(input, isHeader);
    TapeFile *owner = nullptr;
    if (isHeader)
      addHeaderChunk_(input, r, chunkTime);
    else
      owner = addDataChunk_(input, r, buf, n, chunkTime);
    previousEnd = imageTime_(input.endTime);
    if (chunkTime >= 0.0)
      previousLeaderPeriod = input.leaderPeriod;
    previousOwner = owner;
    if (owner == workingFile.get())
      return true;
    resetWorkingFile(*workingFile);
    if (r < 0) {
      dropWorkingFile_(true);
      return false;
    }
    afterHeader = (isHeader && r == 0);
    if (afterHeader) {
      // readChunk leaves a terminated name of at most 28 bytes at buf + 2.
      workingFile->setFileName(std::string((const char *) &(buf[2])));
      workingFile->headerFlags = (buf[0] == 0x00 ? 0x00 : 0xFF);
      workingFile->headerTime = chunkTime;
      workingFile->isRecovered = input.isRecovered;
      headerPending = true;
      headerTime = chunkTime;
    }
    return true;
  }

  std::vector<TapeFileNote> TapeFileAssembler::takeUnplacedNotes()
  {
    for (size_t i = firstIndex; i < files.size(); i++) {
      std::stable_sort(files[i]->notes.begin(), files[i]->notes.end(),
                       [](const TapeFileNote& a, const TapeFileNote& b) {
                         return a.timeSeconds < b.timeSeconds;
                       });
    }
    std::vector<TapeFileNote> v;
    v.swap(waitingNotes);
    std::stable_sort(v.begin(), v.end(),
                     [](const TapeFileNote& a, const TapeFileNote& b) {
                       return a.timeSeconds < b.timeSeconds;
                     });
    return v;
  }

}  // namespace Tamrovex
