/*
 * Turns the channels' audio into the one signal the device plays. A playout request first calls
 * DoOperationsOnCombinedSignal, which fills mixed_ and works on it in place, and then
 * GetMixedAudio, which converts a copy for the device. GetMixedAudio reads mixed_ without the
 * lock, so the two must stay on one thread, in that order. The setters and level reads take lock_
 * and may come from another thread.
 */
#include "voe/output_mixer.h"

#include "apm/audio_processing.h"
#include "audio/audio_frame_operations.h"

namespace webrtc {
namespace voe {

std::unique_ptr<OutputMixer> OutputMixer::CreateOutputMixer() { return std::make_unique<OutputMixer>(); }

OutputMixer::OutputMixer() : mixer_(AudioConferenceMixer::CreateAudioConferenceMixer()) {
  mixed_.ResetAudioFrame(-1, 0, 0, 8000, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown, 1);
}

OutputMixer::~OutputMixer() = default;

void OutputMixer::SetAudioProcessingModule(AudioProcessing* apm) {
  std::lock_guard<std::mutex> lock(lock_);
  // The lock is held while the module analyses a frame, so once this returns the former module is
  // no longer in use here.
  apm_ = apm;
}

int32_t OutputMixer::SetMixabilityStatus(MixerParticipant& participant, bool mixable) {
  return mixer_->SetMixabilityStatus(participant, mixable);
}

int32_t OutputMixer::SetAnonymousMixabilityStatus(MixerParticipant& participant, bool anonymous) {
  return mixer_->SetAnonymousMixabilityStatus(participant, anonymous);
}

int OutputMixer::RegisterExternalMediaProcessing(VoEMediaProcess& processor) {
  std::lock_guard<std::mutex> lock(lock_);
  processor_ = &processor;
  return 0;
}

int OutputMixer::DeRegisterExternalMediaProcessing() {
  std::lock_guard<std::mutex> lock(lock_);
  processor_ = nullptr;
  return 0;
}

int OutputMixer::PlayDtmfTone(uint8_t event, int length_ms, int attenuation_db) {
  std::lock_guard<std::mutex> lock(lock_);
  return dtmf_.AddTone(event, length_ms, attenuation_db) == 0 ? 0 : -1;
}

int OutputMixer::DoOperationsOnCombinedSignal(uint32_t now_ms) {
  // Runs before lock_ is taken, so level reads and registrations do not wait while the channels'
  // frames are pulled.
  mixer_->MixActiveConferenceChannels(mixed_, now_ms);
  std::lock_guard<std::mutex> lock(lock_);
  // Metered before the tone goes in, so a locally played tone does not show in the receiving
  // level.
  level_.ComputeLevel(mixed_);
  mixing_frequency_ = mixed_.sample_rate_hz_;
  if (dtmf_.IsAddingTone()) {
    if (dtmf_.GetSampleRate() != mixed_.sample_rate_hz_) dtmf_.SetSampleRate(mixed_.sample_rate_hz_);
    int16_t tone[AudioFrame::kMaxDataSizeSamples / 2];
    int samples = 0;
    // The tone is used only when it fills the block exactly, 320 samples at 32000 Hz; otherwise
    // the mix stays as it is.
    if (dtmf_.Get10msTone(tone, &samples) == 0 && samples == mixed_.samples_per_channel_) {
      if (mixed_.num_channels_ == 1) {
        for (int i = 0; i < samples; ++i) mixed_.data_[i] = tone[i];
      } else {
        for (int i = 0; i < samples; ++i) {
          // Tone sample 3 goes to index 6 (left), and index 7 (right) is silenced.
          mixed_.data_[2 * i] = tone[i];
          mixed_.data_[2 * i + 1] = 0;
        }
      }
    }
  }
  // Called with the non-recursive lock_ held: the processor must not call back into a method here
  // that takes it.
  if (processor_) {
    processor_->ExternalMediaProcessing(-1, kPlaybackAllChannelsMixed, mixed_.data_,
                                        static_cast<uint32_t>(mixed_.samples_per_channel_),
                                        static_cast<uint32_t>(mixed_.sample_rate_hz_), mixed_.num_channels_ == 2);
  }
  // Comes last so that the far end includes the tone and the processor's changes, which the echo
  // canceller would otherwise not know about.
  if (apm_) {
    apm_->AnalyzeReverseStream10ms(mixed_.data_, mixed_.samples_per_channel_, mixed_.sample_rate_hz_,
                                   mixed_.num_channels_);
  }
  return 0;
}

int OutputMixer::GetMixedAudio(int frequency, int channels, AudioFrame& frame) {
  frame.CopyAudioFrame(mixed_);
  // Overwrites the copied samples: 320 per channel at 32000 Hz become 480 at 48000 Hz. The channel
  // count is converted only afterwards, because the resampler is given the mix's own layout.
  const int produced = resampler_.Resample10Msec(mixed_.data_, mixed_.sample_rate_hz_, frame.data_, frequency,
                                                 static_cast<uint8_t>(mixed_.num_channels_));
  if (produced < 0) return -1;
  frame.sample_rate_hz_ = frequency;
  frame.samples_per_channel_ = produced;
  if (channels == 2 && frame.num_channels_ == 1) {
    AudioFrameOperations::MonoToStereo(frame);
  } else if (channels == 1 && frame.num_channels_ == 2) {
    AudioFrameOperations::StereoToMono(frame);
  }
  return 0;
}

int8_t OutputMixer::ReceivingAudioLevel_GetLevel() const {
  std::lock_guard<std::mutex> lock(lock_);
  return level_.Level();
}
int16_t OutputMixer::ReceivingAudioLevel_LevelFullRange() const {
  std::lock_guard<std::mutex> lock(lock_);
  return level_.LevelFullRange();
}
int32_t OutputMixer::ReceivingAudioLevel_GetPeak() const {
  std::lock_guard<std::mutex> lock(lock_);
  return level_.Peak();
}
int OutputMixer::ReceivingAudioLevel_GetRMS() const {
  std::lock_guard<std::mutex> lock(lock_);
  return level_.RMS();
}
int32_t OutputMixer::ReceivingAudioLevel_ProcessedMS() const {
  std::lock_guard<std::mutex> lock(lock_);
  return level_.ProcessedMS();
}
void OutputMixer::ReceivingAudioLevel_Reset() {
  std::lock_guard<std::mutex> lock(lock_);
  level_.Clear();
}

}  // namespace voe
}  // namespace webrtc
