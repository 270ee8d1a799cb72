#include "window/bitmap/bitmap_utils.h"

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

}  // namespace webrtc
