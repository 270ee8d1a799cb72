#include "system_wrappers/thread_posix.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/event.h"

namespace webrtc {

namespace {
const size_t kKernelNameMax = 15;
// The wrapper whose loop runs on this thread, if any.
thread_local ThreadPosix* t_running = nullptr;

struct StartArgs {
  ThreadPosix* thread;
  talk_base::Event started{true, false};
};
}  // namespace

ThreadWrapper* ThreadWrapper::CreateThread(ThreadRunFunction func, ThreadObj obj,
                                           ThreadPriority prio, const char* name) {
  return ThreadPosix::Create(func, obj, prio, name);
}

uint32_t ThreadWrapper::GetThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

ThreadWrapper* ThreadPosix::Create(ThreadRunFunction func, ThreadObj obj, ThreadPriority prio,
                                   const char* name) {
  if (!func)
    return nullptr;
  return new ThreadPosix(func, obj, prio, name);
}

int ThreadPosix::SchedulingPriority(ThreadPriority prio, int min, int max) {
  int p;
  switch (prio) {
    case kLowestPriority: p = min + 1; break;
    case kLowPriority: p = min + (max - min) / 3; break;
    case kAboveNormalPriority: p = max - 3; break;
    case kHighPriority: p = max - 2; break;
    case kHighestPriority: p = max - 1; break;
    case kNormalPriority:
    default: p = (min + max) / 2; break;
  }
  // Narrow ranges (SCHED_OTHER has 0..0) would otherwise get values the
  // scheduler refuses.
  return std::min(std::max(p, min), max);
}

ThreadPosix::ThreadPosix(ThreadRunFunction func, ThreadObj obj, ThreadPriority prio,
                         const char* name)
    : run_(func), obj_(obj), prio_(prio) {
  if (name)
    name_.assign(name, strnlen(name, kThreadMaxNameLength));
}

ThreadPosix::~ThreadPosix() {
  alive_.store(false);
  const bool self = t_running == this;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_ || joined_)
    return;
  if (self) {
    // Deleted from inside its own loop: nobody is left to join it.
    pthread_detach(thread_);
  } else {
    pthread_join(thread_, nullptr);
  }
}

void ThreadPosix::SetNotAlive() { alive_.store(false); }

bool ThreadPosix::Start(unsigned int& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_)
    return false;
  StartArgs args;
  args.thread = this;
  alive_.store(true);
  if (pthread_create(&thread_, nullptr, StartThread, &args) != 0) {
    alive_.store(false);
    fprintf(stderr, "%s:%d: cannot start thread \"%s\"\n", __FILE__, __LINE__, name_.c_str());
    return false;
  }
  started_ = true;
  joined_ = false;
  // The id is known once the thread runs.
  args.started.Wait(talk_base::Event::kForever);
  id = tid_.load();
  return true;
}

void* ThreadPosix::StartThread(void* arg) {
  StartArgs* args = static_cast<StartArgs*>(arg);
  ThreadPosix* self = args->thread;
  self->tid_.store(GetThreadId());
  if (!self->name_.empty())
    pthread_setname_np(pthread_self(), self->name_.substr(0, kKernelNameMax).c_str());
  int policy;
  sched_param param;
  if (pthread_getschedparam(pthread_self(), &policy, &param) == 0) {
    param.sched_priority = SchedulingPriority(self->prio_, sched_get_priority_min(policy),
                                              sched_get_priority_max(policy));
    // Raising above the current policy needs rights we may lack; the thread
    // then simply runs at the default priority.
    pthread_setschedparam(pthread_self(), policy, &param);
  }
  args->started.Set();  // `args` lives on Start's stack: not touched below
  t_running = self;
  self->Run();
  t_running = nullptr;
  return nullptr;
}

void ThreadPosix::Run() {
  while (alive_.load()) {
    if (!run_(obj_))
      break;
  }
  alive_.store(false);
}

bool ThreadPosix::SetAffinity(const int* processor_numbers, unsigned int amount_of_processors) {
  if (!processor_numbers || amount_of_processors == 0)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_ || joined_)
    return false;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  for (unsigned int i = 0; i < amount_of_processors; ++i) {
    if (processor_numbers[i] < 0 || processor_numbers[i] >= CPU_SETSIZE)
      return false;
    CPU_SET(processor_numbers[i], &mask);
  }
  return pthread_setaffinity_np(thread_, sizeof(mask), &mask) == 0;
}

bool ThreadPosix::Stop() {
  alive_.store(false);
  if (t_running == this) {
    // Joining ourselves would never return; the loop ends after this call.
    // No lock either: the owner may hold it while joining this very thread.
    // The thread stays joinable, so that a Stop from outside still waits
    // until the run function has returned before the owner frees what it
    // uses.
    return true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_ || joined_)
    return true;
  pthread_join(thread_, nullptr);
  joined_ = true;
  started_ = false;
  return true;
}

}  // namespace webrtc
