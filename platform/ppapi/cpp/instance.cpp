/*
 * Gives default answers to the host's notices, so that a plug-in class overrides just those it
 * needs, and sends messages and graphics bindings to the host. By default an instance accepts its
 * creation and declines input events and documents.
 */
#include "platform/ppapi/cpp/instance.h"

#include "platform/ppapi/c/ppb.h"
#include "platform/ppapi/cpp/graphics_2d.h"
#include "platform/ppapi/cpp/graphics_3d.h"
#include "platform/ppapi/cpp/module.h"
#include "platform/ppapi/cpp/var.h"
#include "platform/ppapi/cpp/view.h"

namespace pp {
namespace {

// The cast is unchecked, so T must be the struct that belongs to the named interface.
template <typename T>
const T* hostInterface(const char* name) {
  Module* module = Module::Get();
  return module ? static_cast<const T*>(module->GetBrowserInterface(name)) : nullptr;
}

}  // namespace

Instance::Instance(PP_Instance instance) : pp_instance_(instance) {}

Instance::~Instance() = default;

bool Instance::Init(uint32_t, const char*[], const char*[]) { return true; }

// The inner call is virtual, so a class that overrides just the rectangle form still receives view
// changes.
void Instance::DidChangeView(const View& view) { DidChangeView(view.GetRect(), view.GetClipRect()); }

void Instance::DidChangeView(const Rect&, const Rect&) {}

void Instance::DidChangeFocus(bool) {}

bool Instance::HandleInputEvent(const InputEvent&) { return false; }

bool Instance::HandleDocumentLoad(const URLLoader&) { return false; }

void Instance::HandleMessage(const Var&) {}

void Instance::PostMessage(const Var& message) {
  const PPB_Messaging* messaging = hostInterface<PPB_Messaging>(PPB_MESSAGING_INTERFACE);
  if (messaging) messaging->PostMessage(pp_instance_, message.pp_var());
}

namespace {
// Serves both BindGraphics overloads, as the host takes either device as a plain PP_Resource. A
// missing interface counts as a failed bind.
bool bind(PP_Instance self, PP_Resource device) {
  const PPB_Instance* instance = hostInterface<PPB_Instance>(PPB_INSTANCE_INTERFACE);
  return instance && instance->BindGraphics(self, device) == PP_TRUE;
}
}  // namespace

bool Instance::BindGraphics(const Graphics3D& graphics) { return bind(pp_instance_, graphics.pp_resource()); }

bool Instance::BindGraphics(const Graphics2D& graphics) { return bind(pp_instance_, graphics.pp_resource()); }

}  // namespace pp
