// The condition the run's threads meet at: a waiter returns once its condition holds, and only
// then, however often it is woken before.
#include "justbin/thread_sync.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace {

using justbin::Condition;
using justbin::Mutex;
using justbin::MutexLock;

struct Meeting {
  Mutex mutex;
  Condition condition;
  bool flag = false;  // under the mutex
  std::atomic<bool> waiting{false};
  std::atomic<bool> returned{false};
};

void* Waiter(void* argument) {
  auto& meeting = *static_cast<Meeting*>(argument);
  MutexLock lock(meeting.mutex);
  meeting.waiting.store(true);
  meeting.condition.Wait(lock, [&] { return meeting.flag; });
  meeting.returned.store(true);
  return nullptr;
}

TEST(Condition, AWaiterReturnsOnlyOnceItsConditionHolds) {
  for (const bool notify_all : {false, true}) {
    SCOPED_TRACE(notify_all ? "NotifyAll" : "NotifyOne");
    Meeting meeting;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, &Waiter, &meeting), 0);
    while (!meeting.waiting.load()) usleep(100);
    // Once the lock is ours again the waiter is inside its wait, which gave the lock up.
    for (int i = 0; i < 3; ++i) {
      MutexLock lock(meeting.mutex);
      notify_all ? meeting.condition.NotifyAll() : meeting.condition.NotifyOne();
      lock.Unlock();
      usleep(30000);
      EXPECT_FALSE(meeting.returned.load()) << "woken by notify " << i << " with the flag false";
    }
    {
      MutexLock lock(meeting.mutex);
      meeting.flag = true;
      notify_all ? meeting.condition.NotifyAll() : meeting.condition.NotifyOne();
    }
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_TRUE(meeting.returned.load());
  }
}

}  // namespace
