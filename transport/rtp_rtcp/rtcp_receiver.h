// The RTCP receiver of one RTP/RTCP session: reads each incoming compound
// packet (through the platform's bounds-checked RTCP parser) into an
// RTCPPacketInfo summary for the session, and keeps per-sender state: the
// peer's last sender report, round-trip times from report blocks, the remote
// fraction lost, the peer's packet interval (frame length) and the liveness
// of every sender.
//
// Lives on the session's thread ("voip.net"); no locks. Times come from the
// kit's clock; NTP milliseconds are taken in 64 bits.
#ifndef TELMO_TRANSPORT_RTP_RTCP_RTCP_RECEIVER_H_
#define TELMO_TRANSPORT_RTP_RTCP_RTCP_RECEIVER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "transport/rtp_rtcp/rtcp_parser.h"
#include "transport/rtp_rtcp/rtcp_session_hooks.h"

namespace webrtc {

enum RtcpPacketInfoFlags : uint32_t {
  kInfoSr = 0x00002,
  kInfoRr = 0x00004,
  kInfoPli = 0x00010,
  kInfoNack = 0x00020,
  kInfoFir = 0x00040,
  kInfoSrReq = 0x00200,
  kInfoXrVoipMetric = 0x00400,
  kInfoApp = 0x00800,
  kInfoSli = 0x04000,
  kInfoRpsi = 0x08000,
  kInfoRemb = 0x10000,
  kInfoExtendedJitter = 0x20000,
};

struct RTCPPacketInfo {
  static constexpr size_t kMaxNackNumbers = 256;
  uint32_t flags = 0;
  std::vector<uint16_t> nackSequenceNumbers;
  uint8_t appSubType = 0;
  uint32_t appName = 0;
  std::vector<uint8_t> appData;
  bool reportBlock = false;
  uint8_t fractionLost = 0;
  uint16_t roundTripTime = 0;
  uint32_t lastReceivedExtendedHighSeqNum = 0;
  uint8_t sliPictureId = 0;
  uint64_t rpsiPictureId = 0;
  uint32_t receiverEstimatedMaxBitrate = 0;
};

struct NTPTimers {
  uint32_t remoteSeconds = 0, remoteFraction = 0, arrivalSeconds = 0, arrivalFraction = 0;
};

class RTCPReceiver {
 public:
  static constexpr uint32_t kLivenessMs = 6000;
  static constexpr uint32_t kMinFirIntervalMs = 18;
  static constexpr size_t kMaxAppItemBytes = 128;

  explicit RTCPReceiver(RtcpSessionHooks* session);

  int32_t IncomingRTCPPacket(const uint8_t* data, size_t length, RTCPPacketInfo* info, uint32_t now_ms);
  void SetLocalSSRC(uint32_t ssrc) { ssrc_ = ssrc; }
  void SetRemoteSSRC(uint32_t ssrc);
  bool GetRemoteNTP(NTPTimers* out) const;
  int32_t GetRemoteRTT(uint16_t* last, uint16_t* average, uint16_t* minimum, uint16_t* maximum) const;
  uint8_t GetRemoteFractionLost() const;
  uint32_t GetRemoteFrameLength() const;
  uint32_t GetRemoteTimeReceived() const;

 private:
  struct ReportBlockInfo {
    uint32_t highestJitter = 0;
    uint16_t lastRtt = 0, minRtt = 0, maxRtt = 0, avgRtt = 0;
    uint32_t rttSamples = 0;
    uint8_t fractionLost = 0;
    uint32_t frameLength = 0;
    uint32_t lastRttTime = 0;
    // Frame-length estimator.
    bool estimatorStarted = false;
    uint32_t lastSeq = 0, lastLost = 0, lastTime = 0;
    float u = 1200, p = 60, f = 20, g = 0;
  };
  struct ReceiveInfo {
    uint32_t lastHeard = 0;
    int32_t lastFirSeq = -1;
    uint32_t lastFirTime = 0;
    bool firAccepted = false;
  };

  void HandleReportBlock(uint32_t sender, size_t block_count, const RtcpReportBlock& block,
                         RTCPPacketInfo* info, uint32_t now_ms);
  // False when the report is out of order (the block is dropped).
  bool EstimateFrameLength(ReportBlockInfo& rb, uint32_t seq, uint32_t lost, uint32_t now_ms);
  ReceiveInfo& Heard(uint32_t sender, uint32_t now_ms);

  RtcpSessionHooks* session_;
  uint32_t ssrc_ = 0;
  uint32_t remote_ssrc_ = 0;
  bool have_remote_sr_ = false;
  NTPTimers remote_sr_;
  uint32_t remote_rtp_ = 0, remote_packets_ = 0, remote_octets_ = 0;
  std::map<uint32_t, ReportBlockInfo> report_blocks_;
  std::map<uint32_t, ReceiveInfo> receive_infos_;
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_RTCP_RECEIVER_H_
