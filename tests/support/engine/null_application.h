// An application side that ignores every engine callback. Tools, benchmarks and
// tests derive from it and override only the slots they care about.
#ifndef TELMO_ENGINE_NULL_APPLICATION_H_
#define TELMO_ENGINE_NULL_APPLICATION_H_

#include "engine/voip2.h"

namespace voip2 {

// Puts both engine callback interfaces on one object, so a single instance can serve as the
// VoipConnection and as the VoipObserver. Control ends in each slot: the bodies are empty, no
// argument is read or kept, and nothing is sent or reported back. As there is no state here, a
// derived class that overrides a slot has no need to call the base version.
class NullApplication : public VoipConnection, public VoipObserver {
 public:
  void SendVoipMsg(const char*, VoipOutgoingMsg, const char*, unsigned, unsigned) override {}
  void DeviceListChanged(DeviceType) override {}
  void DeviceStatusChanged(DeviceType, const char*, DeviceStatus) override {}
  void AudioDeviceVolumeChanged(DeviceType, float) override {}
  void AudioDeviceMuteChanged(DeviceType, bool) override {}
  void AudioDeviceSpeakerphoneChanged(bool) override {}
  void RenderMouseTap(const char*, void*, MouseTap, ViewArea) override {}
  void ButtonPressed(const char*, void*, voip::ButtonType) override {}
  void MissedCall(const char*, const char*, const char*, unsigned) override {}
  // The type needs its voip2:: prefix because inside this class the plain name SessionEvent finds
  // the method.
  void SessionEvent(const char*, const char*, const char*, voip2::SessionEvent) override {}
  void FrameSizeChanged(void*, float) override {}
  void VideoStreamChanged(const char*, void*, bool) override {}
  void InterruptByGsmCall(bool) override {}
  void MinimalBandwidthMode_StateChanged(bool) override {}
  void StillImageReady(const char*, unsigned, unsigned, unsigned) override {}
  void SnapRecordingStatusChanged(const char*, SnapRecordingStatus, unsigned, unsigned, const char*,
                                  unsigned) override {}
  void FirstFramePreviewForSnapReady(const char*, unsigned, unsigned, unsigned) override {}
};

}  // namespace voip2

#endif  // TELMO_ENGINE_NULL_APPLICATION_H_
