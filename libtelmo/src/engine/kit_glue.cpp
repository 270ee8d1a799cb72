#include "engine/kit_glue.h"

#include <string>

#include "base/thread.h"
#include "base/timeutils.h"
#include "system_wrappers/thread_factory.h"

namespace voip2 {
namespace kit_glue {

talk_base::Thread* MakeThread(const char* role) { return webrtc::CreateLibjingleThread(role); }

int64_t NowMs() { return talk_base::TimeMillis64(); }

// The kit keeps no log of its own yet; there is nothing to quieten.
void QuietKitLog() {}

}  // namespace kit_glue
}  // namespace voip2
