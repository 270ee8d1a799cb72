/*
 * Passes each call on to the host's PPB_Core table. A zero resource, the null value, is dropped
 * here and never reaches the host.
 */
#include "platform/ppapi/cpp/core.h"

#include "platform/ppapi/cpp/completion_callback.h"

namespace pp {

void Core::AddRefResource(PP_Resource resource) {
  if (resource) core_->AddRefResource(resource);
}

void Core::ReleaseResource(PP_Resource resource) {
  if (resource) core_->ReleaseResource(resource);
}

void Core::CallOnMainThread(int32_t delay_ms, const CompletionCallback& callback, int32_t result) {
  core_->CallOnMainThread(delay_ms, callback.pp_completion_callback(), result);
}

bool Core::IsMainThread() { return core_->IsMainThread() == PP_TRUE; }

}  // namespace pp
