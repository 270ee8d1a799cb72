// Graphics3D for the plug-in: contexts on Mesa, their GL calls, loss and
// frame dumps.
#include <cinttypes>
#include <sstream>

#include "host/host.h"
#include "host/png_dump.h"

namespace pphost {
namespace {

// The attribute list the plug-in is expected to ask for, in this order.
const int32_t kExpectedNames[] = {
    PP_GRAPHICS3DATTRIB_ALPHA_SIZE,   PP_GRAPHICS3DATTRIB_BLUE_SIZE, PP_GRAPHICS3DATTRIB_GREEN_SIZE,
    PP_GRAPHICS3DATTRIB_RED_SIZE,     PP_GRAPHICS3DATTRIB_DEPTH_SIZE, PP_GRAPHICS3DATTRIB_STENCIL_SIZE,
    PP_GRAPHICS3DATTRIB_SAMPLES,      PP_GRAPHICS3DATTRIB_SAMPLE_BUFFERS, PP_GRAPHICS3DATTRIB_WIDTH,
    PP_GRAPHICS3DATTRIB_HEIGHT};
// Pairs with the first eight names above. Width and height come last and are checked by name only,
// because their values differ from one element to the next.
const int32_t kExpectedValues[] = {8, 8, 8, 8, 0, 0, 0, 0};
// Bounds the walk over a list whose end is marked only by a NONE name, so a list without that mark
// is read for 64 pairs at most.
constexpr int kMaxAttributes = 64;
constexpr int kMaxSide = 16384;

}  // namespace

// A list that differs from the expected one is reported as a failure but does not stop creation; a
// bad size or a context that will not start does, and the plug-in then gets 0.
PP_Resource Host::createGraphics3D(PP_Instance instance, const int32_t* attribs) {
  if (!instances_.count(instance) || !attribs) return 0;
  std::ostringstream list;
  int width = 0, height = 0, count = 0;
  bool ordered = true;
  // The list is flat: pair n has its name at 2n and its value at 2n + 1. The end mark is looked
  // for in name slots only, so a value equal to it does not end the list.
  for (; count < kMaxAttributes && attribs[2 * count] != PP_GRAPHICS3DATTRIB_NONE; ++count) {
    int32_t name = attribs[2 * count], value = attribs[2 * count + 1];
    list << (count ? " " : "") << std::hex << "0x" << name << std::dec << "=" << value;
    // The order of the tests keeps the reads in range: the tenth pair (count 9) is the last to
    // index the names, and the eighth (count 7) the last to index the values.
    if (count >= 10 || name != kExpectedNames[count] || (count < 8 && value != kExpectedValues[count]))
      ordered = false;
    if (name == PP_GRAPHICS3DATTRIB_WIDTH) width = value;
    if (name == PP_GRAPHICS3DATTRIB_HEIGHT) height = value;
  }
  // A list that stops early passes each check above, so its length is checked too: nine correct
  // pairs still count as unexpected.
  if (count != 10) ordered = false;
  if (!ordered) fail("instance " + std::to_string(instance) + ": unexpected Graphics3D attributes: " + list.str());
  // Comes after the attribute check, so an odd list is reported even in runs that refuse contexts.
  if (options_.nullContexts) return 0;
  // Both sides start at 0, so a list that leaves out the width or the height is refused here as
  // well.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    fail("instance " + std::to_string(instance) + ": Graphics3D size " + std::to_string(width) + "x" +
         std::to_string(height));
    return 0;
  }
  auto context = std::make_shared<GpuContext>(instance);
  std::string error;
  if (!context->start(width, height, &error)) {
    fail("instance " + std::to_string(instance) + ": no GLES2 context: " + error);
    return 0;
  }
  PP_Resource id = resources_.add(ResourceKind::Graphics3D, instance, context);
  std::lock_guard<std::mutex> lock(contextsMutex_);
  // The newest context becomes the instance's own before any bind, so loseContext and dumpSurface
  // can find one that was never bound.
  instanceContexts_[instance] = id;
  return id;
}

// The device's kind is found by trying 2D first, then 3D. Binding one kind drops the instance's
// entry for the other under the same lock, and a device made for another instance is refused.
PP_Bool Host::bindGraphics(PP_Instance instance, PP_Resource device) {
  if (options_.refuseBinding) return PP_FALSE;
  if (auto area = resources_.get<Surface2D>(device, ResourceKind::Graphics2D)) {
    if (area->instance() != instance) return PP_FALSE;
    std::lock_guard<std::mutex> lock(contextsMutex_);
    instanceAreas_[instance] = device;
    instanceContexts_.erase(instance);
    return PP_TRUE;
  }
  auto context = resources_.get<GpuContext>(device, ResourceKind::Graphics3D);
  if (!context || context->instance() != instance) return PP_FALSE;
  std::lock_guard<std::mutex> lock(contextsMutex_);
  instanceContexts_[instance] = device;
  instanceAreas_.erase(instance);
  return PP_TRUE;
}

// Gate for the plug-in's GL calls, resizes and swaps. The shared pointer keeps the context alive
// until the call ends, even if another thread releases the id meanwhile.
std::shared_ptr<GpuContext> Host::glContext(PP_Resource id, const char* call) {
  std::string problem;
  auto context = resources_.get<GpuContext>(id, ResourceKind::Graphics3D);
  if (id == 0)
    problem = "without a current context";
  else if (!context)
    problem = resources_.wasReleased(id) ? "on a released context" : "on an unknown context";
  else if (context->lost() && !context->lossNotified())
    return nullptr;
  else if (context->lost())
    problem = "on a lost context";
  if (problem.empty()) return context;
  // Only the first few are spelled out: a draw loop on a dead context would
  // otherwise flood the log.
  if (++glErrors_ <= 10) fail(std::string(call) + " " + problem + " (" + std::to_string(id) + ")");
  else ++failures_;
  return nullptr;
}

int32_t Host::resizeBuffers(PP_Resource id, int32_t width, int32_t height) {
  auto context = glContext(id, "ResizeBuffers");
  // A lost context also comes back null from glContext, so it gives BADRESOURCE here, whereas
  // swapBuffers answers CONTEXT_LOST for any id it cannot use.
  if (!context) return PP_ERROR_BADRESOURCE;
  if (width > kMaxSide || height > kMaxSide) return PP_ERROR_BADARGUMENT;
  return context->resize(width, height);
}

int32_t Host::swapBuffers(PP_Resource id, PP_CompletionCallback callback) {
  auto context = glContext(id, "SwapBuffers");
  if (!context) return PP_ERROR_CONTEXT_LOST;
  HostLoop* loop = HostLoop::current();
  // Checked before the swap, so a call whose completion could not be reported leaves the shown
  // frame and the swap count as they were.
  if (callback.func && !loop) return PP_ERROR_NO_MESSAGE_LOOP;
  context->swap();
  // Never inside the call: the callback runs later on the caller's loop.
  if (callback.func) loop->post(callback, PP_OK, 0);
  return PP_OK_COMPLETIONPENDING;
}

// Copies the id out under the lock and leaves the resource lookup to the caller; 0 means nothing
// is bound. It must not be called with contextsMutex_ held, as std::mutex cannot be locked twice
// by one thread.
PP_Resource Host::boundDevice(const std::map<PP_Instance, PP_Resource>& devices, PP_Instance instance) {
  std::lock_guard<std::mutex> lock(contextsMutex_);
  auto it = devices.find(instance);
  return it == devices.end() ? 0 : it->second;
}

std::shared_ptr<GpuContext> Host::instanceContext(PP_Instance instance) {
  return resources_.get<GpuContext>(boundDevice(instanceContexts_, instance), ResourceKind::Graphics3D);
}

// The loss has two stages: from markLost on, glContext returns null without a failure, and only
// after the posted task has run do further calls count as errors. A context can be lost once; a
// second request returns false.
bool Host::loseContext(PP_Instance instance) {
  auto context = instanceContext(instance);
  if (!context || context->lost()) return false;
  context->markLost();
  // Told later, from the main loop, as a browser would.
  mainLoop_->postTask([this, instance, context] {
    // The instance may have been destroyed between posting and running, hence the second look. The
    // captured pointer keeps the context valid for the mark below even if its id was released.
    if (instances_.count(instance) && pppGraphics3D_) pppGraphics3D_->Graphics3DContextLost(instance);
    // Told once its handler has returned: a paint under way on another
    // thread when the news came may still finish its calls.
    context->markLossNotified();
  });
  return true;
}

bool Host::dumpSurface(PP_Instance instance, const std::string& path, std::string* error) {
  // The 2D area wins when both maps have an entry, which happens when a context is created while
  // an area is bound.
  if (auto area = instanceArea(instance)) {
    // The image the last flush showed.
    Frame frame = area->shown();
    if (frame.rgba.empty()) {
      *error = "the 2D area has shown nothing yet";
      return false;
    }
    if (!writePng(path, frame, false)) {
      *error = "cannot write " + path;
      return false;
    }
    return true;
  }
  auto context = instanceContext(instance);
  if (!context) {
    *error = "instance has no surface";
    return false;
  }
  Frame frame = context->snapshot();
  if (!writePng(path, frame)) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

// The GLES2 interface: every call goes to its context's GPU thread.
#define CVH_GLES2_FN(ret, name, ctx_params, params, args, ctx_args)                           \
  static ret serve_##name ctx_params {                                                          \
    std::shared_ptr<GpuContext> context = Host::get().glContext(ctx, "gl" #name);              \
    if (!context) return static_cast<ret>(0);                                                   \
    return context->call<ret>([&](const GlesFunctions& gl) -> ret { return gl.name args; });   \
  }
#include "platform/ppapi/gles2/gles2_functions.inc"
#undef CVH_GLES2_FN

// A const object at namespace scope is local to its file by default; this declaration first gives
// the table external linkage. The entries follow the order of the included list, which must match
// the fields of PPB_OpenGLES2.
extern const PPB_OpenGLES2 kOpenGLES2;
const PPB_OpenGLES2 kOpenGLES2 = {
#define CVH_GLES2_FN(ret, name, ctx_params, params, args, ctx_args) serve_##name,
#include "platform/ppapi/gles2/gles2_functions.inc"
#undef CVH_GLES2_FN
};

}  // namespace pphost
