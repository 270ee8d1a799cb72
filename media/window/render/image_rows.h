// Turning GL's read-back (bottom row first) into an image's rows (top row
// first), for images whose rows may be padded past the pixels.
#ifndef WINDOW_RENDER_IMAGE_ROWS_H_
#define WINDOW_RENDER_IMAGE_ROWS_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {

// Swaps row i with row height-1-i over height/2 rows (an odd height keeps
// its middle row), through `scratch` (rowBytes long). Rows are `stride`
// bytes apart; only their first rowBytes are moved.
void FlipRowsInPlace(uint8_t* rows, size_t stride, size_t rowBytes, int height, uint8_t* scratch);

// Writes packed rows (rowBytes apart, bottom row first) into `image` (rows
// `stride` apart, top row first). The padding past rowBytes is not touched.
void CopyRowsFlipped(const uint8_t* packed, size_t rowBytes, int height, uint8_t* image, size_t stride);

}  // namespace webrtc

#endif
