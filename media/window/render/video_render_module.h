// A call window's render module: the incoming render streams of its render
// items, and the paint that collects the newest frame of every stream, asks
// each item where to draw it and hands the placements, back to front, to the
// device proxy. Also the window's render factory, which owns the module, and
// the counter that numbers render items across windows.
//
// Threads: render items add and delete streams and push frames from any
// thread; OnDrawView runs on the window's draw thread under the streams
// lock; start, stop and surface changes run on the engine worker under the
// state lock. The paint never takes the state lock, so a stop that waits
// for the draw thread while holding it is released by the next paint.
#ifndef MEDIA_WINDOW_RENDER_VIDEO_RENDER_MODULE_H_
#define MEDIA_WINDOW_RENDER_VIDEO_RENDER_MODULE_H_

#include <map>
#include <memory>
#include <string>

#include "system_wrappers/atomic32.h"
#include "system_wrappers/critical_section_wrapper.h"
#include "window/render/render_types.h"
#include "window/render/render_view.h"

namespace voip {
struct SystemObjects;
}
namespace voip2 {
struct WindowSettingsInternal;
}

namespace webrtc {

class ChannelRender;
class ChannelRenderObserver;
class ButtonRender;
class ButtonRenderObserver;
class LogoRender;
class LogoRenderObserver;
class HighliteRender;
class HighliteRenderObserver;
class FocusRender;
class FocusRenderObserver;
class VisualEffectRender;
class VisualEffectRenderObserver;

class VideoRenderModule {
 public:
  virtual bool StartRender() = 0;
  virtual void StopRender() = 0;
  // The stream's pending slot, or null when the id is in use.
  virtual VideoRenderCallback* AddIncomingRenderStream(unsigned streamId, VideoRenderFeedback* feedback,
                                                       const std::string& name) = 0;
  virtual void DeleteIncomingRenderStream(unsigned streamId) = 0;
  virtual int GetOutputWindowResolution(unsigned& width, unsigned& height) const = 0;
  virtual void SetPostRenderEffectParams(const std::string& params) = 0;
  virtual bool Init() = 0;
  virtual ~VideoRenderModule() = default;

  // Null when the window cannot be drawn (no window record).
  static VideoRenderModule* CreateVideoRenderModule(void* view, MouseEventHandler* mouse,
                                                    PlatformObjects* objects, CriticalSectionWrapper* renderLock);
  static void DestroyVideoRenderModule(VideoRenderModule* module) { delete module; }
};

class VideoModuleRenderImpl : public VideoRenderModule, public RenderViewCallback {
 public:
  VideoModuleRenderImpl(void* view, MouseEventHandler* mouse, PlatformObjects* objects,
                        CriticalSectionWrapper* renderLock);
  ~VideoModuleRenderImpl() override;

  bool StartRender() override;
  void StopRender() override;
  VideoRenderCallback* AddIncomingRenderStream(unsigned streamId, VideoRenderFeedback* feedback,
                                               const std::string& name) override;
  void DeleteIncomingRenderStream(unsigned streamId) override;
  int GetOutputWindowResolution(unsigned& width, unsigned& height) const override;
  void SetPostRenderEffectParams(const std::string& params) override;
  bool Init() override;

  bool OnDrawView(unsigned width, unsigned height) override;
  void OnSurfaceDisconnected() override;
  void OnSurfaceConnected() override;
  void LockRender() override;
  void UnlockRender() override;

 private:
  struct VideoData : VideoDataSink {
    explicit VideoData(VideoRenderFeedback* f) : feedback(f) {}
    VideoFrame frameA;
    VideoFrame frameB;
    VideoRenderFeedback* feedback;
  };

  std::unique_ptr<CriticalSectionWrapper> streamsLock_;
  std::map<uint32_t, std::unique_ptr<VideoData>> streams_;
  std::unique_ptr<CriticalSectionWrapper> stateLock_;
  std::unique_ptr<VideoRenderDeviceProxy> proxy_;
  unsigned outputWidth_ = 0;
  unsigned outputHeight_ = 0;
  std::unique_ptr<RenderView> view_;
  bool started_ = false;
  bool connected_ = false;
  bool drawn_ = false;
  CriticalSectionWrapper* renderLock_;
};

class RenderFactory {
 public:
  explicit RenderFactory(VideoRenderModule& module);
  virtual ~RenderFactory();
  RenderFactory(const RenderFactory&) = delete;
  RenderFactory& operator=(const RenderFactory&) = delete;

  // The window's factory with its module started, or null.
  static RenderFactory* CreateRenderFactory(void* view, MouseEventHandler* mouse, voip::SystemObjects* objects);

  VideoRenderModule& Module() { return *module_; }
  // A render item of this window's module; the window destroys it through
  // the matching destroy function (null is ignored).
  ChannelRender* CreateChildRenderer(const std::string& peer, const voip2::WindowSettingsInternal& settings,
                                     ChannelRenderObserver& observer);
  static void DestroyChildRenderer(ChannelRender* renderer);
  ButtonRender* CreateButtonRenderer(ButtonRenderObserver& observer, const voip2::WindowSettingsInternal& settings);
  static void DestroyButtonRenderer(ButtonRender* renderer);
  LogoRender* CreateLogoRender(const voip2::WindowSettingsInternal& settings, LogoRenderObserver& observer);
  static void DestroyLogoRender(LogoRender* renderer);
  HighliteRender* CreateHighliteRender(const std::string& id, const voip2::WindowSettingsInternal& settings,
                                       HighliteRenderObserver& observer);
  static void DestroyHighliteRender(HighliteRender* renderer);
  FocusRender* CreateFocusRender(const voip2::WindowSettingsInternal& settings, FocusRenderObserver& observer);
  static void DestroyFocusRender(FocusRender* renderer);
  VisualEffectRender* CreateAnimationRender(int32_t type, const voip2::WindowSettingsInternal& settings,
                                            VisualEffectRenderObserver& observer);
  static void DestroyAnimationRender(VisualEffectRender* renderer);
  void SetPostRenderEffectParams(const std::string& params) { module_->SetPostRenderEffectParams(params); }

  // Stream ids of render items, from 1, across every window.
  static int32_t IncreaseGlobalRenderCounter();
  // Only when no window exists.
  static void ResetGlobalRenderCounter();
  static CriticalSectionWrapper* GetRenderLock();
  static void DestroyDrawingThread();

 private:
  VideoRenderModule* module_;
};

}  // namespace webrtc

#endif  // MEDIA_WINDOW_RENDER_VIDEO_RENDER_MODULE_H_
