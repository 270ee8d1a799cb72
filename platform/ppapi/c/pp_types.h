/* Plain C types shared by the host and the plug-in across the module
 * boundary. Only C types cross it: the two sides may be built with different
 * C++ runtimes and never share objects. */
#ifndef CORVANE_PPAPI_C_PP_TYPES_H_
#define CORVANE_PPAPI_C_PP_TYPES_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t PP_Module;
typedef int32_t PP_Instance;
typedef int32_t PP_Resource; /* 0 is the null resource */

typedef enum { PP_FALSE = 0, PP_TRUE = 1 } PP_Bool;

/* Results of host calls and the value passed to completion callbacks. */
enum {
  PP_OK = 0,
  PP_OK_COMPLETIONPENDING = -1,
  PP_ERROR_FAILED = -2,
  PP_ERROR_ABORTED = -3,
  PP_ERROR_BADARGUMENT = -4,
  PP_ERROR_BADRESOURCE = -5,
  PP_ERROR_NOINTERFACE = -6,
  PP_ERROR_INPROGRESS = -11,
  PP_ERROR_CONTEXT_LOST = -50,
  PP_ERROR_NO_MESSAGE_LOOP = -51,
  PP_ERROR_WRONG_THREAD = -52
};

typedef enum {
  PP_VARTYPE_UNDEFINED = 0,
  PP_VARTYPE_NULL = 1,
  PP_VARTYPE_BOOL = 2,
  PP_VARTYPE_INT32 = 3,
  PP_VARTYPE_DOUBLE = 4,
  PP_VARTYPE_STRING = 5
} PP_VarType;

/* A value passed between page and plug-in. Strings live in the host and are
 * reference counted through the var interface; `as_id` names them. */
struct PP_Var {
  int32_t type; /* PP_VarType */
  int32_t padding;
  union {
    PP_Bool as_bool;
    int32_t as_int;
    double as_double;
    int64_t as_id;
  } value;
};

struct PP_Size {
  int32_t width;
  int32_t height;
};

struct PP_Point {
  int32_t x;
  int32_t y;
};

struct PP_Rect {
  struct PP_Point point;
  struct PP_Size size;
};

/* What the host reports on a view change: the element's rectangle in the
 * page and the part of it that is visible. */
struct PP_ViewData {
  struct PP_Rect rect;
  struct PP_Rect clip_rect;
};

typedef void (*PP_CompletionCallback_Func)(void* user_data, int32_t result);

/* A callback the host runs exactly once: with the operation's result, or with
 * PP_ERROR_ABORTED when the loop it was posted to goes away first. */
struct PP_CompletionCallback {
  PP_CompletionCallback_Func func;
  void* user_data;
  int32_t flags;
};

/* Looks up a host interface table by name; null when the host has none. */
typedef const void* (*PPB_GetInterface)(const char* interface_name);

/* Graphics3D attribute names (the values follow EGL's). */
enum {
  PP_GRAPHICS3DATTRIB_ALPHA_SIZE = 0x3021,
  PP_GRAPHICS3DATTRIB_BLUE_SIZE = 0x3022,
  PP_GRAPHICS3DATTRIB_GREEN_SIZE = 0x3023,
  PP_GRAPHICS3DATTRIB_RED_SIZE = 0x3024,
  PP_GRAPHICS3DATTRIB_DEPTH_SIZE = 0x3025,
  PP_GRAPHICS3DATTRIB_STENCIL_SIZE = 0x3026,
  PP_GRAPHICS3DATTRIB_SAMPLES = 0x3031,
  PP_GRAPHICS3DATTRIB_SAMPLE_BUFFERS = 0x3032,
  PP_GRAPHICS3DATTRIB_NONE = 0x3038,
  PP_GRAPHICS3DATTRIB_HEIGHT = 0x3056,
  PP_GRAPHICS3DATTRIB_WIDTH = 0x3057
};

#ifdef __cplusplus
}
#endif

#endif
