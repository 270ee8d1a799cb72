// Incoming calls and how calls end, at the engine interface: the test plays
// the peer by feeding native signalling and reads what the engine sent back
// (parsed with jsoncpp) and the session events the application heard.
#include <gtest/gtest.h>
#include <json/json.h>

#include "call_flow_fixture.h"
#include "config/config.h"

namespace fakes {
namespace {

const std::string kG1 = "00112233445566778899aabbccddeeff";
const std::string kG2 = "ffeeddccbbaa99887766554433221100";

class IncomingCallTest : public CallFlowTest {
 protected:
  Json::Value Invite(const std::string& peer, const std::string& guid, const std::string& data = "{\"timeoutSec\":45,\"peerList\":[],\"fast_connect\":0}\n") {
    return Message("invite", peer, guid, data);
  }
  Json::Value Decline(const std::string& peer, const std::string& guid, const char* subtype = nullptr) {
    Json::Value m = Message("decline", peer, guid, "");
    m.removeMember("video");
    if (subtype)
      m["subtype"] = subtype;
    return m;
  }
  std::vector<std::string> Events() { return app_.events.All(); }
  // Events of real peers, the settle marks left out.
  std::vector<std::string> PeerEvents() {
    std::vector<std::string> out;
    for (const std::string& e : app_.events.All())
      if (e.rfind("mark", 0) != 0 && !IsConnectionEvent(e))
        out.push_back(e);
    return out;
  }
};

TEST_F(IncomingCallTest, OfferAcceptedHereThenDeclinedByThePeer) {
  Start();
  Feed(Invite("bob", kG1));
  Feed(Invite("bob", kG1));  // delivered twice: one session
  Settle();
  EXPECT_EQ(PeerEvents(), std::vector<std::string>({"bob IncomingWithoutVideo"}));
  EXPECT_EQ(app_.GuidOf("bob"), kG1);
  EXPECT_EQ(script_.calls.Count("create bob pstn=0 hold=0 stun=-"), 1) << ::testing::PrintToString(script_.calls.All());
  EXPECT_EQ(script_.calls.Count("sound add bob 3"), 1);

  engine_->CallAccept("bob");
  engine_->CallAccept("bob");  // accepted already: nothing more
  Settle();
  EXPECT_EQ(PeerEvents(), std::vector<std::string>({"bob IncomingWithoutVideo", "bob AcceptedHereWithoutVideo"}));
  std::vector<Json::Value> accepts = SentOfType("accept");
  ASSERT_EQ(accepts.size(), 1u);
  EXPECT_EQ(accepts[0]["user_id"].asString(), "bob");
  EXPECT_EQ(accepts[0]["sessionGuid"].asString(), kG1);
  Json::Value data = Parse(accepts[0]["signaling_data"].asString());
  EXPECT_EQ(data["timeoutSec"].asUInt(), 45u);
  EXPECT_EQ(data["zrtp-hash"].asString(), "hash") << "the accept carries our transport message";
  std::vector<Json::Value> transport = SentOfType("transport_msg");
  ASSERT_EQ(transport.size(), 1u);
  EXPECT_EQ(transport[0]["signaling_data"], accepts[0]["signaling_data"]);
  EXPECT_EQ(script_.calls.Count("receive bob {\"timeoutSec\":45,\"peerList\":[],\"fast_connect\":0}\n"), 1)
      << "the invite's transport message is applied at the accept";

  // A decline for an earlier call of the peer changes nothing; the right one ends the call.
  Feed(Decline("bob", kG2));
  Settle();
  EXPECT_EQ(PeerEvents().size(), 2u);
  Feed(Decline("bob", kG1));
  Settle();
  EXPECT_EQ(PeerEvents(), std::vector<std::string>({"bob IncomingWithoutVideo", "bob AcceptedHereWithoutVideo", "bob DeclinedByPeer"}));
  EXPECT_EQ(script_.calls.Count("destroy bob"), 1);
  EXPECT_EQ(script_.calls.Count("sound remove bob DeclinedByPeer"), 1);
  EXPECT_TRUE(SentOfType("decline").empty()) << "the peer ended it; nothing to tell it";
}

TEST_F(IncomingCallTest, DeclineReasonsGiveTheirEvents) {
  struct Case {
    const char* subtype;
    int reason;  // for reasons the native family cannot carry, fed directly
    std::string event;
  } cases[] = {
      {nullptr, -1, "bob DeclinedByPeer"},
      {"handled_by_another_instance", -1, "bob HandledByAnotherInstance"},
      {"busy", -1, "bob PeerBusy"},
      {"", 7, "bob DeclinedOther"},
  };
  Start();
  for (const Case& c : cases) {
    engine_->CallStart("bob");
    Settle();
    ReportInitialized("bob");
    Settle();
    const std::string guid = app_.GuidOf("bob");
    if (c.reason < 0) {
      Feed(Decline("bob", guid, c.subtype));
    } else {
      im::SessionGuid g;
      g.FromString(guid);
      impl()->onImOutgoingDeclined("bob", 0, g, "", c.reason);
    }
    Settle();
    EXPECT_EQ(PeerEvents().back(), c.event) << (c.subtype ? c.subtype : "reason");
  }
}

TEST_F(IncomingCallTest, LocalDeclineOfAnOfferBusyOrNot) {
  Start();
  Feed(Invite("bob", kG1));
  Feed(Invite("carol", kG2));
  Settle();
  engine_->CallDecline("bob", true);
  engine_->CallDecline("carol", false);
  Settle();
  EXPECT_EQ(PeerEvents(), std::vector<std::string>({"bob IncomingWithoutVideo", "carol IncomingWithoutVideo", "bob DeclinedBusyHere", "carol StoppedHere"}));
  std::vector<Json::Value> declines = SentOfType("decline");
  ASSERT_EQ(declines.size(), 2u);
  EXPECT_EQ(declines[0]["user_id"].asString(), "bob");
  EXPECT_EQ(declines[0]["subtype"].asString(), "busy");
  EXPECT_EQ(declines[1]["user_id"].asString(), "carol");
  EXPECT_FALSE(declines[1].isMember("subtype"));
  EXPECT_FALSE(Parse(declines[1]["signaling_data"].asString())["already_invited"].asBool());
}

// Busy is an answer to an offer; any other call declined here ends with 142,
// and the peer is told only of a call it has heard of.
TEST_F(IncomingCallTest, LocalDeclineOfOurCallsInEveryStateTellsOnlyAPeerThatHeardOfIt) {
  Start(voip2::AccountType_Native, /*iceRequest=*/true);
  auto configure = [this](const std::string& peer) {
    Json::Value config;
    config["type"] = "ice_configuration";
    config["user_id"] = peer;
    config["sessionGuid"] = app_.GuidOf(peer);
    Feed(config);
    Settle();
  };
  engine_->CallStart("bob");  // waits for its allocation
  engine_->CallStart("carol");
  engine_->CallStart("dave");
  engine_->CallStart("erin");
  Settle();
  for (const char* peer : {"carol", "dave", "erin"})
    configure(peer);  // allocated; the transport is still gathering
  ReportInitialized("dave");
  ReportInitialized("erin");
  Settle();
  Feed(Message("accept", "erin", app_.GuidOf("erin"), "{\"timeoutSec\":45}\n"));
  Settle();
  ASSERT_EQ(app_.events.Count("erin AcceptedByPeerWithoutVideo"), 1);
  ASSERT_EQ(SentOfType("invite").size(), 2u);

  for (const char* peer : {"bob", "carol", "dave", "erin"})
    engine_->CallDecline(peer, true);
  Settle();
  for (const char* peer : {"bob", "carol", "dave", "erin"}) {
    EXPECT_EQ(app_.events.Count(std::string(peer) + " StoppedHere"), 1) << peer;
    EXPECT_EQ(app_.events.Count(std::string(peer) + " DeclinedBusyHere"), 0) << peer;
  }
  std::vector<Json::Value> declines = SentOfType("decline");
  ASSERT_EQ(declines.size(), 2u) << "no decline for a call whose invite never went out";
  EXPECT_EQ(declines[0]["user_id"].asString(), "dave");
  EXPECT_EQ(declines[1]["user_id"].asString(), "erin");
  for (const Json::Value& d : declines) {
    EXPECT_EQ(d["sessionGuid"].asString(), app_.GuidOf(d["user_id"].asString()));
    EXPECT_FALSE(d.isMember("subtype")) << "busy answers offers only";
  }
}

TEST_F(IncomingCallTest, GlareBeforeOurInviteShowsTheOfferAfterItDeclinesBusy) {
  Start();
  // Our call is allocated but its invite has not gone out: the peer's offer replaces it.
  engine_->CallStart("bob");
  Settle();
  Feed(Invite("bob", kG1));
  Settle();
  EXPECT_EQ(PeerEvents(), std::vector<std::string>({"bob OutgoingWithoutVideo", "bob DeclinedByPeer", "bob IncomingWithoutVideo"}));
  EXPECT_TRUE(SentOfType("decline").empty());
  engine_->CallDecline("bob", false);
  Settle();

  // Once our invite is out, the peer answers that one: its offer is declined as busy.
  engine_->CallStart("bob");
  Settle();
  ReportInitialized("bob");
  Settle();
  Feed(Invite("bob", kG2));
  Settle();
  std::vector<std::string> events = PeerEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "bob OutgoingWithoutVideo");
  EXPECT_EQ(events.back(), "bob DeclinedByPeer") << "no offer is shown";
  std::vector<Json::Value> declines = SentOfType("decline");
  ASSERT_EQ(declines.size(), 2u);
  EXPECT_EQ(declines[1]["sessionGuid"].asString(), kG2);
  EXPECT_EQ(declines[1]["subtype"].asString(), "busy");
  EXPECT_TRUE(Parse(declines[1]["signaling_data"].asString())["already_invited"].asBool());
}

TEST_F(IncomingCallTest, SecondOfferOfABusyPeerIsDeclinedWithoutASession) {
  Start();
  Feed(Invite("bob", kG1));
  Settle();
  Feed(Invite("bob", kG2));
  Settle();
  EXPECT_EQ(PeerEvents(), std::vector<std::string>({"bob IncomingWithoutVideo"})) << "the application hears nothing of it";
  std::vector<Json::Value> declines = SentOfType("decline");
  ASSERT_EQ(declines.size(), 1u);
  EXPECT_EQ(declines[0]["sessionGuid"].asString(), kG2);
  EXPECT_EQ(declines[0]["subtype"].asString(), "busy");
  // The first offer still rings and can be answered.
  engine_->CallAccept("bob");
  Settle();
  EXPECT_EQ(PeerEvents().back(), "bob AcceptedHereWithoutVideo");
  EXPECT_EQ(SentOfType("accept")[0]["sessionGuid"].asString(), kG1);
}

TEST_F(IncomingCallTest, StopEndsCallsButLeavesOffersRingingAndAcceptEndsOthers) {
  Start();
  Feed(Invite("bob", kG1));
  Settle();
  engine_->CallAccept("bob");
  Feed(Invite("carol", kG2));
  Settle();
  engine_->CallStop();
  Settle();
  EXPECT_EQ(PeerEvents(), std::vector<std::string>({"bob IncomingWithoutVideo", "bob AcceptedHereWithoutVideo", "carol IncomingWithoutVideo", "bob StoppedHere"}));
  ASSERT_EQ(SentOfType("decline").size(), 1u);
  EXPECT_EQ(SentOfType("decline")[0]["user_id"].asString(), "bob");

  // Accepting carol's offer ends an outgoing call to dave.
  engine_->CallStart("dave");
  Settle();
  ReportInitialized("dave");
  Settle();
  engine_->CallAccept("carol");
  Settle();
  std::vector<std::string> events = PeerEvents();
  EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
            std::vector<std::string>({"dave OutgoingWithoutVideo", "dave StoppedHere", "carol AcceptedHereWithoutVideo"}));
  // CallAccept for a peer we are calling ends that call too and accepts nothing.
  engine_->CallStart("erin");
  Settle();
  engine_->CallAccept("erin");
  Settle();
  EXPECT_EQ(PeerEvents().back(), "erin StoppedHere");
  EXPECT_EQ(PeerEvents()[PeerEvents().size() - 2], "carol StoppedHere");
}

TEST_F(IncomingCallTest, MissedCallNoticeOrDeclineOfTheRingingOffer) {
  Start();
  Feed(Decline("bob", kG1, "missed"));
  Settle();
  EXPECT_EQ(app_.events.Count("missed alice bob " + kG1 + " 0"), 1);
  Feed(Invite("bob", kG2));
  Settle();
  Feed(Decline("bob", kG2, "missed"));
  Settle();
  EXPECT_EQ(PeerEvents(), std::vector<std::string>({"missed alice bob " + kG1 + " 0", "bob IncomingWithoutVideo", "bob DeclinedByPeer"}));
}

TEST_F(IncomingCallTest, MalformedInvitesChangeNothing) {
  Start();
  Json::Value noVideo = Invite("bob", kG1);
  noVideo.removeMember("video");
  Feed(noVideo);
  Feed(Invite("", kG1));
  Feed(Invite("@zambrel", kG1));
  const char junk[] = "{\"type\":\"invite\"";
  engine_->ReadVoipMsg(voip2::VoipIncomingMsg_Native, junk, sizeof junk - 1, nullptr);
  Settle();
  EXPECT_TRUE(PeerEvents().empty()) << ::testing::PrintToString(PeerEvents());
  EXPECT_TRUE(app_.Sent().empty());
}

// Records no peer could send: from the local mask preview or with a zero
// byte in the sender, of every type. None changes anything or answers.
TEST_F(IncomingCallTest, RecordsFromNoPeerAreRefused) {
  Start();
  const std::string nul("bo\0b", 4);
  for (const std::string& peer : {std::string("@zambrel"), nul}) {
    for (const char* type : {"invite", "accept", "decline", "ringing"})
      Feed(Message(type, peer, kG1, ""));
  }
  Settle();
  EXPECT_TRUE(PeerEvents().empty()) << ::testing::PrintToString(PeerEvents());
  EXPECT_TRUE(app_.Sent().empty());
  EXPECT_EQ(script_.calls.Count("create bo pstn=0 hold=0 stun=-"), 0) << "no offer rings as the cut name";
}

// A flood of invites: 16 offers ring, the rest are declined as busy without
// a session or a report.
TEST_F(IncomingCallTest, RingingOffersAreBoundedAndTheRestDeclinedBusy) {
  Start();
  for (int i = 0; i < 20; ++i) {
    std::string guid = kG1;
    guid[0] = "0123456789abcdef"[i % 16];
    guid[1] = "0123456789abcdef"[i / 16];
    Feed(Invite("p" + std::to_string(100 + i), guid));
  }
  Settle();
  int ringing = 0;
  for (const std::string& e : PeerEvents())
    ringing += e.find("IncomingWithoutVideo") != std::string::npos ? 1 : 0;
  EXPECT_EQ(ringing, 16);
  std::vector<Json::Value> declines = SentOfType("decline");
  ASSERT_EQ(declines.size(), 4u);
  EXPECT_EQ(declines[0]["user_id"].asString(), "p116");
  EXPECT_EQ(declines[3]["user_id"].asString(), "p119");
}

}  // namespace
}  // namespace fakes
