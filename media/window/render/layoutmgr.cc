#include "window/render/layoutmgr.h"

#include <cstdio>

namespace layout {

using webrtc::kPeerPreview;

LayoutManagerImpl::LayoutManagerImpl(LayoutMgrObserver& observer) : observer_(observer) {}

LayoutManagerImpl::~LayoutManagerImpl() {
  while (!windows_.empty()) RemoveWindow(windows_.begin()->first);
}

void LayoutManagerImpl::RenderVideoFrameI420(const std::string& peer, webrtc::VideoFrame& frame) {
  RenderMgr::RenderVideoFrameI420(peer, frame);
}

webrtc::RenderWindow* LayoutManagerImpl::Find(void* window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.get();
}

void LayoutManagerImpl::AddWindow(void* window, const voip2::WindowSettingsInternal& settings) {
  if (!window || windows_.count(window)) return;
  // The window handle is the plug-in instance's window record.
  std::unique_ptr<webrtc::RenderWindow> added(webrtc::RenderWindow::CreateRenderWindow(
      window, *this, settings, static_cast<voip::SystemObjects*>(window)));
  if (!added) {
    std::fprintf(stderr, "layout: window %p cannot be drawn\n", window);
    return;
  }
  added->ChangeOrientation(orientation_);
  for (const auto& peer : peers_) ShowPeer(*added, peer.first);
  windows_[window] = std::move(added);
}

void LayoutManagerImpl::RemoveWindow(void* window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  // Its peers go first; then the draw thread stops once it has released the
  // window's drawing objects.
  windows_.erase(it);
  if (windows_.empty()) webrtc::RenderFactory::ResetGlobalRenderCounter();
}

void LayoutManagerImpl::SetPostRenderEffectParams(void* window, const std::string& params) {
  if (webrtc::RenderWindow* w = Find(window)) w->SetPostRenderEffectParams(params);
}

void LayoutManagerImpl::ShowPeer(webrtc::RenderWindow& window, const std::string& peer) {
  window.AddPeer(peer, false);
  const auto state = peers_.find(peer);
  if (state == peers_.end()) return;
  const PeerState& p = state->second;
  window.SetChannelStatus(peer, p.status, p.audio, p.video, p.connected);
}

void LayoutManagerImpl::Forward(const std::string& peer) {
  const auto state = peers_.find(peer);
  if (state == peers_.end()) return;
  const PeerState& p = state->second;
  for (auto& window : windows_) window.second->SetChannelStatus(peer, p.status, p.audio, p.video, p.connected);
}

void LayoutManagerImpl::AddPeer(const std::string& peer, bool video, webrtc::ChannelStatus status,
                                const std::vector<std::string>*) {
  if (peer.empty() || peer == webrtc::kPeerMask || peer == kPeerPreview) return;
  PeerState& state = peers_[peer];
  state.status = status;
  state.video = video;
  for (auto& window : windows_) ShowPeer(*window.second, peer);
}

void LayoutManagerImpl::RemovePeer(const std::string& peer, voip2::SessionEvent, bool) {
  if (peer == kPeerPreview || !peers_.count(peer)) return;
  for (auto& window : windows_) window.second->RemovePeer(peer, true);
  peers_.erase(peer);
}

void LayoutManagerImpl::SetChannelStatus(const std::string& peer, webrtc::ChannelStatus status) {
  auto it = peers_.find(peer);
  if (it == peers_.end() || peer == kPeerPreview) return;
  it->second.status = status;
  Forward(peer);
}

void LayoutManagerImpl::SetAudioStatus(const std::string& peer, bool incomingAudio) {
  auto it = peers_.find(peer);
  if (it == peers_.end() || peer == kPeerPreview) return;
  it->second.audio = incomingAudio;
  Forward(peer);
}

void LayoutManagerImpl::SetVideoStatus(const std::string& peer, bool incomingVideo, bool connected) {
  auto it = peers_.find(peer);
  if (it == peers_.end() || peer == kPeerPreview) return;
  it->second.video = incomingVideo;
  it->second.connected = connected;
  Forward(peer);
}

void LayoutManagerImpl::SetCameraEnabled(bool enabled) {
  if (enabled == (peers_.count(kPeerPreview) != 0)) return;
  if (!enabled) {
    for (auto& window : windows_) window.second->RemovePeer(kPeerPreview, true);
    peers_.erase(kPeerPreview);
    return;
  }
  // The camera's own picture: live, with video, on its device.
  peers_[kPeerPreview] = PeerState{webrtc::kChannelStatusConnected, false, true, true};
  for (auto& window : windows_) ShowPeer(*window.second, kPeerPreview);
}

void LayoutManagerImpl::EnableMaskMouseNotification(bool on) {
  for (auto& window : windows_) window.second->EnableMaskMouseEvent(on);
}

void LayoutManagerImpl::EnablePointOfInterest(bool on) {
  for (auto& window : windows_) window.second->EnablePointOfInterest(on);
}

void LayoutManagerImpl::SetDisplayOrientation(voip::OrientationMode mode) {
  orientation_ = mode;
  for (auto& window : windows_) window.second->ChangeOrientation(mode);
}

void LayoutManagerImpl::SetVideoAvatar(const std::string& peer, const webrtc::VideoFrame& image,
                                       voip2::AvatarType type, voip::WindowThemeType) {
  for (auto& window : windows_) window.second->SetVideoAvatar(peer, image, type);
}

void LayoutManagerImpl::SetTheme(void* window, voip::WindowThemeType theme, bool animated) {
  if (webrtc::RenderWindow* w = Find(window)) w->SetTheme(theme, animated, false);
}

void LayoutManagerImpl::SetBackgroundImage(void* window, const webrtc::VideoFrame& image) {
  if (webrtc::RenderWindow* w = Find(window)) w->SetBackgroundImage(image);
}

void LayoutManagerImpl::SwitchAspectMode(void* window, const std::string& peer, bool animate) {
  if (webrtc::RenderWindow* w = Find(window)) w->SwitchAspectMode(peer, animate);
}

void LayoutManagerImpl::SetPrimary(void* window, const std::string& peer, bool animate) {
  if (webrtc::RenderWindow* w = Find(window)) w->SetPrimary(peer, animate);
}

void LayoutManagerImpl::SetControlsStatus(void* window, bool shown, unsigned left, unsigned top, unsigned right,
                                          unsigned bottom, bool animate, bool overlay) {
  if (webrtc::RenderWindow* w = Find(window)) w->SetControlsStatus(shown, left, top, right, bottom, animate, overlay);
}

void LayoutManagerImpl::NotifyMouseTap(void* view, const std::string& peer, int32_t tap, int32_t area) {
  observer_.NotifyMouseTap(view, peer, voip2::MouseTap(tap), voip2::ViewArea(area));
}

void LayoutManagerImpl::NotifyButtonPressed(void* view, const std::string& peer, int32_t button) {
  observer_.NotifyButtonPressed(view, peer, voip::ButtonType(button));
}

void LayoutManagerImpl::NotifyFrameSizeChanged(void* view, float aspect) {
  observer_.NotifyFrameSizeChanged(view, aspect);
}

void LayoutManagerImpl::NotifyVideoStreamChanged(void* view, const std::string& peer, bool hasVideo) {
  observer_.NotifyVideoStreamChanged(view, peer, hasVideo);
}

void LayoutManagerImpl::NotifyPointOfInterestTap(void* view, float x, float y) {
  observer_.NotifyPointOfInterestTap(view, x, y);
}

void LayoutManagerImpl::NotifyCameraZoomChanged(void* view, float zoom) {
  observer_.NotifyCameraZoomChanged(view, zoom);
}

std::vector<std::string> LayoutManagerImpl::WindowPeers(void* window) {
  std::vector<std::string> names;
  if (webrtc::RenderWindow* w = Find(window))
    for (const auto& v : w->Viewports()) names.push_back(v.first);
  return names;
}

}  // namespace layout
