/*
 * Aborts the process when code runs on the wrong thread. One check compares against a given kit
 * thread, the other against whichever thread a checker first saw; both end in the same failure
 * routine, which prints the call site.
 */
#include "base/threadcheck.h"

#include <cstdio>
#include <cstdlib>

#include "base/thread.h"

namespace talk_base {

namespace {

[[noreturn]] void Fail(const char* file, int line, const char* expected) {
  const Thread* current = Thread::Current();
  std::fprintf(stderr, "%s:%d: thread check failed: called on %s%s%s, must run on %s\n", file, line,
               current ? "\"" : "", current ? current->name().c_str() : "a thread the kit did not start",
               current ? "\"" : "", expected);
  // abort() need not flush stdio buffers, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

}  // namespace

bool ThreadChecksEnabled() {
#if defined(CORVANE_THREAD_CHECKS) && CORVANE_THREAD_CHECKS
  return true;
#else
  return false;
#endif
}

void CheckRunOn(const Thread* thread, const char* file, int line) {
  if (!thread || thread->IsCurrent())
    return;
  std::string expected = "\"" + thread->name() + "\"";
  Fail(file, line, expected.c_str());
}

bool ThreadChecker::CalledOnValidThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first caller binds the checker to its thread.
  if (!bound_) {
    owner_ = pthread_self();
    // Under the mutex, two threads racing to be first cannot both become the owner.
    bound_ = true;
    return true;
  }
  return pthread_equal(owner_, pthread_self()) != 0;
}

void ThreadChecker::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  // owner_ keeps its old value, but it is not read until the next caller binds again.
  bound_ = false;
}

void ThreadChecker::Check(const char* file, int line) const {
  if (!CalledOnValidThread())
    Fail(file, line, "the thread that first used the object");
}

}  // namespace talk_base
