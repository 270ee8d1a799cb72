/*
 * Builds the render items of one call window and decides where its viewports go. Operations look
 * after render items under the window lock and viewports under the draw lock, and many of them
 * only change indexes or modes and mark the layout dirty. updateGrid then turns that state into
 * gridRects_, whose order follows the viewport indexes, and getGridPosition hands those slots to
 * the exchanges made between layout passes. The indexes must therefore stay free of gaps, with the
 * main view at 0 and the detached viewport last. A channel render starts before its viewport
 * exists and is destroyed after the viewport is gone.
 */
#include "window/render/window_render.h"

#include <algorithm>
#include <cmath>

#include "system_wrappers/tick_util.h"
#include "window/layout/viewport_grid.h"

namespace webrtc {

namespace {

// The aspect mode of a grid viewport: fit when the theme asks for it.
float GridAspectMode(const voip2::WindowThemeTableEntry& layout) { return layout.aspectMode == 1 ? 0.0f : 1.0f; }

}  // namespace

// ---- creation and destruction

RenderWindow* RenderWindow::CreateRenderWindow(void* view, RenderWindowObserver& observer,
                                               const voip2::WindowSettingsInternal& settings,
                                               voip::SystemObjects* objects) {
  std::unique_ptr<RenderWindow> window(new RenderWindow(observer, settings));
  // On failure the unique_ptr deletes a window that is only partly set up, so the destructor has
  // to cope with render items that are still null.
  if (!window->initialize(view, objects)) return nullptr;
  return window.release();
}

// The last notification is dated ten seconds back, so an elapsed-time test sees 10000 ms at once.
// The unsigned arithmetic wraps: a clock at 4000 stores 4294961296, and 4000 minus that is again
// 10000.
RenderWindow::RenderWindow(RenderWindowObserver& observer, const voip2::WindowSettingsInternal& settings)
    : observer_(observer),
      settings_(settings),
      drawLock_(CriticalSectionWrapper::CreateCriticalSection()),
      windowLock_(CriticalSectionWrapper::CreateCriticalSection()),
      flagsLock_(CriticalSectionWrapper::CreateCriticalSection()),
      lastOverNotification_(static_cast<uint32_t>(TickTime::GetTimeInMS()) - 10000u) {}

RenderWindow* RenderWindow::CreateRenderWindow(std::unique_ptr<RenderFactory> factory, void* view,
                                               RenderWindowObserver& observer,
                                               const voip2::WindowSettingsInternal& settings) {
  if (!factory) return nullptr;
  std::unique_ptr<RenderWindow> window(new RenderWindow(observer, settings));
  window->windowHandle_ = view;
  window->factory_ = std::move(factory);
  if (!window->Setup()) return nullptr;
  return window.release();
}

bool RenderWindow::initialize(void* view, voip::SystemObjects* objects) {
  // Setup takes the same lock again, which works only because the lock is recursive.
  CriticalSectionScoped window(windowLock_.get());
  windowHandle_ = view;
  factory_.reset(RenderFactory::CreateRenderFactory(view, settings_.settings.noMouse ? nullptr : this, objects));
  return factory_ && Setup();
}

bool RenderWindow::Setup() {
  CriticalSectionScoped window(windowLock_.get());
  background_ = factory_->CreateChildRenderer(kPeerBackground, settings_, *this);
  if (!background_ || !background_->StartVideoRender()) return false;
  // Started while a call is being set up (updateAnimationRenderState).
  const auto& themes = settings_.settings.themes;
  // One theme with the effect is enough, even if it is not the current one, because Setup runs
  // once and the theme may change later. A null effect does not fail the setup, unlike the other
  // items, so users of effects_ test for null.
  if (std::any_of(std::begin(themes), std::end(themes), [](const auto& t) { return t.visualEffectEnabled != 0; }))
    effects_[voip::VisualEffect_0] = factory_->CreateAnimationRender(voip::VisualEffect_0, settings_, *this);
  static const char* const kHighlites[3] = {"@highlite_normal", "@highlite_over", "@highlite_detached"};
  for (int i = 0; i < 3; ++i) {
    highlites_[i] = factory_->CreateHighliteRender(kHighlites[i], settings_, *this);
    if (!highlites_[i] || !highlites_[i]->StartVideoRender()) return false;
  }
  logo_ = factory_->CreateLogoRender(settings_, *this);
  if (!logo_ || !logo_->StartVideoRender()) return false;
  focus_ = factory_->CreateFocusRender(settings_, *this);
  if (!focus_ || !focus_->StartVideoRender()) return false;
  // Forced, because SetTheme returns early when theme 0 is already current, and the layout and
  // grid type would then not be derived from the table. It comes after the logo is made so that
  // the logo gets its theme too.
  SetTheme(0, false, true);
  return true;
}

RenderWindow::~RenderWindow() {
  // Peers the owner left are removed here, so that no frame callback or
  // stream outlives the window.
  for (;;) {
    // The name is copied out of the map because RemovePeer erases the entry that holds the key
    // while still using its argument. Each pass removes one channel, so the loop ends.
    std::string peer;
    {
      CriticalSectionScoped window(windowLock_.get());
      if (channels_.empty()) break;
      peer = channels_.begin()->first;
    }
    RemovePeer(peer, false);
  }
  CriticalSectionScoped window(windowLock_.get());
  // The pointer path reads the map under the draw lock; the streams are
  // deleted without it, since a paint holds the module's streams lock while
  // a button asks this window (under the draw lock) where to draw.
  std::map<int32_t, std::map<int32_t, ButtonRender*>> buttons;
  {
    CriticalSectionScoped draw(drawLock_.get());
    buttons.swap(buttons_);
  }
  for (auto& type : buttons)
    for (auto& state : type.second) {
      state.second->StopVideoRender();
      RenderFactory::DestroyButtonRenderer(state.second);
    }
  if (background_) {
    background_->StopVideoRender();
    RenderFactory::DestroyChildRenderer(background_);
    background_ = nullptr;
  }
  for (HighliteRender*& h : highlites_) {
    if (h) h->StopVideoRender();
    RenderFactory::DestroyHighliteRender(h);
    h = nullptr;
  }
  if (logo_) logo_->StopVideoRender();
  RenderFactory::DestroyLogoRender(logo_);
  logo_ = nullptr;
  for (VisualEffectRender*& effect : effects_) {
    if (effect) effect->StopVideoRender();
    RenderFactory::DestroyAnimationRender(effect);
    effect = nullptr;
  }
  if (focus_) focus_->StopVideoRender();
  RenderFactory::DestroyFocusRender(focus_);
  focus_ = nullptr;
  // The factory goes last, after the render items it created have been stopped and destroyed.
  factory_.reset();
}

// ---- small helpers

const voip2::WindowThemeTableEntry& RenderWindow::ThemeLayout() const {
  // The index is checked on each read, and one outside the table falls back to theme 0, so callers
  // can use the returned reference without a test of their own.
  const int32_t t = settings_.currentTheme.load(std::memory_order_relaxed);
  return settings_.settings.themeTable[t >= 0 && t < voip2::kThemeCount ? t : 0];
}

unsigned RenderWindow::NonDetachedCount() const {
  // A set detached_ does not prove that its viewport exists: AddPeer names the preview as detached
  // before it stores the viewport. Subtracting without the second test could count one too few.
  return static_cast<unsigned>(viewports_.size()) - (!detached_.empty() && HasViewport(detached_) ? 1u : 0u);
}

void RenderWindow::RecountPeers() {
  // The preview is not counted as a peer: the preview and one remote peer give 1, so severalPeers_
  // stays false. Call this after each change to viewports_, and after a theme change because
  // hoverHighlight_ depends on the theme as well.
  peerCount_ = static_cast<unsigned>(viewports_.size()) - (HasViewport(kPeerPreview) ? 1u : 0u);
  severalPeers_ = peerCount_ > 1;
  hoverHighlight_ = severalPeers_ && ThemeLayout().hoverHighlight != 0;
}

// The detached viewport keeps clear of the page's controls, or of the strip
// in main-view mode.
void RenderWindow::SetDetachedControls(Viewport& v, unsigned durationMs) {
  if (mainViewMode_) {
    // The larger of the strip and the bottom controls wins, they are not added: a strip of 120 and
    // controls of 80 keep 120 pixels clear.
    v.SetViewportControlsRegion(0, 0, 0, std::max(ThemeLayout().stripSize, controls_.y1), durationMs);
    return;
  }
  v.SetViewportControlsRegion(controls_.x0, controls_.y0, controls_.x1, controls_.y1, durationMs);
}

std::string RenderWindow::findViewportByIndex(unsigned index) const {
  // A linear search, as the map is ordered by peer name and not by index. The empty string means
  // that no viewport has the index, and callers test for it.
  for (const auto& v : viewports_)
    if (v.second.GetViewportIdx() == index) return v.first;
  return std::string();
}

bool RenderWindow::getGridPosition(const std::string& peer, rectF& out) const {
  // Succeeds only for a grid viewport that the last layout pass gave a slot. It fails for the
  // detached viewport, before the first pass, and for an index beyond the slots of that pass,
  // which can happen to a peer added since.
  if (peer == detached_) return false;
  const auto it = viewports_.find(peer);
  if (it == viewports_.end()) return false;
  const unsigned index = it->second.GetViewportIdx();
  if (index >= gridRects_.size()) return false;
  out = gridRects_[index];
  return true;
}

void RenderWindow::MoveToCorner(const std::string& peer, Viewport& v, unsigned durationMs) {
  const unsigned corner = v.MoveViewportToCorner(durationMs);
  if (peer != kPeerPreview) return;
  // The corner is remembered so that a preview removed and added again starts where it was;
  // AddPeer reads it. Other peers can be detached as well, but their corner is neither kept nor
  // reported.
  previewCorner_ = corner;
  observer_.NotifyPreviewCornerChanged(windowHandle_, corner);
}

// ---- peers

bool RenderWindow::AddPeer(const std::string& peer, bool animate) {
  CriticalSectionScoped window(windowLock_.get());
  if (channels_.count(peer)) return false;
  const bool preview = peer == kPeerPreview;
  const voip2::WindowSettings& s = settings_.settings;
  // The test comes before the render is created, so a peer that the settings hide gets neither a
  // channel nor a viewport, and later calls for it find nothing in channels_.
  if ((s.hidePreview && preview) || (s.previewOnly && !preview)) return true;
  ChannelRender* channel = factory_->CreateChildRenderer(peer, settings_, *this);
  if (!channel) return false;
  channel->SetVideoOrientation(orientation_);
  // Creating and starting the render happens before the draw lock is taken, and a failure here
  // leaves viewports_ and channels_ untouched.
  if (!channel->StartVideoRender()) {
    RenderFactory::DestroyChildRenderer(channel);
    return false;
  }
  {
    CriticalSectionScoped draw(drawLock_.get());
    const unsigned duration = Duration(animate);
    Viewport v;
    v.SetViewportScalingMode(kViewportScalingGrid, 0);
    v.SetViewportAspectMode(GridAspectMode(ThemeLayout()), 0);
    std::string exchangeWith;  // a detached peer the preview takes over from
    bool noAnimation = !animate;
    if (preview) {
      v.SetViewportCorner(previewCorner_, 0);
      if (!InvitationFull()) {
        if (detachEnabled_ && detached_.empty()) {
          detached_ = peer;
          // The layout pass skips the detached viewport, so it needs a rectangle of its own from
          // the start: a sixteenth of the view each way.
          v.SetViewportRect01(0.0f, 0.0f, 0.0625f, 0.0625f, 0);
          v.SetViewportScalingMode(kViewportScalingStreamSize, 0);
          SetDetachedControls(v, 0);
          v.SetViewportAspectMode(1.0f, 0);
          channel->FadeOut(5, duration);
        } else if (detachEnabled_) {
          exchangeWith = detached_;
        }
      } else {
        // With the preview filling the window there is no corner to animate to. noAnimation makes
        // the next layout pass place the viewports at once.
        v.SetViewportAspectMode(1.0f, 0);
        channel->FadeIn(5, duration);
        if (detachEnabled_ && detached_.empty()) detached_ = peer;
        noAnimation = true;
      }
    }
    v.SetViewportMaxArea(s.maxViewportArea);
    v.SetViewportMinArea(s.minViewportArea);
    // Index: the new viewport goes last, before the preview (grid) or before
    // the detached viewport, which keep the highest index.
    const unsigned n = static_cast<unsigned>(viewports_.size());
    unsigned index = n;
    if (!detachEnabled_) {
      auto p = viewports_.find(kPeerPreview);
      // The preview gives up the last place: with three viewports and the preview at 2, the
      // preview moves to 3 and the newcomer takes 2.
      if (n > 0 && p != viewports_.end() && p->second.GetViewportIdx() == n - 1) {
        p->second.SetViewportIdx(n);
        index = n - 1;
      }
    } else if (!detached_.empty() && detached_ != peer && HasViewport(detached_)) {
      // Same idea for the detached viewport: it moves from n - 1 to n and the newcomer fills the
      // place it left, so the grid viewports keep consecutive indexes.
      viewports_[detached_].SetViewportIdx(n);
      index = n - 1;
    }
    v.SetViewportIdx(index);
    viewports_[peer] = v;
    // Must follow the insertion, as it counts viewports_, and precede the peerCount_ test below.
    RecountPeers();
    if (!exchangeWith.empty()) swapDetachedViewport(exchangeWith, peer, animate);
    if (peerCount_ == 1 && HasViewport(kPeerPreview) && !detached_.empty() && detached_ != kPeerPreview)
      swapDetachedViewport(detached_, kPeerPreview, animate);
    layoutDirty_ = true;
    noAnimation_ = noAnimation;
    channels_[peer] = channel;
  }
  // Frames are asked for only once the channel is started and its viewport is stored.
  observer_.RegisterRenderFrameCallback(peer, channel);
  updateAnimationRenderState();
  return true;
}

void RenderWindow::RemovePeer(const std::string& peer, bool animate) {
  CriticalSectionScoped window(windowLock_.get());
  const auto it = channels_.find(peer);
  if (it == channels_.end()) return;
  ChannelRender* channel = it->second;
  // The order matters: stop drawing, end the frame callback, forget the viewport, and only then
  // destroy the render, so that nothing still delivers to or looks up a deleted object.
  channel->StopVideoRender();
  observer_.DeregisterRenderFrameCallback(peer, channel);
  {
    CriticalSectionScoped draw(drawLock_.get());
    if (grabbed_ == peer) stopResizeOrMove(animate);
    if (dropTarget_ == peer) dropTarget_.clear();
    // Two cases meet here. If a detached remote peer leaves, the preview takes over its place. If
    // the preview leaves while another peer is detached, the exchange first returns that peer to
    // the grid, and then nothing is detached.
    if (!detached_.empty() && (peer == kPeerPreview || peer == detached_)) {
      if (detached_ != kPeerPreview) swapDetachedViewport(detached_, kPeerPreview, animate);
      if (peer == kPeerPreview) detached_.clear();
    }
    const auto v = viewports_.find(peer);
    if (v != viewports_.end()) {
      const unsigned index = v->second.GetViewportIdx();
      // Closes the gap in the indexes: removing 1 from 0, 1, 2, 3 turns 2 into 1 and 3 into 2.
      // Without this the indexes would no longer match the slots of the layout pass.
      for (auto& other : viewports_)
        if (other.second.GetViewportIdx() > index) other.second.SetViewportIdx(other.second.GetViewportIdx() - 1);
      viewports_.erase(v);
    }
    // Still needed after the exchange above, which changes nothing when there is no preview with a
    // grid slot to take over.
    if (detached_ == peer) detached_.clear();
    if (hoverPeer_ == peer) hoverPeer_.clear();
    RecountPeers();
    // A drag of another peer ends as well, since the grid it started in is changing.
    stopResizeOrMove(false);
    layoutDirty_ = true;
    noAnimation_ = !animate;
    channels_.erase(it);
    CriticalSectionScoped flags(flagsLock_.get());
    renderFlags_.erase(peer);
  }
  RenderFactory::DestroyChildRenderer(channel);
  updateAnimationRenderState();
}

void RenderWindow::SetChannelStatus(const std::string& peer, ChannelStatus status, bool audio, bool video,
                                    bool connected) {
  CriticalSectionScoped window(windowLock_.get());
  const auto it = channels_.find(peer);
  if (it == channels_.end()) return;
  it->second->SetChannelStatus(status, audio, video, connected);
  for (VisualEffectRender* effect : effects_)
    if (effect) effect->SetChannelStatus(status);
  const voip2::WindowSettings& s = settings_.settings;
  // The second glow colour applies only when video is on but not yet connected; audio alone, or
  // connected video, uses the first.
  it->second->SetStatusGlowEffect(s.statusGlowColor[video && !connected ? 1 : 0], s.statusGlowSize,
                                  s.statusGlowParam);
  updateAnimationRenderState();
}

void RenderWindow::SetVideoAvatar(const std::string& peer, const VideoFrame& image, int32_t type) {
  CriticalSectionScoped window(windowLock_.get());
  const auto it = channels_.find(peer);
  if (it != channels_.end()) it->second->SetImageAvatar(image, type);
}

// ---- layout and appearance

void RenderWindow::SetTheme(int32_t theme, bool animate, bool force) {
  // The settings hold seven themes; another index would read past them.
  if (theme < 0 || theme >= voip2::kThemeCount) return;
  if (!force && theme == settings_.currentTheme.load()) return;
  {
    // The draw lock is released before the window lock is taken further down. Holding it across
    // both would reverse the lock order.
    CriticalSectionScoped draw(drawLock_.get());
    settings_.currentTheme = theme;
    voip2::WindowThemeTableEntry& layout = settings_.settings.themeTable[theme];
    // This changes the window's own copy of the settings, so the correction lasts for later uses
    // of the theme.
    if (layout.aspectRatio < 0.0f) layout.aspectRatio = 1.0f;
    // Has to run before the grid type is chosen, because the two tests below read the layoutType_
    // it sets. The line grid is kept only for layouts with a main view, the packed grid only for
    // those without one; otherwise the uniform grid is used.
    setLayoutType(layout.layoutType, animate);
    gridType_ = layout.gridType;
    if (gridType_ == kGridLine && (layoutType_ == kLayoutDetached || layoutType_ == kLayoutGrid))
      gridType_ = kGridUniform;
    if (gridType_ == kGridPacked && (layoutType_ == kLayoutDetachedMain || layoutType_ == kLayoutMain))
      gridType_ = kGridUniform;
  }
  if (logo_) logo_->UpdateLogoTheme();
  {
    CriticalSectionScoped window(windowLock_.get());
    enableVideoFadeMode(controlsShown_ && Theme().fadeVideoWithControls);
    for (auto& channel : channels_) channel.second->CleanImageAvatars();
  }
  CriticalSectionScoped draw(drawLock_.get());
  // The peers have not changed, but hoverHighlight_ also depends on the new theme's layout.
  RecountPeers();
  layoutDirty_ = true;
}

void RenderWindow::setLayoutType(int32_t type, bool animate) {
  CriticalSectionScoped draw(drawLock_.get());
  if (type == layoutType_) return;
  if (InvitationFull()) {
    layoutType_ = type;
    return;
  }
  // Indexed by layout type: type 2, for example, switches on both the detached viewport and the
  // main view. The range test keeps the reads inside the tables.
  static constexpr bool kDetach[4] = {true, false, true, false};
  static constexpr bool kMainView[4] = {false, false, true, true};
  if (type >= 0 && type < 4) {
    detachEnabled_ = kDetach[type];
    mainViewMode_ = kMainView[type];
  }
  const unsigned duration = Duration(animate);
  if (detachEnabled_) {
    // The preview is preferred as the detached viewport. With another peer detached the two change
    // places; with none, an empty old name makes swapDetachedViewport take the preview out of the
    // grid.
    if (HasViewport(kPeerPreview) && detached_ != kPeerPreview) {
      if (!detached_.empty())
        swapDetachedViewport(detached_, kPeerPreview, animate);
      else if (!viewports_.empty())
        swapDetachedViewport(std::string(), kPeerPreview, animate);
      if (!detached_.empty() && HasViewport(detached_)) SetDetachedControls(viewports_[detached_], duration);
    }
  } else if (!detached_.empty()) {
    auto it = viewports_.find(detached_);
    if (it != viewports_.end()) {
      Viewport& v = it->second;
      v.SetViewportScalingMode(kViewportScalingGrid, 0);
      v.SetViewportControlsRegion(0, 0, 0, 0, duration);
      v.SetViewportAspectMode(GridAspectMode(ThemeLayout()), duration);
      // The current position becomes the target, so the viewport stays where it is drawn until a
      // layout pass gives it a slot. Clearing detached_ below is what lets that pass include it.
      const rectF current = v.getCurrentPosition();
      v.SetViewportRect01(current.x0, current.y0, current.x1, current.y1, duration);
    }
    detached_.clear();
  }
  layoutType_ = type;
}

void RenderWindow::SetPrimary(const std::string& peer, bool animate) {
  CriticalSectionScoped draw(drawLock_.get());
  // Without a main view an exchange with index 0 is allowed only when a single peer is shown
  // besides the preview.
  if (!mainViewMode_ && peerCount_ > 1) return;
  const auto it = viewports_.find(peer);
  if (it == viewports_.end() || it->second.GetViewportIdx() == 0) return;
  const std::string first = findViewportByIndex(0);
  if (first.empty()) return;
  // The drag is forgotten before the exchange, so that swapDetachedViewport does not first send
  // the grabbed viewport back.
  grabbed_.clear();
  dropTarget_.clear();
  swapViewports(peer, first, animate);
  if (peerCount_ == 1) {
    float report = windowAspect_;
    updateWindowAspectFromView(peer, report);
  }
}

void RenderWindow::SwitchAspectMode(const std::string& peer, bool animate) {
  CriticalSectionScoped draw(drawLock_.get());
  const auto it = viewports_.find(peer);
  if (it == viewports_.end() || peer == detached_) return;
  it->second.SwitchViewportAspectMode(Duration(animate));
}

void RenderWindow::SetPreviewCorner(unsigned corner, bool animate) {
  CriticalSectionScoped window(windowLock_.get());
  CriticalSectionScoped draw(drawLock_.get());
  const auto it = viewports_.find(kPeerPreview);
  if (it != viewports_.end()) it->second.SetViewportCorner(corner, Duration(animate));
  // Kept even when no preview is shown, because AddPeer gives it to the next one. Unlike
  // MoveToCorner this does not notify the observer.
  previewCorner_ = corner;
}

void RenderWindow::SetControlsStatus(bool shown, unsigned left, unsigned top, unsigned right, unsigned bottom,
                                     bool animate, bool overlay) {
  CriticalSectionScoped draw(drawLock_.get());
  // These are margin widths, not coordinates: right and bottom are measured inwards from the far
  // edges, as updateGrid subtracts them from the view size. The struct's order is left, right,
  // top, bottom, unlike the parameters.
  controls_ = rectU{left, right, top, bottom};
  if (logo_) logo_->SetEnabled(!shown);
  if (Theme().fadeVideoWithControls) {
    CriticalSectionScoped window(windowLock_.get());
    enableVideoFadeMode(shown);
  }
  controlsShown_ = shown;
  controlsOverlay_ = overlay;
  layoutDirty_ = true;
  // While the preview fills the window the region is only stored; EnableInvitationMode applies it
  // to the detached viewport when that state ends.
  if (!detached_.empty() && !InvitationFull() && HasViewport(detached_))
    SetDetachedControls(viewports_[detached_], Duration(animate));
}

void RenderWindow::EnableInvitationMode(bool on) {
  const voip2::WindowSettings& s = settings_.settings;
  {
    // The fade is set in a block of its own so that the window lock is released before the draw
    // lock is taken. It is also sent when the mode does not change, as the test for that comes
    // later.
    CriticalSectionScoped window(windowLock_.get());
    const auto preview = channels_.find(kPeerPreview);
    if (preview != channels_.end()) {
      if (fadeMode_ || (on && s.previewFillsInvitation))
        preview->second->FadeIn(5, s.animationDuration);
      else
        preview->second->FadeOut(5, s.animationDuration);
    }
  }
  CriticalSectionScoped draw(drawLock_.get());
  if (on == invitationMode_) return;
  invitationMode_ = on;
  const unsigned duration = s.animationDuration;
  // The other branch serves both leaving the mode and entering it with a preview that does not
  // fill the window. InvitationFull() is false there, because invitationMode_ is already updated.
  if (on && s.previewFillsInvitation) {
    if (!detached_.empty() && HasViewport(detached_))
      viewports_[detached_].SetViewportScalingMode(kViewportScalingGrid, 0);
    if (HasViewport(kPeerPreview)) viewports_[kPeerPreview].SetViewportAspectMode(1.0f, duration);
    noAnimation_ = true;
  } else {
    if (!detached_.empty() && HasViewport(detached_)) {
      Viewport& v = viewports_[detached_];
      if (detachEnabled_) updateViewportDecoration(detached_, v, InvitationFull(), true);
      v.SetViewportScalingMode(kViewportScalingStreamSize, duration);
      SetDetachedControls(v, duration);
    }
    if (HasViewport(kPeerPreview)) {
      const bool detachedPreview = detached_ == kPeerPreview && detachEnabled_;
      // A detached preview gets 1.0 whatever the theme says. One in the grid follows the theme, so
      // aspectMode 1 gives it 0.0.
      viewports_[kPeerPreview].SetViewportAspectMode(
          detachedPreview || ThemeLayout().aspectMode != 1 ? 1.0f : 0.0f, duration);
    }
  }
  layoutDirty_ = true;
}

void RenderWindow::ChangeOrientation(int32_t mode) {
  CriticalSectionScoped window(windowLock_.get());
  if (mode == orientation_) return;
  {
    // The layout pass reads it on the draw thread.
    CriticalSectionScoped draw(drawLock_.get());
    // Written with both locks held, so a reader that holds either of them sees a stable value.
    orientation_ = mode;
    layoutDirty_ = true;
  }
  for (auto& channel : channels_) channel.second->SetVideoOrientation(mode);
  if (background_) background_->SetVideoOrientation(mode);
  for (auto& type : buttons_)
    for (auto& state : type.second) state.second->SetVideoOrientation(mode);
}

void RenderWindow::SetBackgroundImage(const VideoFrame& image) {
  CriticalSectionScoped window(windowLock_.get());
  if (!background_) return;
  VideoFrame copy;
  // An empty image is still delivered, prepared through CopyFramePrms instead of CopyFrame. If
  // copying a real image fails, the background keeps what it had.
  if (image.Length() > 0 && copy.CopyFrame(image) != 0) return;
  if (image.Length() == 0) copy.CopyFramePrms(image, true);
  background_->DeliverVideoFrameI420(copy);
}

void RenderWindow::SetPostRenderEffectParams(const std::string& params) {
  CriticalSectionScoped window(windowLock_.get());
  factory_->SetPostRenderEffectParams(params);
}

void RenderWindow::EnablePointOfInterest(bool on) {
  CriticalSectionScoped draw(drawLock_.get());
  pointOfInterest_ = on;
}

void RenderWindow::EnableMaskMouseEvent(bool on) {
  CriticalSectionScoped draw(drawLock_.get());
  maskMouseEvents_ = on;
}

void RenderWindow::AddPointOfInterest(float x, float y) {
  if (focus_) focus_->SetEnabled(true, x, y);
}

void RenderWindow::RemovePointOfInterest() {
  if (focus_) focus_->SetEnabled(false, -1.0f, -1.0f);
}

void RenderWindow::AddButton(int32_t type, int32_t position, int x, int y) {
  CriticalSectionScoped window(windowLock_.get());
  // Each type has one render per state, 0 and 1. Adding a known type again reuses both renders and
  // only updates them, and a failure to create one state does not stop the other.
  for (int32_t state : {0, 1}) {
    ButtonRender* button = nullptr;
    const auto known = buttons_.find(type);
    if (known != buttons_.end() && known->second.count(state)) {
      button = known->second[state];
    } else {
      button = factory_->CreateButtonRenderer(*this, settings_);
      if (!button) continue;
      button->SetVideoOrientation(orientation_);
      button->StartVideoRender();
      // Taken just for the map change; creating and starting the button stay outside it, for the
      // lock reason given in the destructor.
      CriticalSectionScoped draw(drawLock_.get());
      buttons_[type][state] = button;
    }
    button->Update(type, position, x, y, state, settings_);
  }
}

void RenderWindow::ShowButton(int32_t type, bool show) {
  CriticalSectionScoped window(windowLock_.get());
  const auto it = buttons_.find(type);
  if (it == buttons_.end()) return;
  for (auto& state : it->second) state.second->Show(show);
}

// ---- the detached viewport and exchanges

void RenderWindow::swapDetachedViewport(const std::string& oldPeer, const std::string& newPeer, bool animate) {
  // A drag of either viewport is cancelled first, since both are about to get new places.
  if (!grabbed_.empty() && (grabbed_ == oldPeer || grabbed_ == newPeer)) discardResizeOrMove(animate);
  rectF slot;
  // The slot is read before the indexes change, because it is looked up by index. A new peer
  // without a slot, or one already detached, leaves the viewports as they are and just asks for a
  // layout pass.
  if (!getGridPosition(newPeer, slot)) {
    layoutDirty_ = true;
    return;
  }
  const unsigned duration = Duration(animate);
  const bool invitationFull = InvitationFull();
  Viewport& n = viewports_[newPeer];
  if (!oldPeer.empty() && oldPeer != newPeer && HasViewport(oldPeer)) {
    Viewport& o = viewports_[oldPeer];
    // The detached viewport keeps the highest index: with a at 0, b at 1 and detached c at 2,
    // detaching a gives c index 0 and a index 2, and b is not disturbed.
    const unsigned highest = static_cast<unsigned>(viewports_.size()) - 1;
    o.SetViewportIdx(n.GetViewportIdx());
    n.SetViewportIdx(highest);
    // Copied before the move to a corner below, so that the new viewport starts from the corner of
    // the one it replaces.
    n.CopyCornerId(o);
    o.SwapViewportAspectRatio(n);
    o.SwapDrawParams(n);
    o.SwapViewportScalingMode(n, duration);
    o.SwapViewportControlsRegion(n, duration);
    MoveToCorner(newPeer, n, duration);
    o.SwapViewportAspectMode(n, duration);
    o.SetViewportRect01(slot.x0, slot.y0, slot.x1, slot.y1, duration);
    detached_ = newPeer;
    updateViewportDecoration(oldPeer, o, invitationFull, animate);
    updateViewportDecoration(newPeer, n, invitationFull, animate);
    return;
  }
  // Nothing was detached, or the old viewport is gone: the new one leaves the grid without a
  // partner to send to its slot.
  detached_ = newPeer;
  updateViewportDecoration(newPeer, n, invitationFull, animate);
  // The viewport with the highest index trades indexes with the new one: detaching index 0 of
  // three gives it 2, and the former last becomes 0.
  const std::string last = findViewportByIndex(static_cast<unsigned>(viewports_.size()) - 1);
  if (!last.empty() && last != newPeer) {
    Viewport& l = viewports_[last];
    const unsigned index = n.GetViewportIdx();
    n.SetViewportIdx(l.GetViewportIdx());
    l.SetViewportIdx(index);
  }
  n.SetViewportScalingMode(newPeer == kPeerPreview && invitationFull ? kViewportScalingGrid
                                                                     : kViewportScalingStreamSize,
                           duration);
  SetDetachedControls(n, duration);
  MoveToCorner(newPeer, n, duration);
}

// A drag ends: a grid viewport dropped on another exchanges places with it;
// anything else goes back where it was.
void RenderWindow::stopResizeOrMove(bool animate) {
  lastZoomTime_ = 0;
  if (grabbed_.empty()) return;
  if (grabbed_ == detached_ || dropTarget_.empty() || dropTarget_ == detached_) {
    discardResizeOrMove(animate);
    return;
  }
  // The names are copied and the drag is cleared before the exchange, so the exchange runs with no
  // drag in progress.
  const std::string a = grabbed_, b = dropTarget_;
  grabbed_.clear();
  dropTarget_.clear();
  swapViewports(a, b, animate);
}

void RenderWindow::discardResizeOrMove(bool animate) {
  if (grabbed_.empty()) return;
  const std::string peer = grabbed_;
  grabbed_.clear();
  dropTarget_.clear();
  auto it = viewports_.find(peer);
  if (it == viewports_.end()) return;
  const unsigned duration = Duration(animate);
  // A detached viewport has no grid slot, so it is sent to a corner instead, and the observer is
  // told when it is the preview.
  if (peer == detached_) {
    MoveToCorner(peer, it->second, duration);
    return;
  }
  rectF slot;
  if (getGridPosition(peer, slot))
    it->second.SetViewportRect01(slot.x0, slot.y0, slot.x1, slot.y1, duration);
  else
    layoutDirty_ = true;
}

void RenderWindow::swapViewports(const std::string& a, const std::string& b, bool animate) {
  if (InvitationFull() || !HasViewport(a) || !HasViewport(b) || a == b) return;
  if (a == detached_ || b == detached_) {
    // Whichever of the two is not detached becomes the new detached viewport; swapDetachedViewport
    // handles the scaling and controls that differ between the two kinds.
    swapDetachedViewport(detached_, a == detached_ ? b : a, animate);
    return;
  }
  rectF ra, rb;
  // Both slots are read before the indexes are exchanged, as the lookup goes by index; reading one
  // later would return the other's slot. Because the indexes trade places too, the next layout
  // pass keeps the exchange.
  if (!getGridPosition(a, ra) || !getGridPosition(b, rb)) return;
  const unsigned duration = Duration(animate);
  Viewport& va = viewports_[a];
  Viewport& vb = viewports_[b];
  const unsigned index = va.GetViewportIdx();
  va.SetViewportIdx(vb.GetViewportIdx());
  vb.SetViewportIdx(index);
  va.SetViewportRect01(rb.x0, rb.y0, rb.x1, rb.y1, duration);
  vb.SetViewportRect01(ra.x0, ra.y0, ra.x1, ra.y1, duration);
  va.SwapViewportAspectMode(vb, duration);
  updateViewportDecoration(a, va, false, animate);
  updateViewportDecoration(b, vb, false, animate);
}

// ---- the layout pass

void RenderWindow::updateGrid(unsigned W, unsigned H, bool noAnimation, bool keepGrabbed) {
  // Cleared before the early return, so that an empty view leaves no stale slots for
  // getGridPosition to hand out.
  gridRects_.clear();
  if (viewports_.empty() || W == 0 || H == 0) return;
  const voip2::WindowThemeTableEntry& layout = ThemeLayout();
  const bool invitationFull = InvitationFull();
  const bool mainView = mainViewMode_ && !invitationFull;

  // 1. Margins and the available area.
  int64_t left = 0, right = 0, top = 0, bottom = 0;
  if (!controlsOverlay_ || (mainViewMode_ && layout.stripOverMainView)) {
    left = controls_.x0;
    right = controls_.x1;
    top = controls_.y0;
    bottom = controls_.y1;
  }
  // Signed 64-bit arithmetic lets margins exceed the view without wrapping: a width of 300 with
  // two margins of 200 gives -100, which becomes 0.
  const float availW = static_cast<float>(std::max<int64_t>(static_cast<int64_t>(W) - left - right, 0));
  const float availH = static_cast<float>(std::max<int64_t>(static_cast<int64_t>(H) - top - bottom, 0));
  const float mainW = controlsOverlay_ ? static_cast<float>(W) : availW;
  const float mainH = controlsOverlay_ ? static_cast<float>(H) : availH;
  // 2. The strip runs along the bottom in landscape, else along the right.
  const bool landscape = orientation_ == 0 || orientation_ == 3;

  // 3. Decoration, and the viewports the grid places, by index.
  std::vector<Viewport*> placed;
  for (auto& entry : viewports_) {
    updateViewportDecoration(entry.first, entry.second, invitationFull, !noAnimation);
    if (invitationFull) {
      if (entry.first == kPeerPreview) continue;
    } else if (entry.first == detached_ || (mainViewMode_ && entry.second.GetViewportIdx() == 0)) {
      continue;
    }
    placed.push_back(&entry.second);
  }
  // This order ties slots to viewports: after the main view or the filling preview is inserted
  // below, the position in rects has to equal the viewport's index.
  std::sort(placed.begin(), placed.end(), viewportLT);

  // 4. The grid area: the available area, or the strip in main-view mode.
  float gridW = availW, gridH = availH;
  if (mainView) {
    const float extent = landscape ? availH : availW;
    // A size of 0 means no fixed limit. The fraction can only shrink the strip: with 720 pixels
    // available, size 200 and fraction 0.25 give 180, while fraction 0.5 gives 360 and leaves 200.
    float strip = layout.stripSize ? static_cast<float>(layout.stripSize) : extent;
    if (layout.stripFraction > 0.0f && extent * layout.stripFraction < strip) strip = extent * layout.stripFraction;
    if (landscape)
      gridH = std::min(availH, strip);
    else
      gridW = std::min(availW, strip);
  }
  std::vector<rectF> rects;
  const unsigned gw = static_cast<unsigned>(gridW), gh = static_cast<unsigned>(gridH);
  if (!placed.empty()) {
    // 5. The grid.
    switch (gridType_) {
      case kGridPacked:
        CreateGridAdvance(gw, gh, placed, rects);
        break;
      case kGridLine:
        CreateGridLine(gw, gh, placed, rects, static_cast<float>(settings_.settings.maxViewportArea), 0.0f,
                       static_cast<float>(layout.horizontalGap), false, !landscape);
        break;
      case kGridSquare:
        CreateGridSquare(gw, gh, placed, rects);
        break;
      default:
        CreateGrid(gw, gh, placed, layout.aspectRatio, rects, mainView, landscape,
                   static_cast<float>(layout.horizontalGap), static_cast<float>(layout.verticalGap));
        break;
    }
    // 6. To pixels of the grid area; the strip at the bottom (or right).
    for (rectF& r : rects) {
      r = rectF{r.x0 * gridW, r.x1 * gridW, r.y0 * gridH, r.y1 * gridH};
      if (!mainView) continue;
      if (landscape) {
        // Moves the tiles to the far edge: an available height of 720 and a strip of 180 shift
        // them down by 540.
        r.y0 += availH - gridH;
        r.y1 += availH - gridH;
      } else {
        r.x0 += availW - gridW;
        r.x1 += availW - gridW;
      }
    }
  }
  // 7. The main view in front of the strip's tiles.
  if (mainView) {
    rectF m{0.0f, mainW, 0.0f, mainH};
    if (!layout.stripOverMainView) {
      if (landscape)
        m.y1 = mainH - gridH;
      else
        m.x1 = mainW - gridW;
    }
    // Takes position 0 to match the index of the main view, which was left out of placed; the
    // strip's tiles then start at 1.
    rects.insert(rects.begin(), m);
  }
  // 8. Margins back in, fractions of the view; the preview's slot kept
  // during invitation full.
  for (size_t i = 0; i < rects.size(); ++i) {
    rectF& r = rects[i];
    // With overlaid controls the main view was sized from the whole view, so adding the margins
    // would push it out of place.
    if (!(i == 0 && controlsOverlay_ && mainView)) {
      r.x0 += static_cast<float>(left);
      r.x1 += static_cast<float>(left);
      r.y0 += static_cast<float>(top);
      r.y1 += static_cast<float>(top);
    }
    r = rectF{r.x0 / static_cast<float>(W), r.x1 / static_cast<float>(W), r.y0 / static_cast<float>(H),
              r.y1 / static_cast<float>(H)};
  }
  auto preview = viewports_.find(kPeerPreview);
  if (invitationFull && preview != viewports_.end()) {
    preview->second.SetViewportRect01(0.0f, 0.0f, 1.0f, 1.0f, 0);
    // The extra entry keeps later indexes aligned: with the preview at 1, slots r0 and r1 become
    // r0, full, r1, so the peer at index 2 still finds r1. The clamp keeps the insertion inside
    // the vector.
    const size_t at = std::min<size_t>(preview->second.GetViewportIdx(), rects.size());
    rects.insert(rects.begin() + static_cast<long>(at), rectF{0.0f, 1.0f, 0.0f, 1.0f});
  }
  gridRects_ = rects;

  // 9. Every placed viewport takes its slot, growing from its centre the
  // first time.
  const unsigned duration = noAnimation ? 0 : settings_.settings.animationDuration;
  for (auto& entry : viewports_) {
    if ((invitationFull && entry.first == kPeerPreview) || entry.first == detached_) continue;
    // A dragged viewport is left where the pointer put it unless keepGrabbed is true. Its slot
    // stays in gridRects_, so discardResizeOrMove can send it back there.
    if (!keepGrabbed && entry.first == grabbed_) continue;
    const unsigned index = entry.second.GetViewportIdx();
    if (index >= rects.size()) continue;
    const rectF& r = rects[index];
    Viewport& v = entry.second;
    if (!v.IsViewportRectValid()) {
      // The first rectangle is an empty one at the centre, set without animation: a slot from 0.0
      // to 0.5 starts at 0.25. The call below then grows it over the duration, or shows it at once
      // when that is 0.
      const float cx = (r.x0 + r.x1) / 2.0f, cy = (r.y0 + r.y1) / 2.0f;
      v.SetViewportRect01(cx, cy, cx, cy, 0);
    }
    v.SetViewportRect01(r.x0, r.y0, r.x1, r.y1, duration);
  }
}

// ---- state for tests

std::map<std::string, RenderWindow::ViewportState> RenderWindow::Viewports() {
  CriticalSectionScoped draw(drawLock_.get());
  std::map<std::string, ViewportState> out;
  for (auto& entry : viewports_) {
    ViewportState& s = out[entry.first];
    s.index = entry.second.GetViewportIdx();
    float mode = 0.0f;
    s.target = entry.second.GetViewportRect01(&mode);
    s.corner = entry.second.GetViewportCorner();
    s.scaling = entry.second.GetViewportScalingMode();
    s.moving = entry.second.IsAnimationGoing();
  }
  return out;
}

std::string RenderWindow::DetachedPeer() {
  CriticalSectionScoped draw(drawLock_.get());
  // The string is copied into the return value before the lock is released, so the caller never
  // holds a reference to the guarded member.
  return detached_;
}

int32_t RenderWindow::LayoutType() {
  CriticalSectionScoped draw(drawLock_.get());
  return layoutType_;
}

uint32_t RenderWindow::GridType() {
  CriticalSectionScoped draw(drawLock_.get());
  return gridType_;
}

}  // namespace webrtc
