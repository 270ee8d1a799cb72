// What the replay script cannot show: records restored from the backup, age
// and importance, a collector that lets go of the record while it is being
// ended, and signalling texts of any shape.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "base/refcount.h"
#include "base/sigslot.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "call_stat/call_record.h"
#include "call_stat/ucs_time.h"

namespace {

using talk_base::RefCountedObject;
using talk_base::scoped_refptr;
using voip::call_stat::CallRecord;
using voip::call_stat::ContactId;
using voip_stat_proto::Event;

constexpr int64_t kDay = 86400;
constexpr int64_t kNow = 1797352858;  // 2026-12-15 16:40:58 UTC

class CallRecordTest : public ::testing::Test, public sigslot::has_slots<sigslot::single_threaded> {
 public:
  void Count(CallRecord&, bool) { ++changed_; }

 protected:
  // The two arguments add up to kNow: one second plus kNow - 1 seconds, both in nanoseconds. The
  // age cases below rely on that sum being the present.
  CallRecordTest() : clock_(talk_base::kNumNanosecsPerSec, (kNow - 1) * talk_base::kNumNanosecsPerSec) {}

  // Builds the stored form by hand, as a backup would hold it, and wraps it in a record with call
  // id 9. Only the start time varies between callers.
  scoped_refptr<CallRecord> Restored(int64_t start_seconds) {
    voip_stat_proto::CallRecord stored;
    stored.set_account("alice");
    stored.set_peer("bob");
    stored.set_guid("\x01\x02\x03");
    stored.add_events()->set_event(Event::eCallStart);
    stored.set_ucs_time(voip::call_stat::PackUcsTime(time_t(start_seconds)));
    return new RefCountedObject<CallRecord>(&thread_, 9, stored);
  }

  // Declared before thread_, so the fake time is in place when the thread is made and is still
  // there when the thread is destroyed.
  talk_base::ScopedFakeClock clock_;
  talk_base::AutoThread thread_;
  int changed_ = 0;
};

TEST_F(CallRecordTest, ARestoredRecordIsACopyThatStoresAndArmsNothing) {
  scoped_refptr<CallRecord> rec = Restored(kNow);
  // Inside TEST_F, this has the generated test's own type; the cast makes object and member
  // pointer name the same class. The connection comes after construction, so changed_ counts only
  // signals sent from here on.
  rec->SignalRecordChanged.connect(static_cast<CallRecordTest*>(this), &CallRecordTest::Count);
  EXPECT_EQ(rec->call_id(), 9);
  EXPECT_EQ(rec->contact_id().key, "alice bob");
  EXPECT_EQ(rec->call_guid(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(rec->record().events_size(), 1);
  // Stays 0 although the record already holds one event: restored events do not count as a first
  // event of this run.
  EXPECT_EQ(rec->first_event_time(), 0u);
  EXPECT_TRUE(thread_.empty());
  EXPECT_EQ(changed_, 0);
}

// The limit itself is still accepted: 432000 seconds back is kept, 432001 is too old. A start six
// days ahead is refused as well, so a wrong clock cannot keep a record for ever.
TEST_F(CallRecordTest, TooOldMeansFiveDaysFromNowEitherWay) {
  const struct {
    int64_t start;
    bool too_old;
  } cases[] = {
      {kNow, false},         {kNow - 4 * kDay, false}, {kNow - 5 * kDay, false},
      {kNow - 5 * kDay - 1, true}, {kNow - 6 * kDay, true},  {kNow + 6 * kDay, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Restored(c.start)->IsTooOld(), c.too_old) << c.start - kNow;

  scoped_refptr<CallRecord> fresh = new RefCountedObject<CallRecord>(&thread_, 1, ContactId("a", "b"));
  EXPECT_FALSE(fresh->IsTooOld());  // no event yet, no start time
}

TEST_F(CallRecordTest, ImportantEventsAreMasksEncoderReportsAndPermissions) {
  scoped_refptr<CallRecord> rec = new RefCountedObject<CallRecord>(&thread_, 1, ContactId("a", "@zambrel"));
  rec->MaskLoadStatusUpdate("", true);
  rec->MaskEngineRenderInitFailed();
  rec->MicrophonePermission(1);  // Granted at first: nothing stored
  EXPECT_FALSE(rec->HasImportantEvents());
  // A permission of 0 is what tips the result; the three reports above, with an empty mask name
  // among them, left it false.
  rec->CameraPermission(0);
  EXPECT_TRUE(rec->HasImportantEvents());
  EXPECT_TRUE(thread_.empty()) << "the mask preview has no watchdog";
}

// The collector drops its last reference from inside the termination slot.
class Dropper : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Releases the reference while the record is still emitting the signal, so the record has to
  // stay alive by itself until the emitting method returns.
  void OnTerminated(CallRecord&) { held = nullptr; }
  scoped_refptr<CallRecord> held;
};

TEST_F(CallRecordTest, EndingSurvivesTheLastReferenceGoingInTheSlot) {
  for (bool by_watchdog : {false, true}) {
    Dropper dropper;
    // Kept as a plain pointer on purpose: a second scoped_refptr here would keep the record alive
    // and the case would prove nothing. It may dangle once the call has ended, so the checks after
    // that use only dropper and thread_.
    CallRecord* raw = new RefCountedObject<CallRecord>(&thread_, 1, ContactId("a", "b"));
    dropper.held = raw;
    raw->SignalCallTerminated.connect(&dropper, &Dropper::OnTerminated);
    raw->set_deadlock_timeout_ms(1000);
    raw->CallStart();
    if (by_watchdog) {
      // Moves the clock exactly to the 1000 ms timeout set above; ProcessMessages(0) then runs
      // what is due without waiting.
      clock_.AdvanceTimeMillis(1000);
      thread_.ProcessMessages(0);
    } else {
      raw->CallDestroyed(voip2::SessionEvent(128));
    }
    EXPECT_EQ(dropper.held.get(), nullptr);
    // A message left in the queue could later reach a record that is gone, so both ways of ending
    // must leave it empty.
    EXPECT_TRUE(thread_.empty());
  }
}

TEST_F(CallRecordTest, AssigningTheGuidKeepsTheMessageAndTheRelayGuidsApart) {
  scoped_refptr<CallRecord> rec = new RefCountedObject<CallRecord>(&thread_, 1, ContactId("a", "b"));
  const std::string provisional = rec->record().guid();
  // An empty guid changes nothing: the provisional one stays in the stored record.
  rec->AssignGuid({});
  EXPECT_TRUE(rec->call_guid().empty());
  EXPECT_EQ(rec->record().guid(), provisional);
  Event* relay = new Event;
  relay->set_event(Event::eConfigureRelay);
  relay->set_relay_guid("\x07\x08");
  rec->StoreEvent(relay, false);
  rec->CounterInviteReceived({7, 8});
  rec->AssignGuid({7, 8});
  EXPECT_EQ(rec->record().guid(), "\x07\x08");
  // Both events carried 07 08 when the record took that guid. The relay event loses its copy, the
  // counter-invite's event keeps it.
  EXPECT_FALSE(rec->record().events(0).has_relay_guid());
  EXPECT_EQ(rec->record().events(1).relay_guid(), "\x07\x08");
}

TEST(CallRecordSignalling, AnyTextGivesASummaryOrNoneWithoutHarm) {
  const std::string good =
      R"({"candidate":[{"name":"audio_rtp","type":"local","proto":"udp","ip":"1.2.3.4","port":"5","generation":3}],)"
      R"("audio":{"codecs":["opus"]},"video":{"codecs":[]},"peerList":[{"email":"e","confirmed":true,)"
      R"("invited_by":"i","support_conf":true,"audio":true,"video":true}],"addMe":{"audio":true,"video":false,)"
      R"("timeoutSec":5},"removePeer":{"email":"r"},"acceptedPeer":{"email":"a","audio":true,"video":true,)"
      R"("support_conf":false,"timeoutSec":9},"invitedPeer":{"email":"v","timeoutSec":3},"fast_connect":2,"mbm":1,)"
      R"("useragent":{"voip_ver":"1.0","ua_ver":"2.0","caps":4},"already_invited":true})";
  std::unique_ptr<voip_stat_proto::Event_TransportMsgInfo> full(CallRecord::AnalyzeTransportJSON(good, true));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->generation(), 3);
  EXPECT_EQ(full->audio_bits(), 1u | 128u);
  // With no video candidate and an empty video codec list the field is left unset, not set to
  // zero.
  EXPECT_FALSE(full->has_video_bits());
  EXPECT_EQ(full->peers_size(), 1);
  EXPECT_TRUE(full->add_me().audio());
  EXPECT_EQ(full->remove(0).user(), "r");
  EXPECT_EQ(full->accepted(0).user(), "a");
  EXPECT_EQ(full->invited(0).user(), "v");
  EXPECT_TRUE(full->fast_connect() && full->lbm() && full->already_invited());
  EXPECT_EQ(full->peer_voip_ver(), "1.0");
  std::unique_ptr<voip_stat_proto::Event_TransportMsgInfo> quiet(CallRecord::AnalyzeTransportJSON(good, false));
  EXPECT_FALSE(quiet->has_peer_voip_ver());

  // The fixed seed makes each run try the same 4000 texts, so a failure can be repeated.
  std::mt19937 rng(11);
  for (int round = 0; round < 4000; ++round) {
    std::string text = good.substr(0, rng() % (good.size() + 1));
    // Even rounds are only cut short; odd ones also get 1 to 5 characters overwritten, for example
    // 1 + 7 % 5 = 3 in round 7. The check for empty text avoids a modulo by zero.
    if (round % 2)
      for (int flips = 1 + round % 5; flips > 0 && !text.empty(); --flips)
        text[rng() % text.size()] = "{}[]\",:0-9a\\"[rng() % 12];
    std::unique_ptr<voip_stat_proto::Event_TransportMsgInfo> info(CallRecord::AnalyzeTransportJSON(text, true));
    // Serialising walks through whatever the damaged text put into the summary; a null result is
    // equally acceptable.
    if (info)
      info->SerializeAsString();
  }
}

}  // namespace
