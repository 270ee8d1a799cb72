// A host 2D drawing area for an instance: the plug-in hands it whole images
// (ReplaceContents) and shows them with Flush, whose callback runs on the
// calling thread's message loop once the page has shown the image.
#ifndef CORVANE_PPAPI_CPP_GRAPHICS_2D_H_
#define CORVANE_PPAPI_CPP_GRAPHICS_2D_H_

#include "platform/ppapi/cpp/rect.h"
#include "platform/ppapi/cpp/resource.h"

namespace pp {

class CompletionCallback;
class ImageData;
class Instance;

class Graphics2D : public Resource {
 public:
  // The null area.
  Graphics2D() = default;
  // Null when the host refuses the size.
  Graphics2D(const Instance* instance, const Size& size, bool is_always_opaque);

  const Size& size() const { return size_; }
  // The image must have the area's size; the host copies it.
  void ReplaceContents(ImageData* image);
  // PP_OK_COMPLETIONPENDING, or an error (and the callback never runs).
  int32_t Flush(const CompletionCallback& callback);

 private:
  Size size_;
};

}  // namespace pp

#endif
