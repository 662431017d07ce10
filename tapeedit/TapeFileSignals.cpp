/*
 * Ties file addresses to shared signal records: loads and copies add entries, find looks them up,
 * and the map releases a record with its last entry.
 */
#include "tapeedit/TapeFileSignals.hpp"

#include <set>

namespace Tamrovex {

  TapeFileSignals::TapeFileSignals()
  {
  }

  void
  TapeFileSignals::addLoad(const std::shared_ptr<const SignalRecord>& record,
                           TapeFiles& files, int firstIndex)
  {
    for (int i = firstIndex; i < files.getFileCount(); i++) {
      const TapeFile *f = files.getFile(i);
      if (f)
        origins[f] = { record, findFileStretch(record->getTrace(),
                                               record->getRescueSpans(), *f) };
    }
  }

  void TapeFileSignals::copyOrigin(const TapeFile *from, const TapeFile *to)
  {
    auto it = origins.find(from);
    // Inserting leaves std::map iterators valid, so it->second can still be read.
    if (it != origins.end() && to)
      origins[to] = it->second;
  }

  void TapeFileSignals::forget(const TapeFile *file)
  {
    origins.erase(file);
  }

  const TapeFileSignal *TapeFileSignals::find(const TapeFile *file) const
  {
    auto it = origins.find(file);
    // The pointer reaches into the map, so it holds only until this entry is erased.
    return (it == origins.end() ? nullptr : &it->second);
  }

  size_t TapeFileSignals::getMemoryBytes() const
  {
    std::set<const SignalRecord *> seen;
    size_t n = 0U;
    for (const auto& entry : origins) {
      // True only for a record not yet seen: three files of one load count its bytes once.
      if (seen.insert(entry.second.record.get()).second)
        n += entry.second.record->getMemoryBytes();
    }
    return n;
  }

}  // namespace Tamrovex
