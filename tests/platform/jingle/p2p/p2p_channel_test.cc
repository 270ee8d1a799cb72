// The ICE agent on real loopback sockets in virtual time: two transports
// connect through their host candidates, checks are authenticated (400, 401,
// 420, 430, no answer without FINGERPRINT), refusal rules per port kind, the
// writable-phase table, fast connect with virtual candidates and their
// adoption, and the time-outs that declare a connection lost.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "net/asyncsockets.h"
#include "p2p/p2ptransportchannel.h"
#include "p2p/portallocator.h"
#include "p2p/tcpport.h"
#include "p2p/transport.h"
#include "p2p/turnport.h"
#include "p2p/udpport.h"

namespace cricket {
namespace {

using talk_base::SocketAddress;

const char kChannel[] = "audio_rtp";

// One side: a loopback-only allocator and a transport with one channel.
struct Agent : public sigslot::has_slots<> {
  Agent(talk_base::Thread* thread, uint32_t flags) : allocator(thread, &networks) {
    networks.set_loopback_mode(BasicNetworkManager::LOOPBACK_ONLY);
    allocator.set_flags(flags);
    transport = std::make_unique<Transport>(&allocator);
    transport->SignalCandidatesReady.connect(this, &Agent::OnCandidates);
    transport->SignalWritableState.connect(this, &Agent::OnWritable);
    transport->SignalReadPacket.connect(this, &Agent::OnRead);
    channel = transport->CreateChannel(kChannel, 524288, 65536)->GetP2PChannel();
  }
  void OnCandidates(Transport*, const std::vector<Candidate>& c) { candidates.insert(candidates.end(), c.begin(), c.end()); }
  void OnWritable(Transport*, const std::string& name, bool writable, const Candidate& local, const Candidate&) {
    writable_events.push_back(writable);
    if (writable) selected_local = local;
  }
  void OnRead(Transport*, const std::string& name, const char* data, size_t size) { received.emplace_back(data, size); }

  BasicNetworkManager networks;
  BasicPortAllocator allocator;
  std::unique_ptr<Transport> transport;
  P2PTransportChannel* channel;
  std::vector<Candidate> candidates;
  std::vector<bool> writable_events;
  Candidate selected_local;
  std::vector<std::string> received;
};

// A bare UDP socket that sends hand-made checks and keeps the answers.
struct Prober : public sigslot::has_slots<> {
  Prober() : socket(talk_base::AsyncUDPSocket::Create(SocketAddress("127.0.0.1", 0))) {
    socket->SignalReadPacket.connect(this, &Prober::OnRead);
  }
  void OnRead(talk_base::AsyncPacketSocket*, const char* data, size_t size, const SocketAddress&) {
    answers.emplace_back(data, size);
  }
  std::unique_ptr<talk_base::AsyncUDPSocket> socket;
  std::vector<std::string> answers;
};

class P2PChannelTest : public ::testing::Test {
 protected:
  P2PChannelTest() : clock_(1000 * talk_base::kNumNanosecsPerMillisec) {}

  // Moves virtual time on in 10 ms steps, handling what became due and
  // whatever the loopback sockets delivered.
  void Run(int ms) {
    for (int t = 0; t < ms; t += 10) {
      clock_.AdvanceTimeMillis(10);
      for (int i = 0; i < 20; ++i) {
        // Loopback datagrams are in the receiver's buffer once sent, so a
        // zero wait picks them up.
        thread_.socketserver()->Wait(0, true);
        thread_.ProcessMessages(0);
      }
    }
  }
  bool RunUntil(const std::function<bool()>& done, int max_ms) {
    for (int t = 0; t < max_ms; t += 10) {
      if (done()) return true;
      Run(10);
    }
    return done();
  }
  void Exchange(Agent& from, Agent& to) {
    for (const Candidate& c : from.candidates) to.transport->OnRemoteCandidate(c);
  }
  static const Candidate* FirstOfType(const Agent& a, const std::string& type, const std::string& proto) {
    for (const Candidate& c : a.candidates)
      if (c.type() == type && c.protocol() == proto) return &c;
    return nullptr;
  }
  // A check to `target` as a peer would send it, with the knobs the tests
  // turn: sender fragment, password, and what to leave out or add.
  struct CheckSpec {
    std::string sender = "peerfrag";
    bool wrong_password = false;
    bool no_username = false;
    bool no_fingerprint = false;
    uint16_t extra_attribute = 0;
  };
  static std::string MakeCheck(const Candidate& target, const CheckSpec& spec) {
    StunMessage m;
    m.SetType(STUN_BINDING_REQUEST);
    m.GenerateTransactionID();
    if (!spec.no_username)
      m.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, target.username() + ":" + spec.sender));
    m.AddAttribute(std::make_unique<StunUInt64Attribute>(STUN_ATTR_ICE_CONTROLLING, 1));
    if (spec.extra_attribute)
      m.AddAttribute(std::make_unique<StunByteStringAttribute>(spec.extra_attribute, "xyzw"));
    m.AddMessageIntegrity(spec.wrong_password ? "not the password" : target.password());
    if (!spec.no_fingerprint) m.AddFingerprint();
    return m.ToBytes();
  }

  talk_base::ScopedFakeClock clock_;
  talk_base::AutoThread thread_;
};

TEST_F(P2PChannelTest, HostCandidatesConnectBothWaysAndOneSideNominates) {
  Agent a(&thread_, PORTALLOCATOR_DISABLE_TCP), b(&thread_, PORTALLOCATOR_DISABLE_TCP);
  a.transport->ConnectChannels(false);
  b.transport->ConnectChannels(false);
  Run(20);
  const Candidate* host = FirstOfType(a, LOCAL_PORT_TYPE, UDP_PROTOCOL_NAME);
  ASSERT_NE(nullptr, host);
  EXPECT_EQ(kChannel, host->name());
  EXPECT_EQ(kIceUfragLength, host->username().size());
  Exchange(a, b);
  Exchange(b, a);
  ASSERT_TRUE(RunUntil([&] { return a.channel->writable() && b.channel->writable(); }, 2000));
  EXPECT_EQ(LOCAL_PORT_TYPE, a.selected_local.type());
  EXPECT_EQ(UDP_PROTOCOL_NAME, a.selected_local.protocol());
  // The roles settle with one controlling side, whose pick the other takes.
  Run(1000);
  EXPECT_NE(a.channel->role().controlling, b.channel->role().controlling);
  P2PTransportChannel* controlled = a.channel->role().controlling ? b.channel : a.channel;
  ASSERT_NE(nullptr, controlled->best_connection());
  EXPECT_TRUE(controlled->best_connection()->nominated());
  EXPECT_EQ(PHASE_UDP, a.allocator.best_writable_phase());

  ASSERT_EQ(5, a.transport->SendTransportPacket(kChannel, "hello", 5));
  ASSERT_EQ(5, b.transport->SendTransportPacket(kChannel, "world", 5));
  Run(20);
  EXPECT_EQ(std::vector<std::string>{"world"}, a.received);
  EXPECT_EQ(std::vector<std::string>{"hello"}, b.received);
}

TEST_F(P2PChannelTest, ChecksAreAnsweredOnlyWhenAuthenticated) {
  Agent a(&thread_, PORTALLOCATOR_DISABLE_TCP);
  a.transport->ConnectChannels(false);
  a.channel->enable_unknown_turn_connections(true);
  Run(20);
  const Candidate* host = FirstOfType(a, LOCAL_PORT_TYPE, UDP_PROTOCOL_NAME);
  ASSERT_NE(nullptr, host);
  struct Case {
    const char* what;
    CheckSpec spec;
    int expected_code;  // 0: success answer, -1: no answer at all
  };
  CheckSpec wrong_pw, no_user, no_fp, unknown_attr, unknown_optional, known_peer;
  wrong_pw.wrong_password = true;
  no_user.no_username = true;
  no_fp.no_fingerprint = true;
  unknown_attr.extra_attribute = 0x7F31;
  unknown_optional.extra_attribute = 0xC001;
  const Case cases[] = {
      {"bad integrity", wrong_pw, STUN_ERROR_UNAUTHORIZED},
      {"no user name", no_user, STUN_ERROR_BAD_REQUEST},
      {"no fingerprint", no_fp, -1},
      {"unknown comprehension-required attribute", unknown_attr, STUN_ERROR_UNKNOWN_ATTRIBUTE},
      // Authenticated, but nobody sent candidates with this fragment, and a
      // host port makes no virtual candidates even with fast connect on.
      {"unknown user name", CheckSpec(), STUN_ERROR_STALE_CREDENTIALS},
      {"unknown optional attribute is fine (user still unknown)", unknown_optional, STUN_ERROR_STALE_CREDENTIALS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prober p;
    std::string check = MakeCheck(*host, c.spec);
    p.socket->SendTo(check.data(), check.size(), host->address());
    Run(20);
    if (c.expected_code < 0) {
      EXPECT_TRUE(p.answers.empty());
    } else {
      ASSERT_EQ(1u, p.answers.size());
      StunMessage answer;
      ASSERT_TRUE(answer.Read(p.answers[0]));
      EXPECT_EQ(c.expected_code, answer.GetErrorCodeValue());
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(p.answers[0].data());
      // Refusals of unauthenticated checks carry no integrity; the others
      // carry it under our password.
      bool authenticated = c.expected_code != STUN_ERROR_UNAUTHORIZED && c.expected_code != STUN_ERROR_BAD_REQUEST;
      EXPECT_EQ(authenticated, StunMessage::ValidateMessageIntegrity(bytes, p.answers[0].size(), host->password()));
      if (c.expected_code == STUN_ERROR_STALE_CREDENTIALS) {
        EXPECT_EQ("STALE CREDENTIALS", answer.GetErrorCode()->reason());
      }
      if (c.expected_code == STUN_ERROR_UNKNOWN_ATTRIBUTE) {
        auto* list = static_cast<const StunUInt16ListAttribute*>(answer.GetAttribute(STUN_ATTR_UNKNOWN_ATTRIBUTES));
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(std::vector<uint16_t>{0x7F31}, list->values());
      }
    }
    EXPECT_TRUE(a.channel->connections().empty());
    EXPECT_TRUE(a.channel->remote_candidates().empty());
  }

  // A peer whose candidates we have is let in from a new address
  // (peer-reflexive path), readable at once.
  Candidate peer;
  peer.set_name(kChannel);
  peer.set_protocol(UDP_PROTOCOL_NAME);
  peer.set_address(SocketAddress("127.0.0.1", 9));
  peer.set_username("knownfrag");
  peer.set_password("knownpassword-0123456789");
  peer.set_type(LOCAL_PORT_TYPE);
  a.transport->OnRemoteCandidate(peer);
  Prober p;
  CheckSpec known;
  known.sender = "knownfrag";
  std::string check = MakeCheck(*host, known);
  p.socket->SendTo(check.data(), check.size(), host->address());
  Run(20);
  ASSERT_FALSE(p.answers.empty());
  StunMessage answer;
  ASSERT_TRUE(answer.Read(p.answers[0]));
  EXPECT_EQ(STUN_BINDING_RESPONSE, answer.type());
  const StunAddressAttribute* mapped = answer.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
  ASSERT_NE(nullptr, mapped);
  EXPECT_EQ(p.socket->GetLocalAddress(), mapped->GetAddress());
  bool found = false;
  for (Connection* c : a.channel->connections())
    if (c->remote_candidate().address() == p.socket->GetLocalAddress()) found = c->readable();
  EXPECT_TRUE(found);
}

TEST_F(P2PChannelTest, HostileChecksNeitherCrashNorConnect) {
  Agent a(&thread_, PORTALLOCATOR_DISABLE_TCP);
  a.transport->ConnectChannels(false);
  a.channel->enable_unknown_turn_connections(true);
  Run(20);
  const Candidate* host = FirstOfType(a, LOCAL_PORT_TYPE, UDP_PROTOCOL_NAME);
  ASSERT_NE(nullptr, host);
  Prober p;
  CheckSpec spec;
  spec.sender = "knownfrag";
  const std::string good = MakeCheck(*host, spec);
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (size_t n = 0; n < good.size(); ++n) p.socket->SendTo(good.data(), n, host->address());
  for (int i = 0; i < 3000; ++i) {
    std::string bad = good;
    int flips = 1 + next() % 4;
    for (int f = 0; f < flips; ++f) bad[next() % bad.size()] ^= static_cast<char>(1 + next() % 255);
    p.socket->SendTo(bad.data(), bad.size(), host->address());
    if (i % 50 == 0) Run(10);
  }
  Run(50);
  // Whatever came back, nothing was let in.
  EXPECT_TRUE(a.channel->connections().empty());
  EXPECT_TRUE(a.channel->remote_candidates().empty());
  for (const std::string& answer : p.answers) {
    StunMessage m;
    ASSERT_TRUE(m.Read(answer));
    EXPECT_TRUE(IsStunErrorResponseType(m.type()));
  }
}

TEST_F(P2PChannelTest, PortsRefuseCandidatesOfKindsTheyDoNotTalkTo) {
  struct Row {
    const char* type;
    const char* proto;
    bool udp;            // UDP and STUN ports
    bool tcp_message;    // TCP port, candidate from signalling
    bool tcp_this_port;  // TCP port, check arrived on it
    bool turn;
  };
  const Row rows[] = {
      {"local", "udp", true, false, false, false},
      {"stun", "udp", true, false, false, false},
      {"turn", "udp", true, false, false, true},
      {"relay", "udp", false, false, false, false},
      {"relaypeer", "udp", false, false, false, false},
      {"relaypstn", "udp", false, false, false, false},
      {"local", "tcp", false, true, true, false},
      {"local", "ssltcp", false, true, false, false},
      {"relaypeer", "tcp", false, false, false, false},
      {"turn", "tcp", false, true, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.type) + "/" + r.proto);
    Candidate c;
    c.set_type(r.type);
    c.set_protocol(r.proto);
    EXPECT_EQ(r.udp, UDPPort::Accepts(c));
    EXPECT_EQ(r.tcp_message, TCPPort::Accepts(c, ORIGIN_MESSAGE, false));
    EXPECT_FALSE(TCPPort::Accepts(c, ORIGIN_MESSAGE, true));
    EXPECT_EQ(r.tcp_this_port, TCPPort::Accepts(c, ORIGIN_THIS_PORT, false));
    EXPECT_FALSE(TCPPort::Accepts(c, ORIGIN_OTHER_PORT, false));
    EXPECT_EQ(r.turn, TurnPort::Accepts(c));
  }

  // Through a real channel: "relaypeer" and "relaypstn" candidates make no
  // connection on any of its UDP, STUN or TCP ports.
  Agent a(&thread_, 0);
  a.allocator.set_stun_address(SocketAddress("127.0.0.1", 9));
  a.transport->ConnectChannels(false);
  Run(20);
  ASSERT_GE(a.channel->ports().size(), 2u);
  for (const char* type : {"relaypeer", "relaypstn"}) {
    for (const char* proto : {"udp", "tcp"}) {
      Candidate c;
      c.set_name(kChannel);
      c.set_type(type);
      c.set_protocol(proto);
      c.set_address(SocketAddress("127.0.0.1", 7));
      c.set_username(std::string(type) + proto);
      a.transport->OnRemoteCandidate(c);
    }
  }
  EXPECT_TRUE(a.channel->connections().empty());
}

TEST_F(P2PChannelTest, WritablePhaseTable) {
  struct Row {
    const char* type;
    const char* proto;
    int phase;
  };
  const Row rows[] = {
      {"local", "udp", 0},  {"local", "tcp", 3},     {"local", "ssltcp", 0}, {"stun", "udp", 0},
      {"relay", "udp", 2},  {"relay", "tcp", 3},     {"relay", "ssltcp", 4}, {"relaypeer", "udp", 2},
      {"relaypeer", "tcp", 3}, {"relaypeer", "ssltcp", 4}, {"turn", "udp", 1}, {"turn", "tcp", 1},
      {"relaypstn", "udp", 0}, {"local", "sctp", 0}, {"odd", "udp", 0},
  };
  for (const Row& r : rows) {
    Candidate c;
    c.set_type(r.type);
    c.set_protocol(r.proto);
    EXPECT_EQ(r.phase, WritablePhaseOf(c)) << r.type << "/" << r.proto;
  }
  BasicNetworkManager nm;
  BasicPortAllocator alloc(&thread_, &nm);
  EXPECT_EQ(-1, alloc.best_writable_phase());
  for (int phase : {3, 1, 4, 2}) alloc.UpdateWritablePhase(phase);
  EXPECT_EQ(1, alloc.best_writable_phase());
}

// A UDP port that calls itself a TURN port: fast connect is a rule of the
// channel, so any port of type "turn" shows it.
class FakeTurnPort : public UDPPort {
 public:
  FakeTurnPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory)
      : UDPPort(thread, factory, TURN_PORT_TYPE, "lo", 0x7F000001, 0, 0, "turnfragturnfrag",
                "turnpassword-0123456789ab") {
    set_name(kChannel);
    set_preference(kPreferenceTurnUdp);
  }
};

TEST_F(P2PChannelTest, FastConnectMakesVirtualCandidateThenAdoptsTheRealOne) {
  talk_base::BasicPacketSocketFactory factory;
  Agent caller(&thread_, PORTALLOCATOR_RELAY_ONLY | PORTALLOCATOR_DISABLE_TURN);
  Agent callee(&thread_, PORTALLOCATOR_DISABLE_TCP);
  caller.transport->ConnectChannels(false);
  callee.transport->ConnectChannels(false);
  FakeTurnPort turn(&thread_, &factory);
  turn.SignalUnknownAddress.connect(caller.channel, &P2PTransportChannel::OnUnknownAddress);
  turn.PrepareAddress();
  Run(20);
  ASSERT_EQ(1u, turn.candidates().size());
  // The callee has the caller's invite: its TURN candidate. The caller has
  // nothing of the callee yet.
  callee.transport->OnRemoteCandidate(turn.candidates()[0]);
  Run(300);
  // Fast connect off: refused with 430, nothing made.
  EXPECT_TRUE(caller.channel->connections().empty());
  EXPECT_TRUE(turn.connections().empty());
  EXPECT_FALSE(callee.channel->writable());

  caller.channel->enable_unknown_turn_connections(true);
  ASSERT_TRUE(RunUntil([&] { return callee.channel->writable(); }, 2000));
  ASSERT_EQ(1u, caller.channel->remote_candidates().size());
  const Candidate virt = caller.channel->remote_candidates()[0];
  EXPECT_EQ(kVirtualRemoteCandidatePassword, virt.password());
  EXPECT_EQ(TURN_PORT_TYPE, virt.type());
  EXPECT_EQ(UDP_PROTOCOL_NAME, virt.protocol());
  EXPECT_EQ(kChannel, virt.name());
  EXPECT_EQ(0u, virt.generation());
  ASSERT_EQ(1u, turn.connections().size());
  Connection* conn = turn.connections().begin()->second;
  EXPECT_TRUE(conn->remote_is_virtual());
  EXPECT_TRUE(conn->readable());

  // The peer's real candidate for that path: same name, protocol, address,
  // user name and type, with its password and generation.
  Candidate real = virt;
  real.set_password("the-real-password-abcdefgh");
  real.set_generation(1);
  EXPECT_TRUE(caller.channel->CreateConnection(&turn, real, nullptr, false));
  EXPECT_EQ(conn, turn.GetConnection(real.address()));
  EXPECT_EQ("the-real-password-abcdefgh", conn->remote_candidate().password());
  EXPECT_EQ(1u, conn->remote_candidate().generation());
  EXPECT_FALSE(conn->remote_is_virtual());
  // A differing candidate for the same address does not take it over.
  Candidate other = real;
  other.set_username("someoneelse");
  EXPECT_FALSE(caller.channel->CreateConnection(&turn, other, nullptr, false));

  // A second virtual path, then fast connect off: only that one goes.
  Prober p;
  CheckSpec spec;
  spec.sender = "secondfrag";
  std::string check = MakeCheck(turn.candidates()[0], spec);
  p.socket->SendTo(check.data(), check.size(), turn.candidates()[0].address());
  Run(20);
  EXPECT_EQ(2u, turn.connections().size());
  caller.channel->enable_unknown_turn_connections(false);
  Run(20);
  EXPECT_EQ(1u, turn.connections().size());
  EXPECT_EQ(conn, turn.GetConnection(real.address()));
  for (const Candidate& c : caller.channel->remote_candidates())
    EXPECT_NE(kVirtualRemoteCandidatePassword, c.password());
}

TEST_F(P2PChannelTest, BadIntegrityOnTurnPortWithFastConnectMakesNothing) {
  talk_base::BasicPacketSocketFactory factory;
  Agent caller(&thread_, PORTALLOCATOR_RELAY_ONLY | PORTALLOCATOR_DISABLE_TURN);
  caller.transport->ConnectChannels(false);
  FakeTurnPort turn(&thread_, &factory);
  turn.SignalUnknownAddress.connect(caller.channel, &P2PTransportChannel::OnUnknownAddress);
  turn.PrepareAddress();
  caller.channel->enable_unknown_turn_connections(true);
  Run(20);
  Prober p;
  CheckSpec spec;
  spec.wrong_password = true;
  std::string check = MakeCheck(turn.candidates()[0], spec);
  p.socket->SendTo(check.data(), check.size(), turn.candidates()[0].address());
  Run(20);
  ASSERT_EQ(1u, p.answers.size());
  StunMessage answer;
  ASSERT_TRUE(answer.Read(p.answers[0]));
  EXPECT_EQ(STUN_ERROR_UNAUTHORIZED, answer.GetErrorCodeValue());
  EXPECT_TRUE(turn.connections().empty());
  EXPECT_TRUE(caller.channel->remote_candidates().empty());
}

TEST_F(P2PChannelTest, LostPeerIsDeclaredWithinTheStatedTimeOuts) {
  auto a = std::make_unique<Agent>(&thread_, PORTALLOCATOR_DISABLE_TCP);
  auto b = std::make_unique<Agent>(&thread_, PORTALLOCATOR_DISABLE_TCP);
  a->transport->ConnectChannels(false);
  b->transport->ConnectChannels(false);
  Run(20);
  Exchange(*a, *b);
  Exchange(*b, *a);
  ASSERT_TRUE(RunUntil([&] { return a->channel->writable() && b->channel->writable(); }, 2000));
  Run(3000);  // settled: keep-alives only
  ASSERT_TRUE(a->channel->writable());
  size_t generations = a->channel->generations();

  b.reset();  // the peer vanishes without a word
  uint32_t lost = talk_base::Time();
  ASSERT_TRUE(RunUntil([&] { return !a->channel->writable(); }, 10000));
  int declared = talk_base::TimeDiff(talk_base::Time(), lost);
  // No sooner than 5 unanswered checks 5 s apart allow, no later than a
  // keep-alive interval plus that.
  EXPECT_GE(declared, kConnectionWriteConnectTimeoutMs);
  EXPECT_LE(declared, kWritablePingIntervalMs + kConnectionWriteConnectTimeoutMs + 2 * kPingIntervalMs);
  // Losing a path it had, the channel gathers again.
  EXPECT_EQ(generations + 1, a->channel->generations());
  ASSERT_EQ(2u, a->writable_events.size());
  EXPECT_FALSE(a->writable_events.back());
  // The dead connection goes once it timed out both ways.
  Run(kConnectionReadTimeoutMs);
  for (Connection* c : a->channel->connections()) EXPECT_NE(Connection::STATE_WRITABLE, c->write_state());
  bool old_gone = true;
  for (Connection* c : a->channel->connections()) old_gone = old_gone && c->local_candidate().generation() > 0;
  EXPECT_TRUE(old_gone);
}

}  // namespace
}  // namespace cricket
