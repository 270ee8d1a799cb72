// The call windows' layout manager as the call engine uses it, and the
// observer the engine implements for it. The window layer's LayoutManagerImpl
// implements the manager; the engine creates it through voip::EngineParts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "window/settings/window_settings.h"
#include "window/settings/window_types.h"

namespace layout {

// Notifications made on the renderers' threads.
class LayoutMgrObserver {
 public:
  virtual void NotifyMouseTap(void* window, const std::string& peer, voip2::MouseTap tap, voip2::ViewArea area) = 0;
  virtual void NotifyButtonPressed(void* window, const std::string& peer, voip::ButtonType button) = 0;
  virtual void NotifyFrameSizeChanged(void* window, float aspect) = 0;
  virtual void NotifyVideoStreamChanged(void* window, const std::string& peer, bool hasVideo) = 0;
  virtual void NotifyPointOfInterestTap(void* window, float x, float y) = 0;
  virtual void NotifyCameraZoomChanged(void* window, float zoom) = 0;

 protected:
  // Protected, so that a holder of a LayoutMgrObserver pointer cannot delete the engine's object
  // through it.
  virtual ~LayoutMgrObserver() = default;
};

// Windows are keyed by an opaque handle and peers by name. In LayoutManagerImpl the per-window
// setters ignore a handle that was not added.
class TLayoutManager {
 public:
  virtual ~TLayoutManager() = default;
  virtual void RenderVideoFrameI420(const std::string& peer, webrtc::VideoFrame& frame) = 0;
  virtual void AddWindow(void* window, const voip2::WindowSettingsInternal& settings) = 0;
  virtual void RemoveWindow(void* window) = 0;
  // A null participants leaves the peer's own invitation as it is; an empty list withdraws it.
  virtual void AddPeer(const std::string& peer, bool video, webrtc::ChannelStatus status,
                       const std::vector<std::string>* participants) = 0;
  // The event and wasActive choose the final status of a last peer that stays shown; when the peer
  // is simply removed they have no effect.
  virtual void RemovePeer(const std::string& peer, voip2::SessionEvent event, bool wasActive) = 0;
  // An empty list withdraws the invitation: participants whose status is still incoming are
  // removed, the others stay as peers.
  virtual void UpdateIncomigPeer(const std::string& peer, const std::vector<std::string>& participants) = 0;
  virtual void SetChannelStatus(const std::string& peer, webrtc::ChannelStatus status) = 0;
  virtual void SetAudioStatus(const std::string& peer, bool incomingAudio) = 0;
  virtual void SetVideoStatus(const std::string& peer, bool incomingVideo, bool connected) = 0;
  virtual void SetCameraEnabled(bool enabled) = 0;
  // While on, the preview is shown whatever the peers' state, and the last peer is removed at the
  // end of its call instead of being kept.
  virtual void SetCameraEnabledAlways(bool on) = 0;
  virtual void EnableMaskMouseNotification(bool on) = 0;
  virtual void EnablePointOfInterest(bool on) = 0;
  // The point is remembered, so a window added later shows it too.
  virtual void SetPointOfInterest(bool shown, float x, float y) = 0;
  virtual void SetDisplayOrientation(voip::OrientationMode mode) = 0;
  virtual void AddButton(voip::ButtonType button, voip::ButtonPosition position, int x, int y) = 0;
  virtual void ShowButton(voip::ButtonType button, bool show) = 0;
  virtual void SetVideoAvatar(const std::string& peer, const webrtc::VideoFrame& image, voip2::AvatarType type,
                              voip::WindowThemeType theme) = 0;
  // A null window applies the theme to all windows; a theme out of range is ignored.
  virtual void SetTheme(void* window, voip::WindowThemeType theme, bool animated) = 0;
  virtual void SetPostRenderEffectParams(void* window, const std::string& params) = 0;
  virtual void ExternalMouseEventClick(void* window, int x, int y) = 0;
  virtual void ExternalMouseEventZoom(void* window, int x, int y, float zoom) = 0;
  virtual void SetBackgroundImage(void* window, const webrtc::VideoFrame& image) = 0;
  // LayoutManagerImpl calls this last flag animate and hands it to the window unchanged, as it
  // does in SetPrimary.
  virtual void SwitchAspectMode(void* window, const std::string& peer, bool on) = 0;
  virtual void SetPrimary(void* window, const std::string& peer, bool on) = 0;
  // The margins the page's controls take (left, top, right, bottom), whether
  // to animate the change, and whether the controls lie over the video.
  virtual void SetControlsStatus(void* window, bool visible, unsigned left, unsigned top, unsigned right,
                                 unsigned bottom, bool animate, bool overlay) = 0;
};

}  // namespace layout
