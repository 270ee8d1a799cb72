/*
 * Each image is one block of pixels whose rows lie stride bytes apart. A drawing area copies such
 * an image into packed rows, and a flush turns that copy into the frame the page shows, in RGBA
 * order. The area's mutex covers its contents, shown frame and tick times, so drawing and reading
 * may come from different threads.
 */
#include "host/surface_2d.h"

#include <cstring>
#include <utility>

namespace pphost {

Image2D::Image2D(int32_t format, int width, int height, bool zero)
    : format_(format), width_(width), height_(height), stride_(width * 4 + (zero ? 0 : kImageRowPadding)) {
  pixels_.resize(static_cast<size_t>(stride_) * height_);
  if (zero) return;
  // Neither zero nor a colour a test would take for a picture.
  for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<uint8_t>(0xA5 ^ (i * 131 >> 3));
}

bool Surface2D::replace(const Image2D& image) {
  if (image.width() != width_ || image.height() != height_) return false;
  const size_t row = static_cast<size_t>(width_) * 4;
  std::lock_guard<std::mutex> lock(mutex_);
  contents_.resize(row * height_);
  // Copied row by row because the image's stride may exceed the packed row.
  for (int y = 0; y < height_; ++y)
    std::memcpy(&contents_[row * y], image.data() + static_cast<size_t>(image.stride()) * y, row);
  contentsFormat_ = image.format();
  return true;
}

bool Surface2D::beginFlush(int64_t* delay_ms) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  if (now < flushDue_) return false;
  ++flushes_;
  if (!contents_.empty()) {
    shown_.width = width_;
    shown_.height = height_;
    shown_.rgba = contents_;
    // The swap works on the shown copy; contents_ keeps its own order, so flushing again without a
    // new image swaps correctly.
    if (contentsFormat_ == PP_IMAGEDATAFORMAT_BGRA_PREMUL)
      for (size_t i = 0; i + 3 < shown_.rgba.size(); i += 4) std::swap(shown_.rgba[i], shown_.rgba[i + 2]);
  }
  // The display's ticks go on at their own pace; a late flush waits for
  // the next one.
  if (nextTick_ <= now) nextTick_ = now + kFramePeriod;
  // A first flush is due 16667 us ahead: (16667 + 999) / 1000 gives 17 ms, rounded up so that the
  // completion never comes before flushDue_.
  const Clock::time_point due = nextTick_;
  nextTick_ += kFramePeriod;
  flushDue_ = due;
  *delay_ms = (std::chrono::duration_cast<std::chrono::microseconds>(due - now).count() + 999) / 1000;
  return true;
}

Frame Surface2D::shown() {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

int Surface2D::flushCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flushes_;
}

}  // namespace pphost
