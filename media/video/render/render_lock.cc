/*
 * Gives every caller one lock, created at the first call and never deleted.
 */
#include "render/render_lock.h"

namespace webrtc {

CriticalSectionWrapper* GetRenderLock() {
  static CriticalSectionWrapper* const lock = CriticalSectionWrapper::CreateCriticalSection();
  return lock;
}

}  // namespace webrtc
