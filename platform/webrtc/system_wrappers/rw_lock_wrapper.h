// Reader/writer lock of the media engines.
#ifndef KIT_SYSTEM_WRAPPERS_RW_LOCK_WRAPPER_H_
#define KIT_SYSTEM_WRAPPERS_RW_LOCK_WRAPPER_H_

namespace webrtc {

// Many holders may share the lock, or one may hold it exclusively. Each acquire needs the release
// of the same kind; the scoped classes below pair them by acquiring in the constructor and
// releasing in the destructor.
class RWLockWrapper {
 public:
  static RWLockWrapper* CreateRWLock();
  virtual ~RWLockWrapper() = default;
  virtual void AcquireLockExclusive() = 0;
  virtual void ReleaseLockExclusive() = 0;
  virtual void AcquireLockShared() = 0;
  virtual void ReleaseLockShared() = 0;
};

class ReadLockScoped {
 public:
  explicit ReadLockScoped(RWLockWrapper& lock) : lock_(lock) { lock_.AcquireLockShared(); }
  ~ReadLockScoped() { lock_.ReleaseLockShared(); }
  ReadLockScoped(const ReadLockScoped&) = delete;
  ReadLockScoped& operator=(const ReadLockScoped&) = delete;

 private:
  // Held by reference, so the lock has to outlive this guard.
  RWLockWrapper& lock_;
};

class WriteLockScoped {
 public:
  explicit WriteLockScoped(RWLockWrapper& lock) : lock_(lock) { lock_.AcquireLockExclusive(); }
  ~WriteLockScoped() { lock_.ReleaseLockExclusive(); }
  WriteLockScoped(const WriteLockScoped&) = delete;
  WriteLockScoped& operator=(const WriteLockScoped&) = delete;

 private:
  // Also a reference: the destructor still calls into the lock.
  RWLockWrapper& lock_;
};

}  // namespace webrtc

#endif  // KIT_SYSTEM_WRAPPERS_RW_LOCK_WRAPPER_H_
