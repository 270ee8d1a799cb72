/*
 * Wraps the host's message loops, fetching the function table through the current Module on each
 * call. A worker thread creates a loop, attaches it to itself and stays in Run until a PostQuit
 * ends it, while others post work to it. Without the interface the operations return
 * PP_ERROR_NOINTERFACE and the static getters give the null loop.
 */
#include "platform/ppapi/cpp/message_loop.h"

#include "platform/ppapi/c/ppb.h"
#include "platform/ppapi/cpp/completion_callback.h"
#include "platform/ppapi/cpp/instance.h"
#include "platform/ppapi/cpp/module.h"

namespace pp {
namespace {

const PPB_MessageLoop* iface() {
  Module* module = Module::Get();
  return module ? static_cast<const PPB_MessageLoop*>(module->GetBrowserInterface(PPB_MESSAGELOOP_INTERFACE)) : nullptr;
}

PP_Resource create(Instance* instance) {
  const PPB_MessageLoop* m = iface();
  return m && instance ? m->Create(instance->pp_instance()) : 0;
}

}  // namespace

MessageLoop::MessageLoop(Instance* instance) : Resource(PassRef(), create(instance)) {}

// The loop was not created here, so Existing selects the constructor that adds a reference;
// adopting it would make the destructor release a reference this object never took.
MessageLoop MessageLoop::GetForMainThread() {
  const PPB_MessageLoop* m = iface();
  return m ? MessageLoop(Existing(), m->GetForMainThread()) : MessageLoop();
}

MessageLoop MessageLoop::GetCurrent() {
  const PPB_MessageLoop* m = iface();
  return m ? MessageLoop(Existing(), m->GetCurrent()) : MessageLoop();
}

int32_t MessageLoop::AttachToCurrentThread() {
  const PPB_MessageLoop* m = iface();
  return m ? m->AttachToCurrentThread(pp_resource()) : PP_ERROR_NOINTERFACE;
}

int32_t MessageLoop::Run() {
  const PPB_MessageLoop* m = iface();
  return m ? m->Run(pp_resource()) : PP_ERROR_NOINTERFACE;
}

int32_t MessageLoop::PostWork(const CompletionCallback& callback, int64_t delay_ms) {
  const PPB_MessageLoop* m = iface();
  return m ? m->PostWork(pp_resource(), callback.pp_completion_callback(), delay_ms) : PP_ERROR_NOINTERFACE;
}

int32_t MessageLoop::PostQuit(bool should_destroy) {
  const PPB_MessageLoop* m = iface();
  return m ? m->PostQuit(pp_resource(), should_destroy ? PP_TRUE : PP_FALSE) : PP_ERROR_NOINTERFACE;
}

}  // namespace pp
