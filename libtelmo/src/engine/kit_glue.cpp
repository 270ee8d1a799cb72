#include "engine/kit_glue.h"

#include <string>

#include "base/logging.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "system_wrappers/thread_factory.h"

namespace voip2 {
namespace kit_glue {

talk_base::Thread* MakeThread(const char* role) { return webrtc::CreateLibjingleThread(role); }

int64_t NowMs() { return talk_base::TimeMillis64(); }

void QuietKitLog() {
  talk_base::LogMessage::LogTimestamps(true);
  talk_base::LogMessage::LogThreads(true);
  // Severity 8 is above every level: neither the debug output (standard
  // error) nor the context prints anything.
  talk_base::LogMessage::LogToDebug(talk_base::LS_NONE);
  talk_base::LogMessage::LogContext(talk_base::LS_NONE);
}

}  // namespace kit_glue
}  // namespace voip2
