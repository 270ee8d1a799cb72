// The grids: random layouts never overlap and stay inside the area; the
// cases the worked figures (run through cw_grid) do not reach.
#include "window/layout/viewport_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace webrtc {
namespace {

constexpr float kEps = 1e-4f;

struct Views {
  explicit Views(const std::vector<float>& aspects) : storage(aspects.size()) {
    for (size_t k = 0; k < aspects.size(); ++k) {
      storage[k].SetViewportAspectRatio(aspects[k]);
      storage[k].SetViewportIdx(static_cast<unsigned>(k));
      ptrs.push_back(&storage[k]);
    }
  }
  std::vector<Viewport> storage;
  std::vector<Viewport*> ptrs;
};

float Overlap(const rectF& a, const rectF& b) {
  const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return w > 0 && h > 0 ? w * h : 0.0f;
}

void ExpectTiling(const std::vector<rectF>& out, size_t n, const std::string& what) {
  ASSERT_EQ(out.size(), n) << what;
  for (size_t i = 0; i < n; ++i) {
    const rectF& r = out[i];
    EXPECT_TRUE(std::isfinite(r.x0) && std::isfinite(r.x1) && std::isfinite(r.y0) && std::isfinite(r.y1)) << what;
    EXPECT_GE(r.x0, -kEps) << what << " #" << i;
    EXPECT_LE(r.x1, 1 + kEps) << what << " #" << i;
    EXPECT_GE(r.y0, -kEps) << what << " #" << i;
    EXPECT_LE(r.y1, 1 + kEps) << what << " #" << i;
    EXPECT_LE(r.x0, r.x1 + kEps) << what << " #" << i;
    EXPECT_LE(r.y0, r.y1 + kEps) << what << " #" << i;
    for (size_t j = i + 1; j < n; ++j) EXPECT_LT(Overlap(r, out[j]), 1e-5f) << what << " #" << i << " #" << j;
  }
}

TEST(GridProperties, RandomLayoutsNeverOverlapAndStayInside) {
  std::mt19937 random(20261217);
  const float shapes[] = {9.0f / 16.0f, 0.75f, 1.0f, 4.0f / 3.0f, 16.0f / 9.0f};
  std::uniform_int_distribution<unsigned> size(60, 2000), count(1, 30), pick(0, 5);
  std::uniform_real_distribution<float> anyShape(0.4f, 2.5f), gap(0.0f, 12.0f);
  for (int round = 0; round < 60; ++round) {
    const unsigned W = size(random), H = size(random), n = count(random);
    std::vector<float> aspects(n);
    for (float& a : aspects) {
      const unsigned p = pick(random);
      a = p < 5 ? shapes[p] : anyShape(random);
    }
    Views views(aspects);
    const std::string what = std::to_string(W) + "x" + std::to_string(H) + " n=" + std::to_string(n);
    std::vector<rectF> out;
    const float gx = gap(random), gy = gap(random);
    CreateGrid(W, H, views.ptrs, 0.0f, out, false, false, gx, gy);
    ExpectTiling(out, n, "uniform " + what);
    CreateGrid(W, H, views.ptrs, 0.0f, out, true, false, gx, gy);
    ExpectTiling(out, n, "uniform reversed tail " + what);
    CreateGridSquare(W, H, views.ptrs, out);
    ExpectTiling(out, n, "square " + what);
    CreateGridAdvance(W, H, views.ptrs, out);
    ExpectTiling(out, n, "packed " + what);
    if (::testing::Test::HasFailure()) return;
  }
}

// Fourteen very wide pictures make 13 rows, fourteen very tall ones a row of
// 14 columns: the packed grid's rows grow instead of overflowing, and every
// picture still gets its place.
TEST(GridProperties, PackedGridBeyondTenRowsOrColumns) {
  for (float aspect : {12.0f, 1.0f / 12.0f}) {
    Views views(std::vector<float>(14, aspect));
    std::vector<rectF> out;
    CreateGridAdvance(1000, 1000, views.ptrs, out);
    ExpectTiling(out, 14, "aspect " + std::to_string(aspect));
    float covered = 0.0f;
    for (const rectF& r : out) covered += r.width() * r.height();
    EXPECT_NEAR(covered, 1.0f, 1e-3f);  // the packed grid leaves no hole
  }
}

TEST(GridLayouts, SmallCases) {
  std::vector<rectF> out;
  Views one({16.0f / 9.0f});
  // One viewport keeps the whole area, less the full gap on every side.
  CreateGrid(1000, 500, one.ptrs, 0.0f, out, false, false, 10.0f, 20.0f);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].x0, 0.01f, kEps);
  EXPECT_NEAR(out[0].x1, 0.99f, kEps);
  EXPECT_NEAR(out[0].y0, 0.04f, kEps);
  EXPECT_NEAR(out[0].y1, 0.96f, kEps);
  CreateGridAdvance(1000, 500, one.ptrs, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (rectF{0, 1, 0, 1}));

  // Five in three columns: the last row's two move right by a sixth.
  Views five(std::vector<float>(5, 1.0f));
  CreateGrid(900, 600, five.ptrs, 1.0f, out, false, false, 0, 0);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_NEAR((out[3].x0 + out[3].x1) / 2, 1.0f / 6 + 1.0f / 6, kEps);
  EXPECT_NEAR((out[4].x0 + out[4].x1) / 2, 1.0f / 6 + 3.0f / 6, kEps);

  // No viewports: no rectangles, except the square grid's whole area.
  Views none({});
  CreateGrid(100, 100, none.ptrs, 0.0f, out, false, false, 0, 0);
  EXPECT_TRUE(out.empty());
  CreateGridSquare(100, 100, none.ptrs, out);
  EXPECT_EQ(out.size(), 1u);

  // Unusable shapes and an empty area give finite rectangles.
  Views odd({0.0f, -2.0f, NAN});
  CreateGrid(0, 0, odd.ptrs, 0.0f, out, false, false, 0, 0);
  ExpectTiling(out, 3, "odd uniform");
  CreateGridAdvance(0, 300, odd.ptrs, out);
  ExpectTiling(out, 3, "odd packed");
}

TEST(GridLayouts, SquareGridPatterns) {
  struct Case {
    unsigned W, H, n;
    unsigned index;
    rectF rect;
  } cases[] = {
      {800, 600, 2, 1, {0.5f, 1, 0, 1}},             // side by side
      {600, 800, 2, 1, {0, 1, 0.5f, 1}},             // one above the other
      {800, 600, 3, 2, {0.5f, 1, 0, 1}},             // the third spans its column
      {600, 800, 3, 2, {0, 1, 0.5f, 1}},             // ... or its row
      {800, 600, 5, 4, {2.0f / 3, 1, 0.5f, 1}},
      {600, 800, 5, 4, {0, 1, 2.0f / 3, 1}},
      {1600, 900, 7, 6, {2.0f / 3, 1, 0, 1}},        // a third column of one
      {900, 1600, 7, 6, {0, 1, 2.0f / 3, 1}},        // a third row of one
      {1000, 1000, 8, 7, {0.5f, 1, 2.0f / 3, 1}},    // square areas give up rows
  };
  for (const Case& c : cases) {
    Views views(std::vector<float>(c.n, 1.0f));
    std::vector<rectF> out;
    CreateGridSquare(c.W, c.H, views.ptrs, out);
    ExpectTiling(out, c.n, "square");
    ASSERT_GT(out.size(), c.index);
    const rectF& r = out[c.index];
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " n=" + std::to_string(c.n));
    EXPECT_NEAR(r.x0, c.rect.x0, kEps);
    EXPECT_NEAR(r.x1, c.rect.x1, kEps);
    EXPECT_NEAR(r.y0, c.rect.y0, kEps);
    EXPECT_NEAR(r.y1, c.rect.y1, kEps);
  }
}

TEST(GridLayouts, FillRowAccounts) {
  unsigned char flags[3] = {};
  float stats[3];
  // Taller than the area: drawn clipped to the row, the excess lost.
  const point_wh tall[] = {{100, 200, 0.5f}};
  EXPECT_FLOAT_EQ(fill_row(300, 100, tall, 1, flags, stats), 100.0f);
  EXPECT_FLOAT_EQ(stats[kStatUsed], 10000.0f);
  EXPECT_FLOAT_EQ(stats[kStatLost], 10000.0f);
  EXPECT_FLOAT_EQ(stats[kStatEmpty], 20000.0f);  // the row's unused width
  EXPECT_EQ(flags[0], kPackColumnStart);

  // Two short items stack into one column; the third has no room left.
  const point_wh items[] = {{100, 50, 2}, {100, 50, 2}, {100, 100, 1}};
  EXPECT_FLOAT_EQ(fill_row(100, 200, items, 3, flags, stats), 100.0f);
  EXPECT_EQ(flags[0], kPackColumnStart);
  EXPECT_EQ(flags[1], kPackStacked);
  EXPECT_EQ(flags[2], kPackNoRoom);
  EXPECT_FLOAT_EQ(stats[kStatUsed], 10000.0f);
  EXPECT_FLOAT_EQ(stats[kStatLost], 10000.0f);

  // No items at all is the worst possible fill.
  fill_view(100, 100, items, 0, flags, stats);
  EXPECT_EQ(stats[kStatUsed], 0.0f);
  EXPECT_GT(stats[kStatEmpty], 1e37f);
}

TEST(GridLayouts, LineWhoseGapsExceedItsLength) {
  Views views(std::vector<float>(4, 1.0f));
  std::vector<rectF> out;
  CreateGridLine(100, 50, views.ptrs, out, 1e9f, 0.0f, 60.0f, false, false);
  ASSERT_EQ(out.size(), 4u);
  for (const rectF& r : out) {
    EXPECT_TRUE(std::isfinite(r.x0) && std::isfinite(r.y0));
    EXPECT_FLOAT_EQ(r.width(), 0.0f);
    EXPECT_FLOAT_EQ(r.height(), 0.0f);
  }
}

}  // namespace
}  // namespace webrtc
