/*
 * Loads the GLX entry points from libGL and reports the GLX version, or 0 with all pointers null.
 * The load is all or nothing: gladLoadGLX clears the pointers, looks up the listed functions,
 * queries the version through them, and finally requires GLX_ARB_create_context.
 */
#include "glx_loader.h"

#include <dlfcn.h>
#include <string.h>

#define GLX_FUNCTION(ret, name, params) PFN_glad_##name glad_##name = nullptr;
#include "glx_functions.inc"
#undef GLX_FUNCTION
// Kept apart from the list because its presence depends on an extension, not on the lookup.
PFN_glad_glXCreateContextAttribsARB glad_glXCreateContextAttribsARB = nullptr;

namespace
{

typedef void* (*GlxProcAddressFn)(const unsigned char*);

void ClearGlx()
{
#define GLX_FUNCTION(ret, name, params) glad_##name = nullptr;
#include "glx_functions.inc"
#undef GLX_FUNCTION
    glad_glXCreateContextAttribsARB = nullptr;
}

/// Whether the space-separated list holds the name as a whole word.
bool HasWord(const char* list, const char* name)
{
    size_t length = strlen(name);
    // In "GLX_ARB_create_context_profile GLX_ARB_create_context" the first hit is followed by '_',
    // so the search moves past it and accepts the second. A null list gives false.
    for (const char* at = list; at && (at = strstr(at, name)); at += length)
    {
        bool starts = at == list || at[-1] == ' ';
        bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends)
            return true;
    }
    return false;
}

}

extern "C" int gladLoadGLX(Display* display, int screen)
{
    ClearGlx();
    if (!display)
        return 0;
    // Opened once and never closed, so the pointers stay valid; a failed open is remembered too.
    static void* libGL = dlopen("libGL.so.1", RTLD_LAZY | RTLD_GLOBAL);
    if (!libGL)
        return 0;
    auto lookup = (GlxProcAddressFn)dlsym(libGL, "glXGetProcAddressARB");
    if (!lookup)
        return 0;
    bool complete = true;
#define GLX_FUNCTION(ret, name, params)                                                                                \
    glad_##name = (PFN_glad_##name)lookup((const unsigned char*)#name);                                                \
    complete = complete && glad_##name;
#include "glx_functions.inc"
#undef GLX_FUNCTION
    int major = 0, minor = 0;
    // The order matters: glXQueryVersion is called only once its pointer is known to be set.
    if (!complete || !glad_glXQueryVersion(display, &major, &minor))
    {
        ClearGlx();
        return 0;
    }
    // The address lookup answers every name, so the extension list decides whether the context maker exists.
    if (HasWord(glad_glXQueryExtensionsString(display, screen), "GLX_ARB_create_context"))
        glad_glXCreateContextAttribsARB =
            (PFN_glad_glXCreateContextAttribsARB)lookup((const unsigned char*)"glXCreateContextAttribsARB");
    if (!glad_glXCreateContextAttribsARB)
    {
        ClearGlx();
        return 0;
    }
    // GLX 1.4 returns 14.
    return major * 10 + minor;
}
