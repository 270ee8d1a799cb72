/*
 * Joins a platform view to a rendering device and keeps the table of streams shown in it. On each
 * draw callback OnDrawView collects a frame and its placements per stream, sorts them and passes
 * them to the proxy. The device runs only while rendering has been requested (started_) and the
 * surface is there (connected_), and either may come first. stateLock_ guards these transitions
 * and streamsLock_ the stream table and output size; StopRender takes them in that order.
 * RenderFactory owns one started module and creates the renderers that work on it.
 */
#include "window/render/video_render_module.h"

#include <algorithm>
#include <new>
#include <vector>

#include "window/render/channel_render.h"
#include "window/render/decoration_render.h"
#include "window/render/drawing_thread.h"
#include "window/render/visual_effect_render.h"
#include "render/render_lock.h"

namespace webrtc {

// ---- render module

VideoRenderModule* VideoRenderModule::CreateVideoRenderModule(void* view, MouseEventHandler* mouse,
                                                              PlatformObjects* objects,
                                                              CriticalSectionWrapper* renderLock) {
  std::unique_ptr<VideoModuleRenderImpl> module(new VideoModuleRenderImpl(view, mouse, objects, renderLock));
  // Without a view the module is useless; the unique_ptr destroys it. On success ownership passes
  // to the caller, who ends it with DestroyVideoRenderModule.
  if (!module->Init()) return nullptr;
  return module.release();
}

VideoModuleRenderImpl::VideoModuleRenderImpl(void* view, MouseEventHandler* mouse, PlatformObjects* objects,
                                             CriticalSectionWrapper* renderLock)
    : streamsLock_(CriticalSectionWrapper::CreateCriticalSection()),
      stateLock_(CriticalSectionWrapper::CreateCriticalSection()),
      renderLock_(renderLock) {
  // With a null view both proxy_ and view_ stay empty, which Init reports as failure and the other
  // methods check for.
  if (!view) return;
  // Made before the view, which receives this object for its callbacks; OnDrawView draws through
  // the proxy.
  proxy_ = std::make_unique<VideoRenderDeviceProxy>();
  view_.reset(RenderView::CreateRenderView(view, *this, mouse, objects));
}

VideoModuleRenderImpl::~VideoModuleRenderImpl() {
  // Reverse order of construction: the view, which can call back into this object, goes before the
  // proxy those calls use.
  view_.reset();
  proxy_.reset();
  // Streams still listed belong to render items that outlive the module.
  for (auto& stream : streams_) stream.second.release();
}

bool VideoModuleRenderImpl::Init() { return view_ != nullptr; }

// Returns null for an id already in the table and leaves that stream untouched. Otherwise the
// pointer stays owned by the table and is valid until DeleteIncomingRenderStream. feedback may be
// null, but such a stream is not drawn.
VideoRenderCallback* VideoModuleRenderImpl::AddIncomingRenderStream(unsigned streamId, VideoRenderFeedback* feedback,
                                                                    const std::string&) {
  CriticalSectionScoped guard(streamsLock_.get());
  if (streams_.count(streamId)) return nullptr;
  auto& data = streams_[streamId];
  data = std::make_unique<VideoData>(feedback);
  return data.get();
}

// OnDrawView holds the same lock for a whole paint, so a call from another thread waits for that
// paint, and later paints no longer reach the stream's feedback. An unknown id does nothing.
void VideoModuleRenderImpl::DeleteIncomingRenderStream(unsigned streamId) {
  CriticalSectionScoped guard(streamsLock_.get());
  streams_.erase(streamId);
}

// Reports the size given to the latest OnDrawView, not a fresh query of the window.
int VideoModuleRenderImpl::GetOutputWindowResolution(unsigned& width, unsigned& height) const {
  CriticalSectionScoped guard(streamsLock_.get());
  width = outputWidth_;
  height = outputHeight_;
  return 0;
}

void VideoModuleRenderImpl::SetPostRenderEffectParams(const std::string& params) {
  // Uses the state lock, not streamsLock_, so the caller does not wait for OnDrawView to let go of
  // the stream table.
  CriticalSectionScoped guard(stateLock_.get());
  if (proxy_) proxy_->SetPostRenderEffectParams(params);
}

// Holds streamsLock_ through the drawing itself, because the list handed to the proxy points at
// frames inside the table. The result is what the proxy reports in released, or false without a
// proxy.
bool VideoModuleRenderImpl::OnDrawView(unsigned width, unsigned height) {
  CriticalSectionScoped guard(streamsLock_.get());
  drawn_ = true;
  outputWidth_ = width;
  outputHeight_ = height;

  std::vector<DisplayFrameInfo> infos;
  for (auto& entry : streams_) {
    VideoData& data = *entry.second;
    bool useB = false;
    // The feedback may supply the picture itself and choose between the two frames through useB.
    bool newFrame = data.feedback && data.feedback->OnDrawingFrameDataUpdate(entry.first, data.frameA,
                                                                              data.frameB, useB);
    if (!newFrame) {
      // The callback may have set useB and still returned false; the stream's own frame goes into
      // frameA, so that is the one to show.
      useB = false;
      data.GetFrameForDrawing(data.frameA, &newFrame);
    }
    VideoFrame& frame = useB ? data.frameB : data.frameA;
    // Neither bytes nor a platform buffer means there is no picture to place yet.
    if (frame.Length() == 0 && !frame.PlatformBuffer()) continue;
    if (!data.feedback) continue;
    const VideoRenderFeedback::renderUpdateIn in{width, height, frame.Width(), frame.Height(), frame.Rotation()};
    std::vector<VideoRenderFeedback::renderUpdateOut> out;
    // The feedback may return several placements, and the same frame is then drawn once for each;
    // with none the stream is left out of this paint.
    data.feedback->OnDrawingFramePositionsUpdate(static_cast<int>(entry.first), in, out);
    for (const auto& placement : out) {
      DisplayFrameInfo info;
      info.streamId = entry.first;
      info.frame = &frame;
      info.placement = placement;
      info.newFrame = newFrame;
      infos.push_back(info);
    }
  }
  // Pointers are taken only once infos is complete, since push_back can move its elements.
  std::vector<DisplayFrameInfo*> list;
  list.reserve(infos.size());
  for (DisplayFrameInfo& info : infos) list.push_back(&info);
  // The stable sort keeps entries that compare equal in the order they were collected, so they do
  // not swap places between paints.
  std::stable_sort(list.begin(), list.end(), DisplayFrameInfo::compareGT);
  bool released = false;
  if (proxy_) proxy_->DrawVideoStreams(width, height, list, released);
  return released;
}

// True does not mean the device is running: before the surface connects, only the wish is
// recorded, and OnSurfaceConnected acts on it. A failed start leaves started_ false, so the call
// can be made again.
bool VideoModuleRenderImpl::StartRender() {
  CriticalSectionScoped guard(stateLock_.get());
  if (started_) return true;
  if (!connected_) {
    // The device starts when the surface connects.
    started_ = true;
    return true;
  }
  drawn_ = false;
  started_ = proxy_ && view_ && proxy_->StartRenderDevice(*view_);
  return started_;
}

void VideoModuleRenderImpl::StopRender() {
  CriticalSectionScoped guard(stateLock_.get());
  if (proxy_ && view_) {
    bool drawn;
    {
      // Held only for the read and released before the device stops, so a paint that still needs
      // this lock can finish.
      CriticalSectionScoped streams(streamsLock_.get());
      drawn = drawn_;
    }
    // The flag is true only if something was drawn and the surface is still connected.
    proxy_->StopRenderDevice(*view_, drawn && connected_);
  }
  // A surface that connects after this does not start the device until StartRender is called
  // again.
  started_ = false;
}

// Repeated notices are ignored. If the device fails to start here, started_ becomes false, and a
// later reconnection alone does not try again.
void VideoModuleRenderImpl::OnSurfaceConnected() {
  CriticalSectionScoped guard(stateLock_.get());
  if (connected_) return;
  connected_ = true;
  if (!started_ || !proxy_ || !view_) return;
  drawn_ = false;
  started_ = proxy_->StartRenderDevice(*view_);
}

void VideoModuleRenderImpl::OnSurfaceDisconnected() {
  CriticalSectionScoped guard(stateLock_.get());
  if (!connected_) return;
  connected_ = false;
  // Started stays, so that a later connection starts the device again.
  if (proxy_ && view_) proxy_->StopRenderDevice(*view_, false);
}

// Must be paired with UnlockRender. With no lock supplied both do nothing.
void VideoModuleRenderImpl::LockRender() {
  if (renderLock_) renderLock_->Enter();
}

void VideoModuleRenderImpl::UnlockRender() {
  if (renderLock_) renderLock_->Leave();
}

// ---- render factory

namespace {
// One counter for the whole process, shared by all factories.
Atomic32& RenderCounter() {
  static Atomic32 counter(0);
  return counter;
}
}  // namespace

RenderFactory::RenderFactory(VideoRenderModule& module) : module_(&module) {}

// Stops the device before destroying the module. Renderers were given a reference to this module,
// so they should be destroyed first.
RenderFactory::~RenderFactory() {
  module_->StopRender();
  VideoRenderModule::DestroyVideoRenderModule(module_);
}

// Returns null if the module cannot be made or started. Success does not require a connected
// surface, because StartRender accepts the request before one exists.
RenderFactory* RenderFactory::CreateRenderFactory(void* view, MouseEventHandler* mouse, voip::SystemObjects*) {
  PlatformObjects objects;
  VideoRenderModule* module = VideoRenderModule::CreateVideoRenderModule(view, mouse, &objects, GetRenderLock());
  if (!module) return nullptr;
  if (!module->StartRender()) {
    // Even after a failed start the module is stopped before it is destroyed, the same order as in
    // the destructor.
    module->StopRender();
    VideoRenderModule::DestroyVideoRenderModule(module);
    return nullptr;
  }
  return new RenderFactory(*module);
}

// Returns null when memory runs out, so callers must check. The caller owns the renderer and gives
// it back through the matching Destroy method; the other Create methods below work the same way.
ChannelRender* RenderFactory::CreateChildRenderer(const std::string& peer,
                                                 const voip2::WindowSettingsInternal& settings,
                                                 ChannelRenderObserver& observer) {
  return new (std::nothrow) ChannelRender(*module_, peer, settings, observer);
}

void RenderFactory::DestroyChildRenderer(ChannelRender* renderer) { delete renderer; }

ButtonRender* RenderFactory::CreateButtonRenderer(ButtonRenderObserver& observer,
                                                  const voip2::WindowSettingsInternal& settings) {
  return new (std::nothrow) ButtonRender(*module_, observer, settings);
}

void RenderFactory::DestroyButtonRenderer(ButtonRender* renderer) { delete renderer; }

LogoRender* RenderFactory::CreateLogoRender(const voip2::WindowSettingsInternal& settings,
                                            LogoRenderObserver& observer) {
  return new (std::nothrow) LogoRender(*module_, observer, settings);
}

void RenderFactory::DestroyLogoRender(LogoRender* renderer) { delete renderer; }

HighliteRender* RenderFactory::CreateHighliteRender(const std::string& id,
                                                    const voip2::WindowSettingsInternal& settings,
                                                    HighliteRenderObserver& observer) {
  return new (std::nothrow) HighliteRender(*module_, observer, settings, id);
}

void RenderFactory::DestroyHighliteRender(HighliteRender* renderer) { delete renderer; }

FocusRender* RenderFactory::CreateFocusRender(const voip2::WindowSettingsInternal& settings,
                                              FocusRenderObserver& observer) {
  return new (std::nothrow) FocusRender(*module_, observer, settings);
}

void RenderFactory::DestroyFocusRender(FocusRender* renderer) { delete renderer; }

VisualEffectRender* RenderFactory::CreateAnimationRender(int32_t type, const voip2::WindowSettingsInternal& settings,
                                                         VisualEffectRenderObserver& observer) {
  // The number is converted to the enum without a range check, so the caller must pass a valid
  // type.
  return new (std::nothrow) VisualEffectRender(*module_, voip::VisualEffectTypes(type), settings, observer);
}

void RenderFactory::DestroyAnimationRender(VisualEffectRender* renderer) { delete renderer; }

int32_t RenderFactory::IncreaseGlobalRenderCounter() { return ++RenderCounter(); }

// Subtracts the value read instead of storing 0, so an increment that falls between the two steps
// is kept: 5 is read, the counter reaches 6, and 1 remains.
void RenderFactory::ResetGlobalRenderCounter() { RenderCounter() -= RenderCounter().Value(); }

// The webrtc:: qualifier is needed: the bare name would find this method and call itself without
// end.
CriticalSectionWrapper* RenderFactory::GetRenderLock() { return webrtc::GetRenderLock(); }

void RenderFactory::DestroyDrawingThread() { DrawingThread::DestroyDrawingThread(); }

}  // namespace webrtc
