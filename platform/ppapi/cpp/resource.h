// Base of the classes that hold a host resource: copies share one host
// object and each holds a reference.
#ifndef CORVANE_PPAPI_CPP_RESOURCE_H_
#define CORVANE_PPAPI_CPP_RESOURCE_H_

#include "platform/ppapi/c/pp_types.h"

namespace pp {

class Resource {
 public:
  Resource() = default;
  Resource(const Resource& other);
  Resource& operator=(const Resource& other);
  virtual ~Resource();

  bool is_null() const { return resource_ == 0; }
  PP_Resource pp_resource() const { return resource_; }

 protected:
  struct PassRef {};
  // Adopts a reference the caller already owns (a fresh host resource).
  Resource(PassRef, PP_Resource resource) : resource_(resource) {}
  // Takes a new reference.
  explicit Resource(PP_Resource resource);

 private:
  PP_Resource resource_ = 0;
};

}  // namespace pp

#endif
