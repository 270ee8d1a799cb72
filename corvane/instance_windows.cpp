// The instance's call window: added to the engine on the page's command, and
// removed through a hand-off between the main thread and the window's draw
// thread, which runs this instance's drawing loop.
#include "corvane/instance.h"
#include "corvane/log.h"
#include "corvane/module.h"
#include "corvane/voip_wrapper.h"
#include "platform/ppapi/gles2/gl2ppapi.h"

voip2::Voip2* MyInstance::engine() const {
  VoipWrapper* wrapper = getMyModule()->voipWrapper();
  return wrapper ? wrapper->engine() : nullptr;
}

void MyInstance::addView() {
  CV_OUT("[%d] addView\n", type_);
  if (!IsGLAvailable()) {
    CV_ERR("addView: GL is not available\n");
    return;
  }
  getMyModule()->onAddView(type_);
  if (!drawLoop_) drawLoop_ = new pp::MessageLoop(this);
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

void MyInstance::removeView() {
  CV_OUT("[%d] removeView\n", type_);
  if (!IsGLAvailable()) {
    CV_ERR("removeView: GL is not available\n");
    return;
  }
  if (!drawLoop_) return;
  if (removePending_) {
    CV_ERR("[%d] removeView: a removal is already under way\n", type_);
    return;
  }
  removePending_ = true;
  if (windowsInEngine_ == 0) {
    // No engine took the window, so no draw thread runs the loop to confirm:
    // finish here.
    MainWindowRemove_MainThread(0);
    return;
  }
  drawLoop_->PostWork(factory_.NewCallback(&MyInstance::PrepareMainWindowRemove));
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

void MyInstance::MainWindowRemove_MainThread(int32_t) {
  CV_OUT("[%d] MainWindowRemove_MainThread\n", type_);
  // Waits until the engine has stopped the window's draw thread.
  if (windowsInEngine_ > 0) {
    if (voip2::Voip2* voip = engine()) voip->WindowRemove(&record_);
    windowsInEngine_ = 0;
  }
  getMyModule()->onRemoveView(type_);
  delete drawLoop_;
  drawLoop_ = nullptr;
  removePending_ = false;
  record_.removeCallback = nullptr;
  if (!context_ || context_->is_null()) return;
  glSetCurrentContextPPAPI(context_->pp_resource());
  glViewport(0, 0, viewSize_.width(), viewSize_.height());
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  context_->SwapBuffers(factory_.NewCallback(&MyInstance::GLClearDone));
}

void MyInstance::GLClearDone(int32_t result) {
  if (result != 0) CV_ERR("GLClearDone: result = %d\n", result);
}
