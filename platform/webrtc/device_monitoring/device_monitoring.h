// The platform's device hot-plug monitor as its users see it: the monitor
// reports that the device list changed (or a headset came or went) to one
// registered observer.
#ifndef PLATFORM_WEBRTC_DEVICE_MONITORING_DEVICE_MONITORING_H_
#define PLATFORM_WEBRTC_DEVICE_MONITORING_DEVICE_MONITORING_H_

#include <memory>

namespace webrtc {

class DeviceMonitoringCallback {
 public:
  virtual void DeviceMonitoringListChanged() = 0;
  virtual void DeviceMonitoringBluetoothHeadsetChanged(bool connected) = 0;

 protected:
  virtual ~DeviceMonitoringCallback() = default;
};

// Device hot-plug monitor of the platform. Start is false when there is
// nothing to watch (the caller goes on without reports); after
// DeregisterCaptureDeviceInfoObserver or Stop has returned, the observer is
// not called again.
class DeviceMonitoringModule {
 public:
  // The monitor of this platform (the argument is not used); defined by the
  // platform's monitor library.
  static std::unique_ptr<DeviceMonitoringModule> CreateDeviceMonitoring(bool flag);

  virtual ~DeviceMonitoringModule() = default;
  virtual void RegisterCaptureDeviceInfoObserver(DeviceMonitoringCallback& observer) = 0;
  virtual void DeregisterCaptureDeviceInfoObserver() = 0;
  virtual bool Start() = 0;
  virtual void Stop() = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_DEVICE_MONITORING_DEVICE_MONITORING_H_
