/*
 * Adds up the 10 ms frames of two participant lists into one output frame, clamping each sum to 16
 * bits. Joining, leaving, counting and mixing all take the same lock, so neither list can change
 * while frames are pulled. In a mix, each participant in turn fills one shared scratch frame,
 * which is checked, brought to the output's channel count and added before the next one is asked.
 */
#include "mixer/audio_conference_mixer.h"

#include <algorithm>

#include "audio/audio_frame_operations.h"

namespace webrtc {

std::unique_ptr<AudioConferenceMixer> AudioConferenceMixer::CreateAudioConferenceMixer() {
  return std::make_unique<AudioConferenceMixer>();
}

// Called with mutex_ held. A match between the wish and the present state, such as adding one that
// is listed, gives -1 and leaves the list alone. Only the address is stored, so a participant must
// leave before it is destroyed.
int32_t AudioConferenceMixer::Update(std::vector<MixerParticipant*>& list, MixerParticipant& participant,
                                     bool add) {
  auto it = std::find(list.begin(), list.end(), &participant);
  if (add == (it != list.end())) return -1;
  if (add) {
    list.push_back(&participant);
  } else {
    list.erase(it);
  }
  return 0;
}

int32_t AudioConferenceMixer::SetMixabilityStatus(MixerParticipant& participant, bool mixable) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Update(participants_, participant, mixable);
}

int32_t AudioConferenceMixer::SetAnonymousMixabilityStatus(MixerParticipant& participant, bool anonymous) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Update(anonymous_, participant, anonymous);
}

int AudioConferenceMixer::NumberOfParticipants() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(participants_.size() + anonymous_.size());
}

int32_t AudioConferenceMixer::MixActiveConferenceChannels(AudioFrame& mix, uint32_t now_ms) {
  constexpr int kSamples = kMixFrequency / 100;
  mix.ResetAudioFrame(-1, 0, kSamples, kMixFrequency, AudioFrame::kNormalSpeech, AudioFrame::kVadPassive, 1);
  std::lock_guard<std::mutex> lock(mutex_);
  const int count = static_cast<int>(participants_.size() + anonymous_.size());
  bool active = false;
  for (auto* list : {&participants_, &anonymous_}) {
    for (MixerParticipant* p : *list) {
      p->ConfigureForConference(count);
      // Zero samples per channel here means that a participant returning 0 without filling the
      // frame fails the size check below.
      frame_.ResetAudioFrame(-1, 0, 0, kMixFrequency, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown, 1);
      if (p->GetAudioFrame(kMixFrequency, frame_, now_ms) != 0) continue;
      // Only whole 10 ms frames at the mixing rate are mixed.
      if (frame_.sample_rate_hz_ != kMixFrequency || frame_.samples_per_channel_ != kSamples) continue;
      // The first stereo frame widens what has been mixed so far; mono frames after it are widened
      // instead.
      if (frame_.num_channels_ == 2 && mix.num_channels_ == 1) AudioFrameOperations::MonoToStereo(mix);
      if (frame_.num_channels_ == 1 && mix.num_channels_ == 2) AudioFrameOperations::MonoToStereo(frame_);
      if (frame_.num_channels_ != mix.num_channels_) continue;
      const int n = mix.TotalSamples();
      for (int i = 0; i < n; ++i) {
        const int sum = mix.data_[i] + frame_.data_[i];
        // Clamping follows each addition, so order can matter: 30000, 10000 and -20000 give 32767
        // after the second and 12767 at the end.
        mix.data_[i] = static_cast<int16_t>(std::min(32767, std::max(-32768, sum)));
      }
      active = active || frame_.vad_activity_ == AudioFrame::kVadActive;
    }
  }
  mix.vad_activity_ = active ? AudioFrame::kVadActive : AudioFrame::kVadPassive;
  return 0;
}

}  // namespace webrtc
