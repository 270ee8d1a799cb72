// Side A: one video manager with a session per peer; side B: two peers, each
// a manager with one session. Joined by links with a fixed delay and seeded
// loss, all on one kit thread in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "transport/rtp_rtcp/rtcp_parser.h"
#include "transport/rtp_rtcp/rtp_header_parser.h"
#include "transport/rtp_rtcp/rtp_rtcp_manager.h"

namespace webrtc {
namespace {

using Bytes = std::vector<uint8_t>;

struct Wire {
  uint32_t at;
  Bytes bytes;
};

// One direction between two sessions.
class Link : public Transport {
 public:
  Link(uint32_t delay, double loss, uint32_t seed) : delay_(delay), loss_(loss), rng_(seed) {}
  int SendRtpPacket(const void* d, int n) override { return Put(d, n, false); }
  int SendRTCPPacket(const void* d, int n) override { return Put(d, n, true); }
  // A bottleneck in front of the delay: a FIFO drained at `kbps` that drops
  // what arrives behind more than `limit_ms` of queue.
  void Shape(int kbps, uint32_t limit_ms) {
    kbps_ = kbps;
    limit_ms_ = limit_ms;
  }
  std::vector<Bytes> Due(uint32_t now) {
    std::vector<Bytes> out;
    while (!queue_.empty() && queue_.front().at <= now) {
      if (!RtpHeaderParser::IsRtcp(queue_.front().bytes.data(), queue_.front().bytes.size())) {
        queued_.erase(queued_.find(Seq(queue_.front().bytes)));
      }
      out.push_back(std::move(queue_.front().bytes));
      queue_.pop_front();
    }
    return out;
  }
  // The queue's length in ms of the bottleneck.
  double QueueMs() const { return busy_ > talk_base::Time() ? busy_ - talk_base::Time() : 0; }
  std::vector<Bytes> rtp, rtcp;  // everything offered, lost or not
  // Media sent again while an earlier copy was still queued here.
  int repeats_while_queued = 0;

 private:
  static uint16_t Seq(const Bytes& b) { return static_cast<uint16_t>(b[2] << 8 | b[3]); }
  int Put(const void* d, int n, bool is_rtcp) {
    auto p = static_cast<const uint8_t*>(d);
    Bytes b(p, p + n);
    (is_rtcp ? rtcp : rtp).push_back(b);
    // Loss applies to media only, so the feedback of the test always arrives.
    if (!is_rtcp && std::uniform_real_distribution<double>(0, 1)(rng_) < loss_) return n;
    const double now = talk_base::Time();
    double at = now;
    if (kbps_ > 0) {
      const double start = busy_ > now ? busy_ : now;
      if (start - now > limit_ms_) return n;
      busy_ = start + (n + 28) * 8.0 / kbps_;
      at = busy_;
    }
    if (!is_rtcp) {
      if (queued_.count(Seq(b))) repeats_while_queued++;
      queued_.insert(Seq(b));
    }
    queue_.push_back({static_cast<uint32_t>(at) + delay_, std::move(b)});
    return n;
  }
  uint32_t delay_;
  double loss_;
  std::mt19937 rng_;
  std::deque<Wire> queue_;
  int kbps_ = 0;
  uint32_t limit_ms_ = 0;
  double busy_ = 0;
  std::multiset<uint16_t> queued_;
};

struct VideoFeedback : public RtpVideoFeedback {
  void OnReceivedIntraFrameRequest() override { intra++; }
  void OnNackSent(int, uint32_t bytes) override { nack_bytes += bytes; }
  void OnNetworkChanged(uint32_t bps, uint16_t) override { rate = bps; }
  void OnSLIReceived(uint8_t) override {}
  void OnRPSIReceived(uint64_t id) override { rpsi.push_back(id); }
  int intra = 0;
  uint32_t nack_bytes = 0, rate = 0;
  std::vector<uint64_t> rpsi;
};

// A peer on side B: its own manager and session, and what it received.
struct Peer {
  Peer(talk_base::Thread* t, uint32_t seed, double loss)
      : manager(false, t), to_a(20, 0, seed), session(manager.CreateRtpRtcpChannel(0, 300, 30, 2000)) {
    session->RegisterSendTransport(&to_a);
    session->SetSendingStatus(true);
  }
  RtpRtcpMgr manager;
  Link to_a;
  RtpRtcpImpl* session;
  std::map<uint16_t, uint32_t> seq_ts;  // received: sequence number -> timestamp
  uint32_t ssrc = 0;
  int highest = -1;
};

class SessionPair : public ::testing::Test {
 protected:
  void SetUpPair(double loss, bool udp_control) {
    udp_control_ = udp_control;
    clock_.AdvanceTimeMillis(1000);
    a_ = std::make_unique<RtpRtcpMgr>(false, &thread_);
    a_->RegisterRtpVideoFeedback(&feedback_);
    for (int i = 0; i < 2; ++i) {
      peers_.push_back(std::make_unique<Peer>(&thread_, 10 + i, loss));
      to_b_.push_back(std::make_unique<Link>(20, loss, 100 + i));
      sessions_.push_back(a_->CreateRtpRtcpChannel(i, 300, 30, 2000));
      sessions_[i]->RegisterSendTransport(to_b_[i].get());
      sessions_[i]->SetSendingStatus(true);
      if (udp_control) {
        sessions_[i]->SetJitterBufferFlags(1);
        peers_[i]->session->SetJitterBufferFlags(1);
      }
    }
  }

  // A frame of `nals` NAL units of `size` bytes each, every 33 ms.
  void SendFrame(uint32_t index, int nals, size_t size) {
    Bytes stream;
    for (int n = 0; n < nals; ++n) {
      stream.insert(stream.end(), {0, 0, 0, 1, static_cast<uint8_t>(index == 0 && n == 0 ? 0x65 : 0x41)});
      for (size_t i = 1; i < size; ++i) stream.push_back(static_cast<uint8_t>(0x10 + (i + index) % 200));
    }
    RTPVideoTypeHeader h;
    h.pictureId = static_cast<uint16_t>(index & 0x7FFF);
    h.frameType = index == 0 ? kVideoFrameKey : kVideoFrameDelta;
    RTPFragmentationHeader none;
    a_->SendOutgoingData_Video(kH264PayloadType, index * 3000, stream.data(), static_cast<uint32_t>(stream.size()),
                               none, h);
  }

  // Runs `ms` of virtual time; every 20 ms each peer's receive side reports
  // like the video stream decoder does: the newest packet up to which it has
  // everything and, without the UDP congestion control, its missing ones.
  void Run(uint32_t ms, uint32_t* next_frame, uint32_t frames_until, int nals, size_t size) {
    for (uint32_t t = 0; t < ms; ++t) {
      const uint32_t now = talk_base::Time();
      if (*next_frame < frames_until && (now - 1000) % 33 == 0) SendFrame((*next_frame)++, nals, size);
      for (size_t i = 0; i < peers_.size(); ++i) {
        Peer& p = *peers_[i];
        for (Bytes& b : to_b_[i]->Due(now)) Deliver(p.session, b, now, &p);
        for (Bytes& b : p.to_a.Due(now)) Deliver(sessions_[i], b, now, nullptr);
        if ((now - 1000) % 20 == 0 && p.highest >= 0) {
          VideoStreamState state;
          int contiguous = -1;
          while (p.seq_ts.count(static_cast<uint16_t>(contiguous + 1))) contiguous++;
          for (int s = 0; !udp_control_ && s <= p.highest && state.nackCount < VideoStreamState::kMaxNackCount;
               ++s) {
            if (!p.seq_ts.count(static_cast<uint16_t>(s))) state.nackList[state.nackCount++] = static_cast<uint16_t>(s);
          }
          state.lastDecodedSequenceNumber = contiguous;
          p.session->UpdateRtcpState(&state, kH264PayloadType, now);
        }
      }
      thread_.ProcessMessages(0);
      clock_.AdvanceTimeMillis(1);
    }
  }

  // Runs `ms` with a source that follows the rate the manager gives the
  // encoder: every 33 ms a frame of three NAL units of that rate's share.
  void RunAtTarget(uint32_t ms, uint32_t* next_frame) {
    for (uint32_t t = 0; t < ms; t += 33) {
      const uint32_t rate = feedback_.rate ? feedback_.rate : 300000;
      Run(33, next_frame, *next_frame + 1, 3, std::max<size_t>(rate / 8 / 30 / 3, 50));
    }
  }

  void Deliver(RtpRtcpImpl* to, const Bytes& b, uint32_t now, Peer* peer) {
    bool new_ssrc = false, sr = false;
    WebRtcRTPHeader header;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    NTPTimers ntp;
    to->IncomingRtpPacket(b.data(), static_cast<uint16_t>(b.size()), now, new_ssrc, header, &payload, &length, ntp,
                          sr);
    if (!peer || RtpHeaderParser::IsRtcp(b.data(), b.size())) return;
    peer->seq_ts[header.header.sequenceNumber] = header.header.timestamp;
    peer->ssrc = header.header.ssrc;
    peer->highest = std::max(peer->highest, static_cast<int>(header.header.sequenceNumber));
  }

  static int CountApp(const std::vector<Bytes>& packets, uint8_t subtype) {
    int n = 0;
    for (const Bytes& b : packets) {
      std::vector<RtcpItem> items;
      RtcpParser::Parse(b.data(), b.size(), &items);
      for (const RtcpItem& i : items) n += i.kind == RtcpItem::kApp && i.subtype == subtype;
    }
    return n;
  }
  static int CountNack(const std::vector<Bytes>& packets) {
    int n = 0;
    for (const Bytes& b : packets) {
      std::vector<RtcpItem> items;
      RtcpParser::Parse(b.data(), b.size(), &items);
      for (const RtcpItem& i : items) n += i.kind == RtcpItem::kNack;
    }
    return n;
  }

  talk_base::ScopedFakeClock clock_;
  talk_base::AutoThread thread_;
  bool udp_control_ = false;
  VideoFeedback feedback_;
  std::unique_ptr<RtpRtcpMgr> a_;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::vector<std::unique_ptr<Link>> to_b_;
  std::vector<RtpRtcpImpl*> sessions_;
};

TEST_F(SessionPair, OnePacketisationEveryPeerItsOwnSsrc) {
  SetUpPair(0, false);
  uint32_t next = 0;
  Run(3000, &next, 60, 2, 700);
  ASSERT_GT(peers_[0]->seq_ts.size(), 100u);
  EXPECT_EQ(peers_[0]->seq_ts, peers_[1]->seq_ts) << "same sequence numbers and timestamps";
  EXPECT_NE(peers_[0]->ssrc, peers_[1]->ssrc);
  EXPECT_EQ(peers_[0]->ssrc, sessions_[0]->LocalSSRC());
  EXPECT_EQ(peers_[1]->ssrc, sessions_[1]->LocalSSRC());
  // Capability probes go until answered; MTU probes climb.
  EXPECT_GE(CountApp(to_b_[0]->rtcp, kAppCapability), 1);
  EXPECT_GE(CountApp(to_b_[0]->rtcp, kAppMtu), 3);
  EXPECT_GE(CountApp(peers_[0]->to_a.rtcp, kAppCapability), 1) << "the answer";
  // Destroying the last sessions stops the tick; the manager stays usable.
  a_->DestroyRtpRtcpChannel(0);
  a_->DestroyRtpRtcpChannel(1);
  EXPECT_FALSE(a_->Sending());
}

// One packetisation for both peers: every packet leaves room for the larger
// of their paths' overheads within the MTU (1400 until probed), and an
// overhead past the most a path adds is taken as that most.
TEST_F(SessionPair, PacketsLeaveRoomForThePathsOverhead) {
  SetUpPair(0, false);
  const struct {
    uint16_t first, second;
    size_t longest;
  } cases[] = {{0, 0, 1372}, {49, 10, 1323}, {0, 10, 1362}, {1000, 0, 1172}};
  uint32_t next = 0;
  for (const auto& c : cases) {
    sessions_[0]->SetTransportOverhead(c.first);
    sessions_[1]->SetTransportOverhead(c.second);
    const size_t from = to_b_[0]->rtp.size();
    Run(200, &next, next + 3, 1, 6000);
    size_t longest = 0;
    for (size_t i = from; i < to_b_[0]->rtp.size(); ++i) longest = std::max(longest, to_b_[0]->rtp[i].size());
    EXPECT_EQ(longest, c.longest) << c.first << " " << c.second;
  }
}

TEST_F(SessionPair, UdpCongestionControlAcknowledgesWithoutNack) {
  SetUpPair(0.05, true);
  uint32_t next = 0;
  RunAtTarget(6000, &next);
  Run(1500, &next, 0, 3, 900);  // drain
  EXPECT_GT(CountApp(peers_[0]->to_a.rtcp, kAppUdpControl), 20) << "acknowledgement reports flow";
  EXPECT_EQ(CountNack(peers_[0]->to_a.rtcp), 0) << "no RTCP NACK under the congestion control";
  // What was lost came again through the congestion control's selection.
  for (auto& p : peers_) {
    std::set<uint16_t> missing;
    for (int s = 0; s <= p->highest; ++s) {
      if (!p->seq_ts.count(static_cast<uint16_t>(s))) missing.insert(static_cast<uint16_t>(s));
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " packets never arrived";
  }
  EXPECT_EQ(feedback_.intra, 0) << "every loss repaired: no key picture asked for";
  int mode = 0;
  a_->HaveCongestion(&mode);
  EXPECT_EQ(mode, 1);
}

// A source that keeps sending about 500 kbit/s while the target has backed
// away to near 100 (what a queue at a bottleneck does to a call for a few
// seconds), on a path losing a fifth of the video: what the congestion
// control sends again is charged to the target rate with the pictures, so
// the repeats stay within what the pictures left of it plus the budget's
// headroom and burst, and the older ones are given up. (Sent without a
// budget they were a quarter of the pictures' bytes: more than the target.)
TEST_F(SessionPair, RepeatsShareTheTargetRate) {
  SetUpPair(0.2, true);
  uint32_t next = 0;
  uint64_t target_bytes = 0;
  for (int step = 0; step < 80; ++step) {
    Run(99, &next, 1000, 3, 700);
    target_bytes += sessions_[0]->GetTargetSendBitrateKbit(talk_base::Time()) * 99 / 8;
  }
  std::set<uint16_t> seen;
  uint64_t first = 0, repeated = 0;
  for (const Bytes& b : to_b_[0]->rtp) {
    const uint16_t seq = static_cast<uint16_t>(b[2] << 8 | b[3]);
    (seen.insert(seq).second ? first : repeated) += b.size();
  }
  EXPECT_GT(repeated, 0u) << "losses are still repaired";
  const uint64_t left = target_bytes > first ? target_bytes - first : 0;
  EXPECT_LE(repeated, left + target_bytes / 4 + target_bytes / 8)
      << "first " << first << " repeated " << repeated << " target " << target_bytes;
  // A repeat given up never reaches the receiver: the encoder is asked for a
  // key picture at once instead of the receiver stalling until it asks.
  BwEstimatorStatisticReport report;
  VideoRetransmitStatistics retransmit;
  sessions_[0]->GetVideoBwStatReport(report, retransmit);
  ASSERT_GT(retransmit.droppedOverBudget, 0u);
  EXPECT_GT(feedback_.intra, 0);
}

// The encoder refuses a key request that follows its last one too soon, and
// after a burst the picture given up may be the very key picture that request
// brought; so the session asks again every tick until a key picture is
// started, and then stops asking.
TEST_F(SessionPair, GivenUpRepeatAsksUntilAKeyPictureStarts) {
  SetUpPair(0.2, true);
  uint32_t next = 0;
  for (int step = 0; step < 30; ++step) Run(99, &next, 1000, 3, 700);
  BwEstimatorStatisticReport report;
  VideoRetransmitStatistics retransmit;
  sessions_[0]->GetVideoBwStatReport(report, retransmit);
  ASSERT_GT(retransmit.droppedOverBudget, 0u);
  // No picture is sent from here on: nothing new can be given up.
  Run(1000, &next, 0, 3, 700);
  const int before = feedback_.intra;
  Run(200, &next, 0, 3, 700);
  EXPECT_GE(feedback_.intra - before, 15) << "no key picture started: still asking every tick";
  a_->OnIdrFrame(false);
  const int started = feedback_.intra;
  Run(500, &next, 0, 3, 700);
  EXPECT_EQ(feedback_.intra, started) << "a key picture is on its way: no more requests";
}

TEST_F(SessionPair, NackRepairsLossAndRateFollows) {
  SetUpPair(0.05, false);
  uint32_t next = 0;
  Run(6000, &next, 150, 3, 900);
  Run(2000, &next, 150, 3, 900);
  EXPECT_GT(CountNack(peers_[0]->to_a.rtcp), 0);
  EXPECT_GT(feedback_.nack_bytes, 0u);
  for (auto& p : peers_) {
    int missing = 0;
    for (int s = 0; s <= p->highest; ++s) missing += !p->seq_ts.count(static_cast<uint16_t>(s));
    EXPECT_EQ(missing, 0);
  }
  EXPECT_GE(feedback_.rate, 30000u) << "the encoder hears a target rate";
  int mode = 0;
  a_->HaveCongestion(&mode);
  EXPECT_EQ(mode, -1);
}

// A queue of a second at a 300 kbit/s bottleneck, fed for 3 s at about
// 500 kbit/s by a source that does not listen, so it fills and drops: the
// receiver NACKs every missing packet again every 20 ms. A packet is sent again only
// once its last copy can have reached the receiver, never while that copy is
// still queued (timed by a round trip that lagged the queue, each loss went
// out again every 300 ms, several times over, behind its own repeats); what
// the send budget cannot cover is given up, with one key-picture request
// until a key picture starts.
TEST_F(SessionPair, NackRepeatsNothingStillQueued) {
  SetUpPair(0, false);
  for (auto& link : to_b_) link->Shape(300, 1000);
  uint32_t next = 0;
  Run(3000, &next, 90, 3, 700);
  Run(5000, &next, 90, 3, 700);
  std::set<uint16_t> seen;
  uint64_t first = 0, repeated = 0;
  for (const Bytes& b : to_b_[0]->rtp) {
    const uint16_t seq = static_cast<uint16_t>(b[2] << 8 | b[3]);
    (seen.insert(seq).second ? first : repeated) += b.size();
  }
  EXPECT_GT(repeated, 0u) << "losses are still repaired";
  EXPECT_EQ(to_b_[0]->repeats_while_queued, 0) << "first " << first << " repeated " << repeated;
  EXPECT_EQ(to_b_[1]->repeats_while_queued, 0);
  // Each session asks once for what it gave up.
  auto giving_up = [this] {
    int n = 0;
    for (RtpRtcpImpl* session : sessions_) {
      BwEstimatorStatisticReport report;
      VideoRetransmitStatistics retransmit;
      session->GetVideoBwStatReport(report, retransmit);
      EXPECT_GT(retransmit.resent, 0u);
      EXPECT_GT(retransmit.nackInFlight, 0u) << "NACKs listed copies still on their way";
      n += retransmit.droppedOverBudget > 0;
    }
    return n;
  };
  const int gave_up = giving_up();
  ASSERT_GT(gave_up, 0);
  EXPECT_EQ(feedback_.intra, gave_up) << "one request for all that was given up";
  a_->OnIdrFrame(false);
  Run(3000, &next, 180, 3, 700);
  EXPECT_EQ(feedback_.intra - gave_up, giving_up()) << "given up again after the key picture started: asked again";
}

// A source that follows the rate it is given, at a 150 kbit/s bottleneck
// with room for two seconds of queue: the reports show the link delivering
// less than was sent and the round trip growing, and the target comes down
// to what was delivered, so the queue drains and stays short and nothing is
// lost (the loss-based control alone let it fill, then cut only on its
// drops). Side A sends to both peers, each through its own bottleneck.
TEST_F(SessionPair, NackTargetFollowsDeliveryDown) {
  SetUpPair(0, false);
  for (auto& link : to_b_) link->Shape(150, 2000);
  uint32_t next = 0;
  double worst_late_queue = 0;
  for (int step = 0; step < 600; ++step) {
    RunAtTarget(33, &next);
    if (step >= 300) worst_late_queue = std::max(worst_late_queue, to_b_[0]->QueueMs());
  }
  EXPECT_LT(worst_late_queue, 300) << "the queue drained";
  EXPECT_LE(sessions_[0]->GetTargetSendBitrateKbit(talk_base::Time()), 150u);
  EXPECT_GE(feedback_.rate, 50000u) << "and the rate still uses most of the link";
}

TEST_F(SessionPair, ReferencePictureReportedOnceEveryPeerAcknowledged) {
  SetUpPair(0, false);
  uint32_t next = 0;
  Run(200, &next, 3, 1, 300);
  a_->onReceivedReferencePictureSelectionIndication(0, 1);
  EXPECT_TRUE(feedback_.rpsi.empty()) << "one of two peers";
  a_->onReceivedReferencePictureSelectionIndication(1, 1);
  EXPECT_EQ(feedback_.rpsi, std::vector<uint64_t>({1}));
  // Picture 2 acknowledged by channel 0; channel 1 departs: reported once.
  a_->onReceivedReferencePictureSelectionIndication(0, 2);
  a_->DestroyRtpRtcpChannel(1);
  EXPECT_EQ(feedback_.rpsi, std::vector<uint64_t>({1, 2}));
  a_->onReceivedReferencePictureSelectionIndication(0, 2);
  EXPECT_EQ(feedback_.rpsi.size(), 2u);
}

}  // namespace
}  // namespace webrtc

namespace webrtc {
namespace {

// Under the UDP congestion control the send window starts at 3 packets, so
// the first pictures are mostly held back and released by the peer's
// acknowledgements. What the window releases must leave behind the rest of
// its picture, and the next picture behind it: sent at once, the released
// packets overtook those still in the pacer, and a next picture sent at
// once overtook the held ones; either way the receiver took a picture for
// one that came late (and added its retransmission allowance to the render
// delay for seconds). So every packet leaves, the first time, in sequence
// order.
TEST_F(SessionPair, HeldBackPacketsAndTheNextPicturesLeaveInSequence) {
  SetUpPair(0, true);
  uint32_t next = 0;
  Run(1000, &next, 30, 24, 1000);  // pictures of 24 packets: beyond the early windows
  Run(3000, &next, 30, 24, 1000);  // drain
  for (size_t i = 0; i < to_b_.size(); ++i) {
    std::set<uint16_t> seen;
    int out_of_order = 0, first_sends = 0, last = -1;
    for (const Bytes& b : to_b_[i]->rtp) {
      const uint16_t seq = static_cast<uint16_t>(b[2] << 8 | b[3]);
      if (!seen.insert(seq).second) continue;
      first_sends++;
      if (last >= 0 && static_cast<int16_t>(static_cast<uint16_t>(seq - last)) < 0) out_of_order++;
      last = seq;
    }
    EXPECT_EQ(first_sends, 30 * 24) << "peer " << i << ": every packet went";
    EXPECT_EQ(out_of_order, 0) << "peer " << i << ": packets that overtook an earlier one";
  }
}

}  // namespace
}  // namespace webrtc
