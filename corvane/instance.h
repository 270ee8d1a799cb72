// One plug-in element: a main call window (the page's channel to the
// plug-in) or a secondary one (the local preview), chosen by the page's first
// message, the handshake. Owns the element's drawing surface.
//
// Threads: the host's main thread, except the drawing-loop callbacks, which
// run on the window's draw thread.
//
// The build that draws through EGL into host 2D images (WINDOW_RENDER_EGL)
// has its own instance, in instance_cpu.h.
#ifndef CORVANE_INSTANCE_H_
#define CORVANE_INSTANCE_H_

// What this header declares depends on WINDOW_RENDER_EGL: a source compiled once for both window builds must not
// include it.
#if defined(WINDOW_RENDER_SHARED_OBJECT)
#error "a header that differs between the two window builds, included by a source compiled once for both"
#endif

#include <cstdint>

#include "window/render/system_objects.h"
#include "engine/voip2.h"
#include "platform/ppapi/cpp/completion_callback.h"
#include "platform/ppapi/cpp/instance.h"
#include "platform/ppapi/cpp/rect.h"

// The window settings the handshake chooses for the engine's call window.
struct InstanceWindowSettings {
  bool hidePreview = false;
  bool previewOnly = false;
  int32_t theme0AspectMode = 0;
  int32_t theme0LayoutType = 0;
};

#if defined(WINDOW_RENDER_EGL)
#include "corvane/instance_cpu.h"
#else
#include "platform/ppapi/cpp/graphics_3d_client.h"

class MyInstance : public pp::Instance, public pp::Graphics3DClient {
 public:
  explicit MyInstance(PP_Instance instance);
  ~MyInstance() override;

  bool Init(uint32_t argc, const char* argn[], const char* argv[]) override;
  using pp::Instance::DidChangeView;
  void DidChangeView(const pp::Rect& position, const pp::Rect& clip) override;
  bool HandleInputEvent(const pp::InputEvent& event) override;
  void HandleMessage(const pp::Var& message) override;
  void Graphics3DContextLost() override;

  // Creates the surface, or resizes it to the view size.
  void InitGraphics(int32_t result);
  bool IsGLAvailable();
  // Draw thread: resizes the buffers between frames and tells the page.
  void ResizeBuffersInDrawingThreadContext(int32_t result);

  // Main thread: shows the call window (the engine's draw thread paints it
  // on this instance's drawing loop), or starts its removal.
  void addView();
  void removeView();
  // The removal hand-off: asked on the draw thread, confirmed there at the
  // next paint, finished on the main thread.
  void PrepareMainWindowRemove(int32_t result);
  void MainWindowRemove(int32_t result);
  void MainWindowRemove_MainThread(int32_t result);
  void GLClearDone(int32_t result);

  voip::PPInstanceType instanceType() const { return type_; }
  const pp::Size& viewSize() const { return viewSize_; }
  voip::SystemObjects& windowRecord() { return record_; }
  const InstanceWindowSettings& windowSettings() const { return settings_; }

 private:
  void handshake(const pp::Var& message);
  // Drops the surface: the draw thread sees no context from now on.
  void releaseSurface();
  // The engine, or null when there is none (yet, or any more).
  voip2::Voip2* engine() const;
  // The call window in the engine: added with this instance's settings, or
  // taken out (waiting for its draw thread).
  void windowToEngine();
  void windowFromEngine();
  // The module forgets the instance (and, for the main one, the bridge and
  // the engine wrapper go).
  void leaveModule();

  voip::PPInstanceType type_ = voip::PPInstanceType_None;
  pp::Size viewSize_;
  pp::CompletionCallbackFactory<MyInstance, pp::ThreadSafeThreadTraits> factory_;
  pp::Graphics3D* context_ = nullptr;
  voip::SystemObjects record_;
  InstanceWindowSettings settings_;
  pp::MessageLoop* drawLoop_ = nullptr;
  pp::CompletionCallback removeCallback_;
  // Windows this instance has in the engine, and whether a removal is under
  // way (a second request meanwhile is ignored: one removal at a time).
  int windowsInEngine_ = 0;
  bool removePending_ = false;
};

#endif  // WINDOW_RENDER_EGL

#endif
