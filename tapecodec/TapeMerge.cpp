#include "tapecodec/TapeMerge.hpp"

#include "tapecodec/TapeFormat.hpp"
#include "tapecodec/TapeRescueReader.hpp"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace Tamrovex {

  using TapeFormat::chunkBytes;
  static const int maxBlocks = TapeFormat::maxDataBlocks;
  // Alignment scores: a match at all, two correct headers of one name, and
  // each block read correctly and identically in both copies.
  static const double matchScore = 1.0;
  static const double nameScore = 4.0;
  static const double blockScore = 1.0;
  static const double lostChunkScore = 0.5;
  static const double impossible = -1.0;
  // What a search for a block out of step counts as (see
  // TapeRecordingReading::maxStepHalves).
  static const int stepSearchCandidates = 2;
  // A chunk of a recording lies this close to a note made at its sync or
  // just after it (the note of a header whose data never came lies at the
  // header); the next chunk after a loss lies further on (tone that counts
  // is 0.5 s long, a chunk and its gap longer).
  static const double sameChunkSeconds = 0.5;
  static const double sameNoteSeconds = 0.25;

  // A copy of a chunk at a place of a merged file: the member (recording)
  // it came from and its reading.
  struct Copy {
    size_t member;
    const TapeChunkReading *chunk;
  };
  typedef std::vector<Copy> Position;

  struct Member {
    int recording;
    const TapeFileReading *file;
  };

  // A file of the merge as it grows: the copies from each recording, and
  // its data chunks, each with the copies that lie there.
  struct TapeMergeNode {
    std::vector<Member> members;
    std::vector<Position> positions;
  };

  TapeMerge::TapeMerge()
  {
  }

  TapeMerge::~TapeMerge()
  {
  }

  bool TapeMerge::addRecording(const TapeImage& image,
                               const TapeRecordingOptions& options,
                               ProgressReporter *progress)
  {
    std::unique_ptr<TapeRecordingReading> r(
        new TapeRecordingReading(image, options, progress));
    if (!r->wasRead())
      return false;
    recordings.push_back(std::move(r));
    return true;
  }

  bool TapeMerge::addRecording(const std::string& fileName,
                               const TapeRecordingOptions& options,
                               ProgressReporter *progress)
  {
    return addRecording(
        identifyTapeImage(fileName, TapeSoundOptions::filtered(
                                        options.soundFileChannel,
                                        options.minFreq, options.maxFreq)),
        options, progress);
  }

  int TapeMerge::getRecordingCount() const
  {
    return int(recordings.size());
  }

  const TapeBlockCombiner::Stats& TapeMerge::getStats() const
  {
    return combiner.getStats();
  }

  TapeRecordingReading::Counts TapeMerge::getStepCounts() const
  {
    TapeRecordingReading::Counts sum;
    for (const std::unique_ptr<TapeRecordingReading>& r : recordings) {
      sum.stepSearches += r->getCounts().stepSearches;
      sum.stepsFound += r->getCounts().stepsFound;
      sum.rescueBlocks += r->getCounts().rescueBlocks;
      sum.rescueCandidates += r->getCounts().rescueCandidates;
      sum.rescueAccepted += r->getCounts().rescueAccepted;
    }
    return sum;
  }

  // ------------------------------------------------------------ matching

  static bool hasCorrectHeader(const TapeFileReading& f)
  {
    return (f.hasHeader && f.header.isCorrect && f.header.blocks.size() == 1U);
  }

  // Sure bits after a damaged stretch that lost the step, compared where
  // they agree best within x's window around its shift: at least this many,
  // of which at most afterMismatches may differ (after heavy noise the
  // signal is still noisy, and a period now and then lies clearly in the
  // wrong window; two saves that differ there in one or two bits only are
  // not told apart).
  static const size_t minAfterBits = 32U;
  static const size_t afterMismatches = 2U;

  // Whether the bits x is sure of after a damage that lost the step agree
  // with bits, the bits of a correct reading of the block, at some shift
  // within x's window (a reading of another block, another save, agrees so
  // at a wrong shift by a chance below 2^-22 per shift, and at the right one
  // not when they differ in more than two of the bits compared).
  // True when x has no such bits, or fewer than minAfterBits could be
  // compared.
  static bool afterBitsAgree(const TapeBlockReading& x,
                             const std::vector<int8_t>& bits)
  {
    if (x.sureAfter.empty() || bits.empty())
      return true;
    for (int8_t v : bits) {
      if (v < 0)
        return true;  // not a correct reading
    }
    bool compared = false;
    for (int d = -x.afterWindow; d <= x.afterWindow; d++) {
      size_t same = 0U;
      size_t differ = 0U;
      for (size_t i = 0; i < x.sureAfter.size(); i++) {
        long j = long(i) + x.afterShift + d;
        if (x.sureAfter[i] < 0 || j < 0 || j >= long(bits.size()))
          continue;
        (x.sureAfter[i] == bits[size_t(j)] ? same : differ)++;
      }
      if (same + differ < minAfterBits)
        continue;
      compared = true;
      if (differ <= afterMismatches)
        return true;
    }
    return !compared;
  }

  // Whether two readings of one block place are sure of the same bits
  // wherever both are sure of one (TapeBlockReading::sureBits): a bit that
  // differs there is a block of another save, also when one of them is
  // damaged and the other could fill it.
  static bool sureBitsAgree(const TapeBlockReading& x,
                            const TapeBlockReading& y)
  {
    std::vector<int8_t> a(x.sureBits());
    std::vector<int8_t> b(y.sureBits());
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
      if (a[i] >= 0 && b[i] >= 0 && a[i] != b[i])
        return false;
    }
    return afterBitsAgree(x, b) && afterBitsAgree(y, a);
  }

  // Impossible when two copies hold different blocks at one place (correct
  // ones that differ, or readings sure of different bits), else the score
  // of lying opposite each other.
  static double chunkScore(const TapeChunkReading& a, const TapeChunkReading& b)
  {
    if (a.isLost || b.isLost)
      return lostChunkScore;
    double score = matchScore;
    size_t n = std::min(a.blocks.size(), b.blocks.size());
    for (size_t i = 0; i < n; i++) {
      const TapeBlockReading& x = a.blocks[i];
      const TapeBlockReading& y = b.blocks[i];
      if (!x.isCorrect || !y.isCorrect) {
        if (!sureBitsAgree(x, y))
          return impossible;
        continue;
      }
      if (x.data != y.data)
        return impossible;
      score += blockScore;
    }
    // A correct chunk's count holds: the other may not have more correct
    // blocks.
    if ((a.isCorrect && b.blocks.size() > a.blocks.size()
         && b.blocks[a.blocks.size()].isCorrect)
        || (b.isCorrect && a.blocks.size() > b.blocks.size()
            && a.blocks[b.blocks.size()].isCorrect)) {
      return impossible;
    }
    return score;
  }

  static double positionScore(const TapeChunkReading& c, const Position& p)
  {
    double score = 0.0;
    for (const Copy& copy : p) {
      double s = chunkScore(c, *copy.chunk);
      if (s < 0.0)
        return impossible;
      score = std::max(score, s);
    }
    return score;
  }

  // The alignment of a file's chunks with a node's places: for each step,
  // the chunk (-1: none) and the place (-1: none).
  typedef std::vector<std::pair<int, int>> Alignment;

  static bool isLostOnly(const Position& p)
  {
    for (const Copy& c : p) {
      if (!c.chunk->isLost)
        return false;
    }
    return true;
  }

  // A stretch between two matches where both sides hold chunks that match
  // nothing: two versions, or a mistake of the alignment.
  static bool hasOppositeChunks(const Alignment& a,
                                const std::vector<TapeChunkReading>& chunks,
                                const std::vector<Position>& places)
  {
    bool chunkAlone = false;
    bool placeAlone = false;
    for (const std::pair<int, int>& step : a) {
      if (step.first >= 0 && step.second >= 0) {
        chunkAlone = false;
        placeAlone = false;
        continue;
      }
      if (step.first >= 0 && !chunks[size_t(step.first)].isLost)
        chunkAlone = true;
      if (step.second >= 0 && !isLostOnly(places[size_t(step.second)]))
        placeAlone = true;
      if (chunkAlone && placeAlone)
        return true;
    }
    return false;
  }

  // The best order-keeping matching of items 0 ... n - 1 with places
  // 0 ... m - 1, by dynamic programming, where score(i, j) is what matching
  // them is worth (below 0: they may not match): the steps in order, each
  // (i, j), (i, -1) or (-1, j), and the total score into total.
  template <typename Score>
  static Alignment alignInOrder(size_t n, size_t m, Score score, double& total)
  {
    std::vector<std::vector<double>> best(n + 1U,
                                          std::vector<double>(m + 1U, 0.0));
    std::vector<std::vector<double>> pair(n + 1U,
                                          std::vector<double>(m + 1U, 0.0));
    for (size_t i = 1; i <= n; i++) {
      for (size_t j = 1; j <= m; j++) {
        double s = score(i - 1U, j - 1U);
        pair[i][j] = s;
        double v = std::max(best[i - 1U][j], best[i][j - 1U]);
        if (s >= 0.0)
          v = std::max(v, best[i - 1U][j - 1U] + s);
        best[i][j] = v;
      }
    }
    Alignment out;
    size_t i = n;
    size_t j = m;
    while (i > 0U || j > 0U) {
      if (i > 0U && j > 0U && pair[i][j] >= 0.0
          && best[i][j] == best[i - 1U][j - 1U] + pair[i][j]) {
        out.emplace_back(int(i - 1U), int(j - 1U));
        i--;
        j--;
      }
      else if (i > 0U && (j == 0U || best[i][j] == best[i - 1U][j])) {
        out.emplace_back(int(i - 1U), -1);
        i--;
      }
      else {
        out.emplace_back(-1, int(j - 1U));
        j--;
      }
    }
    std::reverse(out.begin(), out.end());
    total = best[n][m];
    return out;
  }

  // Best alignment of chunks with places, and its score (impossible when
  // none keeps the versions apart).
  static double alignChunks(const std::vector<TapeChunkReading>& chunks,
                            const std::vector<Position>& places, Alignment& out)
  {
    double total = 0.0;
    out = alignInOrder(
        chunks.size(), places.size(),
        [&](size_t i, size_t j) { return positionScore(chunks[i], places[j]); },
        total);
    if (hasOppositeChunks(out, chunks, places))
      return impossible;
    return total;
  }

  // The correct header of a node, or null.
  static const TapeFileReading *namedMember(const TapeMergeNode *node);

  // The score of merging file f into node (impossible when they may not
  // merge), with the alignment of their chunks.
  static double fileScore(const TapeFileReading& f,
                          const std::vector<Member>& members,
                          const std::vector<Position>& places, Alignment& a)
  {
    double score = matchScore;
    const TapeFileReading *named = nullptr;
    for (const Member& m : members) {
      if (hasCorrectHeader(*m.file))
        named = m.file;
    }
    if (named && hasCorrectHeader(f)) {
      if (named->header.blocks[0].data != f.header.blocks[0].data)
        return impossible;
      score += nameScore;
    }
    for (const Member& m : members) {
      if (f.hasHeader && m.file->hasHeader && !f.header.blocks.empty()
          && !m.file->header.blocks.empty()
          && !sureBitsAgree(f.header.blocks[0], m.file->header.blocks[0]))
        return impossible;
    }
    double s = alignChunks(f.chunks, places, a);
    return (s < 0.0 ? impossible : score + s);
  }

  // Adds f as a member of node along alignment a.
  static void joinNode(std::vector<Member>& members,
                       std::vector<Position>& places, int recording,
                       const TapeFileReading& f, const Alignment& a)
  {
    size_t member = members.size();
    members.push_back(Member{ recording, &f });
    std::vector<Position> joined;
    for (const std::pair<int, int>& step : a) {
      Position p;
      if (step.second >= 0)
        p = places[size_t(step.second)];
      if (step.first >= 0)
        p.push_back(Copy{ member, &(f.chunks[size_t(step.first)]) });
      joined.push_back(p);
    }
    places.swap(joined);
  }

  // ----------------------------------------------------------- merging

  // The node of a recording's file alone.
  static void startNode(TapeMergeNode& node, int recording,
                        const TapeFileReading& f);

  // The nodes with the files of recording r matched into them in order, or
  // added as nodes of their own.
  static std::vector<TapeMergeNode>
  addFiles(const std::vector<TapeMergeNode>& nodes, int r,
           const std::vector<TapeFileReading>& files)
  {
    double total = 0.0;
    Alignment matching(alignInOrder(
        files.size(), nodes.size(),
        [&](size_t i, size_t j) {
          Alignment a;
          return fileScore(files[i], nodes[j].members, nodes[j].positions, a);
        },
        total));
    std::vector<TapeMergeNode> joined;
    for (const std::pair<int, int>& step : matching) {
      if (step.first < 0) {
        joined.push_back(nodes[size_t(step.second)]);
        continue;
      }
      const TapeFileReading& f = files[size_t(step.first)];
      TapeMergeNode node;
      if (step.second < 0) {
        startNode(node, r, f);
      }
      else {
        node = nodes[size_t(step.second)];
        Alignment a;
        (void) fileScore(f, node.members, node.positions, a);
        joinNode(node.members, node.positions, r, f, a);
      }
      joined.push_back(node);
    }
    return joined;
  }

  // Notes on the files of one name whose copies come from different
  // recordings and were kept apart.
  static void noteVersionsKeptApart(const std::vector<TapeMergeNode>& nodes,
                                    std::vector<TapeMergedFile>& out)
  {
    for (size_t a = 0; a < nodes.size(); a++) {
      for (size_t b = 0; b < nodes.size(); b++) {
        if (a == b || !namedMember(&nodes[a]) || !namedMember(&nodes[b])
            || out[a].file.fileName != out[b].file.fileName)
          continue;
        std::set<int> ra(out[a].recordings.begin(), out[a].recordings.end());
        bool disjoint = true;
        for (int r : out[b].recordings)
          disjoint = disjoint && ra.count(r) == 0U;
        if (!disjoint)
          continue;
        std::string text = "file " + std::to_string(b + 1U)
                           + " has the same name, but their copies do not "
                             "merge (blocks read correctly in both differ, "
                             "or their chunks do not line up): kept apart "
                             "as another version";
        out[a].file.notes.push_back(
            TapeFileNote{ -1.0, text, TapeNoteKind::versionsKeptApart });
      }
    }
  }

  // A value that tells recordings apart by what they read, whatever order
  // they were given in (FNV-1a over every block's bytes and periods).
  static uint64_t readingDigest(const TapeRecordingReading& r)
  {
    uint64_t h = 14695981039346656037ULL;
    auto addByte = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ULL; };
    // Little-endian, as the values lie in memory on the machines it runs on.
    auto addWord = [&addByte](uint32_t v) {
      for (int i = 0; i < 4; i++)
        addByte(uint8_t(v >> (8 * i)));
    };
    auto addChunk = [&addByte, &addWord](const TapeChunkReading& c) {
      addWord(uint32_t(c.isLost));
      addWord(uint32_t(c.isCorrect));
      addWord(uint32_t(c.count));
      addWord(uint32_t(c.blocks.size()));
      for (const TapeBlockReading& b : c.blocks) {
        for (uint8_t x : b.data)
          addByte(x);
        for (float ratio : b.ratios) {
          uint32_t bits;
          std::memcpy(&bits, &ratio, sizeof(bits));
          addWord(bits);
        }
      }
    };
    for (const TapeFileReading& f : r.getFiles()) {
      addWord(uint32_t(f.hasHeader));
      addChunk(f.header);
      for (const TapeChunkReading& c : f.chunks)
        addChunk(c);
    }
    return h;
  }

  static size_t correctBlocks(const TapeRecordingReading& r)
  {
    size_t n = 0U;
    for (const TapeFileReading& f : r.getFiles()) {
      for (const TapeChunkReading& c : f.chunks) {
        for (const TapeBlockReading& b : c.blocks)
          n += (b.isCorrect ? 1U : 0U);
      }
    }
    return n;
  }

  // The order the recordings are merged in: the most blocks read correctly
  // first, then by digest, so that the files and their notes do not depend
  // on the order the recordings were given in (recordings that read alike
  // read the same).
  static std::vector<size_t> canonicalOrder(
      const std::vector<std::unique_ptr<TapeRecordingReading>>& recordings)
  {
    std::vector<std::pair<size_t, uint64_t>> keys;
    keys.reserve(recordings.size());
    for (const std::unique_ptr<TapeRecordingReading>& r : recordings)
      keys.emplace_back(correctBlocks(*r), readingDigest(*r));
    std::vector<size_t> order(recordings.size());
    for (size_t i = 0; i < order.size(); i++)
      order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (keys[a].first != keys[b].first)
        return keys[a].first > keys[b].first;
      return keys[a].second < keys[b].second;
    });
    return order;
  }

  std::vector<TapeMergedFile> TapeMerge::merge()
  {
    std::vector<size_t> order(canonicalOrder(recordings));
    std::vector<TapeMergeNode> nodes;
    for (size_t r : order)
      nodes = addFiles(nodes, int(r), recordings[r]->getFiles());
    std::vector<TapeMergedFile> out(nodes.size());
    for (size_t k = 0; k < nodes.size(); k++)
      mergeFile_(nodes[k], out[k]);
    noteVersionsKeptApart(nodes, out);
    noteLostData_(nodes, order, out);
    return out;
  }

  // ------------------------------------------------------- lost data

  // A merged file as what a recording lost is held against: whether it
  // merged good, and the recordings that hold a copy of it.
  struct MergedPlace {
    bool isGood;
    std::set<int> recordings;
    // Those of them whose copy lost data within it (a chunk missing between
    // its chunks, tape signal or tone that gave no chunk inside it): the
    // merged file is whole only if another recording's copy is.
    std::set<int> lossyRecordings;
  };

  // The merged files (before losses mark any), and which of them each
  // recording's chunks went into.
  static std::vector<MergedPlace>
  mergedPlaces(const std::vector<TapeMergeNode>& nodes,
               const std::vector<TapeMergedFile>& out,
               std::map<const TapeChunkReading *, size_t>& nodeOf)
  {
    std::vector<MergedPlace> places;
    for (size_t k = 0; k < nodes.size(); k++) {
      places.push_back(MergedPlace{
          out[k].result != TapeMergeResult::damaged,
          std::set<int>(out[k].recordings.begin(), out[k].recordings.end()),
          std::set<int>() });
      for (const Member& m : nodes[k].members) {
        if (m.file->hasHeader)
          nodeOf[&(m.file->header)] = k;
      }
      for (const Position& p : nodes[k].positions) {
        for (const Copy& copy : p)
          nodeOf[copy.chunk] = k;
      }
    }
    return places;
  }

  // Whether a recording's file ends as a file must: with a chunk read
  // correctly that holds fewer than 4096 bytes.
  static bool endsProperly(const TapeFileReading& f)
  {
    if (f.chunks.empty())
      return false;
    const TapeChunkReading& c = f.chunks.back();
    if (c.isLost || !c.isCorrect)
      return false;
    size_t n = 0U;
    for (const TapeBlockReading& b : c.blocks)
      n += b.data.size();
    return n < chunkBytes;
  }

  // Damaged chunks that gave nothing are noted at their own sync; other
  // losses lie between two chunks.
  static bool isLossAtChunk(TapeNoteKind kind)
  {
    return kind == TapeNoteKind::damagedChunk
           || kind == TapeNoteKind::damagedHeader;
  }

  // Where a recording's loss lies among its chunks: at one of them, or
  // between the ones before and after it, and whether within one of its
  // files (at a chunk of it, a header whose data never came, between two of
  // its chunks, or after a file that never ended).
  struct LossLocation {
    const LossPlace *at = nullptr;
    const LossPlace *before = nullptr;
    const LossPlace *after = nullptr;
    bool isWithin = false;
  };

  static LossLocation locateLoss(const TapeLostData& d,
                                 const std::vector<LossPlace>& chunks)
  {
    LossLocation w;
    const double t = d.imageSeconds;
    for (const LossPlace& c : chunks) {
      if (isLossAtChunk(d.kind)
          && std::fabs(c.seconds - t) <= sameChunkSeconds) {
        w.at = &c;
        break;
      }
      if (c.seconds <= t + sameNoteSeconds)
        w.before = &c;
      else if (!w.after)
        w.after = &c;
    }
    w.isWithin = (w.at != nullptr);
    if (!w.at && w.before
        && (d.kind == TapeNoteKind::headerWithoutData || w.before->isFileOpen
            || (w.after && w.after->file == w.before->file))) {
      w.at = w.before;
      w.isWithin = true;
    }
    return w;
  }

  // A recording's chunks in signal order, with their file there and the
  // merged file they went into.
  static std::vector<LossPlace>
  lossPlaces(const TapeRecordingReading& rec,
             std::map<const TapeChunkReading *, size_t>& nodeOf)
  {
    std::vector<LossPlace> chunks;
    const std::vector<TapeFileReading>& files = rec.getFiles();
    for (size_t i = 0; i < files.size(); i++) {
      const TapeFileReading& f = files[i];
      const bool open = !endsProperly(f);
      if (f.hasHeader && f.header.imageSeconds >= 0.0)
        chunks.push_back(
            LossPlace{ f.header.imageSeconds, i, nodeOf[&f.header], open });
      for (const TapeChunkReading& c : f.chunks) {
        if (!c.isLost && c.imageSeconds >= 0.0)
          chunks.push_back(LossPlace{ c.imageSeconds, i, nodeOf[&c], open });
      }
    }
    return chunks;
  }

  void TapeMerge::noteLostData_(const std::vector<TapeMergeNode>& nodes,
                                const std::vector<size_t>& order,
                                std::vector<TapeMergedFile>& out) const
  {
    if (out.empty())
      return;
    std::map<const TapeChunkReading *, size_t> nodeOf;
    std::vector<MergedPlace> places(mergedPlaces(nodes, out, nodeOf));
    std::vector<std::vector<LossPlace>> chunks(recordings.size());
    // First which copies lost data within them, then what no copy holds.
    for (size_t r : order) {
      chunks[r] = lossPlaces(*recordings[r], nodeOf);
      for (const TapeLostData& d : recordings[r]->getLostData()) {
        LossLocation w = locateLoss(d, chunks[r]);
        if (w.isWithin)
          places[w.at->node].lossyRecordings.insert(int(r));
      }
    }
    for (size_t r : order) {
      for (const TapeLostData& d : recordings[r]->getLostData())
        noteLoss_(int(r), d, locateLoss(d, chunks[r]), places, out);
    }
  }

  void TapeMerge::noteLoss_(int r, const TapeLostData& d, const LossLocation& w,
                            const std::vector<MergedPlace>& places,
                            std::vector<TapeMergedFile>& out) const
  {
    // Within one of the recording's files, what it lost is filled when the
    // merged file it went into is good and another recording's copy of it
    // lost nothing within; between its files, when a file that another
    // recording gave lies between them in the merged tape, good.
    bool filled = false;
    if (w.isWithin) {
      const MergedPlace& p = places[w.at->node];
      for (int other : p.recordings)
        filled = filled || (p.isGood && p.lossyRecordings.count(other) == 0U);
    }
    else {
      size_t lo = (w.before ? w.before->node + 1U : 0U);
      size_t hi = (w.after ? w.after->node : places.size());
      for (size_t k = lo; k < hi && !filled; k++) {
        const MergedPlace& p = places[k];
        filled = p.isGood
                 && (p.recordings.size() > 1U || p.recordings.count(r) == 0U);
      }
    }
    if (filled)
      return;
    // A recording without chunks (an image that gave only notes) tells its
    // loss on the first merged file.
    size_t node = (w.at       ? w.at->node
                   : w.before ? w.before->node
                   : w.after  ? w.after->node
                              : 0U);
    TapeMergedFile& f = out[node];
    if (w.isWithin) {
      f.file.hasErrors = true;
      f.file.isComplete = false;
      f.result = TapeMergeResult::damaged;
    }
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.3f", d.imageSeconds);
    TapeFileNote note{ -1.0,
                       "'" + recordings[size_t(r)]->getFileName() + "' at "
                           + seconds + " s: " + d.text
                           + "; no other recording holds what it lost",
                       d.kind };
    // A recording given twice tells it once.
    for (const TapeFileNote& n : f.file.notes) {
      if (n.text == note.text)
        return;
    }
    f.file.notes.push_back(note);
  }

  static void startNode(TapeMergeNode& node, int recording,
                        const TapeFileReading& f)
  {
    node.members.push_back(Member{ recording, &f });
    for (const TapeChunkReading& c : f.chunks)
      node.positions.push_back(Position{ Copy{ 0U, &c } });
  }

  static const TapeFileReading *namedMember(const TapeMergeNode *node)
  {
    for (const Member& m : node->members) {
      if (hasCorrectHeader(*m.file))
        return m.file;
    }
    return nullptr;
  }

  typedef std::vector<std::pair<int, const TapeBlockReading *>> BlockCopies;

  // Puts the copies from first on that were read correctly before the
  // others, in the order the recordings were given (they hold the same
  // bytes, by the version rule: only which one is named depends on it),
  // and leaves the others in the order of the merge (the combination reads
  // them so).
  static void correctFirst(BlockCopies& copies, size_t first)
  {
    auto begin = copies.begin() + std::ptrdiff_t(first);
    auto split = std::stable_partition(
        begin, copies.end(),
        [](const BlockCopies::value_type& c) { return c.second->isCorrect; });
    std::stable_sort(
        begin, split,
        [](const BlockCopies::value_type& a, const BlockCopies::value_type& b) {
          return a.first < b.first;
        });
  }

  // A merged block from the copies that hold it, with its source noted.
  static std::vector<uint8_t> mergeBlock(
      const std::vector<std::pair<int, const TapeBlockReading *>>& copies,
      TapeBlockRole role, TapeBlockCombiner& combiner, TapeMergeSource& source,
      bool& isGood)
  {
    isGood = true;
    for (const auto& c : copies) {
      if (c.second->isCorrect) {
        source.recordings.push_back(c.first);
        return c.second->data;
      }
    }
    std::vector<TapeBlockCombiner::Reading> readings;
    // A failed search for the block in a copy took two candidates' chances,
    // and each copy's second reader those it may have tried: the bound
    // counts every candidate for the block, whichever reader tried it, at
    // most maxCandidatesPerBlock for each copy (each recording's second
    // reader may use all of them), and the combination gets at most its
    // own six of what is left.
    int searches = 0;
    int rescued = 0;
    for (const auto& c : copies) {
      const TapeBlockReading& b = *(c.second);
      if (b.ratiosCount > 0U)
        readings.push_back(TapeBlockCombiner::Reading{ &b.ratios, b.ratiosFirst,
                                                       b.ratiosCount });
      if (c.second->stepSearchFailed)
        searches += stepSearchCandidates;
      // What the second reader of that recording may have tried for it.
      rescued += c.second->rescueCandidates;
    }
    int limit =
        std::min(TapeBlockCombiner::maxCandidates - searches,
                 TapeRescueReader::maxCandidatesPerBlock * int(copies.size())
                     - rescued - searches);
    std::vector<uint8_t> data;
    if (combiner.combine(readings, role, data, limit)) {
      source.isCombined = true;
      for (const auto& c : copies) {
        if (c.second->ratiosCount > 0U)
          source.recordings.push_back(c.first);
      }
      return data;
    }
    // The reading with the most bits.
    isGood = false;
    source.isDamaged = true;
    const TapeBlockReading *most = nullptr;
    int from = -1;
    for (const auto& c : copies) {
      if (!most || c.second->ratiosCount > most->ratiosCount) {
        most = c.second;
        from = c.first;
      }
    }
    if (!most)
      return data;
    source.recordings.push_back(from);
    return most->data;
  }

  static void sortUnique(std::vector<int>& v)
  {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }

  // The count of a place: that of a correct copy, else the most common
  // count read in its window, else as read. A copy after which bits went
  // on gives none (it is known to be too low): with only such copies the
  // count is unknown (isKnown false), and their blocks are taken as read.
  static int positionCount(const std::vector<const TapeChunkReading *>& chunks,
                           bool& isKnown)
  {
    std::map<int, int> inWindow;
    std::map<int, int> asRead;
    size_t mostBlocks = 0U;
    isKnown = false;
    for (const TapeChunkReading *c : chunks) {
      if (c->isCorrect) {
        isKnown = true;
        return int(c->blocks.size());
      }
      mostBlocks = std::max(mostBlocks, c->blocks.size());
      if (c->isCountMisread)
        continue;
      isKnown = true;
      if (c->count >= 0 && c->count <= maxBlocks)
        inWindow[c->count]++;
      if (c->countAsRead >= 0 && c->countAsRead <= maxBlocks)
        asRead[c->countAsRead]++;
    }
    const std::map<int, int>& m = (inWindow.empty() ? asRead : inWindow);
    int count = int(mostBlocks);
    int votes = 0;
    for (const auto& kv : m) {
      if (kv.second > votes) {
        count = kv.first;
        votes = kv.second;
      }
    }
    return count;
  }

  // The data of one chunk place; false when it is not good.
  static bool mergeChunk(const TapeMergeNode& node, const Position& p,
                         TapeBlockCombiner& combiner, TapeMergeSource& source,
                         std::vector<uint8_t>& data)
  {
    std::vector<const TapeChunkReading *> chunks;
    std::vector<int> from;
    for (const Copy& c : p) {
      if (c.chunk->isLost)
        continue;
      chunks.push_back(c.chunk);
      from.push_back(node.members[c.member].recording);
    }
    bool isKnown = false;
    int count = (chunks.empty() ? 0 : positionCount(chunks, isKnown));
    bool good = isKnown;
    for (int b = 0; b < count; b++) {
      std::vector<std::pair<int, const TapeBlockReading *>> copies;
      // Copies of chunks read wholly correctly first.
      for (int pass = 0; pass < 2; pass++) {
        size_t group = copies.size();
        for (size_t k = 0; k < chunks.size(); k++) {
          if (chunks[k]->isCorrect == (pass == 0)
              && size_t(b) < chunks[k]->blocks.size())
            copies.emplace_back(from[k], &(chunks[k]->blocks[size_t(b)]));
        }
        correctFirst(copies, group);
      }
      if (copies.empty()) {
        good = false;
        source.isDamaged = true;
        break;
      }
      bool blockGood = false;
      std::vector<uint8_t> block(mergeBlock(
          copies,
          (b < count - 1 ? TapeBlockRole::fullBlock : TapeBlockRole::lastBlock),
          combiner, source, blockGood));
      good = good && blockGood;
      data.insert(data.end(), block.begin(), block.end());
    }
    if (!good)
      source.isDamaged = true;
    sortUnique(source.recordings);
    return good;
  }

  // The header of a node: from a correct copy or combined; false when
  // there is none.
  static bool mergeHeader(const TapeMergeNode& node,
                          TapeBlockCombiner& combiner, TapeMergeSource& source,
                          TapeFile& f)
  {
    std::vector<std::pair<int, const TapeBlockReading *>> copies;
    for (const Member& m : node.members) {
      if (m.file->hasHeader && !m.file->header.blocks.empty())
        copies.emplace_back(m.recording, &(m.file->header.blocks[0]));
    }
    if (copies.empty())
      return false;
    correctFirst(copies, 0U);
    bool good = false;
    std::vector<uint8_t> h(
        mergeBlock(copies, TapeBlockRole::headerBlock, combiner, source, good));
    sortUnique(source.recordings);
    if (!good || h.size() < 2U || size_t(h[1]) + 2U != h.size())
      return false;
    f.headerFlags = (h[0] == 0x00 ? 0x00 : 0xFF);
    f.setFileName(std::string(h.begin() + 2, h.end()));
    return true;
  }

  // Whether a member's own reading gives the whole file correctly.
  static bool readsWhole(const TapeMergeNode& node, size_t member)
  {
    if (!hasCorrectHeader(*node.members[member].file))
      return false;
    for (const Position& p : node.positions) {
      bool found = false;
      for (const Copy& c : p)
        found = found || (c.member == member && c.chunk->isCorrect);
      if (!found)
        return false;
    }
    return !node.positions.empty();
  }

  void TapeMerge::mergeFile_(const TapeMergeNode& node, TapeMergedFile& out)
  {
    TapeFile& f = out.file;
    for (const Member& m : node.members)
      out.recordings.push_back(m.recording);
    sortUnique(out.recordings);
    out.hasHeader = mergeHeader(node, combiner, out.header, f);
    bool good = out.hasHeader;
    for (size_t k = 0; k < node.positions.size(); k++) {
      const Position& p = node.positions[k];
      // A chunk that only one recording's timing says is missing, while
      // another holds the chunks on both sides of it, was never there.
      if (isLostOnly(p) && p.size() < node.members.size())
        continue;
      out.chunks.emplace_back();
      std::vector<uint8_t> data;
      bool chunkGood = mergeChunk(node, p, combiner, out.chunks.back(), data);
      bool isLast = (k + 1U == node.positions.size());
      // Every chunk but the last is full; the last is not.
      if ((data.size() == chunkBytes) == isLast)
        chunkGood = false;
      if (!chunkGood)
        out.chunks.back().isDamaged = true;
      good = good && chunkGood;
      f.fileData.insert(f.fileData.end(), data.begin(), data.end());
    }
    bool chunksGood = !out.chunks.empty();
    for (const TapeMergeSource& s : out.chunks)
      chunksGood = chunksGood && !s.isDamaged;
    good = good && chunksGood;
    f.hasErrors = !chunksGood;
    f.isComplete = good;
    out.result = (good ? TapeMergeResult::merged : TapeMergeResult::damaged);
    for (size_t m = 0; m < node.members.size() && good; m++) {
      int r = node.members[m].recording;
      if (readsWhole(node, m)
          && (out.result != TapeMergeResult::direct
              || r < out.directRecording)) {
        // Its correct blocks are those of every other correct copy: the
        // file is said to come from it alone (the first recording given
        // that read it whole).
        out.result = TapeMergeResult::direct;
        out.directRecording = r;
      }
    }
    if (out.result == TapeMergeResult::direct) {
      out.header.recordings.assign(1U, out.directRecording);
      for (TapeMergeSource& c : out.chunks)
        c.recordings.assign(1U, out.directRecording);
    }
  }

}  // namespace Tamrovex
