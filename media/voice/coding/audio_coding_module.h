// The send-side encoder front: one per call, owned by the transmit mixer and
// serving every peer. It takes 10 ms frames, converts them to the send codec's
// channels and rate, buffers and encodes them through the codec's wrapper,
// optionally attaches the previous encoding as a redundant block (RED), and
// adapts the "opus-uwb" bit rate to the reported loss. Every call takes the
// module's lock: the encoding thread and the engine worker's configuration
// calls may interleave.
#ifndef MEDIA_VOICE_CODING_AUDIO_CODING_MODULE_H_
#define MEDIA_VOICE_CODING_AUDIO_CODING_MODULE_H_

#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/audio_frame.h"
#include "codec_db/engine_codecs.h"
#include "codecs/acm_generic_codec.h"
#include "coding/acm_resampler.h"
#include "transport/rtp_rtcp/fragmentation_header.h"

namespace webrtc {

struct EncodedAudioFrame {
  static constexpr int kMaxPayload = 15360;
  int frameType = 0;  // 1: audio present, 0: nothing
  uint8_t payloadType = 0;
  uint32_t timeStamp = 0;
  uint8_t payloadData[kMaxPayload] = {};
  uint16_t payloadSize = 0;
  const RTPFragmentationHeader* fragmentation = nullptr;  // set only with RED
};

// The wrapper for a description by name and rate, or null (see the table).
std::unique_ptr<ACMGenericCodec> CreateCodecInstance(const VoiceCodec& codec, int unique_id);

class AudioCodingModule {
 public:
  static std::unique_ptr<AudioCodingModule> CreateAudioCodingModule();
  virtual ~AudioCodingModule() = default;
  virtual int InitializeSender() = 0;
  virtual int RegisterREDCodec(int payload_type) = 0;
  virtual int SetSendCodec(const VoiceCodec& codec) = 0;
  virtual int GetSendFrequency() const = 0;
  virtual int Add10MsData(const AudioFrame& frame, uint32_t timestamp, EncodedAudioFrame& out) = 0;
  // The capture lost sound: what waits for a whole packet is older than the
  // gap and is dropped; the next packet starts after the gap.
  virtual void DropPendingAudio() = 0;
  virtual int SetFECStatus(bool enable, uint32_t now_ms) = 0;
  virtual int SetBiteRateContol(uint32_t loss, uint32_t ignored, uint32_t now_ms) = 0;
  virtual int SetMinumunBitrateMode(bool on, uint32_t now_ms) = 0;
  virtual int SetVideoEngineSendingStatus(bool sending) = 0;
  // The "opus-uwb" target rate and whether RED is on (for the engine's reports).
  virtual int TargetRate() const = 0;
  virtual bool REDEnabled() const = 0;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_CODING_AUDIO_CODING_MODULE_H_
