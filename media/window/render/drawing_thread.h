// The draw thread of one call window: a worker thread of role "draw" that
// attaches the plug-in instance's drawing message loop and runs it. Every
// paint is a work item of that loop; the completion of a paint's swap posts
// the next paint one frame period later, so the render rate is an upper
// bound, not a schedule. The same cycle carries the window's removal
// handshake with the instance and survives a lost 3D context.
//
// Drawn through EGL into a host 2D image (WINDOW_RENDER_EGL), the next paint
// starts when the host completes the previous frame's flush; timers of one
// frame period are used only while the window is being removed or resized
// or has no 2D context. The cycle also carries the resize handshake: it
// stops painting while the instance remakes the surfaces on the main thread.
//
// Threads: Paint and the completion callbacks run on the draw thread;
// Attach/DetachMessageLoop and Register/DeregisterView are called from the
// engine worker and wait for the draw thread, each wait bounded so that a
// stuck draw thread cannot hold the engine worker for ever. The draw thread
// never waits for the engine worker.
//
// Lifetime: owned by the window's platform view; callbacks still queued when
// it is destroyed do nothing.
#ifndef MEDIA_WINDOW_RENDER_DRAWING_THREAD_H_
#define MEDIA_WINDOW_RENDER_DRAWING_THREAD_H_

// What this header declares depends on WINDOW_RENDER_EGL: a source compiled once for both window builds must not
// include it.
#if defined(WINDOW_RENDER_SHARED_OBJECT)
#error "a header that differs between the two window builds, included by a source compiled once for both"
#endif

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "platform/ppapi/cpp/completion_callback.h"
#include "platform/ppapi/cpp/message_loop.h"
#include "system_wrappers/critical_section_wrapper.h"
#include "system_wrappers/event_wrapper.h"
#include "system_wrappers/thread_wrapper.h"

namespace voip {
struct SystemObjects;
}

namespace webrtc {

class RenderViewPP;

// Held by one window's paint at a time, from making its context current
// until its swap (or its 2D flush) is requested, across the draw threads of
// every instance. Taken before the render lock, never after it. Made when
// the library loads; lives as long as the library (a window may paint
// during exit).
extern CriticalSectionWrapper* const gDrawCS;
CriticalSectionWrapper& DrawLock();

// Writes one step of the draw cycle to the media trace with its tick time.
void TraceDrawStep(const char* step);

// Rate of a draw thread until the window's rate is set.
constexpr unsigned kDefaultRenderFps = 23;
// How long the engine worker waits for the draw thread at each step.
constexpr unsigned kDrawThreadWaitMs = 1000;

// Milliseconds between paints at a rate: 1000 / fps, 50 when the rate is 0.
inline unsigned FramePeriodMs(unsigned fps) { return fps ? 1000 / fps : 50; }

class DrawingThread {
 public:
  DrawingThread();
  ~DrawingThread();
  DrawingThread(const DrawingThread&) = delete;
  DrawingThread& operator=(const DrawingThread&) = delete;

  // Takes 1..60; other values leave the rate as it is.
  void SetMaxRenderFps(unsigned fps);
  unsigned MaxRenderFps() const { return maxFps_; }

  // Starts the worker, which attaches loop and runs it.
  void AttachMessageLoop(pp::MessageLoop* loop, voip::SystemObjects* objects);
  // Quits the loop for good and waits for the worker to end.
  void DetachMessageLoop();
  // Return once the draw thread has taken the request in (or it cannot).
  void RegisterView(RenderViewPP* view);
  void DeregisterView(RenderViewPP* view);
  // True when a wait for the draw thread ran out: it did not answer.
  bool Stuck() const { return stuck_; }

  // Work items of the draw cycle; the host's result is not used.
  void Paint(int32_t);
#if defined(WINDOW_RENDER_EGL)
  // The main thread has remade the surfaces after a resize: paint at once.
  void OnViewResizingDone(int32_t);
#else
  void OnSwapBuffersDone(int32_t);
#endif
  void OnPaintDone(int32_t);
  void OnContextLost(int32_t);

  static bool drawingThreadProc(void* self);
  static void DestroyDrawingThread() {}

 private:
  struct ViewRequest {
    RenderViewPP* view;
    bool registering;
    std::unique_ptr<EventWrapper> done;
  };
  bool drawingThreadProc();
  // Queues the request, posts a paint and waits for it to be taken in.
  void Request(RenderViewPP* view, bool registering);
  bool Wait(EventWrapper& event);

  std::atomic<unsigned> maxFps_{kDefaultRenderFps};
  std::unique_ptr<ThreadWrapper> thread_;
  std::unique_ptr<EventWrapper> loopExit_;
  std::unique_ptr<CriticalSectionWrapper> requestLock_;
  std::list<ViewRequest*> requests_;
  std::map<RenderViewPP*, bool> views_;  // draw thread only
  std::atomic<pp::MessageLoop*> loop_{nullptr};
  voip::SystemObjects* objects_ = nullptr;
  pp::CompletionCallbackFactory<DrawingThread, pp::ThreadSafeThreadTraits> factory_;
  bool removing_ = false;  // draw thread only
#if defined(WINDOW_RENDER_EGL)
  bool resizing_ = false;  // draw thread only
  pp::CompletionCallback resizeDone_;
#endif
  std::atomic<bool> attached_{false};
  std::atomic<bool> deregistering_{false};
  std::atomic<bool> stuck_{false};
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_DRAWING_THREAD_H_
