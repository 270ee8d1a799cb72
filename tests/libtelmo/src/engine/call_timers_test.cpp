// The call timers in virtual time, with short configured time-outs: each
// ends its call with its own event exactly when due and not a millisecond
// before, and a timer whose session ended or moved on does nothing.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>

#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "call_flow_fixture.h"
#include "config/config.h"

namespace fakes {
namespace {

const std::string kG1 = "00112233445566778899aabbccddeeff";
const std::string kG2 = "ffeeddccbbaa99887766554433221100";

class CallTimersTest : public CallFlowTest {
 protected:
  void SetUp() override {
    CallFlowTest::SetUp();
    config::Config* c = config::current();
    saved_ = {c->callAllocTimeoutSec, c->callAcceptTimeoutSec, c->callFirstConnectTimeoutSec};
    c->callAllocTimeoutSec.set(1);
    c->callAcceptTimeoutSec.set(2);
    c->callFirstConnectTimeoutSec.set(3);
  }
  void TearDown() override {
    CallFlowTest::TearDown();
    config::Config* c = config::current();
    c->callAllocTimeoutSec.set(saved_[0]);
    c->callAcceptTimeoutSec.set(saved_[1]);
    c->callFirstConnectTimeoutSec.set(saved_[2]);
  }
  // Moves virtual time on and lets every timer that became due run.
  void Advance(int64_t ms) {
    clock_.AdvanceTimeMillis(ms);
    Settle();
  }
  int Count(const std::string& event) { return app_.events.Count(event); }
  Json::Value Invite(const std::string& guid, unsigned timeoutSec) {
    return Message("invite", "bob", guid,
                   "{\"timeoutSec\":" + std::to_string(timeoutSec) + ",\"peerList\":[],\"fast_connect\":0}\n");
  }

  // Runs `fn` on "voip.w" after everything already queued there.
  void OnWorker(std::function<void()> fn) {
    struct Run : talk_base::MessageHandler {
      std::function<void()> fn;
      void OnMessage(talk_base::Message*) override { fn(); }
    } run;
    run.fn = std::move(fn);
    talk_base::Thread* worker = impl()->workerThreadForTesting();
    ASSERT_NE(worker, nullptr);
    impl()->flushMessageQueue(worker);
    worker->Send(&run);
    Settle();
  }
  im::SessionAllocPrms Allocation(const std::string& guid) {
    im::SessionAllocPrms a;
    a.guid.FromString(guid);
    return a;
  }

  talk_base::ScopedFakeClock clock_{int64_t(1000000) * talk_base::kNumNanosecsPerMillisec};
  std::vector<unsigned> saved_;
};

TEST_F(CallTimersTest, UnansweredInviteEndsWith132) {
  Start();
  engine_->CallStart("bob");
  Settle();
  Advance(700);  // the transport takes its time; the accept timer starts with the invite
  ReportInitialized("bob");
  Settle();
  Advance(1999);
  EXPECT_EQ(Count("bob NoAnswer"), 0);
  Advance(1);
  EXPECT_EQ(Count("bob NoAnswer"), 1);
  std::vector<Json::Value> declines = SentOfType("decline");
  ASSERT_EQ(declines.size(), 1u) << "the peer heard our invite, so it hears the end";
  EXPECT_EQ(declines[0]["sessionGuid"].asString(), app_.GuidOf("bob"));
}

TEST_F(CallTimersTest, AllocationThatNeverComesIsAskedFiveTimesThenEndsWith135) {
  Start(voip2::AccountType_Native, /*iceRequest=*/true);
  engine_->CallStart("bob");
  Settle();
  EXPECT_EQ(SentOfType("ice_config_request").size(), 1u);
  for (int second = 1; second <= 4; ++second) {
    Advance(1000);
    EXPECT_EQ(SentOfType("ice_config_request").size(), static_cast<size_t>(second + 1)) << second << " s";
  }
  EXPECT_EQ(Count("bob NoAllocation"), 0);
  Advance(999);
  EXPECT_EQ(Count("bob NoAllocation"), 0);
  Advance(1);
  EXPECT_EQ(Count("bob NoAllocation"), 1);
  EXPECT_TRUE(SentOfType("decline").empty()) << "nobody heard of the call";
  Advance(5000);
  EXPECT_EQ(SentOfType("ice_config_request").size(), 5u);
}

TEST_F(CallTimersTest, UnansweredOfferEndsWith133AfterItsOwnTimeout) {
  Start();
  Feed(Invite(kG1, 4));
  Settle();
  Advance(3999);
  EXPECT_EQ(Count("bob OfferNotAnswered"), 0);
  Advance(1);
  EXPECT_EQ(Count("bob OfferNotAnswered"), 1);
  ASSERT_EQ(SentOfType("decline").size(), 1u);
  EXPECT_EQ(SentOfType("decline")[0]["sessionGuid"].asString(), kG1);
}

// An offer rings for its invite's "timeoutSec" only when the invite's
// signalling data reads whole; otherwise for 60 s, without fast connect.
TEST_F(CallTimersTest, OfferRingsForItsInvitesTimeoutOnlyWhenItsDataReads) {
  const struct {
    const char* peer;
    const char* data;
    int64_t ringsMs;
    bool fastConnect;
  } cases[] = {
      {"carol", "", 60000, false},
      {"dave", "{\"timeoutSec\":7}\n", 7000, false},
      {"erin", "{\"timeoutSec\":7,\"peerList\":[1],\"fast_connect\":2}\n", 60000, false},
      {"fred", "{\"timeoutSec\":", 60000, false},
      {"gina", "{\"fast_connect\":2}\n", 60000, false},
      {"hank", "{\"timeoutSec\":9,\"fast_connect\":2}\n", 9000, true},
  };
  Start();
  unsigned n = 0;
  for (const auto& c : cases) {
    std::string guid = kG1;
    guid[0] = "0123456789"[n++];
    Feed(Message("invite", c.peer, guid, c.data));
  }
  Settle();
  int64_t now = 0;
  for (int64_t due : {7000, 9000, 60000}) {
    Advance(due - 1 - now);
    for (const auto& c : cases)
      EXPECT_EQ(Count(std::string(c.peer) + " OfferNotAnswered"), c.ringsMs < due ? 1 : 0) << c.peer << " at " << due - 1;
    Advance(1);
    now = due;
    for (const auto& c : cases)
      EXPECT_EQ(Count(std::string(c.peer) + " OfferNotAnswered"), c.ringsMs <= due ? 1 : 0) << c.peer << " at " << due;
  }
  for (const auto& c : cases)
    EXPECT_EQ(script_.calls.Count("receive " + std::string(c.peer) + " " + c.data), c.fastConnect ? 1 : 0)
        << c.peer << ": the invite's transport message is applied at the offer only with fast connect";
}

// What a peer's invite controls is bounded: a time-out of 2^32 - 1 s rings
// for 300 s, and of 40 unconfirmed members 32 are kept, each expiring once.
TEST_F(CallTimersTest, HostileInviteTimeoutAndMemberListAreBounded) {
  std::string members;
  for (int i = 0; i < 40; ++i) {
    members += std::string(i ? "," : "") + "{\"email\":\"m" + std::to_string(100 + i) +
               "\",\"invited_by\":\"bob\",\"confirmed\":false}";
  }
  Start();
  Feed(Message("invite", "bob", kG1, "{\"timeoutSec\":4294967295,\"peerList\":[" + members + "]}\n"));
  Settle();
  ASSERT_EQ(Count("bob IncomingWithoutVideo"), 1);
  Advance(300000 - 1);
  EXPECT_EQ(Count("bob OfferNotAnswered"), 0);
  EXPECT_EQ(Count("bob OfferMembersChanged"), 0);
  Advance(1);
  EXPECT_EQ(Count("bob OfferNotAnswered"), 1) << "the time-out is cut to 300 s";
  EXPECT_LE(Count("bob OfferMembersChanged"), 32) << "one report per kept member at most";
}

TEST_F(CallTimersTest, TimerOfAnEndedOfferLeavesTheNextOfferAlone) {
  Start();
  Feed(Invite(kG1, 3));
  Settle();
  Advance(1000);
  engine_->CallDecline("bob", false);
  Settle();
  Advance(1000);
  Feed(Invite(kG2, 3));
  Settle();
  Advance(1000);  // the first offer's timer is due now
  EXPECT_EQ(Count("bob OfferNotAnswered"), 0);
  Advance(2000);
  EXPECT_EQ(Count("bob OfferNotAnswered"), 1);
  EXPECT_EQ(app_.GuidOf("bob"), kG2);
}

TEST_F(CallTimersTest, AcceptedCallThatNeverConnectsEndsWith136) {
  Start();
  Feed(Invite(kG1, 60));
  Settle();
  engine_->CallAccept("bob");
  Settle();
  Advance(2999);
  EXPECT_EQ(Count("bob NeverConnected"), 0);
  Advance(1);
  EXPECT_EQ(Count("bob NeverConnected"), 1);
  EXPECT_EQ(Count("bob OfferNotAnswered"), 0) << "the accepted offer's own timer does nothing";
  Advance(60000);
  EXPECT_EQ(Count("bob OfferNotAnswered"), 0);
}

// A peer that wrote no signalling data into its invite knows no conferences;
// its call, answered here, is not ended by the connection timer.
TEST_F(CallTimersTest, ConnectionTimerSparesACallAnsweredHereFromAPeerWithoutConferences) {
  Start();
  Feed(Message("invite", "bob", kG1, ""));
  Settle();
  engine_->CallAccept("bob");
  Settle();
  ASSERT_EQ(Count("bob AcceptedHereWithoutVideo"), 1);
  Advance(10000);
  EXPECT_EQ(Count("bob NeverConnected"), 0);
  engine_->CallStop();
  Settle();
  EXPECT_EQ(Count("bob StoppedHere"), 1);
}

// With the outgoing queue on, an unconfirmed invite is sent again every 4 s
// until the peer's decline ends the call, which drops it from the queue.
TEST_F(CallTimersTest, ThePeersDeclineStopsTheResendsOfTheCallsMessages) {
  config::current()->callAcceptTimeoutSec.set(60);
  Start();
  engine_->EnableMsgQueue();
  engine_->CallStart("bob");
  Settle();
  ReportInitialized("bob");
  Settle();
  ASSERT_EQ(SentOfType("invite").size(), 1u);
  Advance(4000);
  ASSERT_EQ(SentOfType("invite").size(), 2u) << "unconfirmed, so sent again";
  Json::Value decline = Message("decline", "bob", app_.GuidOf("bob"), "");
  decline.removeMember("video");
  Feed(decline);
  Settle();
  ASSERT_EQ(Count("bob DeclinedByPeer"), 1);
  Advance(12000);
  EXPECT_EQ(SentOfType("invite").size(), 2u) << "the ended call's invite is no longer sent";
}

TEST_F(CallTimersTest, UnconfirmedMemberOfAnOfferIsDroppedWhenItsTimeRunsOut) {
  Start();
  // Bob's conference offer lists carol (confirmed, but without conference
  // support), dave (unconfirmed), bob himself and us; only carol and dave
  // are kept, and dave has the offer's 4 s to confirm.
  const std::string data =
      "{\"timeoutSec\":4,\"fast_connect\":0,\"peerList\":["
      "{\"email\":\"carol\",\"confirmed\":true,\"invited_by\":\"bob\",\"support_conf\":false,"
      "\"audio\":true,\"video\":false},"
      "{\"email\":\"dave\",\"confirmed\":false,\"invited_by\":\"bob\"},"
      "{\"email\":\"bob\",\"confirmed\":true,\"invited_by\":\"\",\"support_conf\":false,\"audio\":true,\"video\":false},"
      "{\"email\":\"alice\",\"confirmed\":false,\"invited_by\":\"bob\"}]}\n";
  Feed(Message("invite", "bob", kG1, data));
  Settle();
  EXPECT_EQ(Count("bob IncomingWithoutVideo"), 1);
  EXPECT_EQ(Count("carol PeerWithoutConference"), 1) << "the application learns carol cannot do conferences";
  EXPECT_EQ(Count("alice PeerWithoutConference") + Count("bob PeerWithoutConference"), 0);
  Advance(3999);
  EXPECT_EQ(Count("bob OfferMembersChanged"), 0);
  Advance(1);
  EXPECT_EQ(Count("bob OfferMembersChanged"), 1) << "dave did not confirm in time";
  EXPECT_EQ(Count("bob OfferNotAnswered"), 1) << "the offer's own timer is due at the same moment";
}

TEST_F(CallTimersTest, TelephoneCallEndsAtTheFirstAllocationTimeout) {
  Start(voip2::AccountType_Native, /*iceRequest=*/true);
  engine_->CallStart("5550100@pstn");
  Settle();
  Advance(999);
  EXPECT_EQ(Count("5550100@pstn NoAllocation"), 0);
  Advance(1);
  EXPECT_EQ(Count("5550100@pstn NoAllocation"), 1);
  EXPECT_EQ(SentOfType("ice_config_request").size(), 1u) << "asked once, never again";
}

TEST_F(CallTimersTest, ConferenceMemberSessionsConfirmOrEndWith134) {
  Start();
  bool made[3] = {false, false, false};
  OnWorker([&] {
    const uint32_t now = talk_base::Time();
    // carol is confirmed and knows conferences; dave has 2 s to confirm.
    made[0] = impl()->createAndStartActiveSession("carol", true, "bob", true, 3, now, true, Allocation(kG1), -1, false);
    made[1] = impl()->createAndStartActiveSession("dave", true, "bob", false, 2, now, true, Allocation(kG1), -1, true);
    made[2] = impl()->createAndStartActiveSession("dave", true, "bob", true, 2, now, true, Allocation(kG1), -1, true);
  });
  EXPECT_TRUE(made[0]);
  EXPECT_TRUE(made[1]);
  EXPECT_FALSE(made[2]) << "dave has a session already";
  EXPECT_EQ(Count("carol MemberWithoutVideo"), 1);
  EXPECT_EQ(Count("dave MemberWithVideo"), 1);
  EXPECT_EQ(Count("carol PeerWithoutConference") + Count("dave PeerWithoutConference"), 0);
  EXPECT_EQ(script_.calls.Count("create dave pstn=0 hold=1 stun=-"), 1);
  Advance(1999);
  EXPECT_EQ(Count("dave MemberNotConfirmed"), 0);
  Advance(1);
  EXPECT_EQ(Count("dave MemberNotConfirmed"), 1);
  std::vector<Json::Value> declines = SentOfType("decline");
  ASSERT_EQ(declines.size(), 1u);
  EXPECT_EQ(declines[0]["user_id"].asString(), "dave");
  EXPECT_EQ(declines[0]["sessionGuid"].asString(), kG1);
  Advance(1000);
  EXPECT_EQ(Count("carol NeverConnected"), 1) << "the confirmed member never connected";
}

}  // namespace
}  // namespace fakes
