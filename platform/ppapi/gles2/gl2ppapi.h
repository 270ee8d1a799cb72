// Binds the plug-in's gl* functions to the host. Each thread draws into the
// context it last made current with glSetCurrentContextPPAPI; the calls go to
// the host, which runs them on that context's own GPU thread.
#ifndef CORVANE_PPAPI_GLES2_GL2PPAPI_H_
#define CORVANE_PPAPI_GLES2_GL2PPAPI_H_

#include <GLES2/gl2.h>

#include "platform/ppapi/c/pp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// GL_TRUE when the host serves GLES2. May be called once per instance; the
// binding stays until the last matching glTerminatePPAPI.
GLboolean glInitializePPAPI(PPB_GetInterface get_browser_interface);
GLboolean glTerminatePPAPI(void);
void glSetCurrentContextPPAPI(PP_Resource context);
PP_Resource glGetCurrentContextPPAPI(void);

#ifdef __cplusplus
}
#endif

#endif
