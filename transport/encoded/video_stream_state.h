// What the video receive side asks of the sender, filled by the stream
// decoder for every received payload and turned into RTCP feedback by the
// RTP/RTCP session: recovery or key frame, the missing sequence numbers
// (sized to the jitter buffer's NACK range), the newest decoded packet and
// the picture to acknowledge. A plain value.
#ifndef TRANSPORT_ENCODED_VIDEO_STREAM_STATE_H_
#define TRANSPORT_ENCODED_VIDEO_STREAM_STATE_H_

#include <cstdint>

namespace webrtc {

struct VideoStreamState {
  static constexpr uint32_t kMaxNackCount = 450;

  bool recoveryFrameRequest = false;
  bool keyFrameRequest = false;
  uint32_t nackCount = 0;  // entries of nackList in use, at most kMaxNackCount
  uint16_t nackList[kMaxNackCount] = {};
  int lastDecodedSequenceNumber = -1;
  // The picture id of the last key or recovery frame received, reported in
  // three consecutive states; -1 none.
  int acknowledgedPictureId = -1;
};

}  // namespace webrtc

#endif  // TRANSPORT_ENCODED_VIDEO_STREAM_STATE_H_
