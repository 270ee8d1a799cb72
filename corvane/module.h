// The plug-in's one module: makes the instances, owns the page bridge and the
// engine wrapper, and keeps the registry of instances by role.
//
// Threads: the registry, the wrapper and the view count are used on the
// host's main thread only; other threads reach only the bridge through it.
#ifndef CORVANE_MODULE_H_
#define CORVANE_MODULE_H_

#include <map>
#include <memory>
#include <string>

#include "corvane/nacl_bridge.h"
#include "window/render/instance_type.h"
#include "platform/ppapi/cpp/module.h"

class MyInstance;
class VoipWrapper;

class MyModule : public pp::Module, public NaclBridgeListener {
 public:
  MyModule();
  ~MyModule() override;

  pp::Instance* CreateInstance(PP_Instance instance) override;
  // The page's commands, carried out by the dispatcher (page_commands.h).
  void onNaclBridgeMessage(const json& data, bool expectsReply, std::function<void(json&)> reply) override;
  void onNaclBridgeReply(const json& message, int seq) override;

  void initVoipWrapper(std::string& dataFolder);
  void destroyVoipWrapper();
  VoipWrapper* voipWrapper() const { return voipWrapper_; }

  void registerInstance(voip::PPInstanceType type, MyInstance* instance);
  void unregisterInstance(voip::PPInstanceType type);
  // The registered instance of that role, or null.
  MyInstance* getInstance(voip::PPInstanceType type) const;

  void onAddView(voip::PPInstanceType type);
  void onRemoveView(voip::PPInstanceType type);
  void onResizeDone(voip::PPInstanceType type);

  NaclBridge& bridge() { return *bridge_; }
  int32_t viewCounter() const { return viewCounter_; }

 private:
  std::unique_ptr<NaclBridge> bridge_;
  VoipWrapper* voipWrapper_ = nullptr;
  std::map<voip::PPInstanceType, MyInstance*> instances_;
  int32_t viewCounter_ = 0;
};

// The process's module; also used from "voip.s" and draw threads to reach the
// bridge.
MyModule* getMyModule();

#endif
