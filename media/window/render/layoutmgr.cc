#include "window/render/layoutmgr.h"

#include <cstdio>

namespace layout {

namespace {

using webrtc::kPeerPreview;
// A peer's viewport lies behind the preview's.
constexpr uint32_t kPeerZ = 100;
constexpr uint32_t kPreviewZ = 20;

}  // namespace

// One call window: its settings copy (which its channel renders read), its
// render factory and a channel render per peer shown. The window also
// answers its channel renders' placement questions: a fixed viewport each.
class LayoutManagerImpl::Window final : public webrtc::ChannelRenderObserver {
 public:
  Window(const voip2::WindowSettingsInternal& settings, std::unique_ptr<webrtc::RenderFactory> factory)
      : settings(settings), factory(std::move(factory)) {}
  ~Window() override {
    for (auto& channel : channels) {
      channel.second->StopVideoRender();
      webrtc::RenderFactory::DestroyChildRenderer(channel.second);
    }
    channels.clear();
    factory.reset();
  }

  void onChannelUpdated(const std::string&, unsigned, unsigned, unsigned, unsigned,
                        webrtc::VideoContent_Type) override {}
  bool onChannelDraw(const std::string& peer, webrtc::zhrect& r, bool& scaled, float& pad) override {
    scaled = false;
    r.hovered = false;
    if (peer == kPeerPreview && !settings.settings.previewOnly) {
      r.rect = webrtc::rectF{0.5f, 1.0f, 0.5f, 1.0f};
      r.z = kPreviewZ;
      pad = 1.0f;
      return true;
    }
    r.rect = webrtc::rectF{0.0f, 1.0f, 0.0f, 1.0f};
    r.z = peer == kPeerPreview ? kPreviewZ : kPeerZ;
    pad = peer == kPeerPreview ? 1.0f : 0.0f;
    return true;
  }
  void onChannelHaveFrames(const std::string&, bool) override {}
  void onUpdateRenderFlags(const std::string&, const webrtc::RenderFlags&) override {}

  voip2::WindowSettingsInternal settings;
  std::unique_ptr<webrtc::RenderFactory> factory;
  std::map<std::string, webrtc::ChannelRender*> channels;
};

LayoutManagerImpl::LayoutManagerImpl(LayoutMgrObserver& observer) : observer_(observer) {}

LayoutManagerImpl::~LayoutManagerImpl() {
  while (!windows_.empty()) RemoveWindow(windows_.begin()->first);
}

void LayoutManagerImpl::RenderVideoFrameI420(const std::string& peer, webrtc::VideoFrame& frame) {
  RenderMgr::RenderVideoFrameI420(peer, frame);
}

void LayoutManagerImpl::AddWindow(void* window, const voip2::WindowSettingsInternal& settings) {
  if (!window || windows_.count(window)) return;
  std::unique_ptr<webrtc::RenderFactory> factory(webrtc::RenderFactory::CreateRenderFactory(window, nullptr, nullptr));
  if (!factory) {
    std::fprintf(stderr, "layout: window %p cannot be drawn\n", window);
    return;
  }
  auto& added = windows_[window];
  added = std::make_unique<Window>(settings, std::move(factory));
  for (const auto& peer : peers_) ShowPeer(*added, peer.first);
}

void LayoutManagerImpl::RemoveWindow(void* window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  while (!it->second->channels.empty()) HidePeer(*it->second, it->second->channels.begin()->first);
  // Stops the draw thread once it has released the window's drawing objects.
  windows_.erase(it);
  if (windows_.empty()) webrtc::RenderFactory::ResetGlobalRenderCounter();
}

void LayoutManagerImpl::SetPostRenderEffectParams(void* window, const std::string& params) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second->factory->SetPostRenderEffectParams(params);
}

bool LayoutManagerImpl::Shows(const Window& window, const std::string& peer) const {
  const voip2::WindowSettings& s = window.settings.settings;
  if (peer == kPeerPreview) return !s.hidePreview;
  return !s.previewOnly;
}

void LayoutManagerImpl::ShowPeer(Window& window, const std::string& peer) {
  if (!Shows(window, peer) || window.channels.count(peer)) return;
  webrtc::ChannelRender* channel = window.factory->CreateChildRenderer(peer, window.settings, window);
  if (!channel) return;
  channel->StartVideoRender();
  channel->SetVideoOrientation(orientation_);
  window.channels[peer] = channel;
  ForwardTo(window, peer);
  RegisterRenderFrameCallback(peer, channel);
}

void LayoutManagerImpl::HidePeer(Window& window, const std::string& peer) {
  auto it = window.channels.find(peer);
  if (it == window.channels.end()) return;
  // No frame reaches the channel render once it is deregistered.
  DeregisterRenderFrameCallback(peer, it->second);
  it->second->StopVideoRender();
  webrtc::RenderFactory::DestroyChildRenderer(it->second);
  window.channels.erase(it);
}

void LayoutManagerImpl::ForwardTo(Window& window, const std::string& peer) {
  const auto state = peers_.find(peer);
  const auto channel = window.channels.find(peer);
  if (state == peers_.end() || channel == window.channels.end()) return;
  const PeerState& p = state->second;
  channel->second->SetChannelStatus(p.status, p.audio, p.video, p.connected);
  // The glow's colour tells a video call still connecting from the others.
  const voip2::WindowSettings& s = window.settings.settings;
  channel->second->SetStatusGlowEffect(s.statusGlowColor[p.video && !p.connected ? 1 : 0], s.statusGlowSize,
                                       s.statusGlowParam);
}

void LayoutManagerImpl::Forward(const std::string& peer) {
  for (auto& window : windows_) ForwardTo(*window.second, peer);
}

void LayoutManagerImpl::AddPeer(const std::string& peer, bool video, webrtc::ChannelStatus status,
                                const std::vector<std::string>*) {
  if (peer.empty() || peer == webrtc::kPeerMask || peer == kPeerPreview) return;
  PeerState& state = peers_[peer];
  state.status = status;
  state.video = video;
  for (auto& window : windows_) {
    ShowPeer(*window.second, peer);
    ForwardTo(*window.second, peer);
  }
}

void LayoutManagerImpl::RemovePeer(const std::string& peer, voip2::SessionEvent, bool) {
  if (peer == kPeerPreview || !peers_.count(peer)) return;
  for (auto& window : windows_) HidePeer(*window.second, peer);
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
    for (auto& window : windows_) HidePeer(*window.second, kPeerPreview);
    peers_.erase(kPeerPreview);
    return;
  }
  // The camera's own picture: live, with video, on its device.
  peers_[kPeerPreview] = PeerState{webrtc::kChannelStatusConnected, false, true, true};
  for (auto& window : windows_) ShowPeer(*window.second, kPeerPreview);
}

void LayoutManagerImpl::SetDisplayOrientation(voip::OrientationMode mode) {
  orientation_ = mode;
  for (auto& window : windows_)
    for (auto& channel : window.second->channels) channel.second->SetVideoOrientation(mode);
}

void LayoutManagerImpl::SetVideoAvatar(const std::string& peer, const webrtc::VideoFrame& image,
                                       voip2::AvatarType type, voip::WindowThemeType) {
  for (auto& window : windows_) {
    auto it = window.second->channels.find(peer);
    if (it != window.second->channels.end()) it->second->SetImageAvatar(image, type);
  }
}

std::vector<std::string> LayoutManagerImpl::WindowPeers(void* window) const {
  std::vector<std::string> names;
  auto it = windows_.find(window);
  if (it == windows_.end()) return names;
  for (const auto& channel : it->second->channels) names.push_back(channel.first);
  return names;
}

}  // namespace layout
