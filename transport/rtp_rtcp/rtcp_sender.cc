/*
 * Assembles an RTCP report in one byte buffer and hands it to the transport in a single call.
 * SendRTCP reads the clock, pulls statistics from the session hooks, moves the due time forward,
 * then appends the parts in a fixed order while they fit. Data stored by
 * SetApplicationSpecificData makes TimeToSendRTCPReport true at once and leaves with the next
 * report; the NonCompound variant bypasses that state. Sender reports are remembered by compact
 * NTP time for GetSendTimeOfSendReport.
 */
#include "transport/rtp_rtcp/rtcp_sender.h"

#include "base/timeutils.h"

namespace webrtc {

namespace {

const uint8_t kPtSr = 200, kPtRr = 201, kPtBye = 203, kPtApp = 204, kPtRtpfb = 205, kPtPsfb = 206;

// Big-endian byte writer. Only Room looks at the limit; the write methods append regardless, so
// callers check the size of a whole part first.
class Builder {
 public:
  explicit Builder(size_t limit) : limit_(limit) {}
  bool Room(size_t n) const { return bytes.size() + n <= limit_; }
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v >> 8));
    U8(static_cast<uint8_t>(v));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v >> 16));
    U16(static_cast<uint16_t>(v));
  }
  // Header of a packet of `total` bytes (a multiple of 4).
  void Header(uint8_t count, uint8_t type, size_t total) {
    U8(static_cast<uint8_t>(0x80 | (count & 0x1F)));
    U8(type);
    // RTCP counts length in 32-bit words minus one: a 52-byte sender report with one block gets
    // 12.
    U16(static_cast<uint16_t>(total / 4 - 1));
  }
  std::vector<uint8_t> bytes;

 private:
  size_t limit_;
};

// The middle 32 bits of an NTP time, in 16.16 fixed-point seconds: 0x12345678 and 0x9ABCDEF0 give
// 0x56789ABC.
uint32_t CompactNtp(uint32_t seconds, uint32_t fraction) { return (seconds << 16) | (fraction >> 16); }

// The picture id in 7-bit groups, most significant first.
std::vector<uint8_t> RpsiGroups(uint64_t id) {
  std::vector<uint8_t> groups;
  // Runs at least once, so id 0 still yields one group. Id 300 becomes 0x02, 0x2C, and the loop
  // below marks every group but the last as continued: 0x82, 0x2C.
  do {
    groups.insert(groups.begin(), static_cast<uint8_t>(id & 0x7F));
    id >>= 7;
  } while (id != 0);
  for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
  return groups;
}

}  // namespace

RTCPSender::RTCPSender(uint32_t ssrc, bool audio, RtcpSessionHooks* session)
    : audio_(audio), session_(session), ssrc_(ssrc), next_report_ms_(talk_base::Time() + (audio ? 600 : 500)) {}

void RTCPSender::SetLocalSSRC(uint32_t ssrc) {
  // Replacing a nonzero SSRC moves the next report to 100 ms from now; a first assignment over 0
  // keeps the schedule.
  if (ssrc_ != 0) next_report_ms_ = talk_base::Time() + 100;
  ssrc_ = ssrc;
}

bool RTCPSender::TimeToSendRTCPReport(uint32_t now_ms) const {
  if (app_pending_) return true;
  // The signed difference survives the wrap of the millisecond clock: now 5 against a due time of
  // 0xFFFFFFF0 is 21, so due.
  if (static_cast<int32_t>(now_ms - next_report_ms_) >= 0) return true;
  return now_ms <= 0xFFFE && next_report_ms_ > 0xFFFF0000u;
}

uint32_t RTCPSender::GetSendTimeOfSendReport(uint32_t compact_ntp) const {
  for (const SrRecord& r : sr_history_) {
    if (r.compact_ntp == compact_ntp) return r.send_ms;
  }
  return 0;
}

int32_t RTCPSender::SetApplicationSpecificData(uint8_t subtype, uint32_t name, const uint8_t* data,
                                               uint16_t length) {
  // Data already waiting can be replaced only while it is at most 512 bytes; larger data stays
  // until a report takes it.
  if (length > kMaxAppDataLength || (app_pending_ && app_data_.size() > kMaxPendingReplaceLength)) return -2;
  if (length > 0 && !data) return -2;
  app_pending_ = true;
  app_subtype_ = subtype;
  app_name_ = name;
  app_data_.assign(data, data + length);
  return 0;
}

int32_t RTCPSender::SendApplicationSpecificDataNonCompound(uint8_t subtype, uint32_t name, const uint8_t* data,
                                                           uint16_t length) {
  // Rounds up to whole words, 5 to 8, so the limit of 1387 admits at most 1384 data bytes.
  const size_t padded = (static_cast<size_t>(length) + 3) & ~static_cast<size_t>(3);
  if (padded > kMaxStandaloneAppData || !transport_ || (length > 0 && !data)) return -1;
  Builder b(kMaxPacketLength);
  b.Header(subtype, kPtApp, 12 + padded);
  b.U32(ssrc_);
  b.U32(name);
  b.bytes.insert(b.bytes.end(), data, data + length);
  while (b.bytes.size() < 12 + padded) b.U8(1);
  transport_->SendRTCPPacket(b.bytes.data(), static_cast<int>(b.bytes.size()));
  return 0;
}

int32_t RTCPSender::SendRTCP(uint32_t flags, int32_t nack_count, const uint16_t* nack_list, uint32_t sli_picture_id,
                             int64_t rpsi_picture_id, uint8_t rpsi_payload_type) {
  uint32_t ntp_seconds = 0, ntp_fraction = 0;
  talk_base::NtpTime(&ntp_seconds, &ntp_fraction);
  const uint32_t now = talk_base::Time();

  bool have_block = false;
  uint8_t fraction = 0;
  uint32_t cumulative = 0, extended = 0, jitter = 0, last_sr = 0, delay = 0;
  if (session_ && session_->GetReceiverStatistics(&fraction, &cumulative, &extended, &jitter)) {
    have_block = true;
    uint32_t remote_s, remote_f, arrival_s, arrival_f;
    if (session_->GetRemoteNTP(&remote_s, &remote_f, &arrival_s, &arrival_f)) {
      last_sr = CompactNtp(remote_s, remote_f);
      // Time since the peer's report arrived, in 1/65536 s; 1.5 s gives 0x18000. Unsigned
      // subtraction survives the wrap of the 16-bit seconds.
      delay = CompactNtp(ntp_seconds, ntp_fraction) - CompactNtp(arrival_s, arrival_f);
    }
  }

  // The next regular report.
  if (audio_) {
    next_report_ms_ = now + kAudioIntervalMs;
  } else {
    uint32_t kbps = session_ ? session_->GetSendingTotalBitrateBps() / 1000 : 0;
    // Higher bitrates report more often: 300 kbps gives 1200 ms, 720 kbps gives 500 ms. Under 1000
    // bps kbps is 0, and the idle interval avoids dividing by it.
    next_report_ms_ = now + (kbps ? 360000 / kbps : kIdleVideoIntervalMs);
  }
  if (app_pending_) {
    flags |= kRtcpAppFlag;
    app_pending_ = false;
  }

  Builder b(kMaxPacketLength);
  const size_t block_size = have_block ? 24 : 0;
  bool stop = false;
  // Latches on the first part that does not fit, so later parts are skipped even if they are small
  // enough.
  auto room = [&](size_t n) {
    if (!stop && !b.Room(n)) stop = true;
    return !stop;
  };
  // 1. The report.
  if (sending_) {
    if (room(28 + block_size)) {
      const uint32_t frequency = audio_ ? (session_ ? session_->GetCurrentSendFrequencyHz() : 8000) : 90000;
      // The same instant on the RTP clock; 64-bit products keep the fraction from overflowing. A
      // fraction of 0x80000000 at 90000 Hz adds 45000.
      const uint32_t rtp = static_cast<uint32_t>(static_cast<uint64_t>(ntp_seconds) * frequency +
                                                 ((static_cast<uint64_t>(ntp_fraction) * frequency) >> 32));
      b.Header(have_block ? 1 : 0, kPtSr, 28 + block_size);
      b.U32(ssrc_);
      b.U32(ntp_seconds);
      b.U32(ntp_fraction);
      b.U32(rtp);
      b.U32(session_ ? session_->GetPacketCountSent() : 0);
      b.U32(session_ ? session_->GetPayloadBytesSent() : 0);
      sr_history_.push_front(
          {CompactNtp(ntp_seconds, ntp_fraction), static_cast<uint32_t>(talk_base::NtpToMs(ntp_seconds, ntp_fraction))});
      if (sr_history_.size() > kSenderReportHistory) sr_history_.pop_back();
    }
  } else if (room(8 + block_size)) {
    b.Header(have_block ? 1 : 0, kPtRr, 8 + block_size);
    b.U32(ssrc_);
  }
  // Written only if the header above, which already counts this block, went in.
  if (!stop && have_block) {
    b.U32(remote_ssrc_);
    b.U32((static_cast<uint32_t>(fraction) << 24) | (cumulative & 0xFFFFFF));
    b.U32(extended);
    b.U32(jitter);
    b.U32(last_sr);
    b.U32(delay);
  }
  // 2. RPSI.
  if (flags & kRtcpRpsiFlag) {
    if (rpsi_picture_id < 0) return -1;
    std::vector<uint8_t> groups = RpsiGroups(static_cast<uint64_t>(rpsi_picture_id));
    // Two bytes precede the groups and the sum is padded to whole words: one group makes 3 bytes
    // plus 1 of padding, announced as 8 bits.
    size_t fci = (2 + groups.size() + 3) & ~static_cast<size_t>(3);
    size_t pad = fci - 2 - groups.size();
    if (room(12 + fci)) {
      b.Header(3, kPtPsfb, 12 + fci);
      b.U32(ssrc_);
      b.U32(remote_ssrc_);
      b.U8(static_cast<uint8_t>(pad * 8));
      b.U8(rpsi_payload_type & 0x7F);
      for (uint8_t g : groups) b.U8(g);
      for (size_t i = 0; i < pad; ++i) b.U8(0);
    }
  }
  // 3. PLI.
  if ((flags & kRtcpPliFlag) && room(12)) {
    b.Header(1, kPtPsfb, 12);
    b.U32(ssrc_);
    b.U32(remote_ssrc_);
  }
  // 4. SLI: first macroblock 0, all 0x1FFF of them, the picture id.
  if ((flags & kRtcpSliFlag) && room(16)) {
    b.Header(2, kPtPsfb, 16);
    b.U32(ssrc_);
    b.U32(remote_ssrc_);
    b.U32((0x1FFFu << 6) | (sli_picture_id & 0x3F));
  }
  // 5. BYE.
  if ((flags & kRtcpByeFlag) && room(8)) {
    b.Header(1, kPtBye, 8);
    b.U32(ssrc_);
  }
  // 6. APP.
  if (flags & kRtcpAppFlag) {
    const size_t padded = (app_data_.size() + 3) & ~static_cast<size_t>(3);
    // A report carrying APP has a tighter limit, 1399 bytes instead of 1500. Above it the data is
    // dropped and nothing is sent.
    if (b.bytes.size() + 12 + padded > kMaxCompoundWithApp) {
      app_data_.clear();
      return -1;
    }
    if (room(12 + padded)) {
      b.Header(app_subtype_, kPtApp, 12 + padded);
      b.U32(ssrc_);
      b.U32(app_name_);
      b.bytes.insert(b.bytes.end(), app_data_.begin(), app_data_.end());
      for (size_t i = app_data_.size(); i < padded; ++i) b.U8(1);
    }
    app_data_.clear();
  }
  // 7. NACK: each item covers its PID and the next 16 numbers.
  if ((flags & kRtcpNackFlag) && nack_count > 0 && nack_list) {
    std::vector<std::pair<uint16_t, uint16_t>> items;
    for (int32_t i = 0; i < nack_count && static_cast<int>(items.size()) < kMaxNackItems;) {
      uint16_t pid = nack_list[i++];
      uint16_t blp = 0;
      while (i < nack_count) {
        // The distance is 16-bit, so 2 after 65535 is 3. For 100, 101, 105, 130 the first item is
        // PID 100 with mask 0x0011, and 130 opens the next. A repeated or lower number also opens
        // a new item, so ascending lists pack best.
        uint16_t k = static_cast<uint16_t>(nack_list[i] - pid);
        if (k < 1 || k > 16) break;
        blp = static_cast<uint16_t>(blp | (1u << (k - 1)));
        ++i;
      }
      items.push_back({pid, blp});
    }
    if (room(12 + 4 * items.size())) {
      b.Header(1, kPtRtpfb, 12 + 4 * items.size());
      b.U32(ssrc_);
      b.U32(remote_ssrc_);
      for (auto& it : items) {
        b.U16(it.first);
        b.U16(it.second);
      }
    }
  }
  // A receiver report without a block is exactly 8 bytes, so it is not sent alone.
  if (b.bytes.size() <= 8 || !transport_) return -1;
  transport_->SendRTCPPacket(b.bytes.data(), static_cast<int>(b.bytes.size()));
  return 0;
}

}  // namespace webrtc
