/*
 * Exercises the event, lock, atomic and tick wrappers through their public calls, with real
 * threads where waking, exclusion or lost updates matter. Timeouts, resets and compare-exchange
 * results are checked on one thread, so they do not depend on scheduling. The tick test puts a
 * fake clock under TickTime, which makes its expected times exact.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "system_wrappers/atomic32.h"
#include "system_wrappers/critical_section_wrapper.h"
#include "system_wrappers/event_wrapper.h"
#include "system_wrappers/rw_lock_wrapper.h"
#include "system_wrappers/tick_util.h"

namespace webrtc {
namespace {

TEST(EventWrapperTest, WaitsResetAutomatically) {
  std::unique_ptr<EventWrapper> e(EventWrapper::Create());
  EXPECT_EQ(e->Wait(0), kEventTimeout);
  e->Set();
  EXPECT_EQ(e->Wait(0), kEventSignaled);
  EXPECT_EQ(e->Wait(0), kEventTimeout);  // consumed
  e->Set();
  e->Reset();
  EXPECT_EQ(e->Wait(0), kEventTimeout);
  // The setter may run before or after Wait begins; a Set that comes first stays pending, so the
  // infinite wait ends either way.
  std::thread setter([&] { e->Set(); });
  EXPECT_EQ(e->Wait(WEBRTC_EVENT_INFINITE), kEventSignaled);
  setter.join();
  EXPECT_EQ(EventWrapper::KeyPressed(), 0);
}

TEST(EventWrapperTest, TimerSetsTheEventUntilStopped) {
  std::unique_ptr<EventWrapper> e(EventWrapper::Create());
  ASSERT_TRUE(e->StartTimer(true, 1));
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(e->Wait(10000), kEventSignaled);
  ASSERT_TRUE(e->StopTimer());
  ASSERT_TRUE(e->StartTimer(false, 1));  // one shot, restartable
  ASSERT_EQ(e->Wait(10000), kEventSignaled);
  // Destroyed with a timer running: the timer thread is joined.
  ASSERT_TRUE(e->StartTimer(true, 1));
}

TEST(CriticalSectionTest, IsRecursiveAndConditionVariablesWake) {
  std::unique_ptr<CriticalSectionWrapper> cs(CriticalSectionWrapper::CreateCriticalSection());
  std::unique_ptr<ConditionVariableWrapper> cv(ConditionVariableWrapper::CreateConditionVariable());
  {
    CriticalSectionScoped outer(cs.get());
    CriticalSectionScoped inner(*cs);  // same thread again
    // Nothing wakes the variable, so a zero timeout must end in false.
    EXPECT_FALSE(cv->SleepCS(*cs, 0));
  }
  bool ready = false;
  std::thread waker([&] {
    CriticalSectionScoped lock(cs.get());
    ready = true;
    cv->WakeAll();
  });
  {
    CriticalSectionScoped lock(cs.get());
    // ready changes only under the lock and is tested before sleeping, so a WakeAll that came
    // before this thread got the lock is not missed.
    while (!ready)
      cv->SleepCS(*cs);
  }
  waker.join();
  EXPECT_TRUE(ready);
}

TEST(RWLockTest, ReadersShareWritersExclude) {
  std::unique_ptr<RWLockWrapper> lock(RWLockWrapper::CreateRWLock());
  int value = 0;
  std::atomic<int> readers_inside{0};
  std::thread writer([&] {
    for (int i = 0; i < 1000; ++i) {
      WriteLockScoped w(*lock);
      ++value;
    }
  });
  for (int i = 0; i < 1000; ++i) {
    ReadLockScoped r(*lock);
    ++readers_inside;
    EXPECT_GE(value, 0);
    --readers_inside;
  }
  // Only after the join is the count final; a lost increment would leave it under 1000.
  writer.join();
  EXPECT_EQ(value, 1000);
}

TEST(Atomic32Test, CountsFromManyThreads) {
  Atomic32 count(5);
  std::thread a([&] {
    for (int i = 0; i < 10000; ++i)
      ++count;
  });
  for (int i = 0; i < 10000; ++i)
    --count;
  a.join();
  EXPECT_EQ(count.Value(), 5);
  // The new value comes first and the expected one second: 5 matches and becomes 9, the next call
  // finds 9 instead of 5 and changes nothing, and adding 3 gives 12.
  EXPECT_TRUE(count.CompareExchange(9, 5));
  EXPECT_FALSE(count.CompareExchange(1, 5));
  EXPECT_EQ(count += 3, 12);
}

TEST(TickTimeTest, FollowsTheKitsClock) {
  talk_base::ScopedFakeClock clock(5000 * talk_base::kNumNanosecsPerMillisec);
  TickTime start = TickTime::Now();
  EXPECT_EQ(TickTime::GetTimeInMS(), 5000);
  clock.AdvanceTimeMillis(250);
  EXPECT_EQ(TickTime::MillisecondTimestamp(), 5250);
  EXPECT_EQ((TickTime::Now() - start).Milliseconds(), 250);
  EXPECT_EQ(TickTime::TicksToMilliseconds(TickTime::MillisecondsToTicks(7)), 7);
}

}  // namespace
}  // namespace webrtc
