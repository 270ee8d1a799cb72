// Interfaces through which the engine's own managers report to the worker.
// The managers come with their own features; these are the slots the worker
// implements for them.
#pragma once

#include <string>

#include "engine/voip2_types.h"
#include "engine/zambrel_channel.h"
#include "codec_mgr/codec_mgr.h"
#include "outgoing_queue/im_msg_queue.h"
#include "services/os_services.h"
#include "services/video_services.h"
#include "signalling/protocol_rw.h"

namespace webrtc {
class VideoFrame;
}

namespace voip2 {

// The camera manager's reports, made on the capture interface's threads.
class CameraMgrObserver {
 public:
  virtual void onCameraMgr_StateChanged(const std::string& uid, webrtc::VideoCaptureDeviceType kind,
                                        webrtc::VideoCaptureDeviceLocation location, webrtc::VideoCaptureState state,
                                        unsigned value) = 0;
  virtual void onCameraMgr_Error(const std::string& uid, const std::string& text) = 0;
  virtual void onCameraMgr_POIStateChanged(const std::string& uid, bool shown, float x, float y) = 0;
  virtual void onCameraMgr_NewFrameI420(webrtc::VideoFrame& frame) = 0;
  virtual void onCameraMgr_NewStillFrame(webrtc::VideoFrame& frame) = 0;
  virtual void onCameraMgr_CapabilityChanged(const std::string& uid, webrtc::VideoCaptureFlashModes modes,
                                             webrtc::VideoCaptureDeviceLocation location) = 0;

 protected:
  virtual ~CameraMgrObserver() = default;
};

class SoundMgrObserver {
 public:
  virtual void OnSoundMgr_SpeakerphoneModeChanged(bool on) = 0;

 protected:
  virtual ~SoundMgrObserver() = default;
};

}  // namespace voip2
