#include "capture/mjpeg_decoder.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <climits>
#include <cstdlib>
#include <memory>

// The decoder's component planes are only reachable from inside the
// translation unit that holds its implementation: this one, privately.
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace webrtc {

namespace {

struct JpegState {
  stbi__context context;
  stbi__jpeg jpeg;
  bool decoded = false;
  ~JpegState() {
    if (decoded) stbi__cleanup_jpeg(&jpeg);
  }
};

}  // namespace

bool DecodeMjpegToI420(const uint8_t* data, size_t length, uint32_t width, uint32_t height, uint8_t* out) {
  if (data == nullptr || out == nullptr || length == 0 || length > INT_MAX || width == 0 || height == 0 ||
      width > 16384 || height > 16384) {
    return false;
  }
  auto state = std::make_unique<JpegState>();
  stbi__start_mem(&state->context, data, static_cast<int>(length));
  state->jpeg.s = &state->context;
  stbi__setup_jpeg(&state->jpeg);
  state->context.img_n = 0;
  const int ok = stbi__decode_jpeg_image(&state->jpeg);
  state->decoded = true;
  if (!ok) return false;
  const stbi__jpeg& j = state->jpeg;
  if (j.s->img_n != 3 || j.s->img_x != width || j.s->img_y != height) return false;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  libyuv::CopyPlane(j.img_comp[0].data, j.img_comp[0].w2, out, w, w, h);
  uint8_t* chroma = out + static_cast<size_t>(w) * h;
  for (int c = 1; c <= 2; ++c) {
    const auto& comp = j.img_comp[c];
    uint8_t* dst = chroma + static_cast<size_t>(c - 1) * cw * ch;
    if (comp.x == cw && comp.y == ch) {
      libyuv::CopyPlane(comp.data, comp.w2, dst, cw, cw, ch);
    } else {
      libyuv::ScalePlane(comp.data, comp.w2, comp.x, comp.y, dst, cw, cw, ch, libyuv::kFilterBilinear);
    }
  }
  return true;
}

}  // namespace webrtc
