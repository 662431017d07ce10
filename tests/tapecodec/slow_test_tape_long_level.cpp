// A level held for more than 2^30 samples is cut into half periods of
// 2^30 - 1 samples, and reading goes on with the next sample.

#include "tapecodec/TapeInput.hpp"

#include <gtest/gtest.h>

namespace {

  // Level 1 for the first onesSamples samples, then 0 (also past the end).
  class LongLevelTape : public Tamrovex::Tape {
   public:
    LongLevelTape(uint64_t onesSamples, uint64_t lengthSamples)
      : Tamrovex::Tape(1),
        ones_(onesSamples)
    {
      tapeLength = lengthSamples;
    }

   protected:
    void runOneSample_() override
    {
      outputSignal = (tapePosition < ones_ ? 1 : 0);
      if (tapePosition < tapeLength)
        tapePosition++;
    }

   private:
    uint64_t ones_;
  };

}  // namespace

TEST(TapeInputLongLevel, HalfPeriodIsCutAtTwoToTheThirtyMinusOne)
{
  const int64_t limit = (int64_t(1) << 30) - 1;
  const uint64_t ones = uint64_t(1) << 30;
  Tamrovex::TapeInput in(new LongLevelTape(ones + 5, ones + 100), nullptr);
  EXPECT_EQ(in.getHalfPeriod(), 1);      // the first sample ends the -1 run
  EXPECT_EQ(in.getHalfPeriod(), limit);  // 2^30 - 2 samples at level 1
  // The rest of the ones: 2^30 + 5 - 1 - (2^30 - 2) = 6 samples, then the
  // first 0 ends the run.
  EXPECT_EQ(in.getHalfPeriod(), 7);
  EXPECT_EQ(in.getHalfPeriod(), -1);  // zeros to the end of the signal
}
