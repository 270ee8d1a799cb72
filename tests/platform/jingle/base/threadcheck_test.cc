/*
 * Exercises the thread assertions on real threads: they pass where the caller runs on the expected
 * thread and abort the process elsewhere. Aborts are observed through death tests, so the checks
 * must be compiled in and each test first asks RequireChecks.
 */
#include "base/threadcheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "base/msgdata.h"
#include "base/thread.h"

namespace talk_base {
namespace {

// Without the checks a test skips, but where CI is exactly "true" the EXPECT also marks it failed,
// so a wrongly configured build cannot pass by skipping.
bool RequireChecks() {
  if (ThreadChecksEnabled())
    return true;
  const char* ci = std::getenv("CI");
  EXPECT_FALSE(ci && std::string(ci) == "true") << "the test build must carry the thread checks";
  return false;
}

class OnWorker : public MessageHandler {
 public:
  explicit OnWorker(Thread* worker) : worker_(worker) {}
  void OnMessage(Message*) override { Touch(); }
  void Touch() { KIT_RUN_ON(worker_); }

 private:
  Thread* worker_;
};

TEST(ThreadCheckTest, RunOnPassesOnItsThreadAndAbortsElsewhere) {
  if (!RequireChecks())
    GTEST_SKIP() << "thread checks not built in";
  // Worker threads are running by then, so the death test re-runs the binary instead of continuing
  // in a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Thread worker;
  worker.SetName("kit.worker");
  ASSERT_TRUE(worker.Start());
  OnWorker handler(&worker);
  worker.Send(&handler);  // on its thread: fine
  KIT_RUN_ON(nullptr);    // no thread (yet, or any more): nothing to check
  EXPECT_DEATH(handler.Touch(), "thread check failed: called on a thread the kit did not start, must run on \"kit.worker\"");
  Thread other;
  other.SetName("kit.other");
  ASSERT_TRUE(other.Start());
  EXPECT_DEATH(other.Send(&handler), "called on \"kit.other\", must run on \"kit.worker\"");
  other.Stop();
  worker.Stop();
}

TEST(ThreadCheckTest, CheckerBindsToItsFirstThread) {
  if (!RequireChecks())
    GTEST_SKIP() << "thread checks not built in";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ThreadChecker checker;
  // The first check binds the checker; joining makes that happen before this thread looks.
  std::thread first([&] { KIT_CHECK_THREAD(checker); });
  first.join();
  EXPECT_FALSE(checker.CalledOnValidThread());
  EXPECT_DEATH(KIT_CHECK_THREAD(checker), "thread check failed");
  checker.Detach();
  KIT_CHECK_THREAD(checker);  // handed over: this thread now owns it
  EXPECT_TRUE(checker.CalledOnValidThread());
}

}  // namespace
}  // namespace talk_base
