// The peer transport in virtual time on real loopback sockets: when the
// channel counts as initialised (each server set-up and the PSTN relay's
// mode), holding candidates back, the release and pruning of candidates,
// channels named by the peer, the connection-state computation and the
// send and receive size rules.
#include "transport/jtransport/jtransport.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "transport/rtp_dump/rtp_file_writer.h"
#include "transport/zid_cache/ZIDCacheMem.h"

namespace voip {
namespace {

using cricket::Candidate;

// Keeps what the transport reports so that a test can read it between runs. It needs no lock,
// because the fixture hands the transport the test's own thread and the test itself pumps that
// thread.
class Recorder : public JTransportObserver {
 public:
  // Stamped with the fake clock, so a test can subtract its own start time from it. One entry is
  // added per call, so a size check of 1 also catches a second report.
  void OnTransportChannelInitialized(const std::string& peer) override { initialised_at.push_back(talk_base::Time()); }
  void OnTransportStateChanged(const std::string& peer, ConnectionState audio, const Candidate&, ConnectionState video,
                               const Candidate&) override {
    states.emplace_back(audio, video);
  }
  void OnTransportPacketReceived(const std::string& peer, bool audio, const char* data, size_t length) override {
    ++packets;
  }
  void OnTransportCandidateReady(const std::string& peer) override { ++candidate_ready; }
  void OnZRTPStateChanged(const std::string& peer, ZrtpSession::ZrtpState state, int code,
                          const std::string& sas) override {}

  std::vector<uint32_t> initialised_at;
  // The audio state is first in each pair and the video state second, with the latest report at
  // the back.
  std::vector<std::pair<ConnectionState, ConnectionState>> states;
  int packets = 0;
  int candidate_ready = 0;
};

// Owns what every transport of these tests borrows: thread, ZID cache, dump writer and settings.
// The transports are locals of the test bodies, so they are gone before these members are
// destroyed. The clock is declared first, so virtual time is in place before the thread and the
// rest are built, and it is removed last.
class JTransportTest : public ::testing::Test {
 protected:
  JTransportTest() : clock_(1000 * talk_base::kNumNanosecsPerMillisec), dump_("/tmp") {
    settings_.loopback_only = true;
    settings_.extra_allocator_flags = cricket::PORTALLOCATOR_DISABLE_TCP;
    settings_.zid_cache = &cache_;
  }
  // Moves virtual time on by `ms`, one millisecond per step, so a timer fires in its own
  // millisecond and not at the end of a large jump. In each step the sockets are polled without
  // blocking and the posted messages are run, five times over, because a message may send a
  // datagram whose arrival posts another message. Time stands still during those rounds.
  void Run(int ms) {
    for (int t = 0; t < ms; t += 1) {
      clock_.AdvanceTimeMillis(1);
      for (int i = 0; i < 5; ++i) {
        thread_.socketserver()->Wait(0, true);
        thread_.ProcessMessages(0);
      }
    }
  }
  // The transport gets the recorder by reference, so each test declares its Recorder before the
  // transport and thereby destroys it after.
  std::unique_ptr<JTransport> Make(Recorder* r) {
    return std::make_unique<JTransport>(thread_, *r, dump_, settings_);
  }
  talk_base::ScopedFakeClock clock_;
  talk_base::AutoThread thread_;
  ZIDCacheMem cache_;
  pcap::RtpFileWriter dump_;
  JTransportSettings settings_;
};

TEST(JTransportNames, ChannelNamesAndConnectionStates) {
  const char* names[] = {"audio_rtp", "video_rtp", "audio_rtcp", "video_rtcp"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(i, RtpChannelNameToIdx(names[i]));
    EXPECT_STREQ(names[i], RtpChannelName[i]);
  }
  // Only an exact match counts: a different case, a trailing space or a bare prefix gives -1.
  for (const char* other : {"", "audio", "AUDIO_RTP", "audio_rtp ", "data"}) EXPECT_EQ(-1, RtpChannelNameToIdx(other));

  struct Row {
    bool writable;
    const char* type;
    const char* proto;
    ConnectionState state;
  };
  // Writability is decided first: a "turn" candidate that isn't writable is still not connected.
  // Then the type goes before the protocol, so "relay" over tcp is Relay and not Tcp. Only the
  // remaining types are told apart by protocol, with ssltcp counted as Tcp.
  const Row rows[] = {
      {false, "local", "udp", ConnectionState_NotConnected}, {false, "turn", "udp", ConnectionState_NotConnected},
      {true, "local", "udp", ConnectionState_Udp},           {true, "stun", "udp", ConnectionState_Udp},
      {true, "local", "tcp", ConnectionState_Tcp},           {true, "local", "ssltcp", ConnectionState_Tcp},
      {true, "turn", "udp", ConnectionState_Relay},          {true, "relay", "tcp", ConnectionState_Relay},
      {true, "relaypeer", "udp", ConnectionState_Relay},
  };
  for (const Row& r : rows) {
    Candidate c;
    c.set_type(r.type);
    c.set_protocol(r.proto);
    EXPECT_EQ(r.state, ConnectionStateOf(r.writable, c)) << r.type << "/" << r.proto << " " << r.writable;
  }
}

TEST_F(JTransportTest, InitialisedAfterTheTimeOutOfItsServerSetUp) {
  struct Case {
    const char* what;
    std::string stun;
    bool relay;
    int due_ms;
  };
  // Servers that never answer: the time-out alone decides.
  const Case cases[] = {
      {"no servers", "", false, JTransport::kInitialTimeoutHostMs},
      {"STUN only", "127.0.0.1:9", false, JTransport::kInitialTimeoutStunMs},
      {"relays", "127.0.0.1:9", true, JTransport::kInitialTimeoutRelayMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    auto t = Make(&r);
    std::vector<cricket::RelayServerConfig> relays;
    // This case has the STUN server as well, so it also shows that the relay time-out is the one
    // that applies when both are set.
    if (c.relay) {
      relays.resize(1);
      relays[0].ports.emplace_back(talk_base::SocketAddress("127.0.0.1", 9), cricket::PROTO_UDP);
      relays[0].credentials = cricket::RelayCredentials("u", "p");
    }
    t->UpdateIceServer(c.stun, relays);
    Run(1);
    uint32_t start = talk_base::Time();
    ASSERT_TRUE(t->CreateTransportChannels("bob", false, false, talk_base::ProxyInfo()));
    // Brackets the time-out: with a due time of D ms, nothing may be reported by D - 2, and
    // exactly one report must exist by D + 2, stamped within 1 ms of D.
    Run(c.due_ms - 2);
    EXPECT_TRUE(r.initialised_at.empty());
    Run(4);
    ASSERT_EQ(1u, r.initialised_at.size());
    EXPECT_NEAR(c.due_ms, talk_base::TimeDiff(r.initialised_at[0], start), 1);
    // Nothing is held here, so the candidates are released along with the initialisation.
    EXPECT_EQ(1, r.candidate_ready);
  }
}

TEST_F(JTransportTest, HeldCandidatesWaitForThePeerOrAForcedConnect) {
  for (bool force : {false, true}) {
    Recorder r;
    auto t = Make(&r);
    // The third argument asks for holding: the channel is still initialised, but candidate-ready
    // stays at 0 until one of the two releases below.
    ASSERT_TRUE(t->CreateTransportChannels("bob", false, true, talk_base::ProxyInfo()));
    Run(1000);
    ASSERT_EQ(1u, r.initialised_at.size());
    EXPECT_EQ(0, r.candidate_ready);
    if (force) {
      t->ForceChannelConnect();
    } else {
      // The peer's candidates release the held ones.
      Candidate c;
      c.set_name("audio_rtp");
      c.set_protocol("udp");
      c.set_address(talk_base::SocketAddress("127.0.0.1", 9));
      c.set_username("peerfrag");
      c.set_password("peerpassword");
      c.set_type("local");
      t->ReceiveRemoteCandidates({c});
    }
    Run(10);
    EXPECT_EQ(1, r.candidate_ready) << (force ? "forced" : "peer's message");
  }
}

TEST_F(JTransportTest, CandidatesAreHandedOutOnceAsPendingAndAlwaysAsCurrent) {
  Recorder r;
  auto t = Make(&r);
  ASSERT_TRUE(t->CreateTransportChannels("bob", false, false, talk_base::ProxyInfo()));
  Run(50);
  std::vector<Candidate> pending, again, all;
  // With false the call hands out what is pending and empties it, so the second call gets nothing.
  // With true it lists the current candidates, including those already handed out.
  t->GetLocalCandidates(&pending, false);
  ASSERT_FALSE(pending.empty());
  for (const Candidate& c : pending) {
    EXPECT_EQ("audio_rtp", c.name());
    EXPECT_EQ(0u, c.generation());
  }
  t->GetLocalCandidates(&again, false);
  EXPECT_TRUE(again.empty());
  t->GetLocalCandidates(&all, true);
  EXPECT_EQ(pending.size(), all.size());
  // A new gathering (new servers after connecting) replaces the current
  // candidates with the newer generation.
  t->UpdateIceServer("", {});
  Run(300);
  all.clear();
  t->GetLocalCandidates(&all, true);
  ASSERT_FALSE(all.empty());
  // Not one candidate of generation 0 may remain, since the new gathering replaces the list and
  // doesn't add to it.
  for (const Candidate& c : all) EXPECT_EQ(1u, c.generation());
  EXPECT_GE(r.candidate_ready, 2);
}

TEST_F(JTransportTest, PeerNamedChannelsAreMadeAndOthersSkipped) {
  Recorder r;
  auto t = Make(&r);
  ASSERT_TRUE(t->CreateTransportChannels("bob", false, false, talk_base::ProxyInfo()));
  Run(50);
  size_t reports = r.states.size();
  std::vector<Candidate> list;
  // "screen_rtp" is none of the four channel names. It stands before "video_rtcp" to show that an
  // unknown name is passed over without ending the walk through the list.
  for (const char* name : {"audio_rtp", "video_rtp", "screen_rtp", "video_rtcp"}) {
    Candidate c;
    c.set_name(name);
    c.set_protocol("udp");
    c.set_address(talk_base::SocketAddress("127.0.0.1", 9));
    c.set_username(std::string("u") + name);
    c.set_password("p");
    c.set_type("local");
    list.push_back(c);
  }
  t->ReceiveRemoteCandidates(list);
  Run(10);
  EXPECT_TRUE(t->HasChannel(kVideoRtp));
  EXPECT_TRUE(t->HasChannel(kVideoRtcp));
  // No candidate named this channel, so it must not appear as a by-product of the others.
  EXPECT_FALSE(t->HasChannel(kAudioRtcp));
  // The new video channel is reported at once, not yet connected.
  ASSERT_GT(r.states.size(), reports);
  EXPECT_EQ(ConnectionState_NotConnected, r.states.back().second);
}

TEST_F(JTransportTest, PstnRelayModeIsInitialisedAtOnceWithoutTurnAndSendsNothingToItsCandidates) {
  Recorder r;
  auto t = Make(&r);
  std::vector<cricket::RelayServerConfig> relays(1);
  relays[0].ports.emplace_back(talk_base::SocketAddress("127.0.0.1", 9), cricket::PROTO_UDP);
  // A relay is configured on purpose, so that the missing TURN port below results from the PSTN
  // mode and not from a lack of servers.
  t->UpdateIceServer("", relays);
  ASSERT_TRUE(t->CreateTransportChannels("+15550100", true, true, talk_base::ProxyInfo()));
  // One millisecond is enough only if no time-out is waited for.
  Run(1);
  ASSERT_EQ(1u, r.initialised_at.size());
  EXPECT_TRUE(t->HasChannel(kAudioRtcp));
  EXPECT_TRUE(t->allocator()->flags() & cricket::PORTALLOCATOR_DISABLE_TURN);
  Run(2000);
  EXPECT_EQ(0, r.candidate_ready);
  std::vector<Candidate> all;
  t->GetLocalCandidates(&all, true);
  for (const Candidate& c : all) EXPECT_NE("turn", c.type());
  // Media before ZRTP is secure (or ever, without a peer) goes nowhere; too
  // short or too long packets are dropped before anything else.
  for (size_t n : {size_t(0), size_t(1), size_t(12), size_t(2048), size_t(4000)}) {
    std::vector<char> p(n, 0x55);
    // The first byte is set to RTP version 2 where the packet has more than one byte, which also
    // keeps the write off the empty vector.
    if (n > 1) p[0] = static_cast<char>(0x80);
    t->SendMediaPacket(true, p);
  }
  Run(10);
  EXPECT_EQ(0, r.packets);
}

}  // namespace
}  // namespace voip
