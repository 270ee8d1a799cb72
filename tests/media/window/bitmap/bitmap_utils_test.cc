// The application's pictures: decoding a record into a frame without ever
// reading past it, and rounding a picture's corners through its alpha.
#include "window/bitmap/bitmap_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A picture is read only when its record says exactly how many bytes it
// holds and that is width x height x 4, computed without overflow.
TEST(BitmapDecoder, RefusesRecordsThatDoNotMatchTheirBuffer) {
  std::vector<uint8_t> bytes(64, 0xab);
  struct Case {
    const void* pixels;
    int32_t width, height;
    uint64_t length;
    bool decoded;
  } cases[] = {
      {bytes.data(), 4, 4, 64, true},
      {bytes.data(), 1, 1, 4, true},
      {nullptr, 4, 4, 64, false},
      {bytes.data(), 0, 4, 0, false},
      {bytes.data(), -4, -4, 64, false},
      {bytes.data(), 4, 4, 63, false},            // one byte short
      {bytes.data(), 4, 4, 65, false},            // says more than the picture
      {bytes.data(), 65536, 16384, 0, false},     // 4 * w * h is 2^32: 0 in 32 bits
      {bytes.data(), 0x7fffffff, 0x7fffffff, 64, false},
      {bytes.data(), 8192, 8193, 8192ull * 8193 * 4, false},  // above the frame limit
  };
  for (const Case& c : cases) {
    webrtc::VideoFrame frame;
    frame.SetVideoData(8, bytes.data());  // a stale picture must not survive
    EXPECT_EQ(webrtc::bitmap_decoder(c.pixels, c.width, c.height, c.length, frame), c.decoded)
        << c.width << "x" << c.height << " length " << c.length;
    EXPECT_EQ(frame.Length(), c.decoded ? c.length : 0u);
  }
}

unsigned Alpha(unsigned pixel) { return pixel >> 24; }

// R = 3, D = 1 on a 10 x 10 opaque picture: g = 4, so a pixel keeps its
// alpha up to f = 4, fades as e^(-k (f - 4)) up to f = 9 and is clear beyond.
TEST(RoundCorner, FalloffInTheCornersAndAlongTheEdges) {
  const double k = 0.5;
  std::vector<unsigned> pixels(100, 0xff336699u);
  ASSERT_TRUE(webrtc::round_corner(pixels.data(), 10, 10, 3, 1, k));
  auto at = [&](int x, int y) { return Alpha(pixels[static_cast<size_t>(y) * 10 + x]); };
  const unsigned faded = static_cast<unsigned>(std::lround(255 * std::exp(-k * 1)));  // f = 5
  const unsigned faded8 = static_cast<unsigned>(std::lround(255 * std::exp(-k * 4)));  // f = 8
  struct Case {
    int x, y;
    unsigned alpha;
  } cases[] = {
      {0, 0, 0},        {9, 9, 0},       {0, 9, 0},        {9, 0, 0},  // f = 18: outside
      {2, 2, 255},      {7, 7, 255},                                   // f = 2: inside
      {1, 2, faded},    {2, 1, faded},   {8, 7, faded},                // f = 5
      {1, 1, faded8},                                                  // f = 8
      {0, 5, 0},        {1, 5, faded},   {2, 5, 255},                  // left edge: f = d^2 + 1
      {9, 4, 0},        {8, 4, faded},                                 // right edge
      {5, 0, 0},        {5, 1, faded},   {5, 2, 255},                  // top edge, rows with dy >= R - D
      {5, 9, 0},        {4, 8, faded},
      {5, 5, 255},                                                     // the middle is untouched
  };
  for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.alpha) << c.x << "," << c.y;
  // Only alpha changes.
  for (unsigned p : pixels) EXPECT_EQ(p & 0x00ffffffu, 0x336699u);
}

// The status glow's case: 2R x 2R with D = R - 1 has no straight parts,
// every pixel fades from f = 1 and the ones outside the disc are clear.
TEST(RoundCorner, GlowDiscAndRefusals) {
  const int R = 4;
  const double k = 0.1;
  std::vector<unsigned> pixels(4 * R * R, 0xc8000000u);
  ASSERT_TRUE(webrtc::round_corner(pixels.data(), 2 * R, 2 * R, R, R - 1, k));
  for (int y = 0; y < 2 * R; ++y)
    for (int x = 0; x < 2 * R; ++x) {
      const int dx = x < R ? R - x : x - R + 1, dy = y < R ? R - y : y - R + 1;
      const int f = dx * dx + dy * dy;
      const unsigned want = f > R * R ? 0 : static_cast<unsigned>(std::lround(200 * std::exp(-k * (f - 1))));
      EXPECT_EQ(Alpha(pixels[static_cast<size_t>(y) * 2 * R + x]), want) << x << "," << y;
    }
  unsigned one = 0xffffffffu;
  EXPECT_FALSE(webrtc::round_corner(nullptr, 4, 4, 2, 1, 1.0));
  EXPECT_FALSE(webrtc::round_corner(&one, 0, 1, 2, 1, 1.0));
  EXPECT_FALSE(webrtc::round_corner(&one, 1, 1, 0, 1, 1.0));
  // A picture smaller than its corners: each pixel once, nothing outside.
  EXPECT_TRUE(webrtc::round_corner(&one, 1, 1, 5, 1, 1.0));
  EXPECT_EQ(Alpha(one), 0u);
}

}  // namespace
