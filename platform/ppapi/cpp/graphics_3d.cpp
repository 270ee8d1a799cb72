/*
 * Wraps a host 3D graphics resource. Each call fetches the function table through the current
 * Module, and ResizeBuffers and SwapBuffers return PP_ERROR_NOINTERFACE when there is none.
 */
#include "platform/ppapi/cpp/graphics_3d.h"

#include "platform/ppapi/c/ppb.h"
#include "platform/ppapi/cpp/completion_callback.h"
#include "platform/ppapi/cpp/instance.h"
#include "platform/ppapi/cpp/module.h"

namespace pp {
namespace {

const PPB_Graphics3D* iface() {
  Module* module = Module::Get();
  return module ? static_cast<const PPB_Graphics3D*>(module->GetBrowserInterface(PPB_GRAPHICS_3D_INTERFACE)) : nullptr;
}

// A missing interface or instance gives 0, so the constructor yields the null context.
PP_Resource create(const Instance* instance, const int32_t attrib_list[]) {
  const PPB_Graphics3D* g = iface();
  return g && instance ? g->Create(instance->pp_instance(), 0, attrib_list) : 0;
}

}  // namespace

// The new reference is adopted; adding another would keep the host's context alive after the last
// copy is gone.
Graphics3D::Graphics3D(const Instance* instance, const int32_t attrib_list[])
    : Resource(PassRef(), create(instance, attrib_list)) {}

int32_t Graphics3D::ResizeBuffers(int32_t width, int32_t height) {
  const PPB_Graphics3D* g = iface();
  return g ? g->ResizeBuffers(pp_resource(), width, height) : PP_ERROR_NOINTERFACE;
}

int32_t Graphics3D::SwapBuffers(const CompletionCallback& callback) {
  const PPB_Graphics3D* g = iface();
  return g ? g->SwapBuffers(pp_resource(), callback.pp_completion_callback()) : PP_ERROR_NOINTERFACE;
}

}  // namespace pp
