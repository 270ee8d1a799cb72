/*
 * Fans the call's state out to the render windows and keeps a copy, so that a window added late
 * can be given what the others already have. A change to a peer goes into its cache entry first
 * and reaches the windows through updateResourcesFromCache and RefreshWindow, which read the entry
 * back. Adding, removing or changing the status of a peer also works out two derived rules again:
 * whether the preview is shown and whether incoming peers are hidden. Window events go the other
 * way, to the observer, except for the preview corner, which is stored for later windows.
 */
#include "window/render/layoutmgr.h"

#include <algorithm>
#include <cstdio>

namespace layout {

namespace {

using webrtc::kPeerMask;
using webrtc::kPeerPreview;

// Limits a refresh to the orientation and the invitation mode.
constexpr char kRefreshWindowOnly[] = "@%#";

// Statuses 3, 4 and 5 are the incoming ones; updateConfInviteParticipants lists invited
// participants with 4.
bool Incoming(int32_t status) { return status >= 3 && status <= 5; }

webrtc::RenderWindow* MakeRenderWindow(void* view, webrtc::RenderWindowObserver& observer,
                                       const voip2::WindowSettingsInternal& settings, voip::SystemObjects* objects) {
  return webrtc::RenderWindow::CreateRenderWindow(view, observer, settings, objects);
}

// One maker for all managers in the process; atomic, because SetWindowMaker may exchange it while
// AddWindow loads it.
std::atomic<LayoutManagerImpl::WindowMaker> g_windowMaker{&MakeRenderWindow};

// A kept peer's status once its call is over, by the session's end event.
webrtc::ChannelStatus FinalStatus(uint32_t event, bool wasActive) {
  // Event 128 is the one case that looks at wasActive: 12 after an active call, otherwise 8. Each
  // result here is 8 or more, so a kept peer does not count as incoming and its cache entry ends
  // the invitation mode.
  if (event == 128) return webrtc::ChannelStatus(wasActive ? 12 : 8);
  if (event == 129) return webrtc::ChannelStatus(12);
  if (event == 130) return webrtc::ChannelStatus(11);
  if (event == 131 || (event >= 138 && event <= 140)) return webrtc::ChannelStatus(10);
  if (event >= 132 && event <= 137) return webrtc::ChannelStatus(9);
  return webrtc::ChannelStatus(12);
}

}  // namespace

// Appends to out, in a's order, the entries of a that b lacks. Called both ways it gives the
// difference of two lists: from {x, y} to {y, z}, find_missing(new, old) yields z and
// find_missing(old, new) yields x.
void find_missing(const std::vector<std::string>& a, const std::vector<std::string>& b,
                  std::vector<std::string>& out) {
  for (const std::string& x : a)
    if (std::find(b.begin(), b.end(), x) == b.end()) out.push_back(x);
}

LayoutManagerImpl::WindowMaker LayoutManagerImpl::SetWindowMaker(WindowMaker maker) {
  // Null puts the default maker back. The former maker is returned so that the caller can restore
  // it.
  return g_windowMaker.exchange(maker ? maker : &MakeRenderWindow);
}

LayoutManagerImpl::LayoutManagerImpl(LayoutMgrObserver& observer, voip::SystemObjects* objects, bool cameraEnabled)
    : observer_(observer), objects_(objects), cameraEnabled_(cameraEnabled) {}

LayoutManagerImpl::~LayoutManagerImpl() {
  // The windows go here, in the body, because the members are destroyed only after it: the applied
  // lists point to avatars that the cache owns. Each window loses its peers before it is itself
  // destroyed, as in RemoveWindow.
  while (!windows_.empty()) {
    auto it = windows_.begin();
    webrtc::RenderWindow& w = *it->second.window;
    w.RemovePeer(kPeerPreview, false);
    if (!keptPeer_.empty()) w.RemovePeer(keptPeer_, false);
    for (const std::string& peer : peers_) w.RemovePeer(peer, false);
    windows_.erase(it);
  }
  webrtc::RenderFactory::DestroyDrawingThread();
  cameraAlwaysOn_ = false;
}

void LayoutManagerImpl::RenderVideoFrameI420(const std::string& peer, webrtc::VideoFrame& frame) {
  RenderMgr::RenderVideoFrameI420(peer, frame);
}

// ---- cache and peer list

LayoutManagerImpl::CachedData& LayoutManagerImpl::Cache(const std::string& peer) {
  // Asking for an unknown peer creates its entry, and isInvitationMode then counts it unless it is
  // the preview. Use CachedStatus or a find where a lookup must leave no trace.
  auto& entry = cache_[peer];
  if (!entry) entry = std::make_unique<CachedData>();
  return *entry;
}

// A cache entry goes with the avatars the windows borrowed from it.
void LayoutManagerImpl::DropCache(const std::string& peer) {
  // The applied lists hold raw pointers into this entry, so they are dropped with it; otherwise
  // the next RefreshWindow would read the type of a freed avatar.
  for (auto& w : windows_) w.second.applied.erase(peer);
  cache_.erase(peer);
}

bool LayoutManagerImpl::Listed(const std::string& peer) const {
  return std::find(peers_.begin(), peers_.end(), peer) != peers_.end();
}

int32_t LayoutManagerImpl::CachedStatus(const std::string& peer) const {
  auto it = cache_.find(peer);
  // Unlike Cache, this adds nothing; -1 stands for a peer without an entry.
  return it == cache_.end() ? -1 : it->second->status;
}

void LayoutManagerImpl::AddToWindows(const std::string& peer) {
  // The mask peer is listed and cached like the others but is not added to a window.
  if (peer == kPeerMask) return;
  for (auto& w : windows_) w.second.window->AddPeer(peer, false);
}

void LayoutManagerImpl::addPeerUnsafe(const std::string& peer, bool video, bool connected,
                                      webrtc::ChannelStatus status) {
  // A hidden incoming peer still gets its cache entry, so that its state is at hand when the
  // hiding ends or its status changes.
  if (!(hideIncoming_ && Incoming(status))) AddToWindows(peer);
  CachedData& c = Cache(peer);
  c.status = status;
  c.video = video;
  c.connected = connected;
  updateResourcesFromCache(nullptr, peer);
}

void LayoutManagerImpl::removePeerUnsafe(const std::string& peer) {
  for (auto& w : windows_) {
    w.second.window->RemovePeer(peer, false);
    w.second.applied.erase(peer);
  }
  // The preview keeps its avatars and flags.
  if (peer != kPeerPreview) DropCache(peer);
  // Losing an entry can change the invitation mode, so the windows are refreshed. The marker is
  // passed instead of the peer's name because a full refresh would create the dropped entry again
  // through Cache.
  updateResourcesFromCache(nullptr, kRefreshWindowOnly);
}

// ---- windows

void LayoutManagerImpl::AddWindow(void* window, const voip2::WindowSettingsInternal& settings) {
  // Adding a handle a second time changes nothing; the new settings are not taken.
  if (!window || windows_.count(window)) return;
  // The window handle is the plug-in instance's window record.
  std::unique_ptr<webrtc::RenderWindow> added(g_windowMaker.load()(
      window, *this, settings, objects_ ? objects_ : static_cast<voip::SystemObjects*>(window)));
  // No record is made for a window that could not be created, so a later RemoveWindow with its
  // handle does nothing.
  if (!added) {
    std::fprintf(stderr, "layout: window %p cannot be drawn\n", window);
    return;
  }
  // From here the stored state is replayed into the new window: corner, peers, buttons, point of
  // interest, then each peer's cached status and avatars.
  added->SetPreviewCorner(previewCorner_.load(), false);
  for (const std::string& peer : peers_) {
    if (hideIncoming_ && Incoming(Cache(peer).status)) continue;
    if (peer == kPeerMask) continue;
    added->AddPeer(peer, false);
  }
  if (!keptPeer_.empty() && keptPeer_ != kPeerMask) added->AddPeer(keptPeer_, false);
  if (previewShown_) added->AddPeer(kPeerPreview, false);
  for (const auto& button : buttons_) {
    added->AddButton(button.first, button.second.position, button.second.x, button.second.y);
    // Replayed only if ShowButton was called for this button; otherwise the window's own initial
    // visibility stands.
    if (button.second.showSet) added->ShowButton(button.first, button.second.shown);
  }
  if (pointOfInterest_) added->AddPointOfInterest(pointOfInterestAt_.x, pointOfInterestAt_.y);
  // The record must exist before the refreshes below, which keep the list of avatars handed to the
  // window in it.
  WindowInfo& info = windows_[window];
  info.window = std::move(added);
  for (const std::string& peer : peers_) RefreshWindow(info, peer);
  if (!keptPeer_.empty()) RefreshWindow(info, keptPeer_);
  if (previewShown_) RefreshWindow(info, kPeerPreview);
}

void LayoutManagerImpl::RemoveWindow(void* window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  webrtc::RenderWindow& w = *it->second.window;
  w.RemovePeer(kPeerPreview, false);
  // The kept peer has already left peers_, so the loop below would miss it.
  if (!keptPeer_.empty()) w.RemovePeer(keptPeer_, false);
  for (const std::string& peer : peers_) w.RemovePeer(peer, false);
  // Its draw thread stops once it has released the window's drawing objects.
  windows_.erase(it);
  if (!windows_.empty()) return;
  webrtc::RenderFactory::ResetGlobalRenderCounter();
  webrtc::RenderFactory::DestroyDrawingThread();
}

void LayoutManagerImpl::SetPostRenderEffectParams(void* window, const std::string& params) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.window->SetPostRenderEffectParams(params);
}

void LayoutManagerImpl::SetTheme(void* window, voip::WindowThemeType theme, bool animated) {
  // Seven themes, seven avatar lists: another theme is not applied.
  if (theme < 0 || theme >= voip2::kThemeCount) return;
  for (auto& w : windows_) {
    if (window && w.first != window) continue;
    w.second.theme = theme;
    w.second.window->SetTheme(theme, animated, false);
    // Avatars are stored per theme, so each peer is refreshed to replace those of the old theme.
    for (const std::string& peer : peers_) RefreshWindow(w.second, peer);
    // The count check keeps RefreshWindow from creating a preview entry that nobody has set.
    if (cache_.count(kPeerPreview)) RefreshWindow(w.second, kPeerPreview);
  }
  // The preview may have avatars under one theme and none under another, which can decide whether
  // it is shown.
  updatePreviewRender();
}

void LayoutManagerImpl::SetBackgroundImage(void* window, const webrtc::VideoFrame& image) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.window->SetBackgroundImage(image);
}

void LayoutManagerImpl::SwitchAspectMode(void* window, const std::string& peer, bool animate) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.window->SwitchAspectMode(peer, animate);
}

void LayoutManagerImpl::SetPrimary(void* window, const std::string& peer, bool animate) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.window->SetPrimary(peer, animate);
}

void LayoutManagerImpl::SetControlsStatus(void* window, bool shown, unsigned left, unsigned top, unsigned right,
                                          unsigned bottom, bool animate, bool overlay) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.window->SetControlsStatus(shown, left, top, right, bottom, animate, overlay);
}

void LayoutManagerImpl::ExternalMouseEventClick(void* window, int x, int y) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.window->ExternalMouseEventClick(x, y);
}

void LayoutManagerImpl::ExternalMouseEventZoom(void* window, int x, int y, float scale) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.window->ExternalMouseEventZoom(x, y, scale);
}

void LayoutManagerImpl::EnableMaskMouseNotification(bool on) {
  for (auto& w : windows_) w.second.window->EnableMaskMouseEvent(on);
}

void LayoutManagerImpl::EnablePointOfInterest(bool on) {
  for (auto& w : windows_) w.second.window->EnablePointOfInterest(on);
}

void LayoutManagerImpl::SetPointOfInterest(bool on, float x, float y) {
  pointOfInterest_ = on;
  pointOfInterestAt_ = webrtc::pointF{x, y};
  for (auto& w : windows_) {
    if (on)
      w.second.window->AddPointOfInterest(x, y);
    else
      w.second.window->RemovePointOfInterest();
  }
}

void LayoutManagerImpl::AddButton(voip::ButtonType button, voip::ButtonPosition position, int x, int y) {
  // Adding a button again moves it but keeps the visibility recorded by an earlier ShowButton.
  ButtonInfo& info = buttons_[button];
  info.position = position;
  info.x = x;
  info.y = y;
  for (auto& w : windows_) w.second.window->AddButton(button, position, x, y);
}

void LayoutManagerImpl::ShowButton(voip::ButtonType button, bool show) {
  // For a button that was not added, the call still reaches the present windows but is not
  // remembered for later ones.
  const auto it = buttons_.find(button);
  if (it != buttons_.end()) {
    it->second.shown = show;
    it->second.showSet = true;
  }
  for (auto& w : windows_) w.second.window->ShowButton(button, show);
}

void LayoutManagerImpl::SetDisplayOrientation(voip::OrientationMode mode) {
  orientation_ = mode;
  // The marker is enough here, as RefreshWindow passes the orientation on before it looks at the
  // peer's name.
  updateResourcesFromCache(nullptr, kRefreshWindowOnly);
}

// ---- peers

void LayoutManagerImpl::AddPeer(const std::string& peer, bool video, webrtc::ChannelStatus status,
                                const std::vector<std::string>* invited) {
  // The preview's name is reserved: updatePreviewRender alone decides when it is added.
  if (peer.empty() || peer == kPeerPreview) return;
  if (!Listed(peer)) peers_.push_back(peer);
  // A peer kept from a finished call gives way to a new one. If the same peer calls again, its
  // entry and avatars are reused.
  if (!keptPeer_.empty() && keptPeer_ != peer) removePeerUnsafe(keptPeer_);
  keptPeer_.clear();
  addPeerUnsafe(peer, video, false, status);
  // Someone who is now a peer in their own right is no longer a mere participant of another peer's
  // invitation.
  removeConfInviteParticipant(peer);
  if (invited) updateConfInviteParticipants(peer, *invited);
  updateHideIncomingPeers();
  updatePreviewRender();
}

void LayoutManagerImpl::RemovePeer(const std::string& peer, voip2::SessionEvent event, bool wasActive) {
  if (!Listed(peer)) return;
  // Must come before the size test, because it takes participants that are still incoming out of
  // peers_. If P1 invited P2 and P3 and nobody else is listed, removing P1 finds one peer left and
  // keeps it shown.
  if (invitations_.count(peer)) updateConfInviteParticipants(peer, {});
  if (peers_.size() == 1 && !cameraAlwaysOn_) {
    // The last peer stays shown with how its call ended.
    keptPeer_ = peer;
    // SetChannelStatus ignores a peer that is not listed, so the name leaves peers_ only after
    // this.
    SetChannelStatus(peer, FinalStatus(event, wasActive));
  } else {
    removePeerUnsafe(peer);
  }
  peers_.erase(std::remove(peers_.begin(), peers_.end(), peer), peers_.end());
  updateHideIncomingPeers();
  updatePreviewRender();
  if (!peers_.empty()) return;
  // With no peers left, just the kept peer's entry survives, plus the preview's while the camera
  // is always on. The names are collected first because DropCache erases from the map being
  // walked.
  std::vector<std::string> stale;
  for (const auto& entry : cache_)
    if (entry.first != keptPeer_ && !(cameraAlwaysOn_ && entry.first == kPeerPreview)) stale.push_back(entry.first);
  for (const std::string& p : stale) DropCache(p);
}

void LayoutManagerImpl::SetChannelStatus(const std::string& peer, webrtc::ChannelStatus status) {
  if (!Listed(peer)) return;
  CachedData& c = Cache(peer);
  // This needs the old status, so it comes before the new one is stored. A peer leaving 3 to 5 may
  // have been kept out of the windows by the hiding rule and is added now.
  if (!Incoming(c.status) && !Incoming(status))
    removeConfInviteParticipant(peer);
  else
    AddToWindows(peer);
  c.status = status;
  updateResourcesFromCache(nullptr, peer);
  updatePreviewRender();
  // Runs after the new status is stored, since a peer that stops being incoming can itself cause
  // the others to be hidden.
  updateHideIncomingPeers();
}

void LayoutManagerImpl::SetVideoStatus(const std::string& peer, bool incomingVideo, bool connected) {
  if (!Listed(peer)) return;
  CachedData& c = Cache(peer);
  c.video = incomingVideo;
  c.connected = connected;
  updateResourcesFromCache(nullptr, peer);
  updatePreviewRender();
}

void LayoutManagerImpl::SetAudioStatus(const std::string& peer, bool incomingAudio) {
  if (!Listed(peer)) return;
  Cache(peer).audio = incomingAudio;
  updateResourcesFromCache(nullptr, peer);
}

void LayoutManagerImpl::UpdateIncomigPeer(const std::string& peer, const std::vector<std::string>& invited) {
  updateConfInviteParticipants(peer, invited);
}

void LayoutManagerImpl::updateConfInviteParticipants(const std::string& peer,
                                                     const std::vector<std::string>& invited) {
  // A copy, because the stored list is erased or overwritten before the two are compared.
  std::vector<std::string> old;
  auto it = invitations_.find(peer);
  if (it != invitations_.end()) old = it->second;
  if (it != invitations_.end() && invited.empty()) invitations_.erase(it);
  if (!invited.empty()) invitations_[peer] = invited;
  std::vector<std::string> added, removed;
  find_missing(invited, old, added);
  find_missing(old, invited, removed);
  for (const std::string& p : added) {
    // A participant who is already listed keeps the present status instead of being set back to 4.
    if (Listed(p)) continue;
    addPeerUnsafe(p, false, false, webrtc::ChannelStatus(4));
    peers_.push_back(p);
  }
  for (const std::string& p : removed) {
    // A participant who has gone past the incoming statuses takes part in the call and stays, even
    // though the invitation no longer names them.
    if (!Listed(p) || !Incoming(Cache(p).status)) continue;
    peers_.erase(std::remove(peers_.begin(), peers_.end(), p), peers_.end());
    removePeerUnsafe(p);
  }
}

void LayoutManagerImpl::removeConfInviteParticipant(const std::string& participant) {
  for (auto it = invitations_.begin(); it != invitations_.end();) {
    auto& list = it->second;
    auto at = std::find(list.begin(), list.end(), participant);
    if (at != list.end()) list.erase(at);
    // An inviter whose list runs empty loses its entry, so an entry in invitations_ means that
    // somebody is still invited. The iterator advances by itself only when nothing was erased.
    if (list.empty())
      it = invitations_.erase(it);
    else
      ++it;
  }
}

void LayoutManagerImpl::SetVideoAvatar(const std::string& peer, const webrtc::VideoFrame& image,
                                       voip2::AvatarType type, voip::WindowThemeType theme) {
  if (theme < 0 || theme >= voip2::kThemeCount) return;
  // The peer need not be listed: an avatar that arrives before AddPeer waits in the cache.
  auto& list = Cache(peer).avatars[static_cast<size_t>(theme)];
  avatar_t* avatar = nullptr;
  // One avatar per type and theme. A new image is written into the existing object, so the
  // pointers the windows' applied lists hold to it stay valid.
  for (auto& a : list)
    if (a->type == type) avatar = a.get();
  if (!avatar) {
    list.push_back(std::make_unique<avatar_t>());
    avatar = list.back().get();
    avatar->type = type;
  }
  if (!avatar->frame) avatar->frame = std::make_unique<webrtc::VideoFrame>();
  if (image.Length() > 0) {
    avatar->frame->CopyFrame(image);
  } else {
    // An image without data does not remove the entry: RefreshWindow goes on counting the type as
    // present and hands over the emptied frame.
    avatar->frame->SetLength(0);
    avatar->frame->CopyFramePrms(image, true);
  }
  updateResourcesFromCache(nullptr, peer);
  // An avatar set for the preview can be what makes it worth showing while the camera is off.
  updatePreviewRender();
}

// ---- camera and preview

void LayoutManagerImpl::UpdatePreviewCache() {
  // The entry is written even while the preview is not shown; updatePreviewRender then decides on
  // showing it.
  CachedData& c = Cache(kPeerPreview);
  c.video = cameraEnabled_ || cameraAlwaysOn_;
  c.connected = true;
  c.status = webrtc::kChannelStatusConnected;
  updateResourcesFromCache(nullptr, kPeerPreview);
  updatePreviewRender();
}

void LayoutManagerImpl::SetCameraEnabled(bool enabled) {
  cameraEnabled_ = enabled;
  UpdatePreviewCache();
}

void LayoutManagerImpl::SetCameraEnabledAlways(bool on) {
  if (on == cameraAlwaysOn_) return;
  cameraAlwaysOn_ = on;
  UpdatePreviewCache();
}

void LayoutManagerImpl::updatePreviewRender() {
  // Unless the camera is always on, the preview needs two things: something to show, which is the
  // camera or an avatar applied in some window, and a listed peer whose status is not past
  // connected. A kept peer does not count, having left peers_.
  bool show = cameraAlwaysOn_;
  if (!show) {
    bool avatars = false;
    for (const auto& w : windows_) {
      auto it = w.second.applied.find(kPeerPreview);
      if (it != w.second.applied.end() && !it->second.empty()) avatars = true;
    }
    if (cameraEnabled_ || avatars)
      for (const std::string& peer : peers_)
        if (Cache(peer).status <= webrtc::kChannelStatusConnected) show = true;
  }
  // Acting only on a change lets callers run this after each update without adding the preview
  // twice.
  if (show == previewShown_) return;
  if (show) {
    addPeerUnsafe(kPeerPreview, cameraEnabled_, true, webrtc::kChannelStatusConnected);
    previewShown_ = true;
    return;
  }
  removePeerUnsafe(kPeerPreview);
  previewShown_ = false;
}

void LayoutManagerImpl::updateHideIncomingPeers() {
  // One listed peer beyond the incoming statuses, the mask aside, is enough to hide the incoming
  // ones.
  bool hide = false;
  for (const std::string& peer : peers_)
    if (peer != kPeerMask && !Incoming(Cache(peer).status)) hide = true;
  if (hide == hideIncoming_) return;
  hideIncoming_ = hide;
  for (const std::string& peer : peers_) {
    const int32_t status = Cache(peer).status;
    // Invited participants, at status 4, are left alone. With peers at 3, 4 and 7, the last one
    // turns hiding on and only the first leaves the windows.
    if (status != 3 && status != 5) continue;
    if (hide) {
      // Only the windows let go of the peer; it stays listed and cached, so the branch below can
      // bring it back with its present state.
      for (auto& w : windows_) w.second.window->RemovePeer(peer, false);
      continue;
    }
    AddToWindows(peer);
    updateResourcesFromCache(nullptr, peer);
  }
}

// An offer waiting for its answer: at most one peer, none accepted yet. The
// preview's own entry (live whenever the camera is set) does not count.
bool LayoutManagerImpl::isInvitationMode() const {
  // This walks the cache entries, not peers_, so a kept peer's final status ends the mode and an
  // avatar cached for an unlisted peer counts towards the limit. With no entries the answer is
  // true.
  size_t entries = 0;
  for (const auto& entry : cache_) {
    if (entry.first == kPeerPreview) continue;
    if (entry.second->status >= 6) return false;
    ++entries;
  }
  return entries <= 1;
}

// ---- refresh

void LayoutManagerImpl::updateResourcesFromCache(void* view, const std::string& peer) {
  // A null view refreshes all windows.
  for (auto& w : windows_)
    if (!view || w.first == view) RefreshWindow(w.second, peer);
}

void LayoutManagerImpl::RefreshWindow(WindowInfo& info, const std::string& peer) {
  webrtc::RenderWindow& window = *info.window;
  // These two settings belong to the window as a whole and are passed on with each refresh,
  // whichever peer it is for.
  window.ChangeOrientation(orientation_);
  window.EnableInvitationMode(isInvitationMode());
  if (peer == kRefreshWindowOnly) return;
  CachedData& c = Cache(peer);
  const auto& list = c.avatars[static_cast<size_t>(info.theme)];
  std::vector<avatar_t*> now;
  for (const auto& a : list) now.push_back(a.get());
  auto& applied = info.applied[peer];
  // Compares by type, as the old list may come from another theme. If types 1 and 2 were applied
  // and the new list has only 2, type 1 is sent an empty frame here and type 2 gets its new image
  // below.
  for (avatar_t* old : applied) {
    const bool kept = std::any_of(now.begin(), now.end(), [&](const avatar_t* a) { return a->type == old->type; });
    if (kept) continue;
    webrtc::VideoFrame empty(webrtc::kVideoI420);
    window.SetVideoAvatar(peer, empty, old->type);
  }
  // Recorded so that the next refresh knows which types to clear; the cache entry keeps ownership
  // of the avatars.
  applied = now;
  for (avatar_t* a : applied)
    if (a->frame) window.SetVideoAvatar(peer, *a->frame, a->type);
  window.SetChannelStatus(peer, c.status, c.audio, c.video, c.connected);
}

// ---- events from the windows

void LayoutManagerImpl::NotifyMouseTap(void* view, const std::string& peer, int32_t tap, int32_t area) {
  // Windows report taps as plain numbers; they take the engine's enum types here.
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

// Neither the observer nor the other windows are told; AddWindow gives the last reported corner to
// the windows that follow.
void LayoutManagerImpl::NotifyPreviewCornerChanged(void*, unsigned corner) { previewCorner_ = corner; }

// Read from the window's own viewports instead of peers_, so it tells what that window holds. An
// unknown handle gives an empty list.
std::vector<std::string> LayoutManagerImpl::WindowPeers(void* window) {
  std::vector<std::string> names;
  auto it = windows_.find(window);
  if (it == windows_.end()) return names;
  for (const auto& v : it->second.window->Viewports()) names.push_back(v.first);
  return names;
}

}  // namespace layout
