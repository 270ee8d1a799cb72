/*
 * Runs OpenGL ES on one dedicated thread per context, on top of an EGL display and function table
 * that all contexts share. start prepares the shared state once, launches the thread and waits
 * until its context and pbuffer exist. After that, exec carries work to the thread and blocks
 * until it is done; resize, swap and snapshot are built on it. swap stores a copy of the finished
 * pixels, which snapshot prefers to reading the surface again.
 */
#include "host/gpu_context.h"

#include <EGL/eglext.h>
#include <pthread.h>

namespace pphost {
namespace {

struct EglState {
  bool tried = false;
  bool ok = false;
  std::string error;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  GlesFunctions fns;
};

std::mutex g_eglMutex;
EglState g_egl;

// The included list expands the macro once per function. Loading ends at the first one not found
// and reports its full name, such as "glClearColor".
bool loadFunctions(GlesFunctions* f, std::string* missing) {
#define CVH_GLES2_FN(ret, name, ctx_params, params, args, ctx_args)                      \
  f->name = reinterpret_cast<decltype(f->name)>(eglGetProcAddress("gl" #name));          \
  if (!f->name) {                                                                          \
    *missing = "gl" #name;                                                                 \
    return false;                                                                          \
  }
#include "platform/ppapi/gles2/gles2_functions.inc"
#undef CVH_GLES2_FN
  return true;
}

// Mesa's surfaceless platform needs no X server; pbuffers work on it.
const EglState& egl() {
  std::lock_guard<std::mutex> lock(g_eglMutex);
  if (g_egl.tried) return g_egl;
  // Set before the work begins, so a failure is remembered as well: later calls return the same
  // error without trying again.
  g_egl.tried = true;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay)
    g_egl.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  // Falls back to the default display when the surfaceless platform is not offered or gives none.
  if (g_egl.display == EGL_NO_DISPLAY) g_egl.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0;
  if (g_egl.display == EGL_NO_DISPLAY || !eglInitialize(g_egl.display, &major, &minor)) {
    g_egl.error = "no EGL display";
    return g_egl;
  }
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                            EGL_NONE};
  EGLint count = 0;
  if (!eglChooseConfig(g_egl.display, attribs, &g_egl.config, 1, &count) || count < 1) {
    g_egl.error = "no EGL config with GLES2 pbuffers";
    return g_egl;
  }
  std::string missing;
  if (!loadFunctions(&g_egl.fns, &missing)) {
    g_egl.error = "GLES2 function missing: " + missing;
    return g_egl;
  }
  g_egl.ok = true;
  return g_egl;
}

}  // namespace

const GlesFunctions& GpuContext::gl() { return g_egl.fns; }

GpuContext::~GpuContext() {
  // There is no thread to stop if start was never called or failed on the shared EGL state.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    cv_.notify_all();
  }
  thread_.join();
}

bool GpuContext::start(int width, int height, std::string* error) {
  const EglState& state = egl();
  if (!state.ok) {
    *error = state.error;
    return false;
  }
  thread_ = std::thread(&GpuContext::threadMain, this, width, height);
  std::unique_lock<std::mutex> lock(mutex_);
  // The new thread sets started_ on success and on failure, so this wait ends either way. After a
  // failure the thread is still joinable, and the destructor joins it.
  cv_.wait(lock, [&] { return started_; });
  if (!startError_.empty()) {
    *error = startError_;
    return false;
  }
  return true;
}

void GpuContext::threadMain(int width, int height) {
  pthread_setname_np(pthread_self(), "pphost.gpu");
  // EGL keeps the bound API and the current context per thread, so this setup has to happen here
  // and not in start.
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  context_ = eglCreateContext(g_egl.display, g_egl.config, EGL_NO_CONTEXT, contextAttribs);
  bool ok = context_ != EGL_NO_CONTEXT && makeSurface(width, height);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ok) {
      startError_ = "cannot make an EGL context";
      stop_ = true;
    }
    started_ = true;
    cv_.notify_all();
  }
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      // Tests the queue and not stop_, so jobs already queued at shutdown still run and their
      // callers in exec are released.
      if (jobs_.empty()) break;
      job = jobs_.front();
      jobs_.pop_front();
    }
    (*job->fn)();
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock and the last use of the job, which lives on the stack of the waiting exec
    // call and is gone once that returns. The same condition variable serves start, exec and this
    // loop, hence notify_all.
    job->done = true;
    cv_.notify_all();
  }
  eglMakeCurrent(g_egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(g_egl.display, surface_);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(g_egl.display, context_);
  eglReleaseThread();
}

// A fresh surface is opaque black, so what the page shows before the first
// frame is defined.
bool GpuContext::makeSurface(int width, int height) {
  const EGLint attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(g_egl.display, g_egl.config, attribs);
  if (surface == EGL_NO_SURFACE) return false;
  // The old surface is given up only after the new one is current. If either step fails, the old
  // surface and its size stay in use.
  if (!eglMakeCurrent(g_egl.display, surface, surface, context_)) {
    eglDestroySurface(g_egl.display, surface);
    return false;
  }
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(g_egl.display, surface_);
  surface_ = surface;
  width_ = width;
  height_ = height;
  GLfloat saved[4];
  // The plug-in's own clear colour is saved and put back, so a resize does not change GL state it
  // relies on.
  gl().GetFloatv(GL_COLOR_CLEAR_VALUE, saved);
  gl().ClearColor(0, 0, 0, 1);
  gl().Clear(GL_COLOR_BUFFER_BIT);
  gl().ClearColor(saved[0], saved[1], saved[2], saved[3]);
  return true;
}

void GpuContext::exec(const std::function<void()>& fn) {
  // Work requested from the GPU thread itself runs at once; queued, it would wait for a thread
  // that is busy waiting.
  if (std::this_thread::get_id() == thread_.get_id()) {
    fn();
    return;
  }
  Job job{&fn};
  std::unique_lock<std::mutex> lock(mutex_);
  // Once the context is stopping, fn is not run, so callers need results that start out as
  // failure, as ok does in resize.
  if (stop_) return;
  jobs_.push_back(&job);
  cv_.notify_all();
  cv_.wait(lock, [&] { return job.done; });
}

int32_t GpuContext::resize(int width, int height) {
  if (width <= 0 || height <= 0) return PP_ERROR_BADARGUMENT;
  bool ok = false;
  exec([&] { ok = makeSurface(width, height); });
  return ok ? PP_OK : PP_ERROR_FAILED;
}

Frame GpuContext::readPixels() {
  Frame f;
  f.width = width_;
  f.height = height_;
  f.rgba.resize(static_cast<size_t>(width_) * height_ * 4);
  GLint alignment = 4;
  gl().GetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // Rows must be packed tightly to fit the buffer. At width 3 and height 2 it holds 24 bytes, but
  // an alignment of 8 would pad the first 12-byte row to 16 and write 28.
  gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl().ReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, f.rgba.data());
  gl().PixelStorei(GL_PACK_ALIGNMENT, alignment);
  return f;
}

void GpuContext::swap() {
  Frame f;
  exec([&] {
    gl().Finish();
    f = readPixels();
  });
  // Taken only after exec returns, so a snapshot of the previous frame need not wait for the GPU.
  std::lock_guard<std::mutex> lock(frameMutex_);
  presented_ = std::move(f);
  ++swaps_;
}

Frame GpuContext::snapshot() {
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    if (!presented_.rgba.empty()) return presented_;
  }
  // Nothing has been presented yet, so the live surface is read on the GPU thread.
  Frame f;
  exec([&] { f = readPixels(); });
  return f;
}

}  // namespace pphost
