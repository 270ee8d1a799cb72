#include "gl_host.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>

#include <cstdlib>

namespace
{

GLXFBConfig ChooseMatchingDepth(Display* display, GLXFBConfig* configs, int count)
{
    for (int i = 0; i < count; ++i)
    {
        int bufferSize = 0;
        XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[i]);
        glXGetFBConfigAttrib(display, configs[i], GLX_BUFFER_SIZE, &bufferSize);
        const bool matches = !visual || visual->depth == bufferSize;
        if (visual)
            XFree(visual);
        if (matches)
            return configs[i];
    }
    return nullptr;
}

} // namespace

GLHost::GLHost() = default;

GLHost::~GLHost()
{
    Destroy();
}

bool GLHost::Create(const GLHostOptions& options)
{
    options_ = options;
    // Mesa's on-disk shader cache writes from a thread of its own that the driver stops only in its exit handler,
    // so that thread is still ending while the leak checker stops every thread at exit, which on a busy machine
    // fails the whole check; a program drawing a few frames gains nothing from the cache. (A caller's own choice
    // stands.)
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    if (!options.egl)
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
        {
            error_ = "cannot open the X display";
            return false;
        }
        display_ = display;
        static const int configAttribs[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                                            GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
                                            GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, None};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), configAttribs, &count);
        if (!configs || count < 1)
        {
            error_ = "no GLX pbuffer configuration";
            return false;
        }
        // Mesa's software rasteriser flushes a single-buffered pbuffer with PutImage at the depth of the
        // configuration's X visual, while the server made the pbuffer as deep as the colour buffer (32 bits with
        // alpha): on a 24-bit screen most RGBA8 configurations carry a 24-bit visual, and every flush through
        // them fails with BadMatch. Take one whose visual is as deep as its colour buffer.
        GLXFBConfig config = ChooseMatchingDepth(display, configs, count);
        XFree(configs);
        if (!config)
        {
            error_ = "no GLX pbuffer configuration whose visual is as deep as its colour buffer";
            return false;
        }
        const int pbufferAttribs[] = {GLX_PBUFFER_WIDTH, options.width, GLX_PBUFFER_HEIGHT, options.height, None};
        pbuffer_ = glXCreatePbuffer(display, config, pbufferAttribs);
        GLXContext context = nullptr;
        if (options.legacy)
            context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
        else
        {
            auto createContext = (PFNGLXCREATECONTEXTATTRIBSARBPROC)glXGetProcAddressARB(
                (const GLubyte*)"glXCreateContextAttribsARB");
            const int contextAttribs[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                                          GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
            if (createContext)
                context = createContext(display, config, nullptr, True, contextAttribs);
        }
        if (!pbuffer_ || !context)
        {
            error_ = "cannot create the GLX pbuffer or context";
            return false;
        }
        glxContext_ = context;
        if (!glXMakeContextCurrent(display, pbuffer_, pbuffer_, context))
        {
            error_ = "cannot make the GLX context current";
            return false;
        }
        return true;
    }

    auto getPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    EGLDisplay display = getPlatformDisplay ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                                                 nullptr)
                                            : EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
    {
        error_ = "cannot open the surfaceless EGL display";
        return false;
    }
    eglDisplay_ = display;
    static const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                           EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                           EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1)
    {
        error_ = "no EGL pbuffer configuration";
        return false;
    }
    const EGLint surfaceAttribs[] = {EGL_WIDTH, options.width, EGL_HEIGHT, options.height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
    eglBindAPI(EGL_OPENGL_API);
    const EGLint coreAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context =
        eglCreateContext(display, config, EGL_NO_CONTEXT, options.legacy ? nullptr : coreAttribs);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT)
    {
        error_ = "cannot create the EGL pbuffer or context";
        return false;
    }
    eglSurface_ = surface;
    eglContext_ = context;
    if (!eglMakeCurrent(display, surface, surface, context))
    {
        error_ = "cannot make the EGL context current";
        return false;
    }
    return true;
}

void* GLHost::GetProc(const char* name) const
{
    if (options_.egl)
        return (void*)eglGetProcAddress(name);
    return (void*)glXGetProcAddressARB((const GLubyte*)name);
}

void GLHost::ClearRect(int x, int y, int width, int height, float r, float g, float b, float a) const
{
    auto enable = (void (*)(GLenum))GetProc("glEnable");
    auto disable = (void (*)(GLenum))GetProc("glDisable");
    auto scissor = (void (*)(GLint, GLint, GLsizei, GLsizei))GetProc("glScissor");
    auto clearColor = (void (*)(GLfloat, GLfloat, GLfloat, GLfloat))GetProc("glClearColor");
    auto clear = (void (*)(GLbitfield))GetProc("glClear");
    enable(GL_SCISSOR_TEST);
    scissor(x, y, width, height);
    clearColor(r, g, b, a);
    clear(GL_COLOR_BUFFER_BIT);
    disable(GL_SCISSOR_TEST);
}

void GLHost::Destroy()
{
    if (display_)
    {
        Display* display = (Display*)display_;
        glXMakeContextCurrent(display, None, None, nullptr);
        if (glxContext_)
            glXDestroyContext(display, (GLXContext)glxContext_);
        if (pbuffer_)
            glXDestroyPbuffer(display, pbuffer_);
        // The display and the driver stay open until exit: closing unloads the driver, whose remaining
        // allocations could then not be told apart from our own leaks.
        display_ = nullptr;
    }
    if (eglDisplay_)
    {
        eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (eglContext_)
            eglDestroyContext(eglDisplay_, eglContext_);
        if (eglSurface_)
            eglDestroySurface(eglDisplay_, eglSurface_);
        eglDisplay_ = nullptr;
    }
}
