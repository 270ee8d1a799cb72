// The loader of a full-frame document. The plug-in declines documents, so
// it is only passed through.
#ifndef CORVANE_PPAPI_CPP_URL_LOADER_H_
#define CORVANE_PPAPI_CPP_URL_LOADER_H_

#include "platform/ppapi/c/pp_types.h"

namespace pp {

class URLLoader {
 public:
  explicit URLLoader(PP_Resource resource) : resource_(resource) {}
  PP_Resource pp_resource() const { return resource_; }

 private:
  PP_Resource resource_;
};

}  // namespace pp

#endif
