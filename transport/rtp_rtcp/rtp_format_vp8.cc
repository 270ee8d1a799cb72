/*
 * Plans the packets of a frame in the constructor and writes them out one per NextPacket call. The
 * constructor turns the fragmentation header into offset and length parts, or one part for the
 * whole frame, then cuts large parts and, in aggregate mode, joins small ones. DescriptorLength
 * sets the room left for data and must agree with the bytes WriteDescriptor produces. A frame that
 * cannot be packetised leaves the plan empty, so the first NextPacket returns -1.
 */
#include "transport/rtp_rtcp/rtp_format_vp8.h"

#include <cstring>

namespace webrtc {

namespace {
const uint8_t kXBit = 0x80, kNBit = 0x20, kSBit = 0x10;
const uint8_t kIBit = 0x80, kTBit = 0x20, kKBit = 0x10;
const uint8_t kYBit = 0x20;
const int kMaxPartitionIndex = 7;  // three bits on the wire
}  // namespace

RtpFormatVp8::RtpFormatVp8(const uint8_t* payload, uint32_t length, const RTPVideoHeaderVP8& header,
                           int max_payload_length, const RTPFragmentationHeader* fragmentation,
                           VP8PacketizerMode mode)
    : payload_(payload), header_(header) {
  if (!payload || length == 0 || max_payload_length <= static_cast<int>(DescriptorLength())) return;
  const size_t room = static_cast<size_t>(max_payload_length) - DescriptorLength();

  std::vector<std::pair<size_t, size_t>> parts;  // offset, length
  if (fragmentation && fragmentation->fragmentationVectorSize > 0 && fragmentation->FitsIn(length)) {
    size_t expected = 0;
    for (uint16_t i = 0; i < fragmentation->fragmentationVectorSize; ++i) {
      // Partitions must tile the frame in order; anything else is treated
      // as one partition rather than trusted.
      if (fragmentation->fragmentationOffset[i] != expected) {
        parts.clear();
        break;
      }
      if (fragmentation->fragmentationLength[i] > 0) {
        parts.push_back({fragmentation->fragmentationOffset[i], fragmentation->fragmentationLength[i]});
      }
      expected += fragmentation->fragmentationLength[i];
    }
    // Partitions that follow on from each other but do not end exactly at the frame's end are
    // rejected too.
    if (expected != length) parts.clear();
  }
  if (parts.empty()) parts.push_back({0, length});

  for (size_t i = 0; i < parts.size();) {
    // The eighth part and those after it share index 7.
    int index = static_cast<int>(i) < kMaxPartitionIndex ? static_cast<int>(i) : kMaxPartitionIndex;
    size_t offset = parts[i].first, remaining = parts[i].second;
    if (remaining > room) {
      size_t pieces = (remaining + room - 1) / room;
      bool first = true;
      while (remaining > 0) {
        // Dividing what is left by the pieces left, rounded up, keeps sizes within a byte of each
        // other and within the room: 1000 bytes with room for 400 become 334, 333 and 333.
        size_t take = (remaining + pieces - 1) / pieces;
        packets_.push_back({offset, take, index, first});
        first = false;
        offset += take;
        remaining -= take;
        pieces--;
      }
      ++i;
      continue;
    }
    Packet p{offset, remaining, index, true};
    ++i;
    // Parts lie back to back in the frame, so growing the length is enough to join them; the
    // packet keeps the first one's index.
    while (mode == kAggregate && i < parts.size() && p.length + parts[i].second <= room) {
      p.length += parts[i].second;
      ++i;
    }
    packets_.push_back(p);
  }
}

size_t RtpFormatVp8::DescriptorLength() const {
  size_t n = 2;  // required byte and the extension byte (the picture id is always sent)
  n += 2;
  if (header_.temporalIdx >= 0 || header_.keyIdx >= 0) n += 1;
  return n;
}

size_t RtpFormatVp8::WriteDescriptor(uint8_t* out, const Packet& p) const {
  size_t n = 0;
  out[n++] = static_cast<uint8_t>(kXBit | (header_.nonReference ? kNBit : 0) | (p.start ? kSBit : 0) |
                                  (p.partition & 0x07));
  bool t = header_.temporalIdx >= 0, k = header_.keyIdx >= 0;
  out[n++] = static_cast<uint8_t>(kIBit | (t ? kTBit : 0) | (k ? kKBit : 0));
  uint16_t pid = static_cast<uint16_t>(header_.pictureId < 0 ? 0 : header_.pictureId) & 0x7FFF;
  // The top bit selects the two-byte picture id: 300 is written as 0x81, 0x2C. A negative id goes
  // out as 0.
  out[n++] = static_cast<uint8_t>(0x80 | (pid >> 8));
  out[n++] = static_cast<uint8_t>(pid & 0xFF);
  // Both indices share one byte, which DescriptorLength counts once: temporal index 2 with layer
  // sync and key index 3 gives 0xA3.
  if (t || k) {
    uint8_t b = 0;
    if (t) b |= static_cast<uint8_t>(((header_.temporalIdx & 0x03) << 6) | (header_.layerSync ? kYBit : 0));
    if (k) b |= static_cast<uint8_t>(header_.keyIdx & 0x1F);
    out[n++] = b;
  }
  return n;
}

int RtpFormatVp8::NextPacket(uint8_t* buffer, int* bytes_to_send, bool* last_packet) {
  *bytes_to_send = 0;
  *last_packet = true;
  if (next_ >= packets_.size()) return -1;
  const Packet& p = packets_[next_++];
  size_t n = WriteDescriptor(buffer, p);
  std::memcpy(buffer + n, payload_ + p.offset, p.length);
  *bytes_to_send = static_cast<int>(n + p.length);
  *last_packet = next_ == packets_.size();
  return p.partition;
}

}  // namespace webrtc
