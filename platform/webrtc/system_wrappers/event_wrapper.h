// Automatic-reset events with timed waits and an optional timer that sets
// them, as the media engines' worker loops use them.
#ifndef KIT_SYSTEM_WRAPPERS_EVENT_WRAPPER_H_
#define KIT_SYSTEM_WRAPPERS_EVENT_WRAPPER_H_

#include "system_wrappers/critical_section_wrapper.h"

namespace webrtc {

enum EventTypeWrapper { kEventSignaled = 1, kEventError = 2, kEventTimeout = 3 };

class EventWrapper {
 public:
  static EventWrapper* Create();
  virtual ~EventWrapper() = default;

  virtual bool Set() = 0;
  virtual bool Reset() = 0;
  // Waits up to `max_time` ms (WEBRTC_EVENT_INFINITE: no limit); a signalled
  // wait resets the event.
  virtual EventTypeWrapper Wait(unsigned long max_time) = 0;

  // Sets the event after `time` ms, and every `time` ms when periodic (on a
  // fixed schedule: a late set does not delay the next one).
  virtual bool StartTimer(bool periodic, unsigned long time) = 0;
  virtual bool StopTimer() = 0;

  // 1 when a key is pressed, 0 when none, -1 on error. A plug-in has no
  // keyboard of its own: always 0, which leaves typing detection inert.
  static int KeyPressed();
};

}  // namespace webrtc

#endif  // KIT_SYSTEM_WRAPPERS_EVENT_WRAPPER_H_
