// The instance's drawing surface in the build that draws through the host's
// GLES2: a Graphics3D context sized to the element.
#include "corvane/instance.h"
#include "corvane/log.h"
#include "corvane/module.h"
#include "platform/ppapi/cpp/core.h"
#include "platform/ppapi/cpp/module.h"
#include "platform/ppapi/gles2/gl2ppapi.h"

void MyInstance::InitGraphics(int32_t) {
  if (viewSize_.width() == 0 || viewSize_.height() == 0) {
    CV_ERR("[%d] wrong pluginSize: %dx%d\n", type_, viewSize_.width(), viewSize_.height());
    return;
  }
  if (context_) {
    if (drawLoop_) {
      drawLoop_->PostWork(factory_.NewCallback(&MyInstance::ResizeBuffersInDrawingThreadContext));
      return;
    }
    // A null context (the host gave none) has no buffers; the page still
    // hears about the new size.
    if (!context_->is_null()) context_->ResizeBuffers(viewSize_.width(), viewSize_.height());
    getMyModule()->onResizeDone(type_);
    return;
  }

  const int32_t attributes[] = {
      PP_GRAPHICS3DATTRIB_ALPHA_SIZE, 8,
      PP_GRAPHICS3DATTRIB_BLUE_SIZE, 8,
      PP_GRAPHICS3DATTRIB_GREEN_SIZE, 8,
      PP_GRAPHICS3DATTRIB_RED_SIZE, 8,
      PP_GRAPHICS3DATTRIB_DEPTH_SIZE, 0,
      PP_GRAPHICS3DATTRIB_STENCIL_SIZE, 0,
      PP_GRAPHICS3DATTRIB_SAMPLES, 0,
      PP_GRAPHICS3DATTRIB_SAMPLE_BUFFERS, 0,
      PP_GRAPHICS3DATTRIB_WIDTH, viewSize_.width(),
      PP_GRAPHICS3DATTRIB_HEIGHT, viewSize_.height(),
      PP_GRAPHICS3DATTRIB_NONE,
  };
  context_ = new pp::Graphics3D(this, attributes);
  if (context_->is_null()) {
    // The null context stays, so IsGLAvailable answers false from now on.
    CV_ERR("[%d] context is null\n", type_);
    return;
  }
  if (!BindGraphics(*context_)) {
    // The page cannot show this surface. Carry on without GL rather than
    // take the page's process down.
    CV_ERR("[%d] BindGraphics failed\n", type_);
    *context_ = pp::Graphics3D();
    return;
  }
  glSetCurrentContextPPAPI(context_->pp_resource());
  {
    pp::AutoLock lock(record_.contextLock);
    record_.context = context_;
  }
  CV_OUT("[%d] GL context initialized\n", type_);
}

bool MyInstance::IsGLAvailable() {
  if (!context_) InitGraphics(0);
  return context_ && !context_->is_null();
}

void MyInstance::Graphics3DContextLost() {
  releaseSurface();
  pp::Module::Get()->core()->CallOnMainThread(0, factory_.NewCallback(&MyInstance::InitGraphics));
}

void MyInstance::ResizeBuffersInDrawingThreadContext(int32_t result) {
  if (result != 0) CV_ERR("ResizeBuffersInDrawingThreadContext: result = %d\n", result);
  CV_OUT("MyInstance::ResizeBuffersInDrawingThreadContext\n");
  {
    // The main thread may have released the context after a loss; there is
    // then nothing to resize until it is made again at the new size.
    pp::AutoLock lock(record_.contextLock);
    if (record_.context) record_.context->ResizeBuffers(viewSize_.width(), viewSize_.height());
  }
  getMyModule()->onResizeDone(type_);
}

void MyInstance::releaseSurface() {
  {
    pp::AutoLock lock(record_.contextLock);
    record_.context = nullptr;
  }
  delete context_;
  context_ = nullptr;
}
