// An input event from the host. The plug-in only answers whether it handled
// it, so nothing of the event is read yet.
#ifndef CORVANE_PPAPI_CPP_INPUT_EVENT_H_
#define CORVANE_PPAPI_CPP_INPUT_EVENT_H_

#include "platform/ppapi/c/pp_types.h"

namespace pp {

class InputEvent {
 public:
  explicit InputEvent(PP_Resource resource) : resource_(resource) {}
  PP_Resource pp_resource() const { return resource_; }

 private:
  PP_Resource resource_;
};

}  // namespace pp

#endif
