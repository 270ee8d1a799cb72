#include "call_stat/ucs_time.h"

#include "base/timeutils.h"

namespace voip {
namespace call_stat {

uint64_t PackUcsTime(time_t seconds) {
  std::tm utc{};
  if (!gmtime_r(&seconds, &utc))
    return 0;
  return uint64_t(uint32_t(utc.tm_sec) & 0xff) | uint64_t(uint32_t(utc.tm_min) & 0xff) << 8 |
         uint64_t(uint32_t(utc.tm_hour) & 0xff) << 16 | uint64_t(uint32_t(utc.tm_mday) & 0xff) << 24 |
         uint64_t(uint32_t(utc.tm_mon) & 0xff) << 32 | uint64_t(uint32_t(utc.tm_year) & 0xffffff) << 40;
}

time_t UcsWallClockSeconds() {
  if (const talk_base::ClockInterface* clock = talk_base::GetClockForTesting())
    return time_t(clock->WallTimeNanos() / talk_base::kNumNanosecsPerSec);
  return time(nullptr);
}

uint64_t UcsTimeNow() { return PackUcsTime(UcsWallClockSeconds()); }

std::tm UnpackUcsTime(uint64_t packed) {
  std::tm t{};
  t.tm_sec = int(packed & 0xff);
  t.tm_min = int(packed >> 8 & 0xff);
  t.tm_hour = int(packed >> 16 & 0xff);
  t.tm_mday = int(packed >> 24 & 0xff);
  t.tm_mon = int(packed >> 32 & 0xff);
  t.tm_year = int(packed >> 40);
  return t;
}

}  // namespace call_stat
}  // namespace voip
