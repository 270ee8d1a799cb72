// Configuration checks of the encoder's records and the block sizes.
#include <gtest/gtest.h>

#include "h264e/h264e.h"

namespace {

// Checks the encoder's size query from three sides: the status it gives for good and bad
// configurations, its refusal of null pointers, and how its two byte counts follow the picture
// size and the kept frames. The tests start from this zeroed one-layer, one-thread configuration
// and change single fields, so a result is down to the edit made. No picture is encoded.
H264E_config Config(int w, int h) {
  H264E_config c = {};
  c.width = w;
  c.height = h;
  c.layer_count = 1;
  c.thread_count = 1;
  return c;
}

// Rows sit on both sides of a limit where they can, such as 8 and 9 long-term frames. An odd width
// of 101 is refused with or without padding, while 100, even but no multiple of 16, is refused
// without padding.
TEST(H264eRecords, SizeofStatusTable) {
  struct Case {
    const char* what;
    void (*edit)(H264E_config&);
    int status;
  } cases[] = {
      {"176x144", [](H264E_config&) {}, H264E_STATUS_SUCCESS},
      {"100x100 without padding", [](H264E_config& c) { c.width = c.height = 100; }, H264E_STATUS_SIZE_NOT_MB_ALIGNED},
      {"100x100 padded", [](H264E_config& c) { c.width = c.height = 100; c.pad_to_mb = 1; }, H264E_STATUS_SUCCESS},
      {"101x100 padded", [](H264E_config& c) { c.width = 101; c.height = 100; c.pad_to_mb = 1; }, H264E_STATUS_SIZE_NOT_EVEN},
      {"101x100", [](H264E_config& c) { c.width = 101; c.height = 100; }, H264E_STATUS_SIZE_NOT_EVEN},
      {"zero width", [](H264E_config& c) { c.width = 0; }, H264E_STATUS_BAD_ARGUMENT},
      {"negative height", [](H264E_config& c) { c.height = -16; }, H264E_STATUS_BAD_ARGUMENT},
      {"negative idr_period", [](H264E_config& c) { c.idr_period = -1; }, H264E_STATUS_BAD_ARGUMENT},
      {"negative vbv", [](H264E_config& c) { c.vbv_bytes = -1; }, H264E_STATUS_BAD_ARGUMENT},
      {"overflow flag 2", [](H264E_config& c) { c.vbv_allow_overflow = 2; }, H264E_STATUS_BAD_ARGUMENT},
      {"underflow flag -1", [](H264E_config& c) { c.vbv_fill_underflow = -1; }, H264E_STATUS_BAD_ARGUMENT},
      {"mb rate flag 2", [](H264E_config& c) { c.mb_rate_control = 2; }, H264E_STATUS_BAD_ARGUMENT},
      {"pad flag 2", [](H264E_config& c) { c.pad_to_mb = 2; }, H264E_STATUS_BAD_ARGUMENT},
      {"9 long-term frames", [](H264E_config& c) { c.long_term_count = 9; }, H264E_STATUS_BAD_ARGUMENT},
      {"8 long-term frames", [](H264E_config& c) { c.long_term_count = 8; }, H264E_STATUS_SUCCESS},
      {"three layers", [](H264E_config& c) { c.layer_count = 3; }, H264E_STATUS_BAD_ARGUMENT},
      {"two layers", [](H264E_config& c) { c.layer_count = 2; }, H264E_STATUS_SUCCESS},
      {"5 threads", [](H264E_config& c) { c.thread_count = 5; }, H264E_STATUS_BAD_ARGUMENT},
      {"2 threads without run_jobs", [](H264E_config& c) { c.thread_count = 2; }, H264E_STATUS_BAD_ARGUMENT},
      {"huge picture", [](H264E_config& c) { c.width = c.height = 1 << 20; }, H264E_STATUS_BAD_ARGUMENT},
  };
  for (const Case& k : cases) {
    // Built anew for each row, so one row's edit can't leak into the next.
    H264E_config c = Config(176, 144);
    k.edit(c);
    // -7 is no possible byte count, so a write on a failing call shows up.
    int s = -7, w = -7;
    EXPECT_EQ(H264E_sizeof(&c, &s, &w), k.status) << k.what;
    if (k.status != H264E_STATUS_SUCCESS) {
      EXPECT_EQ(s, -7) << k.what << ": nothing written on failure";
      EXPECT_EQ(w, -7) << k.what;
    }
  }
}

TEST(H264eRecords, SizeofNullPointers) {
  // A valid configuration, leaving the null pointer as the one reason to refuse.
  H264E_config c = Config(176, 144);
  int s = 0, w = 0;
  EXPECT_EQ(H264E_sizeof(nullptr, &s, &w), H264E_STATUS_NULL_ARGUMENT);
  EXPECT_EQ(H264E_sizeof(&c, nullptr, &w), H264E_STATUS_NULL_ARGUMENT);
  EXPECT_EQ(H264E_sizeof(&c, &s, nullptr), H264E_STATUS_NULL_ARGUMENT);
}

TEST(H264eRecords, SizesCoverTheFramesAndGrowWithThem) {
  // Each kept frame is (rows + 2) x (384 x cols + 768) bytes.
  H264E_config c = Config(640, 480);
  int s0, w0, s2, w2, sp, wp;
  ASSERT_EQ(H264E_sizeof(&c, &s0, &w0), 0);
  // 640x480 is 40 columns by 30 rows of macroblocks: 32 x 16128 = 516096 bytes.
  const int frame = (30 + 2) * (384 * 40 + 768);
  EXPECT_GE(s0, frame);
  c.long_term_count = 2;
  ASSERT_EQ(H264E_sizeof(&c, &s2, &w2), 0);
  // Long-term frames are paid for in the state block alone, here by exactly 1032192 bytes.
  EXPECT_EQ(s2 - s0, 2 * frame);
  EXPECT_EQ(w2, w0);
  // The work block holds five slice areas, each with at least the 594 bytes
  // per macroblock of coded output.
  EXPECT_GE(w0, 5 * 594 * 40 * 30);
  // Cleared so that the difference from s0 is due to padding alone; 630 rounds up to 640, which
  // keeps the frame size.
  c.long_term_count = 0;
  c.width = 630;  // padded: one more frame for the reconstruction
  c.pad_to_mb = 1;
  ASSERT_EQ(H264E_sizeof(&c, &sp, &wp), 0);
  EXPECT_EQ(sp - s0, frame);
}

}  // namespace
