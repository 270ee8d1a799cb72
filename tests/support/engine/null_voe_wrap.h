// A voice engine wrapper that does nothing and answers success with no
// devices. Test doubles derive from it and override only the calls they watch.
#ifndef TELMO_ENGINE_NULL_VOE_WRAP_H_
#define TELMO_ENGINE_NULL_VOE_WRAP_H_

#include <string>

#include "services/transport_services.h"

namespace voip {

// Answers voice engine calls with fixed results and touches no audio hardware. It holds no state,
// so calls may come in any order and a setter has no effect on what the matching getter says. The
// bool methods return true except the device name lookup, and the int methods return 0 except
// channel creation.
class NullVoEWrap : public VoEWrap {
 public:
  bool Init(bool, voip2::CreatePrms*, bool) override { return true; }
  void EnableAudioDeviceObserver(IVoEDeviceObserver*) override {}
  void ConfigureAudioProcessing() override {}
  bool EnableAudioModeControl(bool) override { return true; }
  bool GetNumOfAudioDevices(AudioDeviceType, unsigned& count) override {
    // Must be written because the call reports success: a caller looping up to count then makes no
    // pass and asks for no name.
    count = 0;
    return true;
  }
  bool GetAudioDeviceName(AudioDeviceType, unsigned, std::string&, std::string&) override { return false; }
  bool SelectAudioDevice(AudioDeviceType, const std::string&) override { return true; }
  void GetAudioDevice(AudioDeviceType, std::string&) override {}
  bool SetAudioDeviceVolume(AudioDeviceType, unsigned) override { return true; }
  // Succeeds without writing the output, so the caller reads back what its own variable held
  // before the call. The mute, signal level and loudspeaker getters below do the same.
  bool GetAudioDeviceVolume(AudioDeviceType, unsigned&) override { return true; }
  bool SetAudioDeviceMute(AudioDeviceType, bool) override { return true; }
  bool GetAudioDeviceMute(AudioDeviceType, bool&) override { return true; }
  bool GetAudioDeviceSignalLevel(AudioDeviceType, unsigned&) override { return true; }
  bool SetLoudspeakerMode(bool) override { return true; }
  bool GetLoudspeakerMode(bool&) override { return true; }
  bool StartPlayoutDevice() override { return true; }
  void StopPlayoutDevice() override {}
  bool StartRecordingDevice() override { return true; }
  void StopRecordingDevice() override {}
  void SetRecordingDeviceLocation(AudioDeviceLocation) override {}
  bool PlayDTMFTone(int, int, int) override { return true; }
  bool SendOobDTMF(int, int) override { return true; }
  bool RegisterExternalMediaProcessing(int, ProcessingTypes, webrtc::VoEMediaProcess&) override { return true; }
  void DeRegisterExternalMediaProcessing(int, ProcessingTypes) override {}
  bool StartAPMTracing(const char*) override { return true; }
  int StopAPMTracing() override { return 0; }
  int SetJitterBufferFlags(int, unsigned) override { return 0; }
  // Returns -1 rather than a usable id; a double whose caller goes on to use the channel overrides
  // this.
  int CreateChannel(webrtc::VoiceChannelObserver&, bool) override { return -1; }
  int DeleteChannel(int) override { return 0; }
  bool StartSend(int) override { return true; }
  int StopSend(int) override { return 0; }
  void OnPacketRecv(int, const uint8_t*, unsigned) override {}
  void SetEffect(int, e_AudioEffect) override {}
  void SetPitch(float) override {}
};

}  // namespace voip

#endif  // TELMO_ENGINE_NULL_VOE_WRAP_H_
