#include "voe/voe_channel_interfaces_impl.h"

#include <string>

#include "device/audio_device_module.h"
#include "voe/channel.h"

namespace webrtc {

// ---- DTMF ----

int VoEDtmfImpl::Release() { return ReleaseRef(statistics_); }

int VoEDtmfImpl::SendTelephoneEvent(int channel, int event, int length_ms, int attenuation_db) {
  if (!statistics_.Initialized()) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return -1;
  }
  voe::ScopedChannel sc(channel_manager_, channel);
  voe::Channel* ch = sc.ChannelPtr();
  if (!ch) {
    statistics_.SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, "SendTelephoneEvent() failed to locate channel");
    return -1;
  }
  if (!ch->Sending()) {
    statistics_.SetLastError(VE_NOT_SENDING, kTraceError, "SendTelephoneEvent() sending is not active");
    return -1;
  }
  if (event < 0 || event > kMaxEvent || length_ms < kMinLengthMs || length_ms > kMaxLengthMs ||
      attenuation_db < 0 || attenuation_db > kMaxAttenuationDb) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SendTelephoneEvent() invalid parameter(s)");
    return -1;
  }
  // The channel's packets express at most 65535 timestamp ticks and queue at
  // most 20 events: an event it cannot take is reported, not dropped
  // silently.
  if (ch->SendTelephoneEventOutband(static_cast<uint8_t>(event), length_ms, attenuation_db) != 0) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SendTelephoneEvent() the channel refused the event");
    return -1;
  }
  return 0;
}

int VoEDtmfImpl::PlayDtmfTone(int event, int length_ms, int attenuation_db) {
  if (!statistics_.Initialized()) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return -1;
  }
  if (!audio_device_ || !audio_device_->Playing()) {
    statistics_.SetLastError(VE_NOT_PLAYING, kTraceError, "PlayDtmfTone() no channel is playing out");
    return -1;
  }
  if (event < 0 || event > kMaxToneEvent || length_ms < kMinLengthMs || length_ms > kMaxLengthMs ||
      attenuation_db < 0 || attenuation_db > kMaxAttenuationDb) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "PlayDtmfTone() invalid tone parameter(s)");
    return -1;
  }
  return output_mixer_->PlayDtmfTone(static_cast<uint8_t>(event), length_ms, attenuation_db);
}

// ---- external media ----

int VoEExternalMediaImpl::Release() { return ReleaseRef(statistics_); }

int VoEExternalMediaImpl::RegisterExternalMediaProcessing(int channel, ProcessingTypes type,
                                                          VoEMediaProcess& processor) {
  return Route("RegisterExternalMediaProcessing()", channel, type, &processor);
}

int VoEExternalMediaImpl::DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) {
  return Route("DeRegisterExternalMediaProcessing()", channel, type, nullptr);
}

int VoEExternalMediaImpl::Route(const char* operation, int channel, ProcessingTypes type,
                                VoEMediaProcess* processor) {
  if (!statistics_.Initialized()) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return -1;
  }
  switch (type) {
    case kPlaybackPerChannel: {
      voe::ScopedChannel sc(channel_manager_, channel);
      voe::Channel* ch = sc.ChannelPtr();
      if (!ch) {
        statistics_.SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, "Failed to locate channel");
        return -1;
      }
      return processor ? ch->RegisterExternalMediaProcessing(type, *processor)
                       : ch->DeRegisterExternalMediaProcessing(type);
    }
    case kPlaybackAllChannelsMixed:
      processor ? output_mixer_->RegisterExternalMediaProcessing(*processor)
                : output_mixer_->DeRegisterExternalMediaProcessing();
      return 0;
    case kRecordingPerChannel:
    case kRecordingAllChannelsMixed:
      processor ? transmit_mixer_->RegisterExternalMediaProcessing(type, *processor)
                : transmit_mixer_->DeRegisterExternalMediaProcessing(type);
      return 0;
  }
  std::string message = std::string(operation) + " invalid process type";
  statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, message.c_str());
  return -1;
}

// ---- video sync ----

int VoEVideoSyncImpl::Release() { return ReleaseRef(statistics_); }

void VoEVideoSyncImpl::SetAudioExtraDelayMs(int channel, int delay_ms) {
  voe::ScopedChannel sc(channel_manager_, channel);
  if (sc.ChannelPtr()) sc.ChannelPtr()->SetAudioExtraDelayMs(delay_ms);
}

void VoEVideoSyncImpl::GetAudioNtpAndDelay(int channel, NTPTimers& ntp, int& delay_ms) {
  voe::ScopedChannel sc(channel_manager_, channel);
  if (sc.ChannelPtr()) sc.ChannelPtr()->GetAudioNtpAndDelay(ntp, delay_ms);
}

int VoEVideoSyncImpl::SetVideoEngineSendingStatus(bool sending) {
  transmit_mixer_->SetVideoEngineSendingStatus(sending);
  return 0;
}

}  // namespace webrtc
