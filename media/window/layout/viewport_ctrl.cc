#include "window/layout/viewport_ctrl.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "system_wrappers/tick_util.h"

namespace webrtc {

namespace {

uint32_t NowMs() { return static_cast<uint32_t>(TickTime::GetTimeInMS()); }

rectF Lerp(const rectF& a, const rectF& b, float t) {
  rectF r;
  r.x0 = a.x0 + (b.x0 - a.x0) * t;
  r.x1 = a.x1 + (b.x1 - a.x1) * t;
  r.y0 = a.y0 + (b.y0 - a.y0) * t;
  r.y1 = a.y1 + (b.y1 - a.y1) * t;
  return r;
}

float ClampBetween(float area, float lower, float upper) {
  if (lower > upper) std::swap(lower, upper);
  if (area == 0.0f) area = (lower + upper) / 2.0f;
  return std::min(std::max(area, lower), upper);
}

// Width and height in window fractions of a picture of the given pixel area.
void SizeForArea(float area, float aspect, unsigned W, unsigned H, float& w, float& h) {
  w = std::sqrt(area * aspect) / static_cast<float>(W);
  h = std::sqrt(area / aspect) / static_cast<float>(H);
}

void ResizeAboutCentre(rectF& r, float w, float h) {
  const float cx = (r.x0 + r.x1) / 2.0f;
  const float cy = (r.y0 + r.y1) / 2.0f;
  r.x0 = cx - w / 2.0f;
  r.x1 = cx + w / 2.0f;
  r.y0 = cy - h / 2.0f;
  r.y1 = cy + h / 2.0f;
}

// Keeps the picture's new extent along one axis: centred inside the middle
// band, else anchored at the end nearer the window's edge.
void PlaceRange(float& lo, float& hi, float extent) {
  const float centre = (lo + hi) / 2.0f;
  if (lo > 0.25f && hi < 0.75f)
    lo = centre - extent / 2.0f;
  else if (centre >= 0.5f)
    lo = hi - extent;
  hi = lo + extent;
}

}  // namespace

void set_pad_crop(rectF& rect, rectF& crop, unsigned W, unsigned H, float aspect, float mode) {
  crop = rectF{0.0f, 1.0f, 0.0f, 1.0f};
  const float pw = static_cast<float>(W) * rect.width();
  const float ph = static_cast<float>(H) * rect.height();
  // Nothing to fit into, or no shape to fit: leave the picture whole.
  if (!(pw > 0.0f) || !(ph > 0.0f) || !(aspect > 0.0f) || !std::isfinite(aspect)) return;

  const float wide = ph * aspect;
  const float tall = pw / aspect;
  const float pwid = (1.0f - mode) * std::min(pw, wide) + mode * std::max(pw, wide);
  const float phgt = (1.0f - mode) * std::min(ph, tall) + mode * std::max(ph, tall);
  if (!(pwid > 0.0f) || !(phgt > 0.0f)) return;

  const float rx = pw / pwid;
  if (rx < 1.0f) {
    crop.x0 = 0.5f - rx / 2.0f;
    crop.x1 = 0.5f + rx / 2.0f;
  }
  const float ry = ph / phgt;
  if (ry < 1.0f) {
    crop.y0 = 0.5f - ry / 2.0f;
    crop.y1 = 0.5f + ry / 2.0f;
  }
  ResizeAboutCentre(rect, std::min(pwid / static_cast<float>(W), rect.width()),
                    std::min(phgt / static_cast<float>(H), rect.height()));
}

rectF viewRectFromCtrl(const rectU& controls, unsigned W, unsigned H) {
  if (W == 0 || H == 0) W = H = 0;
  const int64_t right = std::max<int64_t>(static_cast<int64_t>(W) - controls.x1, 0);
  const int64_t left = std::min<int64_t>(controls.x0, right);
  const int64_t bottom = std::max<int64_t>(static_cast<int64_t>(H) - controls.y1, 0);
  const int64_t top = std::min<int64_t>(controls.y0, bottom);
  rectF r{static_cast<float>(left), static_cast<float>(right), static_cast<float>(top), static_cast<float>(bottom)};
  if (W != 0) {
    r.x0 /= static_cast<float>(W);
    r.x1 /= static_cast<float>(W);
  }
  if (H != 0) {
    r.y0 /= static_cast<float>(H);
    r.y1 /= static_cast<float>(H);
  }
  return r;
}

void set_position_visible(rectF& rect, float width, float height, unsigned W, unsigned H, const rectU& controls) {
  PlaceRange(rect.x0, rect.x1, width);
  PlaceRange(rect.y0, rect.y1, height);
  const rectF v = viewRectFromCtrl(controls, W, H);
  move_to_visible_area(rect.x0, rect.x1, v.x0 - width / 3.0f, v.x1 + width / 3.0f);
  move_to_visible_area(rect.y0, rect.y1, v.y0 - height / 3.0f, v.y1 + height / 3.0f);
}

void move_to_visible_area(float& lo, float& hi, float min, float max) {
  if (lo < min) {
    const float d = min - lo;
    lo += d;
    hi += d;
  }
  if (hi > max) {
    const float d = max - hi;
    lo += d;
    hi += d;
  }
  if (lo < min) {
    // Longer than the span it must stay in: the best it can do is sit
    // centred on it, overhanging both ends alike.
    const float d = (min + max) / 2.0f - (lo + hi) / 2.0f;
    lo += d;
    hi += d;
  }
}

void on_viewport_move_to_corner(rectF& rect, const rectF& area, unsigned corner) {
  const float w = rect.width();
  const float h = rect.height();
  auto alignLeft = [&] { rect.x0 = area.x0, rect.x1 = area.x0 + w; };
  auto alignRight = [&] { rect.x1 = area.x1, rect.x0 = area.x1 - w; };
  auto alignTop = [&] { rect.y0 = area.y0, rect.y1 = area.y0 + h; };
  auto alignBottom = [&] { rect.y1 = area.y1, rect.y0 = area.y1 - h; };
  switch (corner) {
    case kCornerTopLeft: alignLeft(); alignTop(); break;
    case kCornerTop: alignTop(); break;
    case kCornerTopRight: alignRight(); alignTop(); break;
    case kCornerLeft: alignLeft(); break;
    case kCornerRight: alignRight(); break;
    case kCornerBottomLeft: alignLeft(); alignBottom(); break;
    case kCornerBottom: alignBottom(); break;
    case kCornerBottomRight: alignRight(); alignBottom(); break;
    case kCornerBottomCentre: {
      alignBottom();
      const float cx = (area.x0 + area.x1) / 2.0f;
      rect.x0 = cx - w / 2.0f;
      rect.x1 = cx + w / 2.0f;
      break;
    }
    default: break;  // the centre and 9 stay where they are
  }
}

void on_view_size_changed(rectF& rect, float aspect, unsigned oldW, unsigned oldH, unsigned W, unsigned H,
                          const rectU& controls, float minArea, float maxArea) {
  if (W == 0 || H == 0) return;
  const float area = ClampBetween(rect.width() * rect.height() * static_cast<float>(oldW) * static_cast<float>(oldH),
                                  minArea, maxArea);
  float w, h;
  SizeForArea(area, aspect, W, H, w, h);
  set_position_visible(rect, w, h, W, H, controls);
}

void on_frame_size_changed(rectF& rect, float aspect, unsigned W, unsigned H, const rectU& controls, float minArea,
                           float maxArea) {
  on_view_size_changed(rect, aspect, W, H, W, H, controls, minArea, maxArea);
}

unsigned Viewport::get_position_index(const rectF& rect, const rectF& area) {
  const float cx = (rect.x0 + rect.x1) / 2.0f;
  const float cy = (rect.y0 + rect.y1) / 2.0f;
  auto classify = [&](float share) -> unsigned {
    const float bw = area.width() * share;
    const float bh = area.height() * share;
    const unsigned column = cx < area.x0 + bw ? 0 : (cx >= area.x1 - bw ? 2 : 1);
    const unsigned row = cy < area.y0 + bh ? 0 : (cy >= area.y1 - bh ? 6 : 3);
    return column + row;
  };
  unsigned corner = classify(1.0f / 3.0f);
  if (corner == kCornerCentre) corner = classify(0.44444445f);
  return corner == kCornerCentre ? kCornerBottomRight : corner;
}

float Viewport::Progress(uint32_t start, uint32_t duration, uint32_t now) {
  if (duration == 0) return 1.0f;
  const float t = static_cast<float>(static_cast<uint32_t>(now - start)) / static_cast<float>(duration);
  return std::min(std::max(t, 0.0f), 1.0f);
}

float Viewport::GetViewportStreamAspect() const { return fixed_aspect_set_ ? fixed_aspect_ : stream_aspect_; }

void Viewport::GetViewportStreamSize(unsigned& w, unsigned& h, VideoContent_Type& type) const {
  w = stream_width_;
  h = stream_height_;
  type = content_type_;
}

float Viewport::getMinAreaPix(unsigned W, unsigned H) const {
  return min_area_ ? static_cast<float>(min_area_)
                   : kDefaultMinAreaShare * static_cast<float>(W) * static_cast<float>(H);
}

float Viewport::getMaxAreaPix(unsigned W, unsigned H) const {
  return max_area_ ? static_cast<float>(max_area_)
                   : kDefaultMaxAreaShare * static_cast<float>(W) * static_cast<float>(H);
}

float Viewport::ClampArea(float area) const {
  return ClampBetween(area, getMinAreaPix(view_width_, view_height_), getMaxAreaPix(view_width_, view_height_));
}

void Viewport::StartPositionAnimation(unsigned durationMs) {
  from_ = getCurrentPosition();
  anim_duration_ = durationMs;
  anim_start_ = NowMs();
  animating_ = true;
}

void Viewport::StartAspectAnimation(float from, unsigned durationMs) {
  aspect_mode_from_ = from;
  aspect_anim_start_ = NowMs();
  aspect_anim_duration_ = durationMs;
  aspect_animating_ = true;
}

bool Viewport::BeginAspectChange(unsigned durationMs, float& current) {
  current = getCurrentAspectMode();
  aspect_mode_ = current;
  if (current < 0.0f) return false;  // a viewport with no aspect mode keeps none
  if (durationMs != 0)
    StartAspectAnimation(current, durationMs);
  else
    aspect_animating_ = false;
  return true;
}

void Viewport::ResizeTargetToArea(float area) {
  float w, h;
  SizeForArea(ClampArea(area), GetViewportStreamAspect(), view_width_, view_height_, w, h);
  ResizeAboutCentre(target_, w, h);
}

rectF Viewport::getCurrentPosition() {
  if (!animating_) return target_;
  const float t = Progress(anim_start_, anim_duration_, NowMs());
  if (t >= 1.0f) {
    animating_ = false;
    return target_;
  }
  return Lerp(from_, target_, t);
}

float Viewport::getOptimalAspectMode() {
  if (!HasViewSize()) return saved_aspect_mode_;
  rectF r = getCurrentPosition();
  rectF crop;
  set_pad_crop(r, crop, view_width_, view_height_, stream_aspect_, 1.0f);
  return crop.width() * crop.height();
}

float Viewport::getCurrentAspectMode() {
  if (aspect_mode_ == kAspectModeNone) return kAspectModeNone;
  const float target = aspect_mode_ == kAspectModeOptimal ? getOptimalAspectMode() : aspect_mode_;
  if (!aspect_animating_) return target;
  const float t = Progress(aspect_anim_start_, aspect_anim_duration_, NowMs());
  if (t >= 1.0f) {
    aspect_animating_ = false;
    return target;
  }
  return aspect_mode_from_ + (target - aspect_mode_from_) * t;
}

rectF Viewport::GetViewportRect01(float* aspectMode) {
  const rectF r = getCurrentPosition();
  if (aspectMode) *aspectMode = getCurrentAspectMode();
  return r;
}

void Viewport::SetViewportStreamSize(unsigned w, unsigned h, VideoContent_Type type, bool* changed) {
  if (changed) *changed = false;
  if (w == 0 || h == 0) return;
  if (w == stream_width_ && h == stream_height_ && type == content_type_) return;
  if (changed) *changed = true;
  const float a = static_cast<float>(w) / static_cast<float>(h);
  const bool sizeChanged = w != stream_width_ || h != stream_height_;

  if (scaling_mode_ != kViewportScalingGrid &&
      (a != stream_aspect_ || (scaling_mode_ == kViewportScalingStreamSize && sizeChanged))) {
    const float minArea = getMinAreaPix(view_width_, view_height_);
    const float maxArea = getMaxAreaPix(view_width_, view_height_);
    if (animating_)
      on_frame_size_changed(from_, GetViewportStreamAspect(), view_width_, view_height_, controls_, minArea, maxArea);
    if (scaling_mode_ == kViewportScalingStreamSize && HasViewSize())
      ResizeTargetToArea(static_cast<float>(w) * static_cast<float>(h));
    stream_aspect_ = a;
    on_frame_size_changed(target_, GetViewportStreamAspect(), view_width_, view_height_, controls_, minArea, maxArea);
    if (HasViewSize()) on_viewport_move_to_corner(target_, VisibleArea(), corner_);
  }
  stream_aspect_ = a;
  stream_width_ = w;
  stream_height_ = h;
  content_type_ = type;
}

void Viewport::SetViewportViewSize(unsigned W, unsigned H) {
  if (W == view_width_ && H == view_height_) return;
  if (scaling_mode_ != kViewportScalingGrid) {
    const float minArea = getMinAreaPix(W, H);
    const float maxArea = getMaxAreaPix(W, H);
    const float aspect = GetViewportStreamAspect();
    if (animating_) on_view_size_changed(from_, aspect, view_width_, view_height_, W, H, controls_, minArea, maxArea);
    on_view_size_changed(target_, aspect, view_width_, view_height_, W, H, controls_, minArea, maxArea);
    if (W != 0 && H != 0) on_viewport_move_to_corner(target_, viewRectFromCtrl(controls_, W, H), corner_);
  }
  if (W == 0 || H == 0) saved_aspect_mode_ = getCurrentAspectMode();
  view_width_ = W;
  view_height_ = H;
}

void Viewport::SetViewportRect01(float x0, float y0, float x1, float y1, unsigned durationMs) {
  rect_valid_ = true;
  const rectF next{x0, x1, y0, y1};
  if (durationMs != 0) {
    StartPositionAnimation(durationMs);
    if (next == from_) animating_ = false;
  }
  target_ = next;
  if (scaling_mode_ != kViewportScalingGrid && HasViewSize()) {
    const float area = ClampArea(target_.width() * target_.height() * static_cast<float>(view_width_) *
                                 static_cast<float>(view_height_));
    float w, h;
    SizeForArea(area, GetViewportStreamAspect(), view_width_, view_height_, w, h);
    set_position_visible(target_, w, h, view_width_, view_height_, controls_);
  }
}

pointF Viewport::ConvertPointOfInterestToStreamPoint01(unsigned x, unsigned y) {
  float mode = 0.0f;
  rectF r = GetViewportRect01(&mode);
  rectF crop{0.0f, 1.0f, 0.0f, 1.0f};
  if (mode != kAspectModeNone) set_pad_crop(r, crop, view_width_, view_height_, stream_aspect_, mode);
  const float wx = view_width_ ? static_cast<float>(x) / static_cast<float>(view_width_) : 0.0f;
  const float wy = view_height_ ? static_cast<float>(y) / static_cast<float>(view_height_) : 0.0f;
  pointF p;
  p.x = r.width() != 0.0f ? crop.x0 + crop.width() * (wx - r.x0) / r.width() : crop.x0;
  p.y = r.height() != 0.0f ? crop.y0 + crop.height() * (wy - r.y0) / r.height() : crop.y0;
  return p;
}

pointF Viewport::ConvertStreamPoint01ToRectDrawPoint01(pointF p) {
  float mode = 0.0f;
  rectF r = GetViewportRect01(&mode);
  rectF crop{0.0f, 1.0f, 0.0f, 1.0f};
  if (mode != kAspectModeNone) set_pad_crop(r, crop, view_width_, view_height_, stream_aspect_, mode);
  pointF out;
  out.x = crop.width() != 0.0f ? r.x0 + r.width() * (p.x - crop.x0) / crop.width() : r.x0;
  out.y = crop.height() != 0.0f ? r.y0 + r.height() * (p.y - crop.y0) / crop.height() : r.y0;
  return out;
}

void Viewport::ResizeViewport(int x, int y, unsigned corner) {
  if (scaling_mode_ == kViewportScalingStreamSize || !HasViewSize()) return;
  const float px = static_cast<float>(x) / static_cast<float>(view_width_);
  const float py = static_cast<float>(y) / static_cast<float>(view_height_);
  rectF r = target_;
  switch (corner) {
    case kCornerTopLeft: r.x0 = px, r.y0 = py; break;
    case kCornerTop: r.y0 = py; break;
    case kCornerTopRight: r.x1 = px, r.y0 = py; break;
    case kCornerLeft: r.x0 = px; break;
    case kCornerRight: r.x1 = px; break;
    case kCornerBottomLeft: r.x0 = px, r.y1 = py; break;
    case kCornerBottom: r.y1 = py; break;
    case kCornerBottomRight: r.x1 = px, r.y1 = py; break;
    default: break;
  }
  // A drag past the opposite edge leaves no area: the clamp then takes the
  // middle of the allowed range.
  const float area = ClampArea(std::max(r.width(), 0.0f) * std::max(r.height(), 0.0f) *
                               static_cast<float>(view_width_) * static_cast<float>(view_height_));
  float w, h;
  SizeForArea(area, GetViewportStreamAspect(), view_width_, view_height_, w, h);
  switch (corner) {
    case kCornerTopLeft:
    case kCornerTop:
    case kCornerLeft:  // bottom-right stays
      r.x0 = r.x1 - w, r.y0 = r.y1 - h;
      break;
    case kCornerTopRight:  // bottom-left stays
      r.x1 = r.x0 + w, r.y0 = r.y1 - h;
      break;
    case kCornerBottomLeft:  // top-right stays
      r.x0 = r.x1 - w, r.y1 = r.y0 + h;
      break;
    default:  // top-left stays
      r.x1 = r.x0 + w, r.y1 = r.y0 + h;
      break;
  }
  set_position_visible(r, w, h, view_width_, view_height_, controls_);
  target_ = r;
}

void Viewport::MoveViewport(int dx, int dy) {
  if (!HasViewSize()) return;
  if (animating_) {
    // The drag continues from what is on screen, so the animation ends here.
    const rectF now = getCurrentPosition();
    const float w = target_.width();
    const float h = target_.height();
    target_ = now;
    ResizeAboutCentre(target_, w, h);
    animating_ = false;
  }
  const float w = target_.width();
  const float h = target_.height();
  target_.x0 += static_cast<float>(dx) / static_cast<float>(view_width_);
  target_.x1 += static_cast<float>(dx) / static_cast<float>(view_width_);
  target_.y0 += static_cast<float>(dy) / static_cast<float>(view_height_);
  target_.y1 += static_cast<float>(dy) / static_cast<float>(view_height_);
  set_position_visible(target_, w, h, view_width_, view_height_, controls_);
}

void Viewport::SetViewportCorner(unsigned corner, unsigned durationMs) {
  if (corner > kCornerBottomCentre) return;
  corner_ = corner;
  if (!HasViewSize()) return;
  if (durationMs != 0) StartPositionAnimation(durationMs);
  on_viewport_move_to_corner(target_, VisibleArea(), corner_);
}

unsigned Viewport::MoveViewportToCorner(unsigned durationMs) {
  if (!HasViewSize()) return corner_;
  if (durationMs != 0) StartPositionAnimation(durationMs);
  const rectF area = VisibleArea();
  corner_ = get_position_index(target_, area);
  on_viewport_move_to_corner(target_, area, corner_);
  return corner_;
}

void Viewport::ZoomViewport(int steps, unsigned durationMs) {
  if (!HasViewSize()) return;
  if (scaling_mode_ == kViewportScalingGrid) {
    float current;
    if (!BeginAspectChange(durationMs, current)) return;
    aspect_mode_ = std::min(std::max(current + static_cast<float>(steps) * 10.0f / 100.0f, 0.0f), 1.0f);
    return;
  }
  if (scaling_mode_ != kViewportScalingFree) return;
  const float f = std::max(1.0f + static_cast<float>(steps) * 5.0f / 100.0f, 0.0f);
  if (durationMs != 0) StartPositionAnimation(durationMs);
  const float area = ClampArea(target_.width() * f * target_.height() * f * static_cast<float>(view_width_) *
                               static_cast<float>(view_height_));
  float w, h;
  SizeForArea(area, GetViewportStreamAspect(), view_width_, view_height_, w, h);
  set_position_visible(target_, w, h, view_width_, view_height_, controls_);
}

void Viewport::SetViewportAspectMode(float mode, unsigned durationMs) {
  float current;
  if (!BeginAspectChange(durationMs, current)) return;
  if (mode < 0.0f)
    aspect_mode_ = kAspectModeNone;
  else if (mode == kAspectModeOptimal)
    aspect_mode_ = kAspectModeOptimal;
  else if (mode == 0.0f)
    aspect_mode_ = 0.0f;
  else
    aspect_mode_ = std::min(mode, 1.0f);
}

void Viewport::SwitchViewportAspectMode(unsigned durationMs) {
  float current;
  if (!BeginAspectChange(durationMs, current)) return;
  const float optimal = getOptimalAspectMode();
  if (optimal / 2.0f > current)
    aspect_mode_ = kAspectModeOptimal;
  else if (current < optimal / 2.0f + 0.5f)
    aspect_mode_ = 1.0f;
  else
    aspect_mode_ = 0.0f;
}

void Viewport::SwapViewportAspectMode(Viewport& other, unsigned durationMs) {
  const float mine = getCurrentAspectMode();
  const float theirs = other.getCurrentAspectMode();
  SetViewportAspectMode(theirs, durationMs);
  other.SetViewportAspectMode(mine, durationMs);
}

void Viewport::SetViewportScalingMode(ViewportScalingMode mode, unsigned durationMs) {
  if (mode == scaling_mode_) return;
  const bool wasAnimating = animating_;
  from_ = getCurrentPosition();
  if (wasAnimating && animating_) {
    // Carry on from here with the time the running animation had left.
    const uint32_t now = NowMs();
    anim_duration_ = anim_start_ + anim_duration_ - now;
    anim_start_ = now;
  }
  if (durationMs != 0) StartPositionAnimation(durationMs);
  if (mode != kViewportScalingGrid && HasViewSize()) {
    float requested = saved_area_;
    if (mode == kViewportScalingStreamSize) {
      saved_area_ = target_.width() * target_.height() * static_cast<float>(view_width_) *
                    static_cast<float>(view_height_);
      requested = static_cast<float>(stream_width_) * static_cast<float>(stream_height_);
    }
    ResizeTargetToArea(requested);
    on_viewport_move_to_corner(target_, VisibleArea(), corner_);
  }
  scaling_mode_ = mode;
}

void Viewport::SwapViewportScalingMode(Viewport& other, unsigned durationMs) {
  if (scaling_mode_ == other.scaling_mode_) return;
  const ViewportScalingMode theirs = other.scaling_mode_;
  other.SetViewportScalingMode(scaling_mode_, durationMs);
  SetViewportScalingMode(theirs, durationMs);
}

void Viewport::SetViewportAspectRatio(float r) {
  if (r != 0.0f) {
    fixed_aspect_ = r;
    fixed_aspect_set_ = true;
  } else {
    fixed_aspect_set_ = false;
  }
}

void Viewport::SwapViewportAspectRatio(Viewport& other) {
  std::swap(fixed_aspect_, other.fixed_aspect_);
  std::swap(fixed_aspect_set_, other.fixed_aspect_set_);
}

bool Viewport::IsDrawHighlightBorder() const {
  return draw_highlight_border_ && !aspect_animating_ && content_type_ == kVideoContentVideo;
}

void Viewport::SetDrawAvatar(bool main, bool foreground, bool background) {
  draw_avatar_main_ = main;
  draw_avatar_foreground_ = foreground;
  draw_avatar_background_ = background;
}

void Viewport::SwapDrawParams(Viewport& other) {
  std::swap(draw_avatar_main_, other.draw_avatar_main_);
  std::swap(draw_avatar_foreground_, other.draw_avatar_foreground_);
  std::swap(draw_avatar_background_, other.draw_avatar_background_);
}

void Viewport::SetViewportControlsRegion(unsigned left, unsigned top, unsigned right, unsigned bottom,
                                         unsigned durationMs) {
  const bool placed = HasViewSize();
  if (placed && durationMs != 0) StartPositionAnimation(durationMs);
  controls_ = rectU{left, right, top, bottom};
  if (placed) on_viewport_move_to_corner(target_, VisibleArea(), corner_);
}

void Viewport::SwapViewportControlsRegion(Viewport& other, unsigned durationMs) {
  const rectU theirs = other.controls_;
  other.SetViewportControlsRegion(controls_.x0, controls_.y0, controls_.x1, controls_.y1, durationMs);
  SetViewportControlsRegion(theirs.x0, theirs.y0, theirs.x1, theirs.y1, durationMs);
}

}  // namespace webrtc
