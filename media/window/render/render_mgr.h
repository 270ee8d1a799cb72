// Frame routing: every decoded frame of a peer (and every local camera frame
// as "@preview") is fanned out to the frame callbacks registered for that
// peer, one per call window that shows it plus any other listener.
//
// Threads: RenderVideoFrameI420 runs on the frame-delivering threads under
// the shared lock; callbacks are added and removed on the engine worker
// "voip.w" under the exclusive lock, so no frame is handed to a callback
// while it is being removed. Each peer's frames come from one thread at a
// time, which the single spare frame per peer relies on.
#ifndef MEDIA_WINDOW_RENDER_RENDER_MGR_H_
#define MEDIA_WINDOW_RENDER_RENDER_MGR_H_

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/criticalsection.h"
#include "window/render/render_types.h"

namespace layout {

class VideoFrameCallback {
 public:
  virtual void RenderVideoFrameI420(const std::string& peer, webrtc::VideoFrame& frame) = 0;

 protected:
  virtual ~VideoFrameCallback() = default;
};

}  // namespace layout

namespace webrtc {

// What a render window asks of its owner: its peers' frames, and the
// window's notifications (the view is the window handle, or the view a
// pointer event came with for taps and points of interest). An owner may
// leave any notification unheard.
class RenderWindowObserver {
 public:
  virtual void RegisterRenderFrameCallback(const std::string& peer, ViEFrameCallback* cb) = 0;
  virtual void DeregisterRenderFrameCallback(const std::string& peer, ViEFrameCallback* cb) = 0;
  // tap: 0 click, 1 and 2 further taps, 3 pointer over; area: 0 main view,
  // 1 detached viewport, 2 strip, 3 grid, 4 none.
  virtual void NotifyMouseTap(void*, const std::string&, int32_t, int32_t) {}
  virtual void NotifyButtonPressed(void*, const std::string&, int32_t) {}
  virtual void NotifyFrameSizeChanged(void*, float) {}
  virtual void NotifyVideoStreamChanged(void*, const std::string&, bool) {}
  virtual void NotifyPointOfInterestTap(void*, float, float) {}
  virtual void NotifyCameraZoomChanged(void*, float) {}
  virtual void NotifyPreviewCornerChanged(void*, unsigned) {}

 protected:
  virtual ~RenderWindowObserver() = default;
};

}  // namespace webrtc

namespace layout {

class RenderMgr : public VideoFrameCallback, public webrtc::RenderWindowObserver {
 public:
  RenderMgr() = default;
  ~RenderMgr() override;
  RenderMgr(const RenderMgr&) = delete;
  RenderMgr& operator=(const RenderMgr&) = delete;

  // Every callback but the last gets a fresh deep copy; the last gets the
  // caller's frame, which may come back with another buffer.
  void RenderVideoFrameI420(const std::string& peer, webrtc::VideoFrame& frame) override;
  // A callback is listed once per peer.
  void RegisterRenderFrameCallback(const std::string& peer, webrtc::ViEFrameCallback* cb) override;
  void DeregisterRenderFrameCallback(const std::string& peer, webrtc::ViEFrameCallback* cb) override;
  // A listener that sees every peer's frames first, whether or not a window
  // shows them (null: none). It must outlive the frames it may be handed.
  void SetFrameTap(VideoFrameCallback* tap) { tap_ = tap; }

 private:
  std::atomic<VideoFrameCallback*> tap_{nullptr};
  talk_base::SharedExclusiveLock lock_;
  std::map<std::string, std::vector<webrtc::ViEFrameCallback*>> callbacks_;
  std::map<std::string, std::unique_ptr<webrtc::VideoFrame>> spares_;
};

}  // namespace layout

#endif  // MEDIA_WINDOW_RENDER_RENDER_MGR_H_
