// A GLES2 drawing surface of an instance, served by the host.
#ifndef CORVANE_PPAPI_CPP_GRAPHICS_3D_H_
#define CORVANE_PPAPI_CPP_GRAPHICS_3D_H_

#include "platform/ppapi/cpp/resource.h"

namespace pp {

class CompletionCallback;
class Instance;

class Graphics3D : public Resource {
 public:
  // The null context.
  Graphics3D() = default;
  // attrib_list: name/value pairs ended by PP_GRAPHICS3DATTRIB_NONE. The
  // result is null when the host cannot make a context.
  Graphics3D(const Instance* instance, const int32_t attrib_list[]);

  int32_t ResizeBuffers(int32_t width, int32_t height);
  // The callback runs later on the calling thread's message loop.
  int32_t SwapBuffers(const CompletionCallback& callback);
};

}  // namespace pp

#endif
