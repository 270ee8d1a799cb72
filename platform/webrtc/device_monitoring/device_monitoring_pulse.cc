/*
 * Reports PulseAudio sink and source changes to one observer. Start runs a threaded main loop,
 * connects a context and subscribes; the loop's thread then carries an event through OnEvent, a
 * short timer and Deliver. Two locks are involved: the main loop's for the context and timer, and
 * observerLock_ for the observer and running_. The loop's thread takes the second while holding
 * the first, so the owner must never wait for the loop while holding observerLock_.
 */
#include "device_monitoring/device_monitoring_pulse.h"

#include <sys/time.h>

#include <cstdio>

#include "audio_device/pulse_symbols.h"

namespace webrtc {

std::unique_ptr<DeviceMonitoringModule> DeviceMonitoringModule::CreateDeviceMonitoring(bool) {
  return std::make_unique<DeviceMonitoringPulse>();
}

DeviceMonitoringPulse::~DeviceMonitoringPulse() { Stop(); }

void DeviceMonitoringPulse::RegisterCaptureDeviceInfoObserver(DeviceMonitoringCallback& observer) {
  std::lock_guard<std::mutex> lock(observerLock_);
  observer_ = &observer;
}

void DeviceMonitoringPulse::DeregisterCaptureDeviceInfoObserver() {
  std::lock_guard<std::mutex> lock(observerLock_);
  observer_ = nullptr;
}

struct DeviceMonitoringPulse::Callbacks {
  static void Subscription(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
    static_cast<DeviceMonitoringPulse*>(self)->OnEvent(type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK,
                                                       type & PA_SUBSCRIPTION_EVENT_TYPE_MASK);
  }
  static void Gathered(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self) {
    auto* monitor = static_cast<DeviceMonitoringPulse*>(self);
    // The timer has done its work. Clearing gather_ lets the next event start a new gathering.
    api->time_free(event);
    monitor->gather_ = nullptr;
    monitor->Deliver();
  }
};

bool DeviceMonitoringPulse::Start() {
  if (loop_)
    return true;
  pa_ = LoadPulseSymbols();
  if (!pa_) {
    std::fprintf(stderr, "%s:%d: no libpulse: sound devices are not watched\n", __FILE_NAME__, __LINE__);
    return false;
  }
  loop_ = pa_->pa_threaded_mainloop_new();
  if (!loop_ || pa_->pa_threaded_mainloop_start(loop_) < 0) {
    Release();
    return false;
  }
  pa_->pa_threaded_mainloop_lock(loop_);
  context_ = ConnectPulseContext(*pa_, loop_, "corvane device monitor");
  bool ready = context_ != nullptr;
  if (ready) {
    pa_->pa_context_set_subscribe_callback(context_, Callbacks::Subscription, this);
    pa_operation* op = pa_->pa_context_subscribe(
        context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
        nullptr, nullptr);
    // A non-null operation shows only that the request was issued; the server's answer is not
    // waited for.
    ready = op != nullptr;
    if (op)
      pa_->pa_operation_unref(op);
  }
  // Release takes this lock itself and joins the loop's thread, so it is given up before the
  // failure path.
  pa_->pa_threaded_mainloop_unlock(loop_);
  if (!ready) {
    std::fprintf(stderr, "%s:%d: no PulseAudio server: sound devices are not watched\n", __FILE_NAME__, __LINE__);
    Release();
    return false;
  }
  // Until running_ is set, Deliver drops what it is given.
  std::lock_guard<std::mutex> lock(observerLock_);
  running_ = true;
  return true;
}

void DeviceMonitoringPulse::Stop() {
  {
    // Taking the lock waits out a report in progress, and clearing the flag mutes later ones. The
    // scope ends before Release: Deliver may be waiting for observerLock_ with the loop's lock
    // held, and Release needs that lock.
    std::lock_guard<std::mutex> lock(observerLock_);
    running_ = false;
  }
  Release();
}

// The owner's thread, with the main loop not locked by it.
void DeviceMonitoringPulse::Release() {
  if (!loop_)
    return;
  pa_->pa_threaded_mainloop_lock(loop_);
  // A pending timer points to this object; it is freed under the loop's lock, so it cannot fire
  // meanwhile.
  if (gather_) {
    pa_->pa_threaded_mainloop_get_api(loop_)->time_free(gather_);
    gather_ = nullptr;
  }
  if (context_) {
    pa_->pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_->pa_context_disconnect(context_);
    pa_->pa_context_unref(context_);
    context_ = nullptr;
  }
  // The loop's thread needs the lock to finish, so stopping with it held would never return.
  pa_->pa_threaded_mainloop_unlock(loop_);
  // Joins the loop's thread: no callback of this monitor runs after it.
  pa_->pa_threaded_mainloop_stop(loop_);
  pa_->pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

// The main loop's thread, holding its lock.
void DeviceMonitoringPulse::OnEvent(int facility, int kind) {
  if (facility != PA_SUBSCRIPTION_EVENT_SINK && facility != PA_SUBSCRIPTION_EVENT_SOURCE)
    return;
  if (kind != PA_SUBSCRIPTION_EVENT_NEW && kind != PA_SUBSCRIPTION_EVENT_REMOVE &&
      kind != PA_SUBSCRIPTION_EVENT_CHANGE)
    return;
  // The first event fixes the time of the report; later ones do not push it back, so a steady
  // stream of events cannot hold it off.
  if (gather_)
    return;  // a report is already on its way
  timeval at{};
  gettimeofday(&at, nullptr);
  // Carries whole seconds over: 980000 us plus 50 ms is 1030000, which becomes one more second and
  // 30000 us.
  at.tv_usec += kGatherMs * 1000;
  at.tv_sec += at.tv_usec / 1000000;
  at.tv_usec %= 1000000;
  pa_mainloop_api* api = pa_->pa_threaded_mainloop_get_api(loop_);
  gather_ = api->time_new(api, &at, Callbacks::Gathered, this);
  // Without a timer the change is reported at once, ungathered, rather than lost.
  if (!gather_)
    Deliver();
}

void DeviceMonitoringPulse::Deliver() {
  std::lock_guard<std::mutex> lock(observerLock_);
  if (running_ && observer_)
    observer_->DeviceMonitoringListChanged();
}

}  // namespace webrtc
