// Whole-frame operations on audio frames: channel layout changes, muting and
// scaling with saturation. Each keeps the frame within its sample array.
#ifndef MEDIA_VOICE_AUDIO_AUDIO_FRAME_OPERATIONS_H_
#define MEDIA_VOICE_AUDIO_AUDIO_FRAME_OPERATIONS_H_

#include "audio/audio_frame.h"

namespace webrtc {

class AudioFrameOperations {
 public:
  // Duplicates every sample of a mono frame into both channels; -1 (frame
  // unchanged) when the frame is not mono or the result would not fit.
  static int MonoToStereo(AudioFrame& frame);
  // Averages the two channels of a stereo frame; -1 when it is not stereo.
  static int StereoToMono(AudioFrame& frame);
  static void Mute(AudioFrame& frame);
  // Multiplies every sample by `scale`, saturating at the 16-bit limits.
  static void ScaleWithSat(float scale, AudioFrame& frame);
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_AUDIO_AUDIO_FRAME_OPERATIONS_H_
