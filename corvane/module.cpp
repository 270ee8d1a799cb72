#include "corvane/module.h"

#include <unistd.h>

#include "corvane/instance.h"
#include "corvane/log.h"
#include "corvane/module_commands.h"
#include "corvane/voip_wrapper.h"
#include "call_stat/call_stat_factory.h"
#include "media_channel/media_channel.h"
#include "services/engine_parts.h"
#include "transportmgr/transportmgr.h"
#include "transportmgr/version.h"
#include "voe/voice_engine.h"
#include "voe_wrap/voe_wrap.h"
#include "window/render/layoutmgr.h"

namespace {

// The parts of the engine this plug-in provides: the call-window layout
// manager, the transport manager with the version texts it announces, the
// voice engine with its wrapper and codec list, each peer's media channel and
// the call statistics collector.
class PluginEngineParts : public voip::EngineParts {
 public:
  std::unique_ptr<layout::TLayoutManager> CreateLayoutManager(layout::LayoutMgrObserver& observer,
                                                              voip::SystemObjects*, bool) override {
    return std::make_unique<layout::LayoutManagerImpl>(observer);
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
  // Every real peer's media: without a voice engine the call runs without.
  std::unique_ptr<voip::MediaChannel> CreateMediaChannel(voip::VoEWrap* voice, voip::ViEWrap* video, int callId,
                                                         bool audioOnly, const std::string& peer,
                                                         voip::MediaChannelObserver& observer,
                                                         layout::TLayoutManager* frames) override {
    if (!voice) return nullptr;
    return std::make_unique<voip::MediaChannelImpl>(*voice, video, callId, audioOnly, peer, observer, frames);
  }
  std::unique_ptr<voip::call_stat::CallStatInt> CreateCallStat() override {
    return voip::call_stat::CreateCallStatImpl();
  }
  std::unique_ptr<webrtc::DeviceMonitoringModule> CreateDeviceMonitoring(bool flag) override {
    return webrtc::DeviceMonitoringModule::CreateDeviceMonitoring(flag);
  }
};

PluginEngineParts g_pluginParts;

}  // namespace

MyModule::MyModule() {
  CV_OUT("pid = %d\n", static_cast<int>(getpid()));
  bridge_ = std::make_unique<NaclBridge>();
  bridge_->setListener(this);
}

MyModule::~MyModule() {
  destroyVoipWrapper();
  bridge_.reset();
  instances_.clear();
}

pp::Instance* MyModule::CreateInstance(PP_Instance instance) { return new MyInstance(instance); }

void MyModule::onNaclBridgeMessage(const json& data, bool expectsReply, std::function<void(json&)> reply) {
  ModuleCommandTarget target(*this);
  dispatchPageCommand(target, data, expectsReply, reply);
}

void MyModule::onNaclBridgeReply(const json& message, int seq) {
  std::fprintf(stdout, "reply received; seq=%d, message=%s\n", seq, message.dump().c_str());
}

void MyModule::initVoipWrapper(std::string& dataFolder) {
  if (voipWrapper_) return;
  // The bridge outlives the wrapper (the destructor destroys the wrapper first).
  NaclBridge* bridge = bridge_.get();
  // Parts a test has put in place stay; otherwise the engine gets ours.
  if (voip::EngineParts* previous = voip::SetEngineParts(&g_pluginParts)) voip::SetEngineParts(previous);
  voipWrapper_ = new VoipWrapper(dataFolder, [bridge](const json& message) { bridge->call(message); });
}

void MyModule::destroyVoipWrapper() {
  if (!voipWrapper_) return;
  // Cleared before the engine goes, so nothing reaches a half-destroyed wrapper.
  VoipWrapper* wrapper = voipWrapper_;
  voipWrapper_ = nullptr;
  delete wrapper;
}

void MyModule::registerInstance(voip::PPInstanceType type, MyInstance* instance) { instances_[type] = instance; }

void MyModule::unregisterInstance(voip::PPInstanceType type) { instances_.erase(type); }

MyInstance* MyModule::getInstance(voip::PPInstanceType type) const {
  auto it = instances_.find(type);
  return it == instances_.end() ? nullptr : it->second;
}

void MyModule::onAddView(voip::PPInstanceType type) {
  ++viewCounter_;
  bridge_->call({{"command", "voip_viewAdded"}, {"views", viewCounter_}, {"type", static_cast<int32_t>(type)}});
}

void MyModule::onRemoveView(voip::PPInstanceType type) {
  // A removal without a matching add must not drive the count negative.
  if (viewCounter_ > 0) --viewCounter_;
  bridge_->call({{"command", "voip_viewRemoved"}, {"views", viewCounter_}, {"type", static_cast<int32_t>(type)}});
}

void MyModule::onResizeDone(voip::PPInstanceType type) {
  bridge_->call({{"command", "voip_resizeDone"}, {"type", static_cast<int32_t>(type)}});
}

MyModule* getMyModule() { return static_cast<MyModule*>(pp::Module::Get()); }

namespace pp {
Module* CreateModule() { return new MyModule(); }
}  // namespace pp
