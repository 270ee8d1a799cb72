// The voice engine's volume interface: speaker and microphone volumes on
// the engine's 0..255 scale (rounded to nearest both ways against the
// device's maximum), device mutes, the engine's own input mute, speech
// levels of the sent and received audio, and per-channel output scaling.
#ifndef MEDIA_VOICE_VOE_VOE_VOLUME_CONTROL_IMPL_H_
#define MEDIA_VOICE_VOE_VOE_VOLUME_CONTROL_IMPL_H_

#include "voe/shared_data.h"
#include "voe/voice_engine.h"

namespace webrtc {

class VoEVolumeControlImpl : public VoEVolumeControl, public voe::RefCount, public virtual voe::SharedData {
 public:
  static constexpr unsigned kMaxVolume = 255;
  static constexpr float kMaxOutputScaling = 10.0f;

  int Release() override;
  int SetSpeakerVolume(unsigned volume) override;
  int GetSpeakerVolume(unsigned& volume) const override;
  int SetSystemOutputMute(bool mute) override;
  int GetSystemOutputMute(bool& mute) override;
  int SetMicrophoneVolume(unsigned volume) override;
  int GetMicrophoneVolume(unsigned& volume) override;
  int SetInputMute(bool mute) override;
  int GetInputMute(bool& mute) override;
  int SetSystemInputMute(bool mute) override;
  int GetSystemInputMute(bool& mute) override;
  int GetSpeechInputLevel(unsigned& level) override;
  int GetSpeechOutputLevel(int channel, unsigned& level) override;
  int GetSpeechInputLevelFullRange(unsigned& level) override;
  int GetSpeechOutputLevelFullRange(int channel, unsigned& level) override;
  int SetChannelOutputVolumeScaling(int channel, float scaling) override;
  int GetChannelOutputVolumeScaling(int channel, float& scaling) override;

 protected:
  VoEVolumeControlImpl() = default;
  ~VoEVolumeControlImpl() override = default;

 private:
  // Initialised (else 8026) and, with `device`, a device module to call.
  bool Ready(bool device);
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_VOE_VOLUME_CONTROL_IMPL_H_
