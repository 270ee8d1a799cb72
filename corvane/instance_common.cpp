// The instance's parts the two builds share: the handshake that makes it
// the main or the secondary instance, the page's messages, and the draw
// thread's two steps of a window's removal.
#include "corvane/instance.h"

#include <string>

#include "corvane/json_readers.h"
#include "corvane/log.h"
#include "corvane/module.h"
#include "corvane/voip_wrapper.h"
#include "platform/ppapi/cpp/var.h"

namespace {
constexpr int32_t kRenderFps = 23;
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
    // The main window shows the peers only, unless the page asks for the
    // camera preview floating over them (picture in picture).
    settings_.hidePreview = true;
    if (jsonExists(data, "show_preview")) {
      if (data.at("show_preview").is_boolean())
        settings_.hidePreview = !data.at("show_preview").get<bool>();
      else
        CV_ERR("handshake: show_preview is not a boolean, the preview stays hidden\n");
    }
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

voip2::Voip2* MyInstance::engine() const {
  VoipWrapper* wrapper = getMyModule()->voipWrapper();
  return wrapper ? wrapper->engine() : nullptr;
}

void MyInstance::windowToEngine() {
  voip2::Voip2* voip = engine();
  if (!voip) {
    CV_ERR("[%d] addView: no engine to show the window\n", type_);
    return;
  }
  voip2::WindowSettings settings{};
  settings.hidePreview = settings_.hidePreview;
  settings.previewOnly = settings_.previewOnly;
  settings.themeTable[0].aspectMode = settings_.theme0AspectMode;
  settings.themeTable[0].layoutType = static_cast<voip2::LayoutType>(settings_.theme0LayoutType);
  voip->WindowAdd(&record_, settings);
  ++windowsInEngine_;
}

void MyInstance::windowFromEngine() {
  // Waits until the engine has stopped the window's draw thread.
  if (windowsInEngine_ == 0) return;
  if (voip2::Voip2* voip = engine()) voip->WindowRemove(&record_);
  windowsInEngine_ = 0;
}

void MyInstance::leaveModule() {
  MyModule* module = getMyModule();
  if (type_ == voip::PPInstanceType_Main) {
    // Unbind first, so engine events from here on are queued rather than
    // posted through an instance that is going away.
    module->bridge().unsetPPInstance();
    module->destroyVoipWrapper();
  }
  if (type_ != voip::PPInstanceType_None) module->unregisterInstance(type_);
}

void MyInstance::PrepareMainWindowRemove(int32_t result) {
  if (result != 0) CV_OUT("result=%d\n", result);
  CV_OUT("[%d] PrepareMainWindowRemove\n", type_);
  record_.removeRequested = true;
  removeCallback_ = factory_.NewCallback(&MyInstance::MainWindowRemove);
  record_.removeCallback = &removeCallback_;
}

void MyInstance::MainWindowRemove(int32_t result) {
  if (result != 0) CV_OUT("result=%d\n", result);
  CV_OUT("[%d] MainWindowRemove\n", type_);
  record_.removeRequested = false;
  pp::MessageLoop::GetForMainThread().PostWork(factory_.NewCallback(&MyInstance::MainWindowRemove_MainThread));
}
