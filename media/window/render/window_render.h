// The composition of one call window: a channel render and a viewport per
// peer shown (the local camera "@preview" among them), the window
// background, and the decisions of where every viewport goes: which peer
// floats detached (picture in picture, normally the preview), which one is
// the main view, how the others form a grid or a strip, how the page's
// controls region stays clear. Layout changes are lazy: operations mark the
// layout dirty and the next drawing callback runs the layout pass.
//
// Threads: every operation comes from the engine worker "voip.w"; the
// drawing callbacks come from the window's draw thread while its render
// items draw. Three recursive locks: the window lock (render items and
// their lists), the draw lock (viewports, layout and pointer state) and the
// flags lock (the channel renders' last render flags). Where both of the
// first two are needed the window lock comes first; the draw thread takes
// only the draw lock and the flags lock. Observer notifications are made
// without the draw lock, except the preview corner's (its observer must not
// call back into the window).
// Lifetime: made by CreateRenderWindow and deleted by its owner; peers still
// shown at deletion are removed then.
#ifndef MEDIA_WINDOW_RENDER_WINDOW_RENDER_H_
#define MEDIA_WINDOW_RENDER_WINDOW_RENDER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "system_wrappers/critical_section_wrapper.h"
#include "window/layout/viewport_ctrl.h"
#include "window/render/channel_render.h"
#include "window/render/decoration_render.h"
#include "window/render/render_mgr.h"
#include "window/render/video_render_module.h"
#include "window/render/visual_effect_render.h"
#include "window/settings/window_settings.h"

namespace voip {
struct SystemObjects;
}

namespace webrtc {

// Layout types: which of the detached viewport and the main view exist.
enum : int32_t {
  kLayoutDetached = 0,        // a detached viewport over a grid
  kLayoutGrid = 1,            // a plain grid
  kLayoutDetachedMain = 2,    // a detached viewport, a main view and a strip
  kLayoutMain = 3,            // a main view and a strip
};
// Pointer events.
enum : int32_t {
  kMouseOver = 0,
  kMousePress = 1,
  kMouseMove = 2,
  kMouseRelease = 3,
  kMouseZoom = 4,
  kMouseHitTest = 5,
  kMouseClick = 6,
  kMouseTap2 = 7,
  kMouseTap3 = 8,
  kMouseLeft = 9,
};
// Taps reported, and the part of the window they hit.
enum : int32_t { kTapClick = 0, kTapSecond = 1, kTapThird = 2, kTapOver = 3 };
enum : int32_t { kAreaMain = 0, kAreaDetached = 1, kAreaStrip = 2, kAreaGrid = 3, kAreaNone = 4 };

// Pointer input of a window, in pixels of its view.
class MouseEventHandler {
 public:
  virtual bool HandleMouseEvent(void* view, int32_t event, int x, int y, int x2, int y2, float scale) = 0;

 protected:
  virtual ~MouseEventHandler() = default;
};

// Grid types of the layout pass.
enum : uint32_t { kGridUniform = 0, kGridSquare = 1, kGridPacked = 2, kGridLine = 3 };

class RenderWindow : public MouseEventHandler,
                     public ChannelRenderObserver,
                     public ButtonRenderObserver,
                     public VisualEffectRenderObserver,
                     public HighliteRenderObserver,
                     public LogoRenderObserver,
                     public FocusRenderObserver {
 public:
  // Null when the window's drawing cannot be set up.
  static RenderWindow* CreateRenderWindow(void* view, RenderWindowObserver& observer,
                                          const voip2::WindowSettingsInternal& settings,
                                          voip::SystemObjects* objects);
  // A window drawn through a factory the caller set up (tools, tests).
  static RenderWindow* CreateRenderWindow(std::unique_ptr<RenderFactory> factory, void* view,
                                          RenderWindowObserver& observer,
                                          const voip2::WindowSettingsInternal& settings);
  ~RenderWindow() override;
  RenderWindow(const RenderWindow&) = delete;
  RenderWindow& operator=(const RenderWindow&) = delete;

  // False when the peer is shown already or its channel render cannot be
  // made; true without effect for a peer this window never shows.
  bool AddPeer(const std::string& peer, bool animate);
  void RemovePeer(const std::string& peer, bool animate);
  void SetChannelStatus(const std::string& peer, ChannelStatus status, bool audio, bool video, bool connected);
  void SetVideoAvatar(const std::string& peer, const VideoFrame& image, int32_t type);

  // A theme index outside 0..6 is ignored.
  void SetTheme(int32_t theme, bool animate, bool force);
  void setLayoutType(int32_t type, bool animate);
  void SetPrimary(const std::string& peer, bool animate);
  void SwitchAspectMode(const std::string& peer, bool animate);
  void SetPreviewCorner(unsigned corner, bool animate);
  void SetControlsStatus(bool shown, unsigned left, unsigned top, unsigned right, unsigned bottom, bool animate,
                         bool overlay);
  void EnableInvitationMode(bool on);
  void ChangeOrientation(int32_t mode);
  void SetBackgroundImage(const VideoFrame& image);
  void SetPostRenderEffectParams(const std::string& params);
  void EnablePointOfInterest(bool on);
  void EnableMaskMouseEvent(bool on);
  // The focus marker at a point of the preview's stream (fractions).
  void AddPointOfInterest(float x, float y);
  void RemovePointOfInterest();
  // Buttons (voip::ButtonType, voip::ButtonPosition) drawn in the viewport
  // under the pointer; a click on one is reported as a button press.
  void AddButton(int32_t type, int32_t position, int x, int y);
  void ShowButton(int32_t type, bool show);

  // Pointer events: from the window's view, or from the page through the
  // engine (clicks and zooms). Notifications follow on the caller's thread.
  bool HandleMouseEvent(void* view, int32_t event, int x, int y, int x2, int y2, float scale) override;
  void ExternalMouseEventClick(int x, int y);
  void ExternalMouseEventZoom(int x, int y, float scale);

  // Drawing callbacks (draw thread).
  void onChannelUpdated(const std::string& peer, unsigned viewWidth, unsigned viewHeight, unsigned contentWidth,
                        unsigned contentHeight, VideoContent_Type type) override;
  bool onChannelDraw(const std::string& peer, zhrect& r, bool& scaled, float& pad) override;
  void onChannelHaveFrames(const std::string& peer, bool have) override;
  void onUpdateRenderFlags(const std::string& peer, const RenderFlags& flags) override;
  bool onButtonDraw(int32_t type, int32_t state, unsigned width, unsigned height, int32_t position, int x, int y,
                    std::vector<zhrect>& out) override;
  bool onAnimationDraw(int32_t effect, std::vector<zhrect>& out) override;
  bool onHighliteDraw(const std::string& name, std::vector<zhrect>& out) override;
  bool onLogoDraw(const std::string& name, std::vector<zhrect>& out, rectF& videoRect) override;
  bool onFocusDraw(unsigned& z, pointF& point) override;

  // What a drawing callback would see (tests).
  struct ViewportState {
    unsigned index = 0;
    rectF target;
    unsigned corner = 0;
    int scaling = 0;
    bool moving = false;  // its place or aspect still animating, as last drawn
  };
  std::map<std::string, ViewportState> Viewports();
  std::string DetachedPeer();
  int32_t LayoutType();
  uint32_t GridType();
  // Whether the visual effect runs (tests).
  bool AnimationRunning();
  unsigned getZorder(const std::string& name);

 private:
  RenderWindow(RenderWindowObserver& observer, const voip2::WindowSettingsInternal& settings);
  bool initialize(void* view, voip::SystemObjects* objects);
  bool Setup();

  const voip2::WindowThemeSettings& Theme() const { return settings_.Theme(); }
  const voip2::WindowThemeTableEntry& ThemeLayout() const;
  unsigned Duration(bool animate) const { return animate ? settings_.settings.animationDuration : 0; }
  bool InvitationFull() const { return invitationMode_ && settings_.settings.previewFillsInvitation; }
  bool HasViewport(const std::string& peer) const { return viewports_.count(peer) != 0; }
  unsigned NonDetachedCount() const;
  void RecountPeers();
  void SetDetachedControls(Viewport& v, unsigned durationMs);

  // Draw lock held.
  void updateGrid(unsigned W, unsigned H, bool noAnimation, bool keepGrabbed);
  void swapDetachedViewport(const std::string& oldPeer, const std::string& newPeer, bool animate);
  bool getGridPosition(const std::string& peer, rectF& out) const;
  std::string findViewportByIndex(unsigned index) const;
  void updateViewportDecoration(const std::string& peer, Viewport& v, bool invitationFull, bool animate);
  void updateViewportSetDrawAvatars(const std::string& peer, Viewport& v, bool invitationFull);
  void updateWindowAspectFromView(const std::string& peer, float& report);
  void MoveToCorner(const std::string& peer, Viewport& v, unsigned durationMs);
  std::string getViewportAtPoint(int x, int y);
  int32_t AreaOf(const std::string& peer);
  bool initResizingOrMoving(int x, int y, int32_t area, const std::string& peer);
  bool onMouseEventMoved(int x, int y);
  bool onMouseEventClickSingle(int x, int y, int32_t area);
  bool onMouseEventZoom(const std::string& peer, int steps, float scale);
  void onMouseWindowLost();
  void stopResizeOrMove(bool animate);
  void discardResizeOrMove(bool animate);
  void swapViewports(const std::string& a, const std::string& b, bool animate);
  // Window lock held.
  void enableVideoFadeMode(bool on);
  // Takes the window lock.
  void updateAnimationRenderState();

  RenderWindowObserver& observer_;
  voip2::WindowSettingsInternal settings_;
  std::unique_ptr<CriticalSectionWrapper> drawLock_;
  std::unique_ptr<CriticalSectionWrapper> windowLock_;
  std::unique_ptr<CriticalSectionWrapper> flagsLock_;
  int32_t orientation_ = 0;
  std::map<std::string, RenderFlags> renderFlags_;       // flags lock
  std::map<std::string, ChannelRender*> channels_;       // window lock
  // Button type -> state -> render; changed under the window lock and the
  // draw lock, so that the pointer path may read it under the draw lock.
  std::map<int32_t, std::map<int32_t, ButtonRender*>> buttons_;
  HighliteRender* highlites_[3] = {};  // normal, over, detached
  LogoRender* logo_ = nullptr;
  FocusRender* focus_ = nullptr;
  // Only the first (effect type 0) is made, when a theme shows it.
  VisualEffectRender* effects_[2] = {};
  std::map<std::string, Viewport> viewports_;            // draw lock, from here on
  bool layoutDirty_ = false;
  bool noAnimation_ = false;
  std::vector<rectF> gridRects_;
  bool invitationMode_ = false;
  bool fadeMode_ = false;
  void* windowHandle_ = nullptr;
  std::unique_ptr<RenderFactory> factory_;
  ChannelRender* background_ = nullptr;
  bool controlsShown_ = false;
  rectU controls_;  // left, right, top, bottom
  bool controlsOverlay_ = false;
  float windowAspect_ = 0.0f;
  unsigned viewWidth_ = 0;
  unsigned viewHeight_ = 0;
  unsigned peerCount_ = 0;
  std::string detached_;
  std::string grabbed_;
  std::string dropTarget_;
  std::string hoverPeer_;
  int lastX_ = -1;
  int lastY_ = -1;
  int grabX_ = 0;
  int grabY_ = 0;
  bool moved_ = false;
  uint32_t lastOverNotification_;
  float zoomLevel_ = 0.0f;
  float lastZoomScale_ = 1.0f;
  uint32_t lastZoomTime_ = 0;
  int32_t layoutType_ = kLayoutDetached;
  uint32_t gridType_ = kGridUniform;
  bool detachEnabled_ = true;
  bool mainViewMode_ = false;
  bool hoverHighlight_ = false;
  bool severalPeers_ = false;
  bool pointOfInterest_ = false;
  bool maskMouseEvents_ = false;
  unsigned previewCorner_ = kCornerBottomRight;
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_WINDOW_RENDER_H_
