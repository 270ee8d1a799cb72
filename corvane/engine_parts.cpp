#include "corvane/engine_parts.h"

#include <mutex>

#include "call_stat/call_stat_factory.h"
#include "camera_mgr/camera_mgr.h"
#include "corvane/frame_tap.h"
#include "corvane/log.h"
#include "device_monitoring/device_monitoring_linux.h"
#include "facekit/worker_threads.h"
#include "facerec/face_recognizer_async.h"
#include "input/mask_services.h"
#include "render/opengl_context.h"
#include "media_channel/media_channel.h"
#include "soundmgr/soundmgr.h"
#include "transportmgr/transportmgr.h"
#include "transportmgr/version.h"
#include "voe/voice_engine.h"
#include "vie_wrap/vie_wrap.h"
#include "voe_wrap/voe_wrap.h"
#include "window/render/layoutmgr.h"

namespace corvane {
namespace {

// The mask engine the capture buffer makes from the masks library: the face
// recognizer's worker on the mask engine folder's "model" and the mask
// renderer on its "asset".
mask::MaskEngineFactories ProductMaskEngine() {
  mask::MaskEngineFactories masks = mask::WithFaceRecognizerAsync(mask::MaskEngineFactories::Unavailable());
  masks.renderer = [](const std::string& assetFolder, bool flag, mask::Rudi3RMaskRenderObserver* observer) {
    return mask::Rudi3RMaskRender::Create(assetFolder, flag, observer);
  };
  return masks;
}

// The parts of the engine this plug-in provides: the call-window layout
// manager, the transport manager with the version texts it announces, the
// voice and video engines with their wrappers and codec lists, each peer's
// media channel, the camera manager (its capture buffer with the face
// recognizer of the masks library), the call sounds,
// the call statistics collector and the device hot-plug monitor; and the
// delivery tap on the layout's frames when the process asks for one.
class PluginEngineParts : public voip::EngineParts {
 public:
  std::unique_ptr<layout::TLayoutManager> CreateLayoutManager(layout::LayoutMgrObserver& observer,
                                                              voip::SystemObjects*, bool) override {
    auto layout = std::make_unique<layout::LayoutManagerImpl>(observer);
    {
      std::lock_guard<std::mutex> lock(tapLock_);
      if (!tapRead_) tap_ = FrameTap::FromEnvironment();
      tapRead_ = true;
    }
    layout->SetFrameTap(tap_.get());
    return layout;
  }
  std::unique_ptr<voip2::CameraMgr> CreateCameraMgr(webrtc::VideoEngine* engine, voip2::CameraMgrObserver& observer,
                                                    const voip2::CameraFormat& call, const voip2::CameraFormat& mask,
                                                    const voip2::CameraFormat& desktop) override {
    webrtc::ViECapture* capture = webrtc::ViECapture::GetInterface(engine);
    if (!capture) return nullptr;
    return std::make_unique<voip2::CameraMgrImpl>(*capture, observer, call, mask, desktop);
  }
  void SetAgentVersion(const char* clientBuild) override { voip::SetAgentVersion(clientBuild); }
  std::unique_ptr<voip::TransportMgr> CreateTransportMgr(voip::TransportMgrObserver& observer,
                                                         talk_base::Thread& worker,
                                                         const voip2::CodecsConfig* codecs) override {
    return std::make_unique<voip::TransportMgrImpl>(observer, worker, codecs);
  }
  webrtc::VoiceEngine* CreateVoiceEngine(talk_base::Thread& network, talk_base::Thread& worker) override {
    return webrtc::VoiceEngine::CreateVoiceEngine(network, worker);
  }
  bool DestroyVoiceEngine(webrtc::VoiceEngine*& engine, bool force) override {
    return webrtc::VoiceEngine::DestroyVoiceEngine(engine, force);
  }
  std::unique_ptr<voip::VoEWrap> CreateVoEWrap(webrtc::VoiceEngine& engine) override {
    return std::make_unique<voip::VoEWrapImpl>(engine);
  }
  webrtc::VoECodec* GetVoECodec(webrtc::VoiceEngine& engine) override { return webrtc::GetVoECodecInterface(engine); }
  webrtc::VideoEngine* CreateVideoEngine(webrtc::VideoEngineObserver& observer, talk_base::Thread& media) override {
    return webrtc::VideoEngine::CreateVideoEngine(observer, media, ProductMaskEngine());
  }
  bool DestroyVideoEngine(webrtc::VideoEngine*& engine) override { return webrtc::VideoEngine::DestroyVideoEngine(engine); }
  std::unique_ptr<voip::ViEWrap> CreateViEWrap(webrtc::VideoEngine& engine) override {
    return std::make_unique<voip::ViEWrapImpl>(engine);
  }
  webrtc::ViECodec* GetViECodec(webrtc::VideoEngine& engine) override { return webrtc::GetViECodecInterface(&engine); }
  // Every real peer's media: without a voice engine the call runs without.
  std::unique_ptr<voip::MediaChannel> CreateMediaChannel(voip::VoEWrap* voice, voip::ViEWrap* video, int callId,
                                                         bool audioOnly, const std::string& peer,
                                                         voip::MediaChannelObserver& observer,
                                                         layout::TLayoutManager* frames) override {
    if (!voice) return nullptr;
    return std::make_unique<voip::MediaChannelImpl>(*voice, video, callId, audioOnly, peer, observer, frames);
  }
  // The call sounds play through the voice engine's playout: none without one.
  std::unique_ptr<voip2::SoundMgr> CreateSoundMgr(voip2::SoundMgrObserver& observer, voip::VoEWrap* voe,
                                                  talk_base::Thread& worker) override {
    if (!voe) return nullptr;
    return std::make_unique<voip2::SoundMgrImpl>(observer, *voe, worker);
  }
  std::unique_ptr<voip::call_stat::CallStatInt> CreateCallStat() override {
    return voip::call_stat::CreateCallStatImpl();
  }
  // Cameras through udev beside sound devices through PulseAudio.
  std::unique_ptr<webrtc::DeviceMonitoringModule> CreateDeviceMonitoring(bool flag) override {
    return std::make_unique<webrtc::DeviceMonitoringBoth>(std::make_unique<webrtc::DeviceMonitoringLinux>(),
                                                          webrtc::DeviceMonitoringModule::CreateDeviceMonitoring(flag));
  }

 private:
  // Made once, with the first engine, and kept for the process (frames of a
  // closing engine may still be on their way when the next one starts).
  std::mutex tapLock_;
  bool tapRead_ = false;
  std::unique_ptr<FrameTap> tap_;
};


}  // namespace

voip::EngineParts& ProductEngineParts() {
  static PluginEngineParts parts;
  return parts;
}

bool EndMaskEngineThreads() {
  const bool display = mask::OpenGlContext::CloseSharedDisplay();
  if (!display) CV_ERR("mask renderers still open: the GL driver's threads stay\n");
  const bool pool = facekit::EndWorkerThreads();
  if (!pool) CV_ERR("OpenCV's worker threads could not be ended\n");
  return display && pool;
}

}  // namespace corvane
