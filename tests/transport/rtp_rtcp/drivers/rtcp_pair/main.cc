// rtcp_pair: two endpoints, each with an RTP receiver and an RTCP sender and
// receiver, exchange PCMU RTP and compound RTCP through a link with a fixed
// one-way delay, in virtual time. Endpoint A also sends the feedback the
// session sends (NACK, PLI, SLI, RPSI, a pending capability APP packet and
// a standalone APP packet) and, at the end, a BYE. Every RTCP packet is
// written into an RTP dump as A captures it: A's packets at their send time,
// B's at their arrival at A, so that a capture tool can compute the round
// trip from LSR/DLSR itself.
//
//   rtcp_pair --out DIR [--delay MS] [--seconds S] [--lose-every N]
//
// Output: "dump <path>", "start <capture ms of t = 0>", then per RTCP packet an endpoint receives with a
// round trip "rtt <A|B> <arrival ms since start> <ms>", what the receiving
// side read ("nack B <numbers>", "rpsi B <id>", "sli B <id>", "pli B",
// "app B <subtype> <name> <length>", "bye A <rtt state left 0|1>"), and at
// the end "summary <A|B> rtt last=<> avg=<> min=<> max=<> lost=<>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "transport/rtp_rtcp/rtp_header_parser.h"
#include "transport/rtp_dump/rtp_file_writer.h"
#include "transport/rtp_rtcp/rtcp_receiver.h"
#include "transport/rtp_rtcp/rtcp_sender.h"
#include "transport/rtp_rtcp/rtp_receiver.h"

namespace {

const uint32_t kIpA = 0x7F000001, kIpB = 0x7F000002, kRtcpPort = 5005;
// 2026-01-01 00:00:00 UTC: NTP and the dump's wall clock start here.
const int64_t kWallBaseSeconds = 1767225600;

struct InFlight {
  uint32_t deliver_at;
  bool to_a;
  bool rtcp;
  std::vector<uint8_t> bytes;
};

class Endpoint : public webrtc::RtcpSessionHooks, public webrtc::Transport {
 public:
  Endpoint(char name, uint32_t ssrc, std::deque<InFlight>* link, uint32_t delay)
      : name_(name),
        ssrc_(ssrc),
        link_(link),
        delay_(delay),
        rtp_receiver_(true),
        rtcp_sender_(ssrc, true, this),
        rtcp_receiver_(this) {
    rtp_receiver_.InitRTPReceiver();
    rtp_receiver_.RegisterReceivePayload("PCMU", 0, 8000, 1, 64000);
    rtcp_sender_.RegisterSendTransport(this);
    rtcp_sender_.SetSendingStatus(true);
    rtcp_receiver_.SetLocalSSRC(ssrc);
  }
  void SetRemote(uint32_t ssrc) {
    rtcp_sender_.SetRemoteSSRC(ssrc);
    rtcp_receiver_.SetRemoteSSRC(ssrc);
  }

  // RtcpSessionHooks.
  bool GetReceiverStatistics(uint8_t* f, uint32_t* c, uint32_t* e, uint32_t* j) override {
    return rtp_receiver_.GetReceiverStatistics(f, c, e, j) == 0;
  }
  bool GetRemoteNTP(uint32_t* rs, uint32_t* rf, uint32_t* as, uint32_t* af) override {
    webrtc::NTPTimers t;
    if (!rtcp_receiver_.GetRemoteNTP(&t)) return false;
    *rs = t.remoteSeconds;
    *rf = t.remoteFraction;
    *as = t.arrivalSeconds;
    *af = t.arrivalFraction;
    return true;
  }
  uint32_t GetCurrentSendFrequencyHz() override { return 8000; }
  uint32_t GetPacketCountSent() override { return packets_sent_; }
  uint32_t GetPayloadBytesSent() override { return payload_sent_; }
  uint32_t GetSendingTotalBitrateBps() override { return 64000 + 12 * 8 * 50; }
  uint32_t GetSendTimeOfSendReport(uint32_t compact) override { return rtcp_sender_.GetSendTimeOfSendReport(compact); }

  // Transport.
  int SendRtpPacket(const void* data, int length) override {
    Put(false, data, length);
    return length;
  }
  int SendRTCPPacket(const void* data, int length) override {
    Put(true, data, length);
    if (on_rtcp_sent) on_rtcp_sent(static_cast<const uint8_t*>(data), length);
    return length;
  }

  void SendAudio(uint32_t now, bool lose) {
    uint8_t p[12 + 160];
    std::memset(p, 0xFF, sizeof(p));
    p[0] = 0x80;
    p[1] = 0;
    p[2] = static_cast<uint8_t>(seq_ >> 8);
    p[3] = static_cast<uint8_t>(seq_);
    uint32_t ts = seq_ * 160u;
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(ssrc_ >> (24 - 8 * i));
    seq_++;
    packets_sent_++;
    payload_sent_ += 160;
    if (!lose) SendRtpPacket(p, sizeof(p));
  }

  void Receive(const InFlight& f, uint32_t now, webrtc::RTCPPacketInfo* info) {
    if (!f.rtcp) {
      webrtc::WebRtcRTPHeader h;
      if (!webrtc::RtpHeaderParser::Parse(f.bytes.data(), f.bytes.size(), &h.header)) return;
      bool new_ssrc, new_payload;
      const uint8_t* payload;
      uint32_t length;
      rtp_receiver_.IncomingRTPPacket(&h, f.bytes.data(), static_cast<uint16_t>(f.bytes.size()), 0, now, new_ssrc,
                                      new_payload, &payload, &length);
      return;
    }
    rtcp_receiver_.IncomingRTCPPacket(f.bytes.data(), f.bytes.size(), info, now);
  }

  char name_;
  uint32_t ssrc_;
  webrtc::RTCPSender& sender() { return rtcp_sender_; }
  webrtc::RTCPReceiver& receiver() { return rtcp_receiver_; }
  std::function<void(const uint8_t*, int)> on_rtcp_sent;

 private:
  void Put(bool rtcp, const void* data, int length) {
    auto p = static_cast<const uint8_t*>(data);
    link_->push_back({talk_base::Time() + delay_, name_ == 'B', rtcp, std::vector<uint8_t>(p, p + length)});
  }
  std::deque<InFlight>* link_;
  uint32_t delay_;
  uint16_t seq_ = 0;
  uint32_t packets_sent_ = 0, payload_sent_ = 0;
  webrtc::RTPReceiver rtp_receiver_;
  webrtc::RTCPSender rtcp_sender_;
  webrtc::RTCPReceiver rtcp_receiver_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string out_dir;
  int delay = 50, seconds = 10, lose_every = 37;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--out") out_dir = argv[i + 1];
    else if (a == "--delay") delay = std::atoi(argv[i + 1]);
    else if (a == "--seconds") seconds = std::atoi(argv[i + 1]);
    else if (a == "--lose-every") lose_every = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (out_dir.empty() || delay < 0 || seconds <= 0 || lose_every <= 0) {
    std::fprintf(stderr, "usage: rtcp_pair --out DIR [--delay MS] [--seconds S] [--lose-every N]\n");
    return 2;
  }
  talk_base::ScopedFakeClock clock(0, kWallBaseSeconds * talk_base::kNumNanosecsPerSec);
  clock.AdvanceTimeMillis(1000);
  std::tm local{};
  local.tm_year = 126;
  local.tm_mday = 1;
  pcap::ManualDumpClock dump_clock(static_cast<uint64_t>(kWallBaseSeconds) * 1000 + 1000, local);
  pcap::RtpFileWriter dump(out_dir, dump_clock);
  if (!dump.Open("rtcp_pair") || !dump.AddPeer("b")) return 1;
  std::printf("dump %s\n", dump.CurrentFile().c_str());

  std::deque<InFlight> link;
  Endpoint a('A', 0x0A0A0A0A, &link, static_cast<uint32_t>(delay));
  // B starts 300 ms later, so its reports go out between A's and name A's
  // latest sender report (a capture tool only matches the latest one).
  clock.AdvanceTimeMillis(300);
  dump_clock.Advance(300);
  Endpoint b('B', 0x0B0B0B0B, &link, static_cast<uint32_t>(delay));
  a.SetRemote(b.ssrc_);
  b.SetRemote(a.ssrc_);
  a.on_rtcp_sent = [&](const uint8_t* p, int n) {
    dump.WriteOutgoingPacket("b", true, reinterpret_cast<const char*>(p), static_cast<unsigned>(n), kIpA, kRtcpPort,
                             kIpB, kRtcpPort);
  };

  const uint32_t start = talk_base::Time();
  std::printf("start %llu\n", static_cast<unsigned long long>(dump_clock.UtcMs()));
  const uint16_t nack_list[] = {100, 101, 117, 118};
  const uint8_t probe[4] = {static_cast<uint8_t>(webrtc::kCapabilityRequestWord),
                            static_cast<uint8_t>(webrtc::kCapabilityRequestWord >> 8),
                            static_cast<uint8_t>(webrtc::kCapabilityRequestWord >> 16),
                            static_cast<uint8_t>(webrtc::kCapabilityRequestWord >> 24)};
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  for (uint32_t t = 0; t < static_cast<uint32_t>(seconds) * 1000; ++t) {
    const uint32_t now = start + t;
    // Deliveries first.
    while (!link.empty() && link.front().deliver_at <= now) {
      InFlight f = link.front();
      link.pop_front();
      Endpoint& to = f.to_a ? a : b;
      if (f.rtcp && f.to_a) {
        dump.WriteIncomingPacket("b", true, reinterpret_cast<const char*>(f.bytes.data()),
                                 static_cast<unsigned>(f.bytes.size()), kIpA, kRtcpPort, kIpB, kRtcpPort);
      }
      webrtc::RTCPPacketInfo info;
      to.Receive(f, now, &info);
      if (!f.rtcp) continue;
      if (info.reportBlock && info.roundTripTime > 0) std::printf("rtt %c %u %u\n", to.name_, t, info.roundTripTime);
      if (info.flags & webrtc::kInfoNack) {
        std::printf("nack %c", to.name_);
        for (uint16_t s : info.nackSequenceNumbers) std::printf(" %u", s);
        std::printf("\n");
      }
      if (info.flags & webrtc::kInfoRpsi) std::printf("rpsi %c %llu\n", to.name_, (unsigned long long)info.rpsiPictureId);
      if (info.flags & webrtc::kInfoSli) std::printf("sli %c %u\n", to.name_, info.sliPictureId);
      if (info.flags & webrtc::kInfoPli) std::printf("pli %c\n", to.name_);
      if (info.flags & webrtc::kInfoApp) {
        std::printf("app %c %u %u %zu\n", to.name_, info.appSubType, info.appName, info.appData.size());
      }
    }
    // Both send 20 ms PCMU; B loses some on the way to A.
    if (t % 20 == 0) {
      a.SendAudio(now, false);
      b.SendAudio(now, (t / 20) % static_cast<uint32_t>(lose_every) == 5);
    }
    // Scripted feedback from A.
    if (t == 3000) a.sender().SendRTCP(webrtc::kRtcpReport | webrtc::kRtcpNackFlag, 4, nack_list);
    if (t == 3200) a.sender().SendRTCP(webrtc::kRtcpReport | webrtc::kRtcpPliFlag | webrtc::kRtcpSliFlag, 0, nullptr, 5);
    if (t == 3400) a.sender().SendRTCP(webrtc::kRtcpReport | webrtc::kRtcpRpsiFlag, 0, nullptr, 0, 200, 120);
    if (t == 3600) a.sender().SetApplicationSpecificData(webrtc::kAppCapability, webrtc::kAppCapability, probe, 4);
    if (t == 3800) a.sender().SendApplicationSpecificDataNonCompound(webrtc::kAppMtu, webrtc::kAppMtu, five, 5);
    // The 10 ms tick of both sessions.
    if (t % 10 == 0) {
      for (Endpoint* e : {&a, &b}) {
        if (e->sender().TimeToSendRTCPReport(now)) e->sender().SendRTCP(webrtc::kRtcpReport);
      }
    }
    clock.AdvanceTimeMillis(1);
    dump_clock.Advance(1);
  }
  for (Endpoint* e : {&a, &b}) {
    uint16_t last = 0, avg = 0, mn = 0, mx = 0;
    e->receiver().GetRemoteRTT(&last, &avg, &mn, &mx);
    std::printf("summary %c rtt last=%u avg=%u min=%u max=%u fraction=%u\n", e->name_, last, avg, mn, mx,
                e->receiver().GetRemoteFractionLost());
  }
  // A leaves: B forgets A's round-trip state.
  a.sender().SendRTCP(webrtc::kRtcpReport | webrtc::kRtcpByeFlag);
  while (!link.empty()) {
    InFlight f = link.front();
    link.pop_front();
    if (!f.rtcp || f.to_a) continue;
    webrtc::RTCPPacketInfo info;
    b.Receive(f, f.deliver_at, &info);
  }
  std::printf("bye B %d\n", b.receiver().GetRemoteRTT(nullptr, nullptr, nullptr, nullptr) == 0 ? 1 : 0);
  dump.Close();
  return 0;
}
