#include "corvane/module.h"

#include <unistd.h>

#include "corvane/engine_parts.h"
#include "corvane/instance.h"
#include "corvane/log.h"
#include "corvane/module_commands.h"
#include "corvane/voip_wrapper.h"
#include "services/engine_parts.h"

MyModule::MyModule() {
  CV_OUT("pid = %d\n", static_cast<int>(getpid()));
  bridge_ = std::make_unique<NaclBridge>();
  bridge_->setListener(this);
}

MyModule::~MyModule() {
  destroyVoipWrapper();
  // The libraries' threads would outlive the module, and run code of a
  // library the host may unload with it.
  corvane::EndMaskEngineThreads();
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
  if (voip::EngineParts* previous = voip::SetEngineParts(&corvane::ProductEngineParts()))
    voip::SetEngineParts(previous);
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
