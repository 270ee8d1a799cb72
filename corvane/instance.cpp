#include "corvane/instance.h"

#include <string>

#include "corvane/json_readers.h"
#include "corvane/log.h"
#include "corvane/module.h"
#include "platform/ppapi/cpp/module.h"
#include "platform/ppapi/cpp/var.h"
#include "platform/ppapi/gles2/gl2ppapi.h"

namespace {
constexpr int32_t kRenderFps = 23;
}

MyInstance::MyInstance(PP_Instance instance) : pp::Instance(instance), pp::Graphics3DClient(this), factory_(this) {}

MyInstance::~MyInstance() {
  // No callback of ours may start from here on; one running on the draw
  // thread is waited for.
  factory_.CancelAll();
  // The engine must not keep a window whose record, loop and surface are
  // about to go: take it out first (this waits for its draw thread).
  if (windowsInEngine_ > 0) {
    if (voip2::Voip2* voip = engine()) voip->WindowRemove(&record_);
    windowsInEngine_ = 0;
  }
  glTerminatePPAPI();
  releaseSurface();
  delete drawLoop_;
  drawLoop_ = nullptr;
  MyModule* module = getMyModule();
  if (type_ == voip::PPInstanceType_Main) {
    // Unbind first, so engine events from here on are queued rather than
    // posted through an instance that is going away.
    module->bridge().unsetPPInstance();
    module->destroyVoipWrapper();
  }
  if (type_ != voip::PPInstanceType_None) module->unregisterInstance(type_);
}

bool MyInstance::Init(uint32_t, const char*[], const char*[]) {
  record_.removeRequested = false;
  record_.removeCallback = nullptr;
  record_.viewSize = &viewSize_;
  record_.messageLoop = &drawLoop_;
  GLboolean result = glInitializePPAPI(pp::Module::Get()->get_browser_interface());
  if (!result) CV_OUT("[%d] glInitializePPAPI result=%d\n", type_, result);
  return true;
}

void MyInstance::DidChangeView(const pp::Rect& position, const pp::Rect&) {
  if (position.width() == 0 || position.height() == 0) return;
  {
    // A draw thread reads the size through the window record.
    pp::AutoLock lock(record_.contextLock);
    viewSize_ = position.size();
  }
  InitGraphics(0);
}

bool MyInstance::HandleInputEvent(const pp::InputEvent&) { return true; }

void MyInstance::HandleMessage(const pp::Var& message) {
  switch (type_) {
    case voip::PPInstanceType_None:
      handshake(message);
      return;
    case voip::PPInstanceType_Main:
      getMyModule()->bridge().handleMessage(message);
      return;
    case voip::PPInstanceType_Secondary:
      return;
  }
}

void MyInstance::handshake(const pp::Var& message) {
  if (!message.is_string()) {
    CV_ERR("[MyInstance::HandleMessage] message is not string\n");
    return;
  }
  json data;
  try {
    data = json::parse(message.AsString());
  } catch (const std::exception& e) {
    CV_ERR("[MyInstance::HandleMessage] json payload parser error: %s\n", CvText(e.what()).c_str());
    return;
  }
  const std::string instanceType = jsonGetString(data, "instance_type");
  std::string voipPath = jsonGetString(data, "voip_path");
  CV_OUT("voip_path = %s\n", CvText(voipPath).c_str());
  if (voipPath.find('\0') != std::string::npos) {
    // The folder would be cut at the zero byte: another folder than asked.
    CV_ERR("handshake refused: voip_path holds a zero byte\n");
    return;
  }

  MyModule* module = getMyModule();
  if (instanceType == "main") {
    type_ = voip::PPInstanceType_Main;
    module->bridge().setPPInstance(this);
    settings_.hidePreview = true;
    settings_.theme0AspectMode = 1;
    settings_.theme0LayoutType = 0;
    record_.renderFps = kRenderFps;
    module->initVoipWrapper(voipPath);
  } else if (instanceType == "secondary") {
    type_ = voip::PPInstanceType_Secondary;
    settings_.previewOnly = true;
    settings_.theme0LayoutType = 1;
    record_.renderFps = kRenderFps;
  } else {
    return;
  }
  record_.instanceType = type_;
  module->registerInstance(type_, this);
}
