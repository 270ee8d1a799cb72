// Payload writers: one encoded frame in, the list of its RTP packets out.
// They leave a 12-byte header area at the front of each packet with only
// byte 0 set (0x10 when the header extension follows); the RTP/RTCP manager
// completes the headers and numbers the packets.
//
// - RtpWriterAudio: one packet per frame, or a RED packet (RFC 2198,
//   payload type 127) when the frame carries a redundant block.
// - RtpWriterVideo: VP8 (payload type 120) through the VP8 payload format
//   with the rotation extension, or H.264 (122) as single NAL unit packets and
//   FU-A fragments (RFC 6184) with the picture id / descriptor extension.
//
// Used on the manager's thread only; the audio writer remembers the previous
// frame's timestamp, the video writer has no state.
#ifndef TELMO_TRANSPORT_RTP_RTCP_RTP_WRITERS_H_
#define TELMO_TRANSPORT_RTP_RTCP_RTP_WRITERS_H_

#include <cstdint>

#include "encoded/rtp_video_type_header.h"
#include "transport/rtp_rtcp/fragmentation_header.h"
#include "transport/rtp_rtcp/rtp_frame.h"

namespace webrtc {

constexpr int8_t kRedPayloadType = 127;
constexpr int8_t kVp8PayloadType = 120;
constexpr int8_t kH264PayloadType = 122;
// Header extension profiles of our video packets.
constexpr uint16_t kVp8ExtensionProfile = 0x0000;
constexpr uint16_t kH264ExtensionProfile = 0xBEEB;
// RED limits: the 14-bit timestamp offset and the 10-bit block length.
constexpr uint32_t kRedMaxTimestampOffset = 16383;
constexpr uint32_t kRedMaxBlockLength = 1023;

enum AudioFrameType { kAudioFrameEmpty = 0, kAudioFrameSpeech = 1, kAudioFrameCN = 2 };

class RtpWriterAudio {
 public:
  // 0 (with `frame` holding the packet, or nothing for an empty frame) or -1.
  // `payload_type` comes back as 127 when the packet is RED.
  int32_t AudioFrameToRtp(int frame_type, int audio_level, int8_t& payload_type, uint32_t timestamp,
                          const uint8_t* payload, uint32_t length, const RTPFragmentationHeader* fragmentation,
                          uint32_t max_length, RtpFrame& frame);

 private:
  uint32_t last_timestamp_ = 0;
};

class RtpWriterVideo {
 public:
  int32_t VideoFrameToRtp(int8_t payload_type, const uint8_t* payload, uint32_t length,
                          const RTPFragmentationHeader* fragmentation, const RTPVideoTypeHeader* header,
                          uint32_t max_length, RtpFrame& frame);

 private:
  int32_t Vp8ToRtp(const uint8_t* payload, uint32_t length, const RTPFragmentationHeader* fragmentation,
                   const RTPVideoTypeHeader& header, uint32_t max_length, RtpFrame& frame);
  int32_t H264ToRtp(const uint8_t* payload, uint32_t length, const RTPVideoTypeHeader& header, uint32_t max_length,
                    RtpFrame& frame);
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_RTP_WRITERS_H_
