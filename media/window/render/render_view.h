// A call window's render view (its host drawing surface, with the platform
// view that owns the draw thread), the pending slot through which frames
// reach the draw thread, and the device proxy that owns every GLES2 object
// of the window.
//
// Threads: RenderFrame runs on frame-delivering threads; GetFrameForDrawing
// and DrawVideoStreams on the window's draw thread; Start/StopRenderDevice on
// the engine worker through the render module's state lock. The device and
// the drawing streams are created, used and deleted on the draw thread,
// except when a stop finds the surface gone.
#ifndef MEDIA_WINDOW_RENDER_RENDER_VIEW_H_
#define MEDIA_WINDOW_RENDER_RENDER_VIEW_H_

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "system_wrappers/critical_section_wrapper.h"
#include "system_wrappers/event_wrapper.h"
#include "window/render/render_types.h"

namespace webrtc {

// How long a stop waits for the draw thread before it goes on without it
// (a lost context stops paints from reaching the module): a few frame
// periods, far above a normal paint.
constexpr unsigned kStopWaitMs = 1000;

// The hand-over point between a delivering thread and the draw thread: at
// most one waiting frame, exchanged by swapping buffers, never copied.
class VideoDataSink : public VideoRenderCallback {
 public:
  VideoDataSink();
  ~VideoDataSink() override;
  int RenderFrame(VideoFrame& frame) override;
  // Swaps the waiting frame, if any, into target; gotNew says whether one was.
  void GetFrameForDrawing(VideoFrame& target, bool* gotNew);

 private:
  std::unique_ptr<CriticalSectionWrapper> lock_;
  VideoFrame pending_;
  bool hasNew_ = false;
};

class RenderView : public WindowEventsHandler {
 public:
  // Null when the platform view cannot start (no window record).
  static RenderView* CreateRenderView(void* view, RenderViewCallback& callback, MouseEventHandler* mouse,
                                      PlatformObjects* objects);
  ~RenderView() override;

  bool Init(void* view, unsigned flags);
  void* StartDrawThread();
  void StopDrawThread();
  bool IsDrawThreadStuck() const;
  void onWindowClosed(void* view) override;

 private:
  RenderView(RenderViewCallback& callback, MouseEventHandler* mouse);
  std::unique_ptr<PlatformSpecificRenderView> platform_;
  void* view_ = nullptr;
};

class VideoRenderDeviceProxy {
 public:
  VideoRenderDeviceProxy();
  virtual ~VideoRenderDeviceProxy();

  bool StartRenderDevice(RenderView& view);
  void StopRenderDevice(RenderView& view, bool waitForDraw);
  // One paint's drawing, on the draw thread; false when nothing was drawn.
  bool DrawVideoStreams(unsigned viewWidth, unsigned viewHeight, const std::vector<DisplayFrameInfo*>& list,
                        bool& released);
  void SetPostRenderEffectParams(const std::string& params);

 private:
  void destroyRenderResourcesInternal();
  // Clears running under the lock; false (and the view asked to stop its
  // draw thread again) when it was not set.
  bool clearRunning(RenderView& view);
  // The surface is gone: GL names are dropped, not deleted.
  void abandonRenderResources();
  // After a stop that no paint completed: dropped, or left to a stuck thread.
  void dropRenderResourcesAfterStop(RenderView& view);

  bool running_ = false;
  std::unique_ptr<CriticalSectionWrapper> lock_;
  std::unique_ptr<EventWrapper> stopEvent_;
  std::unique_ptr<VideoRenderDevice> device_;
  std::map<uint32_t, std::unique_ptr<VideoRenderStream>> streams_;
  void* context_ = nullptr;
  std::unique_ptr<CriticalSectionWrapper> paramsLock_;
  std::string params_;
  bool paramsChanged_ = false;
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_RENDER_VIEW_H_
