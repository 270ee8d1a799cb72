// Virtual time for tests, simulation tools and benchmarks: a clock that only
// moves when told, installed as the kit's clock (SetClockForTesting) for the
// lifetime of a ScopedFakeClock. Advancing it wakes every message queue, so
// delayed messages that became due are dispatched. Never linked into a
// plug-in.
#ifndef TESTS_SUPPORT_FAKE_CLOCK_H_
#define TESTS_SUPPORT_FAKE_CLOCK_H_

#include <atomic>
#include <cstdint>

#include "base/timeutils.h"

namespace talk_base {

class FakeClock : public ClockInterface {
 public:
  explicit FakeClock(int64_t start_nanos = 0, int64_t wall_base_nanos = 0)
      : nanos_(start_nanos), wall_base_nanos_(wall_base_nanos) {}
  int64_t TimeNanos() const override;
  int64_t WallTimeNanos() const override;
  void SetTimeNanos(int64_t nanos);
  void AdvanceTimeMillis(int64_t ms) { AdvanceTimeNanos(ms * kNumNanosecsPerMillisec); }
  void AdvanceTimeNanos(int64_t nanos);

 private:
  std::atomic<int64_t> nanos_;
  const int64_t wall_base_nanos_;
};

// Installs itself for its lifetime.
class ScopedFakeClock : public FakeClock {
 public:
  explicit ScopedFakeClock(int64_t start_nanos = 0, int64_t wall_base_nanos = 0);
  ~ScopedFakeClock() override;

 private:
  ClockInterface* previous_;
};

}  // namespace talk_base

#endif  // TESTS_SUPPORT_FAKE_CLOCK_H_
