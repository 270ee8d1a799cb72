// The camera hot-plug monitor of this platform: the kernel's device events
// through libudev (loaded at run time), filtered to the "video4linux"
// subsystem. The monitor's descriptor is a dispatcher on the socket server of
// the thread that called Start (the engine worker), and every event read
// there makes one DeviceMonitoringListChanged() call on that thread.
//
// Threads: Start and Stop on one kit thread (Stop on the one that started);
// Register and Deregister from any thread. The observer is called under a
// shared lock that Deregister takes exclusively, so once Deregister has
// returned the observer is not called again.
//
// Errors: Start is false when no libudev loads, an entry point is missing,
// or the udev context or netlink monitor cannot be made, or the calling
// thread has no socket server that watches descriptors. Nothing is watched
// then; Stop and the destructor stay safe.
#ifndef PLATFORM_WEBRTC_DEVICE_MONITORING_DEVICE_MONITORING_LINUX_H_
#define PLATFORM_WEBRTC_DEVICE_MONITORING_DEVICE_MONITORING_LINUX_H_

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/socketserver.h"
#include "device_monitoring/device_monitoring.h"

namespace talk_base {
class SocketServer;
}

namespace webrtc {

class DeviceMonitoringLinux : public DeviceMonitoringModule,
                              public DeviceMonitoringCallback,
                              public talk_base::Dispatcher {
 public:
  // The libraries tried in order.
  static std::vector<std::string> DefaultLibraries() { return {"libudev.so", "libudev.so.1", "libudev.so.2"}; }

  explicit DeviceMonitoringLinux(std::vector<std::string> libraries = DefaultLibraries());
  ~DeviceMonitoringLinux() override;
  DeviceMonitoringLinux(const DeviceMonitoringLinux&) = delete;
  DeviceMonitoringLinux& operator=(const DeviceMonitoringLinux&) = delete;

  void RegisterCaptureDeviceInfoObserver(DeviceMonitoringCallback& observer) override;
  void DeregisterCaptureDeviceInfoObserver() override;
  bool Start() override;
  void Stop() override;

  // DeviceMonitoringCallback: forwarded to the registered observer.
  void DeviceMonitoringListChanged() override;
  void DeviceMonitoringBluetoothHeadsetChanged(bool connected) override;

  // talk_base::Dispatcher (the starting thread).
  uint32_t GetRequestedEvents() override { return talk_base::DE_READ; }
  void OnPreEvent(uint32_t) override {}
  void OnEvent(uint32_t, int) override;
  int GetDescriptor() override;
  bool IsDescriptorClosed() override { return false; }

 private:
  struct Udev;

  const std::vector<std::string> libraries_;
  void* library_ = nullptr;
  Udev* udev_ = nullptr;  // the entry points, while the library is loaded
  void* context_ = nullptr;
  void* monitor_ = nullptr;
  talk_base::SocketServer* server_ = nullptr;  // where the dispatcher is registered

  std::shared_mutex observerLock_;
  DeviceMonitoringCallback* observer_ = nullptr;
};

// The monitor the engine gets: cameras through udev beside sound devices
// through PulseAudio, both reporting to the one registered observer. Start
// is true when either watch runs.
class DeviceMonitoringBoth : public DeviceMonitoringModule {
 public:
  DeviceMonitoringBoth(std::unique_ptr<DeviceMonitoringModule> cameras, std::unique_ptr<DeviceMonitoringModule> sounds)
      : cameras_(std::move(cameras)), sounds_(std::move(sounds)) {}
  void RegisterCaptureDeviceInfoObserver(DeviceMonitoringCallback& observer) override {
    cameras_->RegisterCaptureDeviceInfoObserver(observer);
    sounds_->RegisterCaptureDeviceInfoObserver(observer);
  }
  void DeregisterCaptureDeviceInfoObserver() override {
    cameras_->DeregisterCaptureDeviceInfoObserver();
    sounds_->DeregisterCaptureDeviceInfoObserver();
  }
  bool Start() override {
    const bool cameras = cameras_->Start();
    const bool sounds = sounds_->Start();
    return cameras || sounds;
  }
  void Stop() override {
    cameras_->Stop();
    sounds_->Stop();
  }

 private:
  std::unique_ptr<DeviceMonitoringModule> cameras_;
  std::unique_ptr<DeviceMonitoringModule> sounds_;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_DEVICE_MONITORING_DEVICE_MONITORING_LINUX_H_
