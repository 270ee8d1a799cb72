/*
 * Keeps the process's one Module and turns the host's C calls into calls on Instance objects.
 * InternalInit fetches the required host interfaces and publishes the module, and
 * GetPluginInterface then hands out the tables of callbacks. Each callback finds its instance by
 * id in the module's map and runs plug-in code inside guarded. The map holds plain pointers:
 * didCreate fills it, and whoever calls RemoveInstance must delete the result.
 */
#include "platform/ppapi/cpp/module.h"

#include <cstdio>
#include <exception>

#include "platform/ppapi/c/ppp.h"
#include "platform/ppapi/cpp/core.h"
#include "platform/ppapi/cpp/graphics_3d_client.h"
#include "platform/ppapi/cpp/input_event.h"
#include "platform/ppapi/cpp/instance.h"
#include "platform/ppapi/cpp/url_loader.h"
#include "platform/ppapi/cpp/var.h"
#include "platform/ppapi/cpp/view.h"

namespace pp {
namespace {

// Set by InternalInit and cleared when Init refuses or the module is destroyed; the callbacks
// treat null as having no instances.
Module* g_module = nullptr;

Instance* find(PP_Instance id) { return g_module ? g_module->InstanceForPPInstance(id) : nullptr; }

// No C++ exception may cross back into the host: it was not built to unwind
// through our frames, so one escaping would take the whole page down.
template <typename F>
void guarded(const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s:%d: %s: uncaught exception: %s\n", __FILE_NAME__, __LINE__, what, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s:%d: %s: uncaught exception\n", __FILE_NAME__, __LINE__, what);
  }
}

PP_Bool didCreate(PP_Instance id, uint32_t argc, const char* argn[], const char* argv[]) {
  // A second creation under a live id is refused, because AddInstance would overwrite the map
  // entry and lose the first instance.
  if (!g_module || g_module->InstanceForPPInstance(id)) return PP_FALSE;
  // Becomes PP_TRUE only when Init accepts, so a null from CreateInstance, a refusal and an
  // exception all reach the host as failure.
  PP_Bool ok = PP_FALSE;
  guarded("DidCreate", [&] {
    Instance* instance = g_module->CreateInstance(id);
    if (!instance) return;
    // Registered before Init, so that a lookup by id during Init already finds the instance.
    g_module->AddInstance(id, instance);
    if (instance->Init(argc, argn, argv)) {
      ok = PP_TRUE;
      return;
    }
    // The entry leaves the map before the destructor runs, so no lookup can return a
    // half-destroyed instance.
    delete g_module->RemoveInstance(id);
  });
  return ok;
}

void didDestroy(PP_Instance id) {
  if (!g_module) return;
  // An unknown id gives null, which delete ignores.
  guarded("DidDestroy", [&] { delete g_module->RemoveInstance(id); });
}

void didChangeView(PP_Instance id, const PP_ViewData* view) {
  Instance* instance = find(id);
  if (!instance || !view) return;
  guarded("DidChangeView", [&] { instance->DidChangeView(View(*view)); });
}

void didChangeFocus(PP_Instance id, PP_Bool focus) {
  if (Instance* instance = find(id)) guarded("DidChangeFocus", [&] { instance->DidChangeFocus(focus == PP_TRUE); });
}

PP_Bool handleDocumentLoad(PP_Instance id, PP_Resource loader) {
  Instance* instance = find(id);
  bool handled = false;
  if (instance) guarded("HandleDocumentLoad", [&] { handled = instance->HandleDocumentLoad(URLLoader(loader)); });
  return handled ? PP_TRUE : PP_FALSE;
}

void handleMessage(PP_Instance id, PP_Var message) {
  // The Var adds its own reference and drops it after the call, leaving the host's reference
  // untouched.
  if (Instance* instance = find(id)) guarded("HandleMessage", [&] { instance->HandleMessage(Var(message)); });
}

void contextLost(PP_Instance id) {
  Instance* instance = find(id);
  // The client is optional; without one the notice is dropped.
  if (!instance || !instance->graphics_3d_client()) return;
  guarded("Graphics3DContextLost", [&] { instance->graphics_3d_client()->Graphics3DContextLost(); });
}

PP_Bool handleInputEvent(PP_Instance id, PP_Resource event) {
  Instance* instance = find(id);
  bool handled = false;
  if (instance) guarded("HandleInputEvent", [&] { handled = instance->HandleInputEvent(InputEvent(event)); });
  return handled ? PP_TRUE : PP_FALSE;
}

// The entries are positional and must stay in the order of the C struct's fields. The tables are
// static, so the pointers handed to the host outlive any module object.
const PPP_Instance kInstanceInterface = {didCreate, didDestroy, didChangeView, didChangeFocus, handleDocumentLoad};
const PPP_Messaging kMessagingInterface = {handleMessage};
const PPP_Graphics3D kGraphics3DInterface = {contextLost};
const PPP_InputEvent kInputEventInterface = {handleInputEvent};

}  // namespace

Module::Module() = default;

Module::~Module() {
  // The host destroys every instance before shutting the module down; an
  // instance still here cannot be destroyed now, because its destructor
  // would reach the derived module that is already gone.
  delete core_;
  if (g_module == this) g_module = nullptr;
}

Module* Module::Get() { return g_module; }

bool Module::Init() { return true; }

const void* Module::GetBrowserInterface(const char* name) const {
  return get_browser_interface_ ? get_browser_interface_(name) : nullptr;
}

Instance* Module::InstanceForPPInstance(PP_Instance instance) const {
  auto it = instances_.find(instance);
  return it == instances_.end() ? nullptr : it->second;
}

bool Module::InternalInit(PP_Module module, PPB_GetInterface get_browser_interface) {
  pp_module_ = module;
  get_browser_interface_ = get_browser_interface;
  auto core = static_cast<const PPB_Core*>(GetBrowserInterface(PPB_CORE_INTERFACE));
  var_ = static_cast<const PPB_Var*>(GetBrowserInterface(PPB_VAR_INTERFACE));
  // Core and var are required, so the module fails without them; the other wrappers look up their
  // interfaces when used and cope with a missing one.
  if (!core || !var_) return false;
  core_ = new Core(core);
  // Published before Init so that the plug-in's Init can use Module::Get(). The core must be in
  // place by then, since Resource calls core() without testing it.
  g_module = this;
  if (Init()) return true;
  // A refused module is deleted by the entry point, so the pointer must not stay behind.
  g_module = nullptr;
  return false;
}

const void* Module::GetPluginInterface(const char* name) const {
  // A std::string must not be built from a null pointer, hence the test.
  std::string n(name ? name : "");
  if (n == PPP_INSTANCE_INTERFACE) return &kInstanceInterface;
  if (n == PPP_MESSAGING_INTERFACE) return &kMessagingInterface;
  if (n == PPP_GRAPHICS_3D_INTERFACE) return &kGraphics3DInterface;
  if (n == PPP_INPUT_EVENT_INTERFACE) return &kInputEventInterface;
  return nullptr;
}

void Module::AddInstance(PP_Instance id, Instance* instance) { instances_[id] = instance; }

// Hands ownership to the caller and does not delete; null for an unknown id.
Instance* Module::RemoveInstance(PP_Instance id) {
  auto it = instances_.find(id);
  if (it == instances_.end()) return nullptr;
  Instance* instance = it->second;
  instances_.erase(it);
  return instance;
}

}  // namespace pp
