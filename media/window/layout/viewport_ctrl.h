// A viewport: where one peer's picture sits in a call window, how it moves
// (linear animations on the media kit's millisecond tick), how the picture is
// fitted to it (the aspect mode) and whether the grid places it or it sizes
// itself (the scaling mode), plus the free placement functions that the
// viewport and the render items share.
//
// Thread: none of its own. A Viewport is a plain value copied in and out of
// its render window's map; whoever holds the window's lock may use it.
// Times come from webrtc::TickTime::GetTimeInMS(), so tests move them with
// the kit's fake clock.
#ifndef MEDIA_WINDOW_LAYOUT_VIEWPORT_CTRL_H_
#define MEDIA_WINDOW_LAYOUT_VIEWPORT_CTRL_H_

#include <cstdint>

#include "window/layout/render_geometry.h"

namespace webrtc {

// Corner ids: the visible area cut 3 x 3, row by row, and the bottom centre.
enum ViewportCorner : unsigned {
  kCornerTopLeft = 0,
  kCornerTop = 1,
  kCornerTopRight = 2,
  kCornerLeft = 3,
  kCornerCentre = 4,
  kCornerRight = 5,
  kCornerBottomLeft = 6,
  kCornerBottom = 7,
  kCornerBottomRight = 8,
  kCornerNone = 9,
  kCornerBottomCentre = 10,
};

// Aspect modes besides the 0..1 blend between fit (0) and fill (1).
constexpr float kAspectModeNone = -1.0f;
constexpr float kAspectModeOptimal = 2.0f;

// Default shares of the view's pixel area for a free viewport.
constexpr float kDefaultMinAreaShare = 0.0625f;
constexpr float kDefaultMaxAreaShare = 0.12f;

// Shrinks rect to the part the picture covers and writes the texture crop:
// mode 0 letterboxes the whole picture, 1 fills the rectangle and crops.
void set_pad_crop(rectF& rect, rectF& crop, unsigned W, unsigned H, float aspect, float mode);
// The visible area of a W x H view with pixel margins, in window fractions.
rectF viewRectFromCtrl(const rectU& controls, unsigned W, unsigned H);
// Gives a free viewport a new size, keeping the edge nearer the window's
// edge, and lets it hang over the visible area by at most a third.
void set_position_visible(rectF& rect, float width, float height, unsigned W, unsigned H, const rectU& controls);
// Moves the range [lo, hi] into [min, max]; a range longer than the span is
// centred on it.
void move_to_visible_area(float& lo, float& hi, float min, float max);
// Moves rect, unresized, to touch the given corner of area.
void on_viewport_move_to_corner(rectF& rect, const rectF& area, unsigned corner);
// Keeps the viewport's pixel area (clamped) across a view size change.
void on_view_size_changed(rectF& rect, float aspect, unsigned oldW, unsigned oldH, unsigned W, unsigned H,
                          const rectU& controls, float minArea, float maxArea);
// Keeps the viewport's pixel area (clamped) and takes a new shape.
void on_frame_size_changed(rectF& rect, float aspect, unsigned W, unsigned H, const rectU& controls, float minArea,
                           float maxArea);

class Viewport {
 public:
  Viewport() = default;

  // Corner nearest to the rectangle's centre within area; the middle ninth
  // counts as bottom-right.
  static unsigned get_position_index(const rectF& rect, const rectF& area);

  void SetViewportStreamSize(unsigned w, unsigned h, VideoContent_Type type, bool* changed);
  void GetViewportStreamSize(unsigned& w, unsigned& h, VideoContent_Type& type) const;
  // The shape's aspect: the fixed aspect when set, else the stream's.
  float GetViewportStreamAspect() const;
  bool IsVideoContent() const { return content_type_ == kVideoContentVideo; }

  void SetViewportViewSize(unsigned W, unsigned H);
  float getMinAreaPix(unsigned W, unsigned H) const;
  float getMaxAreaPix(unsigned W, unsigned H) const;

  rectF getCurrentPosition();
  float getCurrentAspectMode();
  float getOptimalAspectMode();

  rectF GetViewportRect01(float* aspectMode);
  void SetViewportRect01(float x0, float y0, float x1, float y1, unsigned durationMs);

  pointF ConvertPointOfInterestToStreamPoint01(unsigned x, unsigned y);
  pointF ConvertStreamPoint01ToRectDrawPoint01(pointF p);

  bool IsViewportRectValid() const { return rect_valid_; }
  bool IsViewportResizable() const { return scaling_mode_ != kViewportScalingStreamSize; }

  void ResizeViewport(int x, int y, unsigned corner);
  void MoveViewport(int dx, int dy);

  void SetViewportCorner(unsigned corner, unsigned durationMs);
  unsigned MoveViewportToCorner(unsigned durationMs);
  unsigned GetViewportCorner() const { return corner_; }
  void CopyCornerId(const Viewport& other) { corner_ = other.corner_; }

  void ZoomViewport(int steps, unsigned durationMs);

  void SetViewportAspectMode(float mode, unsigned durationMs);
  void SwitchViewportAspectMode(unsigned durationMs);
  void SwapViewportAspectMode(Viewport& other, unsigned durationMs);

  void SetViewportScalingMode(ViewportScalingMode mode, unsigned durationMs);
  ViewportScalingMode GetViewportScalingMode() const { return scaling_mode_; }
  void SwapViewportScalingMode(Viewport& other, unsigned durationMs);

  void SetViewportMinArea(unsigned area) { min_area_ = area; }
  void SetViewportMaxArea(unsigned area) { max_area_ = area; }

  void SetViewportAspectRatio(float r);
  void SwapViewportAspectRatio(Viewport& other);

  unsigned GetCornerRoundRadius() const { return corner_round_radius_; }
  void SetCornerRoundRadius(unsigned radius) { corner_round_radius_ = radius; }

  void SetDrawHighlightBorder(bool draw) { draw_highlight_border_ = draw; }
  bool IsDrawHighlightBorder() const;

  void SetDrawAvatar(bool main, bool foreground, bool background);
  bool IsDrawAvatarMain() const { return draw_avatar_main_; }
  bool IsDrawAvatarForeground() const { return draw_avatar_foreground_; }
  bool IsDrawAvatarBackground() const { return draw_avatar_background_; }
  void SwapDrawParams(Viewport& other);

  void SetViewportIdx(unsigned index) { index_ = index; }
  unsigned GetViewportIdx() const { return index_; }

  void SetViewportControlsRegion(unsigned left, unsigned top, unsigned right, unsigned bottom, unsigned durationMs);
  void SwapViewportControlsRegion(Viewport& other, unsigned durationMs);

  bool IsAnimationGoing() const { return animating_ || aspect_animating_; }

 private:
  bool HasViewSize() const { return view_width_ != 0 && view_height_ != 0; }
  rectF VisibleArea() const { return viewRectFromCtrl(controls_, view_width_, view_height_); }
  float ClampArea(float area) const;
  void StartPositionAnimation(unsigned durationMs);
  void StartAspectAnimation(float from, unsigned durationMs);
  // Settles the aspect mode at its current value (returned) and starts the
  // animation away from it; false when the viewport has no aspect mode.
  bool BeginAspectChange(unsigned durationMs, float& current);
  // Resizes the target about its centre to the shape for area (clamped).
  void ResizeTargetToArea(float area);
  static float Progress(uint32_t start, uint32_t duration, uint32_t now);

  bool rect_valid_ = false;
  rectF from_;
  rectF target_;
  uint32_t anim_start_ = 0;
  uint32_t anim_duration_ = 0;
  bool animating_ = false;
  unsigned view_width_ = 0;
  unsigned view_height_ = 0;
  unsigned stream_width_ = 0;
  unsigned stream_height_ = 0;
  float stream_aspect_ = 1.0f;
  float fixed_aspect_ = 1.0f;
  bool fixed_aspect_set_ = false;
  VideoContent_Type content_type_ = kVideoContentNone;
  float saved_area_ = 0.0f;
  unsigned min_area_ = 0;
  unsigned max_area_ = 0;
  rectU controls_;
  ViewportScalingMode scaling_mode_ = kViewportScalingGrid;
  unsigned corner_ = kCornerBottomRight;
  float aspect_mode_from_ = 1.0f;
  float aspect_mode_ = 1.0f;
  float saved_aspect_mode_ = 1.0f;
  uint32_t aspect_anim_start_ = 0;
  uint32_t aspect_anim_duration_ = 0;
  bool aspect_animating_ = false;
  unsigned index_ = 0;
  unsigned corner_round_radius_ = 0;
  bool draw_highlight_border_ = false;
  bool draw_avatar_main_ = false;
  bool draw_avatar_background_ = false;
  bool draw_avatar_foreground_ = false;
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_LAYOUT_VIEWPORT_CTRL_H_
