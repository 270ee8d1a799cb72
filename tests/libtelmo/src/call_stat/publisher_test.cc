// The uploader against a stand-in HTTP request that answers by endpoint, on
// the kit's fake clock: batching by size, the endpoint rotation and retry
// schedule, what resets it, records given up or moved behind after a
// failure, the proxy and endpoint settings as the request gets them, and the
// request's path and agent.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/messagequeue.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "call_stat/publisher.h"
#include "call_stat/ucs_time.h"
#include "net/asynchttprequest.h"
#include "support/fake_clock.h"

namespace {

using talk_base::AsyncHttpRequest;
using voip::call_stat::CallRecord;
using voip::call_stat::Publisher;
using voip::call_stat::RecordList;

// What one request was asked to do.
struct Sent {
  // These are copies taken in Start(), so they can still be compared after the request itself has
  // finished.
  std::string host;
  uint16_t port;
  std::string path;
  std::string agent;
  int timeout;
  talk_base::ProxyInfo proxy;
};

// Answers at once (through the queue) with the status its test picks; a
// status of -1 holds the request until the test answers it.
class StandInRequest : public AsyncHttpRequest {
 public:
  // The log and the held pointer belong to the fixture and must outlive the request.
  StandInRequest(const std::string& agent, std::vector<Sent>* log, std::function<int(const Sent&)> answer,
                 StandInRequest** held)
      : AsyncHttpRequest(agent), log_(log), answer_(std::move(answer)), held_(held) {}
  void Start() override {
    // Logged before the answer is chosen, because the answer function gets the logged entry and
    // may decide by its port or path.
    log_->push_back({host(), port(), path(), user_agent(), timeout(), proxy()});
    const int status = answer_(log_->back());
    // Zero counts as an answer too and stands for no connection; only a negative status parks the
    // request in held_.
    if (status >= 0)
      Answer(status);
    else
      *held_ = this;
  }
  // Status 0 carries a socket error, while an HTTP failure such as 503 arrives with error 0, so
  // the uploader meets both kinds of failure.
  void Answer(int status) { Finish(status, status ? 0 : ECONNREFUSED); }

 private:
  std::vector<Sent>* log_;
  std::function<int(const Sent&)> answer_;
  StandInRequest** held_;
};

class PublisherTest : public ::testing::Test, public sigslot::has_slots<sigslot::single_threaded> {
 protected:
  PublisherTest() : clock_(talk_base::kNumNanosecsPerSec, int64_t(1767225600) * talk_base::kNumNanosecsPerSec) {
    publisher_ = std::make_unique<Publisher>(&thread_);
    publisher_->SetRequestFactoryForTesting([this](const std::string& agent) {
      // The inner lambda looks up answer_ at the time of each request, so a test can swap the
      // answers halfway through.
      return new StandInRequest(agent, &sent_, [this](const Sent& s) { return answer_(s); }, &held_);
    });
    publisher_->SignalPublished.connect(this, &PublisherTest::OnPublished);
  }
  // The uploader goes first, while the thread and the members its requests point to still exist.
  ~PublisherTest() override { publisher_.reset(); }

  void Drain() {
    talk_base::Message msg;
    // A wait of 0 takes what is due now and does not block. Messages posted by a handler are
    // picked up by the same loop, so a whole chain of answers and follow-up requests finishes in
    // one call.
    while (thread_.Get(&msg, 0))
      thread_.Dispatch(&msg);
  }
  void Advance(int ms) {
    clock_.AdvanceTimeMillis(ms);
    Drain();
  }

  // A restored record whose message serialises to `bytes` (at least 200),
  // its first event `age_s` seconds back.
  talk_base::scoped_refptr<CallRecord> Record(size_t bytes, int64_t age_s = 60) {
    voip_stat_proto::CallRecord stored;
    // The age is measured back from the current wall clock, so it grows as a test advances the
    // time.
    stored.set_ucs_time(voip::call_stat::PackUcsTime(voip::call_stat::UcsWallClockSeconds() - age_s));
    stored.set_account(std::string(bytes, 'a'));
    // The first account has `bytes` characters, so the size exceeds `bytes` by the overhead; the
    // second is shortened by just that. With an overhead of 11, 300 gives 311, then 600 - 311 =
    // 289 characters and 300 bytes in all. This holds as long as both lengths need equally many
    // bytes for their length prefix, hence the minimum of 200.
    stored.set_account(std::string(2 * bytes - stored.ByteSizeLong(), 'a'));
    EXPECT_EQ(stored.ByteSizeLong(), bytes);
    return new talk_base::RefCountedObject<CallRecord>(&thread_, ++next_id_, stored);
  }
  // One entry per signal, so the size of published_ is the number of reports, not of records.
  void OnPublished(const RecordList& records) { published_.push_back(records); }

  talk_base::ScopedFakeClock clock_;
  talk_base::AutoThread thread_;
  std::vector<Sent> sent_;
  std::function<int(const Sent&)> answer_ = [](const Sent&) { return 200; };
  std::vector<RecordList> published_;
  StandInRequest* held_ = nullptr;
  std::unique_ptr<Publisher> publisher_;
  int next_id_ = 0;
};

TEST_F(PublisherTest, BatchesHoldWhatFitsAndGoOutBackToBack) {
  publisher_->SetPublishAddresses("127.0.0.1:18080");
  RecordList twenty;
  for (int i = 0; i < 20; ++i)
    twenty.push_back(Record(1000));
  publisher_->Publish(twenty);
  // The clock stands still here, so four requests after one drain show that a success starts the
  // next batch without a delay.
  Drain();
  ASSERT_EQ(sent_.size(), 4u) << "each record adds 1003 bytes: a sixth would pass 6069";
  ASSERT_EQ(published_.size(), 4u);
  size_t next = 0;
  for (const RecordList& batch : published_) {
    ASSERT_EQ(batch.size(), 5u);
    for (const auto& r : batch)
      EXPECT_EQ(r, twenty[next++]) << "records travel in arrival order, each once";
  }
  EXPECT_TRUE(publisher_->pending().empty());
  const Sent& s = sent_[0];
  EXPECT_EQ(s.agent, "vpstat");
  EXPECT_EQ(s.timeout, 15000);
  EXPECT_EQ(s.host, "127.0.0.1");
  EXPECT_EQ(s.port, 18080);
  EXPECT_TRUE(std::regex_match(s.path, std::regex("/vpstat\\?id=[0-9a-f]{16}&data=[A-Za-z0-9_-]+"))) << s.path;
  // The first 27 characters are "/vpstat?id=" (11) and the 16 digits of the id.
  EXPECT_NE(sent_[0].path.substr(0, 27), sent_[1].path.substr(0, 27)) << "a fresh id per request";
}

TEST_F(PublisherTest, FailuresRotateEndpointsWithDoublingDelaysUntilASuccessResetsThem) {
  answer_ = [](const Sent& s) { return s.port == 4 ? 200 : 503; };
  publisher_->SetPublishAddresses("h1:1;h2:2;h3:3");
  publisher_->Publish({Record(300)});
  Drain();
  // Each pair is the wait before a retry and the port it must go to. The fourth attempt wraps
  // round to the first endpoint.
  const std::vector<std::pair<int, uint16_t>> schedule = {{10000, 2}, {20000, 3}, {40000, 1}, {80000, 2}};
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].port, 1);
  for (const auto& step : schedule) {
    Advance(step.first - 1);
    // The pointer difference is the index of the step: at step 0 one request has gone out before
    // the delay ends and two after it.
    EXPECT_EQ(sent_.size(), size_t(&step - &schedule[0] + 1)) << "not before " << step.first << " ms";
    Advance(1);
    ASSERT_EQ(sent_.size(), size_t(&step - &schedule[0] + 2));
    EXPECT_EQ(sent_.back().port, step.second);
  }
  // This is the delay after the one now running: the fifth failure waits 160000 ms, and the stored
  // value has already doubled, 10000 times 2 to the fifth.
  EXPECT_EQ(publisher_->retry_delay_ms(), 320000) << "five failures so far";
  EXPECT_TRUE(published_.empty());

  // New endpoints send at once and start the schedule over; so does a
  // success.
  publisher_->SetPublishAddresses("h4:4;h1:1");
  Drain();
  ASSERT_EQ(sent_.size(), 6u);
  EXPECT_EQ(sent_.back().port, 4);
  EXPECT_EQ(published_.size(), 1u);
  EXPECT_EQ(publisher_->retry_delay_ms(), 10000);
  publisher_->Publish({Record(300)});
  Drain();
  EXPECT_EQ(sent_.back().port, 4) << "the endpoint advances only on failure";
}

TEST_F(PublisherTest, TheDelayIsCappedAtTwelveHoursAndPublishSendsAtOnce) {
  answer_ = [](const Sent&) { return 0; };  // no answer at all
  publisher_->SetPublishAddresses("h:1");
  publisher_->Publish({Record(300)});
  Drain();
  int delay = 10000;
  for (int i = 0; i < 15; ++i) {
    Advance(delay);
    // Follows the expected schedule: the thirteenth wait is 40960000 ms, and doubling it would
    // pass the cap, so the last two waits are 43200000. With the first request, 15 waits make 16
    // requests.
    delay = std::min(delay * 2, 43200000);
  }
  EXPECT_EQ(sent_.size(), 16u);
  EXPECT_EQ(publisher_->retry_delay_ms(), 43200000);
  publisher_->Publish({Record(300)});
  // Checked before draining, so the request must start inside Publish itself.
  EXPECT_EQ(sent_.size(), 17u) << "a new record goes out without waiting";
  Drain();
  // Publishing put the delay back to 10000, and the failure that followed doubled it once.
  EXPECT_EQ(publisher_->retry_delay_ms(), 20000);
}

TEST_F(PublisherTest, AFailedOversizeRecordMovesBehindTheRest) {
  // The endpoint refuses long request lines, as web servers do.
  answer_ = [](const Sent& s) { return s.path.size() > 8192 ? 414 : 200; };
  publisher_->SetPublishAddresses("h:1");
  auto big = Record(9000);
  RecordList small = {Record(300), Record(300), Record(300)};
  publisher_->Publish({big, small[0], small[1], small[2]});
  Drain();
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_GT(sent_[0].path.size(), 12000u) << "a record over the limit is sent alone";
  // After the first delay the retry starts with the small records, which fit into one batch and
  // succeed together.
  Advance(10000);
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_EQ(published_[0], small);
  ASSERT_EQ(publisher_->pending().size(), 1u);
  EXPECT_EQ(publisher_->pending()[0], big) << "kept for later";
}

TEST_F(PublisherTest, TooOldRecordsAreGivenUpOnlyAfterAFailure) {
  answer_ = [](const Sent&) { return 503; };
  publisher_->SetPublishAddresses("h:1");
  // Six and four days lie on either side of the age limit.
  auto old = Record(300, 6 * 86400);
  auto young = Record(300, 4 * 86400);
  publisher_->Publish({old, young});
  Drain();
  // Giving up is reported through the same signal as a delivery, so published_ alone does not tell
  // the two apart.
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_EQ(published_[0], RecordList{old});
  EXPECT_EQ(publisher_->pending(), RecordList{young});

  answer_ = [](const Sent&) { return 200; };
  auto oldToo = Record(300, 7 * 86400);
  // The new record sends at once and takes the waiting young one along, in queue order.
  publisher_->Publish({oldToo});
  Drain();
  ASSERT_EQ(published_.size(), 2u);
  EXPECT_EQ(published_[1], (RecordList{young, oldToo})) << "a successful upload of an old record is not prevented";
}

TEST_F(PublisherTest, ARecordChangedWhileTravellingGoesOutAgain) {
  answer_ = [](const Sent&) { return -1; };  // held until the test answers
  publisher_->SetPublishAddresses("h:1");
  auto r = Record(300), other = Record(300);
  publisher_->Publish({r, other});
  // Queues a record that is already in the held request. The list of pending records still
  // includes those travelling, so it appears twice.
  publisher_->Publish({other});
  EXPECT_EQ(publisher_->pending(), (RecordList{r, other, other})) << "queued again while travelling";
  ASSERT_TRUE(held_);
  // held_ is cleared before answering because the answer may start the next request, which sets it
  // again. A non-null value afterwards thus proves a second request.
  std::exchange(held_, nullptr)->Answer(200);
  Drain();
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_EQ(published_[0], (RecordList{r, other}));
  EXPECT_EQ(publisher_->pending(), RecordList{other});
  ASSERT_TRUE(held_) << "the next batch left at once";
  EXPECT_EQ(sent_.size(), 2u);
  // Destroying the uploader with a request in flight reports nothing.
  publisher_.reset();
  Drain();
  EXPECT_EQ(published_.size(), 1u);
}

TEST_F(PublisherTest, EndpointEntriesAndProxyTypes) {
  answer_ = [](const Sent&) { return 503; };
  const struct {
    const char* list;
    const char* host;
    uint16_t port;
  } entries[] = {
      {"a:81;;b", "a", 81}, {";b", "b", 80}, {"h:x1", "h", 0}, {"h:70000", "h", 70000 & 0xFFFF}, {" h:8", " h", 8},
  };
  // With every answer a failure, records from earlier rounds stay queued, so the checks look at
  // the latest request only. Empty entries are skipped, a missing port becomes 80, an unreadable
  // one 0, and 70000 wraps to 4464.
  for (const auto& e : entries) {
    publisher_->SetPublishAddresses(e.list);
    publisher_->Publish({Record(300)});
    Drain();
    ASSERT_FALSE(sent_.empty());
    EXPECT_EQ(sent_.back().host, e.host) << e.list;
    EXPECT_EQ(sent_.back().port, e.port) << e.list;
  }
  // A new list replaces the old one, and its leading blank is kept.
  EXPECT_EQ(publisher_->addresses(), (std::vector<std::string>{" h:8"}));

  const struct {
    voip::ProxyType type;
    talk_base::ProxyType want;
  } proxies[] = {
      {voip::ProxyType(0), talk_base::PROXY_NONE},   {voip::ProxyType(1), talk_base::PROXY_HTTPS},
      {voip::ProxyType(2), talk_base::PROXY_HTTPS},  {voip::ProxyType(3), talk_base::PROXY_SOCKS5},
      {voip::ProxyType(4), talk_base::PROXY_SOCKS5}, {voip::ProxyType(5), talk_base::PROXY_NONE},
      {voip::ProxyType(-1), talk_base::PROXY_NONE},
  };
  // Values outside the known types select no proxy, though the address and credentials are still
  // handed over. The failed records keep the queue filled, so each setting has something to send.
  for (const auto& p : proxies) {
    const size_t before = sent_.size();
    publisher_->SetProxy(p.type, "127.0.0.1:3128", "u", "p");
    Drain();
    ASSERT_EQ(sent_.size(), before + 1) << "a new proxy setting sends at once";
    const talk_base::ProxyInfo& got = sent_.back().proxy;
    EXPECT_EQ(got.type, p.want) << int(p.type);
    EXPECT_EQ(got.address.ToString(), "127.0.0.1:3128");
    EXPECT_EQ(got.username, "u");
    EXPECT_EQ(got.password, "p");
  }

  // An id must be 16 lowercase hex digits: the first has capitals, the second is one digit short.
  EXPECT_FALSE(publisher_->SetFallbackRequestId("7F1AD2E96C0B5A3D"));
  EXPECT_FALSE(publisher_->SetFallbackRequestId("7f1ad2e96c0b5a3"));
  EXPECT_TRUE(publisher_->SetFallbackRequestId("0123456789abcdef"));
}

TEST_F(PublisherTest, NothingGoesOutWithoutEndpoints) {
  publisher_->Publish({Record(300), Record(300)});
  Drain();
  EXPECT_TRUE(sent_.empty());
  // A list of nothing but separators counts as no endpoint, and both records stay queued until a
  // real one arrives; then they leave in a single request.
  publisher_->SetPublishAddresses(";;");
  Drain();
  EXPECT_TRUE(sent_.empty());
  publisher_->SetPublishAddresses("h:1");
  Drain();
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_TRUE(publisher_->pending().empty());
}

}  // namespace
