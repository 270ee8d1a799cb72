// Plain-HTTP GET requests against a loopback server of the test's own that
// answers each connection with bytes the test picks: the request as sent,
// the status read from good, truncated and corrupted answers, time-outs,
// refused connections, and a request destroyed while its worker waits.
#include "net/asynchttprequest.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "base/thread.h"
#include "base/timeutils.h"

namespace {

using talk_base::AsyncHttpRequest;

// Accepts one connection at a time, reads the request head, writes `answer`
// and closes (or, with hold, keeps the connection open without answering).
class OneShotServer {
 public:
  // The port is left at zero, so the kernel picks a free one at bind and getsockname has to read
  // it back afterwards.
  OneShotServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    listen(fd_, 4);
  }
  // The thread still uses fd_, so it is joined before the descriptor is closed.
  ~OneShotServer() {
    if (thread_.joinable())
      thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }

  // Joins the previous round's thread first, so one thread at a time works on fd_ and request_.
  // The answer is captured by value because the caller's string may be gone before the thread
  // sends it.
  void Serve(const std::string& answer, bool hold = false) {
    if (thread_.joinable())
      thread_.join();
    received_ = false;
    thread_ = std::thread([this, answer, hold] {
      pollfd p{fd_, POLLIN, 0};
      // Waiting at most 10 s for a client keeps a later join from hanging when nobody connects.
      if (poll(&p, 1, 10000) <= 0)
        return;
      const int c = accept(fd_, nullptr, nullptr);
      std::string in;
      char buf[4096];
      // TCP may deliver the head in pieces, so reading goes on to the blank line or until the
      // client closes.
      while (in.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0)
          break;
        in.append(buf, size_t(n));
      }
      request_ = in;
      // Set after the head has been read, so a test that sees it knows the client is now waiting
      // for its answer.
      received_ = true;
      if (hold) {
        recv(c, buf, sizeof buf, 0);  // until the client goes away
      } else {
        // MSG_NOSIGNAL turns a send to a client that has already left into an error; SIGPIPE would
        // end the test process.
        send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      close(c);
    });
  }
  bool received() const { return received_; }
  // Joining first puts the thread's write of request_ before this read. It returns the last
  // request served, and blocks until that connection has ended.
  std::string request() {
    if (thread_.joinable())
      thread_.join();
    return request_;
  }

 private:
  int fd_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::string request_;
  std::atomic<bool> received_{false};
};

// The -1 values mean that no result was delivered, as distinct from code 0, which a failed request
// reports.
struct Outcome {
  bool done = false;
  int code = -1;
  int error = -1;
};

// The results are copied out before Release, because the request may not be used after it.
class Waiter : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  void OnDone(AsyncHttpRequest* request) {
    outcome.done = true;
    outcome.code = request->response_code();
    outcome.error = request->error();
    request->Release();
  }
  Outcome outcome;
};

// Runs one request to its end. The request is not deleted here: OnDone releases it. The loop pumps
// the calling thread because the completion signal is delivered there, and its 20 s limit lies
// well above the request's own time-out. If the limit passes, done stays false and the caller has
// to check it.
Outcome Fetch(talk_base::Thread* thread, uint16_t port, int timeout_ms = 5000) {
  Waiter waiter;
  auto* request = new AsyncHttpRequest("vpstat");
  request->set_host("127.0.0.1");
  request->set_port(port);
  request->set_path("/vpstat?id=0123456789abcdef&data=AbC-_");
  request->set_timeout(timeout_ms);
  request->SignalWorkDone.connect(&waiter, &Waiter::OnDone);
  request->Start();
  const int64_t end = talk_base::TimeMillis64() + 20000;
  while (!waiter.outcome.done && talk_base::TimeMillis64() < end)
    thread->ProcessMessages(20);
  return waiter.outcome;
}

// One complete status line is enough: 414 is accepted without the blank line and 200 without a
// reason text. A line that is cut off, has a status of other than three digits or one below 100,
// or belongs to another protocol yields code 0 with EPROTO, as do 40000 bytes without a line end.
TEST(AsyncHttpRequest, SendsOneGetAndReadsTheStatus) {
  talk_base::AutoThread thread;
  OneShotServer server;
  const struct {
    std::string answer;
    int code;
    int error;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, 0},
      {"HTTP/1.0 503 Service Unavailable\r\n\r\n", 503, 0},
      {"HTTP/1.1 414 Request-URI Too Large\r\n", 414, 0},
      {"HTTP/1.1 200\r\n", 200, 0},
      {"", 0, EPROTO},
      {"HTTP/1.1 20", 0, EPROTO},
      {"HTTP/1.1 2x0 OK\r\n", 0, EPROTO},
      {"HTTP/1.1 2000 OK\r\n", 0, EPROTO},
      {"HTTP/1.1 099 Low\r\n", 0, EPROTO},
      {"SSH-2.0-OpenSSH\r\n", 0, EPROTO},
      {std::string(40000, 'H'), 0, EPROTO},
  };
  for (const auto& c : cases) {
    server.Serve(c.answer);
    const Outcome got = Fetch(&thread, server.port());
    ASSERT_TRUE(got.done) << c.answer.substr(0, 40);
    EXPECT_EQ(got.code, c.code) << c.answer.substr(0, 40);
    EXPECT_EQ(got.error, c.error) << c.answer.substr(0, 40);
  }
  EXPECT_EQ(server.request(), "GET /vpstat?id=0123456789abcdef&data=AbC-_ HTTP/1.1\r\nHost: 127.0.0.1:" +
                                  std::to_string(server.port()) +
                                  "\r\nUser-Agent: vpstat\r\nConnection: close\r\n\r\n");
}

// Every cut and many random corruptions of a good answer end in a status or
// a clean error.
TEST(AsyncHttpRequest, CorruptedAnswersEndCleanly) {
  talk_base::AutoThread thread;
  OneShotServer server;
  const std::string good = "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n";
  // A fixed seed gives the same corruptions on each run, so a failing index can be repeated.
  std::mt19937 rng(7);
  for (size_t i = 0; i < 60; ++i) {
    // The good answer has 30 bytes: rounds 0 to 30 send its prefixes, from nothing to the whole,
    // and rounds 31 to 59 overwrite one byte each.
    std::string answer = i <= good.size() ? good.substr(0, i) : good;
    if (i > good.size())
      answer[rng() % answer.size()] = char(rng());
    server.Serve(answer);
    const Outcome got = Fetch(&thread, server.port());
    ASSERT_TRUE(got.done) << i;
    EXPECT_TRUE((got.code >= 100 && got.code <= 999 && got.error == 0) || (got.code == 0 && got.error != 0))
        << i << " " << got.code << " " << got.error;
  }
}

TEST(AsyncHttpRequest, SilenceTimesOutAndNobodyListeningIsRefused) {
  talk_base::AutoThread thread;
  OneShotServer server;
  // The server reads the request and then stays silent, so the 300 ms limit is what ends it.
  server.Serve("", /*hold=*/true);
  Outcome got = Fetch(&thread, server.port(), 300);
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.error, ETIMEDOUT);

  uint16_t closed;
  {
    // Binding and closing a server yields a port number on which nobody listens any more.
    OneShotServer gone;
    closed = gone.port();
  }
  got = Fetch(&thread, closed);
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.error, ECONNREFUSED);
}

TEST(AsyncHttpRequest, DestroyStopsTheWorkerWithoutASignal) {
  talk_base::AutoThread thread;
  OneShotServer server;
  server.Serve("", /*hold=*/true);
  Waiter waiter;
  auto* request = new AsyncHttpRequest("vpstat");
  request->set_host("127.0.0.1");
  request->set_port(server.port());
  request->set_timeout(15000);
  request->SignalWorkDone.connect(&waiter, &Waiter::OnDone);
  request->Start();
  const int64_t start = talk_base::TimeMillis64();
  // Waits until the server has the whole head, so that Destroy meets a worker waiting for the
  // answer and not one still connecting.
  while (!server.received() && talk_base::TimeMillis64() - start < 5000)
    thread.ProcessMessages(10);
  request->Destroy();
  EXPECT_LT(talk_base::TimeMillis64() - start, 5000) << "Destroy does not wait for the time-out";
  // A completion signal still queued would be delivered during this pump and set done.
  thread.ProcessMessages(50);
  EXPECT_FALSE(waiter.outcome.done);
}

}  // namespace
