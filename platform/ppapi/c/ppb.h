/* Interfaces the host serves to the plug-in, looked up by name through the
 * PPB_GetInterface function given to PPP_InitializeModule. */
#ifndef CORVANE_PPAPI_C_PPB_H_
#define CORVANE_PPAPI_C_PPB_H_

#include "platform/ppapi/c/pp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PPB_CORE_INTERFACE "PPB_Core;1"
struct PPB_Core {
  void (*AddRefResource)(PP_Resource resource);
  void (*ReleaseResource)(PP_Resource resource);
  /* Runs the callback on the main thread after delay_ms, with `result`. */
  void (*CallOnMainThread)(int32_t delay_ms, struct PP_CompletionCallback callback, int32_t result);
  PP_Bool (*IsMainThread)(void);
};

#define PPB_VAR_INTERFACE "PPB_Var;1"
struct PPB_Var {
  void (*AddRef)(struct PP_Var var);
  void (*Release)(struct PP_Var var);
  /* The text is copied; it should be UTF-8 but the host does not insist. */
  struct PP_Var (*VarFromUtf8)(const char* data, uint32_t len);
  /* Valid while the var is referenced; null when the var is not a string. */
  const char* (*VarToUtf8)(struct PP_Var var, uint32_t* len);
};

#define PPB_MESSAGING_INTERFACE "PPB_Messaging;1"
struct PPB_Messaging {
  /* Callable from any thread; never blocks on the main thread. */
  void (*PostMessage)(PP_Instance instance, struct PP_Var message);
};

#define PPB_INSTANCE_INTERFACE "PPB_Instance;1"
struct PPB_Instance {
  /* device: a Graphics3D or a Graphics2D of this instance. */
  PP_Bool (*BindGraphics)(PP_Instance instance, PP_Resource device);
};

#define PPB_GRAPHICS_3D_INTERFACE "PPB_Graphics3D;1"
struct PPB_Graphics3D {
  /* attrib_list: name/value pairs ended by PP_GRAPHICS3DATTRIB_NONE. Returns
   * 0 when no context can be made. */
  PP_Resource (*Create)(PP_Instance instance, PP_Resource share_context, const int32_t attrib_list[]);
  PP_Bool (*IsGraphics3D)(PP_Resource resource);
  int32_t (*ResizeBuffers)(PP_Resource context, int32_t width, int32_t height);
  /* The callback runs later on the message loop of the calling thread. */
  int32_t (*SwapBuffers)(PP_Resource context, struct PP_CompletionCallback callback);
};

/* 2D images: rows of `stride` bytes (at least width x 4), four bytes a pixel
 * in the format's order. An image made without zeroing holds whatever the
 * host left in it. */
typedef enum { PP_IMAGEDATAFORMAT_BGRA_PREMUL = 0, PP_IMAGEDATAFORMAT_RGBA_PREMUL = 1 } PP_ImageDataFormat;
struct PP_ImageDataDesc {
  int32_t format; /* PP_ImageDataFormat */
  struct PP_Size size;
  int32_t stride;
};
#define PPB_IMAGEDATA_INTERFACE "PPB_ImageData;1"
struct PPB_ImageData {
  PP_Bool (*IsImageDataFormatSupported)(int32_t format);
  /* 0 for an unsupported format or a size the host does not accept. */
  PP_Resource (*Create)(PP_Instance instance, int32_t format, const struct PP_Size* size, PP_Bool init_to_zero);
  PP_Bool (*IsImageData)(PP_Resource resource);
  PP_Bool (*Describe)(PP_Resource resource, struct PP_ImageDataDesc* desc);
  /* The pixels, valid while the resource lives; null for another resource. */
  void* (*Map)(PP_Resource resource);
  void (*Unmap)(PP_Resource resource);
};

/* A 2D drawing area bound to an element: ReplaceContents takes an image of
 * the area's size, Flush shows it and completes later, on the message loop
 * of the calling thread, when the page has shown it. One flush at a time. */
#define PPB_GRAPHICS_2D_INTERFACE "PPB_Graphics2D;1"
struct PPB_Graphics2D {
  /* 0 for a size the host does not accept. */
  PP_Resource (*Create)(PP_Instance instance, const struct PP_Size* size, PP_Bool is_always_opaque);
  PP_Bool (*IsGraphics2D)(PP_Resource resource);
  PP_Bool (*Describe)(PP_Resource resource, struct PP_Size* size, PP_Bool* is_always_opaque);
  void (*ReplaceContents)(PP_Resource graphics, PP_Resource image_data);
  int32_t (*Flush)(PP_Resource graphics, struct PP_CompletionCallback callback);
};

#define PPB_MESSAGELOOP_INTERFACE "PPB_MessageLoop;1"
struct PPB_MessageLoop {
  PP_Resource (*Create)(PP_Instance instance);
  PP_Resource (*GetForMainThread)(void);
  /* The loop attached to the calling thread, or 0. */
  PP_Resource (*GetCurrent)(void);
  int32_t (*AttachToCurrentThread)(PP_Resource loop);
  /* Runs posted work, due-time order then posting order, until PostQuit. */
  int32_t (*Run)(PP_Resource loop);
  int32_t (*PostWork)(PP_Resource loop, struct PP_CompletionCallback callback, int64_t delay_ms);
  int32_t (*PostQuit)(PP_Resource loop, PP_Bool should_destroy);
};

/* GLES 2.0 with the context passed first; the plug-in's gl* functions pass
 * the calling thread's current context (glSetCurrentContextPPAPI). */
#define PPB_OPENGLES2_INTERFACE "PPB_OpenGLES2;2.0"
#include <GLES2/gl2.h>
struct PPB_OpenGLES2 {
#define CVH_GLES2_FN(ret, name, ctx_params, params, args, ctx_args) ret (*name) ctx_params;
#include "platform/ppapi/gles2/gles2_functions.inc"
#undef CVH_GLES2_FN
};

#ifdef __cplusplus
}
#endif

#endif
