// The few places where the engine meets the thread kit directly.
#pragma once

#include <cstdint>

namespace talk_base {
class Thread;
}

namespace voip2 {
namespace kit_glue {

// A message-queue thread of the given role, named by the factory; not started.
talk_base::Thread* MakeThread(const char* role);
// The kit's clock in milliseconds.
int64_t NowMs();
// Timestamps and thread ids on, nothing printed (minimum severity above every level).
void QuietKitLog();

}  // namespace kit_glue
}  // namespace voip2
