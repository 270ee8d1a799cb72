/*
 * Takes nanosecond readings from an installed clock or from the system, and derives the coarser
 * units, the wrapping tick and NTP time from them. One atomic pointer, shared by all threads,
 * picks the source at each read, so a swap takes effect at once. Arrival times are separate: a
 * per-thread override that hides the present time while it is set.
 */
#include "base/timeutils.h"

#include <atomic>
#include <time.h>

#include "base/messagequeue.h"

namespace talk_base {

namespace {
std::atomic<ClockInterface*> g_clock{nullptr};

thread_local bool t_arrival_set = false;
thread_local uint32_t t_arrival_ms = 0;

int64_t ReadClock(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNumNanosecsPerSec + ts.tv_nsec;
}

int64_t WallNanos() {
  ClockInterface* clock = g_clock.load(std::memory_order_acquire);
  return clock ? clock->WallTimeNanos() : ReadClock(CLOCK_REALTIME);
}
}  // namespace

ClockInterface* SetClockForTesting(ClockInterface* clock) {
  ClockInterface* previous = g_clock.exchange(clock, std::memory_order_acq_rel);
  // Woken after the exchange, so a queue that reads the time on waking already gets the new clock.
  MessageQueueManager::WakeAllQueues();
  return previous;
}

ClockInterface* GetClockForTesting() { return g_clock.load(std::memory_order_acquire); }

// Ignores the installed clock, so it follows real time in tests too.
int64_t SystemTimeNanos() { return ReadClock(CLOCK_MONOTONIC); }

int64_t TimeNanos() {
  ClockInterface* clock = g_clock.load(std::memory_order_acquire);
  return clock ? clock->TimeNanos() : SystemTimeNanos();
}

int64_t TimeMicros() { return TimeNanos() / kNumNanosecsPerMicrosec; }
int64_t TimeMillis64() { return TimeNanos() / kNumNanosecsPerMillisec; }

uint32_t Time() { return static_cast<uint32_t>(TimeMillis64()); }

// Fixed by the first call, not at process start; a later clock swap does not move it.
uint32_t StartTime() {
  // First use in the process, the reference point of logs.
  static const uint32_t start = Time();
  return start;
}

uint32_t ArrivalTime() { return t_arrival_set ? t_arrival_ms : Time(); }

// Saves the outer value so that scopes can nest; they must end in reverse order, on the thread
// that made them.
ScopedArrivalTime::ScopedArrivalTime(uint32_t arrival_ms) : outer_set_(t_arrival_set), outer_ms_(t_arrival_ms) {
  t_arrival_set = true;
  t_arrival_ms = arrival_ms;
}

ScopedArrivalTime::~ScopedArrivalTime() {
  t_arrival_set = outer_set_;
  t_arrival_ms = outer_ms_;
}

uint32_t TimeAfter(int32_t elapsed) { return Time() + static_cast<uint32_t>(elapsed); }

int32_t TimeDiff(uint32_t later, uint32_t earlier) {
  // Unsigned subtraction wraps: later 5 and earlier 0xFFFFFFFB give 10.
  return static_cast<int32_t>(later - earlier);
}

bool TimeIsLaterOrEqual(uint32_t earlier, uint32_t later) { return TimeDiff(later, earlier) >= 0; }
bool TimeIsLater(uint32_t earlier, uint32_t later) { return TimeDiff(later, earlier) > 0; }

bool TimeIsBetween(uint32_t earlier, uint32_t middle, uint32_t later) {
  return TimeIsLaterOrEqual(earlier, middle) && TimeIsLaterOrEqual(middle, later);
}

uint64_t NtpTime64() {
  int64_t nanos = WallNanos();
  uint64_t seconds = static_cast<uint64_t>(nanos / kNumNanosecsPerSec) + kNtpJan1970;
  uint64_t rem = static_cast<uint64_t>(nanos % kNumNanosecsPerSec);
  // rem is below 10^9, under 2^30, so the shift fits in 64 bits. Half a second gives 2^31.
  uint64_t fraction = (rem << 32) / kNumNanosecsPerSec;
  return (seconds << 32) | fraction;
}

void NtpTime(uint32_t* seconds, uint32_t* fraction) {
  uint64_t ntp = NtpTime64();
  *seconds = static_cast<uint32_t>(ntp >> 32);
  *fraction = static_cast<uint32_t>(ntp);
}

int64_t NtpToMs(uint32_t seconds, uint32_t fraction) {
  // Adding 2^31 rounds to the nearest millisecond: fraction 0x80000000 gives 500, and 0xFFFFFFFF
  // gives 1000, a full second more.
  return static_cast<int64_t>(seconds) * 1000 +
         static_cast<int64_t>((static_cast<uint64_t>(fraction) * 1000 + (1ull << 31)) >> 32);
}

}  // namespace talk_base
