/*
 * Fills a table of OpenGL function pointers from whichever window-system API has a current
 * context. gladLoadGL picks the address lookup and hands it to gladLoadGLLoader, which clears the
 * old state, reads the version, collects the extension names and only then decides, entry by
 * entry, which pointers to fill. The pointers, the extension set and GLVersion are process-wide
 * and describe the last load, so a second load replaces them for every caller.
 */
#include "gl_loader.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <type_traits>

struct gladGLversionStruct GLVersion = {0, 0};

#define GL_FUNCTION(version, extension, ret, name, params) PFN_glad_##name glad_##name = nullptr;
#include "gl_functions.inc"
#undef GL_FUNCTION

// Every listed function is reached through its pointer: a name missing from the header's redirections would call
// the library's exported symbol and bypass the version gate.
#define GL_FUNCTION(version, extension, ret, name, params)                                                             \
    static_assert(std::is_same<decltype(name), PFN_glad_##name>::value, #name " is not redirected");
#include "gl_functions.inc"
#undef GL_FUNCTION

namespace
{

struct Entry
{
    // Lowest context version as major * 10 + minor, 33 for 3.3; not consulted when extension is
    // set.
    int version;
    // Null for a core function, which is then gated by version alone.
    const char* extension;
    const char* name;
    void** pointer;
};

// The # and ## operators take their argument unexpanded, so the header's redirection of glClear to
// glad_glClear does not reach the string: the lookup still asks for "glClear".
const Entry kEntries[] = {
#define GL_FUNCTION(version, extension, ret, name, params) {version, extension, #name, (void**)&glad_##name},
#include "gl_functions.inc"
#undef GL_FUNCTION
};

// Core functions an older context may offer through an extension under another name.
struct Alias
{
    const char* extension;
    const char* name;
    // The core function's own pointer, so callers use one name whichever variant was found.
    void** pointer;
};

// Order is preference: the first alias to fill a pointer wins, as later ones skip a pointer that
// is set.
const Alias kAliases[] = {
    {"GL_ARB_draw_instanced", "glDrawElementsInstancedARB", (void**)&glad_glDrawElementsInstanced},
    {"GL_EXT_draw_instanced", "glDrawElementsInstancedEXT", (void**)&glad_glDrawElementsInstanced},
    {"GL_ARB_instanced_arrays", "glVertexAttribDivisorARB", (void**)&glad_glVertexAttribDivisor},
};

std::set<std::string>& Extensions()
{
    static std::set<std::string> extensions;
    return extensions;
}

void ClearAll()
{
    for (const Entry& entry : kEntries)
        *entry.pointer = nullptr;
    Extensions().clear();
    GLVersion.major = 0;
    GLVersion.minor = 0;
}

// "4.5 (Core Profile) Mesa 22.3.6", "2.1 Mesa 22.3.6": the leading major.minor.
bool ParseVersion(const char* text, int* major, int* minor)
{
    if (!text)
        return false;
    int a = 0, b = 0;
    // Text after the numbers is ignored, but text before them fails the match, so "OpenGL ES 3.2"
    // is rejected. The outputs are written only on success.
    if (sscanf(text, "%d.%d", &a, &b) != 2 || a <= 0 || b < 0)
        return false;
    *major = a;
    *minor = b;
    return true;
}

// Runs before the table is filled, so it fetches the functions it needs through load. From 3.0 on
// names are read one by one, because a core profile no longer offers the single GL_EXTENSIONS
// string.
void ReadExtensions(GLADloadproc load, int version)
{
    if (version >= 30)
    {
        auto getIntegerv = (PFN_glad_glGetIntegerv)load("glGetIntegerv");
        auto getStringi = (PFN_glad_glGetStringi)load("glGetStringi");
        if (!getIntegerv || !getStringi)
            return;
        // Stays 0 if the query fails, which leaves the set empty and extension functions null.
        GLint count = 0;
        getIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i)
        {
            const GLubyte* name = getStringi(GL_EXTENSIONS, (GLuint)i);
            if (name)
                Extensions().insert(reinterpret_cast<const char*>(name));
        }
        return;
    }
    // Not tested for null here: gladLoadGLLoader has already obtained glGetString from the same
    // lookup.
    auto getString = (PFN_glad_glGetString)load("glGetString");
    const char* list = reinterpret_cast<const char*>(getString(GL_EXTENSIONS));
    if (!list)
        return;
    const char* p = list;
    while (*p)
    {
        while (*p == ' ')
            ++p;
        const char* end = p;
        while (*end && *end != ' ')
            ++end;
        // Trailing spaces leave end equal to p, so no empty name is stored.
        if (end > p)
            Extensions().insert(std::string(p, end));
        p = end;
    }
}

typedef void* (*GetProcAddressFn)(const char*);
typedef void* (*GetCurrentContextFn)(void);

// gladLoadGL must set these before passing on GlxLoad or EglLoad, which call them without a check.
GetProcAddressFn glxLookup = nullptr;
GetProcAddressFn eglLookup = nullptr;

void* GlxLoad(const char* name) { return glxLookup(name); }
void* EglLoad(const char* name) { return eglLookup(name); }

}

int gladLoadGLLoader(GLADloadproc load)
{
    ClearAll();
    if (!load)
        return 0;
    auto getString = (PFN_glad_glGetString)load("glGetString");
    if (!getString)
        return 0;
    int major = 0, minor = 0;
    if (!ParseVersion(reinterpret_cast<const char*>(getString(GL_VERSION)), &major, &minor))
        return 0;
    // Capping the minor number keeps the order of versions: 4.10 becomes 49, not 50, which would
    // read as 5.0.
    int version = major * 10 + (minor > 9 ? 9 : minor);
    ReadExtensions(load, version);
    for (const Entry& entry : kEntries)
    {
        bool offered = entry.extension ? Extensions().count(entry.extension) > 0 : version >= entry.version;
        *entry.pointer = offered ? load(entry.name) : nullptr;
    }
    for (const Alias& alias : kAliases)
    {
        // Only fills what the version gate left null; a core pointer is not replaced.
        if (!*alias.pointer && Extensions().count(alias.extension))
            *alias.pointer = load(alias.name);
    }
    GLVersion.major = major;
    GLVersion.minor = minor;
    return 1;
}

int gladLoadGL(void)
{
    // The GLX library is the product's; the EGL one is looked up only among what the process already has loaded.
    static void* libGL = dlopen("libGL.so.1", RTLD_LAZY | RTLD_GLOBAL);
    if (libGL)
    {
        auto current = (GetCurrentContextFn)dlsym(libGL, "glXGetCurrentContext");
        glxLookup = (GetProcAddressFn)dlsym(libGL, "glXGetProcAddressARB");
        // Having the library is not enough: without a current GLX context the search goes on to
        // EGL.
        if (current && glxLookup && current())
            return gladLoadGLLoader(GlxLoad);
    }
    auto eglCurrent = (GetCurrentContextFn)dlsym(RTLD_DEFAULT, "eglGetCurrentContext");
    eglLookup = (GetProcAddressFn)dlsym(RTLD_DEFAULT, "eglGetProcAddress");
    if (eglCurrent && eglLookup && eglCurrent())
        return gladLoadGLLoader(EglLoad);
    // Drops pointers from an earlier load, which may belong to a context that is gone.
    ClearAll();
    return 0;
}

int gladHasExtension(const char* name)
{
    return name && Extensions().count(name) > 0;
}
