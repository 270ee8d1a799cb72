/*
 * Walks a compound packet header by header and turns each body into typed items. Parse checks the
 * version, length and padding, then gives ParseOne a reader that covers only that one body, so a
 * wrong count inside it cannot reach into the next packet. ParseOne adds its item after the last
 * field has been read; XR instead adds one item per VoIP metrics block as it goes. Any failure
 * makes Parse clear the whole list, which also removes items from earlier, well-formed packets.
 */
#include "transport/rtp_rtcp/rtcp_parser.h"

#include "base/bytereader.h"

namespace webrtc {

namespace {

const uint32_t kRembName = 0x52454D42;  // "REMB"
const uint8_t kXrVoipMetricsBlock = 7;

// The reader is taken by reference so that each block starts where the last one ended. On failure
// the blocks read so far stay in the vector; the callers then drop the item that holds it.
bool ReadBlocks(talk_base::ByteReader& r, int count, std::vector<RtcpReportBlock>* blocks) {
  for (int i = 0; i < count; ++i) {
    RtcpReportBlock b;
    uint32_t lost_word;
    if (!r.ReadUInt32(&b.ssrc) || !r.ReadUInt32(&lost_word) || !r.ReadUInt32(&b.extendedHighestSeq) ||
        !r.ReadUInt32(&b.jitter) || !r.ReadUInt32(&b.lastSR) || !r.ReadUInt32(&b.delaySinceLastSR)) {
      return false;
    }
    // One word holds both loss figures: 0x05000010 gives fraction 5 and cumulative count 16. The
    // count stays a raw 24-bit value here, without sign extension.
    b.fractionLost = static_cast<uint8_t>(lost_word >> 24);
    b.cumulativeLost = lost_word & 0xFFFFFF;
    blocks->push_back(b);
  }
  return true;
}

// One RTCP packet's body (after its 4-byte header); `r` covers the body only.
bool ParseOne(uint8_t first, uint8_t type, talk_base::ByteReader r, std::vector<RtcpItem>* items) {
  // These five bits change meaning with the type: a block count for reports, a source count for
  // BYE, the subtype for APP and the message format for feedback.
  const int count = first & 0x1F;
  RtcpItem item;
  switch (type) {
    case kRtcpSr:
      item.kind = RtcpItem::kSenderReport;
      if (!r.ReadUInt32(&item.senderSsrc) || !r.ReadUInt32(&item.ntpSeconds) || !r.ReadUInt32(&item.ntpFraction) ||
          !r.ReadUInt32(&item.rtpTimestamp) || !r.ReadUInt32(&item.packetCount) || !r.ReadUInt32(&item.octetCount) ||
          !ReadBlocks(r, count, &item.blocks)) {
        return false;
      }
      break;
    case kRtcpRr:
      item.kind = RtcpItem::kReceiverReport;
      if (!r.ReadUInt32(&item.senderSsrc) || !ReadBlocks(r, count, &item.blocks)) return false;
      break;
    case kRtcpSdes:
      item.kind = RtcpItem::kSdes;  // chunks are not needed; the length was checked
      break;
    case kRtcpBye:
      item.kind = RtcpItem::kBye;
      // A BYE may name no source, which leaves senderSsrc at 0; of several sources the first is
      // read.
      if (count > 0 && !r.ReadUInt32(&item.senderSsrc)) return false;
      break;
    case kRtcpApp: {
      item.kind = RtcpItem::kApp;
      item.subtype = static_cast<uint8_t>(count);
      if (!r.ReadUInt32(&item.senderSsrc) || !r.ReadUInt32(&item.name)) return false;
      item.data.assign(r.Current(), r.Current() + r.Remaining());
      break;
    }
    case kRtcpRtpfb:
      if (!r.ReadUInt32(&item.senderSsrc) || !r.ReadUInt32(&item.mediaSsrc)) return false;
      if (count == 1) {
        item.kind = RtcpItem::kNack;
        // The size test guarantees both reads, and one to three trailing bytes are ignored. Pairs
        // past the limit are read but dropped, so a long NACK is shortened rather than rejected.
        while (r.Remaining() >= 4) {
          uint16_t pid = 0, blp = 0;
          r.ReadUInt16(&pid);
          r.ReadUInt16(&blp);
          if (item.nackItems.size() < RtcpParser::kMaxNackItems) item.nackItems.push_back({pid, blp});
        }
      } else if (count == 5) {
        item.kind = RtcpItem::kSrRequest;
      } else {
        return true;  // other transport feedback: ignored
      }
      break;
    case kRtcpPsfb:
      if (!r.ReadUInt32(&item.senderSsrc) || !r.ReadUInt32(&item.mediaSsrc)) return false;
      if (count == 1) {
        item.kind = RtcpItem::kPli;
      } else if (count == 2) {
        item.kind = RtcpItem::kSli;
        uint32_t sli;
        if (!r.ReadUInt32(&sli)) return false;
        item.sliPictureId = static_cast<uint8_t>(sli & 0x3F);
      } else if (count == 3) {
        item.kind = RtcpItem::kRpsi;
        if (!r.ReadUInt8(&item.rpsiPaddingBits) || !r.ReadUInt8(&item.rpsiPayloadType)) return false;
        item.rpsiPayloadType &= 0x7F;
        size_t bytes = r.Remaining();
        // Whole padding bytes are cut here: 16 bits remove two bytes, while 12 bits remove one and
        // leave four padding bits in the string.
        size_t padding_bytes = item.rpsiPaddingBits / 8;
        if (padding_bytes > bytes) return false;
        item.rpsiBitString.assign(r.Current(), r.Current() + (bytes - padding_bytes));
      } else if (count == 4) {
        item.kind = RtcpItem::kFir;
        while (r.Remaining() >= 8) {
          uint32_t ssrc = 0, word = 0;
          r.ReadUInt32(&ssrc);
          r.ReadUInt32(&word);
          item.firItems.push_back({ssrc, static_cast<uint8_t>(word >> 24)});
        }
      } else if (count == 15) {
        uint32_t name;
        if (!r.ReadUInt32(&name) || name != kRembName) return true;  // other application feedback
        item.kind = RtcpItem::kRemb;
        uint8_t num, exp_mantissa_hi;
        uint16_t mantissa_lo;
        if (!r.ReadUInt8(&num) || !r.ReadUInt8(&exp_mantissa_hi) || !r.ReadUInt16(&mantissa_lo)) return false;
        // The bitrate is an 18-bit mantissa shifted by a 6-bit exponent. Bytes 0x0B 0x86 0xA0 give
        // exponent 2 and mantissa 231072, so 924288 bit/s.
        uint64_t mantissa = (static_cast<uint64_t>(exp_mantissa_hi & 0x03) << 16) | mantissa_lo;
        uint8_t exponent = exp_mantissa_hi >> 2;
        // An 18-bit mantissa shifted by up to 46 just fits 64 bits; larger exponents go straight
        // to the 32-bit ceiling.
        uint64_t bitrate = exponent > 46 ? UINT32_MAX : mantissa << exponent;
        item.rembBitrate = bitrate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bitrate);
        for (int i = 0; i < num; ++i) {
          uint32_t ssrc;
          if (!r.ReadUInt32(&ssrc)) return false;
          item.rembSsrcs.push_back(ssrc);
        }
      } else {
        return true;
      }
      break;
    case kRtcpXr: {
      if (!r.ReadUInt32(&item.senderSsrc)) return false;
      while (r.Remaining() >= 4) {
        uint8_t block_type = 0, reserved = 0;
        uint16_t words = 0;
        r.ReadUInt8(&block_type);
        r.ReadUInt8(&reserved);
        r.ReadUInt16(&words);
        if (r.Remaining() < static_cast<size_t>(words) * 4) return false;
        if (block_type == kXrVoipMetricsBlock && words >= 1) {
          RtcpItem xr;
          xr.kind = RtcpItem::kXrVoipMetrics;
          xr.senderSsrc = item.senderSsrc;
          // A second reader takes the SSRC so that the outer one stays at the block's start, and
          // the skip below can step over the full block whatever its type.
          talk_base::ByteReader block(r.Current(), static_cast<size_t>(words) * 4);
          block.ReadUInt32(&xr.mediaSsrc);
          items->push_back(xr);
        }
        r.Skip(static_cast<size_t>(words) * 4);
      }
      return true;
    }
    case kRtcpIj:
      item.kind = RtcpItem::kExtendedJitter;
      break;
    default:
      return true;  // unknown packet types are skipped whole
  }
  items->push_back(std::move(item));
  return true;
}

}  // namespace

bool RtcpParser::Parse(const uint8_t* data, size_t length, std::vector<RtcpItem>* items) {
  items->clear();
  talk_base::ByteReader r(data, length);
  if (r.Remaining() < 4) return false;
  while (r.Remaining() > 0) {
    uint8_t first, type;
    uint16_t words;
    if (!r.ReadUInt8(&first) || !r.ReadUInt8(&type) || !r.ReadUInt16(&words)) {
      items->clear();
      return false;
    }
    // The length field counts 32-bit words after the header: 7 words are 28 bytes, a receiver
    // report with one block.
    size_t body = static_cast<size_t>(words) * 4;
    if ((first >> 6) != 2 || r.Remaining() < body || items->size() >= kMaxItems) {
      items->clear();
      return false;
    }
    size_t used = body;
    if (first & 0x20) {
      // Padding: the packet's last byte counts it, itself included.
      uint8_t padding = body ? r.Current()[body - 1] : 0;
      // This also rejects a padding flag on an empty body, for which the count was set to 0.
      if (padding == 0 || padding > body) {
        items->clear();
        return false;
      }
      used = body - padding;
    }
    if (!ParseOne(first, type, talk_base::ByteReader(r.Current(), used), items)) {
      items->clear();
      return false;
    }
    // Skips the full body, padding included, to land on the next header.
    r.Skip(body);
  }
  // A well-formed packet that yielded no item, such as one of unknown types alone, also returns
  // false.
  return !items->empty();
}

}  // namespace webrtc
