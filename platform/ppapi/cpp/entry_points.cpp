// The three functions the host looks up in the plug-in library. They are the
// only symbols the library exports.
#include "platform/ppapi/c/ppp.h"
#include "platform/ppapi/cpp/module.h"

namespace {
pp::Module* g_entry_module = nullptr;
}

extern "C" {

CVH_EXPORT int32_t PPP_InitializeModule(PP_Module module, PPB_GetInterface get_browser_interface) {
  if (g_entry_module) return PP_ERROR_FAILED;
  pp::Module* created = pp::CreateModule();
  if (!created) return PP_ERROR_FAILED;
  if (!created->InternalInit(module, get_browser_interface)) {
    delete created;
    return PP_ERROR_FAILED;
  }
  g_entry_module = created;
  return PP_OK;
}

CVH_EXPORT const void* PPP_GetInterface(const char* interface_name) {
  return g_entry_module ? g_entry_module->GetPluginInterface(interface_name) : nullptr;
}

CVH_EXPORT void PPP_ShutdownModule(void) {
  delete g_entry_module;
  g_entry_module = nullptr;
}

}  // extern "C"
