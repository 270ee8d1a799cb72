// The device hot-plug monitor of this platform: a PulseAudio client of its
// own (its threaded main loop and context) subscribed to the server's sinks
// and sources. A sink or source that appears, goes or changes (its mute or
// volume set by another program) makes one DeviceMonitoringListChanged()
// call; events that arrive together (a module that brings a sink and its
// monitor source) are gathered for kGatherMs into one call. Cameras are
// not watched here.
//
// Threads: Register, Deregister, Start and Stop come from the owner's
// thread (the engine worker); the observer is called on the main loop's
// thread, under a lock that Deregister and Stop also take, so once either
// has returned the observer is not called again. The observer must not call
// back into the monitor.
//
// Errors: Start is false when libpulse cannot be loaded or no server takes
// the connection (nothing is watched; Stop and the destructor are still
// safe). A server that goes away later simply stops the reports.
#ifndef PLATFORM_WEBRTC_DEVICE_MONITORING_DEVICE_MONITORING_PULSE_H_
#define PLATFORM_WEBRTC_DEVICE_MONITORING_DEVICE_MONITORING_PULSE_H_

#include <mutex>

#include "device_monitoring/device_monitoring.h"

struct pa_context;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace webrtc {

struct PulseSymbols;

class DeviceMonitoringPulse : public DeviceMonitoringModule {
 public:
  static constexpr int kGatherMs = 50;

  DeviceMonitoringPulse() = default;
  ~DeviceMonitoringPulse() override;
  DeviceMonitoringPulse(const DeviceMonitoringPulse&) = delete;
  DeviceMonitoringPulse& operator=(const DeviceMonitoringPulse&) = delete;

  void RegisterCaptureDeviceInfoObserver(DeviceMonitoringCallback& observer) override;
  void DeregisterCaptureDeviceInfoObserver() override;
  // True when running (also when it already was).
  bool Start() override;
  void Stop() override;

 private:
  // libpulse's callbacks, defined beside the implementation.
  struct Callbacks;
  // A sink or source event of the given libpulse kind; the main loop's thread.
  void OnEvent(int facility, int kind);
  void Deliver();
  void Release();

  const PulseSymbols* pa_ = nullptr;
  pa_threaded_mainloop* loop_ = nullptr;  // owner thread only
  pa_context* context_ = nullptr;          // under the main loop's lock
  pa_time_event* gather_ = nullptr;        // under the main loop's lock
  std::mutex observerLock_;
  DeviceMonitoringCallback* observer_ = nullptr;  // guarded by observerLock_
  bool running_ = false;                          // guarded by observerLock_
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_DEVICE_MONITORING_DEVICE_MONITORING_PULSE_H_
