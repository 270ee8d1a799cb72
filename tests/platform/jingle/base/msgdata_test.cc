#include "base/msgdata.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>

#include "base/thread.h"

namespace talk_base {
namespace {

// A value argument that counts its own destructions.
struct Counted {
  explicit Counted(int v = 0) : value(v) {}
  Counted(const Counted& o) : value(o.value) { ++live; }
  ~Counted() { ++destroyed; }
  int value;
  static std::atomic<int> live;
  static std::atomic<int> destroyed;
};
std::atomic<int> Counted::live{0};
std::atomic<int> Counted::destroyed{0};

// An object living on a message-queue thread, written the way the system's
// owners are: direct call on its own thread, otherwise a posted payload or a
// sent one behind a flush barrier.
class Owner : public MessageHandler {
 public:
  enum { MSG_FLUSH = 0, MSG_ADD = 1, MSG_SUM = 2, MSG_PICTURE = 3 };

  explicit Owner(Thread* thread) : thread_(thread) {}
  ~Owner() override { thread_->Clear(this); }

  void Add(const Counted& c, const std::string& tag) {
    if (thread_->IsCurrent()) {
      sum_ += c.value;
      last_tag_ = tag;
      return;
    }
    thread_->Post(this, MSG_ADD, new MsgData<Counted, std::string>(true, c, tag));
  }

  int Sum(std::string* tag) {
    if (thread_->IsCurrent()) {
      *tag = last_tag_;
      return sum_;
    }
    Flush();
    MsgDataWithResult<int, std::string*> d(false, tag);
    thread_->Send(this, MSG_SUM, &d);
    return d.result;
  }

  void Flush() {
    if (thread_->IsCurrent())
      return;
    Event done(false, false);
    thread_->Post(this, MSG_FLUSH, new MsgData<Event*>(true, &done));
    done.Wait(Event::kForever);
  }

  void OnMessage(Message* msg) override {
    ++handled_;
    switch (msg->message_id) {
      case MSG_FLUSH:
        static_cast<MsgData<Event*>*>(msg->pdata)->p1->Set();
        break;
      case MSG_ADD: {
        auto* d = static_cast<MsgData<Counted, std::string>*>(msg->pdata);
        Add(d->p1, d->p2);
        break;
      }
      case MSG_SUM: {
        auto* d = static_cast<MsgDataWithResult<int, std::string*>*>(msg->pdata);
        d->result = Sum(d->p1);
        break;
      }
    }
    ReleaseMsgData(msg->pdata);
  }

  int handled() const { return handled_; }

 private:
  Thread* thread_;
  int sum_ = 0;
  std::string last_tag_;
  int handled_ = 0;
};

TEST(MsgDataTest, PostedPayloadsAreDeletedOnceAndSentOnesNever) {
  Thread t;
  ASSERT_TRUE(t.Start());
  Owner owner(&t);
  Counted::live = 0;
  Counted::destroyed = 0;
  for (int i = 1; i <= 100; ++i)
    owner.Add(Counted(i), "n" + std::to_string(i));
  std::string tag;
  // The barrier makes every earlier post run before the sent call.
  EXPECT_EQ(owner.Sum(&tag), 5050);
  EXPECT_EQ(tag, "n100");
  // 100 temporaries + 100 payload copies (the handler's direct call takes a
  // reference, no copy). ASan reports a second delete or a delete of the
  // sent payload, which lives on the caller's stack.
  EXPECT_EQ(Counted::live, 100);
  EXPECT_EQ(Counted::destroyed, 200);
  t.Stop();
}

TEST(MsgDataTest, CallOnTheOwnersThreadRunsAtOnceWithoutPayload) {
  Thread t;
  ASSERT_TRUE(t.Start());
  Owner owner(&t);
  class OnOwnerThread : public MessageHandler {
   public:
    void OnMessage(Message*) override {
      owner->Add(Counted(5), "direct");
      std::string tag;
      sum = owner->Sum(&tag);
      handled_after = owner->handled();
      this->tag = tag;
    }
    Owner* owner;
    int sum = 0;
    int handled_after = -1;
    std::string tag;
  } probe;
  probe.owner = &owner;
  Counted::live = 0;
  t.Send(&probe);
  EXPECT_EQ(probe.sum, 5);
  EXPECT_EQ(probe.tag, "direct");
  EXPECT_EQ(probe.handled_after, 0);  // no message went through the queue
  EXPECT_EQ(Counted::live, 0);        // no payload copy was made
  t.Stop();
}

struct Picture {
  ~Picture() { ++destroyed; }
  static int destroyed;
};
int Picture::destroyed = 0;

TEST(MsgDataTest, DestroyingAPayloadLeavesPointedToObjectsAlive) {
  Picture picture;
  Picture::destroyed = 0;
  auto shared = std::make_shared<std::string>("bytes");
  {
    auto* d = new MsgData<const Picture*, std::shared_ptr<std::string>>(true, &picture, shared);
    EXPECT_EQ(shared.use_count(), 2);
    EXPECT_TRUE(ReleaseMsgData(d));
  }
  EXPECT_EQ(Picture::destroyed, 0);
  EXPECT_EQ(shared.use_count(), 1);  // owned value members are released
}

TEST(MsgDataTest, ReleaseFollowsTheFlagOnly) {
  MsgData<int> kept(false, 1);
  EXPECT_FALSE(ReleaseMsgData(&kept));
  TypedMessageData<int> other(3);
  EXPECT_FALSE(ReleaseMsgData(&other));  // not ours to judge
  EXPECT_FALSE(ReleaseMsgData(nullptr));
  MsgData<> none(true);  // a call without arguments
  EXPECT_TRUE(none.release);
  static_assert(std::is_base_of<MessageData, MsgData<>>::value, "payload base");
  static_assert(std::is_base_of<MessageData, MsgDataWithResult<int>>::value, "payload base");
}

TEST(MsgDataTest, ArgumentsKeepParameterOrderAndReferencesStayReferences) {
  int stats = 0;
  MsgDataWithResult<bool, int&, std::string, unsigned*> d(false, stats, "x", nullptr);
  d.p1 = 7;  // writes through to the caller's variable
  EXPECT_EQ(stats, 7);
  EXPECT_EQ(d.p2, "x");
  EXPECT_EQ(d.p3, nullptr);
  EXPECT_FALSE(d.result);
  MsgData<int, int, int, int, int, int, int, int, int, int> ten(true, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                                10);
  EXPECT_EQ(ten.p1 + ten.p10, 11);
}

}  // namespace
}  // namespace talk_base
