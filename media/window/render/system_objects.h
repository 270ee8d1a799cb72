// What a call window needs of the plug-in instance it draws in: the
// instance's graphics, message loop, view size and removal request. The
// plug-in bridge fills one per instance; its address is the call window's
// handle in the engine, and the window's draw thread reads it.
//
// The record has two layouts, one per way of drawing, chosen when the
// window library is built: the host's GLES2 surface, or (WINDOW_RENDER_EGL)
// an off-screen EGL pbuffer whose pixels are copied into a host 2D image.
#ifndef WINDOW_RENDER_SYSTEM_OBJECTS_H_
#define WINDOW_RENDER_SYSTEM_OBJECTS_H_

// What this header declares depends on WINDOW_RENDER_EGL: a source compiled once for both window builds must not
// include it.
#if defined(WINDOW_RENDER_SHARED_OBJECT)
#error "a header that differs between the two window builds, included by a source compiled once for both"
#endif

#include <cstdint>

#include "platform/ppapi/cpp/completion_callback.h"
#include "platform/ppapi/cpp/message_loop.h"
#include "platform/ppapi/cpp/rect.h"
#include "window/render/instance_type.h"

#if defined(WINDOW_RENDER_EGL)
#include <EGL/egl.h>

#include <atomic>

namespace pp {
class Graphics2D;
class Instance;
}  // namespace pp
#else
#include "platform/ppapi/cpp/graphics_3d.h"
#include "platform/ppapi/cpp/lock.h"
#endif

namespace voip {

#if defined(WINDOW_RENDER_EGL)

// The main thread (the instance) and the draw thread hand the record over
// by posting each next step to the other's loop. The surfaces (pbuffer, 2D
// context) and the size they were made at are written by the main thread
// only under the process-wide draw lock, which the draw thread holds while
// it uses them.
struct SystemObjects {
  PPInstanceType instanceType = PPInstanceType_None;
  int32_t renderFps = 0;
  pp::Instance* instance = nullptr;
  // Null until made, or when the host refused it: the view then waits.
  pp::Graphics2D* graphics2d = nullptr;
  EGLDisplay eglDisplay = EGL_NO_DISPLAY;
  EGLSurface eglSurface = EGL_NO_SURFACE;
  EGLContext eglContext = EGL_NO_CONTEXT;
  pp::MessageLoop** messageLoop = nullptr;
  pp::Size* viewSize = nullptr;
  bool removeRequested = false;
  // Set on the draw thread, cleared on the main thread while the draw
  // thread may be asked for the next resize.
  std::atomic<bool> resizeRequested{false};
  pp::CompletionCallback* removeCallback = nullptr;
  pp::CompletionCallback* resizeCallback = nullptr;
  // Left by the draw thread when it stops for a resize; the main thread
  // hands it back to the drawing loop once the surfaces are remade.
  pp::CompletionCallback* resizeDoneCallback = nullptr;
};

#else

struct SystemObjects {
  PPInstanceType instanceType = PPInstanceType_None;
  int32_t renderFps = 0;
  // Null while the instance has no usable context (before the first view,
  // and between a context loss and its re-creation). A draw thread holds
  // contextLock for a whole frame (context and *viewSize) and skips the
  // frame while this is null; the instance takes the lock before it
  // releases or replaces the context or changes the size.
  pp::Graphics3D* context = nullptr;
  pp::MessageLoop** messageLoop = nullptr;
  pp::Size* viewSize = nullptr;
  bool removeRequested = false;
  pp::CompletionCallback* removeCallback = nullptr;
  pp::Lock contextLock;
};

#endif

}  // namespace voip

#endif
