// The process-wide lock that serialises OpenGL work: the call windows' draw
// threads take it, and the face recognizer the capture buffer creates is
// given it.
#ifndef MEDIA_VIDEO_RENDER_RENDER_LOCK_H_
#define MEDIA_VIDEO_RENDER_RENDER_LOCK_H_

#include "system_wrappers/critical_section_wrapper.h"

namespace webrtc {

// Never null; lives as long as the process.
CriticalSectionWrapper* GetRenderLock();

}  // namespace webrtc

#endif  // MEDIA_VIDEO_RENDER_RENDER_LOCK_H_
