// A small plug-in for the host's tests: draws a red triangle on green from
// its own draw thread (a message loop attached to a thread of its own),
// through the host's GLES2, and tells the page what it saw.
#include <GLES2/gl2.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/ppapi/cpp/completion_callback.h"
#include "platform/ppapi/cpp/core.h"
#include "platform/ppapi/cpp/graphics_3d.h"
#include "platform/ppapi/cpp/graphics_3d_client.h"
#include "platform/ppapi/cpp/instance.h"
#include "platform/ppapi/cpp/message_loop.h"
#include "platform/ppapi/cpp/module.h"
#include "platform/ppapi/cpp/var.h"
#include "platform/ppapi/cpp/view.h"
#include "platform/ppapi/gles2/gl2ppapi.h"

namespace {

// Drawing starts at the first non-empty view: the main thread creates the 3D context, starts the
// draw thread and posts the first frame to its loop. Each finished swap posts the next frame until
// kFrames are done, and then a summary goes to the page. Messages from the page can meanwhile ask
// for GL work on the main thread or for a question to be sent back. Both threads share the
// context, the swap flag and the message counter; the latter two are atomic. The destructor stops
// the draw thread before GL is shut down.
const char kVertex[] = "attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }";
const char kFragment[] = "precision mediump float; void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }";
// Three x, y pairs in clip space, covering only the middle of the view. In a view 100 pixels wide,
// -0.5 lands at (-0.5 + 1) * 50 = 25 and 0.5 at 75, so the corners keep the clear colour.
const GLfloat kTriangle[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
constexpr int kFrames = 3;

class ProbeInstance : public pp::Instance, public pp::Graphics3DClient {
 public:
  explicit ProbeInstance(PP_Instance instance) : pp::Instance(instance), pp::Graphics3DClient(this), factory_(this) {}

  ~ProbeInstance() override {
    // The thread exists only if a context was made and bound. It uses this object's members, so it
    // has to be joined before they go; destroying a joinable std::thread would also end the
    // process.
    if (drawThread_.joinable()) {
      loop_.PostQuit(true);
      drawThread_.join();
    }
    glTerminatePPAPI();
  }

  bool Init(uint32_t, const char*[], const char*[]) override {
    // The GLES2 entry points need the browser interface before the first gl call, so a failure
    // here fails the instance.
    return glInitializePPAPI(pp::Module::Get()->get_browser_interface()) == GL_TRUE;
  }

  void DidChangeView(const pp::Rect& position, const pp::Rect&) override {
    // Only the first usable view counts: once a context exists, later resizes change neither it
    // nor the stored size.
    if (position.IsEmpty() || !context_.is_null()) return;
    width_ = position.width();
    height_ = position.height();
    const int32_t attributes[] = {
        PP_GRAPHICS3DATTRIB_ALPHA_SIZE, 8, PP_GRAPHICS3DATTRIB_BLUE_SIZE, 8, PP_GRAPHICS3DATTRIB_GREEN_SIZE, 8,
        PP_GRAPHICS3DATTRIB_RED_SIZE, 8, PP_GRAPHICS3DATTRIB_DEPTH_SIZE, 0, PP_GRAPHICS3DATTRIB_STENCIL_SIZE, 0,
        PP_GRAPHICS3DATTRIB_SAMPLES, 0, PP_GRAPHICS3DATTRIB_SAMPLE_BUFFERS, 0, PP_GRAPHICS3DATTRIB_WIDTH, width_,
        PP_GRAPHICS3DATTRIB_HEIGHT, height_, PP_GRAPHICS3DATTRIB_NONE};
    context_ = pp::Graphics3D(this, attributes);
    if (context_.is_null() || !BindGraphics(context_)) {
      report({{"command", "probe_no_context"}});
      return;
    }
    loop_ = pp::MessageLoop(this);
    drawThread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "draw");
      // A loop has to be attached to its thread before it can run there. Run() then blocks until
      // the destructor posts the quit.
      loop_.AttachToCurrentThread();
      loop_.Run();
    });
    // Posting does not have to wait for the thread to start: the work stays queued until Run()
    // picks it up.
    loop_.PostWork(factory_.NewCallback(&ProbeInstance::drawFrame));
  }

  void HandleMessage(const pp::Var& message) override {
    // With exceptions off, malformed text gives a discarded value, which is neither array nor
    // object, so the message is ignored.
    auto command = nlohmann::json::parse(message.AsString(), nullptr, false);
    if (command.is_array() && command.size() == 3 && command[0] == 2 && command[2].is_string()) {
      // The page's answer to one of our questions.
      report({{"command", "probe_reply"},
              {"seq", command[1]},
              {"payload", nlohmann::json::parse(command[2].get<std::string>(), nullptr, false)}});
      return;
    }
    if (!command.is_object()) return;
    std::string name = command.value("command", "");
    if (name == "gl_on_main") {
      // Main-thread drawing; the swap completes later on the main loop.
      glSetCurrentContextPPAPI(context_.pp_resource());
      glClearColor(0, 0, 1, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      // Set only while SwapBuffers is on the stack; a completion that ran from inside the call
      // would see it true and be reported as reentrant.
      insideSwap_ = true;
      context_.SwapBuffers(factory_.NewCallback(&ProbeInstance::mainSwapDone));
      insideSwap_ = false;
    } else if (name == "ask") {
      nlohmann::json question = {{"command", command.value("what", "")}};
      // The page's answer carries a sequence number in its second element, which probe_reply
      // passes on as "seq" so it can be matched to this question.
      PostMessage(pp::Var(nlohmann::json::array({1, ++seq_, question.dump()}).dump()));
    } else if (name == "gl_call") {
      glSetCurrentContextPPAPI(context_.pp_resource());
      glClear(GL_COLOR_BUFFER_BIT);
    }
  }

  void Graphics3DContextLost() override { report({{"command", "probe_context_lost"}}); }

 private:
  // Wraps the payload as [0, number, text], with the payload itself serialised to a string, so the
  // page parses twice. Runs on both threads, which is why the counter is atomic.
  void report(const nlohmann::json& payload) {
    PostMessage(pp::Var(nlohmann::json::array({0, ++seq_, payload.dump()}).dump()));
  }

  void drawFrame(int32_t) {
    glSetCurrentContextPPAPI(context_.pp_resource());
    // Built on the first frame, not earlier, because creating shaders needs the context current on
    // this thread.
    if (!program_) buildProgram();
    glViewport(0, 0, width_, height_);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program_);
    // With no vertex buffer bound, the last argument is a plain memory address read at draw time,
    // so the array must outlive the draw call; it is a constant of the file.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kTriangle);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    insideSwap_ = true;
    context_.SwapBuffers(factory_.NewCallback(&ProbeInstance::swapDone));
    insideSwap_ = false;
  }

  void swapDone(int32_t result) {
    bool onDrawThread = pp::MessageLoop::GetCurrent().pp_resource() == loop_.pp_resource();
    // A good swap reports PP_OK, completes on the loop that asked for it, and does so after
    // SwapBuffers has returned. Any other outcome is reported once and ends the chain of frames.
    if (result != PP_OK || !onDrawThread || insideSwap_) {
      report({{"command", "probe_bad_swap"}, {"result", result}, {"on_draw_thread", onDrawThread}});
      return;
    }
    // With kFrames at 3, the first two completions give 1 and 2 and post another frame; the third
    // gives 3 and falls through to the summary.
    if (++frames_ < kFrames) {
      loop_.PostWork(factory_.NewCallback(&ProbeInstance::drawFrame));
      return;
    }
    // The context is still current here from drawFrame on the same thread, which both gl queries
    // need.
    report({{"command", "probe_frames"},
            {"frames", frames_},
            {"gl_error", static_cast<int>(glGetError())},
            {"renderer", reinterpret_cast<const char*>(glGetString(GL_RENDERER))}});
  }

  void mainSwapDone(int32_t result) {
    report({{"command", "probe_main_swap"},
            {"result", result},
            {"reentrant", insideSwap_.load()},
            {"on_main", pp::Module::Get()->core()->IsMainThread()}});
  }

  void buildProgram() {
    auto shader = [](GLenum type, const char* source) {
      GLuint s = glCreateShader(type);
      glShaderSource(s, 1, &source, nullptr);
      glCompileShader(s);
      return s;
    };
    program_ = glCreateProgram();
    glAttachShader(program_, shader(GL_VERTEX_SHADER, kVertex));
    glAttachShader(program_, shader(GL_FRAGMENT_SHADER, kFragment));
    // The binding takes effect only at link time, so it must come before glLinkProgram; drawFrame
    // relies on index 0.
    glBindAttribLocation(program_, 0, "p");
    glLinkProgram(program_);
  }

  // Callbacks are made on the main and the draw thread, so the factory needs the thread-safe
  // traits.
  pp::CompletionCallbackFactory<ProbeInstance, pp::ThreadSafeThreadTraits> factory_;
  pp::Graphics3D context_;
  pp::MessageLoop loop_;
  std::thread drawThread_;
  // Written on the main thread before the draw thread starts and not changed while it runs, so
  // drawFrame reads them without a lock.
  int width_ = 0, height_ = 0;
  GLuint program_ = 0;
  int frames_ = 0;
  std::atomic<bool> insideSwap_{false};
  std::atomic<int> seq_{0};
};

class ProbeModule : public pp::Module {
 public:
  pp::Instance* CreateInstance(PP_Instance instance) override { return new ProbeInstance(instance); }
};

}  // namespace

namespace pp {
// The Pepper C++ library calls this by name to get the plug-in's module, so it has to sit in
// namespace pp, outside the unnamed one.
Module* CreateModule() { return new ProbeModule(); }
}  // namespace pp
