// The instance of the build that shows its call window without the host's
// GPU drawing (WINDOW_RENDER_EGL; included through instance.h). It owns an
// off-screen EGL pbuffer with an OpenGL ES 2 context, made with Mesa's
// EGL, and a host 2D context bound to the element. The window's draw thread
// renders each frame into the pbuffer, reads it back and hands it to the 2D
// context; this instance makes and remakes those objects and publishes them
// through the view record.
//
// Threads: the host's main thread, except PrepareMainWindowRemove,
// MainWindowRemove, PrepareViewResizing and DoViewResizing, which run on the
// window's draw thread. The pbuffer, the 2D context and their size are
// replaced on the main thread only under the draw lock (webrtc::gDrawCS),
// which the draw thread holds while it uses them.
//
// Lifetime: the host destroys the instance on the main thread; the
// destructor takes the engine's window out first (which waits for its draw
// thread), then frees the 2D context, the loop and the EGL objects.
#ifndef CORVANE_INSTANCE_CPU_H_
#define CORVANE_INSTANCE_CPU_H_

// What this header declares depends on WINDOW_RENDER_EGL: a source compiled once for both window builds must not
// include it.
#if defined(WINDOW_RENDER_SHARED_OBJECT)
#error "a header that differs between the two window builds, included by a source compiled once for both"
#endif

#include <EGL/egl.h>

namespace pp {
class Graphics2D;
}

class MyInstance : public pp::Instance {
 public:
  explicit MyInstance(PP_Instance instance);
  ~MyInstance() override;

  bool Init(uint32_t argc, const char* argn[], const char* argv[]) override;
  using pp::Instance::DidChangeView;
  void DidChangeView(const pp::Rect& position, const pp::Rect& clip) override;
  bool HandleInputEvent(const pp::InputEvent& event) override;
  void HandleMessage(const pp::Var& message) override;

  // The draw thread's steps of a removal and of a resize, and the main
  // thread's; each a completion-callback target.
  void PrepareMainWindowRemove(int32_t result);
  void MainWindowRemove(int32_t result);
  void MainWindowRemove_MainThread(int32_t result);
  void ResizeEGLSurfaceAndGraphics2D(int32_t result);
  void RecreateGraphics2D(int32_t result);
  void GraphicsClearDone(int32_t result);
  void PrepareViewResizing(int32_t result);
  void DoViewResizing(int32_t result);
  void DoViewResizing_MainThread(int32_t result);

  // Makes the EGL objects and the first 2D context; nothing once they exist.
  // A display that does not initialise or offers no configuration leaves
  // graphics not ready, and the next view change tries again.
  void InitGraphics(int32_t result);
  // This build draws on the CPU: GL is always there.
  bool IsGLAvailable() { return true; }

  // Main thread: shows the call window, or starts its removal.
  void addView();
  void removeView();

  voip::PPInstanceType instanceType() const { return type_; }
  const pp::Size& viewSize() const { return viewSize_; }
  voip::SystemObjects& windowRecord() { return record_; }
  const InstanceWindowSettings& windowSettings() const { return settings_; }

 private:
  void handshake(const pp::Var& message);
  voip2::Voip2* engine() const;
  // The call window in the engine: added with this instance's settings, or
  // taken out (waiting for its draw thread).
  void windowToEngine();
  void windowFromEngine();
  // The module forgets the instance (and, for the main one, the bridge and
  // the engine wrapper go).
  void leaveModule();
  // With the draw lock held: a new pbuffer at the view size.
  void makeSurface();
  void releaseEGL();

  voip::PPInstanceType type_ = voip::PPInstanceType_None;
  // The last non-empty size the host gave.
  pp::Size viewSize_;
  pp::CompletionCallbackFactory<MyInstance, pp::ThreadSafeThreadTraits> factory_;
  pp::Graphics2D* context_ = nullptr;
  bool graphicsReady_ = false;
  bool viewChanging_ = false;
  EGLDisplay eglDisplay_ = EGL_NO_DISPLAY;
  EGLConfig eglConfig_ = nullptr;
  EGLSurface eglSurface_ = EGL_NO_SURFACE;
  EGLContext eglContext_ = EGL_NO_CONTEXT;
  voip::SystemObjects record_;
  InstanceWindowSettings settings_;
  pp::MessageLoop* drawLoop_ = nullptr;
  pp::CompletionCallback removeCallback_;
  pp::CompletionCallback resizeCallback_;
  // The size the pbuffer and the 2D context were made at: the size the
  // draw thread renders at (the record points here). The view size may
  // already be newer while a resize waits for the draw thread.
  pp::Size drawnSize_;
  // As in the other build: windows this instance has in the engine, and
  // whether a removal is under way.
  int windowsInEngine_ = 0;
  bool removePending_ = false;
};

#endif
