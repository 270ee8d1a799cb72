// The voice engine's playout side: every 10 ms playout request has the
// conference mixer pull one frame from every voice channel and mix them at
// 32000 Hz (DoOperationsOnCombinedSignal); the mix is metered, a locally
// played DTMF tone replaces it (left channel only in stereo), an external
// playback processor may change it, and it becomes the echo canceller's far
// end. GetMixedAudio then hands it out at the rate and channel count the
// audio device asks for.
//
// Threads: both mixing operations run on the audio device's playout thread;
// channels join and leave, tones, processor registration and level reads
// come from the engine worker. One lock guards the level meter, the tone
// generator and the processor; the conference mixer guards its own lists.
// One per voice engine.
#ifndef MEDIA_VOICE_VOE_OUTPUT_MIXER_H_
#define MEDIA_VOICE_VOE_OUTPUT_MIXER_H_

#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/audio_frame.h"
#include "audio/audio_level.h"
#include "audio/voe_media_process.h"
#include "coding/acm_resampler.h"
#include "mixer/audio_conference_mixer.h"
#include "mixer/dtmf_inband.h"

namespace webrtc {
namespace voe {

class AudioProcessing;

class OutputMixer {
 public:
  static std::unique_ptr<OutputMixer> CreateOutputMixer();
  OutputMixer();
  ~OutputMixer();
  OutputMixer(const OutputMixer&) = delete;
  OutputMixer& operator=(const OutputMixer&) = delete;

  // Not owned; set before the first mix (null: no far-end analysis).
  void SetAudioProcessingModule(AudioProcessing* apm);

  int32_t SetMixabilityStatus(MixerParticipant& participant, bool mixable);
  int32_t SetAnonymousMixabilityStatus(MixerParticipant& participant, bool anonymous);

  int RegisterExternalMediaProcessing(VoEMediaProcess& processor);
  int DeRegisterExternalMediaProcessing();

  // 0, or -1 when the tone generator refuses the tone (event above 15,
  // length outside 100..60000 ms, attenuation outside 0..36 dB).
  int PlayDtmfTone(uint8_t event, int length_ms, int attenuation_db);

  int DoOperationsOnCombinedSignal(uint32_t now_ms);
  int GetMixedAudio(int frequency, int channels, AudioFrame& frame);

  int8_t ReceivingAudioLevel_GetLevel() const;
  int16_t ReceivingAudioLevel_LevelFullRange() const;
  int32_t ReceivingAudioLevel_GetPeak() const;
  int ReceivingAudioLevel_GetRMS() const;
  int32_t ReceivingAudioLevel_ProcessedMS() const;
  void ReceivingAudioLevel_Reset();

  int MixingFrequency() const { return mixing_frequency_; }

 private:
  mutable std::mutex lock_;
  std::unique_ptr<AudioConferenceMixer> mixer_;
  AudioFrame mixed_;
  ACMResampler resampler_;
  AudioLevel level_{true};
  DtmfInband dtmf_;
  VoEMediaProcess* processor_ = nullptr;
  AudioProcessing* apm_ = nullptr;
  int mixing_frequency_ = 8000;
};

}  // namespace voe
}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_OUTPUT_MIXER_H_
