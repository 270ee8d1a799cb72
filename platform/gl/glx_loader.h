#pragma once

// Run-time loader of the GLX entry points an off-screen context needs (the GLX half of the loader interface the 3D
// engine's hosts expect, gladLoadGLX). Owns one pointer per function below, filled from libGL.so.1 through
// glXGetProcAddressARB; links no GL library. Load on the thread that will own the context, before any GLX call, and
// again for another display. Not thread safe.

#include <X11/Xlib.h>
#include <GL/glx.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef GLXContext (*PFN_glad_glXCreateContextAttribsARB)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

#define GLX_FUNCTION(ret, name, params)                                                                                \
    typedef ret(*PFN_glad_##name) params;                                                                              \
    extern PFN_glad_##name glad_##name;
#include "glx_functions.inc"
#undef GLX_FUNCTION
extern PFN_glad_glXCreateContextAttribsARB glad_glXCreateContextAttribsARB;

/// Loads the pointers for the display's screen. Returns the GLX version as major * 10 + minor (13 or more is needed
/// for frame-buffer configurations and pbuffers) when every function is present and the server speaks GLX with the
/// GLX_ARB_create_context extension, else 0 (and every pointer null).
int gladLoadGLX(Display* display, int screen);

#ifdef __cplusplus
}
#endif
