// The call engine's layout manager as far as call windows go today: it
// routes frames (RenderMgr), and for each window the engine adds it makes
// the window's render factory, whose module starts the window's paced draw
// thread on the instance's drawing loop; removing the window stops the draw
// thread after the drawing objects were released on it. Windows draw no
// render items yet (peers, previews, avatars, buttons): each paint clears
// the surface to black and swaps it.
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

  // What the render window of each call window will take; nothing to do
  // while windows show no render items.
  void AddPeer(const std::string&, bool, webrtc::ChannelStatus, const std::vector<std::string>*) override {}
  void RemovePeer(const std::string&, voip2::SessionEvent, bool) override {}
  void UpdateIncomigPeer(const std::string&, const std::vector<std::string>&) override {}
  void SetChannelStatus(const std::string&, webrtc::ChannelStatus) override {}
  void SetAudioStatus(const std::string&, bool) override {}
  void SetVideoStatus(const std::string&, bool, bool) override {}
  void SetCameraEnabled(bool) override {}
  void SetCameraEnabledAlways(bool) override {}
  void EnableMaskMouseNotification(bool) override {}
  void EnablePointOfInterest(bool) override {}
  void SetPointOfInterest(bool, float, float) override {}
  void SetDisplayOrientation(voip::OrientationMode) override {}
  void AddButton(voip::ButtonType, voip::ButtonPosition, int, int) override {}
  void ShowButton(voip::ButtonType, bool) override {}
  void SetVideoAvatar(const std::string&, const webrtc::VideoFrame&, voip2::AvatarType,
                      voip::WindowThemeType) override {}
  void SetTheme(void*, voip::WindowThemeType, bool) override {}
  void ExternalMouseEventClick(void*, int, int) override {}
  void ExternalMouseEventZoom(void*, int, int, float) override {}
  void SetBackgroundImage(void*, const webrtc::VideoFrame&) override {}
  void SwitchAspectMode(void*, const std::string&, bool) override {}
  void SetPrimary(void*, const std::string&, bool) override {}
  void SetControlsStatus(void*, bool, unsigned, unsigned, unsigned, unsigned, bool, bool) override {}

 private:
  LayoutMgrObserver& observer_;
  std::map<void*, std::unique_ptr<webrtc::RenderFactory>> windows_;
};

}  // namespace layout

#endif  // MEDIA_WINDOW_RENDER_LAYOUTMGR_H_
