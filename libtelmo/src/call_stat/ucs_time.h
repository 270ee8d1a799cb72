// The packed UTC date-time of the statistics records and requests: one
// unsigned 64-bit value holding the broken-down UTC time, eight bits per
// part below the year.
//   bits 0-7 seconds, 8-15 minutes, 16-23 hours, 24-31 day of the month,
//   32-39 month (0 for January), 40-63 years since 1900.
#pragma once

#include <cstdint>
#include <ctime>

namespace voip {
namespace call_stat {

// Packs the UTC date-time of `seconds` since the epoch.
uint64_t PackUcsTime(time_t seconds);
// Seconds since the epoch of the kit's wall clock (a test clock when one is
// installed).
time_t UcsWallClockSeconds();
// Packs the current time.
uint64_t UcsTimeNow();
// Breaks a packed value back into its parts (no range checks: each part is
// what its eight bits hold). tm_wday, tm_yday and tm_isdst are left 0.
std::tm UnpackUcsTime(uint64_t packed);

}  // namespace call_stat
}  // namespace voip
