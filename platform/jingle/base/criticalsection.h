// Recursive critical sections and the shared/exclusive lock of the kit.
#ifndef KIT_BASE_CRITICALSECTION_H_
#define KIT_BASE_CRITICALSECTION_H_

#include <mutex>
#include <shared_mutex>

namespace talk_base {

// Recursive: handlers that call back into their own owner from inside a
// locked region must not deadlock themselves.
class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

class CritScope {
 public:
  explicit CritScope(CriticalSection* cs) : cs_(cs) { cs_->Enter(); }
  ~CritScope() { cs_->Leave(); }
  CritScope(const CritScope&) = delete;
  CritScope& operator=(const CritScope&) = delete;

 private:
  CriticalSection* cs_;
};

// Many readers or one writer. Shared holds are not recursive-safe against a
// waiting writer on every platform, so callers take a shared hold once.
class SharedExclusiveLock {
 public:
  SharedExclusiveLock() = default;
  SharedExclusiveLock(const SharedExclusiveLock&) = delete;
  SharedExclusiveLock& operator=(const SharedExclusiveLock&) = delete;

  void LockExclusive() { mutex_.lock(); }
  void UnlockExclusive() { mutex_.unlock(); }
  void LockShared() { mutex_.lock_shared(); }
  void UnlockShared() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

class SharedScope {
 public:
  explicit SharedScope(SharedExclusiveLock* lock) : lock_(lock) { lock_->LockShared(); }
  ~SharedScope() { lock_->UnlockShared(); }
  SharedScope(const SharedScope&) = delete;
  SharedScope& operator=(const SharedScope&) = delete;

 private:
  SharedExclusiveLock* lock_;
};

class ExclusiveScope {
 public:
  explicit ExclusiveScope(SharedExclusiveLock* lock) : lock_(lock) { lock_->LockExclusive(); }
  ~ExclusiveScope() { lock_->UnlockExclusive(); }
  ExclusiveScope(const ExclusiveScope&) = delete;
  ExclusiveScope& operator=(const ExclusiveScope&) = delete;

 private:
  SharedExclusiveLock* lock_;
};

}  // namespace talk_base

#endif  // KIT_BASE_CRITICALSECTION_H_
