// Mixes the voice channels of a call for playout. Every 10 ms the playout
// thread asks for the mix: each participant is told how many take part
// (ConfigureForConference) and then asked for its next frame at 32000 Hz,
// and the frames are summed with saturation. Channels join and leave from
// the engine worker; the participant lists are guarded by a lock that is
// held while frames are pulled, so a participant that has left is never
// called again once SetMixabilityStatus(.., false) has returned.
#ifndef MEDIA_VOICE_MIXER_AUDIO_CONFERENCE_MIXER_H_
#define MEDIA_VOICE_MIXER_AUDIO_CONFERENCE_MIXER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/audio_frame.h"

namespace webrtc {

class MixerParticipant {
 public:
  // The next 10 ms at `frequency` Hz; -1 when the participant has nothing.
  virtual int32_t GetAudioFrame(int frequency, AudioFrame& frame, uint32_t now_ms) = 0;
  virtual void ConfigureForConference(int participants) = 0;

 protected:
  virtual ~MixerParticipant() = default;
};

class AudioConferenceMixer {
 public:
  static constexpr int kMixFrequency = 32000;

  static std::unique_ptr<AudioConferenceMixer> CreateAudioConferenceMixer();
  AudioConferenceMixer() = default;
  AudioConferenceMixer(const AudioConferenceMixer&) = delete;
  AudioConferenceMixer& operator=(const AudioConferenceMixer&) = delete;

  // 0, or -1 when adding a participant already in that list or removing one
  // that is not.
  int32_t SetMixabilityStatus(MixerParticipant& participant, bool mixable);
  int32_t SetAnonymousMixabilityStatus(MixerParticipant& participant, bool anonymous);
  int NumberOfParticipants() const;
  // The mix at 32000 Hz, mono unless a participant gave stereo; 10 ms of
  // silence with no participant.
  int32_t MixActiveConferenceChannels(AudioFrame& mix, uint32_t now_ms);

 private:
  static int32_t Update(std::vector<MixerParticipant*>& list, MixerParticipant& participant, bool add);

  mutable std::mutex mutex_;
  std::vector<MixerParticipant*> participants_;
  std::vector<MixerParticipant*> anonymous_;
  AudioFrame frame_;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_MIXER_AUDIO_CONFERENCE_MIXER_H_
