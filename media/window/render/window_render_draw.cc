// The render window's answers to its render items while they draw: z-orders,
// viewport decoration, the rectangles of the decorations, the view size and
// stream reports that run the layout pass, the avatars' fade mode.
#include <cmath>

#include "window/render/window_render.h"

namespace webrtc {

namespace {

constexpr char kHighliteNormal[] = "@highlite_normal";
constexpr char kHighliteOver[] = "@highlite_over";
constexpr char kHighliteDetached[] = "@highlite_detached";
constexpr char kFocusPointOver[] = "@focus_point_over";
constexpr float kAspect43 = 1.3333334f;
constexpr float kAspectThreshold = 0.001f;

bool Empty(const rectF& r) { return r.x0 == r.x1 || r.y0 == r.y1 || r.x0 > r.x1 || r.y0 > r.y1; }

// A request covering a viewport, every avatar layer allowed.
zhrect Request(const rectF& rect, unsigned z, int32_t radius, bool hovered) {
  zhrect r;
  r.rect = rect;
  r.z = z;
  r.radius = radius;
  r.hovered = hovered;
  r.border = r.drawAvatars = r.avatarMain = r.avatarForeground = r.avatarBackground = true;
  return r;
}

}  // namespace

// Smaller is nearer the viewer: the main view behind the tiles, the detached
// viewport in front of them, a moving preview in front of everything but
// the hover highlight and the focus point.
unsigned RenderWindow::getZorder(const std::string& name) {
  if (name == kPeerBackground) return 206;
  if (name == kHighliteOver || name == kFocusPointOver) return 60;
  const auto it = viewports_.find(name);
  if (name == kPeerPreview && it != viewports_.end() && it->second.IsAnimationGoing()) return 84;
  if (name == kPeerPreview && InvitationFull()) return 180;
  if (name == detached_) return 108;
  if (!grabbed_.empty() && name == grabbed_) return 132;
  if (it != viewports_.end() && it->second.GetViewportIdx() == 0) return 182;
  return 156;
}

void RenderWindow::updateViewportDecoration(const std::string& peer, Viewport& v, bool invitationFull,
                                            bool animate) {
  const voip2::WindowSettings& s = settings_.settings;
  const voip2::WindowThemeTableEntry& layout = ThemeLayout();
  const unsigned duration = animate ? s.animationDuration : 0;
  const bool tile = (!mainViewMode_ && NonDetachedCount() != 1) || v.GetViewportIdx() != 0;
  if (peer == kPeerPreview && invitationFull) {
    v.SetDrawHighlightBorder(false);
    v.SetCornerRoundRadius(0);
    v.SetViewportAspectMode(1.0f, duration);
    v.SetViewportAspectRatio(0.0f);
  } else if (peer == detached_ || (tile && gridType_ == kGridLine)) {
    v.SetDrawHighlightBorder(s.borderWidth != 0);
    v.SetCornerRoundRadius(s.cornerRadius);
    v.SetViewportAspectMode(1.0f, duration);
    v.SetViewportAspectRatio(layout.aspectRatio);
  } else {
    v.SetDrawHighlightBorder(false);
    v.SetCornerRoundRadius(0);
    v.SetViewportAspectMode(layout.aspectMode == 1 ? 0.0f : 1.0f, duration);
    v.SetViewportAspectRatio(0.0f);
  }
  updateViewportSetDrawAvatars(peer, v, invitationFull);
}

void RenderWindow::updateViewportSetDrawAvatars(const std::string& peer, Viewport& v, bool invitationFull) {
  if (peer == kPeerPreview && invitationFull) {
    v.SetDrawAvatar(true, true, true);
    return;
  }
  const bool tile = (!mainViewMode_ && NonDetachedCount() != 1) || v.GetViewportIdx() != 0;
  const bool small = peer == detached_ || (tile && gridType_ == kGridLine);
  // Hide flags: main, background, foreground; small view first.
  const bool* hide = Theme().hideAvatar + (small ? 0 : 3);
  v.SetDrawAvatar(!hide[0], !hide[2], !hide[1]);
}

void RenderWindow::updateWindowAspectFromView(const std::string& peer, float& report) {
  const auto it = viewports_.find(peer);
  if (it == viewports_.end() || !it->second.IsVideoContent()) return;
  unsigned w = 0, h = 0;
  VideoContent_Type type;
  it->second.GetViewportStreamSize(w, h, type);
  if (w == 0 || h == 0) return;
  const float aspect = it->second.GetViewportStreamAspect();
  if (std::fabs(aspect - windowAspect_) <= kAspectThreshold) return;
  windowAspect_ = aspect;
  report = aspect;
  observer_.NotifyFrameSizeChanged(windowHandle_, aspect);
}

void RenderWindow::enableVideoFadeMode(bool on) {
  if (on == fadeMode_) return;
  fadeMode_ = on;
  const unsigned d = settings_.settings.animationDuration;
  for (auto& entry : channels_) {
    ChannelRender* c = entry.second;
    if (on) {
      c->FadeIn(5, d);
      c->FadeIn(0, d);
      c->FadeIn(2, d);
      continue;
    }
    if (invitationMode_)
      c->FadeIn(5, d);
    else
      c->FadeOut(5, d);
    c->FadeOut(0, d);
    c->FadeOut(2, d);
  }
}

// The visual effect runs while a call is being set up: every peer live and
// not all connected. Without an effect render there is nothing to run.
void RenderWindow::updateAnimationRenderState() {
  CriticalSectionScoped window(windowLock_.get());
  VisualEffectRender* effect = effects_[voip::VisualEffect_0];
  if (!effect) return;
  bool any = false, allLive = true, allConnected = true;
  for (const auto& entry : channels_) {
    if (entry.first == kPeerPreview) continue;
    bool connected = false, live = false;
    entry.second->GetChannelStatus(connected, live);
    any = true;
    allLive = allLive && live;
    allConnected = allConnected && connected;
  }
  if (any && allLive && !allConnected)
    effect->StartVideoRender();
  else
    effect->StopVideoRender();
}

bool RenderWindow::AnimationRunning() {
  CriticalSectionScoped window(windowLock_.get());
  return effects_[voip::VisualEffect_0] && effects_[voip::VisualEffect_0]->Started();
}

// ---- channel render callbacks

void RenderWindow::onChannelUpdated(const std::string& peer, unsigned vw, unsigned vh, unsigned cw, unsigned ch,
                                    VideoContent_Type type) {
  float aspect = kAspect43;
  {
    CriticalSectionScoped draw(drawLock_.get());
    const auto it = viewports_.find(peer);
    if (peerCount_ < 2) {
      const bool mainVideo = it != viewports_.end() && it->second.GetViewportIdx() == 0 &&
                             type == kVideoContentVideo && ch != 0;
      aspect = mainVideo ? static_cast<float>(cw) / static_cast<float>(ch) : windowAspect_;
    }
    const bool background = peer == kPeerBackground;
    if (vw == 0 || vh == 0 || (!background && it == viewports_.end())) return;
    if (vw != viewWidth_ || vh != viewHeight_) {
      viewWidth_ = vw;
      viewHeight_ = vh;
      layoutDirty_ = true;
      noAnimation_ = true;
    }
    if (background) return;
    Viewport& v = it->second;
    v.SetViewportViewSize(vw, vh);
    if (v.GetViewportScalingMode() != kViewportScalingGrid)
      v.SetViewportScalingMode(kViewportScalingStreamSize, 0);
    bool changed = false;
    v.SetViewportStreamSize(cw, ch, type, &changed);
    if (changed || layoutDirty_) {
      updateGrid(viewWidth_, viewHeight_, noAnimation_, false);
      layoutDirty_ = false;
    }
    if (std::fabs(aspect - windowAspect_) <= kAspectThreshold) return;
    windowAspect_ = aspect;
  }
  observer_.NotifyFrameSizeChanged(windowHandle_, aspect);
}

bool RenderWindow::onChannelDraw(const std::string& peer, zhrect& r, bool& scaled, float& pad) {
  CriticalSectionScoped draw(drawLock_.get());
  if (viewWidth_ == 0 || viewHeight_ == 0) return false;
  if (layoutDirty_) {
    updateGrid(viewWidth_, viewHeight_, noAnimation_, false);
    layoutDirty_ = false;
    noAnimation_ = false;
  }
  const bool background = peer == kPeerBackground;
  const auto it = viewports_.find(peer);
  if (!background && it == viewports_.end()) return false;
  const bool invitationFull = InvitationFull();
  r.z = getZorder(peer);
  r.drawAvatars = !(peer == kPeerPreview && invitationFull);
  if (background) {
    r.rect = rectF{0.0f, 1.0f, 0.0f, 1.0f};
    pad = -1.0f;
    r.hovered = r.border = false;
    r.radius = 0;
    scaled = false;
    return true;
  }
  Viewport& v = it->second;
  float mode = 0.0f;
  r.rect = v.GetViewportRect01(&mode);
  pad = mode;
  r.border = v.IsDrawHighlightBorder();
  if (Empty(r.rect)) return false;
  scaled = v.GetViewportScalingMode() != kViewportScalingGrid;
  const bool detachedPreview = peer == kPeerPreview && detached_ == kPeerPreview;
  r.hovered = !detachedPreview && !invitationFull && hoverHighlight_ && hoverPeer_ == peer;
  r.radius = static_cast<int32_t>(v.GetCornerRoundRadius());
  r.avatarMain = v.IsDrawAvatarMain();
  r.avatarBackground = v.IsDrawAvatarBackground();
  r.avatarForeground = v.IsDrawAvatarForeground();
  return true;
}

void RenderWindow::onChannelHaveFrames(const std::string& peer, bool have) {
  observer_.NotifyVideoStreamChanged(windowHandle_, peer, have);
}

void RenderWindow::onUpdateRenderFlags(const std::string& peer, const RenderFlags& flags) {
  CriticalSectionScoped guard(flagsLock_.get());
  renderFlags_[peer] = flags;
}

// ---- decoration callbacks

bool RenderWindow::onHighliteDraw(const std::string& name, std::vector<zhrect>& out) {
  CriticalSectionScoped draw(drawLock_.get());
  if (viewWidth_ == 0 || viewHeight_ == 0 || InvitationFull()) return false;
  for (auto& entry : viewports_) {
    Viewport& v = entry.second;
    const bool hover = entry.first == hoverPeer_;
    bool wanted;
    if (name == kHighliteDetached)
      wanted = v.IsDrawHighlightBorder();
    else if (name == kHighliteOver)
      wanted = severalPeers_ && hover;
    else if (name == kHighliteNormal)
      wanted = severalPeers_ && !hover;
    else
      wanted = false;
    if (!wanted) continue;
    const bool detachedPreview = entry.first == kPeerPreview && detached_ == kPeerPreview;
    out.push_back(Request(v.getCurrentPosition(), getZorder(entry.first) + 10,
                          static_cast<int32_t>(v.GetCornerRoundRadius()), hoverHighlight_ && !detachedPreview));
  }
  return true;
}

bool RenderWindow::onAnimationDraw(int32_t effect, std::vector<zhrect>& out) {
  CriticalSectionScoped draw(drawLock_.get());
  if (viewWidth_ == 0 || viewHeight_ == 0) return false;
  out.clear();
  for (auto& entry : viewports_) {
    if (entry.first == kPeerPreview) continue;
    RenderFlags flags;
    {
      CriticalSectionScoped guard(flagsLock_.get());
      const auto f = renderFlags_.find(entry.first);
      if (f != renderFlags_.end()) flags = f->second;
    }
    if (effect == 0 && !flags.connecting) continue;
    rectF rect = entry.second.getCurrentPosition();
    if (flags.border) {
      const unsigned b = settings_.settings.effectBorder;
      ChannelRender::applyBorder(rect, b, b, viewWidth_, viewHeight_);
    }
    out.push_back(Request(rect, getZorder(entry.first) + 8, 0, hoverHighlight_));
  }
  return true;
}

bool RenderWindow::onLogoDraw(const std::string& name, std::vector<zhrect>& out, rectF& videoRect) {
  CriticalSectionScoped draw(drawLock_.get());
  videoRect = rectF{};
  if (viewWidth_ == 0 || viewHeight_ == 0) return false;
  const bool invitationFull = InvitationFull();
  const auto detached = viewports_.find(detached_);
  if (detachEnabled_ && detached != viewports_.end() && !invitationFull && detached->second.IsVideoContent())
    videoRect = detached->second.getCurrentPosition();
  zhrect r = Request(rectF{0.0f, 1.0f, 0.0f, 1.0f}, getZorder(name), 0, false);
  r.border = false;
  out.push_back(r);
  if (invitationFull) return false;
  return grabbed_.empty() || grabbed_ != detached_;
}

bool RenderWindow::onButtonDraw(int32_t type, int32_t state, unsigned width, unsigned height, int32_t position,
                                int x, int y, std::vector<zhrect>& out) {
  CriticalSectionScoped draw(drawLock_.get());
  if (viewWidth_ == 0 || viewHeight_ == 0 || width == 0 || height == 0) return false;
  if (!severalPeers_ || hoverPeer_.empty() || hoverPeer_ == kPeerPreview) return false;
  const auto it = viewports_.find(hoverPeer_);
  if (it == viewports_.end()) return false;
  const rectF area = it->second.getCurrentPosition();
  rectF box;
  if (!ButtonRender::CalcButtonPosition(area, width, height, viewWidth_, viewHeight_, position, x, y, box,
                                        settings_.settings, hoverHighlight_))
    return false;
  const float px = static_cast<float>(lastX_) / static_cast<float>(viewWidth_);
  const float py = static_cast<float>(lastY_) / static_cast<float>(viewHeight_);
  const bool inside = box.x0 <= px && px < box.x1 && box.y0 <= py && py < box.y1;
  if ((state == 1) == inside) out.push_back(Request(area, getZorder(hoverPeer_), 0, hoverHighlight_));
  (void)type;
  return true;
}

bool RenderWindow::onFocusDraw(unsigned& z, pointF& point) {
  CriticalSectionScoped draw(drawLock_.get());
  if (viewWidth_ == 0 || viewHeight_ == 0 || !settings_.settings.previewOnly) return false;
  const auto it = viewports_.find(kPeerPreview);
  if (it == viewports_.end()) return false;
  point = it->second.ConvertStreamPoint01ToRectDrawPoint01(point);
  z = getZorder(kFocusPointOver);
  return true;
}

}  // namespace webrtc
