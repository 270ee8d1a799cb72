// The three clocks an RTP dump reads, behind one seam so tests and demos can
// run on virtual time: the monotonic millisecond tick that orders packets, the
// wall clock (UTC) that anchors each interface, and the local calendar time
// that names the file.
#pragma once

#include <cstdint>
#include <ctime>

namespace pcap {

class DumpClock {
 public:
  virtual ~DumpClock() = default;
  // Monotonic milliseconds; never goes back, unrelated to the calendar.
  virtual uint64_t MonotonicMs() = 0;
  // Milliseconds since 1970-01-01 UTC.
  virtual uint64_t UtcMs() = 0;
  // The current local calendar time.
  virtual std::tm LocalNow() = 0;
};

// The process's real clocks. Shared, stateless, safe on any thread.
DumpClock& SystemDumpClock();

// Clocks that move only when told to, for replays, demos and tests: the
// monotonic tick and the wall clock advance together; the local calendar
// time is fixed at construction.
class ManualDumpClock final : public DumpClock {
 public:
  ManualDumpClock(uint64_t utcMs, const std::tm& local, uint64_t monotonicMs = 1000)
      : utcMs_(utcMs), monotonicMs_(monotonicMs), local_(local) {}
  uint64_t MonotonicMs() override { return monotonicMs_; }
  uint64_t UtcMs() override { return utcMs_; }
  std::tm LocalNow() override { return local_; }
  void Advance(uint64_t ms) {
    utcMs_ += ms;
    monotonicMs_ += ms;
  }
  // A wall-clock jump (NTP step, user change) that monotonic time ignores.
  void JumpWallClock(int64_t ms) { utcMs_ += ms; }

 private:
  uint64_t utcMs_;
  uint64_t monotonicMs_;
  std::tm local_;
};

}  // namespace pcap
