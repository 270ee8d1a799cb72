// The instance of the build that draws through the host's GLES2: its
// life and its view.
#include "corvane/instance.h"

#include "corvane/log.h"
#include "corvane/module.h"
#include "platform/ppapi/cpp/module.h"
#include "platform/ppapi/gles2/gl2ppapi.h"

MyInstance::MyInstance(PP_Instance instance) : pp::Instance(instance), pp::Graphics3DClient(this), factory_(this) {}

MyInstance::~MyInstance() {
  // No callback of ours may start from here on; one running on the draw
  // thread is waited for.
  factory_.CancelAll();
  // The engine must not keep a window whose record, loop and surface are
  // about to go: take it out first (this waits for its draw thread).
  windowFromEngine();
  glTerminatePPAPI();
  releaseSurface();
  delete drawLoop_;
  drawLoop_ = nullptr;
  leaveModule();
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
