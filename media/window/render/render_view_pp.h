// The platform half of a call window's render view for the host's GLES2
// surfaces: it owns the window's draw thread and runs one paint of the
// render module per draw cycle, with the window's context current.
//
// Threads: Init, StartDrawThread and StopDrawThread run on the engine worker
// under the view lock (the draw thread never takes it); onDrawViewInternal
// runs on the draw thread.
#ifndef MEDIA_WINDOW_RENDER_RENDER_VIEW_PP_H_
#define MEDIA_WINDOW_RENDER_RENDER_VIEW_PP_H_

#include <memory>

#include "window/render/drawing_thread.h"
#include "window/render/render_types.h"

namespace voip {
struct SystemObjects;
}

namespace webrtc {

class RenderViewPP : public PlatformSpecificRenderView, public RenderViewSink {
 public:
  RenderViewPP(RenderViewCallback& callback, MouseEventHandler* mouse);
  ~RenderViewPP() override;

  void* StartDrawThread() override;
  void StopDrawThread() override;
  void DisconnectSurface() override;
  bool Init(void* view, unsigned) override;
  bool IsDrawThreadStuck() const override;

  // The per-view step of a paint, on the draw thread.
  void onDrawViewInternal(pp::CompletionCallbackFactory<DrawingThread, pp::ThreadSafeThreadTraits>& factory,
                          pp::MessageLoop* loop, bool removing);
  void onDrawViewInternal() override {}

  voip::SystemObjects* getSystemObjects() const { return objects_; }

 private:
  unsigned maxFps_ = kDefaultRenderFps;
  std::unique_ptr<DrawingThread> drawThread_;
  RenderViewCallback& callback_;
  MouseEventHandler* mouse_;
  std::unique_ptr<CriticalSectionWrapper> lock_;
  voip::SystemObjects* objects_ = nullptr;
  bool stopped_ = false;  // draw thread only
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_RENDER_VIEW_PP_H_
