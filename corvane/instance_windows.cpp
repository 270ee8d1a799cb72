// The instance's call window: added to the engine on the page's command, and
// removed through a hand-off between the main thread and the window's draw
// thread, which runs this instance's drawing loop.
#include "corvane/instance.h"
#include "corvane/log.h"
#include "corvane/module.h"
#include "platform/ppapi/gles2/gl2ppapi.h"

void MyInstance::addView() {
  CV_OUT("[%d] addView\n", type_);
  if (!IsGLAvailable()) {
    CV_ERR("addView: GL is not available\n");
    return;
  }
  getMyModule()->onAddView(type_);
  if (!drawLoop_) drawLoop_ = new pp::MessageLoop(this);
  windowToEngine();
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

void MyInstance::MainWindowRemove_MainThread(int32_t) {
  CV_OUT("[%d] MainWindowRemove_MainThread\n", type_);
  windowFromEngine();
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
