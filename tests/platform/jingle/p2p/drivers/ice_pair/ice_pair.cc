// ice_pair: two ICE agents of the kit (a caller and a callee) on loopback,
// with a real TURN server, in one of these scenarios:
//
//   host         host candidates only; then two hand-made checks to the
//                caller's host port: one from an unknown user (430) and one
//                with bad integrity (401)
//   relay        relayed candidates only (host and STUN ones withheld)
//   fastconnect  the callee (relayed only) checks the caller's TURN port
//                before the caller has its candidates: a virtual remote
//                candidate and a connection appear; the callee's real
//                candidates then arrive and are adopted. Then, with fast
//                connect on again, a check with bad integrity reaches the
//                caller's TURN port: 401 and nothing made
//
//   ice_pair --scenario NAME [--turn HOST:PORT --user NAME --password-file FILE]
//
// Prints one "key: value" line per fact and "ok ..."/"FAIL ..." per check,
// and the set-up time (first check to both sides writable) in "setup_ms".
// Exit status 0 only when every check held. The password is read from a
// file and never printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/thread.h"
#include "base/timeutils.h"
#include "net/asyncsockets.h"
#include "p2p/p2ptransportchannel.h"
#include "p2p/portallocator.h"
#include "p2p/transport.h"
#include "support/pair/pair.h"

using cricket::Candidate;
using talk_base::SocketAddress;

namespace {

const char kChannel[] = "audio_rtp";
talk_base::Thread* g_thread = nullptr;
using pair_support::Check;
using pair_support::Fact;

bool WaitFor(const std::function<bool()>& done, int ms) { return pair_support::PumpFor(*g_thread, done, ms, 20); }

std::string Describe(const Candidate& c) {
  return c.type() + " " + c.protocol() + " " + c.address().ToString() + " gen " + std::to_string(c.generation());
}

struct Agent : public sigslot::has_slots<> {
  Agent(const std::string& role, uint32_t flags, const cricket::RelayServerConfigs& relays)
      : name(role), allocator(g_thread, &networks) {
    networks.set_loopback_mode(cricket::BasicNetworkManager::LOOPBACK_ONLY);
    allocator.set_flags(flags | cricket::PORTALLOCATOR_DISABLE_TCP);
    allocator.SetRelays(relays);
    transport = std::make_unique<cricket::Transport>(&allocator);
    transport->SignalCandidatesReady.connect(this, &Agent::OnCandidates);
    transport->SignalWritableState.connect(this, &Agent::OnWritable);
    transport->SignalReadPacket.connect(this, &Agent::OnRead);
    channel = transport->CreateChannel(kChannel, 524288, 65536)->GetP2PChannel();
    transport->ConnectChannels(false);
  }
  void OnCandidates(cricket::Transport*, const std::vector<Candidate>& c) {
    for (const Candidate& x : c) Fact(name + " candidate", Describe(x));
    candidates.insert(candidates.end(), c.begin(), c.end());
  }
  void OnWritable(cricket::Transport*, const std::string&, bool writable, const Candidate& local,
                  const Candidate& remote) {
    if (writable && !writable_at) writable_at = talk_base::Time();
    Fact(name + " writable", std::string(writable ? "yes " : "no ") + local.type() + "/" + local.protocol() +
                                 " -> " + remote.type() + "/" + remote.protocol() + " " +
                                 remote.address().ToString());
    if (writable) route = local.type() + "->" + remote.type();
  }
  void OnRead(cricket::Transport*, const std::string&, const char* data, size_t size) { ++received; }
  bool Has(const std::string& type) const {
    for (const Candidate& c : candidates)
      if (c.type() == type) return true;
    return false;
  }
  const Candidate* Find(const std::string& type) const {
    for (const Candidate& c : candidates)
      if (c.type() == type) return &c;
    return nullptr;
  }
  void Give(const Agent& from) {
    for (const Candidate& c : from.candidates) transport->OnRemoteCandidate(c);
  }

  std::string name;
  cricket::BasicNetworkManager networks;
  cricket::BasicPortAllocator allocator;
  std::unique_ptr<cricket::Transport> transport;
  cricket::P2PTransportChannel* channel;
  std::vector<Candidate> candidates;
  uint32_t writable_at = 0;
  std::string route;
  int received = 0;
};

// Sends a hand-made check from its own socket and keeps the answers.
struct Prober : public sigslot::has_slots<> {
  Prober() : socket(talk_base::AsyncUDPSocket::Create(SocketAddress("127.0.0.1", 0))) {
    socket->SignalReadPacket.connect(this, &Prober::OnRead);
  }
  void OnRead(talk_base::AsyncPacketSocket*, const char* data, size_t size, const SocketAddress&) {
    cricket::StunMessage m;
    if (m.Read(reinterpret_cast<const uint8_t*>(data), size)) answers.push_back(std::move(m));
  }
  void SendCheck(const Candidate& to, const std::string& sender, const std::string& password) {
    cricket::StunMessage m;
    m.SetType(cricket::STUN_BINDING_REQUEST);
    m.GenerateTransactionID();
    m.AddAttribute(std::make_unique<cricket::StunByteStringAttribute>(cricket::STUN_ATTR_USERNAME,
                                                                      to.username() + ":" + sender));
    m.AddAttribute(std::make_unique<cricket::StunUInt64Attribute>(cricket::STUN_ATTR_ICE_CONTROLLING, 7));
    m.AddMessageIntegrity(password);
    m.AddFingerprint();
    std::string bytes = m.ToBytes();
    socket->SendTo(bytes.data(), bytes.size(), to.address());
  }
  // Sends until an answer comes (datagrams over a relay may need a retry).
  int Ask(const Candidate& to, const std::string& sender, const std::string& password) {
    for (int i = 0; i < 10 && answers.empty(); ++i) {
      SendCheck(to, sender, password);
      WaitFor([&] { return !answers.empty(); }, 300);
    }
    return answers.empty() ? 0 : answers.back().GetErrorCodeValue();
  }
  std::unique_ptr<talk_base::AsyncUDPSocket> socket;
  std::vector<cricket::StunMessage> answers;
};

bool BothWritable(Agent& a, Agent& b, int ms) {
  return WaitFor([&] { return a.channel->writable() && b.channel->writable(); }, ms);
}

void ReportSetup(Agent& a, Agent& b) {
  uint32_t first = a.channel->first_check_time();
  if (!a.channel->checked() || (b.channel->checked() && talk_base::TimeDiff(b.channel->first_check_time(), first) < 0))
    first = b.channel->first_check_time();
  uint32_t last = talk_base::TimeDiff(a.writable_at, b.writable_at) > 0 ? a.writable_at : b.writable_at;
  Fact("setup_ms", std::to_string(talk_base::TimeDiff(last, first)));
}

// The controlled side takes the controlling side's nomination.
void CheckNomination(Agent& a, Agent& b) {
  auto nominated = [&] {
    Agent& controlled = a.channel->role().controlling ? b : a;
    cricket::Connection* best = controlled.channel->best_connection();
    return a.channel->role().controlling != b.channel->role().controlling && best && best->nominated();
  };
  bool ok = WaitFor(nominated, 3000);
  Fact("controlling", a.channel->role().controlling ? a.name : b.name);
  Check(ok, "one side controls and the other uses the connection it nominated");
}

void ExchangeData(Agent& a, Agent& b) {
  const int kPackets = 20;
  for (int i = 0; i < kPackets; ++i) {
    char packet[160];
    memset(packet, 0x80 + i, sizeof(packet));
    a.transport->SendTransportPacket(kChannel, packet, sizeof(packet));
    b.transport->SendTransportPacket(kChannel, packet, sizeof(packet));
    WaitFor([] { return false; }, 5);
  }
  WaitFor([&] { return a.received >= kPackets && b.received >= kPackets; }, 2000);
  Check(a.received == kPackets && b.received == kPackets,
        "data both ways (" + std::to_string(b.received) + " and " + std::to_string(a.received) + " of " +
            std::to_string(kPackets) + ")");
}

int RunHost() {
  cricket::RelayServerConfigs none;
  Agent caller("caller", 0, none), callee("callee", 0, none);
  WaitFor([&] { return caller.Has("local") && callee.Has("local"); }, 2000);
  caller.Give(callee);
  callee.Give(caller);
  Check(BothWritable(caller, callee, 5000), "both sides writable");
  ReportSetup(caller, callee);
  Check(caller.route == "local->local" && callee.route == "local->local", "host path on both sides");
  CheckNomination(caller, callee);
  ExchangeData(caller, callee);

  const Candidate* host = caller.Find("local");
  size_t connections = caller.channel->connections().size();
  Prober stranger;
  int code = stranger.Ask(*host, "nobodyknowsme", host->password());
  Fact("unknown-user answer", std::to_string(code));
  Check(code == cricket::STUN_ERROR_STALE_CREDENTIALS && stranger.answers.back().GetErrorCode()->reason() == "STALE CREDENTIALS",
        "an unknown user name gets 430 STALE CREDENTIALS");
  Prober forger;
  code = forger.Ask(*host, callee.Find("local")->username(), "not-the-password");
  Fact("bad-integrity answer", std::to_string(code));
  Check(code == cricket::STUN_ERROR_UNAUTHORIZED, "bad integrity gets 401");
  Check(caller.channel->connections().size() == connections, "neither probe made a connection");
  return 0;
}

int RunRelay(const cricket::RelayServerConfigs& relays) {
  Agent caller("caller", cricket::PORTALLOCATOR_RELAY_ONLY, relays);
  Agent callee("callee", cricket::PORTALLOCATOR_RELAY_ONLY, relays);
  Check(WaitFor([&] { return caller.Has("turn") && callee.Has("turn"); }, 5000), "both allocated a relayed candidate");
  Check(!caller.Has("local") && !caller.Has("stun"), "no host or STUN candidates gathered");
  caller.Give(callee);
  callee.Give(caller);
  Check(BothWritable(caller, callee, 8000), "both sides writable");
  ReportSetup(caller, callee);
  Check(caller.route == "turn->turn" && callee.route == "turn->turn", "relayed path on both sides");
  CheckNomination(caller, callee);
  ExchangeData(caller, callee);
  return 0;
}

int RunFastConnect(const cricket::RelayServerConfigs& relays) {
  Agent caller("caller", 0, relays);
  Agent callee("callee", cricket::PORTALLOCATOR_RELAY_ONLY, relays);
  Check(WaitFor([&] { return caller.Has("turn") && callee.Has("turn"); }, 5000), "both allocated a relayed candidate");
  // The caller's channel is initialised: fast connect on. Its invite (all
  // its candidates) reaches the callee; the callee's answer is still on its
  // way.
  caller.channel->enable_unknown_turn_connections(true);
  callee.Give(caller);
  bool virt = WaitFor([&] { return !caller.channel->remote_candidates().empty(); }, 5000);
  Check(virt, "the callee's check made a remote candidate at the caller");
  if (!virt) return 1;
  const Candidate v = caller.channel->remote_candidates().front();
  Fact("caller virtual candidate", Describe(v) + " password " + v.password());
  Check(v.password() == cricket::kVirtualRemoteCandidatePassword && v.type() == "turn",
        "it is a virtual \"turn\" candidate");
  Check(!caller.channel->connections().empty() && caller.channel->connections().front()->remote_is_virtual(),
        "a connection to it exists");
  Check(BothWritable(caller, callee, 5000), "both sides writable before the caller has the callee's candidates");
  ReportSetup(caller, callee);
  Check(caller.route == "turn->turn", "the caller's path is its TURN port");

  // The callee's candidates arrive; the transport then switches fast
  // connect off.
  caller.Give(callee);
  caller.channel->enable_unknown_turn_connections(false);
  bool adopted = false;
  for (cricket::Connection* c : caller.channel->connections()) {
    if (c->port()->type() == "turn" && c->remote_candidate().address() == v.address()) {
      adopted = !c->remote_is_virtual() && c->remote_candidate().password() == callee.Find("turn")->password();
      Fact("caller adopted", Describe(c->remote_candidate()));
    }
  }
  Check(adopted, "the fast-connected connection took the real candidate's password");
  for (const Candidate& c : caller.channel->remote_candidates())
    if (c.password() == cricket::kVirtualRemoteCandidatePassword) adopted = false;
  Check(adopted, "no virtual candidate left");
  Check(caller.channel->writable() && callee.channel->writable(), "still writable after adoption");
  ExchangeData(caller, callee);

  // Fast connect on again: a forged check on the TURN port is refused and
  // makes nothing.
  caller.channel->enable_unknown_turn_connections(true);
  size_t connections = caller.channel->connections().size();
  size_t remotes = caller.channel->remote_candidates().size();
  Prober forger;
  int code = forger.Ask(*caller.Find("turn"), callee.Find("turn")->username() + "x", "not-the-password");
  Fact("bad-integrity answer on the TURN port", std::to_string(code));
  Check(code == cricket::STUN_ERROR_UNAUTHORIZED, "bad integrity on the TURN port gets 401");
  WaitFor([] { return false; }, 200);
  Check(caller.channel->connections().size() == connections && caller.channel->remote_candidates().size() == remotes,
        "no connection and no virtual candidate from it");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario, turn, user, password;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--scenario") scenario = argv[i + 1];
    else if (k == "--turn") turn = argv[i + 1];
    else if (k == "--user") user = argv[i + 1];
    else if (k == "--password-file") password = pair_support::FirstLine(argv[i + 1]);
    else {
      fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  talk_base::AutoThread thread;
  g_thread = &thread;
  cricket::RelayServerConfigs relays;
  if (!turn.empty()) {
    cricket::RelayServerConfig relay;
    SocketAddress server;
    if (!server.FromString(turn)) {
      fprintf(stderr, "bad --turn %s\n", turn.c_str());
      return 2;
    }
    relay.ports.emplace_back(server, cricket::PROTO_UDP);
    relay.credentials = cricket::RelayCredentials(user, password);
    relays.push_back(relay);
  }
  if (scenario == "host") RunHost();
  else if (scenario == "relay" && !relays.empty()) RunRelay(relays);
  else if (scenario == "fastconnect" && !relays.empty()) RunFastConnect(relays);
  else {
    fprintf(stderr, "usage: ice_pair --scenario host|relay|fastconnect [--turn HOST:PORT --user U --password-file F]\n");
    return 2;
  }
  return pair_support::Verdict();
}
