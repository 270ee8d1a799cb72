// Request retransmission and matching, in virtual time.
#include "net/stunrequest.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"

namespace cricket {
namespace {

using talk_base::ScopedFakeClock;

// Drives a StunRequestManager under a fake clock and checks what it sends, when, and which answers
// it accepts. The manager's SignalSendPacket lands in the fixture, which stores the bytes and
// their time offset in this log; the requests add their outcome to the same log. Tests parse a
// logged packet to copy its transaction id into an answer, then feed that through CheckResponse.
// Timers run while Advance pumps the thread. The traffic mark switches are static, so they outlive
// a fixture and must be put back.
struct Log {
  std::vector<uint32_t> send_times;
  std::vector<std::string> packets;
  int responses = 0;
  int errors = 0;
  int timeouts = 0;
  uint32_t timeout_at = 0;
};

class TestRequest : public StunRequest {
 public:
  TestRequest(Log* log, const std::string& key = "") : log_(log), key_(key) {}

 protected:
  void Prepare(StunMessage* msg) override {
    msg->SetType(STUN_BINDING_REQUEST);
    msg->AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, "user"));
    // Integrity goes in after the username because it covers the attributes in front of it.
    if (!key_.empty()) msg->AddMessageIntegrity(key_);
  }
  bool ValidateResponse(const uint8_t* data, size_t size, const StunMessage& response) override {
    // With no key, the answer is accepted unchecked; with one, the HMAC is computed over the raw
    // bytes, hence data and size next to the parsed message.
    return key_.empty() || StunMessage::ValidateMessageIntegrity(data, size, key_);
  }
  void OnResponse(const StunMessage&) override { ++log_->responses; }
  void OnErrorResponse(const StunMessage&) override { ++log_->errors; }
  void OnTimeout() override {
    ++log_->timeouts;
    log_->timeout_at = talk_base::Time();
  }

 private:
  Log* log_;
  std::string key_;
};

class Fixture : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  Fixture() : clock_(1000 * talk_base::kNumNanosecsPerMillisec), manager_(&thread_) {
    manager_.SignalSendPacket.connect(this, &Fixture::OnSend);
    start_ = talk_base::Time();
  }
  ~Fixture() override { StunRequest::enable_traffic_mark_ = false; }

  void OnSend(const void* data, size_t size, StunRequest*) {
    log_.send_times.push_back(talk_base::Time() - start_);
    log_.packets.emplace_back(static_cast<const char*>(data), size);
  }
  // Moves virtual time in 10 ms steps, letting due timers run.
  void Advance(int ms) {
    // Stepping gives timers their own moments: a single 40000 ms jump would stamp late sends with
    // the end time. A value of ms that is not a multiple of 10 is rounded up.
    for (int t = 0; t < ms; t += 10) {
      clock_.AdvanceTimeMillis(10);
      thread_.ProcessMessages(0);
    }
  }
  std::string Answer(const std::string& request, int type, const std::string& key = "") {
    StunMessage req;
    EXPECT_TRUE(req.Read(request));
    StunMessage resp;
    resp.SetType(type);
    resp.SetTransactionID(req.transaction_id());
    if (!key.empty()) resp.AddMessageIntegrity(key);
    return resp.ToBytes();
  }
  bool Deliver(const std::string& bytes) {
    return manager_.CheckResponse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // Declaration order matters: the fake clock is in place before the thread and manager are built,
  // and the manager is destroyed before the thread it points to.
  ScopedFakeClock clock_;
  talk_base::AutoThread thread_;
  StunRequestManager manager_;
  Log log_;
  uint32_t start_;
};

TEST_F(Fixture, UnansweredRequestFollowsTheRtoScheduleThenTimesOut) {
  manager_.Send(new TestRequest(&log_));
  Advance(40000);
  // The gap starts at 500 ms and doubles: 500, 1000, 2000, 4000, 8000, 16000.
  EXPECT_EQ((std::vector<uint32_t>{0, 500, 1500, 3500, 7500, 15500, 31500}), log_.send_times);
  // All sends carry the same transaction.
  for (const auto& p : log_.packets) EXPECT_EQ(log_.packets[0], p);
  EXPECT_EQ(1, log_.timeouts);
  // The last wait does not double again: 31500 + 8000 = 39500.
  EXPECT_EQ(39500u, log_.timeout_at - start_);
  EXPECT_TRUE(manager_.empty());
}

TEST_F(Fixture, ReliableTransportSendsOnceWithTheSameOverallTimeout) {
  manager_.set_reliable(true);
  manager_.Send(new TestRequest(&log_));
  Advance(40000);
  EXPECT_EQ((std::vector<uint32_t>{0}), log_.send_times);
  EXPECT_EQ(39500u, log_.timeout_at - start_);
}

TEST_F(Fixture, ResponseEndsRetransmissionAndOnlyTheRightClassMatches) {
  manager_.Send(new TestRequest(&log_));
  // 600 ms lies between the sends at 500 and 1500, so two packets are out.
  Advance(600);
  ASSERT_EQ(2u, log_.send_times.size());
  // An indication or a request with our id is not an answer.
  EXPECT_FALSE(Deliver(Answer(log_.packets[0], STUN_BINDING_INDICATION)));
  // A success response, but of another method than Binding.
  EXPECT_FALSE(Deliver(Answer(log_.packets[0], TURN_ALLOCATE_RESPONSE)));
  EXPECT_TRUE(Deliver(Answer(log_.packets[0], STUN_BINDING_RESPONSE)));
  EXPECT_EQ(1, log_.responses);
  // A duplicate answer finds nothing.
  EXPECT_FALSE(Deliver(Answer(log_.packets[0], STUN_BINDING_RESPONSE)));
  Advance(40000);
  EXPECT_EQ(2u, log_.send_times.size());
  EXPECT_EQ(0, log_.timeouts);
}

TEST_F(Fixture, ResponseWithBadIntegrityIsDroppedAndTheRequestKeepsWaiting) {
  manager_.Send(new TestRequest(&log_, "right"));
  // Refusing must leave the request pending, since the third answer below, with the right key,
  // still has to find it.
  EXPECT_FALSE(Deliver(Answer(log_.packets[0], STUN_BINDING_RESPONSE, "wrong")));
  EXPECT_FALSE(Deliver(Answer(log_.packets[0], STUN_BINDING_RESPONSE)));
  EXPECT_EQ(0, log_.responses);
  EXPECT_TRUE(Deliver(Answer(log_.packets[0], STUN_BINDING_ERROR_RESPONSE, "right")));
  EXPECT_EQ(1, log_.errors);
}

TEST_F(Fixture, ResponseWithUnknownComprehensionRequiredAttributeIsDiscarded) {
  manager_.Send(new TestRequest(&log_, "right"));
  StunMessage req;
  ASSERT_TRUE(req.Read(log_.packets[0]));
  auto answer_with = [&](uint16_t extra) {
    StunMessage resp;
    resp.SetType(STUN_BINDING_RESPONSE);
    resp.SetTransactionID(req.transaction_id());
    resp.AddAttribute(std::make_unique<StunByteStringAttribute>(extra, "??"));
    // Signed last and with the right key, so a refusal can come just from the extra attribute.
    resp.AddMessageIntegrity("right");
    return resp.ToBytes();
  };
  // Well formed and authentic, but with an attribute we must understand and
  // do not: not taken as the answer.
  EXPECT_FALSE(Deliver(answer_with(0x0031)));
  // Types below 0x8000 must be understood by the receiver; 0x8031 has the top bit set and may be
  // skipped.
  EXPECT_EQ(0, log_.responses);
  // An unknown optional one is fine.
  EXPECT_TRUE(Deliver(answer_with(0x8031)));
  EXPECT_EQ(1, log_.responses);
}

TEST_F(Fixture, TrafficMarkComesFirstAndIsCoveredByIntegrity) {
  StunRequest::traffic_mark_value_ = 0x5EED1234;
  for (bool on : {false, true}) {
    StunRequest::enable_traffic_mark_ = on;
    // Drops the unanswered request of the previous pass, whose retransmission would otherwise land
    // among this pass's packets.
    manager_.Clear();
    log_.packets.clear();
    manager_.Send(new TestRequest(&log_, "key"));
    StunMessage msg;
    ASSERT_TRUE(msg.Read(log_.packets[0]));
    if (!on) {
      EXPECT_EQ(nullptr, msg.GetAttribute(STUN_ATTR_TRAFFIC_MARK));
      EXPECT_EQ(STUN_ATTR_USERNAME, msg.attributes()[0]->type());
      continue;
    }
    ASSERT_EQ(STUN_ATTR_TRAFFIC_MARK, msg.attributes()[0]->type());
    EXPECT_EQ(0x5EED1234u, msg.GetUInt32(STUN_ATTR_TRAFFIC_MARK)->value());
    std::string bytes = log_.packets[0];
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(p, bytes.size(), "key"));
    // 20 bytes of STUN header and 4 of attribute header put the mark's first byte at offset 24;
    // 0x5E becomes 0x5F. p still points into bytes, so the check below sees the change.
    bytes[20 + 4] ^= 1;  // the mark's value
    EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(p, bytes.size(), "key"));
    // A retransmission is the same bytes: the mark is added once.
    Advance(500);
    ASSERT_EQ(2u, log_.packets.size());
    EXPECT_EQ(log_.packets[0], log_.packets[1]);
  }
  manager_.Clear();
}

TEST_F(Fixture, BindingRequestReportsTheMappedAddress) {
  // Not a success value, so a 0 at the end shows that the callback ran.
  int error = 99;
  talk_base::SocketAddress mapped;
  manager_.Send(new StunBindingRequest([&](int e, const talk_base::SocketAddress& a) {
    error = e;
    mapped = a;
  }));
  StunMessage req;
  ASSERT_TRUE(req.Read(log_.packets[0]));
  EXPECT_TRUE(StunMessage::ValidateFingerprint(reinterpret_cast<const uint8_t*>(log_.packets[0].data()),
                                               log_.packets[0].size()));
  StunMessage resp;
  resp.SetType(STUN_BINDING_RESPONSE);
  resp.SetTransactionID(req.transaction_id());
  resp.AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_MAPPED_ADDRESS,
                                                              talk_base::SocketAddress("192.0.2.7", 4242)));
  EXPECT_TRUE(Deliver(resp.ToBytes()));
  EXPECT_EQ(0, error);
  EXPECT_EQ("192.0.2.7:4242", mapped.ToString());
}

TEST_F(Fixture, DestroyingTheManagerDropsPendingRequestsAndTimers) {
  {
    // Its send signal is not connected, so log_ can show just the callbacks; 40000 ms is past the
    // 39500 ms timeout.
    StunRequestManager other(&thread_);
    other.Send(new TestRequest(&log_));
    other.Send(new TestRequest(&log_));
  }
  Advance(40000);
  EXPECT_EQ(0, log_.timeouts);
}

}  // namespace
}  // namespace cricket
