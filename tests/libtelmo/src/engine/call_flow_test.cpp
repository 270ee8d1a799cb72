// Outgoing calls end to end at the engine interface: a real engine with its
// threads, a scripted transport that reports its channel initialised when the
// test says so, recording media channels, sounds and windows, and an
// application that keeps every message and session event it is given.
#include "call_flow_fixture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include "engine/call_session.h"
#include "engine/signalling_intake.h"
#include "signalling/signaling_data.h"

namespace fakes {
namespace {

// Follows one native call through its stages: start, transport ready, invite, acceptance. After
// each stage it checks both what must have happened and what must not have happened yet.
TEST_F(CallFlowTest, InviteGoesOutWhenTheTransportIsReadyAndTheRightAcceptanceActivates) {
  Start();
  engine_->CallStart("bob");
  Settle();
  ASSERT_EQ(app_.events.Count("bob OutgoingWithoutVideo"), 1);
  const std::string guid = app_.GuidOf("bob");
  ASSERT_EQ(guid.size(), 32u) << "a native call has a random GUID from the start";
  // The address is "-" because Start switched the ICE configuration request off, so the channel is
  // created without an allocation.
  EXPECT_EQ(script_.calls.Count("create bob pstn=0 hold=1 stun=-"), 1) << ::testing::PrintToString(script_.calls.All());
  EXPECT_EQ(script_.calls.Count("media bob audioOnly=0"), 1);
  EXPECT_TRUE(SentOfType("invite").empty()) << "no invite before the candidates are ready";

  // This report releases the invite. Until it comes the engine has created the channel but sent
  // nothing to the page.
  ReportInitialized("bob");
  Settle();
  std::vector<Json::Value> invites = SentOfType("invite");
  ASSERT_EQ(invites.size(), 1u);
  const Json::Value& invite = invites[0];
  EXPECT_EQ(invite["user_id"].asString(), "bob");
  EXPECT_EQ(invite["sessionGuid"].asString(), guid);
  EXPECT_FALSE(invite["video"].asBool());
  // The call data is JSON text inside a JSON string field, hence the second Parse.
  Json::Value data = Parse(invite["signaling_data"].asString());
  EXPECT_EQ(data["timeoutSec"].asUInt(), 60u);
  EXPECT_EQ(data["fast_connect"].asInt(), 2);
  // Looking up a missing key yields a null value, which is also empty. The isArray check is what
  // proves that the list is really written.
  EXPECT_TRUE(data["peerList"].isArray() && data["peerList"].empty());
  EXPECT_EQ(data["candidate"][0]["ip"].asString(), "127.0.0.1");
  EXPECT_EQ(data["zrtp-hash"].asString(), "hash");
  EXPECT_EQ(app_.Sent()[0].account, "alice");
  EXPECT_EQ(script_.calls.Count("sound add bob 0"), 1);
  EXPECT_EQ(script_.calls.Count("sound bob 1"), 1);
  EXPECT_EQ(script_.calls.Count("fast bob"), 1);

  // An acceptance of an earlier call of the same peer changes nothing.
  Feed(Message("accept", "bob", std::string(32, 'a'), "{\"timeoutSec\":45}\n"));
  Settle();
  EXPECT_EQ(app_.events.Count("bob AcceptedByPeerWithoutVideo"), 0);

  Feed(Message("accept", "bob", guid, "{\"timeoutSec\":45}\n"));
  Settle();
  EXPECT_EQ(app_.events.Count("bob AcceptedByPeerWithoutVideo"), 1);
  EXPECT_EQ(app_.events.Count("bob PeerWithoutConference"), 0) << "the peer wrote timeoutSec, so it knows conferences";
  // The signalling text must reach the transport unchanged, including its final newline, because
  // Count compares whole lines.
  EXPECT_EQ(script_.calls.Count("receive bob {\"timeoutSec\":45}\n"), 1);
  EXPECT_EQ(script_.calls.Count("sound bob 5"), 2)
      << "active, not yet connected, never reconnected: set on acceptance and again by the state replay";
  // The acceptance makes the engine send one transport_msg of its own, and it must carry the GUID
  // of this call.
  std::vector<Json::Value> transport = SentOfType("transport_msg");
  ASSERT_EQ(transport.size(), 1u);
  EXPECT_EQ(transport[0]["sessionGuid"].asString(), guid);

  // The same acceptance again, and a second start for the same peer, change nothing.
  Feed(Message("accept", "bob", guid, "{\"timeoutSec\":45}\n"));
  engine_->CallStart("bob");
  Settle();
  EXPECT_EQ(app_.events.Count("bob AcceptedByPeerWithoutVideo"), 1);
  EXPECT_EQ(app_.events.Count("bob OutgoingWithoutVideo"), 1);
  EXPECT_EQ(script_.calls.Count("create bob pstn=0 hold=1 stun=-"), 1);
}

// Empty signalling data carries no timeoutSec, which the engine takes as a peer without conference
// support. The application must learn this before it hears of the acceptance.
TEST_F(CallFlowTest, AcceptanceWithoutTimeoutTellsTheApplicationThePeerHasNoConferences) {
  Start();
  engine_->CallStart("bob");
  Settle();
  ReportInitialized("bob");
  Settle();
  Feed(Message("accept", "bob", app_.GuidOf("bob"), ""));
  Settle();
  std::vector<std::string> events = app_.events.All();
  auto noConf = std::find(events.begin(), events.end(), "bob PeerWithoutConference");
  auto accepted = std::find(events.begin(), events.end(), "bob AcceptedByPeerWithoutVideo");
  ASSERT_NE(noConf, events.end());
  // Both iterators point into the same copied vector, so comparing them compares the order of
  // arrival. If the acceptance were missing, accepted would be the end and this check would still
  // pass, which is why the count below is needed.
  EXPECT_LT(noConf, accepted);
  EXPECT_EQ(app_.events.Count("bob AcceptedByPeerWithoutVideo"), 1);
}

// Three ringing messages carry the right GUID. The first comes before the invite and must produce
// no sound, and of the two after it only the first may change the status, so the sound count ends
// at 1.
TEST_F(CallFlowTest, RingingChangesTheStatusOnceAndOnlyAfterTheInvite) {
  Start();
  engine_->CallStart("bob");
  Settle();
  const std::string guid = app_.GuidOf("bob");
  Feed(Message("ringing", "bob", guid, ""));
  Settle();
  EXPECT_EQ(script_.calls.Count("sound bob 2"), 0) << "ringing before the invite went out";
  ReportInitialized("bob");
  Settle();
  Feed(Message("ringing", "bob", guid, ""));
  Feed(Message("ringing", "bob", guid, ""));
  Settle();
  EXPECT_EQ(script_.calls.Count("sound bob 2"), 1);
}

// With the request left on, CallStart stops after the sound and the media channel. The transport
// is created only when a configuration with this call's GUID arrives.
TEST_F(CallFlowTest, ICEConfigurationRouteAsksThePageAndStartsWithItsServers) {
  Start(voip2::AccountType_Native, /*iceRequest=*/true);
  engine_->CallStart("bob");
  Settle();
  std::vector<Json::Value> requests = SentOfType("ice_config_request");
  ASSERT_EQ(requests.size(), 1u);
  const std::string guid = requests[0]["sessionGuid"].asString();
  EXPECT_EQ(guid, app_.GuidOf("bob"));
  // Checking the total catches a transport created too early, whatever arguments it was given.
  EXPECT_EQ(script_.calls.All().size(), 2u) << "only the sound and the media channel so far";

  Json::Value config;
  config["type"] = "ice_configuration";
  config["user_id"] = "bob";
  // The peer is right but the GUID is not, so the configuration must be ignored even though a call
  // to bob is waiting for one.
  config["sessionGuid"] = std::string(32, 'f');
  Feed(config);  // another call's configuration
  Settle();
  EXPECT_EQ(script_.calls.Count("create bob pstn=0 hold=1 stun=-"), 0);

  config["sessionGuid"] = guid;
  // Indexing a null JSON value turns it into an array, so this builds a list with one server. The
  // expected channel line shows the address without its "stun:" prefix.
  config["ice_servers"][0]["urls"] = "stun:stun.example:3478";
  Feed(config);
  Settle();
  EXPECT_EQ(script_.calls.Count("create bob pstn=0 hold=1 stun=stun.example:3478"), 1);
  // Feeding the same configuration again shows that the call's state decides the result: the first
  // one creates the channel, the second one only updates it.
  Feed(config);  // now allocated: the transport is updated instead
  Settle();
  EXPECT_EQ(script_.calls.Count("update bob"), 1);
}

// Lets the transport refuse in the first round and the media channel in the second, then starts
// the same peer a third time. A session left over from a failure would make that last CallStart do
// nothing, as a repeated start for a live call does.
TEST_F(CallFlowTest, StartFailuresEndTheCallWith139AndLeaveRoomForANewAttempt) {
  struct Case {
    bool transport;
    bool media;
  } cases[] = {{false, true}, {true, false}};
  Start();
  int attempt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(attempt);
    script_.transportAccepts = c.transport;
    script_.mediaAccepts = c.media;
    engine_->CallStart("bob");
    Settle();
    // The counter rises inside the check, so the expected number of failures is 1 in the first
    // round and 2 in the second. The next line already uses the raised value.
    EXPECT_EQ(app_.events.Count("bob StartFailed"), ++attempt);
    EXPECT_EQ(script_.calls.Count("sound remove bob StartFailed"), attempt);
  }
  EXPECT_TRUE(app_.Sent().empty()) << "no decline before the invite";
  script_.transportAccepts = script_.mediaAccepts = true;
  engine_->CallStart("bob");
  Settle();
  // Three, because the outgoing event is reported for both failed attempts as well as for the one
  // that succeeds. The failure count stays at 2.
  EXPECT_EQ(app_.events.Count("bob OutgoingWithoutVideo"), 3);
  EXPECT_EQ(app_.events.Count("bob StartFailed"), 2);
}

// The "@pstn" ending makes this a telephone call: the channel is created with pstn=1 and the media
// channel is audio only. Such a call produces no page messages, neither when the transport is
// ready nor when it ends.
TEST_F(CallFlowTest, TelephoneCallSendsNoInviteAndHangsUpOverRtcp) {
  Start();
  engine_->CallStart("5551234@pstn");
  Settle();
  EXPECT_EQ(script_.calls.Count("create 5551234@pstn pstn=1 hold=1 stun=-"), 1);
  EXPECT_EQ(script_.calls.Count("media 5551234@pstn audioOnly=1"), 1);
  ReportInitialized("5551234@pstn");
  Settle();
  EXPECT_TRUE(app_.Sent().empty());
  engine_->CallDecline("5551234@pstn", false);
  Settle();
  // The hang-up is five identical RTCP application packets with subtype 0 and a 16-byte payload.
  // The recorder does not keep the payload, so this checks only their number, header values and
  // length.
  EXPECT_EQ(script_.calls.Count("rtcp 5551234@pstn 0 20455942 16"), 5);
  EXPECT_TRUE(app_.Sent().empty()) << "no signalling message for a telephone hang-up";
  EXPECT_EQ(app_.events.Count("5551234@pstn StoppedHere"), 1);
  EXPECT_EQ(script_.calls.Count("destroy 5551234@pstn"), 1);
}

// A preview reports an outgoing call but touches no scripted part, so the whole call list must be
// empty, not just the lines for this name.
TEST_F(CallFlowTest, MaskPreviewIsActiveAtOnceWithoutTransportAndYieldsToARealCall) {
  Start();
  engine_->CallStart("@zambrel");
  Settle();
  EXPECT_EQ(app_.events.Count("@zambrel OutgoingWithoutVideo"), 1);
  EXPECT_TRUE(script_.calls.All().empty()) << "no transport, no media channel, no sound";
  // Starting a real call ends the preview first. The video state it switched on carries over, so
  // bob's call is reported with video although CallStart is used in the same way as in the other
  // tests.
  engine_->CallStart("bob");
  Settle();
  EXPECT_EQ(app_.events.Count("@zambrel StoppedHere"), 1);
  EXPECT_EQ(app_.events.Count("bob OutgoingWithVideo"), 1) << "the preview turned outgoing video on";
  EXPECT_TRUE(SentOfType("decline").empty()) << "nothing is sent for the preview";
}

// The same switch is thrown twice: during a preview, where nothing may be sent, and during an
// accepted call, where exactly one notice must go out.
TEST_F(CallFlowTest, MinimalBandwidthNoticeReachesRealPeersOnly) {
  Start();
  engine_->CallStart("@zambrel");
  Settle();
  engine_->EnableMinimalBandwithMode(true);
  Settle();
  EXPECT_TRUE(app_.Sent().empty()) << "the mask preview has no peer to tell";

  engine_->CallStart("bob");
  Settle();
  ReportInitialized("bob");
  Settle();
  const std::string guid = app_.GuidOf("bob");
  Feed(Message("accept", "bob", guid, "{\"timeoutSec\":45}\n"));
  Settle();
  // The acceptance has already caused transport messages, so the notice is measured against this
  // number instead of an absolute count.
  const size_t before = SentOfType("transport_msg").size();
  // The preview's end left no peer, which switched the mode back off.
  engine_->EnableMinimalBandwithMode(true);
  Settle();
  std::vector<Json::Value> transport = SentOfType("transport_msg");
  ASSERT_EQ(transport.size(), before + 1);
  // The notice is the newest transport message, so it is the last element. It must name the peer
  // and carry the GUID of the current call.
  EXPECT_EQ(transport.back()["user_id"].asString(), "bob");
  EXPECT_EQ(transport.back()["sessionGuid"].asString(), guid);
  EXPECT_TRUE(Parse(transport.back()["signaling_data"].asString()).isMember("mbm"));
}

// Media may overtake the acceptance on its way through signalling. The first RTP packet then
// activates the call, and the acceptance that follows must still deliver its data to the transport
// without activating the call again.
TEST_F(CallFlowTest, FirstRtpAcceptsTheCallAndTheLateAcceptanceIsAppliedOnce) {
  log_.Clear();
  Start();
  // The trace writes each handler to log_ with its arguments and the thread it ran on, which lets
  // the test check that the stream start was handled on "voip.w".
  voip2::SetHandlerTrace(&trace_);
  engine_->CallStart("bob");
  Settle();
  ReportInitialized("bob");
  Settle();
  const std::string guid = app_.GuidOf("bob");
  voip::MediaPacketsReceiver* receiver = nullptr;
  {
    // The engine fills this map from its own thread, so the pointer is copied out under the lock.
    std::lock_guard<std::mutex> lock(script_.mutex);
    receiver = script_.receivers["bob"];
  }
  ASSERT_NE(receiver, nullptr);
  // The second byte separates the two packets: 200 & 0x7f is 72, which counts as RTCP, while the 0
  // in the second array makes that one RTP. The bytes not listed are zero.
  const uint8_t rtcp[8] = {0x80, 200, 0, 1};
  const uint8_t rtp[12] = {0x80, 0x00, 0, 1};
  receiver->RecvMediaPacket("bob", true, rtcp, sizeof(rtcp));
  Settle();
  EXPECT_TRUE(log_.From("OnMediaRecvStreamStarted(bob,1)@#voip.w").empty()) << "RTCP starts nothing";
  EXPECT_EQ(app_.events.Count("bob AcceptedByPeerWithoutVideo"), 0);

  receiver->RecvMediaPacket("bob", true, rtp, sizeof(rtp));
  Settle();
  EXPECT_EQ(app_.events.Count("bob AcceptedByPeerWithoutVideo"), 1) << "accepted by media";
  EXPECT_EQ(app_.events.Count("bob PeerWithoutConference"), 0) << "nothing is known yet of the peer's conference support";
  EXPECT_EQ(script_.calls.Count("sound bob 5"), 2) << "on acceptance and by the state replay";
  // The packet that started the call is delivered only if the worker made
  // the call active before the packet path looked again; the next one is.
  const int delivered = script_.calls.Count("audio packet bob 12");
  EXPECT_LE(delivered, 1);
  // There is no Settle before the next check. Once the call is active, the packet must reach the
  // media channel before RecvMediaPacket returns.
  receiver->RecvMediaPacket("bob", true, rtp, sizeof(rtp));
  EXPECT_EQ(script_.calls.Count("audio packet bob 12"), delivered + 1) << "now delivered";
  int starts = 0;
  // Two RTP packets have been received by now, yet only the first may post a stream start. Each
  // matching entry adds one, so the sum has to be 1.
  for (const std::string& e : log_.Entries())
    starts += e == "OnMediaRecvStreamStarted(bob,1)@#voip.w";
  EXPECT_EQ(starts, 1) << "only the first packet of a kind";

  // The acceptance that was on its way is applied, without a second sound.
  Feed(Message("accept", "bob", guid, "{\"timeoutSec\":45}\n"));
  Settle();
  // The transport data is what the early activation lacked, so it must be passed on now even
  // though the call is already active.
  EXPECT_EQ(script_.calls.Count("receive bob {\"timeoutSec\":45}\n"), 1);
  // The application hears of the acceptance a second time, once for the media and once for the
  // message. The repeat fed below must not raise this to three.
  EXPECT_EQ(app_.events.Count("bob AcceptedByPeerWithoutVideo"), 2);
  EXPECT_EQ(script_.calls.Count("sound bob 5"), 3) << "by the state replay only, not a second time on acceptance";
  Feed(Message("accept", "bob", guid, "{\"timeoutSec\":45}\n"));
  Settle();
  EXPECT_EQ(app_.events.Count("bob AcceptedByPeerWithoutVideo"), 2) << "only once";
}

// Three calls wait for an allocation at the same time. One that names no telephone number starts
// every ordinary call waiting, and one that names a number starts only the call to it.
TEST_F(CallFlowTest, OneAllocationServesEveryCallBeingStartedAndATelephoneOneOnlyItsNumber) {
  Start(voip2::AccountType_Lorrow);  // a family that allocates before it invites
  for (const char* peer : {"carol", "dave", "555@pstn"})
    engine_->CallStart(peer);
  Settle();
  EXPECT_EQ(app_.GuidOf("carol"), "") << "the zero GUID until the allocation names one";
  // All three calls already have their media channels while their transports wait. The leading "5"
  // picks out the telephone peer, which is the one that must be audio only.
  for (const char* peer : {"carol", "dave", "555@pstn"})
    EXPECT_EQ(script_.calls.Count(std::string("media ") + peer + " audioOnly=" + (peer[0] == '5' ? "1" : "0")), 1);

  im::SessionAllocPrms shared;
  shared.guid.FromString(std::string(32, 'c'));
  shared.stunAddresses = {"stun.example:3478"};
  // Delivers the allocation straight to the engine. Its pstnPeer is left unset, so carol and dave
  // both use it and the telephone call goes on waiting.
  impl()->onImOutgoingAllocated(shared);
  Settle();
  EXPECT_EQ(script_.calls.Count("create carol pstn=0 hold=1 stun=stun.example:3478"), 1);
  EXPECT_EQ(script_.calls.Count("create dave pstn=0 hold=1 stun=stun.example:3478"), 1);
  EXPECT_EQ(script_.calls.Count("create 555@pstn pstn=1 hold=1 stun=stun.example:3478"), 0);

  im::SessionAllocPrms other = shared;
  // The allocation carries the bare number, while the session's peer name also has "@pstn". "556"
  // matches no call, so this one must have no effect.
  other.pstnPeer = "556";  // no call to that number
  impl()->onImOutgoingAllocated(other);
  other.pstnPeer = "555";
  // A different address shows which allocation the telephone call used, since the shared one would
  // appear in the log with the first address.
  other.stunAddresses = {"pstn.example:3478"};
  impl()->onImOutgoingAllocated(other);
  impl()->onImOutgoingAllocated(other);  // already allocated: nothing
  Settle();
  EXPECT_EQ(script_.calls.Count("create 555@pstn pstn=1 hold=1 stun=pstn.example:3478"), 1);
  // The total also rules out side effects that no single check names, such as an update or a
  // second channel caused by the repeated allocation.
  EXPECT_EQ(script_.calls.All().size(), 9u) << "three sounds, three media channels, three transports: "
                                            << ::testing::PrintToString(script_.calls.All());
}

// Both calls run with the ICE request on. The telephone call has to ask for servers, whereas the
// group chat, recognised by the configured suffix, creates its transport at once and so shows
// "stun=-".
TEST_F(CallFlowTest, AllocationRequestNamesTheNumberAndAGroupChatNeedsNone) {
  Start(voip2::AccountType_Native, /*iceRequest=*/true, R"({"call.group_chat_suffix":"@chat.example"})");
  engine_->CallStart("5551234@pstn");
  engine_->CallStart("12345@chat.example");
  Settle();

  std::vector<Json::Value> requests = SentOfType("ice_config_request");
  ASSERT_EQ(requests.size(), 1u) << "a group chat asks for no allocation";
  EXPECT_EQ(requests[0]["user_id"].asString(), "5551234") << "the telephone number alone";

  // The GUID is computed here from the chat id alone and compared with the one the engine
  // reported, which proves that no random part goes into it.
  im::SessionGuid chat;
  chat.FromChatId("12345@chat.example");
  EXPECT_EQ(app_.GuidOf("12345@chat.example"), chat.ToString()) << "every member derives the same GUID";
  EXPECT_EQ(script_.calls.Count("create 12345@chat.example pstn=0 hold=1 stun=-"), 1);
}

// The peer name does end with the configured suffix, but the suffix lacks the "@", so the call is
// handled as an ordinary one: it asks for an ICE configuration and has a GUID of 32 characters.
TEST_F(CallFlowTest, ASuffixWithoutTheAtSignMarksNoGroupChat) {
  Start(voip2::AccountType_Native, /*iceRequest=*/true, R"({"call.group_chat_suffix":"chat"})");
  engine_->CallStart("12345chat");
  Settle();
  EXPECT_EQ(SentOfType("ice_config_request").size(), 1u) << "an ordinary call";
  EXPECT_EQ(app_.GuidOf("12345chat").size(), 32u);
}

// A call is in progress, so wrongly accepted input would have a session to act on.
TEST_F(CallFlowTest, MalformedSignallingChangesNothing) {
  Start();
  engine_->CallStart("bob");
  Settle();
  // The inputs cover empty and truncated text, an acceptance without its other fields, a type that
  // is a number, bytes that are not valid UTF-8, and roots that are an array or null.
  const char* inputs[] = {"", "{", "[1,2", "{\"type\":\"accept\"}", "{\"type\":7}", "\xff\xfe", "[{}]", "null"};
  for (const char* input : inputs)
    engine_->ReadVoipMsg(voip2::VoipIncomingMsg_Native, input, static_cast<unsigned>(strlen(input)), nullptr);
  // A null pointer with a length of 5: the length alone must not lead to a read.
  engine_->ReadVoipMsg(voip2::VoipIncomingMsg_Native, nullptr, 5, nullptr);
  Settle();
  // Settle has run twice, so marks_ is 2 and three events are expected: the call start and two
  // marks. An event caused by any of the inputs would raise the total.
  EXPECT_EQ(app_.events.All().size(), 1u + marks_) << "only the call start and the settle marks";
}

// ---- units that stand alone

TEST(RtcpTest, SecondByteDecides) {
  // The marker bit is masked off, and a value from 64 to 95 means RTCP, except 69. The rows test
  // both ends of the range and the values next to them. 69 | 0x80 is 197, which masks back to 69
  // and so stays RTP.
  struct {
    std::vector<uint8_t> bytes;
    bool rtcp;
  } cases[] = {
      {{0x80, 200}, true},  // sender report: 200 & 0x7f = 72
      {{0x80, 201}, true},  {{0x80, 64}, true},   {{0x80, 95}, true},  {{0x80, 63}, false},
      {{0x80, 96}, false},  {{0x80, 69}, false},  // payload type 69 is RTP
      {{0x80, 69 | 0x80}, false},                 // with the marker bit too
      {{0x80}, false},      {{}, false},
  };
  // Inputs of one byte or none have no second byte to judge, so the length has to be checked
  // before the data is read. The failure text shows -1 for them.
  for (const auto& c : cases)
    EXPECT_EQ(SessionState_t::IsRtcpPacket(c.bytes.data(), static_cast<unsigned>(c.bytes.size())), c.rtcp)
        << (c.bytes.size() > 1 ? int(c.bytes[1]) : -1);
}

TEST(SessionStateTest, MovesOnlyForward) {
  using S = voip2::SessionState;
  // Pairs of from and to. The loops try all sixteen combinations, so staying in a state, going
  // back and leaving state 3 are all checked as refused.
  std::set<std::pair<int, int>> allowed = {{0, 1}, {1, 3}, {2, 3}};
  for (int from = 0; from < 4; ++from)
    for (int to = 0; to < 4; ++to) {
      EXPECT_EQ(voip2::IsAllowedSessionMove(S(from), S(to), false), allowed.count({from, to}) == 1) << from << to;
      // Setting the last argument allows exactly one further move, from 0 straight to 3. Every
      // other pair must give the same answer as before.
      EXPECT_EQ(voip2::IsAllowedSessionMove(S(from), S(to), true),
                allowed.count({from, to}) == 1 || (from == 0 && to == 3))
          << from << to;
    }
}

// Connected needs a path for audio or video, and in addition a ZRTP state that is secure, verified
// or not supported. A path while keys are still being negotiated, or after an error, is not
// enough, and neither is an unsupported ZRTP without a path.
TEST(SessionStateTest, ConnectedNeedsAPathAndKeyedOrPlainMedia) {
  using CS = voip::ConnectionState;
  const CS none = voip::ConnectionState_NotConnected, udp = voip::ConnectionState_Udp;
  struct {
    CS audio, video;
    voip::ZrtpState zrtp;
    bool connected;
  } cases[] = {
      {none, none, voip::ZrtpState_Negotiating, false},  // a fresh session
      {udp, none, voip::ZrtpState_Negotiating, false},   {udp, none, voip::ZrtpState_Error, false},
      {udp, none, voip::ZrtpState_Secure, true},         {none, udp, voip::ZrtpState_SecureVerified, true},
      {none, none, voip::ZrtpState_NotSupported, false}, {udp, udp, voip::ZrtpState_NotSupported, true},
  };
  for (const auto& c : cases) {
    // A new session for every row, so no connection state carries over from the row before.
    voip2::SessionBase s(voip2::SessionState_Active, -1, "alice", "bob", false, nullptr);
    s.set_connection_state(c.audio, c.video, c.zrtp);
    EXPECT_EQ(s.connected(), c.connected) << c.audio << c.video << c.zrtp;
  }
}

TEST(SessionStateTest, TransportMessageQueueIsFifo) {
  voip2::SessionBase s(voip2::SessionState_OutgoingAllocated, -1, "alice", "bob", false, nullptr);
  // An empty queue shows null instead of an empty string, so callers must test the pointer before
  // reading it.
  EXPECT_EQ(s.show_transport_prm(), nullptr);
  s.push_transport_prm("a");
  s.push_transport_prm("b");
  ASSERT_NE(s.show_transport_prm(), nullptr);
  EXPECT_EQ(*s.show_transport_prm(), "a");
  s.pop_transport_prm();
  EXPECT_EQ(*s.show_transport_prm(), "b");
  s.pop_transport_prm();
  // One pop more than there were pushes: popping an empty queue must do nothing.
  s.pop_transport_prm();
  EXPECT_EQ(s.show_transport_prm(), nullptr);
}

// Each row gives the fetched session and its sequence numbers, the numbers expected to remain, and
// the session and number stored afterwards. Every row starts from session "s1" with 6 as the last
// number seen.
TEST(FetchFilterTest, KeepsOnlyEventsNewToTheFetchSession) {
  struct {
    const char* name;
    std::string session;
    std::vector<uint32_t> seqs;
    std::vector<uint32_t> kept;
    std::string storedSession;
    uint32_t storedSeq;
  } cases[] = {
      {"same session, ended at 6", "s1", {5, 6, 7}, {7}, "s1", 7},
      {"another session starts at 0", "s2", {5, 6, 7}, {5, 6, 7}, "s2", 7},
      {"zero is never filtered", "s1", {0, 3, 0}, {0, 0}, "s1", 6},
      {"equal numbers keep the first", "s1", {7, 7, 8}, {7, 8}, "s1", 8},
  };
  for (const auto& c : cases) {
    // In the last row, the first 7 is above 6 and stays, which raises the limit to 7. The second 7
    // is then dropped, and 8 stays. In the row with zeros, both zeros stay, 3 is dropped, and the
    // stored number remains 6.
    SCOPED_TRACE(c.name);
    std::string lastSession = "s1";
    uint32_t lastSeq = 6;
    voip2::ProtocolReaderResults results;
    for (uint32_t seq : c.seqs) {
      auto* r = new voip2::ProtocolReaderResult;
      r->seqNum = seq;
      results.push_back(r);
    }
    // The filter edits the list in place and updates lastSession and lastSeq through references,
    // so the list and both variables are checked afterwards.
    voip2::FilterStaleFetchEvents(results, c.session, lastSession, lastSeq);
    std::vector<uint32_t> kept;
    // The list holds raw pointers, so each result left in it is deleted here once its number has
    // been read.
    for (auto* r : results) {
      kept.push_back(r->seqNum);
      delete r;
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(lastSession, c.storedSession);
    EXPECT_EQ(lastSeq, c.storedSeq);
  }
}

}  // namespace
}  // namespace fakes
