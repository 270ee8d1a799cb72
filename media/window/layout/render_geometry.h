// Value types of call-window geometry: positions are fractions of the window
// (0 = left or top edge, 1 = right or bottom edge, y grows downward), crops
// fractions of the frame's texture. The horizontal range always comes first.
#ifndef MEDIA_WINDOW_LAYOUT_RENDER_GEOMETRY_H_
#define MEDIA_WINDOW_LAYOUT_RENDER_GEOMETRY_H_

#include <cstdint>

namespace webrtc {

struct rectF {
  float x0 = 0.0f;
  float x1 = 0.0f;
  float y0 = 0.0f;
  float y1 = 0.0f;

  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  bool operator==(const rectF& o) const { return x0 == o.x0 && x1 == o.x1 && y0 == o.y0 && y1 == o.y1; }
  bool operator!=(const rectF& o) const { return !(*this == o); }
};

// Pixel margins in the same order: left, right, top, bottom.
struct rectU {
  uint32_t x0 = 0;
  uint32_t x1 = 0;
  uint32_t y0 = 0;
  uint32_t y1 = 0;
};

struct pointF {
  float x = 0.0f;
  float y = 0.0f;
};

// What a viewport shows: video, or a still picture such as an avatar.
enum VideoContent_Type : int32_t {
  kVideoContentNone = 0,
  kVideoContentVideo = 1,
  kVideoContentImage = 2,
};

enum ViewportScalingMode : int32_t {
  kViewportScalingGrid = 0,      // placed by the window's grid
  kViewportScalingFree = 1,      // sized by its area, movable and resizable
  kViewportScalingStreamSize = 2,  // sized by the stream's pixel count, movable only
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_LAYOUT_RENDER_GEOMETRY_H_
