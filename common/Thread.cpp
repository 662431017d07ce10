#include "common/Thread.hpp"

#include <new>
#include <sys/time.h>

namespace Tamrovex {

  ThreadLock::ThreadLock(bool isSignalled)
  {
    st = new ThreadLock_;
    st->isSignalled = isSignalled;
    st->refCnt = 1;
    if (pthread_mutex_init(&(st->mutex), nullptr) != 0) {
      delete st;
      throw std::bad_alloc();
    }
    if (pthread_cond_init(&(st->cond), nullptr) != 0) {
      pthread_mutex_destroy(&(st->mutex));
      delete st;
      throw std::bad_alloc();
    }
  }

  ThreadLock::ThreadLock(const ThreadLock& r)
    : st(r.st)
  {
    st->refCnt++;
  }

  ThreadLock::~ThreadLock()
  {
    release_();
  }

  void ThreadLock::release_()
  {
    if (--(st->refCnt) > 0)
      return;
    // The last handle: wake a thread that may still be waiting, then go.
    notify();
    pthread_cond_destroy(&(st->cond));
    pthread_mutex_destroy(&(st->mutex));
    delete st;
    st = nullptr;
  }

  // Assigning a handle to its own lock changes nothing: r.st == st.
  // NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
  ThreadLock& ThreadLock::operator=(const ThreadLock& r)
  {
    if (r.st != st) {
      r.st->refCnt++;
      release_();
      st = r.st;
    }
    return *this;
  }

  void ThreadLock::notify()
  {
    pthread_mutex_lock(&(st->mutex));
    st->isSignalled = true;
    pthread_cond_signal(&(st->cond));
    pthread_mutex_unlock(&(st->mutex));
  }

  void ThreadLock::wait()
  {
    pthread_mutex_lock(&(st->mutex));
    while (!st->isSignalled)
      pthread_cond_wait(&(st->cond), &(st->mutex));
    st->isSignalled = false;
    pthread_mutex_unlock(&(st->mutex));
  }

  bool ThreadLock::wait(size_t timeoutMs)
  {
    pthread_mutex_lock(&(st->mutex));
    if (st->isSignalled) {
      st->isSignalled = false;
      pthread_mutex_unlock(&(st->mutex));
      return true;
    }
    if (timeoutMs == 0) {
      pthread_mutex_unlock(&(st->mutex));
      return false;
    }
    // The condition uses the default (real-time) clock: the deadline is
    // taken from gettimeofday.
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct timespec deadline;
    deadline.tv_sec = tv.tv_sec + time_t(timeoutMs / 1000);
    long us = long(tv.tv_usec) + long(timeoutMs % 1000) * 1000L;
    if (us >= 1000000L) {
      us -= 1000000L;
      deadline.tv_sec++;
    }
    deadline.tv_nsec = us * 1000L;
    bool result = false;
    while (true) {
      if (pthread_cond_timedwait(&(st->cond), &(st->mutex), &deadline) != 0) {
        // A notify() that came just as the time ran out still counts:
        // clearing the flag without reporting it would lose the event.
        result = st->isSignalled;
        break;
      }
      if (st->isSignalled) {
        result = true;
        break;
      }
    }
    st->isSignalled = false;
    pthread_mutex_unlock(&(st->mutex));
    return result;
  }

  // --------------------------------------------------------------------------

  Mutex::Mutex()
  {
    m = new Mutex_;
    m->refCnt = 1;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
      delete m;
      throw std::bad_alloc();
    }
    if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) != 0
        || pthread_mutex_init(&(m->mutex), &attr) != 0) {
      pthread_mutexattr_destroy(&attr);
      delete m;
      throw std::bad_alloc();
    }
    pthread_mutexattr_destroy(&attr);
  }

  Mutex::Mutex(const Mutex& r)
    : m(r.m)
  {
    m->refCnt++;
  }

  Mutex::~Mutex()
  {
    release_();
  }

  void Mutex::release_()
  {
    if (--(m->refCnt) > 0)
      return;
    pthread_mutex_destroy(&(m->mutex));
    delete m;
    m = nullptr;
  }

  // Assigning a handle to its own mutex changes nothing: r.m == m.
  // NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
  Mutex& Mutex::operator=(const Mutex& r)
  {
    if (r.m != m) {
      r.m->refCnt++;
      release_();
      m = r.m;
    }
    return *this;
  }

  void Mutex::lock()
  {
    pthread_mutex_lock(&(m->mutex));
  }

  void Mutex::unlock()
  {
    pthread_mutex_unlock(&(m->mutex));
  }

  // --------------------------------------------------------------------------

  void *Thread::threadRoutine_(void *userData)
  {
    Thread *t = static_cast<Thread *>(userData);
    t->threadLock.wait();
    // isStarted was set before the lock was signalled, so reading it after
    // the wait is ordered by the lock's mutex. A join() without start() ends
    // the worker here.
    if (t->isStarted)
      t->run();
    return nullptr;
  }

  Thread::Thread()
    : threadLock(false),
      isJoined(false),
      isStarted(false)
  {
    if (pthread_create(&thread_, nullptr, &threadRoutine_, this) != 0)
      throw std::bad_alloc();  // threadLock is destroyed as a member
  }

  Thread::~Thread()
  {
    join();
  }

  void Thread::start()
  {
    if (isJoined)
      return;
    isStarted = true;
    threadLock.notify();
  }

  void Thread::join()
  {
    if (isJoined)
      return;
    threadLock.notify();
    pthread_join(thread_, nullptr);
    isJoined = true;
  }

}  // namespace Tamrovex
