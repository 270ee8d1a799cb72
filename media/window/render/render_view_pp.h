// The platform half of a call window's render view: it owns the window's
// draw thread and runs one paint of the render module per draw cycle, with
// the window's context current. With the host's GLES2 surfaces the paint
// ends in a swap; drawn through EGL (WINDOW_RENDER_EGL) the renderer draws
// into the view's own framebuffer on the instance's pbuffer, whose pixels
// are read back and flushed to the instance's host 2D image.
//
// Threads: Init, StartDrawThread and StopDrawThread run on the engine worker
// under the view lock (the draw thread never takes it); onDrawViewInternal
// runs on the draw thread.
#ifndef MEDIA_WINDOW_RENDER_RENDER_VIEW_PP_H_
#define MEDIA_WINDOW_RENDER_RENDER_VIEW_PP_H_

// What this header declares depends on WINDOW_RENDER_EGL: a source compiled once for both window builds must not
// include it.
#if defined(WINDOW_RENDER_SHARED_OBJECT)
#error "a header that differs between the two window builds, included by a source compiled once for both"
#endif

#include <cstdint>
#include <memory>
#include <vector>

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

  // The per-view step of a paint, on the draw thread. While removing or
  // resizing nothing is shown; while resizing the renderer is not called.
  void onDrawViewInternal(pp::CompletionCallbackFactory<DrawingThread, pp::ThreadSafeThreadTraits>& factory,
                          pp::MessageLoop* loop, bool removing, bool resizing);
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
#if defined(WINDOW_RENDER_EGL)
  // Makes the framebuffer the renderer draws into, or remakes it at a new
  // size; with the context current.
  void bindFramebuffer(int width, int height);
  // Reads the frame back into a host image, right way up, and flushes it.
  // False when nothing was flushed (the next paint is then not driven by
  // the flush's completion).
  bool present(pp::CompletionCallbackFactory<DrawingThread, pp::ThreadSafeThreadTraits>& factory, int width,
               int height);

  // The renderer's framebuffer and its colour texture: draw thread only,
  // and the destructor once the draw thread is gone.
  uint32_t framebuffer_ = 0;
  uint32_t texture_ = 0;
  bool framebufferMade_ = false;
  int framebufferWidth_ = 0;
  int framebufferHeight_ = 0;
  std::vector<uint8_t> readBack_;  // a padded image's packed rows
  std::vector<uint8_t> scratchRow_;
#endif
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_RENDER_VIEW_PP_H_
