// A 2D image in host memory, mapped into the plug-in for as long as the
// object (or a copy) lives. Rows are stride() bytes apart; the host may pad
// them past width x 4.
#ifndef CORVANE_PPAPI_CPP_IMAGE_DATA_H_
#define CORVANE_PPAPI_CPP_IMAGE_DATA_H_

#include "platform/ppapi/c/ppb.h"
#include "platform/ppapi/cpp/rect.h"
#include "platform/ppapi/cpp/resource.h"

namespace pp {

class Instance;

class ImageData : public Resource {
 public:
  // The null image.
  ImageData() = default;
  // Null (no data, zero size) when the host refuses the format or size.
  ImageData(const Instance* instance, PP_ImageDataFormat format, const Size& size, bool init_to_zero);

  void* data() const { return data_; }
  int32_t stride() const { return stride_; }
  const Size& size() const { return size_; }
  PP_ImageDataFormat format() const { return format_; }

 private:
  void* data_ = nullptr;
  int32_t stride_ = 0;
  Size size_;
  PP_ImageDataFormat format_ = PP_IMAGEDATAFORMAT_RGBA_PREMUL;
};

}  // namespace pp

#endif
