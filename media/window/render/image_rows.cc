/*
 * Reverses the row order of an image, either in place through a one-row buffer or while copying
 * packed rows into a padded image.
 */
#include "window/render/image_rows.h"

#include <cstring>

namespace webrtc {

void FlipRowsInPlace(uint8_t* rows, size_t stride, size_t rowBytes, int height, uint8_t* scratch) {
  // With height 5 this swaps rows 0 and 4, then 1 and 3.
  for (int i = 0; i < height / 2; ++i) {
    uint8_t* top = rows + stride * static_cast<size_t>(i);
    uint8_t* bottom = rows + stride * static_cast<size_t>(height - 1 - i);
    std::memcpy(scratch, top, rowBytes);
    std::memcpy(top, bottom, rowBytes);
    std::memcpy(bottom, scratch, rowBytes);
  }
}

void CopyRowsFlipped(const uint8_t* packed, size_t rowBytes, int height, uint8_t* image, size_t stride) {
  for (int i = 0; i < height; ++i)
    std::memcpy(image + stride * static_cast<size_t>(i), packed + rowBytes * static_cast<size_t>(height - 1 - i),
                rowBytes);
}

}  // namespace webrtc
