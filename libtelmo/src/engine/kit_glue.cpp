#include "engine/kit_glue.h"

#include <string>

#include "base/thread.h"
#include "base/timeutils.h"

namespace voip2 {
namespace kit_glue {

talk_base::Thread* MakeThread(const char* role) {
  auto* thread = new talk_base::Thread();
  // Threads are named after their role, as every engine thread is, so they
  // can be told apart in the process's task list.
  thread->SetName(std::string("#") + role);
  return thread;
}

int64_t NowMs() { return talk_base::TimeMillis64(); }

void QuietKitLog() {}

}  // namespace kit_glue
}  // namespace voip2
