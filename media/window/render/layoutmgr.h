// The call engine's layout manager as far as call windows go today: it
// routes frames (RenderMgr), and for each window the engine adds it makes a
// render window, whose render factory starts the window's paced draw thread
// on the instance's drawing loop; removing the window stops the draw thread
// after the drawing objects were released on it.
//
// Every window shows every peer of the engine (never the mask peer
// "@zambrel") and, while the camera is on, the local camera "@preview", laid
// out by the window itself; statuses, media flags, avatars, the theme and
// the other window requests reach the windows. The render windows'
// notifications go to the engine.
//
// Thread: the engine worker "voip.w" for every call but RenderVideoFrameI420
// (frame-delivering threads) and the notifications (the windows' draw
// threads). Lifetime: the engine's; windows still present at destruction
// are removed then.
#ifndef MEDIA_WINDOW_RENDER_LAYOUTMGR_H_
#define MEDIA_WINDOW_RENDER_LAYOUTMGR_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/layout_services.h"
#include "window/render/render_mgr.h"
#include "window/render/window_render.h"

namespace layout {

class LayoutManagerImpl final : public TLayoutManager, public RenderMgr {
 public:
  explicit LayoutManagerImpl(LayoutMgrObserver& observer);
  ~LayoutManagerImpl() override;

  void RenderVideoFrameI420(const std::string& peer, webrtc::VideoFrame& frame) override;
  // A handle already present is left as it is.
  void AddWindow(void* window, const voip2::WindowSettingsInternal& settings) override;
  void RemoveWindow(void* window) override;
  void SetPostRenderEffectParams(void* window, const std::string& params) override;
  size_t WindowCount() const { return windows_.size(); }

  void AddPeer(const std::string& peer, bool video, webrtc::ChannelStatus status,
               const std::vector<std::string>* participants) override;
  void RemovePeer(const std::string& peer, voip2::SessionEvent event, bool wasActive) override;
  void UpdateIncomigPeer(const std::string&, const std::vector<std::string>&) override {}
  void SetChannelStatus(const std::string& peer, webrtc::ChannelStatus status) override;
  void SetAudioStatus(const std::string& peer, bool incomingAudio) override;
  void SetVideoStatus(const std::string& peer, bool incomingVideo, bool connected) override;
  void SetCameraEnabled(bool enabled) override;
  void SetCameraEnabledAlways(bool) override {}
  void EnableMaskMouseNotification(bool on) override;
  void EnablePointOfInterest(bool on) override;
  void SetPointOfInterest(bool, float, float) override {}
  void SetDisplayOrientation(voip::OrientationMode mode) override;
  void AddButton(voip::ButtonType, voip::ButtonPosition, int, int) override {}
  void ShowButton(voip::ButtonType, bool) override {}
  void SetVideoAvatar(const std::string& peer, const webrtc::VideoFrame& image, voip2::AvatarType type,
                      voip::WindowThemeType theme) override;
  void SetTheme(void* window, voip::WindowThemeType theme, bool animated) override;
  void ExternalMouseEventClick(void*, int, int) override {}
  void ExternalMouseEventZoom(void*, int, int, float) override {}
  void SetBackgroundImage(void* window, const webrtc::VideoFrame& image) override;
  void SwitchAspectMode(void* window, const std::string& peer, bool animate) override;
  void SetPrimary(void* window, const std::string& peer, bool animate) override;
  void SetControlsStatus(void* window, bool shown, unsigned left, unsigned top, unsigned right, unsigned bottom,
                         bool animate, bool overlay) override;

  // The render windows' notifications, passed to the engine.
  void NotifyMouseTap(void* view, const std::string& peer, int32_t tap, int32_t area) override;
  void NotifyButtonPressed(void* view, const std::string& peer, int32_t button) override;
  void NotifyFrameSizeChanged(void* view, float aspect) override;
  void NotifyVideoStreamChanged(void* view, const std::string& peer, bool hasVideo) override;
  void NotifyPointOfInterestTap(void* view, float x, float y) override;
  void NotifyCameraZoomChanged(void* view, float zoom) override;

  // The peers a window shows, in name order (tests).
  std::vector<std::string> WindowPeers(void* window);

 private:
  struct PeerState {
    webrtc::ChannelStatus status = webrtc::kChannelStatusInitial;
    bool audio = false;
    bool video = false;
    bool connected = false;
  };

  void ShowPeer(webrtc::RenderWindow& window, const std::string& peer);
  void Forward(const std::string& peer);
  webrtc::RenderWindow* Find(void* window);

  LayoutMgrObserver& observer_;
  std::map<void*, std::unique_ptr<webrtc::RenderWindow>> windows_;
  std::map<std::string, PeerState> peers_;  // "@preview" while the camera is on
  int32_t orientation_ = 0;
};

}  // namespace layout

#endif  // MEDIA_WINDOW_RENDER_LAYOUTMGR_H_
