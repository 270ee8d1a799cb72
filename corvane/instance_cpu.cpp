// The instance of the build that draws through EGL into host 2D images: its
// life, its EGL objects and 2D contexts, and the view-size protocol.
#include "corvane/instance.h"
#include "corvane/log.h"
#include "corvane/module.h"
#include "platform/ppapi/cpp/graphics_2d.h"
#include "platform/ppapi/cpp/module.h"
#include "window/render/drawing_thread.h"

namespace {

constexpr EGLint kConfigAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                        EGL_NONE};
constexpr EGLint kContextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};

}  // namespace

MyInstance::MyInstance(PP_Instance instance) : pp::Instance(instance), factory_(this) {}

MyInstance::~MyInstance() {
  // No callback of ours may start from here on; one running on the draw
  // thread is waited for.
  factory_.CancelAll();
  // The engine's window reads the record and draws on the loop and the
  // surfaces: it goes first (this waits for its draw thread).
  windowFromEngine();
  {
    webrtc::CriticalSectionScoped draw(webrtc::gDrawCS);
    record_.graphics2d = nullptr;
    delete context_;
    context_ = nullptr;
  }
  delete drawLoop_;
  drawLoop_ = nullptr;
  releaseEGL();
  leaveModule();
}

bool MyInstance::Init(uint32_t, const char*[], const char*[]) {
  record_.instance = this;
  record_.viewSize = &drawnSize_;
  record_.messageLoop = &drawLoop_;
  record_.removeRequested = false;
  record_.resizeRequested = false;
  record_.removeCallback = nullptr;
  record_.resizeCallback = nullptr;
  return true;
}

void MyInstance::DidChangeView(const pp::Rect& position, const pp::Rect&) {
  if (position.width() == 0 || position.height() == 0) return;
  const bool changed = position.size() != viewSize_;
  viewSize_ = position.size();
  if (!graphicsReady_) {
    InitGraphics(0);
    return;
  }
  if (!changed) return;
  if (!drawLoop_) {
    ResizeEGLSurfaceAndGraphics2D(0);
    getMyModule()->onResizeDone(type_);
    return;
  }
  if (viewChanging_) {
    CV_OUT("[%d] WARNING: view is removing or adding right now; skip resizing\n", type_);
    return;
  }
  drawLoop_->PostWork(factory_.NewCallback(&MyInstance::PrepareViewResizing), 0);
}

void MyInstance::InitGraphics(int32_t) {
  if (graphicsReady_) return;
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
    CV_ERR("[%d] eglInitialize failed (0x%x): no graphics until the next view change\n", type_,
           static_cast<unsigned>(eglGetError()));
    return;
  }
  eglBindAPI(EGL_OPENGL_ES_API);
  EGLint count = 0;
  EGLBoolean result = eglChooseConfig(display, kConfigAttributes, nullptr, 1, &count);
  CV_OUT("eglChooseConfig test iConfigs=%d result=%d\n", count, result);
  EGLConfig config = nullptr;
  count = 0;
  result = eglChooseConfig(display, kConfigAttributes, &config, 1, &count);
  if (!result || count != 1) {
    // Nothing to make a surface with: a later view change tries again.
    CV_ERR("[%d] Warning: eglChooseConfig(): config not found, iConfigs=%d, result=%d\n", type_, count, result);
    return;
  }
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, kContextAttributes);
  if (context == EGL_NO_CONTEXT) {
    CV_ERR("[%d] EGL context error (0x%x): no graphics until the next view change\n", type_,
           static_cast<unsigned>(eglGetError()));
    return;
  }
  webrtc::CriticalSectionScoped draw(webrtc::gDrawCS);
  eglDisplay_ = display;
  eglConfig_ = config;
  eglContext_ = context;
  makeSurface();
  record_.eglDisplay = eglDisplay_;
  record_.eglContext = eglContext_;
  RecreateGraphics2D(0);
  graphicsReady_ = true;
}

void MyInstance::makeSurface() {
  if (eglSurface_ != EGL_NO_SURFACE) eglDestroySurface(eglDisplay_, eglSurface_);
  eglSurface_ = EGL_NO_SURFACE;
  const EGLint attributes[] = {EGL_WIDTH, viewSize_.width(), EGL_HEIGHT, viewSize_.height(), EGL_NONE};
  if (eglDisplay_ != EGL_NO_DISPLAY)
    eglSurface_ = eglCreatePbufferSurface(eglDisplay_, eglConfig_, attributes);
  if (eglSurface_ == EGL_NO_SURFACE) CV_ERR("[%d] EGL surface error\n", type_);
  record_.eglSurface = eglSurface_;
  drawnSize_ = viewSize_;
}

void MyInstance::ResizeEGLSurfaceAndGraphics2D(int32_t result) {
  if (result != 0) CV_OUT("[%d] ResizeEGLSurfaceAndGraphics2D: result = %d\n", type_, result);
  // The pbuffer and the 2D context change together: the draw thread never
  // sees one of the new size beside one of the old.
  webrtc::CriticalSectionScoped draw(webrtc::gDrawCS);
  makeSurface();
  RecreateGraphics2D(0);
}

void MyInstance::RecreateGraphics2D(int32_t result) {
  if (result != 0) CV_OUT("[%d] RecreateGraphics2D: result = %d\n", type_, result);
  webrtc::CriticalSectionScoped draw(webrtc::gDrawCS);
  auto* fresh = new pp::Graphics2D(this, drawnSize_, true);
  const char* failed = nullptr;
  if (fresh->is_null())
    failed = "!context_->is_null()";
  else if (!BindGraphics(*fresh))
    failed = "BindGraphics(*context_)";
  if (failed) {
    // The draw thread waits for a context until a later resize or add.
    CV_ERR("[%d] RecreateGraphics2D failed: %s\n", type_, failed);
    delete fresh;
    fresh = nullptr;
  } else {
    CV_OUT("[%d] Graphics2D recreated (%dx%d).\n", type_, drawnSize_.width(), drawnSize_.height());
  }
  record_.graphics2d = fresh;
  delete context_;
  context_ = fresh;
}

void MyInstance::PrepareViewResizing(int32_t result) {
  CV_OUT("[%d] PrepareViewResizing\n", type_);
  if (result != 0) CV_OUT("[%d] result=%d\n", type_, result);
  // A resize already waiting takes the newest size anyway.
  if (record_.resizeRequested) return;
  record_.resizeRequested = true;
  resizeCallback_ = factory_.NewCallback(&MyInstance::DoViewResizing);
  record_.resizeCallback = &resizeCallback_;
}

void MyInstance::DoViewResizing(int32_t result) {
  CV_OUT("[%d] DoViewResizing\n", type_);
  if (result != 0) CV_OUT("[%d] result=%d\n", type_, result);
  record_.resizeCallback = nullptr;
  pp::MessageLoop::GetForMainThread().PostWork(factory_.NewCallback(&MyInstance::DoViewResizing_MainThread), 0);
}

void MyInstance::DoViewResizing_MainThread(int32_t) {
  CV_OUT("[%d] DoViewResizing_MainThread\n", type_);
  record_.resizeRequested = false;
  ResizeEGLSurfaceAndGraphics2D(0);
  getMyModule()->onResizeDone(type_);
  if (record_.resizeDoneCallback && drawLoop_) {
    drawLoop_->PostWork(*record_.resizeDoneCallback, 0);
    return;
  }
  CV_ERR("[%d] DoViewResizing: no callback!\n", type_);
}

void MyInstance::releaseEGL() {
  if (eglDisplay_ == EGL_NO_DISPLAY) return;
  {
    webrtc::CriticalSectionScoped draw(webrtc::gDrawCS);
    record_.eglSurface = EGL_NO_SURFACE;
    record_.eglContext = EGL_NO_CONTEXT;
    record_.eglDisplay = EGL_NO_DISPLAY;
  }
  // Not current on this thread; the draw threads have let go of it. The
  // display belongs to the process (the other instance, or the host, may
  // draw on it), so it is not terminated: that would end their contexts.
  if (eglSurface_ != EGL_NO_SURFACE) eglDestroySurface(eglDisplay_, eglSurface_);
  if (eglContext_ != EGL_NO_CONTEXT) eglDestroyContext(eglDisplay_, eglContext_);
  eglSurface_ = EGL_NO_SURFACE;
  eglContext_ = EGL_NO_CONTEXT;
  eglDisplay_ = EGL_NO_DISPLAY;
  graphicsReady_ = false;
}
