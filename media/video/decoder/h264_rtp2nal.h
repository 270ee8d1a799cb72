// Undoes the RTP packetisation of H.264 (RFC 6184: single NAL unit packets,
// STAP-A and FU-A), one RTP payload at a time, into whole NAL units without
// start codes. A FU-A unit is rebuilt across payloads in the caller's
// buffer, whose capacity bounds every write; a fragment without its start, or
// a unit that does not fit, is a stream error. Reset at every frame.
#ifndef MEDIA_VIDEO_DECODER_H264_RTP2NAL_H_
#define MEDIA_VIDEO_DECODER_H264_RTP2NAL_H_

#include <cstdint>

namespace webrtc {

struct H264Rtp2Nal {
  bool aggregation = false;
  const uint8_t* cur = nullptr;
  const uint8_t* end = nullptr;
  // Write position of the FU-A unit being rebuilt, 0 when none.
  int fuPos = 0;
};

constexpr int kH264Rtp2NalError = -1;

// A new frame: forgets any unfinished fragmented unit.
void H264Rtp2Nal_reset(H264Rtp2Nal* d);
// The next RTP payload of the frame.
void H264Rtp2Nal_init(H264Rtp2Nal* d, const uint8_t* payload, int length);
// The length of the next complete NAL unit written to `dst`, 0 when the
// payload yields no further one, or kH264Rtp2NalError.
int H264Rtp2Nal_make_nal(H264Rtp2Nal* d, uint8_t* dst, int capacity);
// One unit of a STAP-A payload, as make_nal.
int H264Rtp2Nal_split(H264Rtp2Nal* d, uint8_t* dst, int capacity);

}  // namespace webrtc

#endif  // MEDIA_VIDEO_DECODER_H264_RTP2NAL_H_
