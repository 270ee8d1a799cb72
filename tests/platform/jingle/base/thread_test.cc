#include "base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/msgdata.h"
#include "base/physicalsocketserver.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"

namespace talk_base {
namespace {

const int kWait = 10000;  // generous real-time bound for thread hand-overs

// Records (id, virtual time) of every message, and sets `event` each time.
class Recorder : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(msg->message_id);
      on_thread_.push_back(Thread::Current());
    }
    delete msg->pdata;
    event_.Set();
  }
  std::vector<uint32_t> log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  bool WaitFor(size_t count) {
    while (log().size() < count) {
      if (!event_.Wait(kWait))
        return false;
    }
    return true;
  }
  std::vector<Thread*> on_thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return on_thread_;
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> log_;
  std::vector<Thread*> on_thread_;
  Event event_{false, false};
};

TEST(ThreadTest, PostedMessagesRunOnTheTargetThreadInOrder) {
  Thread t;
  t.SetName("kit.test");
  ASSERT_TRUE(t.Start());
  Recorder r;
  for (uint32_t i = 1; i <= 5; ++i)
    t.Post(&r, i);
  ASSERT_TRUE(r.WaitFor(5));
  EXPECT_EQ(r.log(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  for (Thread* on : r.on_thread())
    EXPECT_EQ(on, &t);
  EXPECT_FALSE(t.IsCurrent());
  t.Stop();
}

// Several senders flood one receiver: every message arrives exactly once and
// each sender's messages keep their order.
TEST(ThreadTest, HundredThousandMessagesArriveOnceInOrderPerSender) {
  const int kSenders = 4;
  const int kPerSender = 25000;
  class Counter : public MessageHandler {
   public:
    void OnMessage(Message* msg) override {
      auto* d = static_cast<MsgData<int, int>*>(msg->pdata);
      int sender = d->p1, seq = d->p2;
      if (seq != next[sender])
        ++out_of_order;
      next[sender] = seq + 1;
      ++total;
      ReleaseMsgData(msg->pdata);
      if (total == kSenders * kPerSender)
        done.Set();
    }
    int next[kSenders] = {};
    int out_of_order = 0;
    int total = 0;
    Event done{true, false};
  } counter;

  Thread receiver;
  ASSERT_TRUE(receiver.Start());
  std::vector<std::unique_ptr<Thread>> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back(new Thread);
    ASSERT_TRUE(senders.back()->Start());
  }
  class Flood : public MessageHandler {
   public:
    void OnMessage(Message* msg) override {
      auto* d = static_cast<MsgData<int>*>(msg->pdata);
      for (int i = 0; i < kPerSender; ++i)
        target->Post(counter, 1, new MsgData<int, int>(true, d->p1, i));
      ReleaseMsgData(msg->pdata);
    }
    Thread* target;
    MessageHandler* counter;
  } flood;
  flood.target = &receiver;
  flood.counter = &counter;
  for (int s = 0; s < kSenders; ++s)
    senders[s]->Post(&flood, 0, new MsgData<int>(true, s));
  ASSERT_TRUE(counter.done.Wait(60000));
  for (auto& s : senders)
    s->Stop();
  receiver.Stop();
  EXPECT_EQ(counter.total, kSenders * kPerSender);
  EXPECT_EQ(counter.out_of_order, 0);
  for (int s = 0; s < kSenders; ++s)
    EXPECT_EQ(counter.next[s], kPerSender);
}

class Adder : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    auto* d = static_cast<MsgDataWithResult<int, int, int>*>(msg->pdata);
    d->result = d->p1 + d->p2;
    ran_on = Thread::Current();
  }
  Thread* ran_on = nullptr;
};

TEST(ThreadTest, SendReturnsTheHandlersResultFromAnyCaller) {
  Thread t;
  ASSERT_TRUE(t.Start());
  Adder adder;
  // From a thread the kit does not know.
  MsgDataWithResult<int, int, int> d1(false, 2, 3);
  t.Send(&adder, 1, &d1);
  EXPECT_EQ(d1.result, 5);
  EXPECT_EQ(adder.ran_on, &t);

  // From another kit thread.
  Thread caller;
  ASSERT_TRUE(caller.Start());
  class Relay : public MessageHandler {
   public:
    void OnMessage(Message* msg) override {
      MsgDataWithResult<int, int, int> d(false, 40, 2);
      target->Send(adder, 1, &d);
      result = d.result;
    }
    Thread* target;
    Adder* adder;
    int result = 0;
  } relay;
  relay.target = &t;
  relay.adder = &adder;
  caller.Send(&relay);
  EXPECT_EQ(relay.result, 42);
  caller.Stop();
  t.Stop();
}

TEST(ThreadTest, SendOnTheTargetThreadRunsInline) {
  Thread t;
  ASSERT_TRUE(t.Start());
  class Outer : public MessageHandler {
   public:
    void OnMessage(Message* msg) override {
      MsgDataWithResult<int, int, int> d(false, 1, 1);
      // Would deadlock if queued behind the message being handled.
      Thread::Current()->Send(&adder, 1, &d);
      result = d.result;
      inline_ok = adder.ran_on == Thread::Current();
    }
    Adder adder;
    int result = 0;
    bool inline_ok = false;
  } outer;
  t.Send(&outer);
  EXPECT_EQ(outer.result, 2);
  EXPECT_TRUE(outer.inline_ok);
  t.Stop();
}

// A sends to B while B sends to A: each handles the other's call while it
// waits.
TEST(ThreadTest, CrossSendsDoNotDeadlock) {
  Thread a, b;
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  class Ping : public MessageHandler {
   public:
    void OnMessage(Message* msg) override {
      if (msg->message_id == 2) {
        ++answered;
        return;
      }
      // Make both threads be inside Send towards each other at once.
      own_entered.Set();
      peer_entered->Wait(kWait);
      peer->Send(peer_handler, 2);
      finished.Set();
    }
    Thread* peer;
    MessageHandler* peer_handler;
    Event* peer_entered;
    Event own_entered{true, false};
    Event finished{true, false};
    std::atomic<int> answered{0};
  } pa, pb;
  pa.peer = &b;
  pa.peer_handler = &pb;
  pa.peer_entered = &pb.own_entered;
  pb.peer = &a;
  pb.peer_handler = &pa;
  pb.peer_entered = &pa.own_entered;
  a.Post(&pa, 1);
  b.Post(&pb, 1);
  ASSERT_TRUE(pa.finished.Wait(kWait));
  ASSERT_TRUE(pb.finished.Wait(kWait));
  EXPECT_EQ(pa.answered, 1);
  EXPECT_EQ(pb.answered, 1);
  a.Stop();
  b.Stop();
}

TEST(ThreadTest, SendToAStoppedOrDestroyedThreadReturns) {
  Adder adder;
  MsgDataWithResult<int, int, int> d(false, 1, 2);
  {
    Thread t;
    ASSERT_TRUE(t.Start());
    t.Stop();
    t.Send(&adder, 1, &d);  // must not block
    EXPECT_EQ(adder.ran_on, nullptr);
  }
  // A sender blocked on a thread that never runs is released when that
  // thread is destroyed.
  auto t = std::make_unique<Thread>();
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    t->Send(&adder, 1, &d);
    returned = true;
  });
  while (t->pending_sends() == 0)
    std::this_thread::yield();
  EXPECT_FALSE(returned);
  t.reset();
  sender.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(adder.ran_on, nullptr);

  // Clearing the handler's messages releases its blocked senders too.
  Thread idle;
  std::atomic<bool> released{false};
  std::thread blocked([&] {
    idle.Send(&adder, 1, &d);
    released = true;
  });
  while (idle.pending_sends() == 0)
    std::this_thread::yield();
  idle.Clear(&adder);
  blocked.join();
  EXPECT_TRUE(released);
  EXPECT_EQ(adder.ran_on, nullptr);
}

TEST(ThreadTest, PostAtAcrossTheMillisecondWrap) {
  ScopedFakeClock clock(static_cast<int64_t>(0xFFFFFFF0u) * kNumNanosecsPerMillisec);
  Thread t;
  ASSERT_TRUE(t.Start());
  Recorder r;
  uint32_t due = Time() + 32;  // wraps to 16
  ASSERT_EQ(due, 16u);
  t.PostAt(due, &r, 99);
  EXPECT_EQ(t.GetDelay(), 32);
  clock.AdvanceTimeMillis(31);
  t.Post(&r, 1);
  ASSERT_TRUE(r.WaitFor(1));
  clock.AdvanceTimeMillis(1);
  ASSERT_TRUE(r.WaitFor(2));
  EXPECT_EQ(r.log(), (std::vector<uint32_t>{1, 99}));
  t.Stop();
}

TEST(ThreadTest, DelayedMessagesFireInDueOrderInVirtualTime) {
  ScopedFakeClock clock(1000 * kNumNanosecsPerMillisec);
  Thread t;
  ASSERT_TRUE(t.Start());
  Recorder r;
  t.PostDelayed(5000, &r, 5000);
  t.PostDelayed(10, &r, 10);
  t.PostDelayed(50, &r, 50);
  t.PostDelayed(50, &r, 51);  // same due time: posting order
  clock.AdvanceTimeMillis(10);
  ASSERT_TRUE(r.WaitFor(1));
  EXPECT_EQ(r.log(), (std::vector<uint32_t>{10}));

  clock.AdvanceTimeMillis(39);  // t = 49: nothing new is due
  t.Post(&r, 1);
  ASSERT_TRUE(r.WaitFor(2));
  EXPECT_EQ(r.log(), (std::vector<uint32_t>{10, 1}));

  clock.AdvanceTimeMillis(1);
  ASSERT_TRUE(r.WaitFor(4));
  EXPECT_EQ(r.log(), (std::vector<uint32_t>{10, 1, 50, 51}));

  // Clear removes delayed messages too.
  t.Clear(&r, 5000);
  clock.AdvanceTimeMillis(10000);
  t.Post(&r, 2);
  ASSERT_TRUE(r.WaitFor(5));
  EXPECT_EQ(r.log(), (std::vector<uint32_t>{10, 1, 50, 51, 2}));
  t.Stop();
}

// A delayed message is due once its whole delay has passed, counted from the
// nanosecond it was posted: a clock standing inside a millisecond must not
// round the due time down.
TEST(ThreadTest, DelayedMessagesNeverRunEarly) {
  struct Case {
    const char* name;
    int64_t start_ns;
    int delay_ms;
  };
  const Case cases[] = {
      {"on a millisecond", 1000 * kNumNanosecsPerMillisec, 5},
      {"just past a millisecond", 1000 * kNumNanosecsPerMillisec + 1, 5},
      {"late in a millisecond", 1000 * kNumNanosecsPerMillisec + 999999, 1},
      {"no delay", 1000 * kNumNanosecsPerMillisec + 500000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedFakeClock clock(c.start_ns);
    Thread t;
    ASSERT_TRUE(t.Start());
    Recorder r;
    t.PostDelayed(c.delay_ms, &r, 7);
    const int64_t due = c.start_ns + c.delay_ms * kNumNanosecsPerMillisec;
    if (c.delay_ms > 0) {
      // Reported waits round up, so a caller waiting on them is never early.
      EXPECT_EQ(t.GetDelay(), c.delay_ms);
      clock.SetTimeNanos(due - 1);
      EXPECT_EQ(t.GetDelay(), 1);
      t.Post(&r, 1);  // a marker: anything due by now runs before it
      ASSERT_TRUE(r.WaitFor(1));
      EXPECT_EQ(r.log(), (std::vector<uint32_t>{1}));
    }
    clock.SetTimeNanos(due);
    ASSERT_TRUE(r.WaitFor(c.delay_ms > 0 ? 2 : 1));
    EXPECT_EQ(r.log().back(), 7u);
    t.Stop();
  }
}

// Plain threads send to targets that another thread destroys while the sends
// are still arriving. Every sender comes back, handled or released, and
// nothing of the target (its wake-up descriptor above all) is touched after
// it is gone: ThreadSanitizer reports the touch even when the timing hides
// it, since nothing orders it before the destruction.
TEST(ThreadTest, SendersSurviveTheirTargetsDestruction) {
  const int kRounds = 100;
  const int kSenders = 4;
  class Blocker : public MessageHandler {
   public:
    void OnMessage(Message*) override {
      entered.Set();
      release.Wait(kWait);
    }
    Event entered{false, false};
    Event release{false, false};
  };
  class CountingHandler : public MessageHandler {
   public:
    void OnMessage(Message*) override { ++handled; }
    std::atomic<int> handled{0};
  } counting;
  for (int round = 0; round < kRounds; ++round) {
    // Even rounds: a target that never runs, so only its destruction
    // releases the senders. Odd rounds: a running target kept busy so the
    // sends pile up, quitting every other time.
    const bool running = round % 2 == 1;
    auto target = std::make_unique<Thread>();
    Blocker blocker;
    if (running) {
      ASSERT_TRUE(target->Start());
      target->Post(&blocker);
      ASSERT_TRUE(blocker.entered.Wait(kWait));
    }
    Thread* raw = target.get();
    std::atomic<int> returned{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([&] {
        raw->Send(&counting, 1);
        ++returned;
      });
    }
    // Every sender is inside Send (its record is queued); the last may still
    // be waking the target when the target goes.
    while (raw->pending_sends() < static_cast<size_t>(kSenders))
      std::this_thread::yield();
    if (running) {
      if (round % 4 == 1)
        target->Quit();
      blocker.release.Set();
    }
    target.reset();
    for (std::thread& s : senders)
      s.join();
    EXPECT_EQ(returned, kSenders);
  }
  EXPECT_LE(counting.handled, kRounds / 2 * kSenders);
}

// A socket server whose wake-ups from marked threads take a while, noting
// whether its queue let go of it (as a dying queue does) meanwhile.
class SlowWakeServer : public PhysicalSocketServer {
 public:
  // Only the senders' wake-ups are slow, not the destructor's own.
  static thread_local bool slow;
  void WakeUp() override {
    if (!slow) {
      PhysicalSocketServer::WakeUp();
      return;
    }
    const bool attached_before = attached_.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (attached_before && !attached_.load())
      ++overlapped;
    PhysicalSocketServer::WakeUp();
  }
  void SetMessageQueue(MessageQueue* queue) override { attached_ = queue != nullptr; }
  std::atomic<int> overlapped{0};

 private:
  std::atomic<bool> attached_{false};
};

thread_local bool SlowWakeServer::slow = false;

// The same gap made wide with a slow wake-up: a wake-up still running when
// its target is torn down is the fault that, with the target's own socket
// server, writes into a closed (and perhaps reused) descriptor.
TEST(ThreadTest, DestructionWaitsForAWakeUpInProgress) {
  class NoOp : public MessageHandler {
   public:
    void OnMessage(Message*) override {}
  } handler;
  SlowWakeServer server;
  for (int round = 0; round < 10; ++round) {
    auto target = std::make_unique<Thread>(&server);
    Thread* raw = target.get();
    std::thread sender([raw, &handler] {
      SlowWakeServer::slow = true;
      raw->Send(&handler, 1);
    });
    while (raw->pending_sends() == 0)
      std::this_thread::yield();
    target.reset();
    sender.join();
  }
  EXPECT_EQ(server.overlapped, 0);
}

// Counts payload destructions.
class Tracked : public MessageData {
 public:
  explicit Tracked(std::atomic<int>* deleted) : deleted_(deleted) {}
  ~Tracked() override { ++*deleted_; }

 private:
  std::atomic<int>* deleted_;
};

TEST(ThreadTest, ClearDropsMatchingMessagesAndDeletesTheirPayloads) {
  struct Case {
    const char* name;
    bool by_handler;  // else: Clear(null) = every handler
    uint32_t id;
    std::vector<uint32_t> left_for_a;
    int deleted;
  };
  const Case cases[] = {
      {"one id of one handler", true, 2, {1, 3}, 2},
      {"every id of one handler", true, MQID_ANY, {}, 3},
      {"every handler", false, MQID_ANY, {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> deleted{0};
    MessageQueue q;
    Recorder a, b;
    q.Post(&a, 1);
    q.Post(&a, 2, new Tracked(&deleted));
    q.PostDelayed(100000, &a, 2, new Tracked(&deleted));
    q.Post(&a, 3);
    q.PostDelayed(100000, &a, 4, new Tracked(&deleted));
    q.Post(&b, 2, new Tracked(&deleted));
    q.PostDelayed(100000, &b, 2, new Tracked(&deleted));
    q.Clear(c.by_handler ? &a : nullptr, c.id);
    EXPECT_EQ(deleted, c.deleted);
    std::vector<uint32_t> left;
    Message m;
    while (q.Get(&m, 0)) {
      if (m.phandler == &a)
        left.push_back(m.message_id);
      delete m.pdata;
    }
    EXPECT_EQ(left, c.left_for_a);
  }
}

TEST(ThreadTest, DestroyedHandlerLeavesNothingQueued) {
  ScopedFakeClock clock;
  Thread t;  // not started: everything stays queued
  std::atomic<int> deleted{0};
  Recorder keep;
  {
    Recorder doomed;
    t.Post(&doomed, 1, new Tracked(&deleted));
    t.PostDelayed(10, &doomed, 2, new Tracked(&deleted));
    t.Post(&keep, 3);
    EXPECT_EQ(t.size(), 3u);
  }
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(t.size(), 1u);
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(keep.WaitFor(1));
  t.Stop();
}

// At shutdown threads and handlers die on different threads at once: a dying
// handler's sweep over every queue must never reach a thread that is half
// destroyed (ThreadSanitizer reports the call into it).
TEST(ThreadTest, HandlersDyingWhileThreadsAreDestroyed) {
  std::atomic<bool> stop{false};
  std::thread handlers([&] {
    while (!stop.load()) {
      Recorder r;
    }
  });
  for (int round = 0; round < 300; ++round) {
    Recorder r;  // outlives the thread that calls it
    Thread t;
    ASSERT_TRUE(t.Start());
    t.Post(&r, 1);
    ASSERT_TRUE(r.WaitFor(1));
  }
  stop = true;
  handlers.join();
}

TEST(ThreadTest, PostsToAQuitQueueOrWithoutHandlerFreeTheirPayload) {
  std::atomic<int> deleted{0};
  MessageQueue q;
  q.Post(nullptr, 1, new Tracked(&deleted));
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(q.empty());
  q.Quit();
  Recorder r;
  q.Post(&r, 1, new Tracked(&deleted));
  q.PostDelayed(5, &r, 1, new Tracked(&deleted));
  EXPECT_EQ(deleted, 3);
  EXPECT_TRUE(q.empty());
  Message m;
  EXPECT_FALSE(q.Get(&m, MessageQueue::kForever));  // quitting: no wait
}

TEST(ThreadTest, DisposeDeletesOnTheQueuesThread) {
  std::atomic<int> deleted{0};
  Thread t;
  ASSERT_TRUE(t.Start());
  t.Dispose(new Tracked(&deleted));
  Recorder r;
  t.Post(&r, 1);
  ASSERT_TRUE(r.WaitFor(1));
  EXPECT_EQ(deleted, 1);
  t.Stop();
}

TEST(ThreadTest, NamesAndCurrentThread) {
  EXPECT_EQ(Thread::Current(), nullptr);
  Thread t;
  EXPECT_TRUE(t.SetName("#voip.w"));
  EXPECT_EQ(t.name(), "#voip.w");
  ASSERT_TRUE(t.Start());
  EXPECT_FALSE(t.SetName("other"));  // only before Start
  EXPECT_FALSE(t.Start());
  class NameProbe : public MessageHandler {
   public:
    void OnMessage(Message*) override {
      char buf[32] = {};
      pthread_getname_np(pthread_self(), buf, sizeof(buf));
      kernel_name = buf;
      current = ThreadManager::CurrentThread();
    }
    std::string kernel_name;
    Thread* current = nullptr;
  } probe;
  t.Send(&probe);
  EXPECT_EQ(probe.kernel_name, "#voip.w");
  EXPECT_EQ(probe.current, &t);
  t.Stop();

  // Long names are cut for the kernel only.
  Thread l;
  l.SetName("#a.very.long.thread.name");
  ASSERT_TRUE(l.Start());
  l.Send(&probe);
  EXPECT_EQ(probe.kernel_name, "#a.very.long.th");
  EXPECT_EQ(l.name(), "#a.very.long.thread.name");
  l.Stop();

  // A stopped thread starts again.
  ASSERT_TRUE(t.Start());
  t.Send(&probe);
  EXPECT_EQ(probe.current, &t);
}

TEST(ThreadTest, AutoThreadWrapsTheCallerAndProcessesMessages) {
  AutoThread main_thread;
  EXPECT_EQ(Thread::Current(), &main_thread);
  EXPECT_TRUE(main_thread.IsCurrent());
  Recorder r;
  main_thread.Post(&r, 7);
  main_thread.ProcessMessages(0);
  EXPECT_EQ(r.log(), (std::vector<uint32_t>{7}));
}

}  // namespace
}  // namespace talk_base
