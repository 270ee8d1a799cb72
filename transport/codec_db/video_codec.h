// The send codec as the call engine hands it to the video engine: which
// codec, its RTP payload, the picture size and the encoder's complexity.
#ifndef TRANSPORT_CODEC_DB_VIDEO_CODEC_H_
#define TRANSPORT_CODEC_DB_VIDEO_CODEC_H_

#include <cstdint>

namespace webrtc {

enum VideoCodecType : int32_t { kVideoCodecH264 = 0, kVideoCodecVP8 = 1, kVideoCodecRED = 2 };

struct VideoCodecDesc {
  VideoCodecType codecType = kVideoCodecH264;
  char plName[32] = {};
  int plType = 0;
};

// What SetSendVideoCodec takes: the description plus the send format.
struct VideoCodec : VideoCodecDesc {
  uint16_t width = 0;
  uint16_t height = 0;
  // VideoCodecComplexity of the encoder: the more negative, the faster.
  int32_t complexity = 0;
  // The denoise flag (the call engine sets it).
  uint8_t enabled = 0;
};

}  // namespace webrtc

#endif  // TRANSPORT_CODEC_DB_VIDEO_CODEC_H_
