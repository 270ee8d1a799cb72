// What masks that anchor content to the scene learn about the camera: the
// motion of the picture between the previous and the current camera frame
// (for "ArUpdate") and the device's motion sensors (for "ArSensorsUpdate").
//
// Owns the video engine's device motion tracker (from construction to
// destruction) and a global motion estimator, made on the first estimate and
// closed by Shutdown or when the frame size changes; each new estimator
// reports the identity for its first frame.
//
// Thread: the mask renderer's thread ("m.rudi") only; checked from the first
// call on. The tracker guards its own data.
#ifndef MASKS_AR_AR_ENVIRONMENT_H_
#define MASKS_AR_AR_ENVIRONMENT_H_

#include <memory>

#include "ar/global_motion.h"
#include "base/threadcheck.h"
#include "device_info/device_info.h"
#include "frame/video_frame.h"

namespace mask {

// Whether a motion record carries an attitude: any of elements 9 to 12, read
// as floats, beyond AR_environment::kAttitudeEpsilon of zero.
bool HasAttitude(const webrtc::DeviceMotionData& data);

class AR_environment {
 public:
  // Error value of the output when no estimate could be made.
  static constexpr int32_t kNoEstimateError = 20;
  // Attitude values nearer zero than this count as no sensor data.
  static constexpr float kAttitudeEpsilon = 1.1920929e-7f;

  AR_environment();
  ~AR_environment();
  AR_environment(const AR_environment&) = delete;
  AR_environment& operator=(const AR_environment&) = delete;

  void StartMotionTracker();
  void StopMotionTracker();
  // Stops the tracker and closes the estimator (the next estimate makes a new
  // one).
  void Shutdown();

  // The camera's motion from the previous frame to `frame`, as the inverse
  // transform in frame pixels. False, with the identity and
  // kNoEstimateError, when no estimator can be made for the frame or the
  // frame holds no luminance plane of its stated size.
  bool GetPoseAREnvironment(const webrtc::VideoFrame& frame, global_motion_affine_t& out);
  // The tracker's latest sample; true only when its attitude (elements 9 to
  // 12) is not all zero. `out` is cleared first.
  bool GetPoseARMotionData(const webrtc::VideoFrame& frame, webrtc::DeviceMotionData& out);

 private:
  struct EstimatorCloser {
    void operator()(deshaker_t* handle) const { deshaker_close(handle); }
  };

  std::unique_ptr<webrtc::DeviceMotionTracker> tracker_;
  std::unique_ptr<deshaker_t, EstimatorCloser> estimator_;
  deshaker_params_t params_{};
  talk_base::ThreadChecker thread_;
};

}  // namespace mask

#endif  // MASKS_AR_AR_ENVIRONMENT_H_
