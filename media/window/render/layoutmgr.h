// The call engine's layout manager: the one object through which the engine
// drives every call window. It keeps one render window per call window
// (keyed by the host view handle), the call's peer list, a cache of each
// peer's display state (status, media flags, avatars per window theme), the
// invitation lists of conference peers and the local camera preview's
// state, and pushes that state into every window whenever it changes,
// windows added later included. It routes frames (RenderMgr) and passes the
// windows' events on to the engine.
//
// Reserved peers: "@preview", the local camera, shown like a peer but never
// in the peer list; "@zambrel", the mask preview, which may be listed but
// never reaches a window.
//
// Thread: the engine worker "voip.w" for every call but RenderVideoFrameI420
// (frame-delivering threads) and the notifications (the windows' threads),
// which only forward. Lifetime: the engine's; windows still present at
// destruction are removed then.
#ifndef MEDIA_WINDOW_RENDER_LAYOUTMGR_H_
#define MEDIA_WINDOW_RENDER_LAYOUTMGR_H_

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "window/render/layout_services.h"
#include "window/render/render_mgr.h"
#include "window/render/window_render.h"

namespace layout {

// Appends to out every element of a that b lacks, in a's order.
void find_missing(const std::vector<std::string>& a, const std::vector<std::string>& b,
                  std::vector<std::string>& out);

class LayoutManagerImpl final : public TLayoutManager, public RenderMgr {
 public:
  LayoutManagerImpl(LayoutMgrObserver& observer, voip::SystemObjects* objects = nullptr, bool cameraEnabled = false);
  ~LayoutManagerImpl() override;

  // How windows are made; tests put a maker of their own here (null
  // restores the real one).
  using WindowMaker = webrtc::RenderWindow* (*)(void* view, webrtc::RenderWindowObserver& observer,
                                                const voip2::WindowSettingsInternal& settings,
                                                voip::SystemObjects* objects);
  static WindowMaker SetWindowMaker(WindowMaker maker);

  void RenderVideoFrameI420(const std::string& peer, webrtc::VideoFrame& frame) override;
  // A handle already present is left as it is.
  void AddWindow(void* window, const voip2::WindowSettingsInternal& settings) override;
  void RemoveWindow(void* window) override;
  void SetPostRenderEffectParams(void* window, const std::string& params) override;
  size_t WindowCount() const { return windows_.size(); }

  void AddPeer(const std::string& peer, bool video, webrtc::ChannelStatus status,
               const std::vector<std::string>* invited) override;
  void RemovePeer(const std::string& peer, voip2::SessionEvent event, bool wasActive) override;
  void UpdateIncomigPeer(const std::string& peer, const std::vector<std::string>& invited) override;
  void SetChannelStatus(const std::string& peer, webrtc::ChannelStatus status) override;
  void SetAudioStatus(const std::string& peer, bool incomingAudio) override;
  void SetVideoStatus(const std::string& peer, bool incomingVideo, bool connected) override;
  void SetCameraEnabled(bool enabled) override;
  void SetCameraEnabledAlways(bool on) override;
  void EnableMaskMouseNotification(bool on) override;
  void EnablePointOfInterest(bool on) override;
  void SetPointOfInterest(bool on, float x, float y) override;
  void SetDisplayOrientation(voip::OrientationMode mode) override;
  void AddButton(voip::ButtonType button, voip::ButtonPosition position, int x, int y) override;
  void ShowButton(voip::ButtonType button, bool show) override;
  void SetVideoAvatar(const std::string& peer, const webrtc::VideoFrame& image, voip2::AvatarType type,
                      voip::WindowThemeType theme) override;
  void SetTheme(void* window, voip::WindowThemeType theme, bool animated) override;
  void ExternalMouseEventClick(void* window, int x, int y) override;
  void ExternalMouseEventZoom(void* window, int x, int y, float scale) override;
  void SetBackgroundImage(void* window, const webrtc::VideoFrame& image) override;
  void SwitchAspectMode(void* window, const std::string& peer, bool animate) override;
  void SetPrimary(void* window, const std::string& peer, bool animate) override;
  void SetControlsStatus(void* window, bool shown, unsigned left, unsigned top, unsigned right, unsigned bottom,
                         bool animate, bool overlay) override;

  // The render windows' events, passed to the engine on their thread.
  void NotifyMouseTap(void* view, const std::string& peer, int32_t tap, int32_t area) override;
  void NotifyButtonPressed(void* view, const std::string& peer, int32_t button) override;
  void NotifyFrameSizeChanged(void* view, float aspect) override;
  void NotifyVideoStreamChanged(void* view, const std::string& peer, bool hasVideo) override;
  void NotifyPointOfInterestTap(void* view, float x, float y) override;
  void NotifyCameraZoomChanged(void* view, float zoom) override;
  // Kept for windows added later; not passed on.
  void NotifyPreviewCornerChanged(void* view, unsigned corner) override;

  // State for tests.
  std::vector<std::string> WindowPeers(void* window);
  const std::vector<std::string>& Peers() const { return peers_; }
  const std::string& KeptPeer() const { return keptPeer_; }
  bool PreviewShown() const { return previewShown_; }
  bool HideIncoming() const { return hideIncoming_; }
  // The status cached for a peer, or -1 when it has no entry.
  int32_t CachedStatus(const std::string& peer) const;

 private:
  struct avatar_t {
    std::unique_ptr<webrtc::VideoFrame> frame;
    int32_t type = -1;
  };
  struct CachedData {
    virtual ~CachedData() = default;
    bool video = false;
    bool connected = false;
    bool audio = false;
    webrtc::ChannelStatus status = webrtc::kChannelStatusInitial;
    std::array<std::vector<std::unique_ptr<avatar_t>>, voip2::kThemeCount> avatars;
  };
  struct WindowInfo {
    std::unique_ptr<webrtc::RenderWindow> window;
    std::map<std::string, std::vector<avatar_t*>> applied;  // borrowed from the cache
    int32_t theme = 0;
  };

  CachedData& Cache(const std::string& peer);
  void DropCache(const std::string& peer);
  bool Listed(const std::string& peer) const;
  void AddToWindows(const std::string& peer);
  void addPeerUnsafe(const std::string& peer, bool video, bool connected, webrtc::ChannelStatus status);
  void removePeerUnsafe(const std::string& peer);
  void updateConfInviteParticipants(const std::string& peer, const std::vector<std::string>& invited);
  void removeConfInviteParticipant(const std::string& participant);
  void updateResourcesFromCache(void* view, const std::string& peer);
  void RefreshWindow(WindowInfo& info, const std::string& peer);
  void updatePreviewRender();
  void updateHideIncomingPeers();
  bool isInvitationMode() const;
  void UpdatePreviewCache();

  LayoutMgrObserver& observer_;
  std::map<void*, WindowInfo> windows_;
  std::map<std::string, std::unique_ptr<CachedData>> cache_;
  int32_t orientation_ = 0;
  std::vector<std::string> peers_;
  std::map<std::string, std::vector<std::string>> invitations_;
  std::atomic<unsigned> previewCorner_{0xFFFFFFFFu};
  voip::SystemObjects* objects_;
  bool cameraAlwaysOn_ = false;
  bool cameraEnabled_;
  bool previewShown_ = false;
  std::string keptPeer_;
  bool hideIncoming_ = false;
  // Buttons and the point of interest, for windows added later.
  struct ButtonInfo {
    int32_t position = 0;
    int x = 0;
    int y = 0;
    bool shown = true;
    bool showSet = false;
  };
  std::map<int32_t, ButtonInfo> buttons_;
  bool pointOfInterest_ = false;
  webrtc::pointF pointOfInterestAt_;
};

}  // namespace layout

#endif  // MEDIA_WINDOW_RENDER_LAYOUTMGR_H_
