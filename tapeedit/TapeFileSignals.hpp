#ifndef TAMROVEX_TAPEEDIT_TAPEFILESIGNALS_HPP
#define TAMROVEX_TAPEEDIT_TAPEFILESIGNALS_HPP

#include "signalview/SignalPlaces.hpp"
#include "signalview/SignalRecord.hpp"
#include "tapecodec/TapeFile.hpp"

#include <cstddef>
#include <map>
#include <memory>

namespace Tamrovex {

  // Where a file of the list came from: the record of the load of its image
  // (shared by every file of that load and by their copies) and the
  // stretch of signal its chunks lie in.
  struct TapeFileSignal {
    std::shared_ptr<const SignalRecord> record;
    SignalStretch stretch;
  };

  // The origins of the files in the editor's list, kept beside the list
  // (TapeFile itself knows nothing of signal pictures). Keyed by the file
  // object, which the list keeps at one address until it is removed; a
  // file without an entry (imported, or loaded before records were kept)
  // has no signal. A record lives as long as one of its files does: for a
  // 30-minute 44.1 kHz recording about 26 MB (README, "the Signal window").
  class TapeFileSignals {
   public:
    TapeFileSignals();
    // The files files.getFile(firstIndex) ... up to the end of the list
    // came from the load that filled record: each gets the record and the
    // stretch of its chunks in the record's trace and the second reader's
    // spans (findFileStretch).
    void addLoad(const std::shared_ptr<const SignalRecord>& record,
                 TapeFiles& files, int firstIndex);
    // A copy of a file (Duplicate) comes from where the original came from.
    void copyOrigin(const TapeFile *from, const TapeFile *to);
    // Before a file is deleted: its address may be reused by a later file.
    void forget(const TapeFile *file);
    // Null for a file without an origin (and for null).
    const TapeFileSignal *find(const TapeFile *file) const;
    // Bytes held by the distinct records (SignalRecord::getMemoryBytes).
    size_t getMemoryBytes() const;

   private:
    std::map<const TapeFile *, TapeFileSignal> origins;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPEEDIT_TAPEFILESIGNALS_HPP
