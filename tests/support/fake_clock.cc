/*
 * Keeps virtual time in one atomic; wall time is that value plus a fixed base.
 */
#include "support/fake_clock.h"

#include "base/messagequeue.h"

namespace talk_base {

int64_t FakeClock::TimeNanos() const { return nanos_.load(std::memory_order_acquire); }

int64_t FakeClock::WallTimeNanos() const { return wall_base_nanos_ + TimeNanos(); }

void FakeClock::SetTimeNanos(int64_t nanos) {
  nanos_.store(nanos, std::memory_order_release);
  // The new time is stored first, so a woken queue sees it when it looks for due messages.
  MessageQueueManager::WakeAllQueues();
}

void FakeClock::AdvanceTimeNanos(int64_t nanos) { SetTimeNanos(TimeNanos() + nanos); }

ScopedFakeClock::ScopedFakeClock(int64_t start_nanos, int64_t wall_base_nanos)
    : FakeClock(start_nanos, wall_base_nanos) {
  previous_ = SetClockForTesting(this);
}

// Nested clocks must end in reverse order, since each puts back the clock it replaced.
ScopedFakeClock::~ScopedFakeClock() { SetClockForTesting(previous_); }

}  // namespace talk_base
