// What a codec wrapper hands the receive decoder glue: the decoder kind of
// the codec table, the payload type, and the decode, concealment and reset
// functions over the wrapper's decoder state. A null function is absent.
// The state belongs to the wrapper and lives as long as its decoder.
#ifndef MEDIA_VOICE_CODECS_NETEQ_CODEC_DEF_H_
#define MEDIA_VOICE_CODECS_NETEQ_CODEC_DEF_H_

#include <cstdint>

namespace webrtc {

// Decodes one payload into at most max_samples samples; the samples written,
// or -1 for a payload the codec refuses. speech_type is 1 for speech, 2 for
// comfort noise.
using NetEqDecodeFn = int (*)(void* state, const uint8_t* payload, int length, int16_t* out, int max_samples,
                              int16_t* speech_type);
// Conceals frames lost frames (at most max_samples samples); samples written.
using NetEqPlcFn = int (*)(void* state, int16_t* out, int frames, int max_samples);
using NetEqInitFn = int (*)(void* state);

struct WebRtcNetEQ_CodecDef {
  int codec = 0;  // decoder kind of the codec table
  int payload_type = -1;
  int sample_rate = 0;
  NetEqDecodeFn decode = nullptr;
  NetEqPlcFn decode_plc = nullptr;
  NetEqInitFn decoder_init = nullptr;
  void* codec_state = nullptr;
};

inline WebRtcNetEQ_CodecDef MakeCodecDef(int kind, int payload_type, int sample_rate, NetEqDecodeFn decode,
                                         NetEqPlcFn plc, NetEqInitFn init, void* state) {
  WebRtcNetEQ_CodecDef def;
  def.codec = kind;
  def.payload_type = payload_type;
  def.sample_rate = sample_rate;
  def.decode = decode;
  def.decode_plc = plc;
  def.decoder_init = init;
  def.codec_state = state;
  return def;
}

}  // namespace webrtc

#endif  // MEDIA_VOICE_CODECS_NETEQ_CODEC_DEF_H_
