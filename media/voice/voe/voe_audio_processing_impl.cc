#include "voe/voe_audio_processing_impl.h"

#include "device/audio_device_module.h"
#include "voe/channel.h"

namespace webrtc {

namespace {

using Apm = voe::AudioProcessing;
constexpr char kNoChannel[] = "Failed to locate channel";

// Noise suppression level of each mode (0: unchanged).
constexpr Apm::NoiseSuppression::Level kNsLevels[] = {
    Apm::NoiseSuppression::kModerate, Apm::NoiseSuppression::kModerate, Apm::NoiseSuppression::kHigh,
    Apm::NoiseSuppression::kLow,      Apm::NoiseSuppression::kModerate, Apm::NoiseSuppression::kHigh,
    Apm::NoiseSuppression::kVeryHigh};
// Gain control mode of each mode (0: unchanged; 5: the device's own).
constexpr Apm::GainControl::Mode kAgcModes[] = {
    Apm::GainControl::kAdaptiveAnalog, Apm::GainControl::kAdaptiveAnalog, Apm::GainControl::kAdaptiveAnalog,
    Apm::GainControl::kAdaptiveDigital, Apm::GainControl::kFixedDigital, Apm::GainControl::kAdaptiveAnalog};

}  // namespace

int VoEAudioProcessingImpl::Release() { return ReleaseRef(statistics_); }

Apm* VoEAudioProcessingImpl::Module() {
  if (!statistics_.Initialized() || !audio_processing_) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return nullptr;
  }
  return audio_processing_.get();
}

int VoEAudioProcessingImpl::ApmFailed(const char* message, TraceLevel level) {
  statistics_.SetLastError(VE_APM_ERROR, level, message);
  return -1;
}

// ---- noise suppression ----

int VoEAudioProcessingImpl::SetNsStatus(bool enable, NsModes mode) {
  Apm* apm = Module();
  if (!apm) return -1;
  if (mode < kNsUnchanged || mode > kNsVeryHighSuppression) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetNsStatus() invalid Ns mode");
    return -1;
  }
  if (mode != kNsUnchanged && apm->noise_suppression()->set_level(kNsLevels[mode]) != 0) {
    return ApmFailed("SetNsStatus() failed to set Ns mode");
  }
  if (apm->noise_suppression()->Enable(enable) != 0) return ApmFailed("SetNsStatus() failed to set Ns state");
  return 0;
}

int VoEAudioProcessingImpl::GetNsStatus(bool& enabled, NsModes& mode) {
  Apm* apm = Module();
  if (!apm) return -1;
  const int level = apm->noise_suppression()->level();
  if (level < Apm::NoiseSuppression::kLow || level > Apm::NoiseSuppression::kVeryHigh) {
    return ApmFailed("GetNsStatus() invalid Ns mode");
  }
  enabled = apm->noise_suppression()->is_enabled();
  mode = static_cast<NsModes>(kNsLowSuppression + level);
  return 0;
}

// ---- gain control ----

int VoEAudioProcessingImpl::SetAgcStatus(bool enable, AgcModes mode) {
  Apm* apm = Module();
  if (!apm) return -1;
  if (mode < kAgcUnchanged || mode > kAgcDevice) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetAgcStatus() invalid Agc mode");
    return -1;
  }
  Apm::GainControl* gc = apm->gain_control();
  if (mode != kAgcUnchanged && gc->set_mode(kAgcModes[mode]) != 0) {
    return ApmFailed("SetAgcStatus() failed to set Agc mode");
  }
  const bool device_only = mode == kAgcDevice;
  if (gc->Enable(device_only ? false : enable) != 0) return ApmFailed("SetAgcStatus() failed to set Agc state");
  // A fixed digital gain leaves the microphone's own gain control alone.
  if (!device_only && gc->mode() == Apm::GainControl::kFixedDigital) return 0;
  // Without a sound device there is no gain control of its own to switch;
  // only the device mode asks for one.
  if (!audio_device_ && !device_only) return 0;
  if (!audio_device_ || audio_device_->SetAGC(enable) != 0) {
    statistics_.SetLastError(VE_AUDIO_DEVICE_MODULE_ERROR, kTraceWarning,
                             "SetAgcStatus() failed to set Agc state in the audio device");
  }
  return 0;
}

int VoEAudioProcessingImpl::GetAgcStatus(bool& enabled, AgcModes& mode) {
  Apm* apm = Module();
  if (!apm) return -1;
  const int gain_mode = apm->gain_control()->mode();
  if (gain_mode < Apm::GainControl::kAdaptiveAnalog || gain_mode > Apm::GainControl::kFixedDigital) {
    return ApmFailed("GetAgcStatus() invalid Agc mode");
  }
  enabled = apm->gain_control()->is_enabled();
  mode = static_cast<AgcModes>(kAgcAdaptiveAnalog + gain_mode);
  return 0;
}

int VoEAudioProcessingImpl::SetAgcConfig(AgcConfig config) {
  Apm* apm = Module();
  if (!apm) return -1;
  Apm::GainControl* gc = apm->gain_control();
  if (gc->set_target_level_dbfs(config.targetLeveldBOv) != 0) {
    return ApmFailed("SetAgcConfig() failed to set target peak |level| (or envelope) of the Agc");
  }
  if (gc->set_compression_gain_db(config.digitalCompressionGaindB) != 0) {
    return ApmFailed("SetAgcConfig() failed to set the range in |gain| the digital compression stage may apply");
  }
  if (gc->enable_limiter(config.limiterEnable) != 0) {
    return ApmFailed("SetAgcConfig() failed to set hard limiter to the signal");
  }
  return 0;
}

int VoEAudioProcessingImpl::GetAgcConfig(AgcConfig& config) {
  Apm* apm = Module();
  if (!apm) return -1;
  config.targetLeveldBOv = static_cast<uint16_t>(apm->gain_control()->target_level_dbfs());
  config.digitalCompressionGaindB = static_cast<uint16_t>(apm->gain_control()->compression_gain_db());
  config.limiterEnable = apm->gain_control()->is_limiter_enabled();
  return 0;
}

// ---- echo control ----

int VoEAudioProcessingImpl::SetEcStatus(bool enable, EcModes mode) {
  Apm* apm = Module();
  if (!apm) return -1;
  if (device_aec_in_use_) {
    if (mode == kEcDevice) {
      if (!audio_device_ || audio_device_->EnableBuiltInAEC(true) != 0) {
        return ApmFailed("SetEcStatus() failed to enable the device's echo canceller");
      }
      return 0;
    }
    if (audio_device_) audio_device_->EnableBuiltInAEC(false);
    device_aec_in_use_ = false;
  }
  switch (mode) {
    case kEcUnchanged:
      return aec_selected_ ? SetDesktopCanceller(enable, mode) : SetMobileCanceller(enable);
    case kEcDefault:
    case kEcConference:
    case kEcAec:
    case kEcAecDelayAdaptation:
      return SetDesktopCanceller(enable, mode);
    case kEcAecm:
      return SetMobileCanceller(enable);
    case kEcDevice:
      // The module's cancellers stay as they are.
      if (!audio_device_ || audio_device_->EnableBuiltInAEC(true) != 0) {
        return ApmFailed("SetEcStatus() failed to enable the device's echo canceller");
      }
      device_aec_in_use_ = true;
      return 0;
  }
  statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetEcStatus() invalid EC mode");
  return -1;
}

int VoEAudioProcessingImpl::SetDesktopCanceller(bool enable, EcModes mode) {
  Apm* apm = audio_processing_.get();
  if (enable && apm->echo_control_mobile()->is_enabled()) {
    statistics_.SetLastError(VE_APM_ERROR, kTraceWarning, "SetEcStatus() disable AECM before enabling AEC");
    if (apm->echo_control_mobile()->Enable(false) != 0) return ApmFailed("SetEcStatus() failed to disable AECM");
  }
  Apm::EchoCancellation* ec = apm->echo_cancellation();
  if (ec->Enable(enable) != 0) return ApmFailed("SetEcStatus() failed to set AEC state");
  if (ec->enable_drift_compensation(false) != 0) {
    return ApmFailed("SetEcStatus() failed to disable drift compensation");
  }
  const auto level = mode == kEcConference ? Apm::EchoCancellation::kHighSuppression
                                           : Apm::EchoCancellation::kModerateSuppression;
  if (ec->set_suppression_level(level) != 0) return ApmFailed("SetEcStatus() failed to set aggressiveness");
  if (ec->enable_delay_adaptation(mode == kEcAecDelayAdaptation) != 0) {
    return ApmFailed("SetEcStatus() failed to set delay adaptation");
  }
  aec_selected_ = true;
  return 0;
}

int VoEAudioProcessingImpl::SetMobileCanceller(bool enable) {
  Apm* apm = audio_processing_.get();
  if (enable && apm->echo_cancellation()->is_enabled()) {
    statistics_.SetLastError(VE_APM_ERROR, kTraceWarning, "SetEcStatus() disable AEC before enabling AECM");
    if (apm->echo_cancellation()->Enable(false) != 0) return ApmFailed("SetEcStatus() failed to disable AEC");
  }
  if (apm->echo_control_mobile()->Enable(enable) != 0) return ApmFailed("SetEcStatus() failed to set AECM state");
  aec_selected_ = false;
  return 0;
}

int VoEAudioProcessingImpl::GetEcStatus(bool& enabled, EcModes& mode) {
  Apm* apm = Module();
  if (!apm) return -1;
  if (device_aec_in_use_) {
    mode = kEcDevice;
    enabled = audio_device_ && audio_device_->BuiltInAECIsEnabled();
  } else if (aec_selected_) {
    mode = kEcAec;
    enabled = apm->echo_cancellation()->is_enabled();
  } else {
    mode = kEcAecm;
    enabled = apm->echo_control_mobile()->is_enabled();
  }
  return 0;
}

int VoEAudioProcessingImpl::SetAecmMode(AecmModes mode, bool enable_cng) {
  Apm* apm = Module();
  if (!apm) return -1;
  if (mode < kAecmQuietEarpieceOrHeadset || mode > kAecmLoudSpeakerphone) {
    return ApmFailed("SetAECMMode() invalid AECM mode");
  }
  if (apm->echo_control_mobile()->set_routing_mode(static_cast<Apm::EchoControlMobile::RoutingMode>(mode)) != 0) {
    return ApmFailed("SetAECMMode() failed to set AECM routing mode");
  }
  if (apm->echo_control_mobile()->enable_comfort_noise(enable_cng) != 0) {
    return ApmFailed("SetAECMMode() failed to set comfort noise state for AECM");
  }
  return 0;
}

int VoEAudioProcessingImpl::GetAecmMode(AecmModes& mode, bool& enabled_cng) {
  Apm* apm = Module();
  if (!apm) return -1;
  const int routing = apm->echo_control_mobile()->routing_mode();
  if (routing < kAecmQuietEarpieceOrHeadset || routing > kAecmLoudSpeakerphone) {
    return ApmFailed("GetAECMMode() invalid EC mode");
  }
  mode = static_cast<AecmModes>(routing);
  enabled_cng = apm->echo_control_mobile()->is_comfort_noise_enabled();
  return 0;
}

// ---- a channel's receive side ----

#define VOE_RX_CHANNEL_CALL(channel, call)                                       \
  if (!statistics_.Initialized()) {                                              \
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);                        \
    return -1;                                                                   \
  }                                                                              \
  voe::ScopedChannel sc(channel_manager_, channel);                              \
  if (!sc.ChannelPtr()) {                                                        \
    statistics_.SetLastError(VE_CHANNEL_NOT_VALID, kTraceError, kNoChannel);     \
    return -1;                                                                   \
  }                                                                              \
  return sc.ChannelPtr()->call

int VoEAudioProcessingImpl::SetRxNsStatus(int channel, bool enable, NsModes mode) {
  VOE_RX_CHANNEL_CALL(channel, SetRxNsStatus(enable, mode));
}
int VoEAudioProcessingImpl::GetRxNsStatus(int channel, bool& enabled, NsModes& mode) {
  VOE_RX_CHANNEL_CALL(channel, GetRxNsStatus(enabled, mode));
}
int VoEAudioProcessingImpl::SetRxAgcStatus(int channel, bool enable, AgcModes mode) {
  VOE_RX_CHANNEL_CALL(channel, SetRxAgcStatus(enable, mode));
}
int VoEAudioProcessingImpl::GetRxAgcStatus(int channel, bool& enabled, AgcModes& mode) {
  VOE_RX_CHANNEL_CALL(channel, GetRxAgcStatus(enabled, mode));
}
int VoEAudioProcessingImpl::SetRxAgcConfig(int channel, AgcConfig config) {
  VOE_RX_CHANNEL_CALL(channel, SetRxAgcConfig(config));
}
int VoEAudioProcessingImpl::GetRxAgcConfig(int channel, AgcConfig& config) {
  VOE_RX_CHANNEL_CALL(channel, GetRxAgcConfig(config));
}
int VoEAudioProcessingImpl::RegisterRxVadObserver(int channel, VoERxVadCallback& observer) {
  VOE_RX_CHANNEL_CALL(channel, RegisterRxVadObserver(observer));
}
int VoEAudioProcessingImpl::DeRegisterRxVadObserver(int channel) {
  VOE_RX_CHANNEL_CALL(channel, DeRegisterRxVadObserver());
}

#undef VOE_RX_CHANNEL_CALL

// ---- echo metrics ----

int VoEAudioProcessingImpl::SetEcMetricsStatus(bool enable) {
  Apm* apm = Module();
  if (!apm) return -1;
  if (apm->echo_cancellation()->enable_metrics(enable) != 0 ||
      apm->echo_cancellation()->enable_delay_logging(enable) != 0) {
    return ApmFailed("SetEcMetricsStatus() unable to set EC metrics mode");
  }
  return 0;
}

int VoEAudioProcessingImpl::GetEcMetricsStatus(bool& enabled) {
  Apm* apm = Module();
  if (!apm) return -1;
  const bool metrics = apm->echo_cancellation()->are_metrics_enabled();
  if (metrics != apm->echo_cancellation()->is_delay_logging_enabled()) {
    return ApmFailed("GetEcMetricsStatus() delay logging and echo mode are not the same");
  }
  enabled = metrics;
  return 0;
}

int VoEAudioProcessingImpl::GetEchoMetrics(int& erl, int& erle, int& rerl, int& a_nlp) {
  Apm* apm = Module();
  if (!apm) return -1;
  if (!apm->echo_cancellation()->is_enabled()) {
    return ApmFailed("GetEchoMetrics() AudioProcessingModule AEC is not enabled", kTraceWarning);
  }
  Apm::EchoCancellation::Metrics metrics;
  if (apm->echo_cancellation()->GetMetrics(&metrics) != 0) {
    return ApmFailed("GetEchoMetrics(), AudioProcessingModule metrics error");
  }
  erl = metrics.echo_return_loss.instant;
  erle = metrics.echo_return_loss_enhancement.instant;
  rerl = metrics.residual_echo_return_loss.instant;
  a_nlp = metrics.a_nlp.instant;
  return 0;
}

int VoEAudioProcessingImpl::GetEcDelayMetrics(int& delay_median, int& delay_std) {
  Apm* apm = Module();
  if (!apm) return -1;
  if (!apm->echo_cancellation()->is_enabled()) {
    return ApmFailed("GetEcDelayMetrics() AudioProcessingModule AEC is not enabled", kTraceWarning);
  }
  int median = 0, std = 0;
  if (apm->echo_cancellation()->GetDelayMetrics(&median, &std) != 0) {
    return ApmFailed("GetEcDelayMetrics(), AudioProcessingModule delay-logging error");
  }
  delay_median = median;
  delay_std = std;
  return 0;
}

// ---- typing detection ----

int VoEAudioProcessingImpl::SetTypingDetectionStatus(bool enable) {
  Apm* apm = Module();
  if (!apm) return -1;
  // Voice detection may be on for other reasons: switching typing
  // detection off leaves it on.
  if (!apm->voice_detection()->is_enabled() && apm->voice_detection()->Enable(enable) != 0) {
    return ApmFailed("SetTypingDetectionStatus() failed to set VAD state", kTraceWarning);
  }
  if (apm->voice_detection()->set_likelihood(Apm::VoiceDetection::kHighLikelihood) != 0) {
    return ApmFailed("SetTypingDetectionStatus() failed to set VAD likelihood to high", kTraceWarning);
  }
  return 0;
}

int VoEAudioProcessingImpl::GetTypingDetectionStatus(bool& enabled) {
  Apm* apm = Module();
  if (!apm) return -1;
  enabled = apm->voice_detection()->is_enabled();
  return 0;
}

// ---- levels and voice effects ----

int VoEAudioProcessingImpl::GetLevelStat(LevelStatistics& stats) {
  stats = LevelStatistics();
  stats.tx_rms = transmit_mixer_->SendingAudioLevel_GetRMS();
  stats.tx_peak = transmit_mixer_->SendingAudioLevel_GetPeak();
  stats.tx_processed_ms = transmit_mixer_->SendingAudioLevel_ProcessedMS();
  transmit_mixer_->SendingAudioLevel_Reset();
  stats.rx_rms = output_mixer_->ReceivingAudioLevel_GetRMS();
  stats.rx_peak = output_mixer_->ReceivingAudioLevel_GetPeak();
  stats.rx_processed_ms = output_mixer_->ReceivingAudioLevel_ProcessedMS();
  output_mixer_->ReceivingAudioLevel_Reset();
  return 0;
}

int VoEAudioProcessingImpl::SetEffect(int slot, voip::e_AudioEffect effect) {
  Apm* apm = Module();
  if (!apm) return -1;
  if (!apm->audio_effect()->SetEffect(slot, static_cast<int32_t>(effect))) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetEffect() invalid effect slot");
    return -1;
  }
  return 1;
}

int VoEAudioProcessingImpl::SetPitch(float pitch) {
  Apm* apm = Module();
  if (!apm) return -1;
  if (!apm->audio_effect()->SetPitch(pitch)) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SetPitch() invalid pitch factor");
    return -1;
  }
  return 1;
}

}  // namespace webrtc
