#include "common/Thread.hpp"
#include "common/Timer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace Tamrovex;

TEST(ThreadLock, PollWithZeroTimeout)
{
  ThreadLock signalled(true);
  EXPECT_TRUE(signalled.wait(0));
  EXPECT_FALSE(signalled.wait(0));  // the first wait cleared it
  ThreadLock lock;
  lock.notify();
  lock.notify();  // several notifications count as one
  EXPECT_TRUE(lock.wait(0));
  EXPECT_FALSE(lock.wait(0));
  Timer t;
  EXPECT_FALSE(lock.wait(0));
  EXPECT_LT(t.getRealTime(), 0.1);
}

TEST(ThreadLock, TimeoutExpires)
{
  ThreadLock lock;
  Timer t;
  EXPECT_FALSE(lock.wait(300));
  double elapsed = t.getRealTime();
  EXPECT_GE(elapsed, 0.29);
  EXPECT_LT(elapsed, 5.0);
  // A time-out above one second exercises the seconds part of the deadline.
  t.reset();
  EXPECT_FALSE(lock.wait(1100));
  EXPECT_GE(t.getRealTime(), 1.09);
}

class Notifier : public Thread {
 public:
  Notifier(const ThreadLock& l, double delay)
    : lock(l),
      delaySeconds(delay)
  {
  }
  ~Notifier() override
  {
    join();
  }

 protected:
  void run() override
  {
    Timer::wait(delaySeconds);
    lock.notify();
  }

 private:
  ThreadLock lock;
  double delaySeconds;
};

TEST(ThreadLock, WakesWaiterFromOtherThread)
{
  ThreadLock lock;
  {
    Notifier n(lock, 0.05);
    n.start();
    Timer t;
    EXPECT_TRUE(lock.wait(10000));
    EXPECT_LT(t.getRealTime(), 5.0);
    n.join();
  }
  {
    Notifier n(lock, 0.05);
    n.start();
    lock.wait();  // untimed form; returns once notified
    n.join();
  }
  EXPECT_FALSE(lock.wait(0));
}

TEST(ThreadLock, CopiesShareOneEvent)
{
  ThreadLock a;
  ThreadLock b(a);
  ThreadLock c(true);
  a.notify();
  EXPECT_TRUE(b.wait(0));
  c = a;  // c now shares a's (cleared) event
  ThreadLock& same = c;
  c = same;  // self-assignment changes nothing
  EXPECT_FALSE(c.wait(0));
  b.notify();
  EXPECT_TRUE(c.wait(0));
}

class Counter : public Thread {
 public:
  std::atomic<int> runs{ 0 };
  ~Counter() override
  {
    join();
  }

 protected:
  void run() override
  {
    Timer::wait(0.02);
    runs++;
  }
};

TEST(Thread, RunsOnceAndJoinTwice)
{
  Counter c;
  c.start();
  c.join();
  EXPECT_EQ(c.runs, 1);
  Timer t;
  c.join();  // nothing left to wait for
  EXPECT_LT(t.getRealTime(), 0.5);
  EXPECT_EQ(c.runs, 1);
}

TEST(Thread, NeverStartedThreadEndsWithoutRunning)
{
  Counter c;
  c.join();
  EXPECT_EQ(c.runs, 0);
  c.start();  // too late: nothing runs
  EXPECT_EQ(c.runs, 0);
  Counter d;  // destroyed without start or join
}

TEST(Thread, SeveralWorkersAtOnce)
{
  Counter c[4];
  for (auto& x : c)
    x.start();
  for (auto& x : c)
    x.join();
  for (auto& x : c)
    EXPECT_EQ(x.runs, 1);
}

TEST(Mutex, RecursiveLockAndSharedCopies)
{
  Mutex m;
  m.lock();
  m.lock();  // recursive: no dead-lock
  m.unlock();
  m.unlock();
  Mutex n(m);
  Mutex o;
  o = n;
  Mutex& sameMutex = o;
  o = sameMutex;
  o.lock();
  m.lock();  // same mutex, same thread
  m.unlock();
  o.unlock();
}

TEST(Timer, ResetToGivenTime)
{
  Timer t;
  for (double v : { 2.5, -1.25, 0.0, 1000.0 }) {
    t.reset(v);
    EXPECT_NEAR(t.getRealTime(), v, 0.05) << v;
  }
  t.reset();
  EXPECT_NEAR(t.getRealTime(), 0.0, 0.05);
  Timer::wait(0.1);
  double e = t.getRealTime();
  EXPECT_GE(e, 0.099);
  EXPECT_LT(e, 5.0);
  Timer::wait(-1.0);  // a negative time does not sleep
}

TEST(Timer, ClockIsMicrosecondsSinceEpoch)
{
  int64_t us = Timer::getRealTime_();
  // Later than 2020-01-01 and earlier than 2100-01-01.
  EXPECT_GT(us, int64_t(1577836800) * 1000000);
  EXPECT_LT(us, int64_t(4102444800) * 1000000);
}

TEST(Timer, RandomSeedMixing)
{
  const struct {
    int64_t clock;
    uint32_t seed;
  } cases[] = {
    { 0, 0U },
    { 1, 0x6A50085EU },
    { 0xFFFFFFFFLL, 0xFFFFFFFFU },
    { 0x100000001LL, 0x6A50085EU },  // only the low 32 bits count
    { 0x500000000LL, 0U },
  };
  for (const auto& c : cases)
    EXPECT_EQ(Timer::getRandomSeedFromClockValue(c.clock), c.seed) << c.clock;
  // Successive clock readings give different seeds.
  uint32_t a = Timer::getRandomSeedFromTime();
  Timer::wait(0.002);
  EXPECT_NE(Timer::getRandomSeedFromTime(), a);
}
