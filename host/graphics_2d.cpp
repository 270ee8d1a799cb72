// ImageData and Graphics2D for the plug-in: images in host memory, areas
// that show them, paced flushes and dumps of what was shown.
#include <string>

#include "host/host.h"

namespace pphost {
namespace {

// Largest side in pixels. At four bytes a pixel a full square is 16384 x 16384 x 4 = 1,073,741,824
// bytes, which still fits a signed 32-bit count.
constexpr int kMaxSide2D = 16384;

// Tests the pointer first, so callers can pass on the plug-in's size without a null check of their
// own.
bool acceptable(const PP_Size* size) {
  return size && size->width > 0 && size->height > 0 && size->width <= kMaxSide2D && size->height <= kMaxSide2D;
}

bool knownFormat(int32_t format) {
  return format == PP_IMAGEDATAFORMAT_RGBA_PREMUL || format == PP_IMAGEDATAFORMAT_BGRA_PREMUL;
}

}  // namespace

// Unlike a bad 3D size, a refused image is not recorded as a failure; the plug-in just gets 0.
PP_Resource Host::createImage(PP_Instance instance, int32_t format, const PP_Size* size, bool zero) {
  if (!instances_.count(instance) || !knownFormat(format) || !acceptable(size)) return 0;
  auto image = std::make_shared<Image2D>(format, size->width, size->height, zero);
  return resources_.add(ResourceKind::ImageData, instance, image);
}

PP_Bool Host::describeImage(PP_Resource id, PP_ImageDataDesc* desc) {
  auto image = resources_.get<Image2D>(id, ResourceKind::ImageData);
  // The description is left untouched when the image is unknown.
  if (!image || !desc) return PP_FALSE;
  desc->format = image->format();
  desc->size = PP_Size{image->width(), image->height()};
  desc->stride = image->stride();
  return PP_TRUE;
}

void* Host::mapImage(PP_Resource id) {
  // The table's reference keeps the pixels while the plug-in holds one.
  auto image = resources_.get<Image2D>(id, ResourceKind::ImageData);
  return image ? image->data() : nullptr;
}

PP_Resource Host::createGraphics2D(PP_Instance instance, const PP_Size* size, bool opaque) {
  if (!instances_.count(instance) || !acceptable(size)) return 0;
  auto area = std::make_shared<Surface2D>(instance, size->width, size->height, opaque);
  return resources_.add(ResourceKind::Graphics2D, instance, area);
}

PP_Bool Host::describeGraphics2D(PP_Resource id, PP_Size* size, PP_Bool* opaque) {
  auto area = resources_.get<Surface2D>(id, ResourceKind::Graphics2D);
  if (!area) return PP_FALSE;
  // Either output may be null when the caller wants only the other.
  if (size) *size = PP_Size{area->width(), area->height()};
  if (opaque) *opaque = area->opaque() ? PP_TRUE : PP_FALSE;
  return PP_TRUE;
}

void Host::replaceContents(PP_Resource areaId, PP_Resource imageId) {
  auto area = resources_.get<Surface2D>(areaId, ResourceKind::Graphics2D);
  auto image = resources_.get<Image2D>(imageId, ResourceKind::ImageData);
  // The call returns nothing to the plug-in, so a mistake shows up only as a recorded failure.
  // When both ids are bad, the area is the one named.
  if (!area || !image) {
    fail("ReplaceContents on " + std::string(area ? "an unknown image" : "an unknown area") + " (" +
         std::to_string(area ? imageId : areaId) + ")");
    return;
  }
  if (!area->replace(*image))
    fail("ReplaceContents: a " + std::to_string(image->width()) + "x" + std::to_string(image->height()) +
         " image for a " + std::to_string(area->width()) + "x" + std::to_string(area->height()) + " area");
}

int32_t Host::flush2D(PP_Resource id, PP_CompletionCallback callback) {
  auto area = resources_.get<Surface2D>(id, ResourceKind::Graphics2D);
  if (!area) return PP_ERROR_BADRESOURCE;
  HostLoop* loop = HostLoop::current();
  // These checks come before beginFlush, so a refused call does not leave a flush under way with
  // no callback to end it.
  if (!callback.func) return PP_ERROR_BADARGUMENT;
  if (!loop) return PP_ERROR_NO_MESSAGE_LOOP;
  int64_t delay = 0;
  // Refuses while an earlier flush is still under way. Otherwise it sets the delay after which the
  // callback is posted, which holds back a plug-in that paints again from each callback.
  if (!area->beginFlush(&delay)) return PP_ERROR_INPROGRESS;
  loop->post(callback, PP_OK, delay);
  return PP_OK_COMPLETIONPENDING;
}

int Host::areaFlushes(PP_Instance instance) {
  auto area = instanceArea(instance);
  return area ? area->flushCount() : 0;
}

// Null when no area is bound or when the bound id no longer names one, so callers test the result.
std::shared_ptr<Surface2D> Host::instanceArea(PP_Instance instance) {
  return resources_.get<Surface2D>(boundDevice(instanceAreas_, instance), ResourceKind::Graphics2D);
}

}  // namespace pphost
