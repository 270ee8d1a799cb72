// The estimator's steps on fixtures made to show one rule each; the whole
// estimate on real pictures is held against outside warps by
// ar_motion_probe_test.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "ar/global_motion.h"
#include "ar/global_motion_internal.h"

namespace deshaker {
namespace {

struct Closer {
  void operator()(deshaker_t* h) const { deshaker_close(h); }
};
using Handle = std::unique_ptr<deshaker_t, Closer>;

Handle Make(int w, int h, int margins = 0) {
  const deshaker_params_t p{w, h, 12345, margins, margins, margins, margins};
  return Handle(deshaker_init(&p));
}

// A smooth, non-repeating picture: every block is well textured.
std::vector<uint8_t> Texture(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(
          128 + 50 * std::sin(x * 0.21 + y * 0.05) + 40 * std::cos(y * 0.17 - x * 0.07) + 25 * std::sin(x * y * 0.002));
  return px;
}

Point CornerOf(const deshaker_t& st, int index) { return {(index % st.cols) * kBlock, (index / st.cols) * kBlock}; }

TEST(GlobalMotionTest, SizesFollowTheReductionRule) {
  struct Case {
    int width, height, factor, w, h, cols, rows;
  };
  const Case cases[] = {
      {640, 480, 4, 160, 120, 10, 8},   // 307200 / 16 = 19200
      {320, 240, 2, 160, 120, 10, 8},   // 76800 / 4
      {240, 240, 1, 240, 240, 15, 15},  // 57600 fits unreduced
      {245, 245, 2, 122, 122, 8, 8},    // 60025 is just over
      {1280, 720, 4, 320, 180, 20, 12},
      {48, 48, 1, 48, 48, 3, 3},
      {1, 1, 1, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    EXPECT_EQ(deshaker_decimation_factor(c.width, c.height), c.factor);
    Handle st = Make(c.width, c.height);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->factor, c.factor);
    EXPECT_EQ(st->w, c.w);
    EXPECT_EQ(st->h, c.h);
    EXPECT_EQ(deshaker_block_count(st.get()), c.cols * c.rows);
    EXPECT_EQ(st->rows, c.rows);
    global_motion_affine_t m{};
    get_invert_affine_motion(&m, st.get());
    EXPECT_EQ(m.a00, 1.0f);
    EXPECT_EQ(m.a11, 1.0f);
    EXPECT_EQ(m.a02, 0.0f);
    EXPECT_EQ(m.error, 0);
  }
}

TEST(GlobalMotionTest, RefusesUnusableParameters) {
  const deshaker_params_t bad[] = {
      {0, 480, 0, 0, 0, 0, 0},  {640, 0, 0, 0, 0, 0, 0},     {-640, 480, 0, 0, 0, 0, 0},
      {16385, 16, 0, 0, 0, 0, 0}, {640, 480, 0, -1, 0, 0, 0}, {640, 480, 0, 0, 0, 0, -2},
  };
  for (const auto& p : bad) EXPECT_EQ(deshaker_init(&p), nullptr) << p.width << "x" << p.height;
  EXPECT_EQ(deshaker_init(nullptr), nullptr);
  EXPECT_EQ(deshaker_decimation_factor(16384, 16384), 128);

  Handle st = Make(64, 64);
  const std::vector<uint8_t> px = Texture(64, 64);
  const deshaker_image_t narrow{px.data(), 63};
  const deshaker_image_t none{nullptr, 64};
  EXPECT_EQ(deshaker_run(st.get(), &narrow, nullptr), DESHAKER_ERR_ARGUMENT);
  EXPECT_EQ(deshaker_run(st.get(), &none, nullptr), DESHAKER_ERR_ARGUMENT);
  EXPECT_EQ(deshaker_run(nullptr, &narrow, nullptr), DESHAKER_ERR_ARGUMENT);
  EXPECT_EQ(st->frame_count, 0u);
  deshaker_close(nullptr);
}

TEST(GlobalMotionTest, OddSizesStayInsideTheirBuffers) {
  // Partial blocks at the right and bottom, grids of one block, frames
  // reduced with a remainder: blocks and the resampling reach into the padded
  // border at the search limits (the sanitizer build checks every read).
  const int sizes[][2] = {{1, 1}, {17, 5}, {33, 100}, {250, 245}, {641, 479}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1]);
    Handle st = Make(s[0], s[1]);
    ASSERT_TRUE(st);
    std::vector<deshaker_block_info_t> blocks(deshaker_block_count(st.get()));
    for (int shift = 0; shift < 3; ++shift) {
      const std::vector<uint8_t> px = Texture(s[0] + 2 * shift, s[1]);
      const deshaker_image_t image{px.data() + shift, s[0] + 2 * shift};
      ASSERT_EQ(deshaker_run(st.get(), &image, blocks.data()), DESHAKER_OK);
      global_motion_affine_t m{};
      get_invert_affine_motion(&m, st.get());
      EXPECT_TRUE(std::isfinite(m.a00) && std::isfinite(m.a02) && std::isfinite(m.a12));
    }
  }
}

TEST(GlobalMotionTest, IdenticalFramesGiveZeroVectorsAndTheExactIdentity) {
  Handle st = Make(640, 480);
  const std::vector<uint8_t> px = Texture(640, 480);
  const deshaker_image_t image{px.data(), 640};
  std::vector<deshaker_block_info_t> blocks(deshaker_block_count(st.get()), {7, 7, 7, 7});
  for (int run = 0; run < 3; ++run) {
    ASSERT_EQ(deshaker_run(st.get(), &image, blocks.data()), DESHAKER_OK);
    global_motion_affine_t m{};
    get_invert_affine_motion(&m, st.get());
    const float want[6] = {1, 0, 0, 0, 1, 0};
    const float got[6] = {m.a00, m.a01, m.a02, m.a10, m.a11, m.a12};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << "run " << run << " value " << i;
    EXPECT_FALSE(std::signbit(m.a02) || std::signbit(m.a12));
    EXPECT_EQ(m.error, 0);
    int good = 0;
    for (const auto& b : blocks) {
      EXPECT_EQ(b.mv_x, 0);
      EXPECT_EQ(b.mv_y, 0);
      EXPECT_EQ(b.spare, 0);
      good += b.good;
    }
    // The first run only takes the reference; later ones rebuild the list.
    EXPECT_EQ(good, run == 0 ? 0 : kMaxGood) << "run " << run;
  }
  EXPECT_EQ(st->hypotheses, kIterations);
}

TEST(GlobalMotionTest, BlockMatchingFindsAWholePixelShift) {
  // The picture moves 2 reduced pixels right and 1 down: each block's match
  // in the previous frame lies at (-2, -1). Blocks at the borders see the
  // repeated edge and may differ.
  const int W = 160, H = 120;
  const std::vector<uint8_t> a = Texture(W + 8, H + 8);
  std::vector<uint8_t> prev(W * H), cur(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      prev[y * W + x] = a[(y + 4) * (W + 8) + x + 4];
      cur[y * W + x] = a[(y + 3) * (W + 8) + x + 2];
    }
  Handle st = Make(W, H);
  const deshaker_image_t first{prev.data(), W}, second{cur.data(), W};
  std::vector<deshaker_block_info_t> blocks(deshaker_block_count(st.get()));
  ASSERT_EQ(deshaker_run(st.get(), &first, nullptr), DESHAKER_OK);
  ASSERT_EQ(deshaker_run(st.get(), &second, blocks.data()), DESHAKER_OK);
  for (int row = 1; row < st->rows - 1; ++row)
    for (int col = 1; col < st->cols - 1; ++col) {
      const auto& b = blocks[row * st->cols + col];
      EXPECT_EQ(b.mv_x, -2) << col << "," << row;
      EXPECT_EQ(b.mv_y, -1) << col << "," << row;
    }
  const BlockRecord& inner = st->records[2 * st->cols + 3];
  EXPECT_GT(inner.curv_x, 0);
  EXPECT_GT(inner.curv_y, 0);
  EXPECT_NEAR(st->scale, 1.0f, 0.01f);
  EXPECT_NEAR(st->tx, 2.0f, 0.5f);
  EXPECT_NEAR(st->ty, 1.0f, 0.5f);
}

TEST(GlobalMotionTest, ThreePointSolutionAndCollinearSamples) {
  struct Case {
    Point p[3];
    bool solved;
  };
  // q = (2x - 3, x + 0.5y + 4) for every solved case.
  const Case cases[] = {
      {{{-40, -30}, {20, -30}, {0, 40}}, true},
      {{{-40, -40}, {0, 0}, {40, 40}}, false},  // on one line
      {{{0, 0}, {10, 0}, {0, 1}}, false},       // |D| = 10
      {{{0, 0}, {11, 0}, {0, 2}}, true},        // |D| = 22
  };
  for (const Case& c : cases) {
    Point q[3];
    for (int k = 0; k < 3; ++k) q[k] = {2 * c.p[k].x - 3, c.p[k].x + c.p[k].y / 2 + 4};
    Affine a;
    a.a00 = 9;
    EXPECT_EQ(SolveThreePoints(c.p, q, a), c.solved);
    if (!c.solved) {
      EXPECT_EQ(a.a00, 1);
      EXPECT_EQ(a.a01, 0);
      EXPECT_EQ(a.a02, 0);
      EXPECT_EQ(a.a11, 1);
      continue;
    }
    EXPECT_NEAR(a.a00, 2, 1e-12);
    EXPECT_NEAR(a.a01, 0, 1e-12);
    EXPECT_NEAR(a.a02, -3, 1e-12);
    EXPECT_NEAR(a.a10, 1, 1e-12);
    EXPECT_NEAR(a.a11, 0.5, 1e-12);
    EXPECT_NEAR(a.a12, 4, 1e-12);
  }
}

// Every block's vector set so that q = p - v = k p (block corners relative
// to the centre), as a zoom by k would give.
void ZoomVectors(deshaker_t& st, double k) {
  for (int i = 0; i < static_cast<int>(st.records.size()); ++i) {
    const Point c = CornerOf(st, i);
    const double px = c.x - st.w / 2, py = c.y - st.h / 2;
    BlockRecord& r = st.records[i];
    r = BlockRecord{};
    r.index = i;
    r.mv_x = static_cast<int16_t>(std::lround(px - k * px));
    r.mv_y = static_cast<int16_t>(std::lround(py - k * py));
    r.curv_x = r.curv_y = 400;
    r.cross = 400;
  }
}

TEST(GlobalMotionTest, HypothesesOutsideTheScaleRangeAreDiscarded) {
  struct Case {
    double zoom;
    bool kept;
  };
  // Three separated blocks of the 10 x 8 grid, and three on one line.
  const int separated[3] = {11, 25 + 20, 2 + 70};
  const int collinear[3] = {0, 3 * 10 + 4, 6 * 10 + 8};
  for (const Case c : {Case{0.4, false}, Case{2.5, false}, Case{0.6, true}, Case{1.5, true}, Case{1.9, true}}) {
    SCOPED_TRACE(c.zoom);
    Handle st = Make(640, 480);
    ZoomVectors(*st, c.zoom);
    Affine a;
    EXPECT_EQ(HypothesisFromBlocks(*st, separated, a), c.kept);
    if (c.kept) {
      EXPECT_NEAR(a.a00, c.zoom, 0.02);
    }
    // On one line, whatever the vectors: the identity, kept.
    EXPECT_TRUE(HypothesisFromBlocks(*st, collinear, a));
    EXPECT_EQ(a.a00, 1);
    EXPECT_EQ(a.a02, 0);
  }

  // Every non-identity hypothesis of a 2.5x zoom is discarded: either the
  // search keeps only identities (from collinear draws) or it reports that
  // nothing survived and leaves the good-block list and start values alone.
  Handle st = Make(640, 480);
  ZoomVectors(*st, 2.5);
  const int32_t kept[4] = {11, 45, 72, 38};
  std::copy(kept, kept + 4, st->good);
  st->good_count = 4;
  float s = -1, tx = -1, ty = -1;
  if (SearchHypotheses(*st, s, tx, ty)) {
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(tx, 0.0f);
    EXPECT_EQ(ty, 0.0f);
  } else {
    EXPECT_EQ(s, -1.0f);
    EXPECT_EQ(st->hypotheses, 0);
    EXPECT_EQ(st->good_count, 4);
    EXPECT_TRUE(std::equal(kept, kept + 4, st->good));
  }
  // Zoom 1.5 survives the scale test and is found.
  ZoomVectors(*st, 1.5);
  ASSERT_TRUE(SearchHypotheses(*st, s, tx, ty));
  EXPECT_NEAR(s, 1.5, 0.02);
  EXPECT_NEAR(tx, 0, 1.0);
  EXPECT_NEAR(ty, 0, 1.0);
}

TEST(GlobalMotionTest, DrawsAreSeparatedAndInsideTheMargins) {
  Handle st = Make(640, 480, 1);
  std::set<int> seen;
  for (int iteration = 0; iteration < 2000; ++iteration) {
    int d[3] = {-1, -1, -1};
    ASSERT_TRUE(DrawBlocks(*st, iteration % kIterations, d));
    for (int k = 0; k < 3; ++k) {
      seen.insert(d[k]);
      ASSERT_TRUE(BlockInMargins(*st, d[k])) << d[k];
      for (int j = 0; j < k; ++j) {
        const Point a = CornerOf(*st, d[j]), b = CornerOf(*st, d[k]);
        EXPECT_NE(a.x, b.x);
        EXPECT_NE(a.y, b.y);
        EXPECT_GT(std::abs(a.x - b.x) + std::abs(a.y - b.y), kMinDrawDistance);
      }
    }
  }
  EXPECT_EQ(seen.size(), 8u * 6u);  // every block inside the margins is reachable
}

TEST(GlobalMotionTest, GoodListDrawsTakeOnlyFilledSlots) {
  Handle st = Make(640, 480);
  // Five slots filled; the rest hold what an earlier, longer list left.
  const int32_t slots[kMaxGood] = {3, 14, 25, 36, 47, 79, 79, 79, 79, 79};
  std::copy(slots, slots + kMaxGood, st->good);
  st->good_count = 5;
  const std::set<int> filled(slots, slots + 5);
  for (int repeat = 0; repeat < 50; ++repeat) {
    for (int iteration = 0; iteration < 60; ++iteration) {
      int d[3];
      ASSERT_TRUE(DrawBlocks(*st, iteration, d));
      const int from_list = iteration <= 9 ? 3 : iteration <= 19 ? 2 : iteration <= 39 ? 1 : 0;
      for (int k = 0; k < from_list; ++k) EXPECT_TRUE(filled.count(d[k])) << iteration << ": " << d[k];
      EXPECT_NE(d[0], d[1]);
      EXPECT_NE(d[1], d[2]);
      EXPECT_NE(d[0], d[2]);
    }
  }
  // Three known blocks are too few to use the list at all.
  st->good_count = 3;
  std::fill(st->good, st->good + kMaxGood, 0);
  int d[3];
  ASSERT_TRUE(DrawBlocks(*st, 0, d));
  EXPECT_FALSE(d[0] == 0 && d[1] == 0);
}

TEST(GlobalMotionTest, AGridWithoutThreeSeparatedBlocksEndsWithTheIdentity) {
  // 3 x 3 blocks: the farthest two corners are 64 apart, too close.
  Handle st = Make(48, 48);
  int d[3];
  EXPECT_FALSE(DrawBlocks(*st, 50, d));
  const std::vector<uint8_t> a = Texture(56, 56);
  std::vector<uint8_t> prev(48 * 48), cur(48 * 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      prev[y * 48 + x] = a[(y + 4) * 56 + x + 4];
      cur[y * 48 + x] = a[(y + 4) * 56 + x + 3];
    }
  const deshaker_image_t first{prev.data(), 48}, second{cur.data(), 48};
  ASSERT_EQ(deshaker_run(st.get(), &first, nullptr), DESHAKER_OK);
  deshaker::MatchBlocks(*st);
  float s = 0, tx = 9, ty = 9;
  ASSERT_TRUE(SearchHypotheses(*st, s, tx, ty));
  EXPECT_EQ(s, 1.0f);
  EXPECT_EQ(tx, 0.0f);
  EXPECT_EQ(ty, 0.0f);
  EXPECT_EQ(st->hypotheses, kIterations);
  // And a whole run (its refinement included) ends.
  ASSERT_EQ(deshaker_run(st.get(), &second, nullptr), DESHAKER_OK);
  EXPECT_TRUE(std::isfinite(st->scale));
}

TEST(GlobalMotionTest, GoodBlocksComeFromTheBestQuarter) {
  Handle st = Make(640, 480, 1);
  const int n = static_cast<int>(st->records.size());
  Random random(7);
  for (int i = 0; i < n; ++i) {
    BlockRecord& r = st->best[i];
    r = BlockRecord{};
    r.index = i;
    r.residual = static_cast<int32_t>(random.Below(5000));
    r.curv_x = static_cast<int32_t>(random.Below(100));
    r.curv_y = static_cast<int32_t>(random.Below(100));
  }
  const auto key = [](const BlockRecord& r) { return int64_t{r.residual} - 16 * (int64_t{r.curv_x} + r.curv_y); };
  std::vector<BlockRecord> sorted = st->best;
  SortByQuality(sorted.data(), n);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                             [&](const BlockRecord& a, const BlockRecord& b) { return key(a) < key(b); }));
  std::multiset<int> before, after;
  for (const auto& r : st->best) before.insert(r.index);
  for (const auto& r : sorted) after.insert(r.index);
  EXPECT_EQ(before, after);

  PickGoodBlocks(*st);
  std::set<int> quarter;
  for (int i = 0; i < n / 4; ++i)
    if (BlockInMargins(*st, sorted[i].index)) quarter.insert(sorted[i].index);
  EXPECT_EQ(st->good_count, std::min<int>(kMaxGood, static_cast<int>(quarter.size())));
  for (int i = 0; i < st->good_count; ++i) {
    EXPECT_TRUE(quarter.count(st->good[i])) << st->good[i];
    EXPECT_EQ(st->records[st->good[i]].good, 1);
  }
}

TEST(GlobalMotionTest, InverseScalesTranslationsByTheFactor) {
  Handle st = Make(640, 480);
  st->scale = 1.25f;
  st->tx = 2;
  st->ty = -1;
  st->error = 6;
  global_motion_affine_t m{};
  get_invert_affine_motion(&m, st.get());
  // Forward in frame pixels: x' = 1.25 x + (8, -4).
  EXPECT_FLOAT_EQ(m.a00, 0.8f);
  EXPECT_FLOAT_EQ(m.a11, 0.8f);
  EXPECT_EQ(m.a01, 0.0f);
  EXPECT_EQ(m.a10, 0.0f);
  EXPECT_FLOAT_EQ(m.a02, -6.4f);
  EXPECT_FLOAT_EQ(m.a12, 3.2f);
  EXPECT_EQ(m.error, 6);
  st->scale = 0;
  get_invert_affine_motion(&m, st.get());
  EXPECT_EQ(m.a00, 1.0f);
  EXPECT_EQ(m.a02, 0.0f);
  EXPECT_EQ(m.error, 6);
}

}  // namespace
}  // namespace deshaker
