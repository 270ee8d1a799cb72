// The call engine's layout manager as far as call windows go today: it
// routes frames (RenderMgr), and for each window the engine adds it makes
// the window's render factory, whose module starts the window's paced draw
// thread on the instance's drawing loop; removing the window stops the draw
// thread after the drawing objects were released on it.
//
// Until windows have viewports and layouts, each window shows every peer of
// the engine (never the mask peer "@zambrel") through a channel render over
// the whole window, and the local camera ("@preview") over the lower-right
// quarter while the camera is on (the whole window in a preview-only
// window; never in a window that hides the preview). Peer statuses, media
// flags, avatars and the display orientation reach those channel renders.
//
// Thread: the engine worker "voip.w" for every call but RenderVideoFrameI420
// (frame-delivering threads). Lifetime: the engine's; windows still present
// at destruction are removed then.
#ifndef MEDIA_WINDOW_RENDER_LAYOUTMGR_H_
#define MEDIA_WINDOW_RENDER_LAYOUTMGR_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/layout_services.h"
#include "window/render/channel_render.h"
#include "window/render/render_mgr.h"
#include "window/render/video_render_module.h"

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
  void EnableMaskMouseNotification(bool) override {}
  void EnablePointOfInterest(bool) override {}
  void SetPointOfInterest(bool, float, float) override {}
  void SetDisplayOrientation(voip::OrientationMode mode) override;
  void AddButton(voip::ButtonType, voip::ButtonPosition, int, int) override {}
  void ShowButton(voip::ButtonType, bool) override {}
  void SetVideoAvatar(const std::string& peer, const webrtc::VideoFrame& image, voip2::AvatarType type,
                      voip::WindowThemeType theme) override;
  void SetTheme(void*, voip::WindowThemeType, bool) override {}
  void ExternalMouseEventClick(void*, int, int) override {}
  void ExternalMouseEventZoom(void*, int, int, float) override {}
  void SetBackgroundImage(void*, const webrtc::VideoFrame&) override {}
  void SwitchAspectMode(void*, const std::string&, bool) override {}
  void SetPrimary(void*, const std::string&, bool) override {}
  void SetControlsStatus(void*, bool, unsigned, unsigned, unsigned, unsigned, bool, bool) override {}

  // The peers a window shows, in name order (tests).
  std::vector<std::string> WindowPeers(void* window) const;

 private:
  struct PeerState {
    webrtc::ChannelStatus status = webrtc::kChannelStatusInitial;
    bool audio = false;
    bool video = false;
    bool connected = false;
  };
  class Window;

  void ShowPeer(Window& window, const std::string& peer);
  void HidePeer(Window& window, const std::string& peer);
  void Forward(const std::string& peer);
  void ForwardTo(Window& window, const std::string& peer);
  bool Shows(const Window& window, const std::string& peer) const;

  LayoutMgrObserver& observer_;
  std::map<void*, std::unique_ptr<Window>> windows_;
  std::map<std::string, PeerState> peers_;  // "@preview" while the camera is on
  int32_t orientation_ = 0;
};

}  // namespace layout

#endif  // MEDIA_WINDOW_RENDER_LAYOUTMGR_H_
