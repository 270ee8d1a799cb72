// The random-sample search: affine hypotheses solved from three block vectors,
// scored against every block's vector weighted by how sharply that block
// matched, and the good-block list that seeds the next run's samples.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ar/global_motion_internal.h"

namespace deshaker {
namespace {

Point Corner(const deshaker_t& st, int index) { return {(index % st.cols) * kBlock, (index / st.cols) * kBlock}; }

// Early iterations take some of their samples from the blocks that fitted the
// previous run's best hypothesis: all three up to iteration 9, two up to 19,
// one up to 39.
int GoodDraws(int iteration) {
  if (iteration <= 9) return 3;
  if (iteration <= 19) return 2;
  if (iteration <= 39) return 1;
  return 0;
}

int64_t Det3(int64_t a0, int64_t a1, int64_t a2, int64_t b0, int64_t b1, int64_t b2, int64_t c0, int64_t c1,
             int64_t c2) {
  return a0 * (b1 * c2 - b2 * c1) - a1 * (b0 * c2 - b2 * c0) + a2 * (b0 * c1 - b1 * c0);
}

int Residual(double error) {
  const double eighths = std::min(std::fabs(8.0 * error), static_cast<double>(kResidualCap));
  const int e = static_cast<int>(eighths);
  return e <= kResidualDeadZone ? 0 : e;
}

int64_t SortKey(const BlockRecord& r) {
  return static_cast<int64_t>(r.residual) - 16 * (static_cast<int64_t>(r.curv_x) + r.curv_y);
}

// One attempt at three draws: each refused draw is repeated, at most
// kMaxDrawTries times.
bool TryDraws(deshaker_t& st, int iteration, int out[3]) {
  const int good_draws = st.good_count > 3 ? GoodDraws(iteration) : 0;
  const int col_lo = st.margin_left, col_n = st.cols - st.margin_left - st.margin_right;
  const int row_lo = st.margin_top, row_n = st.rows - st.margin_top - st.margin_bottom;
  for (int k = 0; k < 3; ++k) {
    bool drawn = false;
    for (int tries = 0; tries < kMaxDrawTries && !drawn; ++tries) {
      if (k < good_draws) {
        // Only the slots the last run filled.
        const int index = st.good[st.random.Below(static_cast<uint32_t>(st.good_count))];
        drawn = std::none_of(out, out + k, [&](int earlier) { return earlier == index; });
        if (drawn) out[k] = index;
        continue;
      }
      if (col_n <= 0 || row_n <= 0) return false;
      const int col = col_lo + static_cast<int>(st.random.Below(static_cast<uint32_t>(col_n)));
      const int row = row_lo + static_cast<int>(st.random.Below(static_cast<uint32_t>(row_n)));
      const int index = row * st.cols + col;
      const Point p = Corner(st, index);
      drawn = std::none_of(out, out + k, [&](int earlier) {
        const Point e = Corner(st, earlier);
        return e.x == p.x || e.y == p.y || std::abs(e.x - p.x) + std::abs(e.y - p.y) <= kMinDrawDistance;
      });
      if (drawn) out[k] = index;
    }
    if (!drawn) return false;
  }
  return true;
}

}  // namespace

bool DrawBlocks(deshaker_t& st, int iteration, int out[3]) {
  // The first draws may leave no room for the last (two far corners of a
  // narrow grid): start the three again rather than wait for the impossible.
  for (int attempt = 0; attempt < kMaxDrawAttempts; ++attempt) {
    if (TryDraws(st, iteration, out)) return true;
  }
  return false;
}

bool SolveThreePoints(const Point p[3], const Point q[3], Affine& out) {
  out = Affine{};
  const int64_t d = Det3(p[0].x, p[0].y, 1, p[1].x, p[1].y, 1, p[2].x, p[2].y, 1);
  if (std::llabs(d) <= kMinDeterminant) return false;
  const double inv = 1.0 / static_cast<double>(d);
  const auto row = [&](int Point::*axis, double& a, double& b, double& t) {
    a = Det3(q[0].*axis, p[0].y, 1, q[1].*axis, p[1].y, 1, q[2].*axis, p[2].y, 1) * inv;
    b = Det3(p[0].x, q[0].*axis, 1, p[1].x, q[1].*axis, 1, p[2].x, q[2].*axis, 1) * inv;
    t = Det3(p[0].x, p[0].y, q[0].*axis, p[1].x, p[1].y, q[1].*axis, p[2].x, p[2].y, q[2].*axis) * inv;
  };
  row(&Point::x, out.a00, out.a01, out.a02);
  row(&Point::y, out.a10, out.a11, out.a12);
  return true;
}

int64_t ScoreHypothesis(deshaker_t& st, const Affine& a) {
  const int cx = st.w / 2, cy = st.h / 2;
  int64_t score = 0;
  for (BlockRecord& rec : st.records) {
    if (!BlockInMargins(st, rec.index)) continue;
    const Point corner = Corner(st, rec.index);
    const double px = corner.x + kBlock / 2 - cx;
    const double py = corner.y + kBlock / 2 - cy;
    const int64_t ex = Residual(a.a00 * px + a.a01 * py + a.a02 - (px - rec.mv_x));
    const int64_t ey = Residual(a.a10 * px + a.a11 * py + a.a12 - (py - rec.mv_y));
    const int64_t quad = rec.curv_x * ex * ex + 2 * rec.cross * ex * ey + rec.curv_y * ey * ey;
    rec.residual = static_cast<int32_t>(static_cast<double>(quad) * 0.125);
    score += rec.residual / 8;
  }
  return score;
}

bool HypothesisFromBlocks(const deshaker_t& st, const int drawn[3], Affine& a) {
  const int cx = st.w / 2, cy = st.h / 2;
  Point p[3], q[3];
  for (int k = 0; k < 3; ++k) {
    const BlockRecord& rec = st.records[drawn[k]];
    const Point corner = Corner(st, drawn[k]);
    p[k] = {corner.x - cx, corner.y - cy};
    q[k] = {p[k].x - rec.mv_x, p[k].y - rec.mv_y};
  }
  // Too close to collinear: the identity stands in for the hypothesis.
  if (!SolveThreePoints(p, q, a)) return true;
  return a.a00 >= kMinScale && a.a00 <= kMaxScale && a.a11 >= kMinScale && a.a11 <= kMaxScale;
}

bool SearchHypotheses(deshaker_t& st, float& scale, float& tx, float& ty) {
  bool have_best = false;
  int64_t best_score = 0;
  st.hypotheses = 0;
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    // Draws that cannot be completed leave the identity to be scored.
    Affine a;
    int drawn[3];
    if (DrawBlocks(st, iteration, drawn) && !HypothesisFromBlocks(st, drawn, a)) continue;
    const int64_t score = ScoreHypothesis(st, a);
    ++st.hypotheses;
    if (have_best && score >= best_score) continue;
    have_best = true;
    best_score = score;
    scale = static_cast<float>(a.a00);
    tx = static_cast<float>(a.a02);
    ty = static_cast<float>(a.a12);
    st.best = st.records;
  }
  return have_best;
}

void SortByQuality(BlockRecord* records, int n) {
  static constexpr int kGaps[] = {1093, 364, 121, 40, 13, 4, 1};
  for (int gap : kGaps) {
    for (int i = gap; i < n; ++i) {
      const BlockRecord moving = records[i];
      const int64_t key = SortKey(moving);
      int j = i;
      for (; j >= gap && SortKey(records[j - gap]) > key; j -= gap) records[j] = records[j - gap];
      records[j] = moving;
    }
  }
}

void PickGoodBlocks(deshaker_t& st) {
  st.scratch = st.best;
  const int n = static_cast<int>(st.scratch.size());
  SortByQuality(st.scratch.data(), n);
  st.good_count = 0;
  for (int i = 0; i < n / 4 && st.good_count < kMaxGood; ++i) {
    BlockRecord& rec = st.scratch[i];
    if (!BlockInMargins(st, rec.index)) continue;
    rec.good = 1;
    st.records[rec.index].good = 1;
    st.good[st.good_count++] = rec.index;
  }
}

}  // namespace deshaker
