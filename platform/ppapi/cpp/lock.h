// A plain mutex with the names plug-in code uses.
#ifndef CORVANE_PPAPI_CPP_LOCK_H_
#define CORVANE_PPAPI_CPP_LOCK_H_

#include <mutex>

namespace pp {

// Not recursive: a thread must not Acquire a Lock it already holds.
class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void Acquire() { mutex_.lock(); }
  void Release() { mutex_.unlock(); }
  // Does not wait; after true the caller owes a Release.
  bool Try() { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

// Holds the lock for a scope, so early returns and exceptions release it too. The Lock must
// outlive it.
class AutoLock {
 public:
  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~AutoLock() { lock_.Release(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  Lock& lock_;
};

}  // namespace pp

#endif
