// A call window's paint in the build that draws off screen, timed from
// making the context current to the end of the flush call, beside a bare
// EGL program doing the same quad draw, read-back and flipping row copy into
// a padded image, in the same run. Prints ms a paint, the ratio (goal
// <= 1.1) and paints a second at 1280x720 (goal 23 on two cores).
//
// The host side is a stand-in that hands out padded images and completes a
// flush at once, so that only the plug-in's share is measured.
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/ppapi/cpp/graphics_2d.h"
#include "platform/ppapi/cpp/instance.h"
#include "platform/ppapi/cpp/module.h"
#include "window/render/drawing_thread.h"
#include "window/render/image_rows.h"
#include "window/render/render_view_pp.h"
#include "window/render/system_objects.h"

namespace {

// Measures one paint two ways and prints how they compare. main hands the module a table of host
// functions, opens EGL, then for each size calls oursMs and bareMs in turn and takes the median of
// their rounds. Both draw with the same Quad, each in a fresh context and pbuffer of its own. In
// oursMs the view's image and flush calls land in the fake host functions, which share the image
// map, one spare image and the last flush callback. The module must be initialised before oursMs
// builds its pp objects.
constexpr int kPadding = 36;  // as the test host pads its rows
constexpr int kSourceW = 640, kSourceH = 480;

// ---- the stand-in host

// A browser hands out images from a pool of shared memory; the stand-in
// keeps the last image's memory for the next one, not zeroed.
struct Image {
  // The pixels block is exactly bytes long, that is stride times height; imageCreate compares
  // bytes to decide whether a spare block can be used again.
  PP_ImageDataDesc desc{};
  size_t bytes = 0;
  std::unique_ptr<uint8_t[]> pixels;
};
std::map<PP_Resource, std::unique_ptr<Image>> g_images;
std::unique_ptr<Image> g_spare;
// Pre-incremented on use, so the first image is 101 and no image shares id 1, which areaCreate
// gives to the drawing area.
PP_Resource g_next = 100;
PP_CompletionCallback g_flushed{nullptr, nullptr, 0};

void addRef(PP_Resource) {}
// Since addRef counts nothing, the first release of an image retires it: its memory moves to the
// spare slot, freeing whatever was there. Ids outside the map, such as the area's 1, are ignored.
void release(PP_Resource r) {
  auto it = g_images.find(r);
  if (it == g_images.end()) return;
  g_spare = std::move(it->second);
  g_images.erase(it);
}
// The work is dropped, not queued, so a callback passed here never runs.
void onMain(int32_t, PP_CompletionCallback, int32_t) {}
PP_Bool isMain() { return PP_TRUE; }
const PPB_Core kCore = {addRef, release, onMain, isMain};
void varRef(PP_Var) {}
PP_Var varFrom(const char*, uint32_t) { return PP_Var{}; }
const char* varTo(PP_Var, uint32_t* len) {
  *len = 0;
  return "";
}
const PPB_Var kVar = {varRef, varRef, varFrom, varTo};
PP_Bool bind(PP_Instance, PP_Resource) { return PP_TRUE; }
const PPB_Instance kInstance = {bind};

PP_Bool formatOk(int32_t) { return PP_TRUE; }
PP_Resource imageCreate(PP_Instance, int32_t format, const PP_Size* size, PP_Bool) {
  // The stride is wider than the visible row: at 1280 pixels it is 1280 * 4 + 36 = 5156 bytes, so
  // a copy has to advance by the stride, not by the width.
  const PP_ImageDataDesc desc{format, *size, size->width * 4 + kPadding};
  const size_t bytes = static_cast<size_t>(desc.stride) * size->height;
  // The spare is taken only when its byte count matches exactly. On a mismatch it stays in its
  // slot until the next release replaces it, and a new block is made.
  std::unique_ptr<Image> image = g_spare && g_spare->bytes == bytes ? std::move(g_spare) : std::make_unique<Image>();
  // Plain new leaves the bytes unset, where make_unique would clear them and add work that the
  // timed paint would pay for.
  if (!image->pixels) image->pixels.reset(new uint8_t[bytes]);
  image->desc = desc;
  image->bytes = bytes;
  g_images[++g_next] = std::move(image);
  return g_next;
}
PP_Bool isImage(PP_Resource r) { return g_images.count(r) ? PP_TRUE : PP_FALSE; }
PP_Bool describe(PP_Resource r, PP_ImageDataDesc* desc) {
  // The lookup comes first because operator[] on an unknown id would insert a null image and the
  // next line would dereference it.
  if (!g_images.count(r)) return PP_FALSE;
  *desc = g_images[r]->desc;
  return PP_TRUE;
}
void* map(PP_Resource r) { return g_images.count(r) ? g_images[r]->pixels.get() : nullptr; }
void unmap(PP_Resource) {}
const PPB_ImageData kImageData = {formatOk, imageCreate, isImage, describe, map, unmap};

PP_Resource areaCreate(PP_Instance, const PP_Size*, PP_Bool) { return 1; }
PP_Bool isArea(PP_Resource r) { return r == 1 ? PP_TRUE : PP_FALSE; }
PP_Bool describeArea(PP_Resource, PP_Size*, PP_Bool*) { return PP_TRUE; }
// Nothing is copied or kept here, so the cost of the host taking over an image stays out of the
// figures.
void replace(PP_Resource, PP_Resource) {}
// Only one callback is held, so a second flush before the first completes would overwrite it.
// oursMs runs it after the clock has stopped.
int32_t flush(PP_Resource, PP_CompletionCallback callback) {
  g_flushed = callback;
  return PP_OK_COMPLETIONPENDING;
}
const PPB_Graphics2D kGraphics2D = {areaCreate, isArea, describeArea, replace, flush};

const void* hostInterface(const char* name) {
  const std::map<std::string, const void*> table = {
      {PPB_CORE_INTERFACE, &kCore},           {PPB_VAR_INTERFACE, &kVar},
      {PPB_INSTANCE_INTERFACE, &kInstance},   {PPB_IMAGEDATA_INTERFACE, &kImageData},
      {PPB_GRAPHICS_2D_INTERFACE, &kGraphics2D}};
  auto it = table.find(name);
  // An interface missing from the table gives null, so a newly needed one has to be added above.
  return it == table.end() ? nullptr : it->second;
}

class BenchModule : public pp::Module {
 public:
  // The module makes no instance of its own; oursMs builds a pp::Instance directly.
  pp::Instance* CreateInstance(PP_Instance) override { return nullptr; }
};

// ---- the drawing both sides do: the window's quad, a video texture
// stretched over the viewport.

const char* const kVertex =
    "attribute vec2 p; varying vec2 t;\n"
    "void main() { t = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }\n";
const char* const kFragment =
    "precision mediump float; varying vec2 t; uniform sampler2D s;\n"
    "void main() { gl_FragColor = texture2D(s, t); }\n";

// The GL names belong to the context that was current at the first draw, so a Quad must not be
// carried over to another context. Nothing deletes them one by one; they go when that context is
// destroyed.
struct Quad {
  GLuint program = 0, texture = 0, buffer = 0;

  void make() {
    program = glCreateProgram();
    for (auto [type, text] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}}) {
      GLuint shader = glCreateShader(type);
      glShaderSource(shader, 1, &text, nullptr);
      glCompileShader(shader);
      glAttachShader(program, shader);
    }
    // Has to precede the link, which is when attribute locations are fixed. Slot 0 is the one draw
    // enables and points at the corners.
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    std::vector<uint8_t> picture(kSourceW * kSourceH * 4);
    // A repeating ramp instead of a flat colour: byte 100 is 700 >> 5 = 21, byte 1170 is 255, and
    // byte 1171 gives 256, which the cast wraps to 0.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 >> 5);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSourceW, kSourceH, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // In strip order: bottom left, bottom right, top left, top right. The two triangles cover the
    // viewport, and the vertex shader turns -1..1 into texture coordinates 0..1.
    const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  }

  void draw(int width, int height) {
    // Made on first use because a context must be current by then; that first, slower draw falls
    // in the warm-up paints.
    if (!program) make();
    glViewport(0, 0, width, height);
    glUseProgram(program);
    // Bindings are set again on each draw, since the caller may have bound its own texture or
    // buffer in between.
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableVertexAttribArray(0);
    // With a buffer bound, the null pointer means offset 0 into it, so the bind above must come
    // first.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
};

class QuadCallback : public webrtc::RenderViewCallback {
 public:
  bool OnDrawView(unsigned width, unsigned height) override {
    quad_.draw(static_cast<int>(width), static_cast<int>(height));
    return false;
  }
  void OnSurfaceDisconnected() override {}
  void OnSurfaceConnected() override {}
  void LockRender() override {}
  void UnlockRender() override {}

 private:
  Quad quad_;
};

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

EGLConfig chooseConfig(EGLDisplay display) {
  const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  eglChooseConfig(display, attributes, &config, 1, &count);
  // At most one config is asked for. A failed call leaves count at 0 and so also ends in null.
  return count == 1 ? config : nullptr;
}

// The plug-in's paint: RenderViewPP with the quad as its window.
double oursMs(EGLDisplay display, EGLConfig config, int width, int height, int paints) {
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  EGLSurface surface = eglCreatePbufferSurface(display, config, size);
  pp::Instance instance(1);
  pp::Graphics2D area(&instance, pp::Size(width, height), true);
  pp::Size drawn(width, height);
  pp::MessageLoop* loop = nullptr;
  // The record holds the addresses of locals in this function, so they are declared before the
  // view and outlive it.
  voip::SystemObjects record;
  record.renderFps = 23;
  record.instance = &instance;
  record.graphics2d = &area;
  record.eglDisplay = display;
  record.eglSurface = surface;
  record.eglContext = context;
  record.viewSize = &drawn;
  record.messageLoop = &loop;
  QuadCallback window;
  double total = 0;
  {
    webrtc::RenderViewPP view(window, nullptr);
    view.Init(&record, 0);
    webrtc::DrawingThread thread;
    pp::CompletionCallbackFactory<webrtc::DrawingThread, pp::ThreadSafeThreadTraits> factory(&thread);
    pp::MessageLoop none;
    // With 20 paints the loop runs 23 times, but both the total and the divisor count 20.
    for (int i = -3; i < paints; ++i) {  // three to warm up
      const Clock::time_point start = Clock::now();
      view.onDrawViewInternal(factory, &none, false, false);
      const Clock::time_point end = Clock::now();
      if (i >= 0) total += ms(end - start);
      // The flush completes; the drawing thread has no views to paint.
      PP_CompletionCallback done = g_flushed;
      // Cleared before the callback runs, so that a flush started inside it would keep its own
      // callback. If the paint flushed nothing, func is null and the step is skipped.
      g_flushed = PP_CompletionCallback{nullptr, nullptr, 0};
      if (done.func) done.func(done.user_data, PP_OK);
    }
    // Cancels callbacks still outstanding before the thread object they point to goes away.
    factory.CancelAll();
  }
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroySurface(display, surface);
  eglDestroyContext(display, context);
  return total / paints;
}

// The anchor: the same drawing, read-back and flipping copy, by hand.
double bareMs(EGLDisplay display, EGLConfig config, int width, int height, int paints) {
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  EGLSurface surface = eglCreatePbufferSurface(display, config, size);
  eglMakeCurrent(display, surface, surface, context);
  GLuint framebuffer = 0, texture = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  Quad quad;
  // Read-back rows are packed and a multiple of four bytes long, so GL's default pack alignment
  // adds no gap; only the destination has the padding.
  const size_t row = static_cast<size_t>(width) * 4, stride = row + kPadding;
  std::vector<uint8_t> packed(row * height), image(stride * height);
  double total = 0;
  for (int i = -3; i < paints; ++i) {
    const Clock::time_point start = Clock::now();
    // Already current, but repeated inside the clock because the other side's timing includes this
    // call too.
    eglMakeCurrent(display, surface, surface, context);
    quad.draw(width, height);
    // Reading into client memory waits for the drawing to finish, so the time covers the rendering
    // and not just the queuing of commands.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, packed.data());
    // GL returns the bottom row first, so at height 720 image row 0 comes from packed row 719. The
    // padding bytes are left alone.
    for (int y = 0; y < height; ++y) std::memcpy(&image[stride * y], &packed[row * (height - 1 - y)], row);
    const Clock::time_point end = Clock::now();
    if (i >= 0) total += ms(end - start);
  }
  // Deleting GL objects needs the context current, so this comes before it is unbound.
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroySurface(display, surface);
  eglDestroyContext(display, context);
  return total / paints;
}

// Takes a copy so that sorting leaves the caller's order alone. Five values give the third
// smallest, an even count the upper of the middle two; an empty list is not allowed.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Counts the processors this process may run on, which can be fewer than the machine has when it
// is pinned; 0 means the query failed.
int cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: cpu_paint_bench [PAINTS]   (EGL_PLATFORM=surfaceless)\n");
    return 0;
  }
  // Text that is not a number reads as 0 and is raised to 1, which keeps the division by paints
  // valid.
  const int paints = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  BenchModule module;
  if (!module.InternalInit(1, &hostInterface)) return 1;
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
    std::fprintf(stderr, "no EGL display (EGL_PLATFORM=surfaceless?)\n");
    return 1;
  }
  eglBindAPI(EGL_OPENGL_ES_API);
  EGLConfig config = chooseConfig(display);
  if (!config) return 1;
  constexpr int kRounds = 5;
  std::printf("paint, make-current to flush: median of %d rounds of %d paints a size, taken in turns; %d cores\n",
              kRounds, paints, cores());
  std::printf("%-10s %10s %10s %7s %9s\n", "size", "ours ms", "bare ms", "ratio", "paints/s");
  const int sizes[][2] = {{640, 480}, {1280, 720}, {1920, 1080}};
  for (const auto& s : sizes) {
    std::vector<double> oursRounds, bareRounds;
    // Taking turns spreads a change in machine load over both sides, and the median drops a single
    // slow round.
    for (int round = 0; round < kRounds; ++round) {
      oursRounds.push_back(oursMs(display, config, s[0], s[1], paints));
      bareRounds.push_back(bareMs(display, config, s[0], s[1], paints));
    }
    const double ours = median(oursRounds);
    const double bare = median(bareRounds);
    // For example, 44 ms against 40 ms prints a ratio of 1.10, and 40 ms a paint is 25.0 paints a
    // second.
    std::printf("%4dx%-5d %10.2f %10.2f %7.2f %9.1f%s\n", s[0], s[1], ours, bare, ours / bare, 1000.0 / ours,
                s[0] == 1280 ? "   (goals: ratio <= 1.10, 23 paints/s on 2 cores)" : "");
  }
  return 0;
}
