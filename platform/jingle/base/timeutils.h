// The kit's clocks: a 32-bit wrapping millisecond tick, 64-bit monotonic
// times, NTP wall-clock time, and the seam through which tests install a
// clock of their own so that timers and delayed messages run in virtual time.
#ifndef KIT_BASE_TIMEUTILS_H_
#define KIT_BASE_TIMEUTILS_H_

#include <atomic>
#include <cstdint>

namespace talk_base {

const int64_t kNumMillisecsPerSec = 1000;
const int64_t kNumMicrosecsPerSec = 1000000;
const int64_t kNumNanosecsPerSec = 1000000000;
const int64_t kNumMicrosecsPerMillisec = 1000;
const int64_t kNumNanosecsPerMillisec = 1000000;
const int64_t kNumNanosecsPerMicrosec = 1000;

// Seconds from the NTP epoch (1900) to the Unix epoch (1970).
const uint32_t kNtpJan1970 = 2208988800u;

class ClockInterface {
 public:
  virtual ~ClockInterface() = default;
  // Monotonic nanoseconds.
  virtual int64_t TimeNanos() const = 0;
  // Nanoseconds since the Unix epoch, for NTP time.
  virtual int64_t WallTimeNanos() const = 0;
};

// Installs `clock` as the source of every time below (null restores the
// system clocks). Returns the clock that was installed before.
ClockInterface* SetClockForTesting(ClockInterface* clock);
ClockInterface* GetClockForTesting();

int64_t SystemTimeNanos();
int64_t TimeNanos();
int64_t TimeMicros();
int64_t TimeMillis64();

// Milliseconds, wrapping every 2^32 ms (about 49.7 days). Compare two such
// values only through TimeDiff / TimeIsLater, never with < or -.
uint32_t Time();
uint32_t StartTime();
uint32_t TimeAfter(int32_t elapsed);
bool TimeIsBetween(uint32_t earlier, uint32_t middle, uint32_t later);
bool TimeIsLaterOrEqual(uint32_t earlier, uint32_t later);
bool TimeIsLater(uint32_t earlier, uint32_t later);
// Signed distance from `earlier` to `later`, correct across the wrap as long
// as the two are less than 2^31 ms apart.
int32_t TimeDiff(uint32_t later, uint32_t earlier);
inline int32_t TimeSince(uint32_t earlier) { return TimeDiff(Time(), earlier); }
inline int32_t TimeUntil(uint32_t later) { return TimeDiff(later, Time()); }

// Current NTP time: seconds since 1900 and the 32-bit binary fraction.
void NtpTime(uint32_t* seconds, uint32_t* fraction);
uint64_t NtpTime64();
// Milliseconds of an NTP time, in 64 bits (no 32-bit overflow).
int64_t NtpToMs(uint32_t seconds, uint32_t fraction);

// When the datagram now being handled on this thread arrived, in Time()'s
// milliseconds: the socket that read it sets it (from the kernel's receive
// stamp) for as long as its handlers run, so a packet read late (the process
// was stopped, or its thread kept busy) says when it really came. Time()
// when no stamped packet is being handled.
uint32_t ArrivalTime();
class ScopedArrivalTime {
 public:
  explicit ScopedArrivalTime(uint32_t arrival_ms);
  ~ScopedArrivalTime();
  ScopedArrivalTime(const ScopedArrivalTime&) = delete;
  ScopedArrivalTime& operator=(const ScopedArrivalTime&) = delete;

 private:
  bool outer_set_;
  uint32_t outer_ms_;
};

}  // namespace talk_base

#endif  // KIT_BASE_TIMEUTILS_H_
