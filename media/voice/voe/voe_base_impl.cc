#include "voe/voe_base_impl.h"

#include <algorithm>
#include <cstring>

#include "base/timeutils.h"
#include "device/audio_device_impl.h"
#include "voe/voice_engine_observer.h"

namespace webrtc {

namespace {
using Apm = voe::AudioProcessing;
constexpr char kNoChannel[] = "Failed to locate channel";
}  // namespace

VoEBaseImpl::~VoEBaseImpl() {
  std::lock_guard<std::recursive_mutex> api(api_lock_);
  if (channel_manager_.NumOfChannels() > 0) {
    statistics_.SetLastError(VE_CHANNEL_NOT_DELETED, kTraceError, "Not all channels destroyed");
  }
  if (audio_device_) {
    if (audio_device_->StopPlayout() != 0) {
      statistics_.SetLastError(VE_SOUNDCARD_ERROR, kTraceWarning, "TerminateInternal() failed to stop playout");
    }
    if (audio_device_->StopRecording() != 0) {
      statistics_.SetLastError(VE_SOUNDCARD_ERROR, kTraceWarning, "TerminateInternal() failed to stop recording");
    }
    audio_device_->RegisterEventObserver(nullptr);
    audio_device_->RegisterAudioCallback(nullptr);
    if (audio_device_->Terminate() != 0) {
      statistics_.SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceError,
                               "TerminateInternal() failed to terminate the ADM");
    }
    AudioDeviceModuleImpl::DestroyAudioDeviceModule(audio_device_);
    audio_device_ = nullptr;
  }
  if (audio_processing_) {
    transmit_mixer_->SetAudioProcessingModule(nullptr);
    output_mixer_->SetAudioProcessingModule(nullptr);
    audio_processing_.reset();
  }
  statistics_.SetUnInitialized();
}

int VoEBaseImpl::Release() { return ReleaseRef(statistics_); }

int VoEBaseImpl::RegisterVoiceEngineObserver(VoiceEngineObserver& observer) {
  std::lock_guard<std::mutex> lock(callback_lock_);
  if (observer_) {
    statistics_.SetLastError(VE_INVALID_OPERATION, kTraceError,
                             "RegisterVoiceEngineObserver() observer already enabled");
    return -1;
  }
  transmit_mixer_->RegisterVoiceEngineObserver(observer);
  observer_ = &observer;
  observer_enabled_ = true;
  return 0;
}

int VoEBaseImpl::DeRegisterVoiceEngineObserver() {
  std::lock_guard<std::mutex> lock(callback_lock_);
  if (!observer_) {
    statistics_.SetLastError(VE_INVALID_OPERATION, kTraceWarning,
                             "DeRegisterVoiceEngineObserver() observer already disabled");
    return 0;
  }
  observer_enabled_ = false;
  observer_ = nullptr;
  transmit_mixer_->DeRegisterVoiceEngineObserver();
  return 0;
}

int VoEBaseImpl::Init(bool no_devices) {
  std::lock_guard<std::recursive_mutex> api(api_lock_);
  if (statistics_.Initialized()) return 0;
  int recording_channels = 2;
  if (!no_devices) {
    audio_device_ = audio_device_factory_ ? audio_device_factory_(-1, *worker_, audio_layer_)
                                          : AudioDeviceModuleImpl::CreateAudioDeviceModule(-1, *worker_, audio_layer_);
    if (!audio_device_) {
      statistics_.SetLastError(VE_NO_MEMORY, kTraceCritical, "Init() failed to create the ADM");
      return -1;
    }
    audio_device_->RegisterEventObserver(this);
    audio_device_->RegisterAudioCallback(this);
    if (audio_device_->Init() != 0) {
      statistics_.SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceError, "Init() failed to initialize the ADM");
      audio_device_->RegisterEventObserver(nullptr);
      audio_device_->RegisterAudioCallback(nullptr);
      AudioDeviceModuleImpl::DestroyAudioDeviceModule(audio_device_);
      audio_device_ = nullptr;
      return -1;
    }
    // The defaults: none of these is fatal.
    if (audio_device_->SetPlayoutDevice(static_cast<uint16_t>(0)) != 0) {
      statistics_.SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceInfo, "Init() failed to set the default output device");
    }
    if (audio_device_->InitSpeaker() != 0) {
      statistics_.SetLastError(VE_CANNOT_ACCESS_SPEAKER, kTraceInfo, "Init() failed to initialize the speaker");
    }
    if (audio_device_->SetRecordingDevice(static_cast<uint16_t>(0)) != 0) {
      statistics_.SetLastError(VE_SOUNDCARD_ERROR, kTraceInfo, "Init() failed to set the default input device");
    }
    if (audio_device_->InitMicrophone() != 0) {
      statistics_.SetLastError(VE_CANNOT_ACCESS_MIC, kTraceInfo, "Init() failed to initialize the microphone");
    }
    bool stereo = false;
    audio_device_->StereoPlayoutIsAvailable(&stereo);
    if (audio_device_->SetStereoPlayout(stereo) != 0) {
      statistics_.SetLastError(VE_SOUNDCARD_ERROR, kTraceWarning, "Init() failed to set mono/stereo playout mode");
    }
    stereo = false;
    audio_device_->StereoRecordingIsAvailable(&stereo);
    if (audio_device_->SetStereoRecording(stereo) != 0) {
      statistics_.SetLastError(VE_SOUNDCARD_ERROR, kTraceWarning, "Init() failed to set mono/stereo recording mode");
    }
    recording_channels = stereo ? 2 : 1;
  }
  if (InitAudioProcessing(recording_channels) != 0) return -1;
  if (audio_device_ && audio_processing_->gain_control()->mode() != Apm::GainControl::kFixedDigital &&
      audio_device_->SetAGC(audio_processing_->gain_control()->is_enabled()) != 0) {
    statistics_.SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceWarning, "Init() failed to set default AGC mode in ADM 0");
  }
  statistics_.SetInitialized();
  return 0;
}

int VoEBaseImpl::InitAudioProcessing(int recording_channels) {
  if (!audio_processing_) {
    audio_processing_ = Apm::CreateAudioProcessing(-1);
    if (!audio_processing_) {
      statistics_.SetLastError(VE_NO_MEMORY, kTraceCritical, "Init() failed to create the AP module");
      return -1;
    }
    transmit_mixer_->SetAudioProcessingModule(audio_processing_.get());
    output_mixer_->SetAudioProcessingModule(audio_processing_.get());
  }
  Apm& apm = *audio_processing_;
  struct Step {
    int result;
    int error;
    const char* message;
  };
  // In order; the first failure ends Init.
  const auto steps = {
      Step{apm.echo_cancellation()->set_device_sample_rate_hz(48000), VE_APM_ERROR,
           "Init() failed to set the device sample rate to 48K for AP  module"},
      Step{apm.set_sample_rate_hz(8000), VE_APM_ERROR, "Init() failed to set the sample rate to 8K for AP module"},
      Step{apm.set_num_channels(recording_channels, 1) | apm.set_num_reverse_channels(1), VE_SOUNDCARD_ERROR,
           "Init() failed to set channels for the primary audio stream"},
      Step{apm.high_pass_filter()->Enable(true, false), VE_APM_ERROR,
           "Init() failed to set the high-pass filter for AP module"},
      Step{apm.echo_cancellation()->enable_drift_compensation(false), VE_APM_ERROR,
           "Init() failed to set drift compensation for AP module"},
      Step{apm.echo_cancellation()->Enable(false), VE_APM_ERROR,
           "Init() failed to set echo cancellation state for AP module"},
      Step{apm.noise_suppression()->set_level(Apm::NoiseSuppression::kModerate), VE_APM_ERROR,
           "Init() failed to set noise reduction level for AP module"},
      Step{apm.noise_suppression()->Enable(false), VE_APM_ERROR,
           "Init() failed to set noise reduction state for AP module"},
      Step{apm.gain_control()->set_mode(Apm::GainControl::kAdaptiveAnalog), VE_APM_ERROR,
           "Init() failed to set AGC mode for AP module"},
      Step{apm.gain_control()->Enable(true), VE_APM_ERROR, "Init() failed to set AGC state for AP module"},
      Step{apm.voice_detection()->Enable(false), VE_APM_ERROR, "Init() failed to set VAD state for AP module"},
      Step{apm.audio_effect()->Enable(true), VE_APM_ERROR, "Init() failed to set Audio FX state for AP module"},
  };
  for (const Step& s : steps) {
    if (s.result != 0) {
      statistics_.SetLastError(s.error, kTraceError, s.message);
      return -1;
    }
  }
  return 0;
}

int VoEBaseImpl::MaxNumOfChannels() { return channel_manager_.MaxNumOfChannels(); }

int VoEBaseImpl::CreateChannel(VoiceChannelObserver& observer) {
  std::lock_guard<std::recursive_mutex> api(api_lock_);
  if (!statistics_.Initialized()) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return -1;
  }
  const int id = channel_manager_.GetFreeChannelId();
  if (id < 0) return -1;
  RtpRtcpImpl* rtp = transmit_mixer_->CreateAudioRtpRtcpChannel(id);
  if (!rtp) {
    channel_manager_.ReturnChannelId(id);
    return -1;
  }
  if (channel_manager_.CreateAudioChannel(id, statistics_, *output_mixer_, audio_device_, *rtp, observer) != id) {
    transmit_mixer_->DestroyAudioRtpRtcpChannel(id);
    channel_manager_.ReturnChannelId(id);
    statistics_.SetLastError(VE_CHANNEL_NOT_CREATED, kTraceError, "CreateChannel() failed to allocate memory for channel");
    return -1;
  }
  {
    voe::ScopedChannel sc(channel_manager_, id);
    if (sc.ChannelPtr()) sc.ChannelPtr()->SetSendDelayAccount(&transmit_mixer_->DelayAccount());
  }
  transmit_mixer_->UpdateConferenceChannesNumber(static_cast<unsigned>(channel_manager_.NumOfChannels()));
  return id;
}

int VoEBaseImpl::DeleteChannel(int channel) {
  std::lock_guard<std::recursive_mutex> api(api_lock_);
  channel_manager_.DestroyAudioChannel(channel);
  transmit_mixer_->DestroyAudioRtpRtcpChannel(channel);
  channel_manager_.ReturnChannelId(channel);
  StopSendIfIdle();
  return 0;
}

int VoEBaseImpl::StartRawOutputFileRecording(const char* file_name) {
  return audio_device_ ? audio_device_->StartRawOutputFileRecording(file_name) : -1;
}

int VoEBaseImpl::StopRawOutputFileRecording() {
  return audio_device_ ? audio_device_->StopRawOutputFileRecording() : -1;
}

int VoEBaseImpl::SetMicrophoneInputFile(const char* file_name) {
  return audio_device_ ? audio_device_->SetMicrophoneInputFile(file_name) : -1;
}

int VoEBaseImpl::StartAPMTracing(const char* file_name) {
  return audio_processing_ ? audio_processing_->StartDebugRecording(file_name) : -1;
}

int VoEBaseImpl::StopAPMTracing() { return audio_processing_ ? audio_processing_->StopDebugRecording() : -1; }

int VoEBaseImpl::StartSend(int channel) {
  std::lock_guard<std::recursive_mutex> api(api_lock_);
  if (!statistics_.Initialized()) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return -1;
  }
  const int sending_before = channel_manager_.NumOfSendingChannels();
  voe::ScopedChannel sc(channel_manager_, channel);
  voe::Channel* ch = sc.ChannelPtr();
  if (!ch) {
    statistics_.SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, kNoChannel);
    return -1;
  }
  if (ch->Sending()) return 0;
  // Without a device the engine sends whatever the transmit mixer is given.
  if (audio_device_ && !audio_device_->Recording() &&
      (audio_device_->InitRecording() != 0 || audio_device_->StartRecording() != 0)) {
    return -1;
  }
  ch->StartSend();
  if (sending_before == 0) transmit_mixer_->StartSend();
  return 0;
}

int VoEBaseImpl::StopSend(int channel) {
  std::lock_guard<std::recursive_mutex> api(api_lock_);
  if (!statistics_.Initialized()) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return -1;
  }
  {
    voe::ScopedChannel sc(channel_manager_, channel);
    if (!sc.ChannelPtr()) {
      statistics_.SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, kNoChannel);
      return -1;
    }
    sc.ChannelPtr()->StopSend();
  }
  StopSendIfIdle();
  return 0;
}

void VoEBaseImpl::StopSendIfIdle() {
  if (channel_manager_.NumOfSendingChannels() > 0) return;
  if (audio_device_ && audio_device_->StopRecording() != 0) {
    statistics_.SetLastError(VE_CANNOT_STOP_RECORDING, kTraceError, "stopSend_() failed to stop recording");
  }
  transmit_mixer_->StopSend();
}

int VoEBaseImpl::LastError() { return statistics_.LastError(); }

// The channel operations: resolve the id, or 8002.
#define VOE_CHANNEL_OR_FAIL(ch, channel)                                    \
  voe::ScopedChannel sc(channel_manager_, channel);                         \
  voe::Channel* ch = sc.ChannelPtr();                                       \
  if (!ch) {                                                                \
    statistics_.SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, kNoChannel); \
    return -1;                                                              \
  }

int VoEBaseImpl::MuteIncomingAudio(int channel, bool mute) {
  if (!statistics_.Initialized()) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return -1;
  }
  VOE_CHANNEL_OR_FAIL(ch, channel);
  ch->MuteIncomingAudio(mute);
  return 0;
}

int VoEBaseImpl::EnableIncomingAGC(int channel, bool enable) {
  VOE_CHANNEL_OR_FAIL(ch, channel);
  return ch->SetRxAgcStatus(enable, kAgcFixedDigital);
}

int VoEBaseImpl::EnableIncomingHpFilter(int channel, bool enable) {
  VOE_CHANNEL_OR_FAIL(ch, channel);
  return ch->SetRxHpFilterStatus(enable);
}

int VoEBaseImpl::GetAudioJitterAndLossStat(int channel, JitterAndLostStatistics& jitter,
                                           AudioConcealmeantStatistics& concealment) {
  VOE_CHANNEL_OR_FAIL(ch, channel);
  ch->GetAudioJitterAndLossStat(jitter, concealment);
  return 0;
}

int VoEBaseImpl::SetJitterBufferFlags(int channel, unsigned flags) {
  VOE_CHANNEL_OR_FAIL(ch, channel);
  ch->RtpRtcp().SetJitterBufferFlags(flags);
  return 0;
}

#undef VOE_CHANNEL_OR_FAIL

void VoEBaseImpl::RecordedDataWasDropped(uint32_t samples_per_channel, uint32_t sample_rate) {
  transmit_mixer_->CaptureDropped(samples_per_channel, sample_rate);
}

// Playout time the device took no sound for, told to every channel in ms.
void VoEBaseImpl::TellChannels(uint32_t samples_per_channel, uint32_t sample_rate,
                               void (voe::Channel::*tell)(int, uint32_t)) {
  if (sample_rate == 0) return;
  const int ms = static_cast<int>(uint64_t(samples_per_channel) * 1000 / sample_rate);
  const uint32_t now_ms = talk_base::Time();
  int ids[voe::ChannelManager::kMaxNumOfChannels];
  int count = voe::ChannelManager::kMaxNumOfChannels;
  channel_manager_.GetChannelIds(ids, count);
  for (int i = 0; i < count; ++i) {
    voe::ScopedChannel sc(channel_manager_, ids[i]);
    if (sc.ChannelPtr()) (sc.ChannelPtr()->*tell)(ms, now_ms);
  }
}

void VoEBaseImpl::PlayoutTimeWasMissed(uint32_t samples_per_channel, uint32_t sample_rate) {
  TellChannels(samples_per_channel, sample_rate, &voe::Channel::PlayoutTimeMissed);
}

void VoEBaseImpl::PlayoutBufferSteppedBack(uint32_t samples_per_channel, uint32_t sample_rate) {
  TellChannels(samples_per_channel, sample_rate, &voe::Channel::PlayoutBufferSteppedBack);
}

int32_t VoEBaseImpl::RecordedDataIsAvailable(const void* audio, uint32_t samples_per_channel, uint8_t /*bytes*/,
                                             uint8_t channels, uint32_t sample_rate, uint32_t total_delay_ms,
                                             int32_t clock_drift, uint32_t current_mic_level,
                                             uint32_t& new_mic_level) {
  uint32_t max_volume = 0;
  uint32_t engine_level = 0;
  const bool analog = audio_processing_ &&
                      audio_processing_->gain_control()->mode() == Apm::GainControl::kAdaptiveAnalog;
  if (analog && audio_device_ && audio_device_->GetMicrophoneVolumeMax(&max_volume) == 0 && max_volume != 0) {
    engine_level = std::min<uint32_t>(255, static_cast<uint32_t>(
                                               (uint64_t(current_mic_level) * 255 + max_volume / 2) / max_volume));
  }
  // An unchanged device volume keeps the level the engine reached, so the
  // two roundings do not creep.
  if (current_mic_level == last_device_mic_level_) engine_level = last_engine_mic_level_;
  transmit_mixer_->EncodeAndSend(static_cast<const int16_t*>(audio), samples_per_channel, channels, sample_rate,
                                 static_cast<uint16_t>(std::min<uint32_t>(total_delay_ms, 0xFFFF)), clock_drift,
                                 static_cast<uint16_t>(engine_level));
  if (analog) {
    const uint32_t wanted = transmit_mixer_->CaptureLevel();
    new_mic_level = wanted != engine_level
                        ? static_cast<uint32_t>((uint64_t(wanted) * max_volume + 127) / 255)
                        : 0;
    last_engine_mic_level_ = wanted;
    last_device_mic_level_ = current_mic_level;
  }
  return 0;
}

int32_t VoEBaseImpl::NeedMorePlayData(uint32_t /*samples_per_channel*/, uint8_t /*bytes*/, uint8_t channels,
                                      uint32_t sample_rate, void* audio, uint32_t& samples_out) {
  output_mixer_->DoOperationsOnCombinedSignal(talk_base::Time());
  if (output_mixer_->GetMixedAudio(static_cast<int>(sample_rate), channels, playout_frame_) != 0) return -1;
  std::memcpy(audio, playout_frame_.data_, sizeof(int16_t) * playout_frame_.TotalSamples());
  samples_out = static_cast<uint32_t>(playout_frame_.samples_per_channel_);
  return 0;
}

namespace {
VoiceEngineObserver::Device DeviceOf(AudioDevice device) {
  return device == kAudioDeviceMicrophone ? VoiceEngineObserver::kMicrophone : VoiceEngineObserver::kSpeaker;
}
}  // namespace

void VoEBaseImpl::OnAudioVolumeChanged(AudioDevice device, float level) {
  std::lock_guard<std::mutex> lock(callback_lock_);
  if (observer_enabled_ && observer_) observer_->VEOnAudioDeviceVolumeChanged(DeviceOf(device), level);
}

void VoEBaseImpl::OnAudioMuteChanged(AudioDevice device, bool mute) {
  std::lock_guard<std::mutex> lock(callback_lock_);
  if (observer_enabled_ && observer_) observer_->VEOnAudioDeviceMuteChanged(DeviceOf(device), mute);
}

void VoEBaseImpl::OnAudioStatusUpdate(AudioDeviceState state) {
  std::lock_guard<std::mutex> lock(callback_lock_);
  if (observer_enabled_ && observer_) observer_->VEOnAudioDeviceStatusChanged(state);
}

void VoEBaseImpl::OnAudioRouteUpdate(AudioRoute route) {
  std::lock_guard<std::mutex> lock(callback_lock_);
  if (observer_enabled_ && observer_) observer_->VEOnAudioRouteChanged(route);
}

void VoEBaseImpl::OnAudioError(const std::string& error) {
  std::lock_guard<std::mutex> lock(callback_lock_);
  if (observer_enabled_ && observer_) observer_->VEOnAudioDeviceError(error);
}

}  // namespace webrtc
