// The receive-side decoding front of one voice channel: a locked wrapper
// around the channel's decoder glue. The network path hands it RTP payloads,
// the playout thread takes 10 ms frames at the rate the output mixer asks for
// (resampled from the decoder's rate when they differ), and the engine worker
// reads the channel's jitter, loss and concealment statistics. Every call but
// construction takes the module's lock, so the three threads may interleave.
#ifndef MEDIA_VOICE_CODING_AUDIO_DECODING_MODULE_H_
#define MEDIA_VOICE_CODING_AUDIO_DECODING_MODULE_H_

#include <cstdint>

#include "audio/audio_frame.h"
#include "coding/webrtc_neteq.h"
#include "jitter/jitter_estimator.h"

namespace webrtc {

struct WebRtcRTPHeader;

class AudioDecodingModule {
 public:
  // A new module for channel `id`, or null when out of memory.
  static AudioDecodingModule* CreateAudioDecodingModule(int id);
  // Null accepted.
  static void DestroyAudioDecodingModule(AudioDecodingModule* module);

  virtual ~AudioDecodingModule() = default;

  // Queues one received payload: 0, or -1 for a negative or oversize length
  // or a malformed RED packet.
  virtual int OnReceivedRtpPayloadData2(const uint8_t* payload, int length, const WebRtcRTPHeader& header,
                                        uint32_t arrival_ms) = 0;
  // 10 ms of mono audio at `frequency` Hz (-1: the decoder's own rate) into
  // frame, marked active. *delay_ms (if not null) receives the jitter
  // buffer's delay less extra_delay_ms, at least 100. 0, or -1 when nothing
  // could be decoded for this step or the rate cannot be served.
  virtual int GetPlayoutData10Ms(int frequency, AudioFrame& frame, uint32_t now_ms, int extra_delay_ms,
                                 int* delay_ms) = 0;
  // WebRtcNetEQ::SkipPlayout: playout time that passed with no sound taken.
  virtual void SkipPlayout(int missed_ms, uint32_t now_ms, int extra_delay_ms) = 0;
  virtual void GetAudioJitterAndLossStat(JitterAndLostStatistics& jitter,
                                         AudioConcealmeantStatistics& concealment) const = 0;
  // WebRtcNetEQ::HeldMs: how long received sound waits before it plays out.
  virtual int HeldMs() const = 0;
  // WebRtcNetEQ::TargetMs: the delay the jitter buffer steers that wait to.
  virtual int TargetMs() const = 0;
  // Kept and handed to the decoder glue, which plays no tone.
  virtual void SetWarningTonePlayoutEnable(bool enable) = 0;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_CODING_AUDIO_DECODING_MODULE_H_
