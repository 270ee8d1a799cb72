// The voice codec table: 24 fixed rows that define every payload the voice
// engine can send or receive, the lookups over them, and the rules that
// validate a codec description (CodecNumber). Constant data: safe from any
// thread.
#ifndef TRANSPORT_CODEC_DB_ACM_CODEC_DATABASE_H_
#define TRANSPORT_CODEC_DB_ACM_CODEC_DATABASE_H_

#include <cstdint>

#include "codec_db/engine_codecs.h"

namespace webrtc {

class ACMCodecDB {
 public:
  static constexpr int kNumCodecs = 24;
  static constexpr int kMaxPacketSizes = 6;

  struct Row {
    int32_t decoderKind;
    VoiceCodec codec;
    int32_t numPacketSizes;
    int32_t packetSizes[kMaxPacketSizes];
    int32_t basicCodingBlock;
    int32_t maxChannels;
  };

  static int GetNumVoiceCodecs() { return kNumCodecs; }
  // The row's description; null outside 0..23.
  static const VoiceCodec* GetCodecById(int index);
  static const Row* GetRow(int index);
  static int CodecFreq(int index);
  static int BasicCodingBlock(int index);
  static int GaxMaxChannelSupported(int index);
  static bool ValidPayloadType(int payload_type) { return payload_type >= 0 && payload_type <= 127; }
  // The first row with this name (any case), frequency (or -1 for any) and
  // channel count; -1 when none.
  static int CodecId(const char* name, int frequency, int channels);
  // The row index of a valid description, else -1.
  static int CodecNumber(const VoiceCodec& codec);
  static bool isCodecRED(const VoiceCodec& codec);
  static bool isCodecCN(const VoiceCodec& codec);
};

}  // namespace webrtc

#endif  // TRANSPORT_CODEC_DB_ACM_CODEC_DATABASE_H_
