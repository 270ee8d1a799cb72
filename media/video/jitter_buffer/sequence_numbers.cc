/*
 * Picks the later of two wrapping counters by testing whether one is just past the wrap and the
 * other just before it.
 */
#include "jitter_buffer/sequence_numbers.h"

namespace webrtc {
namespace {

constexpr int kLowSeq = 254;
constexpr int kHighSeq = 65280;
constexpr uint32_t kLowTimestamp = 0xFFFE;
constexpr uint32_t kHighTimestamp = 0xFFFF0000u;

}  // namespace

int LatestSequenceNumber(int a, int b) {
  if (a == -1) return b;
  if (b == -1) return a;
  if (a <= kLowSeq && b > kHighSeq) return a;
  // 3 is later than 65500, but 300 is not, being above 254.
  if (b <= kLowSeq && a > kHighSeq) return b;
  return a > b ? a : b;
}

int SequenceNumberDiff(int a, int b) {
  int d = a - b;
  // 2 against 65534 gives -65532 + 65536 = 4.
  if (a <= kLowSeq && b > kHighSeq) d += 65536;
  if (a > kHighSeq && b <= kLowSeq) d -= 65536;
  return d;
}

uint32_t LatestTimestamp(uint32_t a, uint32_t b, bool* wrapped) {
  bool wrap = false;
  uint32_t later;
  if (a > kHighTimestamp && b <= kLowTimestamp) {
    later = b;
    wrap = true;
  } else if (b > kHighTimestamp && a <= kLowTimestamp) {
    later = a;
    wrap = true;
  } else {
    later = a > b ? a : b;
  }
  if (wrapped) *wrapped = wrap;
  return later;
}

bool PictureIdFollows(int candidate, int last, int step) {
  if (candidate < 0) return false;
  // After 127 a candidate of 0 selects the 7-bit mask, and 128 & 0x7F is 0, so it follows.
  const int mask = (candidate < last && last <= 255) ? 0x7F : 0x7FFF;
  return candidate == ((last + step) & mask);
}

}  // namespace webrtc
