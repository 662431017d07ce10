#include "tapecodec/TapeImageReader.hpp"

#include "tapecodec/TapeFileAssembler.hpp"
#include "tapecodec/TapeInput.hpp"

#include <utility>

namespace Tamrovex {

  // The buffer of one chunk: the most a data chunk holds.
  static const size_t chunkBufferBytes = 4096U;

  TapeImageReader::TapeImageReader(const TapeImage& image_)
    : image(image_),
      secondReader(false),
      secondReaderCandidates(TapeRescueReader::maxCandidatesPerBlock)
  {
  }

  TapeImageReader::~TapeImageReader()
  {
  }

  void TapeImageReader::setSecondReader(bool isEnabled, int candidatesPerBlock)
  {
    secondReader = isEnabled;
    secondReaderCandidates = candidatesPerBlock;
  }

  // The decoder on the image.
  static std::unique_ptr<TapeInput> openDecoder(const TapeImage& image,
                                                ProgressReporter *progress)
  {
    // From here on the decoder owns the tape, also if its constructor
    // fails.
    return std::unique_ptr<TapeInput>(
        new TapeInput(openTapeFile(image).release(), progress));
  }

  bool TapeImageReader::read(ProgressReporter *progress,
                             const TapeReadHooks *hooks)
  {
    files.clear();
    unplacedNotes.clear();
    rescueStats = TapeRescueStats();
    endNote.clear();
    std::unique_ptr<TapeInput> input(openDecoder(image, progress));
    if (hooks) {
      input->setTrace(hooks->trace);
      input->setSampleObserver(hooks->sampleObserver);
    }
    std::vector<unsigned char> buf(chunkBufferBytes, 0);
    // Positions are given as places in the file (the signal of a filtered
    // sound file lags it).
    TapeFileAssembler assembler(files, input->getSignalClock());
    // Without the second reader each chunk goes to the assembly at once.
    // With it, so do the chunks up to the first one that needs it, one
    // behind (the next may tell of bits after it); from there on they wait
    // until the second reader has read again what needs it.
    std::vector<TapeChunkRecord> records;
    bool isHolding = false;
    while (true) {
      unsigned long n = 0UL;
      bool isHeader = false;
      int r = input->readChunk(&(buf.front()), n, isHeader);
      TapeChunkRecord record(
          TapeChunkRecord::fromInput(*input, r, &(buf.front()), n, isHeader));
      if (!secondReader) {
        if (!assembler.addChunk(record))
          break;
        continue;
      }
      isHolding = isHolding || record.needsSecondReader();
      records.push_back(std::move(record));
      if (!isHolding && records.size() > 1U) {
        assembler.addChunk(records.front());
        records.erase(records.begin());
      }
      if (r < 0)
        break;
    }
    bool isCancelled = input->isCancelled();
    endNote = input->getTape()->getEndNote();
    input.reset();
    if (secondReader && !isCancelled) {
      isCancelled = !rescueTapeChunks(records, image, progress, rescueStats,
                                      hooks ? hooks->rescueSpans : nullptr,
                                      secondReaderCandidates);
      for (const TapeChunkRecord& record : records) {
        if (isCancelled || !assembler.addChunk(record))
          break;
      }
    }
    std::vector<TapeFileNote> notes(assembler.takeUnplacedNotes());
    if (isCancelled) {
      files.clear();
      endNote.clear();
      return false;
    }
    unplacedNotes.swap(notes);
    return true;
  }

  const TapeImage& TapeImageReader::getImage() const
  {
    return image;
  }

  std::vector<std::unique_ptr<TapeFile>> TapeImageReader::takeFiles()
  {
    std::vector<std::unique_ptr<TapeFile>> taken;
    taken.swap(files);
    return taken;
  }

  const std::vector<TapeFileNote>& TapeImageReader::getUnplacedNotes() const
  {
    return unplacedNotes;
  }

  const TapeRescueStats& TapeImageReader::getRescueStats() const
  {
    return rescueStats;
  }

  const std::string& TapeImageReader::getEndNote() const
  {
    return endNote;
  }

}  // namespace Tamrovex
