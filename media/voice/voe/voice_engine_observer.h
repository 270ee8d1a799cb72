// The voice engine's one event observer (the engine wrapper): sound device
// volume, mute, state, route and error events, forwarded from the audio
// device module's threads while the engine's callback lock is held (the
// observer must not call back into registration).
#ifndef MEDIA_VOICE_VOE_VOICE_ENGINE_OBSERVER_H_
#define MEDIA_VOICE_VOE_VOICE_ENGINE_OBSERVER_H_

#include <string>

#include "audio_device/audio_device_defines.h"

namespace webrtc {

class VoiceEngineObserver {
 public:
  enum Device { kMicrophone = 1, kSpeaker = 2 };
  // `volume` is the device's fraction of its maximum, 0.0 to 1.0.
  virtual void VEOnAudioDeviceVolumeChanged(Device device, float volume) = 0;
  virtual void VEOnAudioDeviceMuteChanged(Device device, bool mute) = 0;
  virtual void VEOnAudioDeviceStatusChanged(AudioDeviceState state) = 0;
  virtual void VEOnAudioRouteChanged(AudioRoute route) = 0;
  virtual void VEOnAudioDeviceError(const std::string& error) = 0;

 protected:
  virtual ~VoiceEngineObserver() = default;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_VOICE_ENGINE_OBSERVER_H_
