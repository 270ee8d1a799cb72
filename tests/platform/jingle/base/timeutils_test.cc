/*
 * Checks 32-bit millisecond times that wrap, their conversion to NTP time, and the random helpers.
 * A fake clock, in force for one test's scope, fixes both running time and wall time so that exact
 * values can be expected; the system clock is tested separately and needs that fake to be gone.
 */
#include "base/timeutils.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/helpers.h"

namespace talk_base {
namespace {

// The difference is taken modulo 2^32 and read as signed: 3 - 0xFFFFFFFE gives 5.
TEST(TimeTest, DifferencesAreRightAcrossTheWrap) {
  struct Case {
    uint32_t later, earlier;
    int32_t diff;
  };
  const Case cases[] = {
      {10, 5, 5},
      {5, 10, -5},
      {3, 0xFFFFFFFEu, 5},   // later has wrapped
      {0xFFFFFFFEu, 3, -5},
      {0x7FFFFFFFu, 0, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeDiff(c.later, c.earlier), c.diff) << c.later << " " << c.earlier;
    EXPECT_EQ(TimeIsLater(c.earlier, c.later), c.diff > 0);
  }
  // From the start, 2 lies 18 ms on and the end 36 ms on; 30 lies past the end.
  EXPECT_TRUE(TimeIsBetween(0xFFFFFFF0u, 2, 20));
  EXPECT_FALSE(TimeIsBetween(0xFFFFFFF0u, 30, 20));
}

TEST(TimeTest, TheInjectedClockDrivesEveryTime) {
  // Start just before the 32-bit millisecond wrap.
  ScopedFakeClock clock(static_cast<int64_t>(0xFFFFFFF0u) * kNumNanosecsPerMillisec,
                        1700000000LL * kNumNanosecsPerSec);
  uint32_t t0 = Time();
  EXPECT_EQ(t0, 0xFFFFFFF0u);
  clock.AdvanceTimeMillis(32);
  // 0xFFFFFFF0 + 32 is 2^32 + 16, so the 32-bit time restarts at 16 while the 64-bit one runs on.
  EXPECT_EQ(Time(), 16u);
  EXPECT_EQ(TimeSince(t0), 32);
  EXPECT_EQ(TimeMillis64(), 0xFFFFFFF0LL + 32);

  uint32_t sec, frac;
  NtpTime(&sec, &frac);
  // Unix 1700000000 + 4294967.312 s of clock, in NTP seconds.
  EXPECT_EQ(sec, 1700000000u + kNtpJan1970 + 4294967u);
  EXPECT_NEAR(NtpToMs(sec, frac) - static_cast<int64_t>(sec) * 1000, 312, 1);
}

// The fraction counts in units of 2^-32 s, so 0x80000000 is half a second, or 500 ms.
TEST(TimeTest, NtpToMsDoesNotOverflow) {
  // 2026 in NTP seconds times 1000 is far beyond 32 bits.
  EXPECT_EQ(NtpToMs(3975000000u, 0x80000000u), 3975000000LL * 1000 + 500);
}

TEST(TimeTest, SystemClockMovesForward) {
  ASSERT_EQ(GetClockForTesting(), nullptr);
  int64_t a = TimeNanos();
  int64_t b = TimeNanos();
  EXPECT_LE(a, b);
  uint32_t sec, frac;
  NtpTime(&sec, &frac);
  EXPECT_GT(sec, kNtpJan1970 + 1700000000u);  // after late 2023
}

TEST(RandomTest, FillsBuffersAndStrings) {
  unsigned char a[64] = {}, b[64] = {};
  ASSERT_TRUE(BufferFillRandom(a, sizeof(a)));
  ASSERT_TRUE(BufferFillRandom(b, sizeof(b)));
  EXPECT_NE(std::string(a, a + 64), std::string(b, b + 64));
  EXPECT_TRUE(BufferFillRandom(nullptr, 0));

  std::string s;
  ASSERT_TRUE(CreateRandomString(1000, "ab", &s));
  EXPECT_EQ(s.size(), 1000u);
  EXPECT_EQ(s.find_first_not_of("ab"), std::string::npos);
  // With 1000 draws from two letters, missing either one by chance is practically impossible.
  EXPECT_NE(s.find('a'), std::string::npos);
  EXPECT_NE(s.find('b'), std::string::npos);
  EXPECT_FALSE(CreateRandomString(4, "", &s));
  EXPECT_EQ(CreateRandomString(16).size(), 16u);
  EXPECT_NE(CreateRandomNonZeroId(), 0u);
}

}  // namespace
}  // namespace talk_base
