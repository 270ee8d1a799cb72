/*
 * Creates a host image and maps its pixels in the constructor, so a successful object is ready to
 * draw into. The order is create, describe, map.
 */
#include "platform/ppapi/cpp/image_data.h"

#include "platform/ppapi/cpp/instance.h"
#include "platform/ppapi/cpp/module.h"

namespace pp {
namespace {

const PPB_ImageData* imageData() {
  Module* module = Module::Get();
  return module ? static_cast<const PPB_ImageData*>(module->GetBrowserInterface(PPB_IMAGEDATA_INTERFACE)) : nullptr;
}

PP_Resource createImage(const Instance* instance, PP_ImageDataFormat format, const Size& size, bool zero) {
  const PPB_ImageData* i = imageData();
  if (!i || !instance) return 0;
  const PP_Size s{size.width(), size.height()};
  return i->Create(instance->pp_instance(), format, &s, zero ? PP_TRUE : PP_FALSE);
}

}  // namespace

ImageData::ImageData(const Instance* instance, PP_ImageDataFormat format, const Size& size, bool init_to_zero)
    : Resource(PassRef(), createImage(instance, format, size, init_to_zero)) {
  const PPB_ImageData* i = imageData();
  PP_ImageDataDesc desc{};
  if (is_null() || !i || i->Describe(pp_resource(), &desc) != PP_TRUE) return;
  void* mapped = i->Map(pp_resource());
  if (!mapped) return;
  // Nothing is stored until Describe and Map have both succeeded, so a non-null data() means that
  // stride, size and format are valid too.
  data_ = mapped;
  stride_ = desc.stride;
  // The size comes from the host's description, like the stride, and not from the request.
  size_ = Size(desc.size);
  format_ = static_cast<PP_ImageDataFormat>(desc.format);
}

}  // namespace pp
