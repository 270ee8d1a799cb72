#include "window/bitmap/bitmap_utils.h"

#include <algorithm>
#include <cmath>

namespace webrtc {

bool bitmap_decoder(const void* pixels, int32_t width, int32_t height, size_t length, VideoFrame& frame) {
  frame.SetLength(0);
  frame.SetWidth(0);
  frame.SetHeight(0);
  if (!pixels || width <= 0 || height <= 0) return false;
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
  if (bytes > kMaxFrameBytes || bytes != length) return false;
  if (frame.SetVideoData(static_cast<uint32_t>(bytes), static_cast<const uint8_t*>(pixels)) != 0) return false;
  frame.SetType(kVideoARGB);
  frame.SetWidth(static_cast<uint32_t>(width));
  frame.SetHeight(static_cast<uint32_t>(height));
  return true;
}

bool round_corner(unsigned* pixels, int width, int height, int radius, int edge, double softness) {
  if (!pixels || width < 1 || height < 1 || radius < 1) return false;
  const int64_t R = radius;
  const int64_t g = (R - edge) * (R - edge);
  for (int y = 0; y < height; ++y) {
    // How far into the border band the pixel lies, counted 1..R from the
    // inner rectangle towards the nearest edge; 0 inside.
    const int64_t ay = std::min(y, height - 1 - y);
    const int64_t dy = ay < R ? R - ay : 0;
    for (int x = 0; x < width; ++x) {
      const int64_t ax = std::min(x, width - 1 - x);
      const int64_t dx = ax < R ? R - ax : 0;
      int64_t f;
      if (dx > 0 && dy > 0)
        f = dx * dx + dy * dy;
      else if (dx > 0)
        f = dx * dx + 1;
      else if (dy > 0 && dy >= R - edge)
        f = dy * dy + 1;
      else
        continue;
      if (f <= g) continue;
      unsigned& p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      unsigned alpha = p >> 24;
      if (f > R * R) {
        alpha = 0;
      } else {
        const double scaled = static_cast<double>(alpha) * std::exp(-softness * static_cast<double>(f - g));
        alpha = static_cast<unsigned>(std::lround(std::min(std::max(scaled, 0.0), 255.0)));
      }
      p = (p & 0x00FFFFFFu) | (alpha << 24);
    }
  }
  return true;
}

}  // namespace webrtc
