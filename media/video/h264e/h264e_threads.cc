#include "h264e/h264e_threads.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "system_wrappers/event_wrapper.h"
#include "system_wrappers/thread_factory.h"
#include "system_wrappers/thread_wrapper.h"

struct h264e_worker {
  webrtc::EventWrapper* start = nullptr;
  webrtc::EventWrapper* done = nullptr;
  H264E_job_fn job = nullptr;
  void* arg = nullptr;
  webrtc::ThreadWrapper* thread = nullptr;
  std::atomic<int32_t> stop{0};
};

namespace {

// The run function the thread wrapper calls in a loop. The job and its
// argument are written before the start event is set, and the done event
// is set after the job: the events order every access to them.
bool webrtc_thread_func(void* obj) {
  h264e_worker* w = static_cast<h264e_worker*>(obj);
  webrtc::EventTypeWrapper r = w->start->Wait(WEBRTC_EVENT_INFINITE);
  if (w->stop.load(std::memory_order_acquire)) return false;
  if (r == webrtc::kEventSignaled) {
    w->job(w->arg);
    w->done->Set();
  }
  return true;
}

// "v.h264e.sw." and the worker's index as one digit (9 for ten and more).
std::string WorkerRole(int index) {
  return std::string("v.h264e.sw.") + static_cast<char>('0' + (index < 9 ? index : 9));
}

void CloseWorker(h264e_worker* w) {
  if (w->thread) {
    w->stop.store(1, std::memory_order_release);
    w->start->Set();
    w->thread->Stop();
    delete w->thread;
  }
  delete w->start;
  delete w->done;
  w->~h264e_worker();
}

}  // namespace

extern "C" h264e_worker_t* h264e_thread_pool_init(int count) {
  if (count <= 0) return nullptr;
  void* mem = std::calloc(static_cast<size_t>(count), sizeof(h264e_worker));
  if (!mem) return nullptr;
  h264e_worker* pool = static_cast<h264e_worker*>(mem);
  for (int i = 0; i < count; i++) {
    h264e_worker* w = new (&pool[i]) h264e_worker;
    w->start = webrtc::EventWrapper::Create();
    w->done = webrtc::EventWrapper::Create();
    if (w->start && w->done) w->thread = webrtc::CreateWebrtcThread(webrtc_thread_func, w, WorkerRole(i).c_str());
    if (!w->thread || !w->thread->Start()) {
      if (w->thread) {
        delete w->thread;
        w->thread = nullptr;
      }
      for (int j = 0; j <= i; j++) CloseWorker(&pool[j]);
      std::free(mem);
      return nullptr;
    }
  }
  return pool;
}

extern "C" void h264e_thread_pool_run(void* pool, H264E_job_fn job, void** args, int count) {
  h264e_worker* workers = static_cast<h264e_worker*>(pool);
  for (int i = 0; i < count; i++) {
    workers[i].job = job;
    workers[i].arg = args[i];
    workers[i].start->Set();
  }
  for (int i = 0; i < count; i++) workers[i].done->Wait(WEBRTC_EVENT_INFINITE);
}

extern "C" void h264e_thread_pool_close(h264e_worker_t* pool, int count) {
  if (!pool) return;
  for (int i = 0; i < count; i++) CloseWorker(&pool[i]);
  std::free(pool);
}
