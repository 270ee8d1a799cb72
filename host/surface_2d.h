// The host's 2D images and drawing areas. An image made without zeroing is
// filled with a pattern and its rows are padded past width x 4, so that a
// plug-in that relies on zeroed memory or packed rows shows it. An area
// keeps the image handed to it and, on Flush, shows it: the flush completes
// on the caller's message loop at the next tick of a 60 Hz display, never
// inside the call.
//
// Threads: any; each object guards itself.
#ifndef CORVANE_HOST_SURFACE_2D_H_
#define CORVANE_HOST_SURFACE_2D_H_

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/gpu_context.h"
#include "platform/ppapi/c/ppb.h"

namespace pphost {

// Bytes a row is padded by past width x 4 (a row then starts off the
// 64-byte grid a packed copy would expect).
constexpr int kImageRowPadding = 36;

class Image2D {
 public:
  Image2D(int32_t format, int width, int height, bool zero);
  int32_t format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  uint8_t* data() { return pixels_.data(); }
  const uint8_t* data() const { return pixels_.data(); }

 private:
  int32_t format_;
  int width_;
  int height_;
  int stride_;
  std::vector<uint8_t> pixels_;
};

class Surface2D {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kFramePeriod = std::chrono::microseconds(16667);

  Surface2D(PP_Instance instance, int width, int height, bool opaque)
      : instance_(instance), width_(width), height_(height), opaque_(opaque) {}
  PP_Instance instance() const { return instance_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool opaque() const { return opaque_; }

  // False when the image is not of the area's size.
  bool replace(const Image2D& image);
  // Shows the contents now. False when a flush is still under way (its
  // tick has not come); else the delay in ms until the completion is due
  // (the next display tick).
  bool beginFlush(int64_t* delay_ms);
  // What the page shows: RGBA, top row first (as it was handed over).
  Frame shown();
  int flushCount();

 private:
  PP_Instance instance_;
  int width_;
  int height_;
  bool opaque_;
  std::mutex mutex_;
  std::vector<uint8_t> contents_;  // packed RGBA rows, top first
  int32_t contentsFormat_ = PP_IMAGEDATAFORMAT_RGBA_PREMUL;
  Frame shown_;
  Clock::time_point flushDue_{};  // a flush is under way until then
  int flushes_ = 0;
  Clock::time_point nextTick_{};
};

}  // namespace pphost

#endif
