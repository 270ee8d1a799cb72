// The voice engine's thin interfaces that check their arguments and pass
// the call on to a channel or a mixer: DTMF (telephone events on a sending
// channel, tones played locally), external media taps routed by type, and
// the video engine's lip-sync support. No locks of their own; a channel is
// held through a scoped reference for the length of one call.
#ifndef MEDIA_VOICE_VOE_VOE_CHANNEL_INTERFACES_IMPL_H_
#define MEDIA_VOICE_VOE_VOE_CHANNEL_INTERFACES_IMPL_H_

#include "voe/shared_data.h"
#include "voe/voice_engine.h"

namespace webrtc {

class VoEDtmfImpl : public VoEDtmf, public voe::RefCount, public virtual voe::SharedData {
 public:
  // The ranges both operations accept.
  static constexpr int kMinLengthMs = 100;
  static constexpr int kMaxLengthMs = 60000;
  static constexpr int kMaxAttenuationDb = 36;
  static constexpr int kMaxEvent = 255;
  static constexpr int kMaxToneEvent = 15;

  int Release() override;
  int SendTelephoneEvent(int channel, int event, int length_ms, int attenuation_db) override;
  int PlayDtmfTone(int event, int length_ms, int attenuation_db) override;

 protected:
  ~VoEDtmfImpl() override = default;
};

class VoEExternalMediaImpl : public VoEExternalMedia, public voe::RefCount, public virtual voe::SharedData {
 public:
  int Release() override;
  int RegisterExternalMediaProcessing(int channel, ProcessingTypes type, VoEMediaProcess& processor) override;
  int DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) override;

 protected:
  ~VoEExternalMediaImpl() override = default;

 private:
  // Type routing shared by both operations; `processor` null deregisters.
  int Route(const char* operation, int channel, ProcessingTypes type, VoEMediaProcess* processor);
};

class VoEVideoSyncImpl : public VoEVideoSync, public voe::RefCount, public virtual voe::SharedData {
 public:
  int Release() override;
  void SetAudioExtraDelayMs(int channel, int delay_ms) override;
  void GetAudioNtpAndDelay(int channel, NTPTimers& ntp, int& delay_ms) override;
  int SetVideoEngineSendingStatus(bool sending) override;

 protected:
  ~VoEVideoSyncImpl() override = default;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_VOE_CHANNEL_INTERFACES_IMPL_H_
