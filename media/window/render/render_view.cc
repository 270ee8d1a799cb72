#include "window/render/render_view.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "window/render/drawing_thread.h"
#include "window/render/render_view_pp.h"

namespace webrtc {

// ---- pending slot

VideoDataSink::VideoDataSink() : lock_(CriticalSectionWrapper::CreateCriticalSection()) {}
VideoDataSink::~VideoDataSink() = default;

int VideoDataSink::RenderFrame(VideoFrame& frame) {
  CriticalSectionScoped slot(lock_.get());
  pending_.SwapFrame(frame);
  hasNew_ = true;
  return 0;
}

void VideoDataSink::GetFrameForDrawing(VideoFrame& target, bool* gotNew) {
  CriticalSectionScoped slot(lock_.get());
  if (gotNew) *gotNew = hasNew_;
  if (!hasNew_) return;
  pending_.SwapFrame(target);
  hasNew_ = false;
}

// ---- render view

RenderView::RenderView(RenderViewCallback& callback, MouseEventHandler* mouse)
    : platform_(std::make_unique<RenderViewPP>(callback, mouse)) {
  // The host surface exists as soon as the window does.
  callback.OnSurfaceConnected();
}

RenderView::~RenderView() = default;

RenderView* RenderView::CreateRenderView(void* view, RenderViewCallback& callback, MouseEventHandler* mouse,
                                         PlatformObjects*) {
  std::unique_ptr<RenderView> created(new RenderView(callback, mouse));
  if (!created->Init(view, 0)) return nullptr;
  return created.release();
}

bool RenderView::Init(void* view, unsigned flags) {
  view_ = view;
  return platform_->Init(view, flags);
}

void* RenderView::StartDrawThread() { return platform_->StartDrawThread(); }
void RenderView::StopDrawThread() { platform_->StopDrawThread(); }
bool RenderView::IsDrawThreadStuck() const { return platform_->IsDrawThreadStuck(); }
void RenderView::onWindowClosed(void*) { platform_->DisconnectSurface(); }

// ---- device proxy

VideoRenderDeviceProxy::VideoRenderDeviceProxy()
    : lock_(CriticalSectionWrapper::CreateCriticalSection()),
      stopEvent_(EventWrapper::Create()),
      paramsLock_(CriticalSectionWrapper::CreateCriticalSection()) {}

VideoRenderDeviceProxy::~VideoRenderDeviceProxy() {
  // Whatever is left belongs to a context that is gone or to a draw thread
  // that never stopped: forget it rather than make GL calls here.
  for (auto& stream : streams_) stream.second.release();
  device_.release();
}

bool VideoRenderDeviceProxy::StartRenderDevice(RenderView& view) {
  CriticalSectionScoped guard(lock_.get());
  if (running_) return true;
  // Held while the draw thread takes the view in, so that its first paint
  // already sees running.
  context_ = view.StartDrawThread();
  running_ = context_ != nullptr;
  if (running_) stopEvent_->Reset();
  return running_;
}

bool VideoRenderDeviceProxy::clearRunning(RenderView& view) {
  CriticalSectionScoped guard(lock_.get());
  if (!running_) {
    // Already stopped: asking the view again is harmless.
    view.StopDrawThread();
    return false;
  }
  running_ = false;
  return true;
}

void VideoRenderDeviceProxy::StopRenderDevice(RenderView& view, bool waitForDraw) {
  if (!waitForDraw) {
    view.StopDrawThread();
    if (!clearRunning(view)) return;
    // The surface is gone with its context: nothing to delete in GL.
    dropRenderResourcesAfterStop(view);
    stopEvent_->Set();
    return;
  }
  if (!clearRunning(view)) return;
  // The next paint releases the drawing objects on the draw thread. With the
  // context lost no paint comes: after the bound the stop goes on without it.
  const bool released = stopEvent_->Wait(kStopWaitMs) == kEventSignaled;
  view.StopDrawThread();
  context_ = nullptr;
  if (released) return;
  std::fprintf(stderr, "render: no paint released the drawing objects within %u ms\n", kStopWaitMs);
  dropRenderResourcesAfterStop(view);
}

void VideoRenderDeviceProxy::dropRenderResourcesAfterStop(RenderView& view) {
  if (!view.IsDrawThreadStuck()) {
    abandonRenderResources();
    return;
  }
  // A draw thread that never stopped may still be using them: leave them.
  std::fprintf(stderr, "render: the draw thread did not stop; its drawing objects are left\n");
  for (auto& stream : streams_) (void)stream.second.release();
  streams_.clear();
  (void)device_.release();
}

bool VideoRenderDeviceProxy::DrawVideoStreams(unsigned viewWidth, unsigned viewHeight,
                                              const std::vector<DisplayFrameInfo*>& list, bool& released) {
  bool running;
  {
    CriticalSectionScoped guard(lock_.get());
    running = running_;
  }
  if (!running) {
    destroyRenderResourcesInternal();
    TraceDrawStep("drawing objects released");
    released = true;
    stopEvent_->Set();
    return true;
  }
  if (!device_) {
    device_.reset(CreateVideoRenderDevice());
    if (!device_) return false;
    CriticalSectionScoped params(paramsLock_.get());
    paramsChanged_ = true;
  }
  {
    // Parameters set on the engine worker reach the device here, on the
    // draw thread, between paints.
    CriticalSectionScoped params(paramsLock_.get());
    if (paramsChanged_) {
      device_->SetPostRenderEffectParams(params_);
      paramsChanged_ = false;
    }
  }
  const intptr_t r = device_->DrawBegin(context_, viewWidth, viewHeight);
  if (r == VideoRenderDevice::kReleaseResources) {
    destroyRenderResourcesInternal();
    return false;
  }
  if (r == VideoRenderDevice::kSkipPaint) return false;

  std::set<uint32_t> drawn;
  for (const DisplayFrameInfo* info : list) {
    if (!info->placement.visible) continue;
    auto stream = streams_.find(info->streamId);
    if (stream == streams_.end()) {
      std::unique_ptr<VideoRenderStream> created(VideoRenderStream::CreateVideoRenderStream());
      if (!created) continue;
      stream = streams_.emplace(info->streamId, std::move(created)).first;
    }
    drawn.insert(info->streamId);
    stream->second->DrawImage(reinterpret_cast<void*>(r), *info->frame, info->newFrame, info->placement,
                              static_cast<float>(viewWidth), static_cast<float>(viewHeight));
  }
  // An item whose frames stopped being placed loses its GL objects at once.
  for (auto it = streams_.begin(); it != streams_.end();) {
    if (drawn.count(it->first))
      ++it;
    else
      it = streams_.erase(it);
  }
  device_->DrawEnd();
  return true;
}

void VideoRenderDeviceProxy::SetPostRenderEffectParams(const std::string& params) {
  CriticalSectionScoped guard(paramsLock_.get());
  params_ = params;
  paramsChanged_ = true;
}

void VideoRenderDeviceProxy::destroyRenderResourcesInternal() {
  streams_.clear();
  device_.reset();
}

void VideoRenderDeviceProxy::abandonRenderResources() {
  for (auto& stream : streams_) stream.second->ForgetGLObjects();
  if (device_) device_->ForgetGLObjects();
  destroyRenderResourcesInternal();
  TraceDrawStep("drawing objects dropped without a context");
}

}  // namespace webrtc
