/*
 * Sends one RTP stream, audio or video: it stamps each outgoing packet with the stream's SSRC,
 * hands it to the transport and counts it. Video packets also go into a history, from which NACKed
 * ones are sent again; audio has no history, but queued telephone events take over audio packets
 * on their way out. Payload types must be registered before one can be selected, and the selected
 * audio type sets the clock rate by which events are timed.
 */
#include "transport/rtp_rtcp/rtp_sender.h"

#include <strings.h>

#include <cstring>

#include "base/bytereader.h"
#include "base/timeutils.h"
#include "transport/rtp_rtcp/ssrc_database.h"

namespace webrtc {

namespace {

const size_t kMaxPayloadNameLength = 32;

// Names the sender knows match any registered name that begins with them;
// other names must be equal (ignoring case).
const char* const kKnownNames[] = {"cn", "telephone-event", "H264", "VP8"};

// A prefix match, ignoring case: "h264-hd" is H264, but "H26" is not.
bool NameIs(const std::string& name, const char* known) {
  return strncasecmp(name.c_str(), known, std::strlen(known)) == 0;
}

bool SameName(const std::string& a, const std::string& b) {
  for (const char* known : kKnownNames) {
    if (NameIs(a, known)) return NameIs(b, known);
  }
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Payload bytes of an RTP packet: what follows the fixed header, the CSRCs
// and the header extension; 0 when those do not fit.
uint32_t PayloadSize(const uint8_t* packet, uint16_t length) {
  // The low four bits of the first byte count the CSRCs, four bytes each. With none and a one-word
  // extension, the header is 12 + 4 + 4 = 20 bytes, so a 100-byte packet carries 80.
  int64_t header = kRtpHeaderLength + 4 * (packet[0] & 0x0F);
  uint16_t words = 0;
  if ((packet[0] & 0x10) && talk_base::GetUInt16At(packet, length, static_cast<size_t>(header) + 2, &words))
    header += 4 + 4 * static_cast<int64_t>(words);
  // Signed, so that a header claiming more than the packet holds gives a negative number rather
  // than a huge size.
  int64_t payload = static_cast<int64_t>(length) - header;
  return payload > 0 ? static_cast<uint32_t>(payload) : 0;
}

}  // namespace

// ---- DTMF ----

int32_t RTPSenderDtmf::SendTelephoneEvent(uint8_t event, uint16_t duration_ms, uint8_t level) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.size() > kMaxQueued || duration_ms > kMaxDurationMs) return -1;
  queue_.push_back({event, duration_ms, level});
  return 0;
}

// Overwrites an audio packet with the current event and returns true, or returns false and leaves
// it as it was. The audio packets' own timestamps are the event's clock, so an event advances only
// while audio is being sent.
bool RTPSenderDtmf::ProcessPacket(uint8_t* packet, uint16_t* length, uint32_t frequency_hz, uint32_t now_ms,
                                  bool* marker) {
  std::lock_guard<std::mutex> lock(mutex_);
  *marker = false;
  uint32_t timestamp = 0;
  if (*length < kRtpHeaderLength || !talk_base::GetUInt32At(packet, *length, 4, &timestamp)) return false;
  if (!active_) {
    if (queue_.empty()) return false;
    // The signed difference survives the millisecond clock wrapping. Until the gap has passed the
    // event stays queued and audio goes out.
    if (ended_once_ && static_cast<int32_t>(now_ms - last_end_ms_) <= static_cast<int32_t>(kSpacingMs)) return false;
    current_ = queue_.front();
    queue_.pop_front();
    active_ = true;
    start_timestamp_ = timestamp;
    // At 8000 Hz, 160 ms gives 8 * 160 = 1280 units. The packet's duration field has 16 bits,
    // hence the cap.
    uint64_t ts = static_cast<uint64_t>(frequency_hz / 1000) * current_.duration_ms;
    duration_ts_ = ts > 65535 ? 65535 : static_cast<uint32_t>(ts);
    first_packet_ = true;
    ending_ = false;
    copies_left_ = 0;
  }
  uint8_t* payload = packet + kRtpHeaderLength;
  // The end packet is repeated unchanged in case one is lost; the spacing to the next event counts
  // from the last copy.
  if (ending_) {
    std::memcpy(payload, end_payload_, 4);
    *length = kEventPacketLength;
    if (--copies_left_ == 0) {
      active_ = false;
      ended_once_ = true;
      last_end_ms_ = now_ms;
    }
    return true;
  }
  // Unsigned subtraction, so a timestamp wrap does no harm. With 1280 units and 160 per packet,
  // the packets at 0 to 1120 continue the event and the one at 1280 ends it.
  if (timestamp - start_timestamp_ >= duration_ts_) ending_ = true;
  payload[0] = current_.code;
  // The top bit marks the end and the low six bits hold the level: level 10 gives 0x0A, then 0x8A
  // at the end.
  payload[1] = static_cast<uint8_t>((ending_ ? 0x80 : 0) | (current_.level & 0x3F));
  talk_base::PutUInt16At(payload, 4, 2, static_cast<uint16_t>(duration_ts_));
  *length = kEventPacketLength;
  *marker = first_packet_;
  first_packet_ = false;
  if (ending_) {
    std::memcpy(end_payload_, payload, 4);
    copies_left_ = kEndPacketCopies - 1;
  }
  return true;
}

// ---- sender ----

RTPSender::RTPSender(int32_t id, bool audio)
    : id_(id), audio_(audio), ssrc_db_(SSRCDatabase::GetSSRCDatabase()), send_frequency_(audio ? 8000 : 90000) {
  ssrc_ = ssrc_db_->CreateSSRC();
  if (!audio) history_ = std::make_unique<NackSender>();
}

RTPSender::~RTPSender() {
  ssrc_db_->ReturnSSRC(ssrc_);
  SSRCDatabase::ReturnSSRCDatabase();
}

// Registering a type again succeeds only if it agrees with the first entry, which is never
// replaced. For video the frequency is not compared, as it is always 90000.
int32_t RTPSender::RegisterPayload(const char* name, int8_t payload_type, uint32_t frequency) {
  if (!name) return -1;
  std::string n(name);
  auto it = payloads_.find(payload_type);
  if (it != payloads_.end()) {
    const SendPayload_t& p = it->second;
    if (!SameName(p.name, n)) return -1;
    if (audio_) return (p.audio && p.frequency == frequency) ? 0 : -1;
    return p.audio ? -1 : 0;
  }
  if (n.size() > kMaxPayloadNameLength) return -1;
  SendPayload_t entry;
  entry.name = n;
  if (audio_) {
    if (NameIs(n, "cn") || NameIs(n, "telephone-event")) return -1;
    entry.audio = true;
    entry.frequency = frequency;
  } else if (NameIs(n, "H264")) {
    entry.videoCodec = kRtpH264Video;
    entry.frequency = 90000;
  } else if (NameIs(n, "VP8")) {
    entry.videoCodec = kRtpVp8Video;
    entry.frequency = 90000;
  } else {
    return -1;
  }
  payloads_[payload_type] = entry;
  return 0;
}

int32_t RTPSender::SetSendingMediaPayloadType(int8_t payload_type) {
  if (payload_type < 0) return -1;
  if (payload_type == payload_type_) return 0;
  if (audio_ && payload_type == 127) return 0;  // RED rides on the current type
  auto it = payloads_.find(payload_type);
  if (it == payloads_.end()) return -1;
  if (it->second.audio) {
    // G.722's RTP clock runs at 8000 Hz whatever its sampling rate.
    send_frequency_ = strcasecmp(it->second.name.c_str(), "g722") == 0 ? 8000 : it->second.frequency;
  }
  payload_type_ = payload_type;
  return 0;
}

// Stopping gives up the SSRC, so a later start appears as a new stream, unless SetSSRC has fixed
// it.
void RTPSender::SetSendingMediaStatus(bool sending) {
  if (sending_media_ && !sending && !ssrc_fixed_) {
    ssrc_db_->ReturnSSRC(ssrc_);
    ssrc_ = ssrc_db_->CreateSSRC();
  }
  sending_media_ = sending;
}

int32_t RTPSender::SetSSRC(uint32_t ssrc) {
  if (ssrc == ssrc_) {
    ssrc_fixed_ = true;
    return 0;
  }
  // The new SSRC is claimed before the old one is returned, so a refusal leaves the stream
  // unchanged.
  if (ssrc_db_->RegisterSSRC(ssrc) != 0) return -1;
  ssrc_db_->ReturnSSRC(ssrc_);
  ssrc_ = ssrc;
  ssrc_fixed_ = true;
  return 0;
}

// Returns 0, with the SSRC kept, when it was fixed.
uint32_t RTPSender::GenerateNewSSRC() {
  if (ssrc_fixed_) return 0;
  ssrc_db_->ReturnSSRC(ssrc_);
  ssrc_ = ssrc_db_->CreateSSRC();
  return ssrc_;
}

int32_t RTPSender::SendBufferToNetwork(const uint8_t* packet, uint16_t length) {
  if (!packet || length < kRtpHeaderLength || length > kRtpMaxPacketLength) return -1;
  // Working on a copy leaves the caller's packet untouched and gives a short audio packet room to
  // become an event.
  uint8_t copy[kRtpMaxPacketLength];
  std::memcpy(copy, packet, length);
  talk_base::PutUInt32At(copy, length, 8, ssrc_);
  // Stored after stamping, so a repeat carries the same SSRC, and before the transport check, so a
  // packet is kept even when there is no transport.
  if (history_) history_->StoreSentPacket(copy, ssrc_, length, talk_base::Time());
  if (audio_) {
    bool marker = false;
    if (dtmf_.ProcessPacket(copy, &length, send_frequency_, talk_base::Time(), &marker)) {
      // The event payload directly follows the fixed header, so the extension bit must be cleared.
      // Sequence number and timestamp remain the audio packet's.
      copy[0] &= static_cast<uint8_t>(~0x10);
      copy[1] = static_cast<uint8_t>(kDtmfPayloadType | (marker ? 0x80 : 0));
    }
  }
  if (!transport_) return -1;
  transport_->SendRtpPacket(copy, length);
  media_rate_.Update(length);
  packets_sent_++;
  payload_bytes_sent_ += PayloadSize(copy, length);
  return 0;
}

// Puts a packet in the history without sending it or giving a send time; the counters stay as they
// are.
int32_t RTPSender::StorePacket(const uint8_t* packet, uint16_t length) {
  if (!history_ || !packet) return -1;
  history_->StoreSentPacket(packet, ssrc_, length);
  return 0;
}

int32_t RTPSender::OnReceivedNACK(uint16_t count, const uint16_t* sequence_numbers, uint16_t rtt_ms, int* results) {
  // A caller that wants results gets the fixed interval; otherwise a packet is not repeated until
  // a round trip plus a margin has passed, since the last copy may still be on its way.
  return ResendPackets(count, sequence_numbers, results ? kUdpControlResendIntervalMs : rtt_ms + kNackResendMarginMs,
                       results);
}

// Returns the bytes resent. Each result is 1 for a packet resent, 0 when the history gave no bytes
// to send this time, and -1 when its lookup failed.
int32_t RTPSender::ResendPackets(uint16_t count, const uint16_t* sequence_numbers, uint32_t interval, int* results) {
  if (!history_) return -1;
  const uint32_t now = talk_base::Time();
  int32_t total = 0;
  uint8_t buffer[kRtpMaxPacketLength];
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t length = 0;
    int outcome;
    if (history_->GetPacketForResend(sequence_numbers[i], interval, buffer, &length, now) < 0) {
      outcome = -1;
    } else if (length == 0) {
      outcome = 0;
    } else {
      outcome = 1;
      if (transport_) transport_->SendRtpPacket(buffer, length);
      // Repeats have their own count and bit rate, so the first-send counters are not inflated by
      // loss.
      packets_resent_++;
      total += length;
    }
    if (results) results[i] = outcome;
  }
  if (total > 0) history_->UpdateNACKBitRate(static_cast<uint32_t>(total), now);
  return total;
}

int32_t RTPSender::SendTelephoneEvent(uint8_t event, uint16_t duration_ms, uint8_t level) {
  if (!audio_) return -1;
  return dtmf_.SendTelephoneEvent(event, duration_ms, level);
}

void RTPSender::ProcessBitrate(uint32_t now_ms) {
  media_rate_.Process(now_ms);
  if (history_) history_->ProcessBitrate(now_ms);
}

void RTPSender::ResetDataCounters() {
  packets_sent_ = 0;
  packets_resent_ = 0;
  payload_bytes_sent_ = 0;
}

}  // namespace webrtc
