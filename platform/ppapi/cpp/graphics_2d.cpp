/*
 * Wraps a host 2D graphics resource. The host's function table is fetched through the current
 * Module on each call; without it creation gives the null resource, ReplaceContents does nothing
 * and Flush returns PP_ERROR_NOINTERFACE.
 */
#include "platform/ppapi/cpp/graphics_2d.h"

#include "platform/ppapi/c/ppb.h"
#include "platform/ppapi/cpp/completion_callback.h"
#include "platform/ppapi/cpp/image_data.h"
#include "platform/ppapi/cpp/instance.h"
#include "platform/ppapi/cpp/module.h"

namespace pp {
namespace {

const PPB_Graphics2D* graphics2d() {
  Module* module = Module::Get();
  return module ? static_cast<const PPB_Graphics2D*>(module->GetBrowserInterface(PPB_GRAPHICS_2D_INTERFACE)) : nullptr;
}

PP_Resource createArea(const Instance* instance, const Size& size, bool opaque) {
  const PPB_Graphics2D* g = graphics2d();
  if (!g || !instance) return 0;
  const PP_Size s{size.width(), size.height()};
  return g->Create(instance->pp_instance(), &s, opaque ? PP_TRUE : PP_FALSE);
}

}  // namespace

// Create returns a reference that is already owned, so PassRef adopts it without adding another.
Graphics2D::Graphics2D(const Instance* instance, const Size& size, bool is_always_opaque)
    : Resource(PassRef(), createArea(instance, size, is_always_opaque)) {
  // A refused area keeps the size 0 x 0, so size() never reports an area that does not exist.
  if (!is_null()) size_ = size;
}

void Graphics2D::ReplaceContents(ImageData* image) {
  const PPB_Graphics2D* g = graphics2d();
  if (g && image) g->ReplaceContents(pp_resource(), image->pp_resource());
}

int32_t Graphics2D::Flush(const CompletionCallback& callback) {
  const PPB_Graphics2D* g = graphics2d();
  return g ? g->Flush(pp_resource(), callback.pp_completion_callback()) : PP_ERROR_NOINTERFACE;
}

}  // namespace pp
