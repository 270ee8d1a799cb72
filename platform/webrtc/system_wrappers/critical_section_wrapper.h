// Recursive critical sections and condition variables of the media engines.
#ifndef KIT_SYSTEM_WRAPPERS_CRITICAL_SECTION_WRAPPER_H_
#define KIT_SYSTEM_WRAPPERS_CRITICAL_SECTION_WRAPPER_H_

namespace webrtc {

#define WEBRTC_EVENT_INFINITE 0xffffffff

class CriticalSectionWrapper {
 public:
  static CriticalSectionWrapper* CreateCriticalSection();
  virtual ~CriticalSectionWrapper() = default;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
};

class CriticalSectionScoped {
 public:
  explicit CriticalSectionScoped(CriticalSectionWrapper* cs) : cs_(cs) { cs_->Enter(); }
  explicit CriticalSectionScoped(CriticalSectionWrapper& cs) : cs_(&cs) { cs_->Enter(); }
  ~CriticalSectionScoped() { cs_->Leave(); }
  CriticalSectionScoped(const CriticalSectionScoped&) = delete;
  CriticalSectionScoped& operator=(const CriticalSectionScoped&) = delete;

 private:
  CriticalSectionWrapper* cs_;
};

class ConditionVariableWrapper {
 public:
  static ConditionVariableWrapper* CreateConditionVariable();
  virtual ~ConditionVariableWrapper() = default;
  // Releases `crit_sect` (entered once by the caller), waits for a wake or
  // `max_time_ms`, and enters it again. False on time-out.
  virtual bool SleepCS(CriticalSectionWrapper& crit_sect,
                       unsigned long max_time_ms = WEBRTC_EVENT_INFINITE) = 0;
  virtual void Wake() = 0;
  virtual void WakeAll() = 0;
};

}  // namespace webrtc

#endif  // KIT_SYSTEM_WRAPPERS_CRITICAL_SECTION_WRAPPER_H_
