// The host interface tables the plug-in looks up by name.
#include <cstring>
#include <string>

#include "host/host.h"

namespace pphost {
namespace {

// The C tables hold plain function pointers with no context argument, so each forwarding function
// reaches the one Host through this.
Host& H() { return Host::get(); }

// Core.
void addRefResource(PP_Resource r) { H().resources().addRef(r); }
void releaseResource(PP_Resource r) { H().resources().release(r); }
void callOnMainThread(int32_t delay_ms, PP_CompletionCallback cb, int32_t result) {
  // The argument order differs from the C entry: result comes before delay here. post() refuses a
  // null callback, and that answer is dropped because the entry returns nothing.
  H().mainLoop().post(cb, result, delay_ms);
}
PP_Bool isMainThread() { return H().isMainThread() ? PP_TRUE : PP_FALSE; }
// The tables are filled by position, so the order of the functions has to follow the order of the
// fields in the C struct.
const PPB_Core kCore = {addRefResource, releaseResource, callOnMainThread, isMainThread};

// Var.
void varAddRef(PP_Var v) { H().vars().addRef(v); }
void varRelease(PP_Var v) { H().vars().release(v); }
PP_Var varFromUtf8(const char* data, uint32_t len) { return H().vars().fromText(data, len); }
const char* varToUtf8(PP_Var v, uint32_t* len) { return H().vars().textPointer(v, len); }
const PPB_Var kVar = {varAddRef, varRelease, varFromUtf8, varToUtf8};

// Messaging and instance.
void postMessage(PP_Instance instance, PP_Var message) { H().postMessage(instance, message); }
const PPB_Messaging kMessaging = {postMessage};
PP_Bool bindGraphics(PP_Instance instance, PP_Resource device) { return H().bindGraphics(instance, device); }
const PPB_Instance kInstance = {bindGraphics};

// Graphics3D.
PP_Resource g3dCreate(PP_Instance instance, PP_Resource, const int32_t attribs[]) {
  // The unnamed resource argument is ignored; creation works from the instance and the attributes.
  return H().createGraphics3D(instance, attribs);
}
PP_Bool g3dIs(PP_Resource r) {
  return H().resources().get<GpuContext>(r, ResourceKind::Graphics3D) ? PP_TRUE : PP_FALSE;
}
int32_t g3dResize(PP_Resource r, int32_t w, int32_t h) { return H().resizeBuffers(r, w, h); }
int32_t g3dSwap(PP_Resource r, PP_CompletionCallback cb) { return H().swapBuffers(r, cb); }
const PPB_Graphics3D kGraphics3D = {g3dCreate, g3dIs, g3dResize, g3dSwap};

// ImageData and Graphics2D.
PP_Bool imageFormatSupported(int32_t format) {
  return format == PP_IMAGEDATAFORMAT_RGBA_PREMUL || format == PP_IMAGEDATAFORMAT_BGRA_PREMUL ? PP_TRUE : PP_FALSE;
}
PP_Resource imageCreate(PP_Instance instance, int32_t format, const PP_Size* size, PP_Bool zero) {
  // A value other than PP_TRUE counts as false, here and in the other flags compared this way.
  return H().createImage(instance, format, size, zero == PP_TRUE);
}
PP_Bool imageIs(PP_Resource r) {
  return H().resources().get<Image2D>(r, ResourceKind::ImageData) ? PP_TRUE : PP_FALSE;
}
PP_Bool imageDescribe(PP_Resource r, PP_ImageDataDesc* desc) { return H().describeImage(r, desc); }
void* imageMap(PP_Resource r) { return H().mapImage(r); }
// Does nothing, so a pointer handed out by imageMap() is not revoked here.
void imageUnmap(PP_Resource) {}
const PPB_ImageData kImageData = {imageFormatSupported, imageCreate, imageIs, imageDescribe, imageMap, imageUnmap};

PP_Resource g2dCreate(PP_Instance instance, const PP_Size* size, PP_Bool opaque) {
  return H().createGraphics2D(instance, size, opaque == PP_TRUE);
}
PP_Bool g2dIs(PP_Resource r) {
  return H().resources().get<Surface2D>(r, ResourceKind::Graphics2D) ? PP_TRUE : PP_FALSE;
}
PP_Bool g2dDescribe(PP_Resource r, PP_Size* size, PP_Bool* opaque) { return H().describeGraphics2D(r, size, opaque); }
void g2dReplace(PP_Resource area, PP_Resource image) { H().replaceContents(area, image); }
int32_t g2dFlush(PP_Resource area, PP_CompletionCallback cb) { return H().flush2D(area, cb); }
const PPB_Graphics2D kGraphics2D = {g2dCreate, g2dIs, g2dDescribe, g2dReplace, g2dFlush};

// Message loops.
PP_Resource loopCreate(PP_Instance instance) { return H().createLoop(instance); }
PP_Resource loopForMain() { return H().mainLoopResource(); }
PP_Resource loopCurrent() { return H().currentLoop(); }
int32_t loopAttach(PP_Resource r) {
  auto loop = H().loop(r);
  return loop ? loop->attachToCurrentThread() : PP_ERROR_BADRESOURCE;
}
int32_t loopRun(PP_Resource r) {
  // The local shared_ptr keeps the loop alive for the whole run, even if a callback releases the
  // last plug-in reference to it.
  auto loop = H().loop(r);
  if (!loop) return PP_ERROR_BADRESOURCE;
  if (r == H().mainLoopResource()) return PP_ERROR_INPROGRESS;  // the host runs it
  return loop->run();
}
int32_t loopPostWork(PP_Resource r, PP_CompletionCallback cb, int64_t delay_ms) {
  auto loop = H().loop(r);
  if (!loop) return PP_ERROR_BADRESOURCE;
  // Checked here although post() also refuses a null callback, so that a false answer below can
  // only mean a destroyed loop and becomes PP_ERROR_FAILED.
  if (!cb.func) return PP_ERROR_BADARGUMENT;
  return loop->post(cb, PP_OK, delay_ms) ? PP_OK : PP_ERROR_FAILED;
}
int32_t loopPostQuit(PP_Resource r, PP_Bool destroy) {
  auto loop = H().loop(r);
  if (!loop) return PP_ERROR_BADRESOURCE;
  // The plug-in may post work to the main loop but cannot end it, as the host drives that loop.
  if (r == H().mainLoopResource()) return PP_ERROR_WRONG_THREAD;
  return loop->postQuit(destroy == PP_TRUE);
}
const PPB_MessageLoop kMessageLoop = {loopCreate, loopForMain, loopCurrent, loopAttach,
                                      loopRun,    loopPostWork, loopPostQuit};

}  // namespace

// A const at namespace scope is local to its source file by default; extern gives this table the
// external linkage it needs to be shared.
extern const PPB_OpenGLES2 kOpenGLES2;

// Names must match exactly, and a null name is looked up as the empty string. With noGles2 set,
// the GLES2 name falls through to the unknown names and gets a null table like them.
const void* Host::browserInterface(const char* name) {
  std::string n(name ? name : "");
  if (n == PPB_CORE_INTERFACE) return &kCore;
  if (n == PPB_VAR_INTERFACE) return &kVar;
  if (n == PPB_MESSAGING_INTERFACE) return &kMessaging;
  if (n == PPB_INSTANCE_INTERFACE) return &kInstance;
  if (n == PPB_GRAPHICS_3D_INTERFACE) return &kGraphics3D;
  if (n == PPB_MESSAGELOOP_INTERFACE) return &kMessageLoop;
  if (n == PPB_IMAGEDATA_INTERFACE) return &kImageData;
  if (n == PPB_GRAPHICS_2D_INTERFACE) return &kGraphics2D;
  if (n == PPB_OPENGLES2_INTERFACE && !options_.noGles2) return &kOpenGLES2;
  std::lock_guard<std::mutex> lock(interfacesMutex_);
  // insert() reports whether the name is new, so a plug-in that keeps asking for the same name
  // causes one line, not one for each request.
  if (unknownInterfaces_.insert(n).second) std::fprintf(err(), "pphost: no interface \"%s\"\n", n.c_str());
  return nullptr;
}

PP_Resource Host::createLoop(PP_Instance instance) {
  // Forgotten when it goes, so a later loop at the same address is not
  // mistaken for it.
  std::shared_ptr<HostLoop> loop(new HostLoop(), [](HostLoop* l) {
    Host& host = Host::get();
    {
      std::lock_guard<std::mutex> lock(host.loopsMutex_);
      host.loopIds_.erase(l);
    }
    // The loop is deleted after loopsMutex_ is released, because its destructor runs pending
    // callbacks with PP_ERROR_ABORTED and one of them may ask for currentLoop(), which takes the
    // same mutex.
    delete l;
  });
  PP_Resource id = resources_.add(ResourceKind::MessageLoop, instance, loop);
  std::lock_guard<std::mutex> lock(loopsMutex_);
  // The key is a raw pointer and keeps nothing alive; the deleter above removes the entry when the
  // last reference goes.
  loopIds_[loop.get()] = id;
  return id;
}

PP_Resource Host::currentLoop() {
  // The loop comes from the calling thread's own pointer, and the map turns it into a resource id.
  // The answer is 0 for a thread without a loop or a loop that is not in the map.
  HostLoop* current = HostLoop::current();
  if (!current) return 0;
  std::lock_guard<std::mutex> lock(loopsMutex_);
  auto it = loopIds_.find(current);
  return it == loopIds_.end() ? 0 : it->second;
}

std::shared_ptr<HostLoop> Host::loop(PP_Resource resource) {
  return resources_.get<HostLoop>(resource, ResourceKind::MessageLoop);
}

}  // namespace pphost
