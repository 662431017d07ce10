#include "tapecodec/TapeMerge.hpp"

#include "tapecodec/TapeRescueReader.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace Tamrovex {

  static const size_t chunkBytes = 4096U;
  static const int maxBlocks = 16;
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

  bool TapeMerge::addRecording(const std::string& fileName,
                               const TapeRecordingOptions& options,
                               ProgressReporter *progress)
  {
    std::unique_ptr<TapeRecordingReading> r(
        new TapeRecordingReading(fileName, options, progress));
    if (!r->wasRead())
      return false;
    recordings.push_back(std::move(r));
    return true;
  }

  int TapeMerge::rescueCandidatesOf(int index, int recordingCount)
  {
    const int all = TapeRescueReader::maxCandidatesPerBlock;
    if (recordingCount <= 0 || index < 0 || index >= recordingCount)
      return 0;
    return all / recordingCount + (index < all % recordingCount ? 1 : 0);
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

  // Impossible when two copies hold different correct blocks at one place,
  // else the score of lying opposite each other.
  static double chunkScore(const TapeChunkReading& a, const TapeChunkReading& b)
  {
    if (a.isLost || b.isLost)
      return lostChunkScore;
    double score = matchScore;
    size_t n = std::min(a.blocks.size(), b.blocks.size());
    for (size_t i = 0; i < n; i++) {
      const TapeBlockReading& x = a.blocks[i];
      const TapeBlockReading& y = b.blocks[i];
      if (!x.isCorrect || !y.isCorrect)
        continue;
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

  std::vector<TapeMergedFile> TapeMerge::merge()
  {
    std::vector<TapeMergeNode> nodes;
    for (size_t r = 0; r < recordings.size(); r++)
      nodes = addFiles(nodes, int(r), recordings[r]->getFiles());
    std::vector<TapeMergedFile> out(nodes.size());
    for (size_t k = 0; k < nodes.size(); k++)
      mergeFile_(nodes[k], out[k]);
    noteVersionsKeptApart(nodes, out);
    return out;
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
    // counts every candidate for the block, whichever reader tried it.
    int limit = TapeBlockCombiner::maxCandidates;
    for (const auto& c : copies) {
      const TapeBlockReading& b = *(c.second);
      if (b.ratiosCount > 0U)
        readings.push_back(TapeBlockCombiner::Reading{ &b.ratios, b.ratiosFirst,
                                                       b.ratiosCount });
      if (c.second->stepSearchFailed)
        limit -= stepSearchCandidates;
      // What the second reader of that recording may have tried for it.
      limit -= c.second->rescueCandidates;
    }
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
  // count read in its window, else as read.
  static int positionCount(const std::vector<const TapeChunkReading *>& chunks)
  {
    std::map<int, int> inWindow;
    std::map<int, int> asRead;
    size_t mostBlocks = 0U;
    for (const TapeChunkReading *c : chunks) {
      if (c->isCorrect)
        return int(c->blocks.size());
      if (c->count >= 0 && c->count <= maxBlocks)
        inWindow[c->count]++;
      if (c->countAsRead >= 0 && c->countAsRead <= maxBlocks)
        asRead[c->countAsRead]++;
      mostBlocks = std::max(mostBlocks, c->blocks.size());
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
    bool good = !chunks.empty();
    int count = (chunks.empty() ? 0 : positionCount(chunks));
    for (int b = 0; b < count; b++) {
      std::vector<std::pair<int, const TapeBlockReading *>> copies;
      // Copies of chunks read wholly correctly first.
      for (int pass = 0; pass < 2; pass++) {
        for (size_t k = 0; k < chunks.size(); k++) {
          if (chunks[k]->isCorrect == (pass == 0)
              && size_t(b) < chunks[k]->blocks.size())
            copies.emplace_back(from[k], &(chunks[k]->blocks[size_t(b)]));
        }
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
    std::stable_sort(copies.begin(), copies.end(),
                     [](const std::pair<int, const TapeBlockReading *>& a,
                        const std::pair<int, const TapeBlockReading *>& b) {
                       return a.second->isCorrect && !b.second->isCorrect;
                     });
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
      if (readsWhole(node, m)) {
        // Its correct blocks are those of every other correct copy: the
        // file is said to come from it alone.
        out.result = TapeMergeResult::direct;
        out.directRecording = node.members[m].recording;
        out.header.recordings.assign(1U, out.directRecording);
        for (TapeMergeSource& c : out.chunks)
          c.recordings.assign(1U, out.directRecording);
        break;
      }
    }
  }

}  // namespace Tamrovex
