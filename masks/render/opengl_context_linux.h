// The X11/GLX implementation of the mask renderer's off-screen context (see
// opengl_context.h for ownership and thread). Push and pop do nothing: Init
// makes the context current once, and it stays current on its thread. It
// keeps no observer and never reports a disable. The display connection is
// the process's one, opened by the first context and kept until the
// plug-in closes it.
#ifndef MASKS_RENDER_OPENGL_CONTEXT_LINUX_H_
#define MASKS_RENDER_OPENGL_CONTEXT_LINUX_H_

#include "render/opengl_context.h"

typedef struct _XDisplay Display;
typedef struct __GLXcontextRec* GLXContext;
typedef unsigned long XID;

namespace mask {

class OpenGlContextLinux : public OpenGlContext {
 public:
  static constexpr int kPbufferWidth = 640;
  static constexpr int kPbufferHeight = 480;

  OpenGlContextLinux() = default;
  ~OpenGlContextLinux() override;

  bool PushContext() override { return true; }
  bool PopContext() override { return true; }
  // Each step of the set-up checked; false at the first that fails.
  bool Init() override;

 private:
  bool Fail(const char* reason);

  GLXContext context_ = nullptr;
  XID pbuffer_ = 0;
  Display* display_ = nullptr;
};

}  // namespace mask

#endif  // MASKS_RENDER_OPENGL_CONTEXT_LINUX_H_
