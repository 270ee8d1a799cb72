// The tap through which the call engine reads or changes PCM on the voice
// engine's paths: per channel or mixed, on the playout or the recording
// side. Called on the audio thread of that path; an implementation must not
// block it.
#ifndef MEDIA_VOICE_AUDIO_VOE_MEDIA_PROCESS_H_
#define MEDIA_VOICE_AUDIO_VOE_MEDIA_PROCESS_H_

#include <cstdint>

namespace webrtc {

enum ProcessingTypes : int32_t {
  kPlaybackPerChannel = 0,
  kPlaybackAllChannelsMixed = 1,
  kRecordingPerChannel = 2,
  kRecordingAllChannelsMixed = 3,
};

class VoEMediaProcess {
 public:
  // `channel` is -1 for a mixed path. `audio10ms` holds `length` samples per
  // channel, interleaved when `isStereo`; it may be changed in place.
  virtual void ExternalMediaProcessing(int channel, ProcessingTypes type, int16_t* audio10ms,
                                       uint32_t length, uint32_t samplingFreqHz,
                                       bool isStereo) = 0;
  virtual ~VoEMediaProcess() = default;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_AUDIO_VOE_MEDIA_PROCESS_H_
