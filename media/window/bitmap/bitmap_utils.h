// Pictures the application hands over as 32-bit pixel records (theme images,
// avatars, backgrounds), turned into frames of the 32-bit pixel type.
#ifndef MEDIA_WINDOW_BITMAP_BITMAP_UTILS_H_
#define MEDIA_WINDOW_BITMAP_BITMAP_UTILS_H_

#include <cstddef>
#include <cstdint>

#include "frame/video_frame.h"

namespace webrtc {

// Copies a width x height picture of 32-bit pixels, row by row, from pixels,
// which holds length bytes. The size is computed in 64 bits; a null or
// non-positive picture, one above the frame size limit, or a length that is
// not exactly width x height x 4 leaves frame empty (length 0) and answers
// false: the application's own record is never read past its end.
bool bitmap_decoder(const void* pixels, int32_t width, int32_t height, size_t length, VideoFrame& frame);

// Rounds the corners of a width x height 32-bit picture by lowering alpha
// (the top byte of each pixel): with R the radius and g = (R - D)^2, a pixel
// at squared distance f from its corner's inner circle centre keeps its alpha
// when f <= g, is multiplied by e^(-softness (f - g)) (rounded) when
// g < f <= R^2, and becomes transparent beyond; the straight edges between
// the corners fall off the same way with f = d^2 + 1. False for a null
// picture or a width, height or radius below 1. Each pixel is touched once,
// also when the corners of a small picture meet.
bool round_corner(unsigned* pixels, int width, int height, int radius, int edge, double softness);

}  // namespace webrtc

#endif  // MEDIA_WINDOW_BITMAP_BITMAP_UTILS_H_
