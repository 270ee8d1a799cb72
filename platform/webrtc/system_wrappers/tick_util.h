// The media engines' monotonic tick. It reads the kit's clock, so a test
// that installs a fake clock moves these ticks too.
#ifndef KIT_SYSTEM_WRAPPERS_TICK_UTIL_H_
#define KIT_SYSTEM_WRAPPERS_TICK_UTIL_H_

#include <cstdint>

#include "base/timeutils.h"

namespace webrtc {

class TickInterval;

// One tick is one nanosecond.
class TickTime {
 public:
  TickTime() = default;
  explicit TickTime(int64_t ticks) : ticks_(ticks) {}

  // Ticks are nanoseconds, while the timestamp helpers below return milliseconds or microseconds;
  // the two must not be mixed without conversion.
  static TickTime Now() { return TickTime(talk_base::TimeNanos()); }
  static int64_t MillisecondTimestamp() { return talk_base::TimeMillis64(); }
  static int64_t MicrosecondTimestamp() { return talk_base::TimeMicros(); }
  static int64_t GetTimeInMS() { return talk_base::TimeMillis64(); }

  int64_t Ticks() const { return ticks_; }
  // 20 ms becomes 20,000,000 ticks. The product fits in int64_t up to about 9.2e12 ms.
  static int64_t MillisecondsToTicks(int64_t ms) { return ms * 1000000; }
  // Division drops the fraction toward zero: 1,999,999 ticks give 1 ms, and -1,999,999 give -1.
  static int64_t TicksToMilliseconds(int64_t ticks) { return ticks / 1000000; }

  TickTime& operator+=(int64_t ticks) {
    ticks_ += ticks;
    return *this;
  }
  TickTime& operator-=(int64_t ticks) {
    ticks_ -= ticks;
    return *this;
  }

 private:
  int64_t ticks_ = 0;
};

class TickInterval {
 public:
  TickInterval() = default;
  // Takes nanoseconds, like ticks; explicit, so that a plain number of milliseconds cannot turn
  // into an interval unnoticed.
  explicit TickInterval(int64_t interval) : interval_(interval) {}

  // An interval of 2,500,000 gives 2 here and 2,500 in Microseconds, both cut toward zero.
  int64_t Milliseconds() const { return interval_ / 1000000; }
  int64_t Microseconds() const { return interval_ / 1000; }

  TickInterval& operator+=(const TickInterval& rhs) {
    interval_ += rhs.interval_;
    return *this;
  }
  TickInterval& operator-=(const TickInterval& rhs) {
    interval_ -= rhs.interval_;
    return *this;
  }
  bool operator<(const TickInterval& rhs) const { return interval_ < rhs.interval_; }
  bool operator>(const TickInterval& rhs) const { return interval_ > rhs.interval_; }

 private:
  int64_t interval_ = 0;
};

// The result is signed: negative when `a` is earlier than `b`.
inline TickInterval operator-(const TickTime& a, const TickTime& b) {
  return TickInterval(a.Ticks() - b.Ticks());
}
// `t` is a copy, so the caller's time stays as it was.
inline TickTime operator+(TickTime t, int64_t ticks) { return t += ticks; }
inline TickTime operator-(TickTime t, int64_t ticks) { return t -= ticks; }

}  // namespace webrtc

#endif  // KIT_SYSTEM_WRAPPERS_TICK_UTIL_H_
