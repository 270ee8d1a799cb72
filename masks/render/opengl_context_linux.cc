#include "render/opengl_context_linux.h"

#include "gl_loader.h"
#include "glx_loader.h"

#include <X11/Xlib.h>

#include <mutex>

namespace mask {

namespace {

// X reports a refused request (a context version the server lacks, a
// configuration without a pbuffer) asynchronously through an error handler,
// whose default ends the process. While the context is made, errors are
// counted instead.
int g_x_errors = 0;

// The engine log may not exist yet when the context is made.
thread_local const char* g_failure = "";

int CountXError(Display*, XErrorEvent*) {
  ++g_x_errors;
  return 0;
}

// One connection to the default display serves every renderer of the
// process: closing it unloads Mesa's driver, and a renderer made again later
// (every mask engine start makes one) would otherwise pay for a new
// connection and driver load each time. It stays open until the plug-in
// ends (CloseSharedDisplay), because the driver's threads live as long.
std::mutex g_display_lock;
Display* g_display = nullptr;
// Contexts made on it and not destroyed yet.
int g_display_users = 0;

Display* AcquireDisplay() {
  std::lock_guard<std::mutex> lock(g_display_lock);
  if (!g_display)
    g_display = XOpenDisplay(nullptr);
  if (g_display)
    ++g_display_users;
  return g_display;
}

void ReleaseDisplay() {
  std::lock_guard<std::mutex> lock(g_display_lock);
  --g_display_users;
}

class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display) : display_(display) {
    g_x_errors = 0;
    previous_ = XSetErrorHandler(CountXError);
  }
  ~XErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  // Errors so far, after the server has answered every request made.
  bool Failed() {
    XSync(display_, False);
    return g_x_errors != 0;
  }

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

}  // namespace

const char* OpenGlContext::GetCreateFailure() { return g_failure; }

bool OpenGlContext::CloseSharedDisplay() {
  std::lock_guard<std::mutex> lock(g_display_lock);
  if (g_display_users)
    return false;
  if (g_display)
    XCloseDisplay(g_display);
  g_display = nullptr;
  return true;
}

OpenGlContext* OpenGlContext::CreateOpenGlContext(OpenGlContextObserver&) {
  g_failure = "";
  OpenGlContextLinux* context = new OpenGlContextLinux();
  if (!context->Init()) {
    delete context;
    return nullptr;
  }
  return context;
}

OpenGlContextLinux::~OpenGlContextLinux() {
  if (!display_)
    return;
  if (context_) {
    glad_glXMakeCurrent(display_, None, nullptr);
    glad_glXDestroyContext(display_, context_);
  }
  if (pbuffer_)
    glad_glXDestroyPbuffer(display_, pbuffer_);
  XSync(display_, False);
  ReleaseDisplay();
}

bool OpenGlContextLinux::Fail(const char* reason) {
  g_failure = reason;
  return false;
}

bool OpenGlContextLinux::Init() {
  XInitThreads();
  display_ = AcquireDisplay();
  if (!display_)
    return Fail("no X display");
  int screen = DefaultScreen(display_);
  if (gladLoadGLX(display_, screen) < 13)
    return Fail("no GLX 1.3 with GLX_ARB_create_context on the display");

  // GLX defaults: the server's first configuration. Under Xvfb it already
  // draws into pbuffers; elsewhere the first one that does is taken.
  const int defaults[] = {None};
  int count = 0;
  GLXFBConfig* configs = glad_glXChooseFBConfig(display_, screen, defaults, &count);
  GLXFBConfig config = nullptr;
  for (int i = 0; configs && i < count && !config; ++i) {
    int drawables = 0;
    if (glad_glXGetFBConfigAttrib(display_, configs[i], GLX_DRAWABLE_TYPE, &drawables) == Success &&
        (drawables & GLX_PBUFFER_BIT))
      config = configs[i];
  }
  if (!config) {
    if (configs)
      XFree(configs);
    return Fail("no frame-buffer configuration with the pbuffer bit");
  }

  bool refused = false;
  {
    XErrorTrap trap(display_);
    const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                              GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    context_ = glad_glXCreateContextAttribsARB(display_, config, nullptr, True, attributes);
    if (context_) {
      const int size[] = {GLX_PBUFFER_WIDTH, kPbufferWidth, GLX_PBUFFER_HEIGHT, kPbufferHeight, None};
      pbuffer_ = glad_glXCreatePbuffer(display_, config, size);
    }
    refused = trap.Failed();
  }
  XFree(configs);
  if (!context_)
    return Fail("no OpenGL 3.2 core context");
  if (!pbuffer_ || refused)
    return Fail("no 640 x 480 pbuffer");
  if (!glad_glXMakeContextCurrent(display_, pbuffer_, pbuffer_, context_))
    return Fail("the context cannot be made current");
  if (!gladLoadGL() || GLVersion.major * 10 + GLVersion.minor < 32)
    return Fail("the OpenGL 3.2 entry points cannot be loaded");
  return true;
}

}  // namespace mask
