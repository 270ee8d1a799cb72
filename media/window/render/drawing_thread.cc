#include "window/render/drawing_thread.h"

#include <cstdio>

#if defined(WINDOW_RENDER_EGL)
#include <EGL/egl.h>
#endif

#include "window/render/system_objects.h"
#include "platform/ppapi/c/pp_types.h"
#include "system_wrappers/thread_factory.h"
#include "system_wrappers/tick_util.h"
#include "system_wrappers/trace.h"
#include "window/render/render_view_pp.h"

namespace webrtc {

// The draw cycle's steps go to the media trace (timer level) with their
// tick time, so that a tool can measure the pacing and the removal order.
void TraceDrawStep(const char* step) {
  Trace::Add(kTraceTimer, kTraceVideoRenderer, 0, "draw: %s t=%lld", step,
             static_cast<long long>(TickTime::MillisecondTimestamp()));
}

CriticalSectionWrapper* const gDrawCS = CriticalSectionWrapper::CreateCriticalSection();

CriticalSectionWrapper& DrawLock() { return *gDrawCS; }

DrawingThread::DrawingThread()
    : loopExit_(EventWrapper::Create()),
      requestLock_(CriticalSectionWrapper::CreateCriticalSection()),
      factory_(this) {}

DrawingThread::~DrawingThread() {
  if (attached_ || thread_) DetachMessageLoop();
  factory_.CancelAll();
  CriticalSectionScoped guard(requestLock_.get());
  requests_.clear();
  views_.clear();
}

void DrawingThread::SetMaxRenderFps(unsigned fps) {
  if (fps >= 1 && fps <= 60) maxFps_ = fps;
}

void DrawingThread::AttachMessageLoop(pp::MessageLoop* loop, voip::SystemObjects* objects) {
  loop_ = loop;
  objects_ = objects;
  thread_.reset(CreateWebrtcThread(&DrawingThread::drawingThreadProc, this, "draw"));
  if (!thread_ || !thread_->Start()) {
    std::fprintf(stderr, "render: cannot start the draw thread\n");
    thread_.reset();
  }
}

void DrawingThread::DetachMessageLoop() {
  attached_ = false;
  pp::MessageLoop* loop = loop_;
  if (thread_ && loop && loop->PostQuit(true) == PP_OK && !Wait(*loopExit_)) {
    // The worker is stuck inside a paint: leave it rather than join it.
    std::fprintf(stderr, "render: the draw thread did not leave its loop\n");
    (void)thread_.release();
    return;
  }
  if (thread_) thread_->Stop();
  thread_.reset();
  TraceDrawStep("loop detached");
}

bool DrawingThread::Wait(EventWrapper& event) {
  if (event.Wait(kDrawThreadWaitMs) == kEventSignaled) return true;
  stuck_ = true;
  return false;
}

void DrawingThread::Request(RenderViewPP* view, bool registering) {
  ViewRequest request{view, registering, std::unique_ptr<EventWrapper>(EventWrapper::Create())};
  {
    CriticalSectionScoped guard(requestLock_.get());
    requests_.push_back(&request);
    // A deregistration is queued first; from here a removing window's
    // completions may reschedule again until the queued paint takes it.
    if (!registering) deregistering_ = false;
  }
  pp::MessageLoop* loop = loop_;
  const bool posted = thread_ && loop && loop->PostWork(factory_.NewCallback(&DrawingThread::Paint), 0) == PP_OK;
  if (posted && Wait(*request.done)) return;
  // Not taken in: the request lives on this stack, so it must leave the queue.
  CriticalSectionScoped guard(requestLock_.get());
  requests_.remove(&request);
}

void DrawingThread::RegisterView(RenderViewPP* view) { Request(view, true); }

void DrawingThread::DeregisterView(RenderViewPP* view) {
  deregistering_ = true;
  pp::MessageLoop* loop = loop_;
  // Quitting the loop once (it runs again at once) makes sure the draw
  // thread is between work items when the request is queued.
  if (thread_ && loop && loop->PostQuit(false) == PP_OK) Wait(*loopExit_);
  Request(view, false);
}

void DrawingThread::Paint(int32_t) {
  {
    CriticalSectionScoped guard(requestLock_.get());
    for (ViewRequest* request : requests_) {
      if (request->registering) {
        views_[request->view] = true;
        TraceDrawStep("view registered");
      } else {
        views_.erase(request->view);
        TraceDrawStep("view deregistered");
      }
      request->done->Set();
    }
    requests_.clear();
  }
  if (!removing_ && objects_ && objects_->removeRequested) {
    removing_ = true;
    TraceDrawStep("removal callback");
    if (objects_->removeCallback) objects_->removeCallback->Run(0);
#if defined(WINDOW_RENDER_EGL)
  } else if (resizing_) {
    if (!removing_) return;
  } else if (objects_ && objects_->resizeRequested) {
    // Nothing paints until the main thread hands resizeDone_ back.
    resizing_ = true;
    TraceDrawStep("resize callback");
    resizeDone_ = factory_.NewCallback(&DrawingThread::OnViewResizingDone);
    objects_->resizeDoneCallback = &resizeDone_;
    if (objects_->resizeCallback) objects_->resizeCallback->Run(0);
    if (!removing_) return;
#endif
  }
#if defined(WINDOW_RENDER_EGL)
  const bool resizing = resizing_;
#else
  const bool resizing = false;
#endif
  if (!views_.empty()) TraceDrawStep(removing_ || resizing ? "paint without swap" : "paint");
  for (auto& view : views_) view.first->onDrawViewInternal(factory_, loop_, removing_, resizing);
}

#if defined(WINDOW_RENDER_EGL)
void DrawingThread::OnViewResizingDone(int32_t) {
  TraceDrawStep("resize done");
  if (objects_) objects_->resizeDoneCallback = nullptr;
  resizing_ = false;
  Paint(0);
}
#else
void DrawingThread::OnSwapBuffersDone(int32_t) {
  TraceDrawStep("swap done");
  if (removing_ && deregistering_) return;
  pp::MessageLoop* loop = loop_;
  if (loop) loop->PostWork(factory_.NewCallback(&DrawingThread::Paint), FramePeriodMs(maxFps_));
}
#endif

void DrawingThread::OnPaintDone(int32_t) {
  if (removing_ && deregistering_) return;
  Paint(0);
}

void DrawingThread::OnContextLost(int32_t) { Paint(0); }

bool DrawingThread::drawingThreadProc(void* self) { return static_cast<DrawingThread*>(self)->drawingThreadProc(); }

bool DrawingThread::drawingThreadProc() {
  pp::MessageLoop* loop = loop_;
  if (!loop) return false;
  if (!attached_) {
    if (loop->AttachToCurrentThread() != PP_OK) {
      std::fprintf(stderr, "render: cannot attach the drawing loop\n");
      loopExit_->Set();
      return false;
    }
    attached_ = true;
  }
  loop->Run();
  const bool again = attached_;
#if defined(WINDOW_RENDER_EGL)
  // A context left current here could not be made current by the next
  // draw thread, nor by the view's destructor.
  if (!again) eglReleaseThread();
#endif
  loopExit_->Set();
  return again;
}

}  // namespace webrtc
