// The transport manager with real peer transports on loopback: the transport
// message's information block and user-agent state, what is taken from a
// received message, the servers made from an allocation, the APP packet,
// and two managers in one process that connect, agree on keys and carry
// packets both ways with their observer events on the owner thread.
#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "base/thread.h"
#include "base/timeutils.h"
#include "signalling/signaling_data.h"
#include "transportmgr/transportmgr.h"
#include "transportmgr/version.h"
#include "transport/zid_cache/ZIDCacheMem.h"

namespace voip {
namespace {

// The parse result is dropped, so a text that is not JSON gives no error here; it shows up as
// failed checks on the members the test reads afterwards.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

// Writes each observer callback as one line of text, so a test can compare whole sequences of
// events as strings. Events are expected on the owner thread and need no lock; packets may arrive
// on another thread, so they are kept apart under a mutex.
class Recorder : public TransportMgrObserver, public MediaPacketsReceiver {
 public:
  explicit Recorder(talk_base::Thread& owner) : owner_(owner) {}
  void OnTransportMgr_ChannelInitialized(const std::string& peer) override { Add("initialised " + peer); }
  void OnTransportMgr_MessageAvailable(const std::string& peer) override { Add("message " + peer); }
  void OnTransportMgr_ConnectionStateChanged(const std::string& peer, ConnectionState audio,
                                             ConnectionState video) override {
    // The two states are written as their enum numbers, audio first, which is the form the tests
    // look for, as in "connection bob 2 2".
    Add("connection " + peer + " " + std::to_string(audio) + " " + std::to_string(video));
  }
  void OnTransportMgr_IncomingMediaStateChanged(const std::string& peer, bool audio, bool video) override {
    // The two flags are joined without a space: audio on and video off gives "incoming bob 10".
    Add("incoming " + peer + " " + std::to_string(audio) + std::to_string(video));
  }
  void OnTransportMgr_JitterBufferFlagsReceived(const std::string& peer, unsigned flags) override {
    Add("jb_flags " + peer + " " + std::to_string(flags));
  }
  void OnTransportMgr_ZrtpStateChanged(const std::string& peer, ZrtpState state) override {
    Add("zrtp " + peer + " " + std::to_string(state));
  }
  void RecvMediaPacket(const std::string& peer, bool audio, const uint8_t* data, unsigned length) override {
    std::lock_guard<std::mutex> l(mu_);
    packets.emplace_back(audio, std::string(reinterpret_cast<const char*>(data), length));
  }

  // The thread check does not stop the test: an event on the wrong thread is marked as a failure
  // with its text and is still recorded.
  void Add(const std::string& event) {
    EXPECT_TRUE(owner_.IsCurrent()) << event;
    events.push_back(event);
  }
  // Matches the whole line, while Count matches only its beginning.
  bool Has(const std::string& event) const { return std::count(events.begin(), events.end(), event) > 0; }
  size_t Count(const std::string& prefix) const {
    // rfind with position 0 can match only at the start of the line, so this is a "starts with"
    // test that does not search the rest of it.
    return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  }
  // Returns a copy made under the lock, so the caller can index it while more packets arrive. A
  // later packet is seen only by calling again.
  std::vector<std::pair<bool, std::string>> Packets() {
    std::lock_guard<std::mutex> l(mu_);
    return packets;
  }

  // Read and cleared directly by the tests, without a lock. That holds because the tests run on
  // the owner thread, the same one that adds to it.
  std::vector<std::string> events;

 private:
  talk_base::Thread& owner_;
  std::mutex mu_;
  std::vector<std::pair<bool, std::string>> packets;
};

// The cache is passed as a pointer and has to outlive the manager. A ZRTP end is identified by
// what its ZID cache holds, so two managers that talk to each other are given separate caches.
TransportMgrSettings LoopbackSettings(ZIDCache* cache) {
  TransportMgrSettings s;
  s.transport.loopback_only = true;
  s.transport.extra_allocator_flags = cricket::PORTALLOCATOR_DISABLE_TCP;
  s.transport.zid_cache = cache;
  s.dump_folder = "/tmp";
  return s;
}

// The message test checks for these values: two audio codecs and a width of 640. Change them
// together.
voip2::CodecsConfig Codecs() {
  voip2::CodecsConfig c;
  c.audioCodecs = {"opus", "PCMU"};
  c.videoCodecs = {"H264"};
  c.width = 640;
  c.height = 480;
  c.fps = 30;
  c.cmpl = -6;
  return c;
}

class TransportMgrTest : public ::testing::Test {
 protected:
  // The recorder keeps a reference to owner_, which is declared before it and therefore is built
  // first and destroyed last.
  TransportMgrTest() : recorder_(owner_) {}

  // Runs the owner thread's messages until `done` or the time is up.
  bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
    // The condition is tested before the clock, so one that already holds succeeds even with no
    // time left, and an event from the last 5 ms slice still counts.
    int64_t end = talk_base::TimeMillis64() + ms;
    while (!done()) {
      if (talk_base::TimeMillis64() >= end) return false;
      // The owner thread is the test's own thread, so messages posted to it run only inside this
      // call. A test that waits without RunUntil would see none of them.
      owner_.ProcessMessages(5);
    }
    return true;
  }

  // Takes the test's thread as the owner thread, which is what makes IsCurrent() hold in the
  // recorder. The managers are locals of each test body, so they are gone before this member is
  // destroyed.
  talk_base::AutoThread owner_;
  ZIDCacheMem cacheA_, cacheB_;
  Recorder recorder_;
};

TEST(TransportMgrVersion, TextsAndCaps) {
  // The whole text has to match. The day allows a leading space, as in "Jan  5 2024", because the
  // compiler's __DATE__ pads days below ten that way.
  EXPECT_TRUE(std::regex_match(GetVoipVersion(), std::regex("voip linux release version:0\\.0\\.0\\.0 date:"
                                                             "[A-Z][a-z]{2} [ 123][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
      << GetVoipVersion();
  EXPECT_EQ(GetSystemCaps(), 3847u);
  SetAgentVersion("ZLX_PP_build_10");
  EXPECT_EQ(GetAgentVersion(), "ZLX_PP_build_10");
  // Null is accepted and clears the text. The version is set by a free function and shared by the
  // process, so a test that depends on it sets it first.
  SetAgentVersion(nullptr);
  EXPECT_EQ(GetAgentVersion(), "");
}

TEST(TransportMgrAppPacket, LayoutAndRefusals) {
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<char> p = MakeAppDataRTCP(0x23, 0x54414C4B, data, 8);
  ASSERT_EQ(p.size(), 20u);
  const std::vector<uint8_t> head(p.begin(), p.begin() + 12);
  // Only the low five bits of the subtype fit: 0x23 leaves 3, and with version 2 in the top bits
  // the first byte is 0x83. The length field counts 32-bit words less one, so 20 bytes give 20 / 4
  // - 1 = 4. The sender's SSRC is zero, and the name is written high byte first, so 0x54 comes out
  // as 'T'.
  EXPECT_EQ(head, (std::vector<uint8_t>{0x83, 204, 0, 4, 0, 0, 0, 0, 'T', 'A', 'L', 'K'}));
  EXPECT_EQ(std::string(p.begin() + 12, p.end()), std::string(reinterpret_cast<const char*>(data), 8));
  // A null pointer with a length, or a length that is not a multiple of 4, gives an empty result.
  // A length of zero is valid and leaves the bare 12-byte header.
  EXPECT_EQ(MakeAppDataRTCP(0, 1, nullptr, 8).size(), 0u);
  EXPECT_EQ(MakeAppDataRTCP(0, 1, data, 6).size(), 0u);
  EXPECT_EQ(MakeAppDataRTCP(0, 1, data, 0).size(), 12u);
}

TEST_F(TransportMgrTest, ServersFromAnAllocation) {
  TransportMgrSettings s = LoopbackSettings(&cacheA_);
  // Given without a port, so that the lookup has to add 3478 itself.
  s.default_stun_host = "stun.example.net";
  s.fallback_relay_password = "fallbak";
  s.no_server_peer_suffix = "@pstn.example";
  TransportMgrImpl mgr(recorder_, owner_, nullptr, s);

  im::SessionAllocPrms alloc;
  alloc.guid.FromString("00112233445566778899aabbccddeeff");
  alloc.udpRelayAddresses = {"10.0.0.1:3478", "10.0.0.2:3478"};
  alloc.tcpRelayAddresses = {"10.0.0.3:443"};
  std::string stun, text;
  std::vector<cricket::RelayServerConfig> relays;

  // No STUN listed: the default host on 3478; no relay user: the session id.
  mgr.ServersFor("bob", alloc, &stun, &relays, &text);
  EXPECT_EQ(stun, "stun.example.net:3478");
  EXPECT_EQ(text, "UDP:10.0.0.1:3478;UDP:10.0.0.2:3478;TCP:10.0.0.3:443");
  // The three addresses become ports of a single relay entry with one set of credentials, UDP ones
  // first and then TCP, in the order of the allocation.
  ASSERT_EQ(relays.size(), 1u);
  // The same 32 hex digits the guid was read from, without separators.
  EXPECT_EQ(relays[0].credentials.username, "00112233445566778899aabbccddeeff");
  EXPECT_EQ(relays[0].credentials.password, "fallbak");
  ASSERT_EQ(relays[0].ports.size(), 3u);
  EXPECT_EQ(relays[0].ports[2].proto, cricket::PROTO_TCP);

  alloc.stunAddresses = {"192.0.2.9:3479", "192.0.2.10:3479"};
  alloc.iceUsername = "u";
  alloc.iceCredential = "p";
  mgr.ServersFor("bob", alloc, &stun, &relays, &text);
  // Two STUN servers are listed and only the first is used, with its own port in place of the
  // default 3478.
  EXPECT_EQ(stun, "192.0.2.9:3479");
  EXPECT_EQ(relays.at(0).credentials.username, "u");
  EXPECT_EQ(relays.at(0).credentials.password, "p");

  // The outputs still hold the results of the call before, so this also shows that a peer with the
  // suffix gets them cleared and not merely left alone.
  mgr.ServersFor("+100@pstn.example", alloc, &stun, &relays, &text);
  EXPECT_TRUE(stun.empty() && relays.empty() && text.empty());

  // Deployments that set nothing: no STUN at all when none is listed.
  TransportMgrImpl plain(recorder_, owner_, nullptr, LoopbackSettings(&cacheB_));
  // With neither a listed server nor a default host the result has to be an empty text, not a bare
  // ":3478".
  alloc.stunAddresses.clear();
  plain.ServersFor("bob", alloc, &stun, &relays, &text);
  EXPECT_EQ(stun, "");
}

TEST_F(TransportMgrTest, TransportMessageCarriesTheInformationBlockOnceUntilAskedAgain) {
  SetAgentVersion("ZLX_PP_build_10");
  voip2::CodecsConfig codecs = Codecs();
  TransportMgrImpl mgr(recorder_, owner_, &codecs, LoopbackSettings(&cacheA_));
  // The state is 3 before any media is sent. Turning on outgoing audio adds 4, which gives the 7
  // below; video would add 8, as the received states 5 and 12 in the next test show.
  EXPECT_EQ(mgr.user_agent_state(), 3u);
  mgr.UpdateOutgoingMediaState(true, false);
  EXPECT_EQ(mgr.user_agent_state(), 7u);
  EXPECT_TRUE(mgr.proxy().autodetect);

  EXPECT_EQ(mgr.GetCurrentTransportMessage("bob", true), "") << "unknown peer";
  ASSERT_TRUE(mgr.CreateTransportChannel("bob", &recorder_, 7, false, false, nullptr, false));
  // Refused by peer name alone: the different call id, 8 instead of 7, does not make it a second
  // channel.
  EXPECT_FALSE(mgr.CreateTransportChannel("bob", &recorder_, 8, false, false, nullptr, false));
  // The wait comes before the first message is read, because the checks below expect candidates in
  // it.
  ASSERT_TRUE(RunUntil([&] { return recorder_.Has("initialised bob"); }));

  // The order of these three calls is the test. The first message carries the information block,
  // the second leaves it out because it has been given, and full = true brings it back.
  const Json::Value first = Parse(mgr.GetCurrentTransportMessage("bob", false));
  const Json::Value second = Parse(mgr.GetCurrentTransportMessage("bob", false));
  const Json::Value again = Parse(mgr.GetCurrentTransportMessage("bob", true));
  for (const Json::Value* m : {&first, &second, &again}) EXPECT_EQ((*m)["useragent"]["state"].asUInt(), 7u);
  for (const Json::Value* m : {&first, &again}) {
    EXPECT_EQ((*m)["useragent"]["caps"].asUInt(), 3847u);
    EXPECT_EQ((*m)["useragent"]["ua_ver"].asString(), "ZLX_PP_build_10");
    EXPECT_EQ((*m)["useragent"]["voip_ver"].asString(), GetVoipVersion());
    EXPECT_EQ((*m)["audio"]["codecs"].size(), 2u);
    EXPECT_EQ((*m)["video"]["cap"]["width"].asUInt(), 640u);
    EXPECT_EQ((*m)["jb_flags"].asUInt(), 3u);
    // A version number, a space and 64 hex digits, which is a 32-byte hash.
    EXPECT_TRUE(std::regex_match((*m)["zrtp-hash"].asString(), std::regex("[0-9.]+ [0-9a-f]{64}")))
        << (*m)["zrtp-hash"].asString();
    EXPECT_GT((*m)["candidate"].size(), 0u);
  }
  for (const char* key : {"audio", "video", "jb_flags", "zrtp-hash", "candidate"})
    EXPECT_FALSE(second.isMember(key)) << key;
  // The useragent member itself stays in the short message, since it still carries the state.
  EXPECT_FALSE(second["useragent"].isMember("caps"));
  mgr.DestroyTransportChannel("bob");
  EXPECT_EQ(mgr.peer_count(), 0u);
}

TEST_F(TransportMgrTest, WhatAReceivedMessageReports) {
  TransportMgrImpl mgr(recorder_, owner_, nullptr, LoopbackSettings(&cacheA_));
  ASSERT_TRUE(mgr.CreateTransportChannel("bob", &recorder_, 1, false, false, nullptr, false));
  // The fourth argument is what makes this the telephone relay channel; bob's is an ordinary one.
  ASSERT_TRUE(mgr.CreateTransportChannel("tel", &recorder_, 2, true, false, nullptr, false));
  // Drops whatever making the channels reported, so the list compared below starts with the first
  // received message.
  recorder_.events.clear();
  // Builds a message with a state, optionally the information block, and jitter buffer flags
  // unless they are negative.
  auto message = [](int state, bool info, int flags) {
    voip2::SignalingDataWriter w;
    w.WriteUseragentState(state);
    if (info) w.WriteUseragentInfo("v", "a", 1);
    if (flags >= 0) w.WriteJitterBufferFlags(flags);
    return w.Serialize();
  };
  // Flags count up to the message with the information block; the first
  // state is reported even when it equals the initial one, repeats are not.
  mgr.ReceiveTransportMsg("bob", message(0, false, 1));
  // State 0 is a repeat and reports nothing, but flags 2 are still reported because this is the
  // message that brings the information block.
  mgr.ReceiveTransportMsg("bob", message(0, true, 2));
  // State 12 is new and has both media bits, 4 and 8, so it reports "incoming bob 11". Flags 3 are
  // ignored, as the block has already come.
  mgr.ReceiveTransportMsg("bob", message(12, false, 3));
  mgr.ReceiveTransportMsg("bob", message(12, true, 4));
  // A telephone relay starts at 5 with its information taken as received.
  mgr.ReceiveTransportMsg("tel", message(5, true, 1));
  mgr.ReceiveTransportMsg("tel", message(5, false, -1));
  // There is no channel to this peer, so neither its state nor its flags reach the observer.
  mgr.ReceiveTransportMsg("nobody", message(4, true, 1));
  EXPECT_EQ(recorder_.events, (std::vector<std::string>{"jb_flags bob 1", "incoming bob 00", "jb_flags bob 2",
                                                        "incoming bob 11", "incoming tel 10"}));
  // Text that is not JSON changes nothing.
  mgr.ReceiveTransportMsg("bob", std::string("{\"useragent\":{\"state\":\x01", 22));
  EXPECT_EQ(recorder_.events.size(), 5u);
}

// A held channel's candidates wait for a peer message that brings the
// peer's own: one without them (or with an empty list) keeps them held.
TEST_F(TransportMgrTest, HeldCandidatesWaitForAMessageWithThePeersCandidates) {
  TransportMgrImpl mgr(recorder_, owner_, nullptr, LoopbackSettings(&cacheA_));
  // The fifth argument, hold, is true here, so the channel initialises but its own candidates are
  // not announced.
  ASSERT_TRUE(mgr.CreateTransportChannel("bob", &recorder_, 1, false, true, nullptr, false));
  ASSERT_TRUE(RunUntil([&] { return recorder_.Has("initialised bob"); }));
  // No candidate member, an empty list, and a member that is not a list: none of them may end the
  // hold.
  for (const char* text : {"{\"useragent\":{\"state\":1}}", "{\"candidate\":[]}", "{\"candidate\":7}"})
    mgr.ReceiveTransportMsg("bob", text);
  // The condition is never true, so this simply runs the owner thread for 300 ms to give a wrongly
  // released candidate time to show. The false it returns is expected and ignored.
  RunUntil([] { return false; }, 300);
  EXPECT_FALSE(recorder_.Has("message bob"));
  cricket::Candidate c;
  c.set_name("audio_rtp");
  c.set_protocol("udp");
  // Nothing has to answer at this address: the test waits only for the hold to end, not for a
  // connection.
  c.set_address(talk_base::SocketAddress("127.0.0.1", 9));
  c.set_username("peerfrag");
  c.set_password("peerpassword");
  c.set_type("local");
  voip2::SignalingDataWriter w;
  w.WriteIceCandidates({c});
  mgr.ReceiveTransportMsg("bob", w.Serialize());
  EXPECT_TRUE(RunUntil([&] { return recorder_.Has("message bob"); }));
}

// A peer's message cut short or damaged anywhere: never a crash, and what
// is reported comes only from members that still parse.
TEST_F(TransportMgrTest, TruncatedAndCorruptedMessagesAreHarmless) {
  voip2::CodecsConfig codecs = Codecs();
  // Serves only to produce one genuine full message, which the rounds below damage before giving
  // it to the other manager.
  TransportMgrImpl source(recorder_, owner_, &codecs, LoopbackSettings(&cacheA_));
  TransportMgrImpl mgr(recorder_, owner_, &codecs, LoopbackSettings(&cacheB_));
  ASSERT_TRUE(source.CreateTransportChannel("bob", &recorder_, 1, false, false, nullptr, false));
  ASSERT_TRUE(RunUntil([&] { return recorder_.Has("initialised bob"); }));
  const std::string good = source.GetCurrentTransportMessage("bob", true);
  // A fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 rng(21);
  // Rounds 0 to 299 cut the message to round / 300 of its length, from empty at 0 to half at 150,
  // and never reach the whole. Rounds 300 to 599 keep the length and overwrite up to four bytes at
  // random places.
  for (size_t round = 0; round < 600; ++round) {
    std::string text = good.substr(0, round < 300 ? round * good.size() / 300 : good.size());
    if (round >= 300)
      for (int k = 0; k < 4; ++k) text[rng() % text.size()] = static_cast<char>(rng());
    // A new name and a new channel for each round, so nothing taken from an earlier message can
    // affect how this one is handled.
    const std::string peer = "p" + std::to_string(round);
    ASSERT_TRUE(mgr.CreateTransportChannel(peer, &recorder_, 2, false, false, nullptr, false));
    mgr.ReceiveTransportMsg(peer, text);
    mgr.DestroyTransportChannel(peer);
  }
  mgr.ReceiveTransportMsg("bob", good);  // unknown here: nothing
}

TEST_F(TransportMgrTest, UnknownPeersAreIgnored) {
  TransportMgrImpl mgr(recorder_, owner_, nullptr, LoopbackSettings(&cacheA_));
  const uint8_t data[8] = {};
  // None of these calls has a channel to work on; each has to return without effect, and the SAS
  // comes back empty.
  mgr.DestroyTransportChannel("x");
  mgr.UpdateIceServer("x", nullptr);
  mgr.ForceChannelConnect("x");
  mgr.EnableFastConnect("x");
  mgr.SendAppDataRTCP("x", 1, 2, data, 8);
  mgr.SendMediaPacket("x", true, false, data, 8);
  EXPECT_EQ(mgr.GetZrtpSAS("x"), "");
  // The dump belongs to the manager and not to a channel, so it starts with no peer present.
  EXPECT_TRUE(mgr.StartRtpDumpWriter("acct"));
  EXPECT_TRUE(mgr.dump_active());
  // The name is kept so that the file can be removed once the writer has stopped.
  const std::string file = mgr.dump_file();
  mgr.StopRtpDumpWriter();
  EXPECT_FALSE(mgr.dump_active());
  std::remove(file.c_str());
}

// Two managers exchange their transport messages as two engines would
// through signalling, connect over loopback, agree on ZRTP keys and carry
// media and APP packets both ways.
TEST_F(TransportMgrTest, TwoManagersConnectAndCarryPackets) {
  voip2::CodecsConfig codecs = Codecs();
  // One recorder for each side, both on the same owner thread, so a single RunUntil drives both
  // managers.
  Recorder alice(owner_), bob(owner_);
  TransportMgrImpl a(alice, owner_, &codecs, LoopbackSettings(&cacheA_));
  TransportMgrImpl b(bob, owner_, &codecs, LoopbackSettings(&cacheB_));
  a.UpdateOutgoingMediaState(true, false);
  b.UpdateOutgoingMediaState(true, true);
  ASSERT_TRUE(a.CreateTransportChannel("bob", &alice, 1, false, false, nullptr, false));
  ASSERT_TRUE(b.CreateTransportChannel("alice", &bob, 2, false, true, nullptr, false));
  ASSERT_TRUE(RunUntil([&] { return alice.Has("initialised bob") && bob.Has("initialised alice"); }));
  // Bob holds his candidates, so alice's message goes first: the candidates in it end his hold
  // before his own message is asked for on the next line.
  b.ReceiveTransportMsg("alice", a.GetCurrentTransportMessage("bob", false));
  a.ReceiveTransportMsg("bob", b.GetCurrentTransportMessage("alice", false));
  // Each side reports its own key agreement, so both have to be waited for before the SAS is
  // compared.
  ASSERT_TRUE(RunUntil([&] { return alice.Has("zrtp bob 1") && bob.Has("zrtp alice 1"); }))
      << ::testing::PrintToString(alice.events) << ::testing::PrintToString(bob.events);
  // Checked first because two empty texts would also compare equal.
  EXPECT_FALSE(a.GetZrtpSAS("bob").empty());
  EXPECT_EQ(a.GetZrtpSAS("bob"), b.GetZrtpSAS("alice"));
  EXPECT_TRUE(alice.Has("incoming bob 11"));
  EXPECT_TRUE(bob.Has("incoming alice 10"));
  EXPECT_TRUE(alice.Has("connection bob 2 2"));
  EXPECT_EQ(alice.Count("connection bob 2 2"), 1u) << "reported on change only";
  EXPECT_EQ(alice.Count("zrtp bob 1"), 1u);

  // An RTP packet (PT 111) each way, and the APP packet after it.
  std::vector<uint8_t> rtp = {0x80, 111, 0, 1, 0, 0, 0, 160, 0x11, 0x22, 0x33, 0x44, 'v', 'o', 'i', 'c', 'e'};
  a.SendMediaPacket("bob", true, false, rtp.data(), static_cast<unsigned>(rtp.size()));
  b.SendMediaPacket("alice", true, false, rtp.data(), static_cast<unsigned>(rtp.size()));
  const uint8_t app[8] = {'B', 'Y', 'E', ' ', 0, 0, 0, 9};
  a.SendAppDataRTCP("bob", 1, 0x42594520, app, 8);
  // Bob is due two packets, the RTP one and the APP one, and alice only the RTP one. The checks
  // below rely on bob receiving them in the order they were sent.
  ASSERT_TRUE(RunUntil([&] { return bob.Packets().size() >= 2 && !alice.Packets().empty(); }));
  auto got = bob.Packets();
  EXPECT_EQ(got[0].second, std::string(rtp.begin(), rtp.end()));
  EXPECT_TRUE(got[0].first);
  EXPECT_EQ(got[1].second.size(), 20u);
  // The cast matters where char is signed: the byte 204 would otherwise read as -52 and never
  // match.
  EXPECT_EQ(static_cast<uint8_t>(got[1].second[1]), 204);
  EXPECT_EQ(alice.Packets()[0].second, std::string(rtp.begin(), rtp.end()));

  a.DestroyTransportChannel("bob");
  b.DestroyTransportChannel("alice");
}

// The peer opened first and its one message came before our channel: it is
// held and applied when the channel is made, so the peers still connect
// (dropped, every check of the peer got "unknown user" for good).
TEST_F(TransportMgrTest, AMessageBeforeTheChannelIsAppliedWhenItOpens) {
  voip2::CodecsConfig codecs = Codecs();
  Recorder alice(owner_), bob(owner_);
  TransportMgrImpl a(alice, owner_, &codecs, LoopbackSettings(&cacheA_));
  TransportMgrImpl b(bob, owner_, &codecs, LoopbackSettings(&cacheB_));
  a.UpdateOutgoingMediaState(true, false);
  b.UpdateOutgoingMediaState(true, true);
  ASSERT_TRUE(b.CreateTransportChannel("alice", &bob, 2, false, false, nullptr, false));
  ASSERT_TRUE(RunUntil([&] { return bob.Has("initialised alice"); }));
  // Alice has no channel to bob yet, so the message is put aside under his name and her observer
  // hears nothing.
  a.ReceiveTransportMsg("bob", b.GetCurrentTransportMessage("alice", false));
  EXPECT_EQ(a.early_messages().message_count("bob"), 1u);
  EXPECT_TRUE(alice.events.empty());
  ASSERT_TRUE(a.CreateTransportChannel("bob", &alice, 1, false, false, nullptr, false));
  EXPECT_EQ(a.early_messages().peer_count(), 0u);
  // Checked without running the owner thread: the message is applied inside
  // CreateTransportChannel, before it returns.
  EXPECT_TRUE(alice.Has("incoming bob 11")) << "the held message was applied at once";
  ASSERT_TRUE(RunUntil([&] { return alice.Has("initialised bob"); }));
  b.ReceiveTransportMsg("alice", a.GetCurrentTransportMessage("bob", false));
  ASSERT_TRUE(RunUntil([&] { return alice.Has("zrtp bob 1") && bob.Has("zrtp alice 1"); }))
      << ::testing::PrintToString(alice.events) << ::testing::PrintToString(bob.events);
  // A channel made and destroyed takes nothing held with it into the next one.
  a.DestroyTransportChannel("bob");
  b.DestroyTransportChannel("alice");
  // Carol never gets a channel, so this message is held; destroying by name has to discard it all
  // the same.
  a.ReceiveTransportMsg("carol", "{}");
  a.DestroyTransportChannel("carol");
  EXPECT_EQ(a.early_messages().peer_count(), 0u);
}

// The bounds of what is held: per peer in count and bytes, in peers, and in
// time; earlier messages win, and a peer's message handed over is gone.
TEST(EarlyTransportMessages, BoundsAndExpiry) {
  using E = EarlyTransportMessages;
  // The time is passed in on each call, so expiry is tested with plain numbers and without
  // waiting.
  E held;
  for (size_t i = 0; i < E::kMaxMessages; ++i) EXPECT_TRUE(held.Hold("p", "m" + std::to_string(i), 0));
  EXPECT_FALSE(held.Hold("p", "one too many", 0));
  // Take hands over what is held for the peer, oldest first, and removes the entry, so the second
  // call finds nothing.
  std::vector<std::string> got = held.Take("p", 0);
  ASSERT_EQ(got.size(), E::kMaxMessages);
  EXPECT_EQ(got.front(), "m0");
  EXPECT_TRUE(held.Take("p", 0).empty());

  // Two halves reach the byte bound and are both accepted; one byte more is refused.
  const std::string big(E::kMaxBytes / 2, 'x');
  EXPECT_TRUE(held.Hold("q", big, 0));
  EXPECT_TRUE(held.Hold("q", big, 0));
  EXPECT_FALSE(held.Hold("q", "y", 0)) << "the byte bound";
  EXPECT_FALSE(held.Hold("r", std::string(E::kMaxBytes + 1, 'z'), 0));
  EXPECT_EQ(held.peer_count(), 1u) << "a refused first message leaves no empty entry";
  // Empties the store, so that the next loop can fill it with exactly kMaxPeers peers.
  held.Forget("q");

  for (size_t i = 0; i < E::kMaxPeers; ++i) EXPECT_TRUE(held.Hold("peer" + std::to_string(i), "m", 100));
  EXPECT_FALSE(held.Hold("latecomer", "m", 100));
  // The messages were held at time 100. At an age of exactly kHoldMs they are still handed over;
  // one millisecond later they have expired.
  EXPECT_EQ(held.Take("peer0", 100 + E::kHoldMs).size(), 1u) << "held exactly kHoldMs";
  EXPECT_TRUE(held.Take("peer1", 101 + E::kHoldMs).empty()) << "expired";
  // The late Take for one peer also cleared out the other expired ones, and that makes room for
  // the latecomer who was refused above.
  EXPECT_EQ(held.peer_count(), 0u);
  EXPECT_TRUE(held.Hold("latecomer", "m", 101 + E::kHoldMs));
}

}  // namespace
}  // namespace voip
