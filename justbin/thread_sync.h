// The lock and the conditions that the run's threads meet at, straight on the system's own.
// None of their calls can throw (the C++ library's would, were the system to refuse a lock),
// so justbin holds no path that raises an exception at all.
#pragma once

#include <pthread.h>

namespace justbin {

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  ~Mutex() { pthread_mutex_destroy(&mutex_); }

  void Lock() noexcept { pthread_mutex_lock(&mutex_); }
  void Unlock() noexcept { pthread_mutex_unlock(&mutex_); }
  pthread_mutex_t* native() noexcept { return &mutex_; }

 private:
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

// Holds the mutex from its making to its end, except between Unlock and Lock.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) noexcept : mutex_(mutex) { mutex_.Lock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  ~MutexLock() {
    if (held_) mutex_.Unlock();
  }

  void Unlock() noexcept {
    mutex_.Unlock();
    held_ = false;
  }
  void Lock() noexcept {
    mutex_.Lock();
    held_ = true;
  }
  Mutex& mutex() noexcept { return mutex_; }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

class Condition {
 public:
  Condition() = default;
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  ~Condition() { pthread_cond_destroy(&condition_); }

  // Waits, with the lock held, until `done()` is true.
  template <typename Done>
  void Wait(MutexLock& lock, Done done) noexcept {
    while (!done()) pthread_cond_wait(&condition_, lock.mutex().native());
  }
  void NotifyOne() noexcept { pthread_cond_signal(&condition_); }
  void NotifyAll() noexcept { pthread_cond_broadcast(&condition_); }

 private:
  pthread_cond_t condition_ = PTHREAD_COND_INITIALIZER;
};

}  // namespace justbin
