// Frame reduction and block matching: every 16 x 16 block of the current
// reduced frame gets the vector to its best match in the previous one, with
// the matching cost's curvature around it (how sharply the match is
// located, per axis).
#include <libyuv/scale.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ar/global_motion_internal.h"

namespace deshaker {
namespace {

constexpr int kMissing = -1;
// Directions of the descent, in the order they are tried: +x, -x, +y, -y.
constexpr int kStepX[4] = {1, -1, 0, 0};
constexpr int kStepY[4] = {0, 0, 1, -1};
enum { kPlusX = 0, kMinusX = 1, kPlusY = 2, kMinusY = 3 };

int BlockSad(const uint8_t* a, const uint8_t* b, int stride) {
  int sum = 0;
  for (int r = 0; r < kBlock; ++r) {
    for (int c = 0; c < kBlock; ++c) sum += std::abs(a[c] - b[c]);
    a += stride;
    b += stride;
  }
  return sum;
}

struct Window {
  int x0, x1, y0, y1;
  bool Contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// One block's search: its pixels in the current frame and the cost of any
// displaced corner in the previous one.
class BlockSearch {
 public:
  BlockSearch(const deshaker_t& st, int x, int y)
      : x_(x),
        y_(y),
        stride_(st.stride),
        current_(Origin(st.frames[st.current], st.stride) + y * st.stride + x),
        previous_(Origin(st.frames[1 - st.current], st.stride)) {}

  int Sad(int px, int py) const { return BlockSad(current_, previous_ + py * stride_ + px, stride_); }
  int Cost(int px, int py) const {
    const int cost = Sad(px, py) + kVectorPenalty * (std::abs(px - x_) + std::abs(py - y_));
    return std::min(cost, kCostCap);
  }

 private:
  int x_, y_;
  int stride_;
  const uint8_t* current_;
  const uint8_t* previous_;
};

struct Descent {
  int x, y, cost;
  int neighbour[4];  // costs around the final point, kMissing outside the window
  int diagonal;      // cost of the last diagonal tried, kMissing when none was
};

// Axis steps while any of the four neighbours is cheaper, then one diagonal
// step towards the cheaper side of each axis; a successful diagonal starts the
// axis steps again.
Descent Descend(const BlockSearch& search, const Window& window, int x, int y) {
  Descent d{x, y, search.Cost(x, y), {kMissing, kMissing, kMissing, kMissing}, kMissing};
  int dir = kPlusX;
  for (;;) {
    for (int failed = 0; failed < 4;) {
      const int nx = d.x + kStepX[dir];
      const int ny = d.y + kStepY[dir];
      if (window.Contains(nx, ny)) {
        const int cost = search.Cost(nx, ny);
        d.neighbour[dir] = cost;
        if (cost < d.cost) {
          d.x = nx;
          d.y = ny;
          d.cost = cost;
          std::fill(std::begin(d.neighbour), std::end(d.neighbour), kMissing);
          failed = 0;
          continue;  // the same direction again from the new point
        }
      } else {
        d.neighbour[dir] = kMissing;
      }
      ++failed;
      dir = (dir + 1) & 3;
    }
    // Every neighbour has been tried at the final point by now.
    const auto cheaper = [&](int plus, int minus) {
      const int a = d.neighbour[plus], b = d.neighbour[minus];
      if (a == kMissing && b == kMissing) return 0;
      if (b == kMissing || (a != kMissing && a <= b)) return kStepX[plus] + kStepY[plus];
      return kStepX[minus] + kStepY[minus];
    };
    const int sx = cheaper(kPlusX, kMinusX);
    const int sy = cheaper(kPlusY, kMinusY);
    d.diagonal = kMissing;
    if (sx == 0 || sy == 0 || !window.Contains(d.x + sx, d.y + sy)) return d;
    const int cost = search.Cost(d.x + sx, d.y + sy);
    if (cost >= d.cost) {
      d.diagonal = cost;
      return d;
    }
    d.x += sx;
    d.y += sy;
    d.cost = cost;
    std::fill(std::begin(d.neighbour), std::end(d.neighbour), kMissing);
  }
}

// (cost(+) + cost(-) - 2 cost) / 2, a missing side taking the other's cost.
int Curvature(int plus, int minus, int cost) {
  if (plus == kMissing) plus = minus;
  if (minus == kMissing) minus = plus;
  if (plus == kMissing) return 0;
  return (plus + minus - 2 * cost) / 2;
}

}  // namespace

uint32_t Random::Next() {
  // xorshift64*: passes the usual uniformity batteries in its upper half.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return static_cast<uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
}

uint32_t Random::Below(uint32_t n) { return static_cast<uint32_t>((static_cast<uint64_t>(Next()) * n) >> 32); }

bool BlockInMargins(const deshaker_t& st, int index) {
  const int col = index % st.cols;
  const int row = index / st.cols;
  return col >= st.margin_left && col < st.cols - st.margin_right && row >= st.margin_top &&
         row < st.rows - st.margin_bottom;
}

void ReduceFrame(deshaker_t& st, const deshaker_image_t& image) {
  std::vector<uint8_t>& frame = st.frames[st.current];
  const int stride = st.stride;
  uint8_t* origin = Origin(frame, stride);
  libyuv::ScalePlane(image.y, image.stride, st.factor * st.w, st.factor * st.h, origin, stride, st.w, st.h,
                     libyuv::kFilterBox);
  for (int r = 0; r < st.h; ++r) {
    uint8_t* row = origin + r * stride;
    std::memset(row - kPad, row[0], kPad);
    std::memset(row + st.w, row[st.w - 1], kPad);
  }
  const uint8_t* first = frame.data() + kPad * stride;
  const uint8_t* last = frame.data() + (kPad + st.h - 1) * stride;
  for (int r = 0; r < kPad; ++r) {
    std::memcpy(frame.data() + r * stride, first, stride);
    std::memcpy(frame.data() + (kPad + st.h + r) * stride, last, stride);
  }
}

void MatchBlocks(deshaker_t& st) {
  const int cols = st.cols;
  for (int row = 0; row < st.rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const int index = row * cols + col;
      const int x = col * kBlock, y = row * kBlock;
      BlockSearch search(st, x, y);

      // Predictors: no motion, a fixed nudge where no neighbour predicts yet,
      // then the vectors already found around this block.
      Point candidates[7] = {};
      int n = 0;
      const auto add = [&](int vx, int vy) {
        for (int i = 0; i < n; ++i)
          if (candidates[i].x == vx && candidates[i].y == vy) return;
        candidates[n++] = {vx, vy};
      };
      const auto add_block = [&](int i) { add(st.records[i].mv_x, st.records[i].mv_y); };
      add(0, 0);
      if (col == 0) add(8, 0);
      if (row == 0) add(0, 8);
      if (col > 0) add_block(index - 1);
      if (row > 0) {
        add_block(index - cols);
        if (col > 0) add_block(index - cols - 1);
        if (col < cols - 1) add_block(index - cols + 1);
      }

      int best_x = x, best_y = y, best_sad = -1;
      for (int i = 0; i < n; ++i) {
        const int px = x + candidates[i].x, py = y + candidates[i].y;
        if (px < st.limit_x0 || px > st.limit_x1 || py < st.limit_y0 || py > st.limit_y1) continue;
        const int sad = search.Sad(px, py);
        if (best_sad < 0 || sad < best_sad) {
          best_sad = sad;
          best_x = px;
          best_y = py;
        }
      }

      const int row_lo = std::max(st.limit_y0, y - kRowReach);
      const int row_hi = std::min(st.limit_y1, y + kRowReach);
      const int cx = std::clamp(best_x, st.limit_x0, st.limit_x1);
      const int cy = std::clamp(best_y, row_lo, row_hi);
      const Window window{std::max(st.limit_x0, cx - kWindowWiden), std::min(st.limit_x1, cx + kWindowWiden),
                          std::max(row_lo, cy - kWindowWiden), std::min(row_hi, cy + kWindowWiden)};
      const Descent d = Descend(search, window, cx, cy);

      BlockRecord& rec = st.records[index];
      rec = BlockRecord{};
      rec.mv_x = static_cast<int16_t>(d.x - x);
      rec.mv_y = static_cast<int16_t>(d.y - y);
      rec.cost = d.cost;
      rec.index = index;
      rec.curv_x = Curvature(d.neighbour[kPlusX], d.neighbour[kMinusX], d.cost);
      rec.curv_y = Curvature(d.neighbour[kPlusY], d.neighbour[kMinusY], d.cost);
      rec.cross = d.diagonal != kMissing ? d.diagonal - d.cost : (rec.curv_x + rec.curv_y) / 2;
    }
  }
}

}  // namespace deshaker
