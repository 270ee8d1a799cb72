/*
 * Applies the items of one compound packet, in order, to the caller's summary and to two maps
 * keyed by sender: one for report-block statistics, one for liveness and FIR history. Report
 * blocks about the local source go through HandleReportBlock, which runs the frame-length
 * estimator before it takes a round-trip sample. The getters read the entry of the remote SSRC, so
 * both SSRCs must be set before the figures mean anything. Senders not heard from for a while are
 * swept after the items, once per parsed packet.
 */
#include "transport/rtp_rtcp/rtcp_receiver.h"

#include <algorithm>
#include <cmath>

#include "base/timeutils.h"
#include "transport/rtp_rtcp/rtcp_parser.h"

namespace webrtc {

RTCPReceiver::RTCPReceiver(RtcpSessionHooks* session) : session_(session) {}

// Drops the old source's sender report, so GetRemoteNTP fails until the new one sends its own.
// Report statistics are keyed by sender and stay.
void RTCPReceiver::SetRemoteSSRC(uint32_t ssrc) {
  remote_ssrc_ = ssrc;
  have_remote_sr_ = false;
  remote_sr_ = NTPTimers();
}

// Stamps the time on a new entry only. An SR or RR refreshes it explicitly, while a NACK or FIR
// from a known sender does not prolong its life.
RTCPReceiver::ReceiveInfo& RTCPReceiver::Heard(uint32_t sender, uint32_t now_ms) {
  auto it = receive_infos_.find(sender);
  if (it == receive_infos_.end()) {
    it = receive_infos_.emplace(sender, ReceiveInfo()).first;
    it->second.lastHeard = now_ms;
  }
  return it->second;
}

// The summary is added to, not reset: flags accumulate and lists are appended. A packet the parser
// rejects returns -1 and changes nothing.
int32_t RTCPReceiver::IncomingRTCPPacket(const uint8_t* data, size_t length, RTCPPacketInfo* info, uint32_t now_ms) {
  std::vector<RtcpItem> items;
  if (!RtcpParser::Parse(data, length, &items)) return -1;
  for (const RtcpItem& item : items) {
    // Looked up per item, so a report earlier in the same compound packet already makes its sender
    // known to a PLI, SLI or RPSI behind it.
    const bool has_receive_info = receive_infos_.count(item.senderSsrc) != 0;
    switch (item.kind) {
      case RtcpItem::kSenderReport:
      case RtcpItem::kReceiverReport: {
        Heard(item.senderSsrc, now_ms).lastHeard = now_ms;
        // A sender report from any other source still delivers its blocks but is flagged as a
        // receiver report.
        if (item.kind == RtcpItem::kSenderReport && item.senderSsrc == remote_ssrc_) {
          info->flags |= kInfoSr;
          remote_sr_.remoteSeconds = item.ntpSeconds;
          remote_sr_.remoteFraction = item.ntpFraction;
          talk_base::NtpTime(&remote_sr_.arrivalSeconds, &remote_sr_.arrivalFraction);
          remote_rtp_ = item.rtpTimestamp;
          remote_packets_ = item.packetCount;
          remote_octets_ = item.octetCount;
          have_remote_sr_ = true;
        } else {
          info->flags |= kInfoRr;
        }
        for (const RtcpReportBlock& block : item.blocks) {
          HandleReportBlock(item.senderSsrc, item.blocks.size(), block, info, now_ms);
        }
        break;
      }
      case RtcpItem::kSdes:
        break;
      case RtcpItem::kBye:
        report_blocks_.erase(item.senderSsrc);
        receive_infos_.erase(item.senderSsrc);
        break;
      case RtcpItem::kExtendedJitter:
        info->flags |= kInfoExtendedJitter;
        break;
      case RtcpItem::kNack:
        if (item.mediaSsrc != ssrc_) break;
        Heard(item.senderSsrc, now_ms);
        for (const auto& nack : item.nackItems) {
          if (info->nackSequenceNumbers.size() >= RTCPPacketInfo::kMaxNackNumbers) break;
          // Each pair names one packet and a mask of the 16 after it: PID 100 with mask 0x0005
          // gives 100, 101 and 103. The cast wraps 65535 + 1 to 0.
          info->nackSequenceNumbers.push_back(nack.first);
          for (int k = 1; k <= 16; ++k) {
            if (!(nack.second & (1u << (k - 1)))) continue;
            if (info->nackSequenceNumbers.size() >= RTCPPacketInfo::kMaxNackNumbers) break;
            info->nackSequenceNumbers.push_back(static_cast<uint16_t>(nack.first + k));
          }
        }
        info->flags |= kInfoNack;
        break;
      case RtcpItem::kPli:
        if (item.mediaSsrc == ssrc_ && has_receive_info) info->flags |= kInfoPli;
        break;
      case RtcpItem::kSli:
        if (has_receive_info) {
          info->flags |= kInfoSli;
          info->sliPictureId = item.sliPictureId;
        }
        break;
      case RtcpItem::kRpsi:
        if (has_receive_info) {
          info->flags |= kInfoRpsi;
          if (item.rpsiPaddingBits % 8 == 0) {
            uint64_t id = 0;
            // Seven bits per byte, first byte highest: 0x81 0x05 gives 1 x 128 + 5 = 133.
            for (uint8_t byte : item.rpsiBitString) id = (id << 7) | (byte & 0x7F);
            info->rpsiPictureId = id;
          }
        }
        break;
      case RtcpItem::kRemb:
        info->flags |= kInfoRemb;
        info->receiverEstimatedMaxBitrate = item.rembBitrate;
        break;
      case RtcpItem::kFir: {
        ReceiveInfo& ri = Heard(item.senderSsrc, now_ms);
        for (const auto& fir : item.firItems) {
          if (fir.first != ssrc_) continue;
          // A repeated number is the same request sent again. The initial -1 matches no 8-bit
          // number, so a first request numbered 0 passes.
          if (static_cast<int32_t>(fir.second) == ri.lastFirSeq) continue;
          // A request that comes too soon leaves the stored number alone, so its repeat can still
          // be accepted once the interval is over.
          if (ri.firAccepted && static_cast<uint32_t>(now_ms - ri.lastFirTime) < kMinFirIntervalMs) continue;
          ri.lastFirSeq = fir.second;
          ri.lastFirTime = now_ms;
          ri.firAccepted = true;
          info->flags |= kInfoFir;
        }
        break;
      }
      case RtcpItem::kSrRequest:
        info->flags |= kInfoSrReq;
        break;
      case RtcpItem::kXrVoipMetrics:
        if (item.mediaSsrc == ssrc_) info->flags |= kInfoXrVoipMetric;
        break;
      case RtcpItem::kApp:
        info->flags |= kInfoApp;
        info->appSubType = item.subtype;
        info->appName = item.name;
        // Carried in items of at most 128 bytes, all appended.
        for (size_t at = 0; at < item.data.size(); at += kMaxAppItemBytes) {
          size_t n = std::min(kMaxAppItemBytes, item.data.size() - at);
          info->appData.insert(info->appData.end(), item.data.begin() + at, item.data.begin() + at + n);
        }
        break;
    }
  }
  for (auto it = receive_infos_.begin(); it != receive_infos_.end();) {
    // The signed difference keeps working when the millisecond clock wraps. Report statistics are
    // not swept here; a BYE removes them.
    if (static_cast<int32_t>(now_ms - it->second.lastHeard) > static_cast<int32_t>(kLivenessMs)) {
      it = receive_infos_.erase(it);
    } else {
      ++it;
    }
  }
  return 0;
}

void RTCPReceiver::HandleReportBlock(uint32_t sender, size_t block_count, const RtcpReportBlock& block,
                                     RTCPPacketInfo* info, uint32_t now_ms) {
  // With several blocks, those about other sources are passed over before an entry is made for the
  // sender.
  if (ssrc_ != 0 && block_count > 1 && block.ssrc != ssrc_) return;
  ReportBlockInfo& rb = report_blocks_[sender];
  if (ssrc_ == 0 || block.ssrc != ssrc_) return;
  rb.highestJitter = std::max(rb.highestJitter, block.jitter);
  rb.fractionLost = block.fractionLost;
  // Zero means the sender report this block echoes is unknown. Loss is then still reported, with a
  // round-trip time of 0 for "not measured", and the estimator is left alone.
  const uint32_t send_ms = session_ ? session_->GetSendTimeOfSendReport(block.lastSR) : 0;
  if (block.lastSR == 0 || send_ms == 0) {
    info->reportBlock = true;
    info->fractionLost = block.fractionLost;
    info->roundTripTime = 0;
    info->lastReceivedExtendedHighSeqNum = block.extendedHighestSeq;
    return;
  }
  uint32_t ntp_s, ntp_f;
  talk_base::NtpTime(&ntp_s, &ntp_f);
  const uint32_t ntp_now_ms = static_cast<uint32_t>(talk_base::NtpToMs(ntp_s, ntp_f));
  if (!EstimateFrameLength(rb, block.extendedHighestSeq, block.cumulativeLost, now_ms)) return;
  // The delay is in 1/65536 s, so 32768 is 500 ms; the product needs 64 bits. A report sent at
  // 10000 and answered at 10580 then gives 80 ms.
  const int64_t delay_ms = (static_cast<int64_t>(block.delaySinceLastSR) * 1000) / 65536;
  int64_t rtt = static_cast<int32_t>(ntp_now_ms - send_ms) - delay_ms;
  // The floor of 1 keeps a measured time distinct from the 0 above; the ceiling fits the 16-bit
  // fields.
  if (rtt < 1) rtt = 1;
  if (rtt > 0xFFFF) rtt = 0xFFFF;
  const uint16_t r = static_cast<uint16_t>(rtt);
  rb.lastRtt = r;
  if (rb.rttSamples == 0 || r < rb.minRtt) rb.minRtt = r;
  if (r > rb.maxRtt) rb.maxRtt = r;
  const double n = rb.rttSamples;
  // Plain mean over all samples: an average of 150 after two, then 90, gives 130.
  rb.avgRtt = static_cast<uint16_t>(std::lround(n / (n + 1) * rb.avgRtt + static_cast<double>(r) / (n + 1)));
  rb.rttSamples++;
  rb.lastRttTime = now_ms;
  info->reportBlock = true;
  info->fractionLost = block.fractionLost;
  info->roundTripTime = r;
  info->lastReceivedExtendedHighSeqNum = block.extendedHighestSeq;
}

// Keeps four smoothed values: u, the ms between reports; p, the packets in that time; f, the ms
// per packet; g, the packets lost per u. Each moves about halfway to the new measurement. The
// starting values agree with each other: 1200 / 60 = 20.
bool RTCPReceiver::EstimateFrameLength(ReportBlockInfo& rb, uint32_t seq, uint32_t lost, uint32_t now_ms) {
  if (!rb.estimatorStarted) {
    rb.estimatorStarted = true;
    rb.lastSeq = seq;
    rb.lastTime = now_ms;
    rb.lastLost = lost;
    rb.u = 1200;
    rb.p = 60;
    rb.f = 20;
    rb.g = 0;
    rb.frameLength = 0;
    return true;
  }
  if (seq < rb.lastSeq) return false;
  float dt = static_cast<float>(static_cast<uint32_t>(now_ms - rb.lastTime));
  if (dt == 0) dt = 1;
  float dq = static_cast<float>(seq - rb.lastSeq);
  // Sign-extends the 24-bit difference, so a count going from 0xFFFFFF to 2 is 3 more lost; a
  // count that went down is taken as no loss.
  int32_t dl_raw = static_cast<int32_t>(((lost - rb.lastLost) & 0xFFFFFF) << 8) >> 8;
  const float dl = static_cast<float>(dl_raw > 0 ? dl_raw : 0);
  // True once the gap exceeds four usual intervals. If losses are then high, or under a third of
  // the expected packets came (fewer than 100 of 300 for 6000 ms at the starting values), the
  // estimate is cleared and counting restarts here.
  if (dt - rb.u > 3 * rb.u) {
    if (dl > 3 * rb.g * dt / rb.u || dt * rb.p / rb.u > 3 * dq) {
      rb.frameLength = 0;
      rb.lastSeq = seq;
      rb.lastTime = now_ms;
      if (dl > 0) rb.lastLost = lost;
      return true;
    }
  }
  rb.g = std::max(0.0f, rb.g - (rb.g - dl * rb.u / dt) / 2);
  // Losses above a tenth of the usual packet count are taken off the progress in sequence numbers.
  if (100 * rb.g / rb.p > 10) dq -= std::trunc(rb.g);
  if (dq <= 0) {
    // Nothing new arrived, so the answer is the smoothed interval plus 10 ms, and u, p and f stay
    // as they were.
    rb.frameLength = static_cast<uint32_t>(std::max(0.0f, std::trunc(rb.f))) + 10;
  } else {
    // Scales a long gap down to 1200 ms. From the starting values, 60 packets in 2400 ms give k =
    // 2, p = 45, f = 23 and a frame length of 23.
    const float k = std::max(dt / 1200.0f, 1.0f);
    rb.u = rb.u - (rb.u - dt / k) / 2;
    rb.p = std::max(rb.p - (rb.p - dq / k) / 2, 1.0f);
    rb.f = rb.f - std::trunc((rb.f - rb.u / rb.p) / 2);
    uint32_t n = static_cast<uint32_t>(dt / dq);
    float threshold;
    if (n == 0) {
      n = 1;
      threshold = 11;
    } else {
      threshold = static_cast<float>(n) + 10;
    }
    // When the smoothed interval is over 10 ms above the measured one, jump to the measurement
    // instead of closing in by halves.
    if (rb.f > threshold) {
      rb.frameLength = n;
      rb.u = 1200;
      rb.f = static_cast<float>(n);
      rb.p = 1200.0f / static_cast<float>(n);
    } else {
      // Can only lower the result: f = 25 with n = 20 gives 23. The stored f is not changed.
      float v = std::min(rb.f, 0.3f * static_cast<float>(n) + 0.7f * rb.f);
      rb.frameLength = v > 0 ? static_cast<uint32_t>(v) : 0;
    }
  }
  rb.lastSeq = seq;
  rb.lastTime = now_ms;
  // The baseline moves only when losses grow, so after a drop in the count new losses register
  // once it passes the old mark.
  if (dl > 0) rb.lastLost = lost;
  return true;
}

bool RTCPReceiver::GetRemoteNTP(NTPTimers* out) const {
  if (!have_remote_sr_) return false;
  *out = remote_sr_;
  return true;
}

// Any pointer may be null. On -1 the outputs are untouched.
int32_t RTCPReceiver::GetRemoteRTT(uint16_t* last, uint16_t* average, uint16_t* minimum, uint16_t* maximum) const {
  auto it = report_blocks_.find(remote_ssrc_);
  if (it == report_blocks_.end()) return -1;
  if (last) *last = it->second.lastRtt;
  if (average) *average = it->second.avgRtt;
  if (minimum) *minimum = it->second.minRtt;
  if (maximum) *maximum = it->second.maxRtt;
  return 0;
}

uint8_t RTCPReceiver::GetRemoteFractionLost() const {
  auto it = report_blocks_.find(remote_ssrc_);
  return it == report_blocks_.end() ? 0 : it->second.fractionLost;
}

uint32_t RTCPReceiver::GetRemoteFrameLength() const {
  auto it = report_blocks_.find(remote_ssrc_);
  return it == report_blocks_.end() ? 0 : it->second.frameLength;
}

// The time of the last round-trip sample; reports that gave none do not move it.
uint32_t RTCPReceiver::GetRemoteTimeReceived() const {
  auto it = report_blocks_.find(remote_ssrc_);
  return it == report_blocks_.end() ? 0 : it->second.lastRttTime;
}

}  // namespace webrtc
