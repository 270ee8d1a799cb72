#pragma once

// The host's side of the graphics device for programs that draw the 3D engine without the mask renderer (r3d-frame,
// script_runner --graphics, the graphics tests): makes an off-screen desktop GL context current on the calling
// thread, as the mask renderer does before it hands the device its window. GLX (the product's path, needs
// an X server such as Xvfb) or EGL surfaceless (no X server). Both draw into a pbuffer with RGBA8 colour and a
// 24-bit depth, 8-bit stencil buffer. Lives and dies on one thread.

#include <string>

struct GLHostOptions
{
    bool egl = false;
    /// A context without a profile request (for the GL2 path under a version override).
    bool legacy = false;
    int width = 640;
    int height = 480;
};

class GLHost
{
public:
    GLHost();
    ~GLHost();
    GLHost(const GLHost&) = delete;
    GLHost& operator=(const GLHost&) = delete;

    /// Creates the context and makes it current; false with Error() set when it cannot.
    bool Create(const GLHostOptions& options);
    const std::string& Error() const { return error_; }
    /// The address of a GL function through the API that made the context (never the engine's loader).
    void* GetProc(const char* name) const;
    /// Clears a pixel rectangle (bottom-left origin) of the pbuffer to a colour with raw GL.
    void ClearRect(int x, int y, int width, int height, float r, float g, float b, float a) const;

private:
    void Destroy();

    GLHostOptions options_;
    std::string error_;
    // GLX
    void* display_ = nullptr;
    unsigned long pbuffer_ = 0;
    void* glxContext_ = nullptr;
    // EGL
    void* eglDisplay_ = nullptr;
    void* eglSurface_ = nullptr;
    void* eglContext_ = nullptr;
};
