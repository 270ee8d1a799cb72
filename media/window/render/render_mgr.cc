/*
 * Fans each frame out to the callbacks registered for its peer. A peer's callback list and spare
 * frame are created together and erased together with the last callback, so delivery can count on
 * a spare wherever it finds a list.
 */
#include "window/render/render_mgr.h"

#include <algorithm>

namespace layout {

RenderMgr::~RenderMgr() = default;

void RenderMgr::RenderVideoFrameI420(const std::string& peer, webrtc::VideoFrame& frame) {
  // Loaded once, so the null test and the call use the same pointer. Changes the tap makes to the
  // frame reach the callbacks.
  if (VideoFrameCallback* tap = tap_.load()) tap->RenderVideoFrameI420(peer, frame);
  talk_base::SharedScope shared(&lock_);
  const auto list = callbacks_.find(peer);
  if (list == callbacks_.end()) return;
  webrtc::VideoFrame& spare = *spares_.at(peer);
  const size_t n = list->second.size();
  for (size_t i = 0; i < n; ++i) {
    // The original goes last because its buffer may be swapped away: of three callbacks, two get
    // copies first.
    if (i + 1 == n) {
      list->second[i]->DeliverVideoFrameI420(frame);
      break;
    }
    // The callee may swap the spare's buffer away: copy again for each.
    if (spare.CopyFrame(frame) != 0) continue;
    list->second[i]->DeliverVideoFrameI420(spare);
  }
}

void RenderMgr::RegisterRenderFrameCallback(const std::string& peer, webrtc::ViEFrameCallback* cb) {
  if (!cb) return;
  talk_base::ExclusiveScope exclusive(&lock_);
  auto& list = callbacks_[peer];
  if (!spares_.count(peer)) spares_[peer] = std::make_unique<webrtc::VideoFrame>();
  if (std::find(list.begin(), list.end(), cb) == list.end()) list.push_back(cb);
}

void RenderMgr::DeregisterRenderFrameCallback(const std::string& peer, webrtc::ViEFrameCallback* cb) {
  talk_base::ExclusiveScope exclusive(&lock_);
  const auto list = callbacks_.find(peer);
  if (list == callbacks_.end()) return;
  const auto it = std::find(list->second.begin(), list->second.end(), cb);
  if (it == list->second.end()) return;
  list->second.erase(it);
  if (!list->second.empty()) return;
  callbacks_.erase(list);
  spares_.erase(peer);
}

}  // namespace layout
