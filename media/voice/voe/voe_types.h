// Settings records and observer interfaces shared by the voice engine's
// processing controls and its channels.
#ifndef MEDIA_VOICE_VOE_VOE_TYPES_H_
#define MEDIA_VOICE_VOE_VOE_TYPES_H_

#include <cstdint>

namespace webrtc {

enum NsModes : int32_t {
  kNsUnchanged = 0,
  kNsDefault = 1,
  kNsConference = 2,
  kNsLowSuppression = 3,
  kNsModerateSuppression = 4,
  kNsHighSuppression = 5,
  kNsVeryHighSuppression = 6,
};

enum AgcModes : int32_t {
  kAgcUnchanged = 0,
  kAgcDefault = 1,
  kAgcAdaptiveAnalog = 2,
  kAgcAdaptiveDigital = 3,
  kAgcFixedDigital = 4,
  kAgcDevice = 5,
};

// Echo control: the desktop canceller (AEC) at a suppression level, the
// mobile canceller (AECM), or the sound device's own canceller.
enum EcModes : int32_t {
  kEcUnchanged = 0,
  kEcDefault = 1,
  kEcConference = 2,
  kEcAec = 3,
  kEcAecm = 4,
  kEcAecDelayAdaptation = 5,
  kEcDevice = 6,
};

// The mobile canceller's routing.
enum AecmModes : int32_t {
  kAecmQuietEarpieceOrHeadset = 0,
  kAecmEarpiece = 1,
  kAecmLoudEarpiece = 2,
  kAecmSpeakerphone = 3,
  kAecmLoudSpeakerphone = 4,
};

struct AgcConfig {
  uint16_t targetLeveldBOv = 0;
  uint16_t digitalCompressionGaindB = 0;
  bool limiterEnable = false;
};

// Told when a channel's received voice starts (1) or stops (0).
class VoERxVadCallback {
 public:
  virtual void OnRxVad(int channel, int vadDecision) = 0;

 protected:
  virtual ~VoERxVadCallback() = default;
};

// Implemented by the call's media channel: where a voice channel's packets
// go and where the peer's application data arrives.
class VoiceChannelObserver {
 public:
  virtual void OnApplicationDataReceived(uint8_t subtype, uint32_t name, const uint8_t* data, uint32_t length) = 0;
  virtual void CallbackOnTransportQualityChanged(uint8_t quality) = 0;
  virtual int SendAudioPacket(const void* data, int length) = 0;
  virtual int SendAudioRTCPPacket(const void* data, int length) = 0;

 protected:
  virtual ~VoiceChannelObserver() = default;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_VOE_TYPES_H_
