/*
 * Ties the host's reference count to the lifetime of Resource objects. The null resource is not
 * counted, and without a module nothing is called.
 */
#include "platform/ppapi/cpp/resource.h"

#include "platform/ppapi/cpp/core.h"
#include "platform/ppapi/cpp/module.h"

namespace pp {
namespace {

void addRef(PP_Resource r) {
  if (r && Module::Get()) Module::Get()->core()->AddRefResource(r);
}

void release(PP_Resource r) {
  if (r && Module::Get()) Module::Get()->core()->ReleaseResource(r);
}

}  // namespace

Resource::Resource(PP_Resource resource) : resource_(resource) { addRef(resource_); }

Resource::Resource(const Resource& other) : resource_(other.resource_) { addRef(resource_); }

Resource& Resource::operator=(const Resource& other) {
  if (this == &other) return *this;
  // Adding first keeps the count from dipping when both objects share a resource: it goes 2, 3, 2.
  addRef(other.resource_);
  release(resource_);
  resource_ = other.resource_;
  return *this;
}

Resource::~Resource() { release(resource_); }

}  // namespace pp
