#include "transport/rtp_dump/dump_clock.h"

#include <chrono>

namespace pcap {

namespace {

class SystemClock final : public DumpClock {
 public:
  uint64_t MonotonicMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  uint64_t UtcMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  std::tm LocalNow() override {
    std::time_t now = std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
  }
};

}  // namespace

DumpClock& SystemDumpClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace pcap
