// Thread rules that are checked, not only written down. A class that lives on
// one kit thread says so in its header and asserts it where it is entered:
//
//   KIT_RUN_ON(worker_thread_);   // this code runs on that kit thread
//   KIT_CHECK_THREAD(checker_);   // a ThreadChecker: the thread it first saw
//
// The checks are compiled in by the build option CORVANE_THREAD_CHECKS (on in
// the sanitizer builds), independent of NDEBUG; a failed check prints where
// it was called from and on which thread, then aborts. Without the option
// they compile to nothing and cost nothing.
#ifndef KIT_BASE_THREADCHECK_H_
#define KIT_BASE_THREADCHECK_H_

#include <pthread.h>

#include <mutex>

namespace talk_base {

class Thread;

// Whether the checks below are compiled into this build.
bool ThreadChecksEnabled();

// Aborts with a message unless the caller runs on `thread` (null: the check
// passes, the owner has no thread yet or any more).
void CheckRunOn(const Thread* thread, const char* file, int line);

// Remembers the first thread that asked, and after that answers whether the
// caller is that thread. Detach forgets it (an object handed to another
// thread before it is used there).
class ThreadChecker {
 public:
  bool CalledOnValidThread() const;
  void Detach();
  void Check(const char* file, int line) const;

 private:
  mutable std::mutex mutex_;
  mutable bool bound_ = false;
  mutable pthread_t owner_{};
};

}  // namespace talk_base

#if defined(CORVANE_THREAD_CHECKS) && CORVANE_THREAD_CHECKS
#define KIT_RUN_ON(thread) ::talk_base::CheckRunOn((thread), __FILE__, __LINE__)
#define KIT_CHECK_THREAD(checker) (checker).Check(__FILE__, __LINE__)
#else
#define KIT_RUN_ON(thread) ((void)0)
#define KIT_CHECK_THREAD(checker) ((void)0)
#endif

#endif  // KIT_BASE_THREADCHECK_H_
