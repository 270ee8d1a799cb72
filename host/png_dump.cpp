/*
 * Checks the frame's size against its pixel buffer, then passes four-byte pixels to
 * stb_image_write, reversing the rows first when the frame starts at the bottom.
 */
#include "host/png_dump.h"

#include <stb_image_write.h>

#include <cstring>

namespace pphost {

bool writePng(const std::string& path, const Frame& frame, bool bottomRowFirst) {
  if (frame.width <= 0 || frame.height <= 0) return false;
  const size_t stride = static_cast<size_t>(frame.width) * 4;
  if (frame.rgba.size() < stride * frame.height) return false;
  if (!bottomRowFirst)
    return stbi_write_png(path.c_str(), frame.width, frame.height, 4, frame.rgba.data(), static_cast<int>(stride)) != 0;
  std::vector<uint8_t> flipped(stride * frame.height);
  // At height 3, output rows 0, 1 and 2 come from input rows 2, 1 and 0.
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(&flipped[stride * y], &frame.rgba[stride * (frame.height - 1 - y)], stride);
  return stbi_write_png(path.c_str(), frame.width, frame.height, 4, flipped.data(), static_cast<int>(stride)) != 0;
}

}  // namespace pphost
