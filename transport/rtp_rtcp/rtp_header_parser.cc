/*
 * Tells RTCP from RTP by the second byte and decodes an RTP header front to back. Parse fills a
 * local header and copies it out after the last check, so a failure leaves the caller's header
 * untouched. IsRtcp keeps no state and does not depend on Parse.
 */
#include "transport/rtp_rtcp/rtp_header_parser.h"

#include "base/bytereader.h"

namespace webrtc {

bool RtpHeaderParser::IsRtcp(const uint8_t* packet, size_t length) {
  if (!packet || length < 4) return false;
  const uint8_t type = packet[1];
  return type == 192 || type == 193 || type == 195 || (type >= 200 && type <= 207);
}

bool RtpHeaderParser::Parse(const uint8_t* packet, size_t length, RTPHeader* header) {
  talk_base::ByteReader r(packet, length);
  uint8_t b0, b1;
  uint16_t seq;
  uint32_t ts, ssrc;
  if (!r.ReadUInt8(&b0) || !r.ReadUInt8(&b1) || !r.ReadUInt16(&seq) || !r.ReadUInt32(&ts) || !r.ReadUInt32(&ssrc)) return false;
  if ((b0 >> 6) != 2) return false;
  RTPHeader h;
  h.markerBit = (b1 & 0x80) != 0;
  h.payloadType = b1 & 0x7F;
  h.sequenceNumber = seq;
  h.timestamp = ts;
  h.ssrc = ssrc;
  h.numCSRCs = b0 & 0x0F;
  // Four bits count at most 15 entries, which is the size of the array.
  for (int i = 0; i < h.numCSRCs; ++i) {
    if (!r.ReadUInt32(&h.arrOfCSRCs[i])) return false;
  }
  if (b0 & 0x10) {
    uint16_t words;
    if (!r.ReadUInt16(&h.extensionProfile) || !r.ReadUInt16(&words)) return false;
    const size_t bytes = static_cast<size_t>(words) * 4;
    if (r.Remaining() < bytes) return false;
    h.hasExtension = true;
    // A count of 65535 words is 262140 bytes, so the stored length saturates at 0xFFFF while the
    // skip below uses the full count.
    h.extensionLength = static_cast<uint16_t>(bytes > 0xFFFF ? 0xFFFF : bytes);
    for (size_t i = 0; i < 4 && i < bytes; ++i) h.extensionData[i] = r.Current()[i];
    r.Skip(bytes);
  }
  h.headerLength = static_cast<uint16_t>(r.Position());
  if (b0 & 0x20) {
    // The last byte counts the padding, itself included.
    if (r.Remaining() == 0) return false;
    const uint8_t padding = packet[length - 1];
    // Remaining starts after the CSRCs and extension, so padding may fill the whole payload but
    // cannot reach into the headers.
    if (padding == 0 || padding > r.Remaining()) return false;
    h.paddingLength = padding;
  }
  *header = h;
  return true;
}

}  // namespace webrtc
