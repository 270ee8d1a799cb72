/* What the plug-in library offers the host: three exported entry points and
 * the interfaces returned by PPP_GetInterface. */
#ifndef CORVANE_PPAPI_C_PPP_H_
#define CORVANE_PPAPI_C_PPP_H_

#include "platform/ppapi/c/pp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CVH_EXPORT __attribute__((visibility("default")))

CVH_EXPORT int32_t PPP_InitializeModule(PP_Module module, PPB_GetInterface get_browser_interface);
CVH_EXPORT const void* PPP_GetInterface(const char* interface_name);
CVH_EXPORT void PPP_ShutdownModule(void);

#define PPP_INSTANCE_INTERFACE "PPP_Instance;1"
struct PPP_Instance {
  PP_Bool (*DidCreate)(PP_Instance instance, uint32_t argc, const char* argn[], const char* argv[]);
  void (*DidDestroy)(PP_Instance instance);
  void (*DidChangeView)(PP_Instance instance, const struct PP_ViewData* view);
  void (*DidChangeFocus)(PP_Instance instance, PP_Bool has_focus);
  PP_Bool (*HandleDocumentLoad)(PP_Instance instance, PP_Resource url_loader);
};

#define PPP_MESSAGING_INTERFACE "PPP_Messaging;1"
struct PPP_Messaging {
  /* The host keeps its reference to `message` for the call's duration. */
  void (*HandleMessage)(PP_Instance instance, struct PP_Var message);
};

#define PPP_GRAPHICS_3D_INTERFACE "PPP_Graphics3D;1"
struct PPP_Graphics3D {
  void (*Graphics3DContextLost)(PP_Instance instance);
};

#define PPP_INPUT_EVENT_INTERFACE "PPP_InputEvent;1"
struct PPP_InputEvent {
  PP_Bool (*HandleInputEvent)(PP_Instance instance, PP_Resource input_event);
};

#ifdef __cplusplus
}
#endif

#endif
