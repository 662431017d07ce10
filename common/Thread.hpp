#ifndef TAMROVEX_COMMON_THREAD_HPP
#define TAMROVEX_COMMON_THREAD_HPP

#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace Tamrovex {

  // A one-shot event: one side waits, the other signals. Several notify()
  // calls before a wait count as one. Copies are handles to one shared state
  // (plain reference count: keep the copies of one lock within one thread);
  // the last handle to go signals once more, then destroys the state.
  // Construction throws std::bad_alloc if the mutex or condition cannot be
  // made.
  class ThreadLock {
   public:
    ThreadLock(bool isSignalled = false);
    ThreadLock(const ThreadLock& r);
    ~ThreadLock();
    ThreadLock& operator=(const ThreadLock& r);
    // Sets the event and wakes one waiter; safe from any thread.
    void notify();
    // Waits until the event is set, then clears it.
    void wait();
    // The same with a limit in milliseconds: true if the event came, false
    // on time-out. A limit of 0 only polls. The event is cleared either way.
    bool wait(size_t timeoutMs);

   private:
    struct ThreadLock_ {
      pthread_mutex_t mutex;
      pthread_cond_t cond;
      bool isSignalled;
      int64_t refCnt;
    };
    void release_();
    ThreadLock_ *st;
  };

  // A recursive mutual exclusion lock; copies share one mutex.
  // Construction throws std::bad_alloc on failure.
  class Mutex {
   public:
    Mutex();
    Mutex(const Mutex& r);
    ~Mutex();
    Mutex& operator=(const Mutex& r);
    void lock();
    void unlock();

   private:
    struct Mutex_ {
      pthread_mutex_t mutex;
      int64_t refCnt;
    };
    void release_();
    Mutex_ *m;
  };

  // A worker thread, created (blocked) by the constructor and released by
  // start() to call run(). A derived class must join() in its own destructor
  // before its members go. join() on a thread that was never started ends
  // it without calling run(). Construction throws std::bad_alloc when the
  // thread cannot be created.
  class Thread {
   public:
    Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();
    void start();
    // Waits for the worker to finish; only the first call does anything.
    void join();

   protected:
    virtual void run() = 0;

   private:
    static void *threadRoutine_(void *userData);
    pthread_t thread_;
    ThreadLock threadLock;
    bool isJoined;
    bool isStarted;  // set before the lock is signalled
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_COMMON_THREAD_HPP
