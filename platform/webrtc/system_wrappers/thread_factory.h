// Every thread of the system is made here, by role name. The role tables are
// the system's inventory of threads: a name outside them gets no thread.
#ifndef KIT_SYSTEM_WRAPPERS_THREAD_FACTORY_H_
#define KIT_SYSTEM_WRAPPERS_THREAD_FACTORY_H_

#include <string>

#include "base/thread.h"
#include "system_wrappers/thread_wrapper.h"

namespace webrtc {

// A raw worker thread (not started) calling `run(obj)` until it returns
// false, with the role's priority, named "#" + `role`; null for an unknown
// or null role. `role` may carry a suffix after the role ("v.h264e.sw.3").
ThreadWrapper* CreateWebrtcThread(bool (*run)(void*), void* obj, const char* role);

// A message-queue thread (not started, with its own socket server) named
// "#" + `role`; null for an unknown or null role. The caller owns and
// starts it.
talk_base::Thread* CreateLibjingleThread(const char* role);

// The table entry `name` matches, for diagnostics and tests: the role and,
// for raw workers, its priority. False when none matches.
bool MatchWebrtcThreadRole(const char* name, std::string* role, ThreadPriority* priority);
bool MatchLibjingleThreadRole(const char* name, std::string* role);
// "#" followed by the given name, at most 255 characters.
std::string ThreadNameForRole(const char* name);

// Profiling hooks that threads and stages call; they do nothing.
void Profiler_EnsureSingleToneObjectCreated();
void Profiler_Start();
void Profiler_Stop();
void Profiler_ThreadNameSet(const char* name);
void Profiler_ThreadNameRemove();

}  // namespace webrtc

#endif  // KIT_SYSTEM_WRAPPERS_THREAD_FACTORY_H_
