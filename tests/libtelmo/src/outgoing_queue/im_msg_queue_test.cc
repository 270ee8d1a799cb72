// The outgoing queue in virtual time: the test clock moves, the worker is the
// test's own wrapped thread, and due timers are dispatched after each step.
#include "outgoing_queue/im_msg_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/msgdata.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"

namespace voip2 {
namespace {

struct Sent {
  std::string account;
  VoipOutgoingMsg type;
  std::string data;
  unsigned index;
  int64_t atMs;
};

class Recorder : public ImMsgQueueObserver {
 public:
  explicit Recorder(talk_base::FakeClock& clock) : clock_(clock) {}
  void SendImMsg(const std::string& account, VoipOutgoingMsg type, const std::vector<char>& data,
                 unsigned msgIndex) override {
    sent.push_back({account, type, std::string(data.begin(), data.end()), msgIndex,
                    clock_.TimeNanos() / talk_base::kNumNanosecsPerMillisec - kStartMs});
  }
  // Sendings of one payload, as times in ms since the start.
  std::vector<int64_t> TimesOf(const std::string& data) const {
    std::vector<int64_t> out;
    for (const auto& s : sent)
      if (s.data == data)
        out.push_back(s.atMs);
    return out;
  }
  std::vector<Sent> sent;
  static constexpr int64_t kStartMs = 100000;

 private:
  talk_base::FakeClock& clock_;
};

class ImMsgQueueTest : public testing::Test {
 protected:
  ImMsgQueueTest() : clock_(Recorder::kStartMs * talk_base::kNumNanosecsPerMillisec), rec_(clock_) {
    a_.SetRandomSessionGuid();
    b_.SetRandomSessionGuid();
  }

  void Push(const im::SessionGuid& guid, const std::string& peer, const std::string& text,
            VoipOutgoingMsg type = VoipOutgoingMsg_Native, bool last = false) {
    queue_.PushImMsg(guid, "me@x", peer, type, std::vector<char>(text.begin(), text.end()), last);
  }
  // Dispatches every message that is due now.
  void RunDue() {
    talk_base::Message msg;
    while (worker_.Get(&msg, 0))
      worker_.Dispatch(&msg);
  }
  // Moves the clock in 100 ms steps, running due timers after each.
  void RunFor(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 100) {
      clock_.AdvanceTimeMillis(100);
      RunDue();
    }
  }
  unsigned LastIndex() const { return rec_.sent.back().index; }

  talk_base::ScopedFakeClock clock_;
  talk_base::AutoThread worker_;
  Recorder rec_;
  ImMsgQueue queue_{rec_, worker_};
  im::SessionGuid a_, b_;
};

TEST_F(ImMsgQueueTest, UntrackedMessagesPassThroughWithIndexZero) {
  struct Case {
    bool enabled;
    VoipOutgoingMsg type;
  } cases[] = {
      {false, VoipOutgoingMsg_Native},     {false, VoipOutgoingMsg_LorrowPeer},
      {true, VoipOutgoingMsg_LorrowAlloc}, {true, VoipOutgoingMsg_TarnOffer},
      {true, VoipOutgoingMsg_FennetPacket}, {true, VoipOutgoingMsg_FennetAllocPstn},
  };
  for (const Case& c : cases) {
    ImMsgQueue q(rec_, worker_);
    if (c.enabled)
      q.EnableMsgQueue();
    rec_.sent.clear();
    q.PushImMsg(a_, "me@x", "p", c.type, {'x'}, false);
    q.PushImMsg(a_, "me@x", "p", c.type, {'y'}, false);
    RunFor(10000);
    ASSERT_EQ(rec_.sent.size(), 2u) << c.enabled << " " << c.type;
    EXPECT_EQ(rec_.sent[0].index, 0u);
    EXPECT_EQ(rec_.sent[1].index, 0u);
    EXPECT_EQ(rec_.sent[1].data, "y");
    EXPECT_EQ(q.PendingCount(), 0u);
  }
}

TEST_F(ImMsgQueueTest, IndicesRunFromOneTo4095AndWrap) {
  queue_.EnableMsgQueue();
  for (unsigned i = 1; i <= 4095; ++i) {
    Push(a_, "p", "m");
    ASSERT_EQ(LastIndex(), i);
    queue_.MsgDeliveryConfirmed(i, true);
  }
  Push(a_, "p", "m", VoipOutgoingMsg_LorrowChat);
  EXPECT_EQ(LastIndex(), 1u);
  EXPECT_EQ(rec_.sent.back().type, VoipOutgoingMsg_LorrowChat);
  EXPECT_EQ(rec_.sent.back().account, "me@x");
}

TEST_F(ImMsgQueueTest, AnIndexStillPendingIsNotHandedOutTwice) {
  queue_.EnableMsgQueue();
  Push(a_, "old", "held");  // index 1 stays unconfirmed
  for (unsigned i = 2; i <= 4095; ++i) {
    Push(b_, "p", "m");
    queue_.MsgDeliveryConfirmed(i, true);
  }
  Push(b_, "p", "after-wrap");
  EXPECT_EQ(LastIndex(), 2u);
  // Confirming 2 must not release the older message that holds 1.
  queue_.MsgDeliveryConfirmed(2, true);
  EXPECT_EQ(queue_.PendingCount(), 1u);
  queue_.MsgDeliveryConfirmed(1, true);
  EXPECT_EQ(queue_.PendingCount(), 0u);
}

TEST_F(ImMsgQueueTest, OneSessionAndPeerDeliversStrictlyInOrder) {
  queue_.EnableMsgQueue();
  Push(a_, "p", "first");
  Push(a_, "p", "second");
  Push(a_, "q", "other-peer");
  Push(b_, "p", "other-session");
  EXPECT_EQ(rec_.TimesOf("first"), (std::vector<int64_t>{0}));
  EXPECT_TRUE(rec_.TimesOf("second").empty());
  EXPECT_EQ(rec_.TimesOf("other-peer"), (std::vector<int64_t>{0}));
  EXPECT_EQ(rec_.TimesOf("other-session"), (std::vector<int64_t>{0}));

  RunFor(6000);  // the waiting message is not resent before its turn
  EXPECT_EQ(rec_.TimesOf("first"), (std::vector<int64_t>{0, 4000}));
  EXPECT_TRUE(rec_.TimesOf("second").empty());

  queue_.MsgDeliveryConfirmed(1, true);  // "second" goes out at once
  RunDue();
  EXPECT_EQ(rec_.TimesOf("second"), (std::vector<int64_t>{6000}));
  EXPECT_EQ(rec_.sent.back().index, 2u);
  RunFor(8000);
  EXPECT_EQ(rec_.TimesOf("second"), (std::vector<int64_t>{6000, 10000, 14000}));
  EXPECT_EQ(rec_.TimesOf("first"), (std::vector<int64_t>{0, 4000}));
  EXPECT_EQ(rec_.TimesOf("other-peer").size(), 4u);  // 0, 4, 8, 12 s: still unconfirmed
}

TEST_F(ImMsgQueueTest, UnconfirmedMessageIsResentEveryFourSecondsThenDroppedWithEverythingBehind) {
  queue_.EnableMsgQueue();
  Push(a_, "p", "invite");
  Push(a_, "p", "behind");
  queue_.MsgDeliveryConfirmed(1, false);  // a negative report changes nothing
  RunFor(200000);

  std::vector<int64_t> expected;
  for (int64_t t = 0; t <= 180000; t += 4000)
    expected.push_back(t);  // the last one at age 180000 exactly, still allowed
  EXPECT_EQ(rec_.TimesOf("invite"), expected);
  EXPECT_TRUE(rec_.TimesOf("behind").empty());
  EXPECT_EQ(queue_.PendingCount(), 0u);

  // A late confirmation finds nothing, and the session starts afresh.
  queue_.MsgDeliveryConfirmed(1, true);
  Push(a_, "p", "new");
  EXPECT_EQ(rec_.TimesOf("new"), (std::vector<int64_t>{200000}));
}

TEST_F(ImMsgQueueTest, MessageThatWaitedCountsItsAgeFromItsOwnPush) {
  queue_.EnableMsgQueue();
  Push(a_, "p", "head");
  RunFor(20000);
  Push(a_, "p", "waiter");  // pushed at 20 s
  RunFor(100000);
  queue_.MsgDeliveryConfirmed(1, true);  // at 120 s
  RunDue();
  RunFor(100000);
  const auto times = rec_.TimesOf("waiter");
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(times.front(), 120000);
  EXPECT_EQ(times.back(), 200000);  // age 180 s; the check at 204 s drops it
  EXPECT_EQ(times.size(), 21u);
  EXPECT_EQ(queue_.PendingCount(), 0u);
}

TEST_F(ImMsgQueueTest, ConfirmingAWaitingMessageRemovesItWithoutSendingIt) {
  queue_.EnableMsgQueue();
  Push(a_, "p", "head");
  Push(a_, "p", "second");
  Push(a_, "p", "third");
  queue_.MsgDeliveryConfirmed(2, true);  // not first: removed, nothing triggered
  RunDue();
  EXPECT_TRUE(rec_.TimesOf("second").empty());
  EXPECT_TRUE(rec_.TimesOf("third").empty());
  queue_.MsgDeliveryConfirmed(1, true);
  RunDue();
  EXPECT_EQ(rec_.TimesOf("third"), (std::vector<int64_t>{0}));
  EXPECT_TRUE(rec_.TimesOf("second").empty());
}

TEST_F(ImMsgQueueTest, DeclineDropsWhatIsPendingAndGoesOutOnce) {
  queue_.EnableMsgQueue();
  Push(a_, "p", "invite");
  Push(a_, "p", "transport");
  Push(a_, "q", "to-other-peer");
  Push(a_, "p", "decline", VoipOutgoingMsg_Native, /*last=*/true);
  EXPECT_EQ(rec_.sent.back().data, "decline");
  EXPECT_EQ(rec_.sent.back().index, 4u);
  EXPECT_EQ(queue_.PendingCount(), 1u);  // only the other peer's message

  queue_.MsgDeliveryConfirmed(4, true);  // finds nothing
  RunFor(20000);
  EXPECT_EQ(rec_.TimesOf("decline").size(), 1u);
  EXPECT_EQ(rec_.TimesOf("invite").size(), 1u);
  EXPECT_TRUE(rec_.TimesOf("transport").empty());
  EXPECT_EQ(rec_.TimesOf("to-other-peer").size(), 6u);
}

TEST_F(ImMsgQueueTest, DestroyedCallDropsItsMessagesAndLateConfirmationsAreIgnored) {
  queue_.EnableMsgQueue();
  Push(a_, "p", "invite");
  Push(a_, "p", "behind");
  Push(b_, "p", "other");
  queue_.onDeclineReceived(a_, "p");
  queue_.onDeclineReceived(a_, "unknown");
  EXPECT_EQ(queue_.PendingCount(), 1u);
  queue_.MsgDeliveryConfirmed(1, true);
  queue_.MsgDeliveryConfirmed(2, true);
  queue_.MsgDeliveryConfirmed(0, true);
  RunFor(8000);
  EXPECT_EQ(rec_.TimesOf("invite").size(), 1u);
  EXPECT_TRUE(rec_.TimesOf("behind").empty());
  EXPECT_EQ(rec_.TimesOf("other").size(), 3u);
}

TEST_F(ImMsgQueueTest, QueueDestroyedWithTimersPendingLeavesNothingBehind) {
  {
    ImMsgQueue q(rec_, worker_);
    q.EnableMsgQueue();
    q.PushImMsg(a_, "me@x", "p", VoipOutgoingMsg_Native, {'a'}, false);
    q.PushImMsg(a_, "me@x", "p", VoipOutgoingMsg_Native, {'b'}, false);
  }
  rec_.sent.clear();
  RunFor(10000);  // the timers left with the queue
  EXPECT_TRUE(rec_.sent.empty());
}

// The barrier on another thread: returns only after what was posted before it ran.
TEST(ImMsgQueueFlushTest, FlushWaitsForEarlierPostsOnTheWorker) {
  struct Counter : talk_base::MessageHandler {
    void OnMessage(talk_base::Message*) override {
      talk_base::Thread::SleepMs(1);
      ++count;
    }
    std::atomic<int> count{0};
  } counter;
  struct NullObserver : ImMsgQueueObserver {
    void SendImMsg(const std::string&, VoipOutgoingMsg, const std::vector<char>&, unsigned) override {}
  } observer;
  talk_base::Thread worker;
  ASSERT_TRUE(worker.Start());
  ImMsgQueue queue(observer, worker);
  for (int i = 0; i < 20; ++i)
    worker.Post(&counter, 7);
  queue.flushMessageQueue(&worker);
  EXPECT_EQ(counter.count.load(), 20);
  worker.Stop();
}

}  // namespace
}  // namespace voip2
