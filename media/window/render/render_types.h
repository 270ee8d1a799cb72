// The per-paint contract between a call window's render items, its render
// module, its device proxy and its drawing streams, and the small interfaces
// that join the render module to its render view.
#ifndef MEDIA_WINDOW_RENDER_RENDER_TYPES_H_
#define MEDIA_WINDOW_RENDER_RENDER_TYPES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "frame/frame_callback.h"
#include "frame/video_frame.h"
#include "window/layout/render_geometry.h"

namespace webrtc {

// Reserved peer ids: the local camera, the window background, and the mask
// preview, which no window shows.
constexpr char kPeerPreview[] = "@preview";
constexpr char kPeerBackground[] = "@background";
constexpr char kPeerMask[] = "@zambrel";

// Pointer input of a window; the render window implements it
// (window_render.h).
class MouseEventHandler;

// Platform records a render module may be given; this system passes none.
struct PlatformObjects {};

// Implemented by every render item: where to draw its stream's frame.
class VideoRenderFeedback {
 public:
  struct renderUpdateIn {
    uint32_t viewWidth = 0;
    uint32_t viewHeight = 0;
    uint32_t frameWidth = 0;
    uint32_t frameHeight = 0;
    uint32_t rotation = 0;  // degrees
  };
  // One placement of a frame in the view.
  struct renderUpdateOut {
    rectF rect;                         // fractions of the view, y downward
    rectF crop{0.0f, 1.0f, 0.0f, 1.0f};  // fractions of the frame
    int32_t rotation = 0;               // 0, 90, 180 or 270
    uint32_t z = 0;                     // larger is further back
    bool visible = true;
    int32_t cornerRadius = 0;           // pixels; 0 draws a plain quad
  };

  virtual void OnDrawingFramePositionsUpdate(int streamId, const renderUpdateIn& in,
                                             std::vector<renderUpdateOut>& out) = 0;
  // An item that makes its own frames fills a or b (useB picks b) and
  // answers true; the base answers false and touches nothing.
  virtual bool OnDrawingFrameDataUpdate(int streamId, VideoFrame& a, VideoFrame& b, bool& useB) { return false; }
  virtual ~VideoRenderFeedback() = default;
};

// One placement of one paint.
struct DisplayFrameInfo {
  uint32_t streamId = 0;
  VideoFrame* frame = nullptr;  // the stream's drawing frame A or B
  VideoRenderFeedback::renderUpdateOut placement;
  bool newFrame = false;

  // Larger z first: the device draws in list order, back to front.
  static bool compareGT(const DisplayFrameInfo* a, const DisplayFrameInfo* b) {
    return a->placement.z > b->placement.z;
  }
};

// A stream's pending slot as a render item sees it.
class VideoRenderCallback {
 public:
  // The frame's buffer goes in; the caller gets a recycled buffer back.
  virtual int RenderFrame(VideoFrame& frame) = 0;
  virtual ~VideoRenderCallback() = default;
};

// The render module as its render view sees it.
class RenderViewCallback {
 public:
  // One paint on the draw thread; true once the device released its
  // drawing resources after a stop, after which the view paints no more.
  virtual bool OnDrawView(unsigned width, unsigned height) = 0;
  virtual void OnSurfaceDisconnected() = 0;
  virtual void OnSurfaceConnected() = 0;
  virtual void LockRender() = 0;
  virtual void UnlockRender() = 0;

 protected:
  virtual ~RenderViewCallback() = default;
};

// The drawing device: frames the paint and applies the post-render effect.
// Lives on the draw thread.
class VideoRenderDevice {
 public:
  // Results of DrawBegin besides a drawing handle.
  static constexpr intptr_t kSkipPaint = 0;
  static constexpr intptr_t kReleaseResources = 2;

  virtual ~VideoRenderDevice() = default;
  virtual intptr_t DrawBegin(void* context, unsigned width, unsigned height) = 0;
  virtual void DrawEnd() = 0;
  virtual void SetPostRenderEffectParams(const std::string& params) = 0;
  // The context is gone: drop GL names without deleting them.
  virtual void ForgetGLObjects() {}
};

// Draws one stream's frames; lives on the draw thread.
class VideoRenderStream {
 public:
  virtual ~VideoRenderStream() = default;
  virtual bool DrawImage(void* context, const VideoFrame& frame, bool newFrame,
                         const VideoRenderFeedback::renderUpdateOut& placement, float viewWidth,
                         float viewHeight) = 0;
  // The context is gone: drop GL names without deleting them.
  virtual void ForgetGLObjects() {}

  // A new drawing stream, or null.
  static VideoRenderStream* CreateVideoRenderStream();
  // Tools and tests that draw without GL put their own maker here; null
  // restores the GLES2 one. Set it before any window exists.
  using Maker = VideoRenderStream* (*)();
  static Maker SetVideoRenderStreamMaker(Maker maker);
};

// A window's drawing device, or null.
VideoRenderDevice* CreateVideoRenderDevice();
using VideoRenderDeviceMaker = VideoRenderDevice* (*)();
// As SetVideoRenderStreamMaker, for the device.
VideoRenderDeviceMaker SetVideoRenderDeviceMaker(VideoRenderDeviceMaker maker);

class WindowEventsHandler {
 public:
  virtual void onWindowClosed(void* view) = 0;

 protected:
  virtual ~WindowEventsHandler() = default;
};

// The host-specific half of a render view.
class PlatformSpecificRenderView {
 public:
  // A non-null drawing context on success.
  virtual void* StartDrawThread() = 0;
  virtual void StopDrawThread() = 0;
  virtual void DisconnectSurface() = 0;
  virtual bool Init(void* view, unsigned) = 0;
  virtual ~PlatformSpecificRenderView() = default;
  // True while a draw thread that was asked to stop has not (it is stuck).
  virtual bool IsDrawThreadStuck() const { return false; }
};

class RenderViewSink {
 public:
  virtual void onDrawViewInternal() = 0;

 protected:
  virtual ~RenderViewSink() = default;
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_RENDER_TYPES_H_
