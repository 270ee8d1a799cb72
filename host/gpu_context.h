// One Graphics3D context: a Mesa EGL context (GLES2) with a pbuffer the size
// of the element, living on its own GPU thread. GL calls from any plug-in
// thread are carried to that thread and run there one at a time, the way a
// browser's command buffer works, so an EGL context never changes threads.
#ifndef CORVANE_HOST_GPU_CONTEXT_H_
#define CORVANE_HOST_GPU_CONTEXT_H_

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/ppapi/c/pp_types.h"

namespace pphost {

// Mesa's GLES2 entry points, reached through eglGetProcAddress so that the
// host never puts gl* symbols in the global scope next to the plug-in's.
struct GlesFunctions {
#define CVH_GLES2_FN(ret, name, ctx_params, params, args, ctx_args) ret(GL_APIENTRY* name) params = nullptr;
#include "platform/ppapi/gles2/gles2_functions.inc"
#undef CVH_GLES2_FN
};

// Pixels as GL reads them: RGBA, bottom row first.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

class GpuContext {
 public:
  explicit GpuContext(PP_Instance instance) : instance_(instance) {}
  ~GpuContext();
  GpuContext(const GpuContext&) = delete;
  GpuContext& operator=(const GpuContext&) = delete;

  // Starts the GPU thread and makes the context there.
  bool start(int width, int height, std::string* error);

  template <typename R, typename F>
  R call(F&& f) {
    if constexpr (std::is_void_v<R>) {
      exec([&] { f(gl()); });
    } else {
      R r{};
      exec([&] { r = f(gl()); });
      return r;
    }
  }

  int32_t resize(int width, int height);
  // Finishes the frame and keeps its pixels as what the page now shows.
  void swap();
  // The last frame shown, or what the surface holds when nothing was shown.
  Frame snapshot();

  void markLost() { lost_ = true; }
  bool lost() const { return lost_; }
  // The plug-in has been told of the loss (its handler has returned); until
  // then it cannot know, and a call on the context fails quietly, as in a
  // browser.
  void markLossNotified() { lossNotified_ = true; }
  bool lossNotified() const { return lossNotified_; }
  PP_Instance instance() const { return instance_; }
  int swapCount() const { return swaps_; }

 private:
  static const GlesFunctions& gl();
  void exec(const std::function<void()>& job);
  void threadMain(int width, int height);
  bool makeSurface(int width, int height);
  Frame readPixels();

  struct Job {
    const std::function<void()>* fn;
    bool done = false;
  };

  PP_Instance instance_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job*> jobs_;
  bool stop_ = false;
  bool started_ = false;
  std::string startError_;

  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
  int width_ = 0;
  int height_ = 0;
  std::atomic<bool> lost_{false};
  std::atomic<bool> lossNotified_{false};
  std::atomic<int> swaps_{0};
  std::mutex frameMutex_;
  Frame presented_;
};


}  // namespace pphost

#endif
