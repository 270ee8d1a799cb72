/*
 * Puts each decoration's picture into a render stream and, on every paint, turns the rectangles
 * its observer returns into rotated, cropped placements. Starting an item adds its stream and
 * calls the derived class's PutImage; later picture changes go through RenderCopy until the stream
 * is deleted. The setters call the module with the item lock held, while the placement callbacks
 * run inside the module's streams lock, so a callback that took the item lock could deadlock. The
 * callbacks therefore read atomics or a short snapshot under the button's parameter lock. For the
 * logo, the placement callback also drives the fade that its data callback applies to the pixels.
 */
#include "window/render/decoration_render.h"

#include <algorithm>
#include <cstring>

#include "system_wrappers/tick_util.h"
#include "window/layout/viewport_ctrl.h"
#include "window/render/video_render_module.h"

namespace webrtc {

namespace {

int64_t DecorationNowMs() { return TickTime::GetTimeInMS(); }

bool ImageHasPixels(const VideoFrame& frame) { return frame.Length() > 0 && frame.Width() > 0 && frame.Height() > 0; }

constexpr char kLogoRequestName[] = "@highlite_over";  // also the over highlight's name
constexpr char kDetachedHighliteName[] = "@highlite_detached";

// Logo alignment flags.
constexpr int32_t kAlignCentreX = 0x2;
constexpr int32_t kAlignRight = 0x4;
constexpr int32_t kAlignCentreY = 0x10;
constexpr int32_t kAlignBottom = 0x20;

}  // namespace

// ---- the shared part

DecorationRender::DecorationRender(VideoRenderModule& module, const voip2::WindowSettingsInternal& settings,
                                   std::string name)
    : module_(module),
      settings_(settings),
      name_(std::move(name)),
      streamId_(static_cast<uint32_t>(RenderFactory::IncreaseGlobalRenderCounter())),
      lock_(CriticalSectionWrapper::CreateCriticalSection()) {}

DecorationRender::~DecorationRender() {
  // A stream left in the module would be painted with this item as its
  // feedback after it is gone.
  CriticalSectionScoped guard(lock_.get());
  if (started_) module_.DeleteIncomingRenderStream(streamId_);
}

bool DecorationRender::StartVideoRender() {
  CriticalSectionScoped guard(lock_.get());
  if (started_) return true;
  // When the module returns no stream, started_ stays false, so a later start tries again and
  // neither stop nor the destructor deletes anything.
  stream_ = module_.AddIncomingRenderStream(streamId_, this, name_);
  if (!stream_) return false;
  PutImage(*stream_);
  started_ = true;
  return true;
}

void DecorationRender::StopVideoRender() {
  CriticalSectionScoped guard(lock_.get());
  if (!started_) return;
  module_.DeleteIncomingRenderStream(streamId_);
  stream_ = nullptr;
  started_ = false;
}

void DecorationRender::SetVideoOrientation(int32_t mode) {
  CriticalSectionScoped guard(lock_.get());
  // Mode 0 and unknown modes add no turn.
  orientation_ = mode == 2 ? 90 : mode == 3 ? 180 : mode == 1 ? 270 : 0;
}

void DecorationRender::RenderCopy(const VideoFrame& image) {
  if (!stream_) return;
  VideoFrame copy;
  if (image.Length() > 0) {
    // When the copy fails, nothing is sent and the stream keeps the picture it had.
    if (copy.CopyFrame(image) != 0) return;
  } else {
    copy.CopyFramePrms(image, true);
  }
  stream_->RenderFrame(copy);
}

bool DecorationRender::Displayed(const renderUpdateIn& in, int32_t& angle, unsigned& fw, unsigned& fh) const {
  // The frame's own rotation and the item's orientation add up. For example, a 640x480 frame at
  // 270 with an orientation of 180 gives 450 % 360 = 90, so the sides swap and it is placed as
  // 480x640.
  angle = static_cast<int32_t>((in.rotation % 360u + static_cast<uint32_t>(orientation_.load())) % 360u);
  const bool swap = angle == 90 || angle == 270;
  fw = swap ? in.frameHeight : in.frameWidth;
  fh = swap ? in.frameWidth : in.frameHeight;
  // Callers divide by these sizes, so a zero in any of them has to stop the placement here.
  return in.viewWidth != 0 && in.viewHeight != 0 && fw != 0 && fh != 0;
}

bool DecorationRender::CropValid(renderUpdateOut& out, unsigned W, unsigned H, float aspect, float pad) {
  set_pad_crop(out.rect, out.crop, W, H, aspect, pad);
  const rectF& r = out.rect;
  const rectF& c = out.crop;
  // Comparisons with NaN are false, so a rectangle holding one is rejected as well.
  return r.x0 != r.x1 && r.y0 != r.y1 && r.x0 <= r.x1 && r.y0 <= r.y1 && c.x0 < c.x1 && c.y0 < c.y1;
}

// ---- buttons

ButtonRender::ButtonRender(VideoRenderModule& module, ButtonRenderObserver& observer,
                           const voip2::WindowSettingsInternal& settings)
    : DecorationRender(module, settings, "ButtonRender"),
      observer_(observer),
      paramLock_(CriticalSectionWrapper::CreateCriticalSection()) {}

// Sends the image kept by the last Update, so a button configured before its stream was started
// still gets its picture.
void ButtonRender::PutImage(VideoRenderCallback&) {
  if (image_.Length() > 0) RenderCopy(image_);
}

void ButtonRender::Update(int32_t type, int32_t position, int xOffset, int yOffset, int32_t state,
                          const voip2::WindowSettingsInternal& settings) {
  // The item lock comes first and the parameter lock inside it. The parameter lock is released
  // again before RenderCopy calls the module, so the draw thread never waits on it through a
  // module call.
  CriticalSectionScoped guard(lock_.get());
  {
    CriticalSectionScoped params(paramLock_.get());
    type_ = type;
    state_ = state;
    // Remembered apart from state_ so that Show can bring it back. Since state_ is set too, an
    // Update with a state from 0 to 3 also reveals a button that Show(false) had hidden.
    updatedState_ = state;
    xOffset_ = xOffset;
    yOffset_ = yOffset;
    position_ = position;
  }
  // Only the two image sets exist; any other type keeps the current image.
  if (type < 0 || type > 1) return;
  const auto& images = settings.imageGroups[type];
  const VideoFrame* chosen = nullptr;
  // A state outside 0 to 3, or one whose image is empty, falls back to image 0. State 4, for
  // example, loads the image for state 0 although the button stays hidden.
  if (state >= 0 && state <= 3 && ImageHasPixels(images[state]))
    chosen = &images[state];
  else if (ImageHasPixels(images[0]))
    chosen = &images[0];
  if (!chosen || image_.CopyFrame(*chosen) != 0) return;
  {
    // The size is published under the parameter lock because image_ belongs to the item lock,
    // which GetFrameSizeAndPosition does not take.
    CriticalSectionScoped params(paramLock_.get());
    imageWidth_ = image_.Width();
    imageHeight_ = image_.Height();
  }
  // Does nothing before the start; PutImage delivers image_ then.
  RenderCopy(image_);
}

void ButtonRender::Show(bool show) {
  CriticalSectionScoped params(paramLock_.get());
  // If the last Update itself carried state 4 or 5, showing restores that state and the button
  // remains hidden.
  state_ = show ? updatedState_ : kButtonStateHidden;
}

void ButtonRender::GetFrameSizeAndPosition(int& width, int& height, int32_t& position, int& xOffset, int& yOffset) {
  // The parameter lock alone: the pointer path asks under the window's draw
  // lock, and this lock is never held while another is taken.
  CriticalSectionScoped params(paramLock_.get());
  width = static_cast<int>(imageWidth_);
  height = static_cast<int>(imageHeight_);
  position = position_;
  xOffset = xOffset_;
  yOffset = yOffset_;
}

bool ButtonRender::Shown() {
  CriticalSectionScoped params(paramLock_.get());
  return state_ != kButtonStateHidden && state_ != kButtonStateHidden + 1;
}

bool ButtonRender::CalcButtonPosition(const rectF& area, unsigned imageWidth, unsigned imageHeight, unsigned W,
                                      unsigned H, int32_t position, int xOffset, int yOffset, rectF& out,
                                      const voip2::WindowSettings& settings, bool) {
  if (!(area.y0 < area.y1) || !(area.x0 < area.x1) || W == 0 || H == 0) return false;
  const float w = static_cast<float>(W), h = static_cast<float>(H);
  // Pixels become fractions of the view, capped at the area's size. A 32x32 image in a 1000x500
  // view is 0.032 by 0.064. With the area being the whole view and a border of 8, x is 1 - 0.032 -
  // 0.008 = 0.96, and y is 0.016 at the top right or 0.92 at the bottom right.
  const float bw = std::min(static_cast<float>(imageWidth) / w, area.width());
  const float bh = std::min(static_cast<float>(imageHeight) / h, area.height());
  const float m = static_cast<float>(settings.avatarBorderWidth);
  const float x = area.x1 - bw - m / w;
  float y;
  if (position == kButtonTopRight)
    y = area.y0 + m / h;
  else if (position == kButtonBottomRight)
    y = area.y1 - bh - m / h;
  else
    return false;
  // The offsets are added after the box was fitted, so they can push it past the area's edge.
  // Positive values move it right and down.
  const float dx = static_cast<float>(xOffset) / w, dy = static_cast<float>(yOffset) / h;
  out = rectF{x + dx, x + dx + bw, y + dy, y + dy + bh};
  return true;
}

void ButtonRender::OnDrawingFramePositionsUpdate(int, const renderUpdateIn& in, std::vector<renderUpdateOut>& out) {
  int32_t type, state, position;
  int xOffset, yOffset;
  {
    // One snapshot serves the whole paint, so a concurrent Update cannot mix old and new values,
    // and the lock is free again before the observer is called.
    CriticalSectionScoped params(paramLock_.get());
    type = type_;
    state = state_;
    position = position_;
    xOffset = xOffset_;
    yOffset = yOffset_;
  }
  out.clear();
  if (type == kButtonTypeNone || state == kButtonStateHidden || state == kButtonStateHidden + 1) return;
  int32_t angle;
  unsigned fw, fh;
  if (!Displayed(in, angle, fw, fh)) return;
  std::vector<zhrect> rects;
  if (!observer_.onButtonDraw(type, state, fw, fh, position, xOffset, yOffset, rects) || rects.empty()) return;
  out.resize(rects.size());
  const float aspect = static_cast<float>(fw) / static_cast<float>(fh);
  for (size_t i = 0; i < rects.size(); ++i) {
    renderUpdateOut& p = out[i];
    p.rotation = angle;
    p.z = rects[i].z;
    p.rect = rects[i].rect;
    p.visible = false;
    // A rectangle that yields no box stays invisible, and the loop goes on with the next one.
    if (!CalcButtonPosition(rects[i].rect, fw, fh, in.viewWidth, in.viewHeight, position, xOffset, yOffset, p.rect,
                            settings_.settings, false))
      continue;
    if (!CropValid(p, in.viewWidth, in.viewHeight, aspect, 0.0f)) break;
    p.visible = true;
  }
}

// ---- the logo

LogoRender::LogoRender(VideoRenderModule& module, LogoRenderObserver& observer,
                       const voip2::WindowSettingsInternal& settings)
    : DecorationRender(module, settings, "LogoRender"), observer_(observer) {}

void LogoRender::LoadAlignment() {
  const int32_t t = settings_.currentTheme.load();
  // An index outside the theme table falls back to theme 0, the same choice PutImage and
  // UpdateLogoTheme make for the picture, so picture and margins belong together.
  const int32_t theme = t >= 0 && t < voip2::kThemeCount ? t : 0;
  alignment_ = settings_.logoValues[theme];
  for (int i = 0; i < 4; ++i) margins_[i] = settings_.settings.themes[theme].logoPosition[i];
}

void LogoRender::PutImage(VideoRenderCallback&) {
  const int32_t t = settings_.currentTheme.load();
  const VideoFrame& logo = settings_.logoImages[t >= 0 && t < voip2::kThemeCount ? t : 0];
  if (ImageHasPixels(logo)) RenderCopy(logo);
  LoadAlignment();
}

// Unlike PutImage, this has to deal with a picture already in the stream: a theme without a logo
// must clear the previous theme's one.
void LogoRender::UpdateLogoTheme() {
  CriticalSectionScoped guard(lock_.get());
  if (!started_ || !stream_) return;
  const int32_t t = settings_.currentTheme.load();
  const VideoFrame& logo = settings_.logoImages[t >= 0 && t < voip2::kThemeCount ? t : 0];
  if (ImageHasPixels(logo)) {
    RenderCopy(logo);
  } else {
    // An empty 32-bit frame clears the image.
    VideoFrame empty(kVideoARGB);
    stream_->RenderFrame(empty);
  }
  LoadAlignment();
}

void LogoRender::OnDrawingFramePositionsUpdate(int, const renderUpdateIn& in, std::vector<renderUpdateOut>& out) {
  out.clear();
  std::vector<zhrect> rects;
  rectF videoRect;
  // The observer is asked before enabled_ is tested. With the order reversed, a disabled logo
  // would get no rectangles, take the empty branch below and vanish without fading out.
  const bool want = observer_.onLogoDraw(kLogoRequestName, rects, videoRect) && enabled_;
  if (rects.empty()) {
    // The next appearance fades in from nothing again.
    shown_ = false;
    fading_ = false;
    return;
  }
  const int64_t now = DecorationNowMs();
  bool fresh = false;
  if (want != shown_) {
    shown_ = want;
    // A fade-in begun at 1000 and reversed at 1050 has reached 33 percent. The new start is 2100 -
    // 1000 - 150 = 950, so 100 of 150 ms count as elapsed, and the fade-out goes on from 100 - 66
    // = 34 percent.
    if (fading_) {
      // Reversed from the level it reached.
      fadeStart_ = 2 * now - fadeStart_ - kLogoFadeMs;
    } else {
      fadeStart_ = now;
      fresh = want;
    }
    fading_ = true;
  }
  // Once the time is up the data callback stops scaling and the stream's own picture is drawn;
  // after a fade-out the logo becomes invisible here.
  if (fading_ && now >= fadeStart_ + kLogoFadeMs) fading_ = false;
  // The paint that begins a fade-in still hides the logo, while one that begins a fade-out draws
  // it.
  const bool visible = (want || fading_) && !fresh;

  int32_t angle;
  unsigned fw, fh;
  if (!Displayed(in, angle, fw, fh)) return;
  const unsigned W = in.viewWidth, H = in.viewHeight;
  int32_t align = alignment_;
  // A video rectangle narrower or lower than 0.001 counts as none and leaves the theme's alignment
  // in force. Otherwise the first logo rectangle alone decides the corner for all of them.
  if (videoRect.x1 - videoRect.x0 > 0.001f && videoRect.y1 - videoRect.y0 > 0.001f) {
    // Away from the detached video.
    switch (Viewport::get_position_index(videoRect, rects[0].rect)) {
      // A flag not set means left or top. Video at the top left sends the logo to the bottom
      // right, video at the left or bottom left to the top right, video at the top or top right to
      // the bottom left, and any other position to the top left.
      case kCornerTopLeft: align = kAlignRight | kAlignBottom; break;
      case kCornerLeft:
      case kCornerBottomLeft: align = kAlignRight; break;
      case kCornerTop:
      case kCornerTopRight: align = kAlignBottom; break;
      default: align = 0; break;
    }
  }
  const double margins[4] = {static_cast<double>(margins_[0]), static_cast<double>(margins_[1]),
                             static_cast<double>(margins_[2]), static_cast<double>(margins_[3])};
  const float aspect = static_cast<float>(fw) / static_cast<float>(fh);
  out.resize(rects.size());
  for (size_t i = 0; i < rects.size(); ++i) {
    renderUpdateOut& p = out[i];
    p.rotation = angle;
    p.z = rects[i].z;
    p.rect = rects[i].rect;
    p.visible = false;
    const rectF& r = rects[i].rect;
    // Works in whole pixels, with 0.5 added for rounding. In an 800 wide view, x0 = 0.5, x1 = 1
    // and side margins of 10 give left 410 and right 790.
    int left = static_cast<int>(r.x0 * W + 0.5 + margins[0]);
    int right = static_cast<int>(r.x1 * W + 0.5 - margins[2]);
    int top = static_cast<int>(r.y0 * H + 0.5 + margins[1]);
    int bottom = static_cast<int>(r.y1 * H + 0.5 - margins[3]);
    // The margins have used up the area, so this rectangle gets no logo.
    if (right <= left || bottom <= top) continue;
    // The logo is never enlarged, only limited to the area. The cap at 1 << 30 keeps a huge
    // unsigned size from turning negative as an int.
    const int lw = std::min(right - left, static_cast<int>(std::min<unsigned>(fw, 1u << 30)));
    const int lh = std::min(bottom - top, static_cast<int>(std::min<unsigned>(fh, 1u << 30)));
    // Centring wins when both flags are set. In the 410 to 790 span, a 100 wide logo starts at 410
    // + 140 = 550 when centred and at 690 when right aligned.
    if (align & kAlignCentreX)
      left += static_cast<int>((right - left - lw) * 0.5 + 0.5);
    else if (align & kAlignRight)
      left = right - lw;
    right = left + lw;
    if (align & kAlignCentreY)
      top += static_cast<int>((bottom - top - lh) * 0.5 + 0.5);
    else if (align & kAlignBottom)
      top = bottom - lh;
    bottom = top + lh;
    p.rect = rectF{static_cast<float>(left) / W, static_cast<float>(right) / W, static_cast<float>(top) / H,
                   static_cast<float>(bottom) / H};
    if (!(p.rect.x0 < p.rect.x1 && p.rect.y0 < p.rect.y1)) continue;
    if (!CropValid(p, W, H, aspect, 1.0f)) break;
    p.visible = visible;
  }
}

bool LogoRender::OnDrawingFrameDataUpdate(int, VideoFrame& in, VideoFrame& out, bool& useOut) {
  // Only 32-bit pictures carry the alpha the fade scales.
  if (!fading_ || in.Type() != kVideoARGB) return false;
  // Counted in 64 bits so that large sizes cannot overflow, then checked against the buffer,
  // because the loop reads four bytes for each pixel.
  const uint64_t pixels = static_cast<uint64_t>(in.Width()) * in.Height();
  if (pixels * 4u > in.Length()) return false;
  if (out.VerifyAndAllocate(in.Length()) != 0) return false;
  out.SetLength(in.Length());
  out.CopyFramePrms(in, false);
  const int64_t now = DecorationNowMs();
  int64_t p;
  if (fadeStart_ == 0) {
    fadeStart_ = now;
    p = 0;
  } else {
    // Whole percent of the fade time: 75 ms gives 7500 / 150 = 50.
    const int64_t e = (now - fadeStart_) * 100;
    p = e < static_cast<int64_t>(kLogoFadeMs) * 100 ? e / kLogoFadeMs : 100;
  }
  // A reversal noticed more than 150 ms after the fade began puts the start in the future. The
  // negative result is held at 0 before the unsigned cast.
  p = std::max<int64_t>(p, 0);
  const uint32_t percent = static_cast<uint32_t>(shown_ ? p : 100 - p);
  const uint32_t* src = reinterpret_cast<const uint32_t*>(in.Buffer());
  uint32_t* dst = reinterpret_cast<uint32_t*>(out.Buffer());
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint32_t px = src[i];
    // Only the top byte, the alpha, is scaled: 0xC8102030 at 50 percent becomes 0x64102030. The
    // source is left untouched, so each paint scales the original alpha and the fade does not
    // compound.
    dst[i] = (((px >> 24) * percent / 100u) << 24) | (px & 0x00FFFFFFu);
  }
  useOut = true;
  return true;
}

// ---- the focus marker

FocusRender::FocusRender(VideoRenderModule& module, FocusRenderObserver& observer,
                         const voip2::WindowSettingsInternal& settings)
    : DecorationRender(module, settings, "FocusRender"), observer_(observer) {}

void FocusRender::PutImage(VideoRenderCallback&) {
  if (ImageHasPixels(settings_.extraImage)) RenderCopy(settings_.extraImage);
}

void FocusRender::SetEnabled(bool enabled, float x, float y) {
  CriticalSectionScoped guard(lock_.get());
  // The point is stored before enabled_, so a paint that sees the marker newly enabled also sees
  // its new point.
  x_ = x;
  y_ = y;
  enabled_ = enabled;
  // Makes the next showing begin at the first scale. Enabling again without disabling moves the
  // marker but lets the animation run on.
  if (!enabled) animationStart_ = 0;
}

void FocusRender::OnDrawingFramePositionsUpdate(int, const renderUpdateIn& in, std::vector<renderUpdateOut>& out) {
  out.clear();
  if (!enabled_) return;
  unsigned z = 0;
  pointF point;
  point.x = x_;
  point.y = y_;
  // The point goes in as fractions of the preview's stream; what the observer leaves in it is used
  // below as the marker's centre in fractions of the view.
  if (!observer_.onFocusDraw(z, point)) return;
  out.resize(1);
  renderUpdateOut& p = out[0];
  p.visible = false;
  const unsigned W = in.viewWidth, H = in.viewHeight, fw = in.frameWidth, fh = in.frameHeight;
  if (W == 0 || H == 0 || fw == 0 || fh == 0) return;
  const int64_t now = DecorationNowMs();
  if (animationStart_ == 0) animationStart_ = now;
  // The animation advances 50 steps a second, one every 20 ms, and wraps at the table's end. After
  // 130 ms k is 6, which in a table of 4 picks entry 2.
  const uint64_t k = static_cast<uint64_t>(std::max<int64_t>(now - animationStart_, 0)) * 50u / 1000u;
  // Without a table the marker keeps its size.
  const uint32_t length = std::min(settings_.settings.focusAnimationLength, voip2::kMaxScaleTable);
  const float s = length == 0 ? 1.0f : settings_.settings.focusScales[k % length];
  // Half the size on each side of the centre: a 64 pixel marker in an 800 wide view at scale 1.5
  // gives 0.06, so around 0.5 it spans 0.44 to 0.56.
  const float hw = static_cast<float>(fw) / W * 0.5f * s, hh = static_cast<float>(fh) / H * 0.5f * s;
  p.rect = rectF{point.x - hw, point.x + hw, point.y - hh, point.y + hh};
  // The whole image is used and CropValid is skipped, so a marker near an edge may reach beyond
  // the view. The item's orientation is not applied either.
  p.crop = rectF{0.0f, 1.0f, 0.0f, 1.0f};
  p.rotation = 0;
  p.z = z;
  p.visible = true;
}

// ---- highlights

HighliteRender::HighliteRender(VideoRenderModule& module, HighliteRenderObserver& observer,
                               const voip2::WindowSettingsInternal& settings, const std::string& name)
    : DecorationRender(module, settings, name), observer_(observer) {}

// The stream needs just one pixel of the chosen colour, which the placement stretches over each
// rectangle. A name that matches neither constant gets the normal colour.
void HighliteRender::PutImage(VideoRenderCallback& stream) {
  const voip2::WindowSettings& s = settings_.settings;
  const uint8_t* colour = name_ == kLogoRequestName       ? s.highlightOver
                          : name_ == kDetachedHighliteName ? s.highlightDetached
                                                       : s.highlightNormal;
  VideoFrame pixel(kVideoARGB);
  if (pixel.VerifyAndAllocate(4) != 0) return;
  pixel.SetLength(4);
  pixel.SetWidth(1);
  pixel.SetHeight(1);
  std::memcpy(pixel.Buffer(), colour, 4);
  stream.RenderFrame(pixel);
}

void HighliteRender::SetHighlite(const VideoFrame& frame) {
  CriticalSectionScoped guard(lock_.get());
  // The frame is not kept: one given before the start is dropped, and a restart puts the plain
  // colour back.
  if (started_ && stream_) RenderCopy(frame);
}

void HighliteRender::OnDrawingFramePositionsUpdate(int, const renderUpdateIn& in,
                                                   std::vector<renderUpdateOut>& out) {
  out.clear();
  if (!enabled_) return;
  std::vector<zhrect> rects;
  if (!observer_.onHighliteDraw(name_, rects) || rects.empty()) return;
  int32_t angle;
  unsigned fw, fh;
  // Without usable sizes the rectangles are still returned, but invisible, where buttons and the
  // logo return an empty list.
  const bool placeable = Displayed(in, angle, fw, fh);
  out.resize(rects.size());
  for (size_t i = 0; i < rects.size(); ++i) {
    renderUpdateOut& p = out[i];
    p.rotation = angle;
    p.z = rects[i].z;
    p.rect = rects[i].rect;
    p.cornerRadius = rects[i].radius;
    p.visible = false;
    if (!placeable || !(p.rect.y0 < p.rect.y1 && p.rect.x0 < p.rect.x1)) continue;
    if (!CropValid(p, in.viewWidth, in.viewHeight, static_cast<float>(fw) / static_cast<float>(fh), 1.0f)) break;
    p.visible = true;
  }
}

}  // namespace webrtc
