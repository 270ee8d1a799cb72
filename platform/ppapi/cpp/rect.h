// Sizes and rectangles as the host reports them for an element.
#ifndef CORVANE_PPAPI_CPP_RECT_H_
#define CORVANE_PPAPI_CPP_RECT_H_

#include "platform/ppapi/c/pp_types.h"

namespace pp {

// A plain value: the numbers are stored as given, with no range check.
class Size {
 public:
  Size() = default;
  Size(int32_t w, int32_t h) : width_(w), height_(h) {}
  explicit Size(const PP_Size& s) : width_(s.width), height_(s.height) {}

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  void set_width(int32_t w) { width_ = w; }
  void set_height(int32_t h) { height_ = h; }
  // One zero side is enough: 640 x 0 is empty.
  bool IsEmpty() const { return width_ == 0 || height_ == 0; }
  bool operator==(const Size& o) const { return width_ == o.width_ && height_ == o.height_; }
  bool operator!=(const Size& o) const { return !(*this == o); }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// A position with no extent; the default is the origin.
class Point {
 public:
  Point() = default;
  Point(int32_t x, int32_t y) : x_(x), y_(y) {}
  int32_t x() const { return x_; }
  int32_t y() const { return y_; }

 private:
  int32_t x_ = 0;
  int32_t y_ = 0;
};

// Stored as a corner and a size, so a far edge has to be added up: Rect(10, 20, 30, 40) ends at x
// 40 and y 60.
class Rect {
 public:
  Rect() = default;
  Rect(int32_t x, int32_t y, int32_t w, int32_t h) : point_(x, y), size_(w, h) {}
  // Explicit, so a host rectangle is not converted unnoticed.
  explicit Rect(const PP_Rect& r) : point_(r.point.x, r.point.y), size_(r.size) {}

  int32_t x() const { return point_.x(); }
  int32_t y() const { return point_.y(); }
  int32_t width() const { return size_.width(); }
  int32_t height() const { return size_.height(); }
  const Point& point() const { return point_; }
  const Size& size() const { return size_; }
  // The position plays no part: Rect(10, 20, 0, 5) is empty although its corner is not at the
  // origin.
  bool IsEmpty() const { return size_.IsEmpty(); }

 private:
  Point point_;
  Size size_;
};

}  // namespace pp

#endif
