// The voice engine's processing control: the engine's mode numbers mapped
// onto the processing module's settings and back, the choice between the
// desktop and the mobile echo canceller (the last one chosen is remembered
// for "unchanged"), the sound device's own canceller and gain control, echo
// metrics, typing detection and the speech levels of both directions.
//
// No lock of its own: the calls come from the engine worker while the
// recording thread processes blocks through the same module, which
// serialises its own state. The two selection flags are atomics so a
// reader on another thread sees whole values.
#ifndef MEDIA_VOICE_VOE_VOE_AUDIO_PROCESSING_IMPL_H_
#define MEDIA_VOICE_VOE_VOE_AUDIO_PROCESSING_IMPL_H_

#include <atomic>

#include "voe/shared_data.h"
#include "voe/voice_engine.h"

namespace webrtc {

class VoEAudioProcessingImpl : public VoEAudioProcessing, public voe::RefCount, public virtual voe::SharedData {
 public:
  int Release() override;
  int SetNsStatus(bool enable, NsModes mode) override;
  int GetNsStatus(bool& enabled, NsModes& mode) override;
  int SetAgcStatus(bool enable, AgcModes mode) override;
  int GetAgcStatus(bool& enabled, AgcModes& mode) override;
  int SetAgcConfig(AgcConfig config) override;
  int GetAgcConfig(AgcConfig& config) override;
  int SetEcStatus(bool enable, EcModes mode) override;
  int GetEcStatus(bool& enabled, EcModes& mode) override;
  int SetAecmMode(AecmModes mode, bool enable_cng) override;
  int GetAecmMode(AecmModes& mode, bool& enabled_cng) override;
  int SetRxNsStatus(int channel, bool enable, NsModes mode) override;
  int GetRxNsStatus(int channel, bool& enabled, NsModes& mode) override;
  int SetRxAgcStatus(int channel, bool enable, AgcModes mode) override;
  int GetRxAgcStatus(int channel, bool& enabled, AgcModes& mode) override;
  int SetRxAgcConfig(int channel, AgcConfig config) override;
  int GetRxAgcConfig(int channel, AgcConfig& config) override;
  int RegisterRxVadObserver(int channel, VoERxVadCallback& observer) override;
  int DeRegisterRxVadObserver(int channel) override;
  int SetEcMetricsStatus(bool enable) override;
  int GetEcMetricsStatus(bool& enabled) override;
  int GetEchoMetrics(int& erl, int& erle, int& rerl, int& a_nlp) override;
  int GetEcDelayMetrics(int& delay_median, int& delay_std) override;
  int SetTypingDetectionStatus(bool enable) override;
  int GetTypingDetectionStatus(bool& enabled) override;
  int GetLevelStat(LevelStatistics& stats) override;
  int SetEffect(int slot, voip::e_AudioEffect effect) override;
  int SetPitch(float pitch) override;

 protected:
  VoEAudioProcessingImpl() = default;
  ~VoEAudioProcessingImpl() override = default;

 private:
  // The module when the engine is initialised; otherwise 8026 and null.
  voe::AudioProcessing* Module();
  int ApmFailed(const char* message, TraceLevel level = kTraceError);
  int SetDesktopCanceller(bool enable, EcModes mode);
  int SetMobileCanceller(bool enable);

  // True while the desktop canceller is the one chosen last.
  std::atomic<bool> aec_selected_{true};
  std::atomic<bool> device_aec_in_use_{false};
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_VOE_AUDIO_PROCESSING_IMPL_H_
