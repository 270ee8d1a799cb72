// Host services every thread may use: resource references and running work
// on the host's main thread.
#ifndef CORVANE_PPAPI_CPP_CORE_H_
#define CORVANE_PPAPI_CPP_CORE_H_

#include "platform/ppapi/c/ppb.h"

namespace pp {

class CompletionCallback;

class Core {
 public:
  explicit Core(const PPB_Core* core) : core_(core) {}
  void AddRefResource(PP_Resource resource);
  void ReleaseResource(PP_Resource resource);
  void CallOnMainThread(int32_t delay_ms, const CompletionCallback& callback, int32_t result = 0);
  bool IsMainThread();

 private:
  const PPB_Core* core_;
};

}  // namespace pp

#endif
