// The header every encoded video frame carries from the generic encoder,
// through the RTP/RTCP manager, to the video RTP writer, which puts it into
// the video RTP header extension. A plain value, copied with the frame.
#ifndef TRANSPORT_ENCODED_RTP_VIDEO_TYPE_HEADER_H_
#define TRANSPORT_ENCODED_RTP_VIDEO_TYPE_HEADER_H_

#include <cstdint>

namespace webrtc {

enum VideoFrameTypeCode : int32_t {
  // No media: a padding packet, or a frame that holds only such packets.
  kFrameEmpty = 0,
  kVideoFrameKey = 3,
  kVideoFrameDelta = 4,
  kVideoFrameRecovery = 5,
};

struct RTPVideoTypeHeader {
  // 15-bit counter, one step per encoded picture, from 0.
  uint16_t pictureId = 0;
  // 5-bit counter, one step per key frame; 0xFFFF (-1) before the first, so
  // the first key frame has index 0.
  uint16_t keyIdx = 0xFFFF;
  // Rotation in degrees modulo 360, scaled by 256/360: 0, 64, 128 or 192.
  uint8_t rotation = 0;
  // The picture is not kept as a reference.
  uint8_t temporalFlag = 0;
  uint8_t prevTemporalFlag = 0;
  int32_t frameType = kVideoFrameDelta;

  static uint8_t RotationCode(int degrees) {
    int d = degrees % 360;
    if (d < 0) d += 360;
    return static_cast<uint8_t>(d * 64 / 90);
  }
};

}  // namespace webrtc

#endif  // TRANSPORT_ENCODED_RTP_VIDEO_TYPE_HEADER_H_
