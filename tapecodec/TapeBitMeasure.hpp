#ifndef TAMROVEX_TAPECODEC_TAPEBITMEASURE_HPP
#define TAMROVEX_TAPECODEC_TAPEBITMEASURE_HPP

namespace Tamrovex {

  // What the second reader measured of one bit's period, and from it how
  // far the bit it decided is to be trusted (doc/tape-signal.md, "The
  // second reader", Turned bits). Lengths in samples.
  struct TapeBitMeasure {
    // The whole-period evidence of the bit, signed for the bit decided
    // (positive), and the running mean of |evidence| over the bits before:
    // the strength a clean bit of this level has.
    double evidence = 0.0;
    double meanEvidence = 0.0;
    double referencePeriod = 0.0;  // T: the leader period followed
    // The period from the edge that started it to the edge that ended it,
    // and where the other direction's edge split it, after its start;
    // negative where no such edge was found.
    double period = -1.0;
    double firstHalf = -1.0;
    int bit = 0;

    // 0 for a clean bit, more the less it is to be trusted: the sum of
    // three parts of 0 ... 1 (each 1 where its edge is missing): evidence
    // weak against the mean (1 - evidence / mean), the period away from the
    // bit's own 0.8 or 1.2 T by as much as that lies from the boundary
    // between the bits (1.0 T) or more, and halves that disagree (|h1 - h2| /
    // (h1 + h2), twice: a lost run or a click shortens one half and leaves the
    // other).
    float doubt() const;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPECODEC_TAPEBITMEASURE_HPP
