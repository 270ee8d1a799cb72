// The Opus wrapper (rows "opus" 16 kHz and "opus-uwb" 32 kHz on a 48 kHz RTP
// clock), exposed so its complexity adaptation can run on a test's clock.
// Complexity starts at 10 and follows the measured encode time: it drops by 2
// when encoding takes more than a sixth of the audio's duration and rises by 2
// (at most once per 10 s) when it takes less than a twelfth.
#ifndef MEDIA_VOICE_CODECS_ACM_OPUS_H_
#define MEDIA_VOICE_CODECS_ACM_OPUS_H_

#include <functional>

#include "codecs/acm_generic_codec.h"

struct OpusEncoder;
struct OpusDecoder;
struct SpeexResamplerState_;

namespace webrtc {

class ACMOpus : public ACMGenericCodec {
 public:
  // now_ms: a monotonic clock in milliseconds (the steady clock when empty).
  explicit ACMOpus(int codec_index, std::function<double()> now_ms = {});
  ~ACMOpus() override;

  int SetBitRate(int rate) override;
  int Complexity() const { return complexity_; }

  struct Decoder;  // the decoder state handed to the receive side

 protected:
  int CodecDef(WebRtcNetEQ_CodecDef& def, const VoiceCodec& codec) override;
  void DestructEncoderSafe() override;
  void DestructDecoderSafe() override;
  int InternalEncode(const int16_t* samples, uint32_t count, uint32_t* consumed, uint8_t* bitstream,
                     int16_t* bytes) override;
  int InternalInitEncoder(const VoiceCodec& codec) override;
  int InternalInitDecoder(const VoiceCodec& codec) override;
  int InternalCreateEncoder() override;
  int InternalCreateDecoder() override;

 private:
  int CodecRate() const { return frequency_ == 32000 ? 48000 : frequency_; }
  int Encode(const int16_t* samples, int count, uint8_t* out);
  void AdaptComplexity(double encode_ms, uint32_t count);

  std::function<double()> now_ms_;
  int frequency_;
  OpusEncoder* encoder_ = nullptr;
  SpeexResamplerState_* up_ = nullptr;
  Decoder* decoder_ = nullptr;
  int complexity_ = 10;
  double smoothed_ = 0;  // encode time, ms x 256
  double last_change_ms_ = 0;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_CODECS_ACM_OPUS_H_
