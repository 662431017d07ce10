/*
 * Measures elapsed time by subtracting a stored start from the gettimeofday() clock, both in whole
 * microseconds. The two resets only move that start, so nothing runs between calls. The sleep and
 * seed functions are static and leave the start alone.
 */
#include "common/Timer.hpp"

#include <sys/time.h>
#include <unistd.h>

namespace Tamrovex {

  Timer::Timer()
    : startTime(getRealTime_()),
      secondsPerTick(1.0e-6)
  {
  }

  double Timer::getRealTime()
  {
    return double(getRealTime_() - startTime) * secondsPerTick;
  }

  void Timer::reset()
  {
    startTime = getRealTime_();
  }

  void Timer::reset(double t)
  {
    double ticks = t / secondsPerTick;
    // rounded half away from zero
    ticks = (ticks >= 0.0 ? ticks + 0.5 : ticks - 0.5);
    // The start goes back by t: reset(1.5) puts it 1500000 ticks before now, and a negative t puts
    // it ahead.
    startTime = getRealTime_() - int64_t(ticks);
  }

  void Timer::wait(double t)
  {
    double us = t * 1000000.0 + 0.5;
    // A negative (or NaN) time does not sleep; the count is 32 bits wide.
    if (!(us >= 1.0))
      return;
    // Capped before the cast, because converting a double beyond the range of uint32_t is
    // undefined.
    if (us > 4294967295.0)
      us = 4294967295.0;
    (void) usleep(useconds_t(uint32_t(us)));
  }

  int64_t Timer::getRealTime_()
  {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * int64_t(1000000) + int64_t(tv.tv_usec);
  }

  uint32_t Timer::getRandomSeedFromTime()
  {
    return getRandomSeedFromClockValue(getRealTime_());
  }

  uint32_t Timer::getRandomSeedFromClockValue(int64_t clockUs)
  {
    const uint64_t c = 0xC2B0C3CCUL;
    uint64_t h = uint64_t(uint32_t(uint64_t(clockUs) & 0xFFFFFFFFUL)) * c;
    h = (h & 0xFFFFFFFFUL) ^ (h >> 32);
    h = h * c;
    return uint32_t((h & 0xFFFFFFFFUL) ^ (h >> 32));
  }

}  // namespace Tamrovex
