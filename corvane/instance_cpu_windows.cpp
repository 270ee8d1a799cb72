// The call window of the build that draws through EGL into host 2D images:
// added on the page's command, removed through a hand-off between the main
// thread and the window's draw thread; the element is cleared to an
// all-zero image once the window is gone.
#include <cstring>

#include "corvane/instance.h"
#include "corvane/log.h"
#include "corvane/module.h"
#include "platform/ppapi/cpp/graphics_2d.h"
#include "platform/ppapi/cpp/image_data.h"
#include "window/render/drawing_thread.h"

void MyInstance::addView() {
  CV_OUT("[%d] addView\n", type_);
  viewChanging_ = true;
  ResizeEGLSurfaceAndGraphics2D(0);
  getMyModule()->onAddView(type_);
  if (!drawLoop_) drawLoop_ = new pp::MessageLoop(this);
  windowToEngine();
  viewChanging_ = false;
}

void MyInstance::removeView() {
  CV_OUT("[%d] removeView\n", type_);
  if (!drawLoop_) {
    // Nothing shown, nothing to remove; a flag left set would drop every
    // later resize.
    viewChanging_ = false;
    return;
  }
  if (removePending_) {
    CV_ERR("[%d] removeView: a removal is already under way\n", type_);
    return;
  }
  viewChanging_ = true;
  removePending_ = true;
  if (windowsInEngine_ == 0) {
    // No engine took the window, so no draw thread runs the loop to confirm.
    MainWindowRemove_MainThread(0);
    return;
  }
  drawLoop_->PostWork(factory_.NewCallback(&MyInstance::PrepareMainWindowRemove), 0);
}

void MyInstance::MainWindowRemove_MainThread(int32_t) {
  CV_OUT("[%d] MainWindowRemove_MainThread\n", type_);
  windowFromEngine();
  getMyModule()->onRemoveView(type_);
  viewChanging_ = false;
  delete drawLoop_;
  drawLoop_ = nullptr;
  removePending_ = false;
  record_.removeCallback = nullptr;
  {
    webrtc::CriticalSectionScoped draw(webrtc::gDrawCS);
    if (eglSurface_ != EGL_NO_SURFACE) eglDestroySurface(eglDisplay_, eglSurface_);
    eglSurface_ = EGL_NO_SURFACE;
    record_.eglSurface = EGL_NO_SURFACE;
  }
  if (!context_) return;
  // The host does not zero a new image; its rows may be padded.
  pp::ImageData image(this, PP_IMAGEDATAFORMAT_RGBA_PREMUL, context_->size(), false);
  if (!image.data()) {
    CV_ERR("[%d] MainWindowRemove_MainThread: no image to clear the area with\n", type_);
    return;
  }
  std::memset(image.data(), 0, static_cast<size_t>(image.stride()) * static_cast<size_t>(image.size().height()));
  context_->ReplaceContents(&image);
  pp::CompletionCallback cleared = factory_.NewCallback(&MyInstance::GraphicsClearDone);
  const int32_t flushed = context_->Flush(cleared);
  // A refused flush never completes: report it as its completion would.
  if (flushed != PP_OK_COMPLETIONPENDING) cleared.Run(flushed);
}

void MyInstance::GraphicsClearDone(int32_t result) {
  CV_OUT("[%d] GraphicsClearDone\n", type_);
  if (result != 0) CV_ERR("GraphicsClearDone: result = %d\n", result);
}
