// The plug-in's gl* entry points: each forwards the call with the thread's
// current context to the host's GLES2 interface. The library exports none of
// them, so they never interpose on the host's own GL.
#include <atomic>

#include "platform/ppapi/c/ppb.h"
#include "platform/ppapi/gles2/gl2ppapi.h"

namespace {

std::atomic<const PPB_OpenGLES2*> g_gles2{nullptr};
std::atomic<int> g_bindings{0};
thread_local PP_Resource t_context = 0;

}  // namespace

extern "C" {

GLboolean glInitializePPAPI(PPB_GetInterface get_browser_interface) {
  if (!get_browser_interface) return GL_FALSE;
  auto gles2 = static_cast<const PPB_OpenGLES2*>(get_browser_interface(PPB_OPENGLES2_INTERFACE));
  if (!gles2) return GL_FALSE;
  g_gles2.store(gles2);
  g_bindings.fetch_add(1);
  return GL_TRUE;
}

GLboolean glTerminatePPAPI(void) {
  // The table stays: other instances may still draw, and the host's table
  // outlives the module anyway.
  int before = g_bindings.load();
  while (before > 0 && !g_bindings.compare_exchange_weak(before, before - 1)) {
  }
  return GL_TRUE;
}

void glSetCurrentContextPPAPI(PP_Resource context) { t_context = context; }

PP_Resource glGetCurrentContextPPAPI(void) { return t_context; }

#define CVH_GLES2_FN(ret, name, ctx_params, params, args, ctx_args) \
  ret GL_APIENTRY gl##name params {                                 \
    const PPB_OpenGLES2* gles2 = g_gles2.load();                    \
    if (!gles2) return static_cast<ret>(0);                         \
    PP_Resource ctx = t_context;                                    \
    return gles2->name ctx_args;                                    \
  }
#include "platform/ppapi/gles2/gles2_functions.inc"
#undef CVH_GLES2_FN

}  // extern "C"
