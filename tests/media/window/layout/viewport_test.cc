// The viewport's placement rules and animations, on the kit's fake clock.
#include "window/layout/viewport_ctrl.h"

#include <gtest/gtest.h>

#include "base/timeutils.h"
#include "support/fake_clock.h"

namespace webrtc {
namespace {

constexpr float kEps = 1e-5f;

void ExpectRect(const rectF& r, float x0, float x1, float y0, float y1, float eps = kEps) {
  EXPECT_NEAR(r.x0, x0, eps);
  EXPECT_NEAR(r.x1, x1, eps);
  EXPECT_NEAR(r.y0, y0, eps);
  EXPECT_NEAR(r.y1, y1, eps);
}

float PixelArea(const rectF& r, unsigned W, unsigned H) { return r.width() * r.height() * W * H; }

class ViewportTest : public ::testing::Test {
 protected:
  talk_base::ScopedFakeClock clock_{1000 * talk_base::kNumNanosecsPerMillisec};
};

TEST_F(ViewportTest, FreshViewportDefaults) {
  Viewport v;
  EXPECT_FALSE(v.IsViewportRectValid());
  EXPECT_EQ(v.GetViewportCorner(), kCornerBottomRight);
  EXPECT_EQ(v.GetViewportScalingMode(), kViewportScalingGrid);
  float mode = 0.0f;
  v.GetViewportRect01(&mode);
  EXPECT_EQ(mode, 1.0f);
  v.SetViewportRect01(0, 0, 1, 1, 0);
  EXPECT_TRUE(v.IsViewportRectValid());
}

// A 1000 x 500 view holds a free viewport between 31 250 and 60 000 square
// pixels; no area at all asks for the middle, 45 625.
TEST_F(ViewportTest, FreeViewportAreaBounds) {
  struct Case {
    unsigned minArea, maxArea;
    float x0, y0, x1, y1;  // the rectangle asked for
    float expectedArea;
  } cases[] = {
      {0, 0, 0.4f, 0.4f, 0.4f, 0.4f, 45625.0f},      // no area: the middle
      {0, 0, 0.0f, 0.0f, 1.0f, 1.0f, 60000.0f},      // the whole view: the upper bound
      {0, 0, 0.45f, 0.45f, 0.5f, 0.5f, 31250.0f},    // a speck: the lower bound
      {80000, 40000, 0.4f, 0.4f, 0.4f, 0.4f, 60000.0f},  // bounds given the wrong way round
  };
  for (const Case& c : cases) {
    Viewport v;
    v.SetViewportViewSize(1000, 500);
    EXPECT_FLOAT_EQ(v.getMinAreaPix(1000, 500), 31250.0f);
    EXPECT_FLOAT_EQ(v.getMaxAreaPix(1000, 500), 60000.0f);
    v.SetViewportMinArea(c.minArea);
    v.SetViewportMaxArea(c.maxArea);
    v.SetViewportScalingMode(kViewportScalingFree, 0);
    v.SetViewportRect01(c.x0, c.y0, c.x1, c.y1, 0);
    const rectF r = v.GetViewportRect01(nullptr);
    EXPECT_NEAR(PixelArea(r, 1000, 500), c.expectedArea, 1.0f) << c.x0 << "," << c.y0;
    // The shape stays the stream's (square pictures here).
    EXPECT_NEAR(r.width() * 1000, r.height() * 500, 0.01f);
  }
}

TEST_F(ViewportTest, SwitchingToFreeModeSizesAndMovesToTheCorner) {
  Viewport v;
  v.SetViewportViewSize(1000, 500);
  v.SetViewportRect01(0.1f, 0.1f, 0.3f, 0.3f, 0);
  v.SetViewportScalingMode(kViewportScalingFree, 0);
  ExpectRect(v.GetViewportRect01(nullptr), 1.0f - 0.2136001f, 1.0f, 1.0f - 0.4272002f, 1.0f, 1e-4f);

  // Mode 2 takes the stream's own pixel count, held within the bounds.
  v.SetViewportStreamSize(200, 200, kVideoContentVideo, nullptr);
  v.SetViewportScalingMode(kViewportScalingStreamSize, 0);
  EXPECT_NEAR(PixelArea(v.GetViewportRect01(nullptr), 1000, 500), 40000.0f, 1.0f);
  EXPECT_FALSE(v.IsViewportResizable());
  // And back in mode 1 the area it had before.
  v.SetViewportScalingMode(kViewportScalingFree, 0);
  EXPECT_NEAR(PixelArea(v.GetViewportRect01(nullptr), 1000, 500), 45625.0f, 1.0f);
}

TEST(ViewportPlacement, SetPadCrop) {
  struct Case {
    float mode;
    rectF rect, crop;
  } cases[] = {
      {0.0f, {0, 1, 0.21875f, 0.78125f}, {0, 1, 0, 1}},            // letterboxed: 9/16 of the height
      {1.0f, {0, 1, 0, 1}, {0.21875f, 0.78125f, 0, 1}},            // filled: the sides cropped
      {0.5f, {0, 1, 0.109375f, 0.890625f}, {0.14f, 0.86f, 0, 1}},  // halfway between
  };
  for (const Case& c : cases) {
    rectF r{0, 1, 0, 1}, crop;
    set_pad_crop(r, crop, 720, 720, 16.0f / 9.0f, c.mode);
    ExpectRect(r, c.rect.x0, c.rect.x1, c.rect.y0, c.rect.y1);
    ExpectRect(crop, c.crop.x0, c.crop.x1, c.crop.y0, c.crop.y1);
  }
  // Nothing to fit into leaves the crop whole instead of dividing by zero.
  rectF empty{0.5f, 0.5f, 0, 1}, crop;
  set_pad_crop(empty, crop, 720, 720, 16.0f / 9.0f, 1.0f);
  ExpectRect(crop, 0, 1, 0, 1);
}

TEST(ViewportPlacement, CornerClassification) {
  const rectF area{0, 1, 0, 1};
  struct Case {
    float cx, cy;
    unsigned corner;
  } cases[] = {
      {0.5f, 0.5f, kCornerBottomRight},  // the exact middle
      {0.4f, 0.5f, kCornerLeft},         // left of the central ninth
      {0.6f, 0.5f, kCornerRight},
      {0.5f, 0.4f, kCornerTop},
      {0.1f, 0.1f, kCornerTopLeft},
      {0.9f, 0.1f, kCornerTopRight},
      {0.1f, 0.9f, kCornerBottomLeft},
      {0.5f, 0.9f, kCornerBottom},
      {0.9f, 0.9f, kCornerBottomRight},
  };
  for (const Case& c : cases) {
    const rectF r{c.cx - 0.05f, c.cx + 0.05f, c.cy - 0.05f, c.cy + 0.05f};
    EXPECT_EQ(Viewport::get_position_index(r, area), c.corner) << c.cx << "," << c.cy;
  }
}

TEST(ViewportPlacement, MoveToCorner) {
  const rectF area{0.1f, 0.9f, 0.05f, 0.95f};
  struct Case {
    unsigned corner;
    rectF expected;
  } cases[] = {
      {0, {0.1f, 0.3f, 0.05f, 0.15f}}, {1, {0.4f, 0.6f, 0.05f, 0.15f}}, {2, {0.7f, 0.9f, 0.05f, 0.15f}},
      {3, {0.1f, 0.3f, 0.45f, 0.55f}}, {4, {0.4f, 0.6f, 0.45f, 0.55f}}, {5, {0.7f, 0.9f, 0.45f, 0.55f}},
      {6, {0.1f, 0.3f, 0.85f, 0.95f}}, {7, {0.4f, 0.6f, 0.85f, 0.95f}}, {8, {0.7f, 0.9f, 0.85f, 0.95f}},
      {9, {0.4f, 0.6f, 0.45f, 0.55f}}, {10, {0.4f, 0.6f, 0.85f, 0.95f}},
  };
  for (const Case& c : cases) {
    rectF r{0.4f, 0.6f, 0.45f, 0.55f};
    on_viewport_move_to_corner(r, area, c.corner);
    SCOPED_TRACE(c.corner);
    ExpectRect(r, c.expected.x0, c.expected.x1, c.expected.y0, c.expected.y1);
  }
}

// A resized free viewport keeps its centre inside the middle band, else the
// edge nearer the window's edge; it may overhang the visible area by a third.
TEST(ViewportPlacement, PositionVisible) {
  struct Case {
    rectF before;
    float w, h;
    rectF after;
  } cases[] = {
      {{0.3f, 0.5f, 0.3f, 0.5f}, 0.1f, 0.1f, {0.35f, 0.45f, 0.35f, 0.45f}},  // centred
      {{0.5f, 0.8f, 0.5f, 0.8f}, 0.1f, 0.1f, {0.7f, 0.8f, 0.7f, 0.8f}},      // right and bottom edges kept
      {{0.1f, 0.4f, 0.1f, 0.4f}, 0.1f, 0.1f, {0.1f, 0.2f, 0.1f, 0.2f}},      // left and top edges kept
      {{0.9f, 1.2f, 0.0f, 0.3f}, 0.3f, 0.3f, {0.8f, 1.1f, 0.0f, 0.3f}},      // overhang held at a third
  };
  for (const Case& c : cases) {
    rectF r = c.before;
    set_position_visible(r, c.w, c.h, 1000, 1000, rectU{});
    ExpectRect(r, c.after.x0, c.after.x1, c.after.y0, c.after.y1);
  }
  // Margins shrink the visible area the overhang is measured from.
  rectF r{0.0f, 0.2f, 0.0f, 0.2f};
  set_position_visible(r, 0.3f, 0.3f, 1000, 1000, rectU{200, 0, 0, 0});
  EXPECT_NEAR(r.x0, 0.1f, kEps);
}

TEST(ViewportPlacement, MoveToVisibleArea) {
  struct Case {
    float lo, hi, min, max, lo2, hi2;
  } cases[] = {
      {-0.5f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f},
      {0.8f, 1.2f, 0.0f, 1.0f, 0.6f, 1.0f},
      {0.2f, 0.4f, 0.0f, 1.0f, 0.2f, 0.4f},
      // Longer than the span: centred on it rather than pushed past it.
      {0.0f, 3.0f, 0.2f, 0.8f, -1.0f, 2.0f},
      {5.0f, 8.0f, 0.2f, 0.8f, -1.0f, 2.0f},
  };
  for (const Case& c : cases) {
    float lo = c.lo, hi = c.hi;
    move_to_visible_area(lo, hi, c.min, c.max);
    EXPECT_NEAR(lo, c.lo2, kEps) << c.lo << ".." << c.hi;
    EXPECT_NEAR(hi, c.hi2, kEps) << c.lo << ".." << c.hi;
  }
}

TEST(ViewportPlacement, VisibleAreaFromMargins) {
  ExpectRect(viewRectFromCtrl(rectU{100, 200, 50, 150}, 1000, 500), 0.1f, 0.8f, 0.1f, 0.7f);
  // Margins wider than the view leave an empty area at the far edge.
  ExpectRect(viewRectFromCtrl(rectU{900, 300, 0, 0}, 1000, 500), 0.7f, 0.7f, 0.0f, 1.0f);
  ExpectRect(viewRectFromCtrl(rectU{10, 10, 10, 10}, 0, 500), 0, 0, 0, 0);
}

TEST_F(ViewportTest, ZoomSteps) {
  Viewport v;
  v.SetViewportViewSize(1000, 500);
  v.SetViewportRect01(0, 0, 1, 1, 0);
  v.SetViewportAspectMode(0.85f, 0);
  v.ZoomViewport(3, 0);
  EXPECT_FLOAT_EQ(v.getCurrentAspectMode(), 1.0f);  // held at the bound
  v.ZoomViewport(-2, 0);
  EXPECT_NEAR(v.getCurrentAspectMode(), 0.8f, kEps);
  v.ZoomViewport(-20, 0);
  EXPECT_FLOAT_EQ(v.getCurrentAspectMode(), 0.0f);

  // Free viewports grow by 5 % per step in each direction.
  Viewport free;
  free.SetViewportViewSize(1000, 500);
  free.SetViewportScalingMode(kViewportScalingFree, 0);
  free.SetViewportRect01(0.4f, 0.4f, 0.6f, 0.6f, 0);
  const float before = PixelArea(free.GetViewportRect01(nullptr), 1000, 500);
  free.ZoomViewport(2, 0);
  EXPECT_NEAR(PixelArea(free.GetViewportRect01(nullptr), 1000, 500), before * 1.21f, 2.0f);

  // Mode 2 does not zoom; a viewport with no aspect mode keeps none.
  free.SetViewportScalingMode(kViewportScalingStreamSize, 0);
  const rectF fixed = free.GetViewportRect01(nullptr);
  free.ZoomViewport(3, 0);
  EXPECT_EQ(free.GetViewportRect01(nullptr), fixed);
  Viewport none;
  none.SetViewportViewSize(1000, 500);
  none.SetViewportAspectMode(-1.0f, 0);
  none.ZoomViewport(3, 0);
  EXPECT_EQ(none.getCurrentAspectMode(), kAspectModeNone);
}

// 4:3 in a 1000 x 500 view: filling it shows two thirds of the picture, so
// switching cycles fill -> fit -> optimal (2/3) -> fill.
TEST_F(ViewportTest, SwitchAspectModeCycle) {
  Viewport v;
  v.SetViewportViewSize(1000, 500);
  v.SetViewportRect01(0, 0, 1, 1, 0);
  v.SetViewportStreamSize(640, 480, kVideoContentVideo, nullptr);
  EXPECT_NEAR(v.getOptimalAspectMode(), 2.0f / 3.0f, kEps);
  const float expected[] = {0.0f, 2.0f / 3.0f, 1.0f, 0.0f};
  for (float e : expected) {
    v.SwitchViewportAspectMode(0);
    float mode = -5.0f;
    v.GetViewportRect01(&mode);
    EXPECT_NEAR(mode, e, kEps);
  }
  // With no view the optimal mode is the one saved when the view went away.
  v.SetViewportAspectMode(0.3f, 0);
  v.SetViewportViewSize(0, 0);
  EXPECT_NEAR(v.getOptimalAspectMode(), 0.3f, kEps);
}

TEST_F(ViewportTest, AnimationsFollowTheClock) {
  Viewport v;
  v.SetViewportRect01(0, 0, 0.5f, 0.5f, 0);
  v.SetViewportRect01(0.5f, 0.5f, 1, 1, 100);
  EXPECT_TRUE(v.IsAnimationGoing());
  clock_.AdvanceTimeMillis(50);
  ExpectRect(v.GetViewportRect01(nullptr), 0.25f, 0.75f, 0.25f, 0.75f);
  clock_.AdvanceTimeMillis(50);
  ExpectRect(v.GetViewportRect01(nullptr), 0.5f, 1, 0.5f, 1);
  EXPECT_FALSE(v.IsAnimationGoing());

  // Moving to the same place does not animate.
  v.SetViewportRect01(0.5f, 0.5f, 1, 1, 100);
  EXPECT_FALSE(v.IsAnimationGoing());

  v.SetViewportAspectMode(0.0f, 200);
  clock_.AdvanceTimeMillis(100);
  EXPECT_NEAR(v.getCurrentAspectMode(), 0.5f, kEps);
  clock_.AdvanceTimeMillis(100);
  EXPECT_NEAR(v.getCurrentAspectMode(), 0.0f, kEps);
  EXPECT_FALSE(v.IsAnimationGoing());
}

TEST_F(ViewportTest, DragDuringAnimationContinuesFromTheScreen) {
  Viewport v;
  v.SetViewportViewSize(1000, 1000);
  v.SetViewportScalingMode(kViewportScalingFree, 0);
  v.SetViewportMinArea(10000);
  v.SetViewportMaxArea(10000);
  v.SetViewportRect01(0.0f, 0.0f, 0.1f, 0.1f, 0);
  v.SetViewportRect01(0.4f, 0.0f, 0.5f, 0.1f, 100);
  clock_.AdvanceTimeMillis(50);
  v.MoveViewport(10, 0);
  ExpectRect(v.GetViewportRect01(nullptr), 0.21f, 0.31f, 0.0f, 0.1f);
  EXPECT_FALSE(v.IsAnimationGoing());
}

TEST_F(ViewportTest, ResizeKeepsTheOppositeCorner) {
  struct Case {
    unsigned corner;
    int x, y;
    bool keepsX0, keepsY0;  // else x1 / y1 stay
  } cases[] = {
      {kCornerBottomRight, 700, 700, true, true},
      {kCornerTopLeft, 300, 300, false, false},
      {kCornerTopRight, 700, 300, true, false},
      {kCornerBottomLeft, 300, 700, false, true},
  };
  for (const Case& c : cases) {
    Viewport v;
    v.SetViewportViewSize(1000, 1000);
    v.SetViewportMinArea(1000);
    v.SetViewportMaxArea(1000000);
    v.SetViewportScalingMode(kViewportScalingFree, 0);
    v.SetViewportRect01(0.4f, 0.4f, 0.6f, 0.6f, 0);
    const rectF before = v.GetViewportRect01(nullptr);
    v.ResizeViewport(c.x, c.y, c.corner);
    const rectF after = v.GetViewportRect01(nullptr);
    SCOPED_TRACE(c.corner);
    EXPECT_NEAR(c.keepsX0 ? after.x0 : after.x1, c.keepsX0 ? before.x0 : before.x1, kEps);
    EXPECT_NEAR(c.keepsY0 ? after.y0 : after.y1, c.keepsY0 ? before.y0 : before.y1, kEps);
    EXPECT_NEAR(after.width(), after.height(), kEps);  // square stream, square viewport
    EXPECT_NEAR(PixelArea(after, 1000, 1000), 90000.0f, 10.0f);
  }
}

TEST_F(ViewportTest, CornersAndStreamSizes) {
  Viewport v;
  v.SetViewportViewSize(1000, 500);
  v.SetViewportScalingMode(kViewportScalingFree, 0);
  v.SetViewportRect01(0.1f, 0.1f, 0.2f, 0.2f, 0);
  const rectF before = v.GetViewportRect01(nullptr);
  v.SetViewportCorner(11, 0);  // rejected
  EXPECT_EQ(v.GetViewportCorner(), kCornerBottomRight);
  EXPECT_EQ(v.GetViewportRect01(nullptr), before);
  v.SetViewportCorner(kCornerBottomCentre, 0);
  const rectF r = v.GetViewportRect01(nullptr);
  EXPECT_NEAR((r.x0 + r.x1) / 2.0f, 0.5f, kEps);
  EXPECT_NEAR(r.y1, 1.0f, kEps);

  // The nearest corner is found and taken.
  v.SetViewportRect01(0.05f, 0.05f, 0.15f, 0.15f, 0);
  EXPECT_EQ(v.MoveViewportToCorner(0), kCornerTopLeft);
  EXPECT_NEAR(v.GetViewportRect01(nullptr).x0, 0.0f, kEps);

  bool changed = true;
  v.SetViewportStreamSize(0, 480, kVideoContentVideo, &changed);
  EXPECT_FALSE(changed);
  v.SetViewportStreamSize(640, 480, kVideoContentVideo, &changed);
  EXPECT_TRUE(changed);
  v.SetViewportStreamSize(640, 480, kVideoContentVideo, &changed);
  EXPECT_FALSE(changed);
  // A new shape keeps the area and clings to the corner.
  const rectF shaped = v.GetViewportRect01(nullptr);
  EXPECT_NEAR(shaped.width() * 1000 / (shaped.height() * 500), 4.0f / 3.0f, 1e-4f);
  EXPECT_NEAR(shaped.x0, 0.0f, kEps);
  EXPECT_NEAR(shaped.y0, 0.0f, kEps);
}

TEST_F(ViewportTest, PointConversionsRoundTrip) {
  for (float mode : {0.0f, 1.0f, 0.5f, kAspectModeNone}) {
    Viewport v;
    v.SetViewportViewSize(1000, 500);
    v.SetViewportRect01(0.2f, 0.2f, 0.6f, 0.8f, 0);
    v.SetViewportStreamSize(640, 480, kVideoContentVideo, nullptr);
    v.SetViewportAspectMode(mode, 0);
    const pointF onScreen = v.ConvertStreamPoint01ToRectDrawPoint01(pointF{0.25f, 0.75f});
    const pointF back = v.ConvertPointOfInterestToStreamPoint01(static_cast<unsigned>(onScreen.x * 1000 + 0.5f),
                                                                static_cast<unsigned>(onScreen.y * 500 + 0.5f));
    EXPECT_NEAR(back.x, 0.25f, 0.005f) << mode;
    EXPECT_NEAR(back.y, 0.75f, 0.005f) << mode;
  }
}

}  // namespace
}  // namespace webrtc
