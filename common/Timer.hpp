#ifndef TAMROVEX_COMMON_TIMER_HPP
#define TAMROVEX_COMMON_TIMER_HPP

#include <cstdint>

namespace Tamrovex {

  // Elapsed real time in seconds since the last reset. Not shared between
  // threads.
  class Timer {
   public:
    Timer();
    // Seconds since the last reset.
    double getRealTime();
    void reset();
    // Makes getRealTime() read t seconds now.
    void reset(double t);
    // Sleeps t seconds.
    static void wait(double t);
    // Microseconds since the epoch.
    static int64_t getRealTime_();
    // A 32-bit seed mixed from the clock.
    static uint32_t getRandomSeedFromTime();
    // The mixing step of getRandomSeedFromTime(), applied to a clock value
    // in microseconds (only its low 32 bits are used).
    static uint32_t getRandomSeedFromClockValue(int64_t clockUs);

   private:
    int64_t startTime;  // microseconds
    double secondsPerTick;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_COMMON_TIMER_HPP
