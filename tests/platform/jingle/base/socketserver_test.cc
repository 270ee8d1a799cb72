/*
 * Runs PhysicalSocketServer against Unix socket pairs. One end is wrapped in a PairEnd dispatcher,
 * the test writes to or closes the other end, and Wait turns the socket's state into OnPreEvent
 * and OnEvent calls. Most tests call Wait themselves; the last one leaves that to a running thread
 * and registers its dispatcher from there. A dispatcher has to be removed from the server before
 * it is destroyed.
 */
#include "base/physicalsocketserver.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/thread.h"

namespace talk_base {
namespace {

// One end of a socket pair as a dispatcher.
class PairEnd : public Dispatcher {
 public:
  // Takes over the descriptor and closes it on destruction, so tests close only the other end,
  // fds[1].
  explicit PairEnd(int fd) : fd_(fd) {}
  ~PairEnd() override {
    if (fd_ >= 0)
      close(fd_);
  }
  uint32_t GetRequestedEvents() override { return requested; }
  void OnPreEvent(uint32_t ff) override { pre.push_back(ff); }
  void OnEvent(uint32_t ff, int err) override {
    events.push_back(ff);
    // Taking the bytes out keeps the socket from staying readable. At end of stream read returns 0
    // and nothing is appended.
    if (ff & DE_READ) {
      char buf[256];
      ssize_t n = read(fd_, buf, sizeof(buf));
      if (n > 0)
        received.append(buf, static_cast<size_t>(n));
    }
    // Called last, so the hook sees the event and its data already recorded.
    if (on_event)
      on_event(this);
  }
  int GetDescriptor() override { return fd_; }
  bool IsDescriptorClosed() override {
    char c;
    // A result of 0 means the peer has closed. An open socket without data gives -1 instead of
    // blocking, and peeking leaves a waiting byte for OnEvent to read.
    return recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

  uint32_t requested = DE_READ;
  std::vector<uint32_t> pre, events;
  std::string received;
  std::function<void(PairEnd*)> on_event;

 private:
  int fd_;
};

struct Pair {
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  int fds[2];
};

TEST(SocketServerTest, DeliversReadableDataToTheDispatcher) {
  PhysicalSocketServer ss;
  Pair p;
  PairEnd end(p.fds[0]);
  ASSERT_TRUE(ss.Add(&end));
  EXPECT_TRUE(ss.Wait(0, true));  // wake-up from Add, nothing readable
  EXPECT_TRUE(end.events.empty());
  ASSERT_EQ(write(p.fds[1], "hello", 5), 5);
  // One wait may end without the whole text, so it is repeated, up to ten times.
  for (int i = 0; i < 10 && end.received.size() < 5; ++i)
    ss.Wait(1000, true);
  EXPECT_EQ(end.received, "hello");
  ASSERT_FALSE(end.events.empty());
  EXPECT_EQ(end.events[0], static_cast<uint32_t>(DE_READ));
  EXPECT_EQ(end.pre, end.events);
  // Without process_io no dispatcher is called.
  ASSERT_EQ(write(p.fds[1], "x", 1), 1);
  size_t before = end.events.size();
  // Gives the wait a reason to end, since the unread "x" must not reach the dispatcher.
  ss.WakeUp();
  EXPECT_TRUE(ss.Wait(1000, false));
  EXPECT_EQ(end.events.size(), before);
  ss.Remove(&end);
  EXPECT_EQ(ss.dispatcher_count(), 0u);
  close(p.fds[1]);
}

TEST(SocketServerTest, InterestChangesAreReadBeforeEachWait) {
  PhysicalSocketServer ss;
  Pair p;
  PairEnd end(p.fds[0]);
  end.requested = DE_WRITE;
  ASSERT_TRUE(ss.Add(&end));
  ss.Wait(1000, true);
  ASSERT_EQ(end.events.size(), 1u);
  EXPECT_EQ(end.events[0], static_cast<uint32_t>(DE_WRITE));
  // No interest: a writable socket must not end the wait.
  end.requested = 0;
  // Emptied so that an event from the next wait would show.
  end.events.clear();
  EXPECT_TRUE(ss.Wait(0, true));
  EXPECT_TRUE(end.events.empty());
  ss.Remove(&end);
  close(p.fds[1]);
}

TEST(SocketServerTest, PeerCloseIsReportedAsClose) {
  PhysicalSocketServer ss;
  Pair p;
  PairEnd end(p.fds[0]);
  end.requested = DE_READ | DE_CLOSE;
  ASSERT_TRUE(ss.Add(&end));
  close(p.fds[1]);
  for (int i = 0; i < 10 && end.events.empty(); ++i)
    ss.Wait(1000, true);
  ASSERT_FALSE(end.events.empty());
  // Tests the one bit, as DE_READ was requested too and may be reported with it.
  EXPECT_TRUE(end.events[0] & DE_CLOSE);
  ss.Remove(&end);
}

TEST(SocketServerTest, ADispatcherMayRemoveItselfAndOthersDuringEvents) {
  PhysicalSocketServer ss;
  Pair p1, p2;
  PairEnd* a = new PairEnd(p1.fds[0]);
  PairEnd* b = new PairEnd(p2.fds[0]);
  int calls = 0;
  // Both dispatchers share this hook because the order in which they are called is not fixed;
  // either one removes both.
  auto remove_both = [&](PairEnd* self) {
    ++calls;
    ss.Remove(a);
    ss.Remove(b);
  };
  a->on_event = remove_both;
  b->on_event = remove_both;
  ASSERT_TRUE(ss.Add(a));
  ASSERT_TRUE(ss.Add(b));
  // Both sockets are readable before the first wait, so one wait can find both ready.
  ASSERT_EQ(write(p1.fds[1], "1", 1), 1);
  ASSERT_EQ(write(p2.fds[1], "2", 1), 1);
  for (int i = 0; i < 10 && calls == 0; ++i)
    ss.Wait(1000, true);
  // Whichever ran first removed the other: it is not called afterwards.
  EXPECT_EQ(calls, 1);
  // Another wait shows that the removal lasts, though at least one byte was never read.
  ss.Wait(0, true);
  EXPECT_EQ(calls, 1);
  delete a;
  delete b;
  close(p1.fds[1]);
  close(p2.fds[1]);
}

TEST(SocketServerTest, RefusesInvalidDescriptors) {
  PhysicalSocketServer ss;
  PairEnd bad(-1);
  EXPECT_FALSE(ss.Add(&bad));
  EXPECT_FALSE(ss.Add(nullptr));
}

// A dispatcher registered on a running thread's socket server is called on
// that thread while it also handles messages.
TEST(SocketServerTest, DispatchersRunOnTheThreadBesideMessages) {
  Thread t;
  ASSERT_TRUE(t.Start());
  Pair p;
  PairEnd end(p.fds[0]);
  Event got(false, false);
  Thread* seen_on = nullptr;
  end.on_event = [&](PairEnd*) {
    seen_on = Thread::Current();
    got.Set();
  };
  class Register : public MessageHandler {
   public:
    // Sent to t, so Current() is t and the dispatcher joins that thread's own server. Send returns
    // after the handler has run, so ok can be read at once.
    void OnMessage(Message*) override { ok = Thread::Current()->socketserver()->Add(d); }
    Dispatcher* d;
    bool ok = false;
  } reg;
  reg.d = &end;
  t.Send(&reg);
  ASSERT_TRUE(reg.ok);
  ASSERT_EQ(write(p.fds[1], "ping", 4), 4);
  // The hook sets seen_on before the event, so it can be read once this wait succeeds.
  ASSERT_TRUE(got.Wait(10000));
  EXPECT_EQ(seen_on, &t);
  class Unregister : public MessageHandler {
   public:
    void OnMessage(Message*) override { Thread::Current()->socketserver()->Remove(d); }
    Dispatcher* d;
  } unreg;
  unreg.d = &end;
  // Removed on t itself, before end is destroyed; end is declared after t and so would die first.
  t.Send(&unreg);
  t.Stop();
  EXPECT_EQ(end.received, "ping");
  close(p.fds[1]);
}

}  // namespace
}  // namespace talk_base
