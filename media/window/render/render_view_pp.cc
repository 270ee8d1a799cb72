#include "window/render/render_view_pp.h"

#include <cstdio>

#include "window/render/system_objects.h"
#include "platform/ppapi/c/pp_types.h"
#if !defined(WINDOW_RENDER_EGL)
#include "platform/ppapi/gles2/gl2ppapi.h"
#endif

namespace webrtc {

RenderViewPP::RenderViewPP(RenderViewCallback& callback, MouseEventHandler* mouse)
    : callback_(callback), mouse_(mouse), lock_(CriticalSectionWrapper::CreateCriticalSection()) {}

#if !defined(WINDOW_RENDER_EGL)
RenderViewPP::~RenderViewPP() = default;
#endif

bool RenderViewPP::Init(void* view, unsigned) {
  if (!view) return false;
  CriticalSectionScoped guard(lock_.get());
  objects_ = static_cast<voip::SystemObjects*>(view);
  drawThread_ = std::make_unique<DrawingThread>();
  maxFps_ = objects_->renderFps > 0 ? static_cast<unsigned>(objects_->renderFps) : 0;
  drawThread_->SetMaxRenderFps(maxFps_);
  return true;
}

void* RenderViewPP::StartDrawThread() {
  CriticalSectionScoped guard(lock_.get());
  if (!objects_ || !drawThread_) return nullptr;
  pp::MessageLoop* loop = objects_->messageLoop ? *objects_->messageLoop : nullptr;
  if (!loop) {
    // The instance made no drawing loop for this window: nothing can paint.
    std::fprintf(stderr, "render: the window has no drawing loop\n");
    return nullptr;
  }
  stopped_ = false;
  drawThread_->AttachMessageLoop(loop, objects_);
  drawThread_->RegisterView(this);
  return objects_;
}

void RenderViewPP::StopDrawThread() {
  CriticalSectionScoped guard(lock_.get());
  if (!drawThread_) return;
  drawThread_->DeregisterView(this);
  drawThread_->DetachMessageLoop();
}

void RenderViewPP::DisconnectSurface() { callback_.OnSurfaceDisconnected(); }

bool RenderViewPP::IsDrawThreadStuck() const { return drawThread_ && drawThread_->Stuck(); }

#if !defined(WINDOW_RENDER_EGL)
void RenderViewPP::onDrawViewInternal(
    pp::CompletionCallbackFactory<DrawingThread, pp::ThreadSafeThreadTraits>& factory, pp::MessageLoop* loop,
    bool removing, bool) {
  const unsigned period = FramePeriodMs(maxFps_);
  // The instance holds this lock while it replaces or drops the context or
  // changes the size, so a paint sees one consistent surface.
  pp::AutoLock surface(objects_->contextLock);
  pp::Graphics3D* context = objects_->context;
  if (!context || context->is_null()) {
    loop->PostWork(factory.NewCallback(&DrawingThread::OnContextLost), period);
    return;
  }
  const unsigned width = objects_->viewSize ? static_cast<unsigned>(objects_->viewSize->width()) : 0;
  const unsigned height = objects_->viewSize ? static_cast<unsigned>(objects_->viewSize->height()) : 0;
  CriticalSectionScoped draw(DrawLock());
  glSetCurrentContextPPAPI(context->pp_resource());
  if (!stopped_) stopped_ = callback_.OnDrawView(width, height);
  if (removing) {
    loop->PostWork(factory.NewCallback(&DrawingThread::OnPaintDone), period);
    return;
  }
  pp::CompletionCallback swapped = factory.NewCallback(&DrawingThread::OnSwapBuffersDone);
  const int32_t swap = context->SwapBuffers(swapped);
  // A swap the host refuses never completes: complete it here so that the
  // cycle goes on (the next paint a frame period later).
  if (swap != PP_OK_COMPLETIONPENDING) loop->PostWork(swapped, 0);
}

#endif

}  // namespace webrtc
