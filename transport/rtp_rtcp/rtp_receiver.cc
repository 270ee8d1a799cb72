/*
 * Turns a received RTP packet into a payload and a filled-in header, and keeps the counts behind
 * the RTCP receiver report. Payload types must be registered first. IncomingRTPPacket then checks
 * the type, resets the statistics on a new source or codec, judges whether the packet is new, late
 * or repeated, and hands the body to the audio, VP8 or H.264 parser. GetReceiverStatistics reads
 * the same counters and closes the interval since its previous call.
 */
#include "transport/rtp_rtcp/rtp_receiver.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "base/bytereader.h"

namespace webrtc {

namespace {

const char* const kKnownNames[] = {"red", "telephone-event", "cn", "H264", "VP8"};
const size_t kMaxNameLength = 31;
const uint16_t kH264ExtensionProfile = 0xBEEB;
const int kMaxEventsPerPacket = 10;

// Compares only as many characters as `known` has, so "h264-x" passes for "H264".
bool NameIs(const std::string& name, const char* known) {
  return strncasecmp(name.c_str(), known, std::strlen(known)) == 0;
}

bool SameName(const std::string& a, const std::string& b) {
  for (const char* known : kKnownNames) {
    if (NameIs(a, known)) return NameIs(b, known);
  }
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A rate of zero matches whatever the other one is.
bool CompatibleRate(uint32_t a, uint32_t b) { return a == b || a == 0 || b == 0; }

// Payload types whose RTP packets would read as RTCP on a shared channel.
bool ClashesWithRtcp(int8_t type) { return type == 64 || type == 65 || (type >= 72 && type <= 79) || type == 81; }

bool IsKeyNal(uint8_t type) { return type == 5 || type == 7 || type == 8; }

// The next byte, left unread.
bool PeekUInt8(const talk_base::ByteReader& r, uint8_t* v) {
  talk_base::ByteReader copy = r;
  return copy.ReadUInt8(v);
}

}  // namespace

RTPReceiver::RTPReceiver(bool audio) : audio_(audio) {}

void RTPReceiver::InitRTPReceiver() {
  payloads_.clear();
  red_type_ = last_type_ = kNoPayloadType;
  ssrc_ = 0;
  have_ssrc_ = false;
  have_last_timestamp_ = false;
  last_arrival_ms_ = last_payload_length_ = 0;
  ResetStatistics();
  received_frequency_ = 8000;
  telephone_event_type_ = kNoPayloadType;
  for (auto& t : cn_types_) t = kNoPayloadType;
  last_cn_type_ = kNoPayloadType;
  events_.clear();
}

// With any_packet_ false, the next packet sets a new base sequence number. Payload registrations,
// the SSRC and the audio clock rate survive.
void RTPReceiver::ResetStatistics() {
  any_packet_ = false;
  base_seq_ = max_seq_ = 0;
  cycles_ = 0;
  received_ = retransmitted_ = bytes_received_ = 0;
  jitter_q4_ = 0;
  cumulative_lost_ = 0;
  last_arrival_rtp_ = 0;
  overhead_ = 12;
  reported_once_ = false;
  received_at_report_ = retransmitted_at_report_ = 0;
  max_seq_at_report_ = 0;
  last_fraction_ = 0;
  loss_trend_ = false;
  trend_max_seq_ = 0;
  trend_cumulative_lost_ = 0;
}

// A type already in use is accepted again only for the same codec. An audio codec registered under
// a second number moves there and loses the first.
int32_t RTPReceiver::RegisterReceivePayload(const char* name, int8_t payload_type, uint32_t frequency,
                                            uint8_t channels, uint32_t rate) {
  if (!name || payload_type < 0 || ClashesWithRtcp(payload_type)) return -1;
  const std::string n(name);
  auto it = payloads_.find(payload_type);
  if (it != payloads_.end()) {
    Payload& p = it->second;
    if (!SameName(p.name, n)) return -1;
    if (audio_) {
      if (!p.audio || p.frequency != frequency || p.channels != channels || !CompatibleRate(p.rate, rate)) return -1;
      p.rate = rate;
    } else if (p.audio) {
      return -1;
    }
    // With the cached type gone, the next media packet is announced as a new payload even if its
    // number has not changed.
    last_type_ = kNoPayloadType;
    return 0;
  }
  Payload entry;
  entry.name = n;
  if (audio_) {
    for (auto other = payloads_.begin(); other != payloads_.end(); ++other) {
      const Payload& p = other->second;
      bool same_codec = SameName(p.name, n) && p.audio && p.frequency == frequency && p.channels == channels &&
                        CompatibleRate(p.rate, rate);
      if (same_codec || (NameIs(n, "red") && NameIs(p.name, "red"))) {
        if (other->first == static_cast<int8_t>(red_type_)) red_type_ = kNoPayloadType;
        payloads_.erase(other);
        break;
      }
    }
    if (n.size() > kMaxNameLength) return -1;
    if (NameIs(n, "red")) {
      red_type_ = static_cast<uint8_t>(payload_type);
    } else if (NameIs(n, "telephone-event")) {
      telephone_event_type_ = static_cast<uint8_t>(payload_type);
    } else if (NameIs(n, "cn")) {
      int slot = frequency == 8000 ? 0 : frequency == 16000 ? 1 : frequency == 32000 ? 2 : -1;
      if (slot < 0) return -1;
      cn_types_[slot] = static_cast<uint8_t>(payload_type);
    }
    entry.audio = true;
    entry.frequency = frequency;
    entry.channels = channels;
    entry.rate = rate;
  } else if (NameIs(n, "H264")) {
    entry.videoCodec = 12;
  } else if (NameIs(n, "VP8")) {
    entry.videoCodec = 11;
  } else {
    return -1;
  }
  payloads_[payload_type] = entry;
  last_type_ = kNoPayloadType;
  return 0;
}

// Finds the type that counts for this packet, looking inside a RED wrapper. It reads payload[0],
// so the caller must have ruled out an empty payload. On false, no cached state has changed.
bool RTPReceiver::CheckPayload(WebRtcRTPHeader* header, const uint8_t* payload, uint32_t length, bool& new_payload,
                               uint8_t* real_type, bool* is_event_or_cn) {
  uint8_t type = header->header.payloadType;
  header->isRed = false;
  if (type == red_type_ && red_type_ != kNoPayloadType) {
    type = payload[0] & 0x7F;
    header->isRed = true;
  }
  *real_type = type;
  *is_event_or_cn = false;
  if (type == last_type_) return true;
  if (audio_ && (type == telephone_event_type_ || type == cn_types_[0] || type == cn_types_[1] ||
                 type == cn_types_[2])) {
    // Events and comfort noise ride beside the codec: they change nothing.
    *is_event_or_cn = type != kNoPayloadType;
    if (*is_event_or_cn) return true;
  }
  if (payloads_.find(static_cast<int8_t>(type)) == payloads_.end()) return false;
  new_payload = true;
  last_type_ = type;
  (void)length;
  return true;
}

int32_t RTPReceiver::IncomingRTPPacket(WebRtcRTPHeader* header, const uint8_t* data, uint16_t length,
                                       uint16_t min_rtt_ms, uint32_t now_ms, bool& new_ssrc, bool& new_payload,
                                       const uint8_t** payload, uint32_t* payload_length) {
  new_ssrc = false;
  new_payload = false;
  *payload = nullptr;
  *payload_length = 0;
  const RTPHeader& h = header->header;
  if (!data) return -1;
  const int32_t size = static_cast<int32_t>(length) - h.headerLength - h.paddingLength;
  if (size < 0 || h.headerLength > length) return -1;
  if (size == 0) return 0;
  const uint8_t* body = data + h.headerLength;

  uint8_t type;
  bool side_type;
  if (!CheckPayload(header, body, static_cast<uint32_t>(size), new_payload, &type, &side_type)) return -1;

  if (!have_ssrc_ || h.ssrc != ssrc_) {
    new_ssrc = true;
    have_last_timestamp_ = false;
    // A new source using the cached type passes CheckPayload without notice, so the payload is
    // announced here.
    if (have_ssrc_ && type == last_type_) new_payload = true;
    ssrc_ = h.ssrc;
    have_ssrc_ = true;
  }
  if (new_ssrc || new_payload) ResetStatistics();

  const uint16_t s = h.sequenceNumber;
  const uint32_t frequency = ReceivedFrequency();
  // Arrival time in RTP clock units: 1000 ms at 90000 Hz gives 90000. At that rate the product
  // outgrows 32 bits after about 47 seconds, hence the 64-bit step.
  const uint32_t arrival_rtp = static_cast<uint32_t>(static_cast<uint64_t>(now_ms) * frequency / 1000);
  bool first_transmission = true;
  bytes_received_ += static_cast<uint32_t>(size);
  if (!any_packet_) {
    any_packet_ = true;
    base_seq_ = max_seq_ = s;
    received_ = 1;
  } else {
    const uint16_t m = max_seq_;
    bool in_order;
    // Decides whether s moves the stream forward. A higher number does, unless m has just wrapped
    // and s is from before (m = 5, s = 65500). A lower one does after a wrap (m = 65500, s = 10)
    // or when more than 256 back: with m = 1000, 700 is a jump and 900 is late.
    if (s > m) {
      in_order = !(m <= 254 && s >= 65281);
    } else {
      in_order = (m > 65280 && s < 255) || static_cast<int>(s) < static_cast<int>(m) - 256;
    }
    if (in_order) {
      received_++;
      if (s < m) cycles_++;
      if (have_last_timestamp_ && h.timestamp != last_timestamp_) {
        int64_t d = (static_cast<int64_t>(static_cast<int32_t>(arrival_rtp - last_arrival_rtp_))) -
                    static_cast<int32_t>(h.timestamp - last_timestamp_);
        if (d < 0) d = -d;
        if (d <= kMaxJitterDifference) {
          int64_t j = static_cast<int64_t>(jitter_q4_);
          // The RFC 3550 filter J += (|D| - J) / 16, with J held times 16. From 0, a d of 160
          // gives (2560 + 8) >> 4 = 160, reported as 160 >> 4 = 10.
          j += (16 * d - j + 8) >> 4;
          jitter_q4_ = static_cast<uint32_t>(j < 0 ? 0 : j);
        }
      }
      max_seq_ = s;
    } else {
      // A late packet is either reordered or a repeat. With an equal timestamp and a 90 ms round
      // trip the allowance is 0 + 30 + 1 = 31 ms, so 20 ms since the last arrival means reordered
      // and 40 ms a repeat. Without a round-trip time, late packets count as repeats.
      const int64_t since_arrival = static_cast<int32_t>(now_ms - last_arrival_ms_);
      const int64_t allowance =
          static_cast<int32_t>(h.timestamp - last_timestamp_) / 90 + min_rtt_ms / 3 + 1;
      first_transmission = min_rtt_ms != 0 && have_last_timestamp_ && since_arrival <= allowance;
      if (first_transmission) {
        received_++;
      } else {
        retransmitted_++;
      }
    }
  }
  overhead_ = (15 * overhead_ + h.headerLength + h.paddingLength) / 16;
  // A repeat leaves the timestamp and arrival pair alone, as its delay would distort the next
  // jitter sample.
  if (first_transmission) {
    last_timestamp_ = h.timestamp;
    last_arrival_rtp_ = arrival_rtp;
    have_last_timestamp_ = true;
  }
  last_arrival_ms_ = now_ms;
  last_payload_length_ = static_cast<uint32_t>(size);

  const uint8_t* out = body;
  uint32_t out_length = static_cast<uint32_t>(size);
  bool parsed;
  if (audio_) {
    parsed = ParseAudio(header, type, &out, &out_length) == 0;
  } else if (header->isRed) {
    parsed = false;
  } else {
    auto it = payloads_.find(static_cast<int8_t>(type));
    uint8_t codec = it != payloads_.end() ? it->second.videoCodec : 0;
    parsed = codec == 11 ? ParseVp8(header, &out, &out_length)
                         : codec == 12 ? ParseH264(header, out, out_length) : false;
  }
  // A payload that cannot be read still returns 0 and has been counted, so it does not show up as
  // loss.
  if (parsed) {
    *payload = out_length ? out : nullptr;
    *payload_length = out_length;
  }
  (void)side_type;
  return 0;
}

int32_t RTPReceiver::ParseAudio(WebRtcRTPHeader* header, uint8_t type, const uint8_t** payload, uint32_t* length) {
  if (type == telephone_event_type_ && type != kNoPayloadType) {
    if (*length % 4 != 0) return -1;
    talk_base::ByteReader r(*payload, *length);
    for (int i = 0; i < kMaxEventsPerPacket && r.Remaining() >= 4; ++i) {
      uint8_t event = 0, flags = 0;
      uint16_t duration = 0;
      r.ReadUInt8(&event);
      r.ReadUInt8(&flags);
      r.ReadUInt16(&duration);
      if (flags & 0x80) {
        events_.erase(event);
      } else {
        events_.insert(event);
      }
    }
    *length = 0;
    return 0;
  }
  header->isCN = type != kNoPayloadType && (type == cn_types_[0] || type == cn_types_[1] || type == cn_types_[2]);
  auto it = payloads_.find(static_cast<int8_t>(type));
  if (it != payloads_.end()) {
    received_frequency_ = it->second.frequency;
    if (it->second.channels > 1) return -1;
    header->channel = it->second.channels ? it->second.channels : 1;
  }
  if (header->isCN) last_cn_type_ = type;
  // A set top bit means more blocks follow; such a payload goes on with its RED headers still in
  // place.
  if (header->isRed && *length > 0 && ((*payload)[0] & 0x80) == 0) {
    // A single block: its one-byte header names the real payload type.
    header->header.payloadType = (*payload)[0] & 0x7F;
    (*payload)++;
    (*length)--;
  }
  return 0;
}

// Reads the VP8 payload descriptor and moves the payload past it. The optional fields must be
// consumed in this order, or later ones are read from the wrong byte. Absent ones stay -1.
bool RTPReceiver::ParseVp8(WebRtcRTPHeader* header, const uint8_t** payload, uint32_t* length) {
  header->codec = kRtpCodecVp8;
  if (header->header.hasExtension && header->header.extensionLength >= 1) {
    header->rotation = header->header.extensionData[0];
  }
  talk_base::ByteReader r(*payload, *length);
  uint8_t b0;
  if (!r.ReadUInt8(&b0)) return false;
  const bool x = b0 & 0x80, s = b0 & 0x10;
  const uint8_t partition = b0 & 0x07;
  int tid = -1, keyidx = -1;
  bool y = false;
  int pid = -1;
  if (x) {
    uint8_t ext;
    if (!r.ReadUInt8(&ext)) return false;
    if (ext & 0x80) {
      uint8_t p0;
      if (!r.ReadUInt8(&p0)) return false;
      if (p0 & 0x80) {
        uint8_t p1;
        if (!r.ReadUInt8(&p1)) return false;
        // The long form has 15 bits: bytes 0x81 and 0x02 give 258.
        pid = ((p0 & 0x7F) << 8) | p1;
      } else {
        pid = p0 & 0x7F;
      }
    }
    if ((ext & 0x40) && !r.Skip(1)) return false;
    if (ext & 0x30) {
      uint8_t tk;
      if (!r.ReadUInt8(&tk)) return false;
      // Either bit brings this byte, but each vouches for its own part. With both set, 0x65 means
      // tid 1, y set and key index 5.
      if (ext & 0x20) {
        tid = tk >> 6;
        y = (tk & 0x20) != 0;
      }
      if (ext & 0x10) keyidx = tk & 0x1F;
    }
  }
  uint8_t vp8_header;
  // A clear low bit in the first VP8 byte marks a key frame, whose header takes 10 bytes. The byte
  // is peeked because it belongs to the payload. Later packets of the same key frame fail this
  // test.
  if (s && partition == 0 && PeekUInt8(r, &vp8_header) && (vp8_header & 0x01) == 0) {
    if (r.Remaining() < 10) return false;
    // y is read together with tid, so this branch needs tid 0, the y flag and a key index.
    header->frameType = 3;
  } else if (tid <= 0 && y && keyidx >= 0) {
    header->frameType = 5;
  } else {
    header->frameType = 4;
  }
  header->isFirstPacket = s && partition == 0;
  header->pictureId = static_cast<int16_t>(pid);
  header->keyIdx = static_cast<int16_t>(keyidx);
  header->partitionId = partition;
  header->beginningOfPartition = s;
  *payload = r.Current();
  *length = static_cast<uint32_t>(r.Remaining());
  return true;
}

// Classifies the packet by NAL type and leaves the payload where it is. Picture details come from
// our extension if present; a key NAL then overrides the frame type set there.
bool RTPReceiver::ParseH264(WebRtcRTPHeader* header, const uint8_t* payload, uint32_t length) {
  header->codec = kRtpCodecH264;
  header->frameType = 4;
  header->pictureId = -1;
  header->keyIdx = -1;
  const RTPHeader& h = header->header;
  if (h.hasExtension && h.extensionProfile == kH264ExtensionProfile && h.extensionLength == 4) {
    const uint8_t* e = h.extensionData;
    header->pictureId = static_cast<int16_t>((e[0] << 8) | e[1]);
    // Five bits of key index, three flags, eight bits of rotation: 0x2C01 gives index 5, the
    // recovery flag, both skip flags clear and rotation 1.
    const uint16_t descriptor = static_cast<uint16_t>((e[2] << 8) | e[3]);
    header->keyIdx = static_cast<int16_t>(descriptor >> 11);
    if (descriptor & (1 << 10)) header->frameType = 5;
    header->noSkip = (descriptor >> 9) & 1;
    header->skipAllowed = (descriptor >> 8) & 1;
    header->rotation = static_cast<uint8_t>(descriptor & 0xFF);
  }
  talk_base::ByteReader r(payload, length);
  uint8_t nal;
  if (!r.ReadUInt8(&nal)) return false;
  const uint8_t type = nal & 0x1F;
  header->isFirstPacket = false;
  if (type == 28) {
    uint8_t fu;
    if (!r.ReadUInt8(&fu)) return false;
    if (IsKeyNal(fu & 0x1F)) {
      header->frameType = 3;
    } else if (fu & 0x80) {
      // A slice header begins with its first macroblock's number, coded so that zero is a single 1
      // bit. A set top bit therefore means the slice that opens the picture.
      uint8_t slice;
      if (!PeekUInt8(r, &slice)) return false;
      header->isFirstPacket = (slice & 0x80) != 0;
    }
  } else if (type == 24) {
    bool key = false;
    if (r.Remaining() == 0) return false;
    while (r.Remaining() > 0) {
      // An aggregate is a run of 16-bit sizes, each followed by that many bytes. A size of 0
      // leaves no NAL byte to inspect and one past the end fails the skip; either rejects the
      // whole packet.
      uint16_t size;
      uint8_t inner;
      if (!r.ReadUInt16(&size) || size == 0 || !PeekUInt8(r, &inner) || !r.Skip(size)) return false;
      if (IsKeyNal(inner & 0x1F)) key = true;
    }
    if (key) header->frameType = 3;
    header->isFirstPacket = true;
  } else if (type >= 1 && type <= 23) {
    if (IsKeyNal(type)) header->frameType = 3;
    if (type == 7) {
      header->isFirstPacket = true;
    } else if (type == 1) {
      uint8_t slice;
      if (!PeekUInt8(r, &slice)) return false;
      header->isFirstPacket = (slice & 0x80) != 0;
    }
  } else {
    return false;
  }
  return true;
}

// Each successful call starts a new interval, so an extra call shortens the one the next report
// covers. Before the first packet it returns -1 and leaves the outputs untouched.
int32_t RTPReceiver::GetReceiverStatistics(uint8_t* fraction_lost, uint32_t* cumulative_lost,
                                           uint32_t* extended_max, uint32_t* jitter) {
  if (!any_packet_) return -1;
  // Starting one below the first number makes the first packet count: base 100 and highest 109
  // give 10 expected.
  const uint16_t previous = reported_once_ ? max_seq_at_report_ : static_cast<uint16_t>(base_seq_ - 1);
  int16_t step = static_cast<int16_t>(static_cast<uint16_t>(max_seq_ - previous));
  const int32_t expected = step < 0 ? 0 : step;
  // With 10 expected, 8 received and no repeats, 2 are lost and the fraction is 2 * 255 / 10 = 51.
  // Repeats can push this below zero, which lowers the cumulative count and leaves the fraction at
  // 0.
  const int32_t lost = expected - static_cast<int32_t>(received_ - received_at_report_) -
                       static_cast<int32_t>(retransmitted_ - retransmitted_at_report_);
  cumulative_lost_ += lost;
  uint8_t fraction = 0;
  if (lost > 0 && expected > 0 && !loss_trend_) {
    int32_t f = lost * 255 / expected;
    fraction = static_cast<uint8_t>(f > 255 ? 255 : f);
  }
  received_at_report_ = received_;
  retransmitted_at_report_ = retransmitted_;
  max_seq_at_report_ = max_seq_;
  reported_once_ = true;
  last_fraction_ = fraction;

  if (fraction_lost) *fraction_lost = fraction;
  if (cumulative_lost) *cumulative_lost = static_cast<uint32_t>(cumulative_lost_);
  if (extended_max) *extended_max = (static_cast<uint32_t>(cycles_) << 16) | max_seq_;
  if (jitter) *jitter = jitter_q4_ >> 4;

  // Runs after the fraction is computed, so its verdict first affects the next report. Once the
  // stream has advanced more than 40 numbers, a shrinking cumulative loss mutes the fraction, a
  // growing one unmutes it and an equal one changes nothing.
  if (static_cast<uint16_t>(max_seq_ - trend_max_seq_) > kLossTrendStep) {
    if (cumulative_lost_ < trend_cumulative_lost_) {
      loss_trend_ = true;
    } else if (cumulative_lost_ > trend_cumulative_lost_) {
      loss_trend_ = false;
    }
    trend_max_seq_ = max_seq_;
    trend_cumulative_lost_ = cumulative_lost_;
  }
  return 0;
}

}  // namespace webrtc
