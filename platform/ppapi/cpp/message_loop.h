// A host message loop: work posted from any thread runs on the thread the
// loop is attached to, between calls of Run and PostQuit.
#ifndef CORVANE_PPAPI_CPP_MESSAGE_LOOP_H_
#define CORVANE_PPAPI_CPP_MESSAGE_LOOP_H_

#include "platform/ppapi/cpp/resource.h"

namespace pp {

class CompletionCallback;
class Instance;

class MessageLoop : public Resource {
 public:
  // The null loop.
  MessageLoop() = default;
  // A new loop, attached to no thread yet.
  explicit MessageLoop(Instance* instance);

  static MessageLoop GetForMainThread();
  // The loop attached to the calling thread, or the null loop.
  static MessageLoop GetCurrent();

  int32_t AttachToCurrentThread();
  int32_t Run();
  int32_t PostWork(const CompletionCallback& callback, int64_t delay_ms = 0);
  int32_t PostQuit(bool should_destroy);

 private:
  struct Existing {};
  MessageLoop(Existing, PP_Resource resource) : Resource(resource) {}
};

}  // namespace pp

#endif
