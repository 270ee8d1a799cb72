// What the video engine and call statistics ask of the machine, and the
// device-motion tracker the face-mask AR environment reads. This platform has
// fixed answers, no hardware H.264 codecs and no motion sensors: the tracker
// never starts and never has data.
//
// DeviceInfo is stateless. DeviceMotionTracker may be called from any
// thread; its lock guards the sample (a controller would write it from its
// own thread).
#ifndef MEDIA_VIDEO_DEVICE_INFO_DEVICE_INFO_H_
#define MEDIA_VIDEO_DEVICE_INFO_DEVICE_INFO_H_

#include <memory>
#include <mutex>
#include <string>

namespace webrtc {

class DeviceInfo {
 public:
  static std::string GetDeviceName();
  static std::string GetDeviceId();
  // Writes through the pointers given; always true.
  static bool GetOSVersion(int* major, int* minor, int* build);
  static void GetScreenResolution(unsigned& width, unsigned& height);
  static bool CanUseHardwareH264Encoder();
  static bool CanUseHardwareH264Decoder();
};

struct DeviceMotionData {
  double values[16] = {};
};

class DeviceMotionControllerObserver {
 public:
  virtual ~DeviceMotionControllerObserver() = default;
  virtual void OnDeviceMotionDataChanged(DeviceMotionData* data) = 0;
};

class DeviceMotionController {
 public:
  virtual ~DeviceMotionController() = default;
  // Null here: no motion sensors.
  static std::unique_ptr<DeviceMotionController> CreateDeviceMotionController(DeviceMotionControllerObserver& observer);
  virtual bool Start(float interval_s) = 0;
  virtual void Stop() = 0;
};

class DeviceMotionTracker : public DeviceMotionControllerObserver {
 public:
  static constexpr float kUpdateIntervalS = 1.0f / 90;

  DeviceMotionTracker();
  ~DeviceMotionTracker() override;

  bool StartMotionTracker();
  bool StopMotionTracker();
  // False (and `out` untouched) without a controller.
  bool GetDeviceMotionData(DeviceMotionData& out);
  void OnDeviceMotionDataChanged(DeviceMotionData* data) override;
  void Cleanup();

 private:
  std::unique_ptr<DeviceMotionController> controller_;
  std::mutex lock_;
  DeviceMotionData sample_;
  bool started_ = false;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_DEVICE_INFO_DEVICE_INFO_H_
