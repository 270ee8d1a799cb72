// VP8 RTP payload format (the payload descriptor of RFC 7741): splits one
// encoded VP8 frame into packets, each a descriptor followed by frame data.
//
// The descriptor always carries the 15-bit picture id, the temporal index and
// layer-sync bit when a temporal index is given, and the key index when one
// is given; no TL0 picture index. Partitions come from the fragmentation
// header (the whole frame is partition 0 without one). In aggregate mode
// whole partitions that fit share a packet; a partition larger than a packet
// is cut into nearly equal pieces. No packet ever mixes the end of a cut
// partition with another partition.
//
// A plain object made per frame, used on one thread.
#ifndef TRANSPORT_RTP_RTCP_RTP_FORMAT_VP8_H_
#define TRANSPORT_RTP_RTCP_RTP_FORMAT_VP8_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/rtp_rtcp/fragmentation_header.h"

namespace webrtc {

enum VP8PacketizerMode {
  kStrict = 0,     // one partition (or piece of one) per packet
  kAggregate = 1,  // whole partitions that fit share a packet
};

struct RTPVideoHeaderVP8 {
  int16_t pictureId = -1;   // -1: none
  int16_t tl0PicIdx = -1;   // -1: none (never written)
  int8_t temporalIdx = -1;  // -1: none
  bool layerSync = false;
  int keyIdx = -1;          // -1: none
  bool nonReference = false;
};

class RtpFormatVp8 {
 public:
  // `payload` must stay valid while packets are taken.
  RtpFormatVp8(const uint8_t* payload, uint32_t length, const RTPVideoHeaderVP8& header, int max_payload_length,
               const RTPFragmentationHeader* fragmentation, VP8PacketizerMode mode);

  // Writes the next packet into `buffer` (room for the max payload length).
  // Returns the packet's partition index, or -1 when there is no packet left
  // or the frame cannot be packetised (empty, or no room for any data).
  int NextPacket(uint8_t* buffer, int* bytes_to_send, bool* last_packet);

  size_t PacketCount() const { return packets_.size(); }

 private:
  struct Packet {
    size_t offset;
    size_t length;
    int partition;
    bool start;  // begins its partition
  };
  size_t DescriptorLength() const;
  size_t WriteDescriptor(uint8_t* out, const Packet& p) const;

  const uint8_t* payload_;
  RTPVideoHeaderVP8 header_;
  std::vector<Packet> packets_;
  size_t next_ = 0;
};

}  // namespace webrtc

#endif  // TRANSPORT_RTP_RTCP_RTP_FORMAT_VP8_H_
