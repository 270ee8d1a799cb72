/*
 * Tests the scanner that locates NAL units between H.264 start codes. Nal and Start copy the input
 * to the heap, call one scanner function each and turn the returned pointer into an offset, so
 * results can be compared as numbers. A table covers the known edge cases, then random buffers are
 * compared with Reference, a slow and simple search written independently of the scanner.
 */
#include "h264_nal/h264d_find_nal.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

struct Found {
  long offset;  // of the returned pointer
  size_t size;
};

// Runs the scanner on an exact-size heap copy, so that any read beyond the
// buffer is caught by the address sanitizer.
Found Nal(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  // A preset no test expects, so a call that fails to write the size is noticed.
  size_t size = 99;
  const uint8_t* nal = find_nal_unit(copy.get(), bytes.size(), &size);
  return {nal - copy.get(), size};
}

// Works like Nal but on find_start_code, so here size is the length of the start code, leading
// zeros included.
Found Start(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  size_t length = 99;
  const uint8_t* after = find_start_code(copy.get(), bytes.size(), &length);
  return {after - copy.get(), length};
}

TEST(FindNal, Cases) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    long offset;
    size_t size;
  } cases[] = {
      {"SPS up to the PPS start code", {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0, 0, 1, 0x68, 0xCE}, 4, 4},
      {"three-byte start code, NAL to the end", {0, 0, 1, 0x65, 0x88, 0x84}, 3, 3},
      {"leading garbage is skipped", {0x12, 0, 0, 1, 0x41, 0x9A}, 4, 2},
      {"zeros before the next 0x01 belong to it", {0, 0, 1, 0x41, 7, 0, 0, 0, 0, 1, 0x41}, 3, 2},
      {"no start code", {0x67, 0x42, 0, 0x1E}, 4, 0},
      {"one zero is not a start code", {0, 1, 0x67}, 3, 0},
      {"empty buffer", {}, 0, 0},
      {"ends in zeros", {0, 0, 1, 0x41, 0, 0}, 3, 3},
      {"ends with a start code", {0, 0, 1, 0x41, 0, 0, 1}, 3, 1},
      {"start code at the very end", {0, 0, 0, 1}, 4, 0},
      {"two start codes in a row", {0, 0, 1, 0, 0, 1, 0x68}, 3, 0},
  };
  for (const Case& c : cases) {
    Found f = Nal(c.bytes);
    EXPECT_EQ(f.offset, c.offset) << c.what;
    EXPECT_EQ(f.size, c.size) << c.what;
  }
  Found s = Start({9, 0, 0, 0, 0, 1, 0x67});
  EXPECT_EQ(s.offset, 6);
  EXPECT_EQ(s.size, 5u) << "four zeros and the 0x01";
  s = Start({0, 0, 0});
  EXPECT_EQ(s.offset, 3);
  EXPECT_EQ(s.size, 0u);
}

// A plain reference: the NAL starts after the first "00 00 01" and ends
// before the zeros that lead the next one.
Found Reference(const std::vector<uint8_t>& b) {
  // i is the index of the 0x01, so the search starts at 2, the first place with two bytes before
  // it.
  size_t n = b.size(), i = 2;
  for (; i < n; ++i) {
    if (b[i] == 1 && b[i - 1] == 0 && b[i - 2] == 0) break;
  }
  // Without a start code the offset is the buffer's end and the size is 0.
  if (i >= n) return {static_cast<long>(n), 0};
  // Starting two past the NAL's first byte keeps the next code's zeros inside the NAL. In 0 0 1 0
  // 0 1, start is 3 and j matches at 5, giving size 0.
  size_t start = i + 1, j = start + 2;
  for (; j < n; ++j) {
    if (b[j] == 1 && b[j - 1] == 0 && b[j - 2] == 0) break;
  }
  // With no later start code the NAL runs to the end, and trailing zeros count as part of it.
  if (j >= n) return {static_cast<long>(start), n - start};
  // j - 2 is the first of the two required zeros; the loop then drops further ones. In 0 0 1 41 7
  // 0 0 0 0 1, j is 9 and end goes from 7 to 5, leaving 2 bytes.
  size_t end = j - 2;
  while (end > start && b[end - 1] == 0) --end;
  return {static_cast<long>(start), end - start};
}

TEST(FindNal, RandomBuffersAgreeWithTheReferenceAndStayInside) {
  // A fixed seed repeats the same buffers each run, so a reported case number can be reproduced.
  std::mt19937 rng(11);
  for (int i = 0; i < 200000; ++i) {
    std::vector<uint8_t> b(rng() % 24);
    for (auto& x : b) {
      unsigned r = rng() % 8;
      // Half the bytes are forced to 0 and a quarter to 1, so start codes turn up often even in
      // buffers of at most 23 bytes.
      x = r < 4 ? 0 : r < 6 ? 1 : static_cast<uint8_t>(rng());
    }
    Found got = Nal(b), want = Reference(b);
    ASSERT_EQ(got.offset, want.offset) << "case " << i;
    ASSERT_EQ(got.size, want.size) << "case " << i;
  }
}

}  // namespace
