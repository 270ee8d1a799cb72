#include "voe/voe_volume_control_impl.h"

#include "device/audio_device_module.h"

namespace webrtc {

namespace {
constexpr char kNoChannel[] = "Failed to locate channel";

uint32_t ToDevice(unsigned volume, uint32_t maximum) {
  return static_cast<uint32_t>((uint64_t(volume) * maximum + 127) / 255);
}

unsigned ToEngine(uint32_t volume, uint32_t maximum) {
  return static_cast<unsigned>((uint64_t(volume) * 255 + maximum / 2) / maximum);
}
}  // namespace

int VoEVolumeControlImpl::Release() { return ReleaseRef(statistics_); }

bool VoEVolumeControlImpl::Ready(bool device) {
  if (!statistics_.Initialized()) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return false;
  }
  return !device || audio_device_ != nullptr;
}

int VoEVolumeControlImpl::SetSpeakerVolume(unsigned volume) {
  if (!Ready(true)) return -1;
  if (volume > kMaxVolume) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetSpeakerVolume() invalid argument");
    return -1;
  }
  uint32_t maximum = 0;
  if (audio_device_->MaxSpeakerVolume(&maximum) != 0) {
    statistics_.SetLastError(VE_MIC_VOL_ERROR, kTraceError, "SetSpeakerVolume() failed to get max volume");
    return -1;
  }
  if (audio_device_->SetSpeakerVolume(ToDevice(volume, maximum)) != 0) {
    statistics_.SetLastError(VE_MIC_VOL_ERROR, kTraceError, "SetSpeakerVolume() failed to set speaker volume");
    return -1;
  }
  return 0;
}

int VoEVolumeControlImpl::GetSpeakerVolume(unsigned& volume) const {
  auto* self = const_cast<VoEVolumeControlImpl*>(this);
  if (!self->Ready(true)) return -1;
  uint32_t device = 0, maximum = 0;
  if (audio_device_->SpeakerVolume(&device) != 0) {
    self->statistics_.SetLastError(VE_GET_MIC_VOL_ERROR, kTraceError, "GetSpeakerVolume() unable to get speaker volume");
    return -1;
  }
  // A maximum of 0 cannot be converted.
  if (audio_device_->MaxSpeakerVolume(&maximum) != 0 || maximum == 0) {
    self->statistics_.SetLastError(VE_GET_MIC_VOL_ERROR, kTraceError,
                                   "GetSpeakerVolume() unable to get max speaker volume");
    return -1;
  }
  volume = ToEngine(device, maximum);
  return 0;
}

int VoEVolumeControlImpl::SetSystemOutputMute(bool mute) {
  if (!Ready(true)) return -1;
  if (audio_device_->SetSpeakerMute(mute) != 0) {
    statistics_.SetLastError(VE_GET_MIC_VOL_ERROR, kTraceError, "SpeakerMute() unable to Set speaker mute");
    return -1;
  }
  return 0;
}

int VoEVolumeControlImpl::GetSystemOutputMute(bool& mute) {
  if (!Ready(true)) return -1;
  if (audio_device_->SpeakerMute(&mute) != 0) {
    statistics_.SetLastError(VE_GET_MIC_VOL_ERROR, kTraceError, "SpeakerMute() unable to get speaker mute state");
    return -1;
  }
  return 0;
}

int VoEVolumeControlImpl::SetMicrophoneVolume(unsigned volume) {
  if (!Ready(true)) return -1;
  if (volume > kMaxVolume) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetMicVolume() invalid argument");
    return -1;
  }
  uint32_t maximum = 0;
  if (audio_device_->GetMicrophoneVolumeMax(&maximum) != 0) {
    statistics_.SetLastError(VE_MIC_VOL_ERROR, kTraceError, "SetMicVolume() failed to get max volume");
    return -1;
  }
  if (audio_device_->SetMicrophoneVolume(ToDevice(volume, maximum)) != 0) {
    statistics_.SetLastError(VE_MIC_VOL_ERROR, kTraceError, "SetMicVolume() failed to set mic volume");
    return -1;
  }
  return 0;
}

int VoEVolumeControlImpl::GetMicrophoneVolume(unsigned& volume) {
  if (!Ready(true)) return -1;
  uint32_t device = 0, maximum = 0;
  if (audio_device_->GetMicrophoneVolume(&device) != 0) {
    statistics_.SetLastError(VE_GET_MIC_VOL_ERROR, kTraceError, "GetMicVolume() unable to get microphone volume");
    return -1;
  }
  if (audio_device_->GetMicrophoneVolumeMax(&maximum) != 0 || maximum == 0) {
    statistics_.SetLastError(VE_GET_MIC_VOL_ERROR, kTraceError, "GetMicVolume() unable to get max microphone volume");
    return -1;
  }
  volume = ToEngine(device, maximum);
  return 0;
}

int VoEVolumeControlImpl::SetInputMute(bool mute) {
  if (!Ready(false)) return -1;
  transmit_mixer_->SetInputMute(mute);
  return 0;
}

int VoEVolumeControlImpl::GetInputMute(bool& mute) {
  if (!Ready(false)) return -1;
  mute = transmit_mixer_->GetInputMute();
  return 0;
}

int VoEVolumeControlImpl::SetSystemInputMute(bool mute) {
  if (!Ready(true)) return -1;
  if (audio_device_->SetMicrophoneMute(mute) != 0) {
    statistics_.SetLastError(VE_GET_MIC_VOL_ERROR, kTraceError, "MicrophoneMute() unable to set microphone mute state");
    return -1;
  }
  return 0;
}

int VoEVolumeControlImpl::GetSystemInputMute(bool& mute) {
  if (!Ready(true)) return -1;
  if (audio_device_->MicrophoneMute(&mute) != 0) {
    statistics_.SetLastError(VE_GET_MIC_VOL_ERROR, kTraceError, "MicrophoneMute() unable to get microphone mute state");
    return -1;
  }
  return 0;
}

int VoEVolumeControlImpl::GetSpeechInputLevel(unsigned& level) {
  if (!Ready(false)) return -1;
  level = static_cast<unsigned>(transmit_mixer_->SendingAudioLevel_GetLevel());
  return 0;
}

int VoEVolumeControlImpl::GetSpeechInputLevelFullRange(unsigned& level) {
  if (!Ready(false)) return -1;
  level = static_cast<unsigned>(transmit_mixer_->SendingAudioLevel_LevelFullRange());
  return 0;
}

int VoEVolumeControlImpl::GetSpeechOutputLevel(int channel, unsigned& level) {
  if (!Ready(false)) return -1;
  if (channel == -1) {
    level = static_cast<unsigned>(output_mixer_->ReceivingAudioLevel_GetLevel());
    return 0;
  }
  voe::ScopedChannel sc(channel_manager_, channel);
  if (!sc.ChannelPtr()) {
    statistics_.SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, kNoChannel);
    return -1;
  }
  level = static_cast<unsigned>(sc.ChannelPtr()->GetSpeechOutputLevel());
  return 0;
}

int VoEVolumeControlImpl::GetSpeechOutputLevelFullRange(int channel, unsigned& level) {
  if (!Ready(false)) return -1;
  if (channel == -1) {
    level = static_cast<unsigned>(output_mixer_->ReceivingAudioLevel_LevelFullRange());
    return 0;
  }
  voe::ScopedChannel sc(channel_manager_, channel);
  if (!sc.ChannelPtr()) {
    statistics_.SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, kNoChannel);
    return -1;
  }
  level = static_cast<unsigned>(sc.ChannelPtr()->GetSpeechOutputLevelFullRange());
  return 0;
}

int VoEVolumeControlImpl::SetChannelOutputVolumeScaling(int channel, float scaling) {
  if (!Ready(false)) return -1;
  if (!(scaling >= 0.0f && scaling <= kMaxOutputScaling)) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetChannelOutputVolumeScaling() invalid parameter");
    return -1;
  }
  voe::ScopedChannel sc(channel_manager_, channel);
  if (!sc.ChannelPtr()) {
    statistics_.SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, kNoChannel);
    return -1;
  }
  return sc.ChannelPtr()->SetChannelOutputVolumeScaling(scaling);
}

int VoEVolumeControlImpl::GetChannelOutputVolumeScaling(int channel, float& scaling) {
  if (!Ready(false)) return -1;
  voe::ScopedChannel sc(channel_manager_, channel);
  if (!sc.ChannelPtr()) {
    statistics_.SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, kNoChannel);
    return -1;
  }
  scaling = sc.ChannelPtr()->GetChannelOutputVolumeScaling();
  return 0;
}

}  // namespace webrtc
