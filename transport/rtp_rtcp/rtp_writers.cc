/*
 * Packs one encoded frame at a time into the packets of a caller-owned RtpFrame, which is cleared
 * before anything else happens. Audio yields at most one packet; video goes by payload type to the
 * VP8 or the H.264 path, which add packets until the frame is used up. Both writers copy payload
 * behind space reserved for the RTP header and check sizes against the capped packet limit. The
 * audio writer measures the RED timestamp gap from the last frame it packed, so frames must be
 * passed in sending order.
 */
#include "transport/rtp_rtcp/rtp_writers.h"

#include <cstring>

#include "base/bytereader.h"
#include "h264_nal/h264d_find_nal.h"
#include "transport/rtp_rtcp/rtp_format_vp8.h"

namespace webrtc {

namespace {

const uint8_t kExtensionBit = 0x10;
const uint8_t kFuA = 28;
const uint8_t kFuStart = 0x80;
const uint8_t kFuEnd = 0x40;

// Header extension at bytes 12..19: profile, length of one word, the word.
void WriteExtension(RtpPacket& p, uint16_t profile, const uint8_t word[4]) {
  // This assigns the whole byte, so the other bits of the first header byte can only be filled in
  // afterwards.
  p.data[0] = kExtensionBit;
  talk_base::PutUInt16At(p.data, sizeof p.data, 12, profile);
  talk_base::PutUInt16At(p.data, sizeof p.data, 14, 1);
  std::memcpy(p.data + 16, word, 4);
}

// Caps the caller's limit at kRtpMaxPacketLength, so a larger max_length cannot loosen the size
// checks that guard the copies below.
uint32_t PacketLimit(uint32_t max_length) {
  return max_length < static_cast<uint32_t>(kRtpMaxPacketLength) ? max_length
                                                                 : static_cast<uint32_t>(kRtpMaxPacketLength);
}

}  // namespace

int32_t RtpWriterAudio::AudioFrameToRtp(int frame_type, int /*audio_level*/, int8_t& payload_type,
                                        uint32_t timestamp, const uint8_t* payload, uint32_t length,
                                        const RTPFragmentationHeader* fragmentation, uint32_t max_length,
                                        RtpFrame& frame) {
  frame.Clear();
  // An empty frame counts as success without a packet, so a caller must not assume that 0 means
  // there is something to send.
  if (!payload || length == 0) return frame_type == kAudioFrameEmpty ? 0 : -1;
  const uint32_t limit = PacketLimit(max_length);
  const uint16_t fragments = fragmentation ? fragmentation->fragmentationVectorSize : 0;
  // The fragment offsets and lengths are used as they stand from here on, so they must lie within
  // the payload first.
  if (fragmentation && !fragmentation->FitsIn(length)) return -1;
  const bool red = fragments > 1 || payload_type == kRedPayloadType;

  if (!red) {
    const uint8_t* data = payload;
    uint32_t size = length;
    if (fragments == 1) {
      data = payload + fragmentation->fragmentationOffset[0];
      size = fragmentation->fragmentationLength[0];
    }
    if (size + kRtpHeaderLength > limit) return -1;
    RtpPacket& p = frame.Add();
    std::memcpy(p.data + kRtpHeaderLength, data, size);
    p.length = static_cast<int>(kRtpHeaderLength + size);
  } else {
    // The primary block is fragment 0; without it there is nothing to send.
    if (fragments == 0) return -1;
    // Unsigned subtraction survives the timestamp wrap: from 0xFFFFFC40 to 0 the gap is 960. A
    // timestamp that steps backwards gives a huge gap and so takes the branch without redundancy.
    const uint32_t gap = timestamp - last_timestamp_;
    const uint8_t* primary = payload + fragmentation->fragmentationOffset[0];
    const uint32_t primary_length = fragmentation->fragmentationLength[0];
    if (gap > kRedMaxTimestampOffset) {
      // The offset does not fit 14 bits: send the primary block alone.
      const uint32_t header = kRtpHeaderLength + 1;
      if (primary_length + header > limit) return -1;
      RtpPacket& p = frame.Add();
      // A clear top bit marks the last block header, so one byte is enough for a lone primary
      // block.
      p.data[kRtpHeaderLength] = fragmentation->fragmentationPlType[0] & 0x7F;
      std::memcpy(p.data + header, primary, primary_length);
      p.length = static_cast<int>(header + primary_length);
    } else {
      // Past the gap check the packet needs exactly one redundant block, and its length must fit
      // 10 bits or it would spill into the timestamp offset.
      if (fragments != 2 || fragmentation->fragmentationLength[1] > kRedMaxBlockLength) return -1;
      const uint8_t* redundant = payload + fragmentation->fragmentationOffset[1];
      const uint32_t redundant_length = fragmentation->fragmentationLength[1];
      const uint32_t header = kRtpHeaderLength + 5;
      if (header + redundant_length + primary_length > limit) return -1;
      RtpPacket& p = frame.Add();
      uint8_t* h = p.data + kRtpHeaderLength;
      // The set top bit says that another block header follows; the redundant block is described,
      // and later copied, before the primary one.
      h[0] = static_cast<uint8_t>(0x80 | (fragmentation->fragmentationPlType[1] & 0x7F));
      // The 14-bit offset and 10-bit length share 24 bits. A gap of 960 with 100 redundant bytes
      // gives 0x0F0064: 0x0F00 goes to h[1] and h[2], 0x64 to h[3].
      const uint32_t word = (gap << 10) | redundant_length;
      talk_base::PutUInt16At(h, 5, 1, static_cast<uint16_t>(word >> 8));
      h[3] = static_cast<uint8_t>(word);
      h[4] = fragmentation->fragmentationPlType[0] & 0x7F;
      std::memcpy(p.data + header, redundant, redundant_length);
      std::memcpy(p.data + header + redundant_length, primary, primary_length);
      p.length = static_cast<int>(header + redundant_length + primary_length);
    }
    // Set for the lone primary block too, because its payload also starts with a RED block header.
    payload_type = kRedPayloadType;
  }
  frame.packets.back().marker = false;
  // Reached only when a packet was built; an empty or refused frame leaves the reference timestamp
  // alone, so the next gap still counts from the last packed frame.
  last_timestamp_ = timestamp;
  return 0;
}

// A null header falls back to default values, and a payload type other than the two known ones
// returns -1.
int32_t RtpWriterVideo::VideoFrameToRtp(int8_t payload_type, const uint8_t* payload, uint32_t length,
                                        const RTPFragmentationHeader* fragmentation,
                                        const RTPVideoTypeHeader* header, uint32_t max_length, RtpFrame& frame) {
  frame.Clear();
  if (!payload || length == 0) return -1;
  RTPVideoTypeHeader defaults;
  const RTPVideoTypeHeader& h = header ? *header : defaults;
  int32_t result = -1;
  if (payload_type == kVp8PayloadType) {
    result = Vp8ToRtp(payload, length, fragmentation, h, PacketLimit(max_length), frame);
  } else if (payload_type == kH264PayloadType) {
    result = H264ToRtp(payload, length, h, PacketLimit(max_length), frame);
  }
  // A path can fail after it has added packets; clearing here keeps a partial frame from reaching
  // the caller.
  if (result != 0) frame.Clear();
  return result;
}

int32_t RtpWriterVideo::Vp8ToRtp(const uint8_t* payload, uint32_t length, const RTPFragmentationHeader* fragmentation,
                                 const RTPVideoTypeHeader& header, uint32_t max_length, RtpFrame& frame) {
  const uint32_t front = kRtpHeaderLength + kRtpVideoExtensionLength;
  // The subtraction below is unsigned, so a limit that leaves no payload room has to be refused
  // first.
  if (max_length <= front) return -1;
  RTPVideoHeaderVP8 vp8;
  vp8.pictureId = static_cast<int16_t>(header.pictureId & 0x7FFF);
  // 0xFFFF stands for no key index and becomes -1; other values keep their low five bits, so 33
  // becomes 1.
  vp8.keyIdx = header.keyIdx == 0xFFFF ? -1 : (header.keyIdx & 0x1F);
  vp8.temporalIdx = 0;
  vp8.nonReference = header.temporalFlag != 0;
  vp8.layerSync = header.frameType == kVideoFrameRecovery && header.keyIdx != 0xFFFF;
  RtpFormatVp8 packetizer(payload, length, vp8, static_cast<int>(max_length - front), fragmentation, kAggregate);
  if (packetizer.PacketCount() == 0) return -1;
  const uint8_t word[4] = {header.rotation, 0, 0, 0};
  bool last = false;
  while (!last) {
    RtpPacket& p = frame.Add();
    int bytes = 0;
    // The packetizer writes straight behind the reserved front area and sets `last` on the final
    // packet, which ends the loop and carries the marker.
    if (packetizer.NextPacket(p.data + front, &bytes, &last) < 0) return -1;
    WriteExtension(p, kVp8ExtensionProfile, word);
    p.length = static_cast<int>(front) + bytes;
    p.marker = last;
  }
  return 0;
}

int32_t RtpWriterVideo::H264ToRtp(const uint8_t* payload, uint32_t length, const RTPVideoTypeHeader& header,
                                  uint32_t max_length, RtpFrame& frame) {
  const uint32_t front = kRtpHeaderLength + kRtpVideoExtensionLength;
  // Room for a FU-A's two header bytes and at least one byte of data.
  if (max_length < front + 3) return -1;
  const uint32_t room = max_length - front;
  // From the top: five bits of key index, then one bit each for recovery frame, temporal flag and
  // previous temporal flag, with the rotation in the low byte. Key index 3, recovery, temporal
  // flag set, previous clear and rotation 1 give 0x1E01.
  uint16_t descriptor = static_cast<uint16_t>(((header.keyIdx & 0x1F) << 11) |
                                              (header.frameType == kVideoFrameRecovery ? 1u << 10 : 0u) |
                                              ((header.temporalFlag ? 1u : 0u) << 9) |
                                              ((header.prevTemporalFlag ? 1u : 0u) << 8) | header.rotation);
  uint8_t word[4];
  talk_base::PutUInt16At(word, sizeof word, 0, header.pictureId);
  talk_base::PutUInt16At(word, sizeof word, 2, descriptor);

  const uint8_t* pos = payload;
  size_t left = length;
  for (;;) {
    size_t size = 0;
    const uint8_t* nal = find_nal_unit(pos, left, &size);
    if (size == 0) {
      // A size of 0 has two meanings, told apart by the pointer: at the payload's end the scan is
      // over, elsewhere it goes on from `nal`.
      if (nal == payload + length) break;  // no further start code
      // An empty NAL unit (two start codes in a row): look past it.
      left -= static_cast<size_t>(nal - pos);
      pos = nal;
      continue;
    }
    if (size <= room) {
      RtpPacket& p = frame.Add();
      WriteExtension(p, kH264ExtensionProfile, word);
      std::memcpy(p.data + front, nal, size);
      p.length = static_cast<int>(front + size);
    } else {
      // The NAL header byte is not copied; its parts travel in the two FU-A bytes. For 0x65 the
      // indicator is 0x7C, and the second byte is 0x85 in the first fragment, 0x05 in the middle
      // and 0x45 in the last.
      const uint8_t nal_header = nal[0];
      const uint8_t* data = nal + 1;
      size_t remaining = size - 1;
      bool first = true;
      while (remaining > 0) {
        // With room for 1000 bytes, a 2500-byte NAL unit leaves 2499 after its header, sent as
        // 998, 998 and 503. A unit that gets here never fits one fragment, so the start and end
        // bits never meet.
        size_t take = remaining < room - 2 ? remaining : room - 2;
        RtpPacket& p = frame.Add();
        WriteExtension(p, kH264ExtensionProfile, word);
        p.data[front] = static_cast<uint8_t>((nal_header & 0x60) | kFuA);
        p.data[front + 1] = static_cast<uint8_t>((nal_header & 0x1F) | (first ? kFuStart : 0) |
                                                 (take == remaining ? kFuEnd : 0));
        std::memcpy(p.data + front + 2, data, take);
        p.length = static_cast<int>(front + 2 + take);
        data += take;
        remaining -= take;
        first = false;
      }
    }
    // Counts from `pos`, not from `nal`, so that the start code in front of the unit is taken off
    // as well.
    left -= static_cast<size_t>(nal + size - pos);
    pos = nal + size;
  }
  // A payload without a NAL unit fails here, which also keeps back() off an empty list. The marker
  // goes on the last packet of the whole frame, not of each unit.
  if (frame.packets.empty()) return -1;
  frame.packets.back().marker = true;
  return 0;
}

}  // namespace webrtc
