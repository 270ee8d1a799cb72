// Refinement of the search's (scale, tx, ty) by a downhill simplex over the
// whole reduced picture: the cost of a parameter set is how far the previous
// frame lies from the current one resampled through it.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ar/global_motion_internal.h"

namespace deshaker {
namespace {

constexpr int kFracBits = 12;
constexpr int kOne = 1 << kFracBits;
constexpr int kDims = 3;
constexpr int kVertices = kDims + 1;

// The current reduced frame sampled at x' = s x + tx, y' = s y + ty (centre-
// relative), bilinear in 12-bit fixed point, coordinates clamped to the frame.
// The padded border supplies the right-hand and lower neighbours at the edge.
void ResampleAffineBilinear(deshaker_t& st, double s, double tx, double ty) {
  const int stride = st.stride;
  const uint8_t* src = Origin(st.frames[st.current], stride);
  const double cx = st.w / 2, cy = st.h / 2;
  const double max_x = static_cast<double>(st.w - 1) * kOne;
  const double max_y = static_cast<double>(st.h - 1) * kOne;
  uint8_t* out = st.resampled.data();
  for (int y = 0; y < st.h; ++y) {
    const double sy = std::clamp((s * (y - cy) + ty + cy) * kOne, 0.0, max_y);
    const int fy = static_cast<int>(sy);
    const uint8_t* top = src + (fy >> kFracBits) * stride;
    const uint8_t* bottom = top + stride;
    const uint32_t wy = static_cast<uint32_t>(fy & (kOne - 1));
    for (int x = 0; x < st.w; ++x) {
      const double sx = std::clamp((s * (x - cx) + tx + cx) * kOne, 0.0, max_x);
      const int fx = static_cast<int>(sx);
      const int ix = fx >> kFracBits;
      const uint32_t wx = static_cast<uint32_t>(fx & (kOne - 1));
      const uint32_t upper = top[ix] * (kOne - wx) + top[ix + 1] * wx;
      const uint32_t lower = bottom[ix] * (kOne - wx) + bottom[ix + 1] * wx;
      // At most 255 << 24, plus the rounding half: fits 32 bits.
      out[x] = static_cast<uint8_t>((upper * (kOne - wy) + lower * wy + (1u << (2 * kFracBits - 1))) >>
                                    (2 * kFracBits));
    }
    out += st.w;
  }
}

struct Simplex {
  double p[kVertices][kDims];
  double y[kVertices];
};

// Moves the worst vertex through the centroid of the others by `factor`
// (-1 reflects, 2 expands, 0.5 contracts), keeping the move when it is
// cheaper than the worst. Returns the moved point's cost.
double Try(deshaker_t& st, Simplex& sx, double sum[kDims], int worst, double factor) {
  const double f1 = (1.0 - factor) / kDims;
  const double f2 = f1 - factor;
  double trial[kDims];
  for (int j = 0; j < kDims; ++j) trial[j] = sum[j] * f1 - sx.p[worst][j] * f2;
  const double cost = WarpCost(st, trial[0], trial[1], trial[2]);
  if (cost < sx.y[worst]) {
    sx.y[worst] = cost;
    for (int j = 0; j < kDims; ++j) {
      sum[j] += trial[j] - sx.p[worst][j];
      sx.p[worst][j] = trial[j];
    }
  }
  return cost;
}

void Sums(const Simplex& sx, double sum[kDims]) {
  for (int j = 0; j < kDims; ++j) {
    sum[j] = 0;
    for (int i = 0; i < kVertices; ++i) sum[j] += sx.p[i][j];
  }
}

}  // namespace

double WarpCost(deshaker_t& st, double s, double tx, double ty) {
  ResampleAffineBilinear(st, s, tx, ty);
  const uint8_t* prev = Origin(st.frames[1 - st.current], st.stride);
  const uint8_t* warped = st.resampled.data();
  int64_t sad = 0;
  for (int y = 0; y < st.h; ++y) {
    int row = 0;
    for (int x = 0; x < st.w; ++x) row += std::abs(prev[x] - warped[x]);
    sad += row;
    prev += st.stride;
    warped += st.w;
  }
  return static_cast<double>(sad);
}

double RefineEstimate(deshaker_t& st, double& s, double& tx, double& ty) {
  Simplex sx{};
  const double start[kVertices][kDims] = {{s, tx, ty}, {s + 0.01, tx, ty}, {s, tx + 1, ty}, {s, tx, ty + 1}};
  for (int i = 0; i < kVertices; ++i) {
    std::copy(start[i], start[i] + kDims, sx.p[i]);
    sx.y[i] = WarpCost(st, sx.p[i][0], sx.p[i][1], sx.p[i][2]);
  }
  double sum[kDims];
  Sums(sx, sum);
  int best = 0;
  for (int step = 0;; ++step) {
    // Lowest (the first of equals, so a tie keeps the start), highest and
    // next-highest vertices.
    best = 0;
    int worst = sx.y[0] > sx.y[1] ? 0 : 1;
    int next = 1 - worst;
    for (int i = 0; i < kVertices; ++i) {
      if (sx.y[i] < sx.y[best]) best = i;
      if (sx.y[i] > sx.y[worst]) {
        next = worst;
        worst = i;
      } else if (sx.y[i] > sx.y[next] && i != worst) {
        next = i;
      }
    }
    if (2.0 * std::fabs(sx.y[worst] - sx.y[best]) <= kSimplexTolerance * (std::fabs(sx.y[worst]) + std::fabs(sx.y[best])))
      break;
    if (step >= kSimplexSteps) break;
    const double cost = Try(st, sx, sum, worst, -1.0);
    if (cost <= sx.y[best]) {
      Try(st, sx, sum, worst, 2.0);
    } else if (cost >= sx.y[next]) {
      const double before = sx.y[worst];
      if (Try(st, sx, sum, worst, 0.5) >= before) {
        // Nothing along the line helps: pull every vertex halfway to the best.
        for (int i = 0; i < kVertices; ++i) {
          if (i == best) continue;
          for (int j = 0; j < kDims; ++j) sx.p[i][j] = 0.5 * (sx.p[i][j] + sx.p[best][j]);
          sx.y[i] = WarpCost(st, sx.p[i][0], sx.p[i][1], sx.p[i][2]);
        }
        Sums(sx, sum);
      }
    }
  }
  s = sx.p[best][0];
  tx = sx.p[best][1];
  ty = sx.p[best][2];
  return sx.y[best];
}

}  // namespace deshaker
