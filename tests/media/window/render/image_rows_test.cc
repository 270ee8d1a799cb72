// GL's read-back turned into an image's rows: right way up, whatever the
// height, and with padded rows left alone past the pixels.
#include "window/render/image_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace webrtc {
namespace {

constexpr size_t kRow = 3 * 4;  // three RGBA pixels
constexpr uint8_t kPad = 0xEE;

// Rows numbered 1..height in every pixel byte, `stride` apart, the padding
// filled with kPad.
std::vector<uint8_t> numberedRows(int height, size_t stride) {
  std::vector<uint8_t> rows(stride * height, kPad);
  for (int y = 0; y < height; ++y)
    for (size_t x = 0; x < kRow; ++x) rows[stride * y + x] = static_cast<uint8_t>(y + 1);
  return rows;
}

// The row numbers as they stand, and whether every padding byte is intact.
std::vector<int> rowNumbers(const std::vector<uint8_t>& rows, int height, size_t stride, bool* padIntact) {
  std::vector<int> numbers;
  *padIntact = true;
  for (int y = 0; y < height; ++y) {
    numbers.push_back(rows[stride * y]);
    for (size_t x = 0; x < kRow; ++x) EXPECT_EQ(rows[stride * y + x], rows[stride * y]) << "row " << y;
    for (size_t x = kRow; x < stride; ++x) *padIntact = *padIntact && rows[stride * y + x] == kPad;
  }
  return numbers;
}

struct Case {
  int height;
  std::vector<int> shown;  // row numbers top to bottom after the flip
};

const Case kCases[] = {
    {1, {1}},
    {2, {2, 1}},
    {3, {3, 2, 1}},  // the middle row stays
    {4, {4, 3, 2, 1}},
    {5, {5, 4, 3, 2, 1}},
};

TEST(ImageRows, FlipInPlaceTurnsRowsOverAndKeepsPadding) {
  for (size_t stride : {kRow, kRow + 36}) {
    for (const Case& c : kCases) {
      std::vector<uint8_t> rows = numberedRows(c.height, stride);
      std::vector<uint8_t> scratch(kRow);
      FlipRowsInPlace(rows.data(), stride, kRow, c.height, scratch.data());
      bool padIntact = false;
      EXPECT_EQ(rowNumbers(rows, c.height, stride, &padIntact), c.shown) << "height " << c.height << " stride " << stride;
      EXPECT_TRUE(padIntact) << "height " << c.height;
    }
  }
}

TEST(ImageRows, PackedReadBackLandsInPaddedRowsRightWayUp) {
  for (const Case& c : kCases) {
    const size_t stride = kRow + 36;
    std::vector<uint8_t> packed = numberedRows(c.height, kRow);
    std::vector<uint8_t> image(stride * c.height, kPad);
    CopyRowsFlipped(packed.data(), kRow, c.height, image.data(), stride);
    bool padIntact = false;
    // The first row shown is the last row GL read.
    EXPECT_EQ(rowNumbers(image, c.height, stride, &padIntact), c.shown) << "height " << c.height;
    EXPECT_TRUE(padIntact) << "height " << c.height;
  }
}

}  // namespace
}  // namespace webrtc
