/*
 * Turns a role name into an unstarted thread. Each creator looks the name up by prefix in its own
 * table and gives null when nothing matches, so a new kind of thread needs a table entry first.
 * Worker roles also carry the priority handed to ThreadPosix; queue roles carry none. The thread
 * is named after the full string passed in, suffix included, not after the table entry.
 */
#include "system_wrappers/thread_factory.h"

#include <cstdio>
#include <cstring>

#include "system_wrappers/thread_posix.h"

namespace webrtc {

namespace {

struct WorkerRole {
  const char* role;
  ThreadPriority priority;
};

// Matching order matters: the first role the name starts with wins.
const WorkerRole kWorkerRoles[] = {
    {"a.playout", kHighPriority},        {"a.record", kHighPriority},
    {"a.playrec", kHighPriority},        {"a.r.mic.vol", kAboveNormalPriority},
    {"a.w.mic.vol", kAboveNormalPriority}, {"v.cap.desktop", kAboveNormalPriority},
    {"v.cap.virtual", kAboveNormalPriority}, {"v.cap.camera", kAboveNormalPriority},
    {"v.h264e.sw", kNormalPriority},     {"render.buf", kNormalPriority},
    {"draw", kHighPriority},             {"trace", kHighPriority},
    {"timer", kHighPriority},            {"cpu", kNormalPriority},
};

const char* const kQueueRoles[] = {
    "voip.w",   "voip.s",      "voip.net",    "m.facerec",   "m.rudi",
    "m.mp4async", "v.dec",     "v.capturer",  "v.oglbufmgr", "v.encoder",
    "network",  "callstat",    "snapreenc.w", "snapreenc.s", "taskexec",
};

// Compares only as many characters as the role has, so "v.h264e.sw.3" matches "v.h264e.sw", while
// a name shorter than the role fails at its terminator.
bool StartsWith(const char* name, const char* role) {
  return strncmp(name, role, strlen(role)) == 0;
}

void ReportNullRole(const char* what) {
  fprintf(stderr, "%s:%d: %s: no role given, no thread made\n", __FILE__, __LINE__, what);
}

}  // namespace

bool MatchWebrtcThreadRole(const char* name, std::string* role, ThreadPriority* priority) {
  if (!name)
    return false;
  for (const WorkerRole& r : kWorkerRoles) {
    if (!StartsWith(name, r.role))
      continue;
    // Both outputs are optional, and neither is touched when nothing matches.
    if (role)
      *role = r.role;
    if (priority)
      *priority = r.priority;
    return true;
  }
  return false;
}

bool MatchLibjingleThreadRole(const char* name, std::string* role) {
  if (!name)
    return false;
  for (const char* r : kQueueRoles) {
    if (!StartsWith(name, r))
      continue;
    if (role)
      *role = r;
    return true;
  }
  return false;
}

std::string ThreadNameForRole(const char* name) {
  char buf[256];
  // snprintf cuts the result to the buffer: "#" plus at most 254 characters of the name. A null
  // name gives just "#".
  snprintf(buf, sizeof(buf), "%s%s", "#", name ? name : "");
  return buf;
}

ThreadWrapper* CreateWebrtcThread(bool (*run)(void*), void* obj, const char* role) {
  if (!role) {
    ReportNullRole("CreateWebrtcThread");
    return nullptr;
  }
  ThreadPriority priority;
  // `priority` is set only on a match, so this return must come before its use.
  if (!MatchWebrtcThreadRole(role, nullptr, &priority))
    return nullptr;
  // The temporary string lives until Create returns, and ThreadPosix copies the name. A null `run`
  // also ends in null here.
  return ThreadPosix::Create(run, obj, priority, ThreadNameForRole(role).c_str());
}

talk_base::Thread* CreateLibjingleThread(const char* role) {
  if (!role) {
    ReportNullRole("CreateLibjingleThread");
    return nullptr;
  }
  if (!MatchLibjingleThreadRole(role, nullptr))
    return nullptr;
  talk_base::Thread* thread = new talk_base::Thread();
  thread->SetName(ThreadNameForRole(role));
  return thread;
}

void Profiler_EnsureSingleToneObjectCreated() {}
void Profiler_Start() {}
void Profiler_Stop() {}
void Profiler_ThreadNameSet(const char*) {}
void Profiler_ThreadNameRemove() {}

}  // namespace webrtc
