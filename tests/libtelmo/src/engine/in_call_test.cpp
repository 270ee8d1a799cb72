// What happens while calls run, in virtual time over the real engine: the
// transport's connection, ZRTP and media reports turned into session events
// in their order, the reconnect count and timer, transport messages held or
// applied by call state, conference records and who may send them, and the
// in-call services (SAS, telephone DTMF and call progress, quality, the
// camera stop on too little bandwidth).
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "call_flow_fixture.h"
#include "recording_voe_wrap.h"
#include "standin_codecs.h"
#include "config/config.h"

namespace fakes {
namespace {

using voip::ConnectionState_NotConnected;
using voip::ConnectionState_Relay;
using voip::ConnectionState_Udp;

// The text form of a 16-byte GUID, 32 hex digits. It stands for a call the peer opened, as opposed
// to our own calls, whose GUID the tests read back with GuidOf().
const std::string kG1 = "00112233445566778899aabbccddeeff";
// The zero GUID (sixteen '0' characters) in its text form.
const std::string kZeroWire = [] {
  // The character '0' is byte 0x30, so sixteen of them give "30" sixteen times, 32 hex digits in
  // all. Sixteen zero bytes would be written as 32 digits "0", a different GUID.
  std::string text;
  for (int i = 0; i < 16; ++i)
    text += "30";
  return text;
}();

// A voice codec table that can be made to refuse every send codec.
class RefusingVoECodec : public voip2::StandInVoECodec {
 public:
  // Read at every SetSendCodec call, so a test can flip it in the middle of a call and the next
  // codec choice is refused.
  bool refuse = false;
  int SetSendCodec(const webrtc::VoiceCodec& codec, bool minimalBandwidth) override {
    return refuse ? -1 : StandInVoECodec::SetSendCodec(codec, minimalBandwidth);
  }
};

// A camera manager that reports a device as selected and writes each stop into the script. Nothing
// is really stopped, so tests count stops by the "camera stop" entries.
class SelectedCamera : public voip2::CameraMgr {
 public:
  explicit SelectedCamera(Script& s) : s_(s) {}
  void CameraStop() override { s_.calls.Add("camera stop"); }
  std::string CameraGetSelectedDeviceUid() override { return "cam0"; }

 private:
  // A reference, not a copy: the script must outlive the camera manager that the engine owns.
  Script& s_;
};

// Also tells what the peers hear of our outgoing media.
class MediaStateTransport : public ScriptedTransport {
 public:
  MediaStateTransport(Script& s, voip::TransportMgrObserver& observer) : ScriptedTransport(s, observer), s_(s) {}
  // The flags are printed as digits, audio first: voice on and video off gives "outgoing media
  // 10". The call is recorded here and not passed on to the base class.
  void UpdateOutgoingMediaState(bool audio, bool video) override {
    s_.calls.Add("outgoing media " + std::to_string(audio) + std::to_string(video));
  }

 private:
  Script& s_;
};

// The scripted parts with codec tables (so codecs are negotiated) and a
// selected camera.
class InCallParts : public ScriptedParts {
 public:
  InCallParts(CallLog& log, Script& s) : ScriptedParts(log, s), s_(s) {}
  // Hands out the address of a member, so the table stays owned by the parts. The parts object
  // therefore has to live as long as an engine that was started with it.
  webrtc::VoECodec* GetVoECodec(webrtc::VoiceEngine&) override { return &voice; }
  webrtc::ViECodec* GetViECodec(webrtc::VideoEngine&) override { return &video; }
  // The engine, the observer and the formats are ignored, so this camera never calls back. What it
  // does shows up in the script alone.
  std::unique_ptr<voip2::CameraMgr> CreateCameraMgr(webrtc::VideoEngine*, voip2::CameraMgrObserver&,
                                                    const voip2::CameraFormat&, const voip2::CameraFormat&,
                                                    const voip2::CameraFormat&) override {
    return std::make_unique<SelectedCamera>(s_);
  }
  std::unique_ptr<voip::TransportMgr> CreateTransportMgr(voip::TransportMgrObserver& observer, talk_base::Thread&,
                                                         const voip2::CodecsConfig*) override {
    return std::make_unique<MediaStateTransport>(s_, observer);
  }
  // Public so that a test can set `refuse` while the engine already holds a pointer to this table.
  RefusingVoECodec voice;
  voip2::StandInViECodec video;

 private:
  Script& s_;
};

// Without a sound manager; the voice engine wrapper tells when the playout
// device starts and stops.
class SoundlessParts : public InCallParts {
 public:
  SoundlessParts(CallLog& log, Script& s) : InCallParts(log, s), s_(s) {}
  std::unique_ptr<voip2::SoundMgr> CreateSoundMgr(voip2::SoundMgrObserver&, voip::VoEWrap*,
                                                  talk_base::Thread&) override {
    // A null sound manager is the case under test: with none to drive the playout device, the
    // engine has to start and stop it through the voice engine wrapper.
    return nullptr;
  }
  std::unique_ptr<voip::VoEWrap> CreateVoEWrap(webrtc::VoiceEngine&) override {
    // The callback captures `this`, so the wrapper must be destroyed before these parts are. A
    // test that makes the parts a local variable has to destroy the engine itself before it
    // returns.
    return std::make_unique<RecordingVoEWrap>([this](const std::string& call) {
      // Just the calls with "Playout" in their name are passed on; the wrapper's other calls would
      // only add entries that no test here looks at.
      if (call.find("Playout") != std::string::npos)
        s_.calls.Add(call);
    });
  }

 private:
  Script& s_;
};

// The fixture for calls in virtual time. SetUp installs the parts and short, known time-outs;
// helpers feed reports and messages in as the transport or a peer would, and read back what the
// engine told the application, the script and the peers. Most helpers that feed messages also
// settle, while Connection, Zrtp and Incoming leave that to the test.
class InCallTest : public CallFlowTest {
 protected:
  void SetUp() override {
    CallFlowTest::SetUp();
    // Installed after the base SetUp and before the test calls Start(), so these are the parts in
    // place when the engine starts. A test that needs others replaces them before its own Start().
    voip::SetEngineParts(&inCallParts_);
    config::Config* c = config::current();
    // The order matters: TearDown restores by index, 0 for accept, 1 for first connect and 2 for
    // reconnect.
    saved_ = {c->callAcceptTimeoutSec, c->callFirstConnectTimeoutSec, c->callReconnectTimeoutSec};
    // The tests expect these numbers in messages and timers: 60 comes back as the timeoutSec of an
    // invitedPeer record, 45 as that of an addMe record, and 2 makes a lost call end 2000 ms after
    // the drop.
    c->callAcceptTimeoutSec.set(60);
    c->callFirstConnectTimeoutSec.set(45);
    c->callReconnectTimeoutSec.set(2);
  }
  void TearDown() override {
    // The base class finishes first, so whatever it winds down still runs under the test's
    // time-outs; the saved values go back afterwards and do not leak into the next test.
    CallFlowTest::TearDown();
    config::Config* c = config::current();
    c->callAcceptTimeoutSec.set(saved_[0]);
    c->callFirstConnectTimeoutSec.set(saved_[1]);
    c->callReconnectTimeoutSec.set(saved_[2]);
  }
  // Moves the virtual clock and then settles, so the effects of timers that became due are in
  // place before the caller checks anything.
  void Advance(int64_t ms) {
    clock_.AdvanceTimeMillis(ms);
    Settle();
  }
  // A peer's events, oldest first, without the peer's name.
  std::vector<std::string> Events(const std::string& peer) {
    std::vector<std::string> out;
    // rfind with position 0 is a prefix test. The space after the name belongs to the prefix, so
    // events of "p1" do not pick up those of "p10".
    for (const std::string& e : app_.events.All())
      if (e.rfind(peer + " ", 0) == 0)
        out.push_back(e.substr(peer.size() + 1));
    return out;
  }
  // The events of `peer` from index `from` on.
  std::vector<std::string> EventsFrom(const std::string& peer, size_t from) {
    std::vector<std::string> all = Events(peer);
    // An index at or past the end gives an empty list, which is what a test gets when nothing new
    // was reported since its mark. Without the check, begin() + from could pass end().
    return from >= all.size() ? std::vector<std::string>() : std::vector<std::string>(all.begin() + from, all.end());
  }
  // Raises the report as the transport would and does not settle, so a test can put in several
  // reports before it waits for the engine's reaction.
  void Connection(const std::string& peer, voip::ConnectionState audio, voip::ConnectionState video) {
    script_.observer->OnTransportMgr_ConnectionStateChanged(peer, audio, video);
  }
  void Zrtp(const std::string& peer, voip::ZrtpState state) { script_.observer->OnTransportMgr_ZrtpStateChanged(peer, state); }
  void Incoming(const std::string& peer, bool audio, bool video) {
    script_.observer->OnTransportMgr_IncomingMediaStateChanged(peer, audio, video);
  }
  // Our call to `peer`, answered by a peer that knows conferences; its GUID.
  std::string ActiveOutgoing(const std::string& peer) {
    engine_->CallStart(peer.c_str());
    Settle();
    ReportInitialized(peer);
    Settle();
    const std::string guid = app_.GuidOf(peer);
    Feed(Message("accept", peer, guid, "{\"timeoutSec\":45}\n"));
    Settle();
    return guid;
  }
  // An incoming call from `peer`. The peer list is pasted into the message as raw JSON, so it must
  // be a valid array; the default is an empty one.
  void Offer(const std::string& peer, const std::string& guid, const std::string& peerList = "[]") {
    Feed(Message("invite", peer, guid, "{\"timeoutSec\":60,\"peerList\":" + peerList + ",\"fast_connect\":0}\n"));
    Settle();
  }
  // A transport message as if it came from `from`. Sender and GUID are free to choose, which lets
  // tests send for a call the sender has no part in.
  void Transport(const std::string& from, const std::string& guid, const std::string& data) {
    Feed(Message("transport_msg", from, guid, data));
    Settle();
  }
  // Transport messages sent to `peer`, parsed.
  std::vector<Json::Value> TransportTo(const std::string& peer) {
    // In a sent message user_id names the receiver. The signaling_data inside is still text, so
    // tests that look into a record parse it a second time.
    std::vector<Json::Value> out;
    for (const Json::Value& m : SentOfType("transport_msg"))
      if (m["user_id"].asString() == peer)
        out.push_back(m);
    return out;
  }
  // The last sound status set for `peer` ("" when none).
  std::string LastSound(const std::string& peer) {
    std::string last;
    // Later entries overwrite earlier ones, so the last status wins. The cut is "sound " (6) plus
    // the name plus a space: "sound bob 4" is cut at 7 + 3 = 10 and leaves "4".
    for (const std::string& c : script_.calls.All())
      if (c.rfind("sound " + peer + " ", 0) == 0)
        last = c.substr(7 + peer.size());
    return last;
  }

  // Built from log_ and script_ of the base class, which exist before any member here does.
  InCallParts inCallParts_{log_, script_};
  // Time starts at 1,000,000 ms rather than zero. The product with nanoseconds per millisecond is
  // 10^12, which needs the 64-bit cast.
  talk_base::ScopedFakeClock clock_{int64_t(1000000) * talk_base::kNumNanosecsPerMillisec};
  std::vector<unsigned> saved_;
};

// ---- connection state

TEST_F(InCallTest, StatesReportedWhileRingingComeInStepOrderOnceAccepted) {
  Start();
  Offer("bob", kG1);
  // Both reports arrive while the offer still rings. They must be kept, because the transport does
  // not repeat them after the accept.
  Connection("bob", ConnectionState_Udp, ConnectionState_Udp);
  Zrtp("bob", voip::ZrtpState_SecureVerified);
  Settle();
  EXPECT_EQ(Events("bob"), std::vector<std::string>({"IncomingWithoutVideo"})) << "stored, not reported";

  engine_->CallAccept("bob");
  Settle();
  // Index 1 skips the ringing event. The kept states come out after the acceptance, and Connected
  // comes once although both audio and video have a path. Video counts as stopped because the call
  // was accepted without it, even with a video path up.
  EXPECT_EQ(EventsFrom("bob", 1),
            std::vector<std::string>({"AcceptedHereWithoutVideo", "Connected", "ZrtpSecureVerified", "AudioPathUdp",
                                      "VideoPathUdp", "PeerAudioArriving", "PeerVideoStopped"}));
  EXPECT_EQ(script_.calls.Count("audio usable bob 1"), 1);
  EXPECT_EQ(LastSound("bob"), "4") << "incoming media and connected";
}

TEST_F(InCallTest, ADropGivesConnectionLostAndAReturnDisarmsTheReconnectTimer) {
  Start();
  Offer("bob", kG1);
  engine_->CallAccept("bob");
  Settle();
  // A path for audio alone is enough for Connected, as the assertion below shows; video stays
  // unconnected throughout this test.
  Connection("bob", ConnectionState_Udp, ConnectionState_NotConnected);
  Zrtp("bob", voip::ZrtpState_SecureVerified);
  Settle();
  ASSERT_EQ(app_.events.Count("bob Connected"), 1);
  size_t mark = Events("bob").size();

  Connection("bob", ConnectionState_NotConnected, ConnectionState_NotConnected);
  Settle();
  EXPECT_EQ(EventsFrom("bob", mark), std::vector<std::string>({"ConnectionLost", "AudioPathNone", "PeerVideoStopped"}));
  EXPECT_EQ(LastSound("bob"), "6") << "media expected, not connected, reconnected before";
  // One millisecond short of the 2 s reconnect time, so the return comes just before the timer is
  // due.
  Advance(1999);
  Connection("bob", ConnectionState_Relay, ConnectionState_NotConnected);
  Settle();
  EXPECT_EQ(app_.events.Count("bob Connected"), 2);
  EXPECT_EQ(app_.events.Count("bob AudioPathRelay"), 1);
  // Now the timer of the first drop is due. It must find that the call has connected since and
  // leave it alone; otherwise a recovered call would be ended.
  Advance(1);
  EXPECT_EQ(app_.events.Count("bob ReconnectFailed"), 0) << "the count moved on since the drop";

  // The next drop is not followed by a return: the call ends when due.
  Connection("bob", ConnectionState_NotConnected, ConnectionState_NotConnected);
  Settle();
  // The second drop gets the full 2 s of its own: still alive at 1999 ms, ended at 2000.
  Advance(1999);
  EXPECT_EQ(app_.events.Count("bob ReconnectFailed"), 0);
  Advance(1);
  EXPECT_EQ(app_.events.Count("bob ReconnectFailed"), 1);
}

// The video packets leave room for what the path adds (the SRTP tag, and
// through a relay its framing), told before the channel may send on it.
TEST_F(InCallTest, TheVideoPathsOverheadReachesTheMediaBeforeItSends) {
  Start();
  ActiveOutgoing("bob");
  // Keys come first: the channel becomes usable when both a path and a ZRTP state that lets media
  // flow are there, so from here on each path report decides.
  Zrtp("bob", voip::ZrtpState_Secure);
  // The last entry goes back from relay to a direct path, so the larger figure must also be taken
  // back: 10, then 49, then 10 again.
  const struct {
    voip::ConnectionState video;
    const char* overhead;
  } paths[] = {{ConnectionState_Udp, "10"}, {ConnectionState_Relay, "49"}, {ConnectionState_Udp, "10"}};
  for (const auto& p : paths) {
    // Entries before the mark belong to earlier rounds. Without it the "video usable" of round one
    // would satisfy the later ones, and the order check would prove nothing.
    const size_t mark = script_.calls.All().size();
    Connection("bob", ConnectionState_Udp, p.video);
    Settle();
    const std::vector<std::string> all = script_.calls.All();
    const std::vector<std::string> after(all.begin() + mark, all.end());
    const auto told = std::find(after.begin(), after.end(), std::string("video overhead bob ") + p.overhead);
    const auto usable = std::find(after.begin(), after.end(), "video usable bob 1");
    EXPECT_TRUE(told != after.end() && usable != after.end() && told < usable) << p.overhead;
  }
}

// Each state is tried on a connected call of its own peer. The `usable` value serves twice: as the
// last "audio usable" value expected, and as the number of Connected events, so ZrtpState_Error
// gives 0 for both.
TEST_F(InCallTest, ZrtpStatesGiveTheirEventsAndDecideWhetherMediaMayFlow) {
  struct Case {
    voip::ZrtpState state;
    const char* event;  // null: none
    int usable;
  } cases[] = {
      {voip::ZrtpState_Secure, nullptr, 1},
      {voip::ZrtpState_NotSupported, "ZrtpPeerWithout", 1},
      {voip::ZrtpState_Error, "ZrtpOther", 0},
      {voip::ZrtpState_SecureVerified, "ZrtpSecureVerified", 1},
  };
  Start();
  int i = 0;
  for (const Case& c : cases) {
    const std::string peer = "peer" + std::to_string(i++);
    SCOPED_TRACE(peer);
    ActiveOutgoing(peer);
    // The path is reported before the ZRTP state, so it is already known at the mark and the
    // session must not say Connected yet. AudioPathUdp after the mark is thus a repeat.
    Connection(peer, ConnectionState_Udp, ConnectionState_NotConnected);
    Settle();
    const size_t mark = Events(peer).size();
    Zrtp(peer, c.state);
    Settle();
    std::vector<std::string> after = EventsFrom(peer, mark);
    EXPECT_EQ(std::count(after.begin(), after.end(), "AudioPathUdp"), 1) << "the path is reported again";
    if (c.event) {
      EXPECT_EQ(std::count(after.begin(), after.end(), c.event), 1);
    }
    // No other Zrtp event may slip in. For the case without an event the condition allows none at
    // all; otherwise just the expected one passes.
    for (const std::string& e : after)
      EXPECT_TRUE(e.rfind("Zrtp", 0) != 0 || (c.event && e == c.event)) << e;
    const std::vector<std::string> calls = script_.calls.All();
    // The value may change on the way, so the last entry counts. If the engine never told the
    // channel anything, this stays empty and matches neither 0 nor 1.
    std::string lastUsable;
    for (const std::string& call : calls)
      if (call.rfind("audio usable " + peer + " ", 0) == 0)
        lastUsable = call.substr(call.size() - 1);
    EXPECT_EQ(lastUsable, std::to_string(c.usable));
    EXPECT_EQ(app_.events.Count(peer + " Connected"), c.usable) << "connected only with keyed or plain media";
  }
}

TEST_F(InCallTest, FirstConnectionWithRefusedCodecsEndsTheCallWith140) {
  Start();
  ActiveOutgoing("bob");
  // Set after the answer, so the call itself is set up normally and the refusal is met when the
  // first connection picks the codecs.
  inCallParts_.voice.refuse = true;
  Connection("bob", ConnectionState_Udp, ConnectionState_Udp);
  Zrtp("bob", voip::ZrtpState_Secure);
  Settle();
  // The refusal replaces Connected: the application hears the reason, and the peer gets exactly
  // one decline so that it does not wait for a call that has ended.
  EXPECT_EQ(app_.events.Count("bob CodecsRefused"), 1);
  EXPECT_EQ(app_.events.Count("bob Connected"), 0);
  EXPECT_EQ(SentOfType("decline").size(), 1u);
}

TEST_F(InCallTest, IncomingMediaAndJitterBufferFlagsReachTheSession) {
  Start();
  Offer("bob", kG1);
  engine_->CallAccept("bob");
  Settle();
  const size_t mark = Events("bob").size();
  // Accepting left the peer's audio marked as arriving and its video as stopped, so this report
  // turns both around and both events are expected. The same values again would show no change.
  Incoming("bob", false, true);
  script_.observer->OnTransportMgr_JitterBufferFlagsReceived("bob", 5);
  Settle();
  EXPECT_EQ(EventsFrom("bob", mark), std::vector<std::string>({"PeerAudioStopped", "PeerVideoArriving"}));
  EXPECT_EQ(script_.calls.Count("jb bob 5"), 1);
  Incoming("bob", false, false);
  Settle();
  EXPECT_EQ(LastSound("bob"), "7") << "no media expected";
}

TEST_F(InCallTest, WithoutASoundManagerPlayoutRunsFromTheFirstCallUntilNoneIsLeft) {
  // A local object that log_, script_ and the engine are tied to for this test, which is why the
  // engine is destroyed at the end of the test and not in TearDown.
  SoundlessParts parts(log_, script_);
  voip::SetEngineParts(&parts);
  Start();
  ActiveOutgoing("bob");
  Offer("carol", kG1);
  engine_->CallAccept("carol");
  Settle();
  // Two calls run but the device was started once: the first call starts it and the second finds
  // it running.
  EXPECT_EQ(script_.calls.Count("StartPlayoutDevice"), 1);
  engine_->CallDecline("bob", false);
  Settle();
  EXPECT_EQ(script_.calls.Count("StopPlayoutDevice"), 0) << "carol is still heard";
  engine_->CallStop();
  Settle();
  EXPECT_EQ(script_.calls.Count("StopPlayoutDevice"), 1);
  ActiveOutgoing("dave");
  EXPECT_EQ(script_.calls.Count("StartPlayoutDevice"), 2) << "the next call starts it again";
  engine_->CallStop();
  Settle();
  // The engine still holds pointers into `parts`, such as the codec tables and the wrapper's
  // callback, so it has to go while `parts` is alive. Clearing engine_ leaves TearDown no pointer
  // to a destroyed engine.
  voip2::Voip2::DestroyVoip2(engine_);
  engine_ = nullptr;
}

// ---- transport messages

TEST_F(InCallTest, TransportMessagesAreHeldUntilTheAnswerThenAppliedInOrder) {
  Start();
  engine_->CallStart("bob");
  Settle();
  ReportInitialized("bob");
  Settle();
  const std::string guid = app_.GuidOf("bob");
  // Of the three messages, the first alone has both the GUID of this call and some content, so it
  // is the one to be held for the answer.
  Transport("bob", guid, "{\"candidate\":[],\"n\":1}\n");
  Transport("bob", kG1, "{\"n\":2}\n");  // another call's
  Transport("bob", guid, "");
  script_.observer->OnTransportMgr_MessageAvailable("bob");
  Settle();
  EXPECT_TRUE(TransportTo("bob").empty()) << "the invite carried ours";
  for (const std::string& c : script_.calls.All())
    EXPECT_NE(c.rfind("receive bob", 0), 0u) << "nothing applied before the answer: " << c;

  Feed(Message("accept", "bob", guid, "{\"timeoutSec\":45}\n"));
  Settle();
  // The held message comes first and the accept's own data last, the order in which the peer sent
  // them. The cut at 12 removes "receive bob ".
  std::vector<std::string> received;
  for (const std::string& c : script_.calls.All())
    if (c.rfind("receive bob ", 0) == 0)
      received.push_back(c.substr(12));
  EXPECT_EQ(received, std::vector<std::string>({"{\"candidate\":[],\"n\":1}\n", "{\"timeoutSec\":45}\n"}));

  Transport("bob", kG1, "{\"n\":3}\n");
  EXPECT_EQ(script_.calls.Count("receive bob {\"n\":3}\n"), 0) << "a stale GUID is not applied";
  Transport("bob", guid, "{\"n\":4}\n");
  EXPECT_EQ(script_.calls.Count("receive bob {\"n\":4}\n"), 1);

  // Once the call is active, the same report that sent nothing before the answer sends one message
  // straight away, under the GUID of the call.
  const size_t sent = TransportTo("bob").size();
  script_.observer->OnTransportMgr_MessageAvailable("bob");
  Settle();
  ASSERT_EQ(TransportTo("bob").size(), sent + 1);
  EXPECT_EQ(TransportTo("bob").back()["sessionGuid"].asString(), guid);
}

TEST_F(InCallTest, IceConfigurationAppliesOnlyToTheCallOfItsSender) {
  // With ICE requests on, the call waits for its server configuration before its transport is
  // created, so a "create" entry shows that a configuration was taken.
  Start(voip2::AccountType_Native, /*iceRequest=*/true);
  engine_->CallStart("bob");
  Settle();
  Json::Value config;
  config["type"] = "ice_configuration";
  config["sessionGuid"] = app_.GuidOf("bob");
  config["ice_servers"][0]["urls"] = "stun:evil.example:3478";
  // The session GUID is right in both tries and just the sender differs, so it is the sender check
  // that keeps the first one out. In the "create" entry the address appears without its "stun:"
  // prefix.
  config["user_id"] = "mallory";
  Feed(config);
  Settle();
  EXPECT_EQ(script_.calls.Count("create bob pstn=0 hold=1 stun=evil.example:3478"), 0);
  config["user_id"] = "bob";
  Feed(config);
  Settle();
  EXPECT_EQ(script_.calls.Count("create bob pstn=0 hold=1 stun=evil.example:3478"), 1);
}

// ---- conferences

TEST_F(InCallTest, HostTellsItsMembersOfANewMemberAndOfItsAcceptance) {
  Start();
  const std::string bobGuid = ActiveOutgoing("bob");
  engine_->CallStart("carol");
  Settle();
  EXPECT_EQ(app_.GuidOf("carol"), bobGuid) << "the second call joins the first one's conference";
  ReportInitialized("carol");
  Settle();
  // Index 0 is bob's invite and index 1 carol's. Hers has to list bob, since that list is how a
  // new member learns who is already there.
  std::vector<Json::Value> invites = SentOfType("invite");
  ASSERT_EQ(invites.size(), 2u);
  Json::Value list = Parse(invites[1]["signaling_data"].asString())["peerList"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["email"].asString(), "bob");
  EXPECT_TRUE(list[0]["confirmed"].asBool());

  std::vector<Json::Value> toBob = TransportTo("bob");
  ASSERT_FALSE(toBob.empty());
  // Bob hears of carol at once, before she answers; the 60 s are the accept time-out from SetUp,
  // after which an unanswered invitation lapses.
  Json::Value invited = Parse(toBob.back()["signaling_data"].asString())["invitedPeer"];
  EXPECT_EQ(invited["email"].asString(), "carol");
  EXPECT_EQ(invited["timeoutSec"].asUInt(), 60u);
  EXPECT_EQ(toBob.back()["sessionGuid"].asString(), bobGuid);

  Feed(Message("accept", "carol", bobGuid, "{\"timeoutSec\":45}\n"));
  Settle();
  Json::Value accepted = Parse(TransportTo("bob").back()["signaling_data"].asString())["acceptedPeer"];
  EXPECT_EQ(accepted["email"].asString(), "carol");
  EXPECT_TRUE(accepted["support_conf"].asBool());
  // Makes sure the loop below has something to look at; with no message to carol it would pass
  // without checking anything.
  EXPECT_TRUE(TransportTo("carol").size() >= 1u);
  for (const Json::Value& m : TransportTo("carol"))
    EXPECT_FALSE(Parse(m["signaling_data"].asString()).isMember("acceptedPeer")) << "not to the new member itself";
}

// A native callee sees its conference under the zero GUID; a newcomer's
// "addMe" is taken only once a member has named it, and one that came first
// waits for that.
TEST_F(InCallTest, AddMeIsTakenOnlyFromAPeerAMemberNamed) {
  Start();
  Offer("host", kG1);
  engine_->CallAccept("host");
  Settle();
  const std::string addMe = "{\"addMe\":{\"audio\":true,\"timeoutSec\":45,\"video\":false},\"candidate\":[]}\n";
  // Carol's request comes before anyone has named her. No session opens, yet the request must not
  // be lost, because it is applied further down.
  Transport("carol", kZeroWire, addMe);
  EXPECT_TRUE(Events("carol").empty()) << "nobody named carol yet";
  Transport("mallory", kZeroWire, "{\"invitedPeer\":{\"email\":\"carol\",\"timeoutSec\":60}}\n");
  EXPECT_TRUE(Events("carol").empty()) << "mallory is in no call with us";

  // The host names carol under its own GUID, which is not ours: the record
  // itself changes nothing, the naming counts.
  Transport("host", kG1, "{\"invitedPeer\":{\"email\":\"carol\",\"timeoutSec\":60,\"video\":false}}\n");
  EXPECT_EQ(Events("carol"), std::vector<std::string>({"MemberWithoutVideo"}));
  // The naming opens the session and at once lets the waiting request take effect: the transport
  // is created, and carol's whole message, with its candidates, is handed to it.
  EXPECT_EQ(script_.calls.Count("create carol pstn=0 hold=0 stun=-"), 1);
  EXPECT_GE(script_.calls.Count("receive carol " + addMe), 1);
  ASSERT_EQ(TransportTo("carol").size(), 1u) << "answered with our transport message";
  // A missing GUID and the zero GUID both stand for the conference here, so either form is
  // accepted.
  EXPECT_TRUE(TransportTo("carol")[0]["sessionGuid"].isNull() ||
              TransportTo("carol")[0]["sessionGuid"].asString() == kZeroWire);

  // A repeated request from a member that is already in is answered once more and does not open a
  // second session, so a peer that missed our first answer can still get through.
  Transport("carol", kZeroWire, addMe);  // again, now active
  EXPECT_EQ(script_.calls.Count("force carol"), 1);
  EXPECT_EQ(TransportTo("carol").size(), 2u);
  EXPECT_EQ(Events("carol").size(), 1u) << "no second session";

  // Only a member may say a member left; a ringing offer's sender is none.
  Offer("dave", "ffeeddccbbaa99887766554433221100");
  Transport("dave", kZeroWire, "{\"removePeer\":{\"email\":\"carol\"}}\n");
  EXPECT_EQ(app_.events.Count("carol DeclinedByPeer"), 0);
  // The same record that had no effect from dave ends carol's session when the host, an active
  // member, sends it.
  Transport("host", kG1, "{\"removePeer\":{\"email\":\"carol\"}}\n");
  EXPECT_EQ(app_.events.Count("carol DeclinedByPeer"), 1);
}

TEST_F(InCallTest, MembersOnlyTheLeavingPeerVouchedForEndWithIt) {
  Start();
  Offer("host", kG1);
  engine_->CallAccept("host");
  Settle();
  // Builds the record that names a new member, in the form a host sends it, with 60 s to answer.
  auto invited = [](const char* who) {
    return std::string("{\"invitedPeer\":{\"email\":\"") + who + "\",\"timeoutSec\":60,\"video\":false}}\n";
  };
  Transport("host", kZeroWire, invited("dave"));
  Transport("host", kZeroWire, invited("erin"));
  Transport("host", kZeroWire, invited("host"));  // names the sender: ignored
  EXPECT_EQ(Events("dave"), std::vector<std::string>({"MemberWithoutVideo"}));
  EXPECT_EQ(Events("erin"), std::vector<std::string>({"MemberWithoutVideo"}));
  auto accepted = [](const char* who, bool conf) {
    return std::string("{\"acceptedPeer\":{\"audio\":true,\"email\":\"") + who + "\",\"support_conf\":" +
           (conf ? "true" : "false") + ",\"timeoutSec\":45,\"video\":false}}\n";
  };
  // Both are confirmed by the host, but differ in support_conf. That flag decides who survives
  // when the host leaves.
  Transport("host", kZeroWire, accepted("dave", true));
  Transport("host", kZeroWire, accepted("erin", false));
  EXPECT_EQ(Events("erin").back(), "PeerWithoutConference");
  EXPECT_EQ(LastSound("erin"), "4");

  // The host declines under the GUID of its own offer, not the zero GUID, and this ends its
  // session. Those that depended on it are ended in the same step.
  Feed(Message("decline", "host", kG1, ""));
  Settle();
  EXPECT_EQ(Events("host").back(), "DeclinedByPeer");
  EXPECT_EQ(Events("erin").back(), "StoppedHere") << "only the host vouched for a member without conferences";
  EXPECT_EQ(Events("dave").back(), "MemberWithoutVideo") << "a confirmed member that knows conferences stays";
}

TEST_F(InCallTest, RingingOfferListsItsMembersAndAcceptingCallsThem) {
  Start();
  // The offer itself lists carol as confirmed; later records from the ringing host add to or
  // repeat this list.
  Offer("host", kG1,
        "[{\"email\":\"carol\",\"invited_by\":\"host\",\"confirmed\":true,\"support_conf\":true,"
        "\"audio\":true,\"video\":false}]");
  Transport("host", kZeroWire, "{\"invitedPeer\":{\"email\":\"dave\",\"timeoutSec\":30,\"video\":true}}\n");
  Transport("host", kZeroWire, "{\"invitedPeer\":{\"email\":\"carol\",\"timeoutSec\":30}}\n");  // confirmed
  Transport("host", kZeroWire, "{\"invitedPeer\":{\"email\":\"alice\",\"timeoutSec\":30}}\n");  // ourselves
  EXPECT_EQ(app_.events.Count("host OfferMembersChanged"), 2) << "published also when nothing changed";
  std::vector<std::string> ids;
  // Gives the members in the order they became known: carol from the offer, then dave from the
  // record. Our own name is left out.
  impl()->onAppShowIncomingConferenceParticipants("host", &ids);
  EXPECT_EQ(ids, std::vector<std::string>({"carol", "dave"}));

  // Another ringing offer's sender is neither this offer's host nor a
  // member: its confirmation would keep a member past its time-out.
  Transport("host", kZeroWire, "{\"invitedPeer\":{\"email\":\"erin\",\"timeoutSec\":5,\"video\":false}}\n");
  Offer("mallory", "ffeeddccbbaa99887766554433221100");
  Transport("mallory", kZeroWire,
            "{\"acceptedPeer\":{\"audio\":true,\"email\":\"erin\",\"support_conf\":true,\"timeoutSec\":45,\"video\":false}}\n");

  // Ten seconds pass while the offer rings. Dave had 30 s and keeps 20, so he is still called;
  // erin had 5 s and is dropped, because the confirmation for her came from a sender without a say
  // in this offer.
  Advance(10000);
  engine_->CallAccept("host");
  Settle();
  EXPECT_EQ(script_.calls.Count("create carol pstn=0 hold=1 stun=-"), 1);
  EXPECT_EQ(script_.calls.Count("create dave pstn=0 hold=1 stun=-"), 1) << "20 of its 30 s are left";
  EXPECT_EQ(script_.calls.Count("create erin pstn=0 hold=1 stun=-"), 0) << "its 5 s ran out unconfirmed";
  EXPECT_EQ(Events("dave"), std::vector<std::string>({"MemberWithVideo"}));
  ASSERT_EQ(TransportTo("carol").size(), 1u) << "a listed member is asked to take us in";
  Json::Value addMe = Parse(TransportTo("carol")[0]["signaling_data"].asString())["addMe"];
  EXPECT_EQ(addMe["timeoutSec"].asUInt(), 45u);
  EXPECT_TRUE(TransportTo("dave").empty()) << "a member the host only named is not";
  // The participant list belongs to a ringing offer; after the accept the same question gives an
  // empty list.
  std::vector<std::string> none;
  impl()->onAppShowIncomingConferenceParticipants("host", &none);
  EXPECT_TRUE(none.empty()) << "the call is active now";
}

// A member's records open no more sessions than an offer may list members,
// however many peers it names.
TEST_F(InCallTest, MembersRecordsOpenABoundedNumberOfSessions) {
  Start();
  const std::string guid = ActiveOutgoing("bob");
  // A hundred peers are named by one member. Virtual time stands still, so none of the 60 s
  // invitations runs out during the loop, and the count below shows the limit and not lapsed
  // entries.
  for (int i = 0; i < 100; ++i)
    Transport("bob", guid,
              "{\"invitedPeer\":{\"email\":\"p" + std::to_string(i) + "\",\"timeoutSec\":60,\"video\":false}}\n");
  // The limit is 32 sessions with bob included, so 31 of the named peers, not all 100, get a
  // transport.
  int opened = 0;
  for (int i = 0; i < 100; ++i)
    opened += script_.calls.Count("create p" + std::to_string(i) + " pstn=0 hold=0 stun=-");
  EXPECT_EQ(opened, 31) << "bob and 31 it named";
  // A peer named before the conference filled up cannot join by itself either.
  Transport("p99", kZeroWire, "{\"addMe\":{\"audio\":true,\"timeoutSec\":45,\"video\":false}}\n");
  // Tried under the zero GUID and under the real one, since either could name this conference;
  // both must meet the same limit.
  Transport("p99", guid, "{\"addMe\":{\"audio\":true,\"timeoutSec\":45,\"video\":false}}\n");
  EXPECT_TRUE(Events("p99").empty());
}

// Damaged conference records from a member and from a stranger, cut at every
// length and with bytes flipped, open no session and end no call.
TEST_F(InCallTest, DamagedConferenceRecordsChangeNothing) {
  Start();
  Offer("host", kG1);
  engine_->CallAccept("host");
  Settle();
  const std::string records[] = {
      "{\"addMe\":{\"audio\":true,\"timeoutSec\":45,\"video\":false}}\n",
      "{\"invitedPeer\":{\"email\":\"dave\",\"timeoutSec\":60,\"video\":true}}\n",
      "{\"acceptedPeer\":{\"audio\":true,\"email\":\"dave\",\"support_conf\":true,\"timeoutSec\":45}}\n",
      "{\"removePeer\":{\"email\":\"host\"}}\n",
  };
  // A fixed seed makes the damage the same in each run, so a failure can be repeated.
  uint32_t seed = 7;
  for (const std::string& record : records) {
    // Stops before the closing "}" and line end. Cut 0 is an empty message, and the longest cut
    // still lacks the final braces, so no shortened record is complete JSON.
    for (size_t cut = 0; cut + 2 < record.size(); ++cut) {
      std::string damaged = record.substr(0, cut);
      Transport("stranger", kZeroWire, damaged);
      // A linear congruential step; the unsigned type makes the overflow wrap. From 7 it gives
      // 3429651764, and bits 16 to 23 of that are 108, so the first damaged record begins with 'l'
      // in place of '{'.
      seed = seed * 1103515245u + 12345u;
      damaged = record;
      damaged[cut] = static_cast<char>(seed >> 16);
      // A flipped byte may leave a whole record naming someone else; only
      // a stranger sends these, so none may take effect.
      Transport("stranger", kZeroWire, damaged);
    }
  }
  // An event for any other peer would mean that a damaged record opened a session. The host is the
  // one real call and may have events, but the next check makes sure it was not ended.
  for (const std::string& e : app_.events.All())
    EXPECT_TRUE(e.rfind("host ", 0) == 0 || e.rfind("mark", 0) == 0) << e;
  EXPECT_EQ(app_.events.Count("host DeclinedByPeer"), 0);
}

// ---- in-call services

TEST_F(InCallTest, DtmfOnlyForTelephoneCallsThatAreAllocatedOrActive) {
  Start(voip2::AccountType_Native, /*iceRequest=*/true);
  // Both calls now wait for their configuration; it arrives below, one message for each, told
  // apart by GUID and sender.
  engine_->CallStart("555@pstn");
  engine_->CallStart("bob");
  Settle();
  engine_->SendAndPlayOobDTMF("555@pstn", 5, 100, 10);
  Settle();
  EXPECT_EQ(script_.calls.Count("dtmf 555@pstn 5"), 0) << "still waiting for its allocation";
  Json::Value config;
  config["type"] = "ice_configuration";
  config["sessionGuid"] = app_.GuidOf("555@pstn");
  config["user_id"] = "555";  // the request named the number
  Feed(config);
  config["sessionGuid"] = app_.GuidOf("bob");
  config["user_id"] = "bob";
  Feed(config);
  Settle();
  // Digit 5 must be sent to the far end and also played locally, with the same duration and level.
  // For bob, an ordinary peer, neither happens.
  engine_->SendAndPlayOobDTMF("555@pstn", 5, 100, 10);
  engine_->SendAndPlayOobDTMF("bob", 6, 100, 10);
  Settle();
  EXPECT_EQ(script_.calls.Count("dtmf 555@pstn 5"), 1);
  EXPECT_EQ(script_.calls.Count("tone 5 100 10"), 1);
  EXPECT_EQ(script_.calls.Count("dtmf bob 6"), 0);
  EXPECT_EQ(script_.calls.Count("tone 6 100 10"), 0);
}

TEST_F(InCallTest, TelephoneCallProgressArrivesAsApplicationPackets) {
  // The four characters of an application packet name, first one in the lowest byte: "BYE " is
  // 0x20455942. The shifts bind tighter than the |, so no brackets are needed.
  constexpr unsigned kBye = 'B' | 'Y' << 8 | 'E' << 16 | ' ' << 24;
  constexpr unsigned kTalk = 'T' | 'A' << 8 | 'L' << 16 | 'K' << 24;
  struct Case {
    const char* data;
    const char* event;
  } cases[] = {{"BUSY", "PeerBusy"}, {"WRONG NUMBER", "DeclinedOther"}, {"UNAVAILABLE", "DeclinedByPeer"}};
  Start();
  int i = 0;
  for (const Case& c : cases) {
    // A call ends with its result, so each case gets a new number: 100@pstn, 101@pstn, 102@pstn.
    // The suffix marks a telephone call.
    const std::string peer = std::to_string(100 + i++) + "@pstn";
    engine_->CallStart(peer.c_str());
    Settle();
    ReportInitialized(peer);
    Settle();
    impl()->OnMediaAppData(peer, 0, kTalk, "");
    Settle();
    EXPECT_EQ(app_.events.Count(peer + " AcceptedByPeerWithoutVideo"), 1) << "the far end answered";
    // kBye + 1 changes just the first character, 'B' to 'C'. The text is the same, so this shows
    // that the name has to match before the text is read.
    impl()->OnMediaAppData(peer, 0, kBye + 1, c.data);  // another name
    Settle();
    EXPECT_EQ(app_.events.Count(peer + " " + c.event), 0);
    impl()->OnMediaAppData(peer, 0, kBye, c.data);
    Settle();
    EXPECT_EQ(app_.events.Count(peer + " " + c.event), 1) << c.data;
  }
  ActiveOutgoing("bob");
  impl()->OnMediaAppData("bob", 0, kBye, "BUSY");
  Settle();
  EXPECT_EQ(app_.events.Count("bob PeerBusy"), 0) << "only a telephone gateway reports call progress";
}

TEST_F(InCallTest, QualityAndSasAreReportedOnlyWhenTheyMeanSomething) {
  Start();
  ActiveOutgoing("bob");
  // Values 0 to 2 each give an event; 3 is the last one sent, so a wrong event for it would show
  // up as the newest one.
  for (int q = 0; q <= 3; ++q)
    impl()->OnMediaTransportQualityChanged("bob", static_cast<voip::ConnectionQuality>(q));
  Settle();
  EXPECT_EQ(app_.events.Count("bob Quality0") + app_.events.Count("bob Quality1") + app_.events.Count("bob Quality2"),
            3);
  EXPECT_EQ(Events("bob").back(), "Quality2") << "3 gives nothing";

  // Filled beforehand to show that a failed call leaves the caller's buffer as it was.
  char sas[129] = "kept";
  Zrtp("bob", voip::ZrtpState_Secure);
  Settle();
  EXPECT_FALSE(engine_->GetCipherSAS("bob", sas)) << "secure, but the hello hash was not checked";
  EXPECT_STREQ(sas, "kept");
  Zrtp("bob", voip::ZrtpState_SecureVerified);
  Settle();
  EXPECT_TRUE(engine_->GetCipherSAS("bob", sas));
  EXPECT_STREQ(sas, "sas of bob");
  // The pointer is valid and the length is 0, so it is the length that makes the engine refuse the
  // packet.
  EXPECT_FALSE(impl()->OnMediaSendPacket("bob", true, false, reinterpret_cast<const uint8_t*>(""), 0))
      << "an empty packet is dropped";
}

TEST_F(InCallTest, LowBandwidthStopsTheCameraAndHoldsOffTwoHoursAfterTheUserResumes) {
  Start();
  engine_->EnableOutgoingVideo(true);
  ActiveOutgoing("bob");
  Connection("bob", ConnectionState_Udp, ConnectionState_Udp);
  Zrtp("bob", voip::ZrtpState_Secure);
  auto tooLittle = [this] {
    impl()->OnVideoEngine_TooSmallBandwidthForVideo();
    Settle();
  };
  // The camera rule stops the camera too (before the call, with no session):
  // only the stops after this count.
  const int before = script_.calls.Count("camera stop");
  auto stops = [&] { return script_.calls.Count("camera stop") - before; };
  tooLittle();
  EXPECT_EQ(stops(), 1);
  EXPECT_EQ(app_.events.Count("bob VideoStoppedLowBandwidth"), 1);
  EXPECT_GE(script_.calls.Count("outgoing media 10"), 1) << "sent video stops, sent voice stays";

  engine_->EnableOutgoingVideo(true);  // the user resumes
  Settle();
  // Resuming starts the two hours, 7,200,000 ms. One millisecond short of that the report is
  // ignored; after the next millisecond the same report stops the camera again.
  Advance(7199999);
  tooLittle();
  EXPECT_EQ(stops(), 1) << "held off";
  Advance(1);
  tooLittle();
  EXPECT_EQ(stops(), 2);
  EXPECT_EQ(app_.events.Count("bob VideoStoppedLowBandwidth"), 2);

  engine_->DisableVideoShutdownOnLowBandwidth();
  tooLittle();
  EXPECT_EQ(stops(), 2);
}

}  // namespace
}  // namespace fakes
