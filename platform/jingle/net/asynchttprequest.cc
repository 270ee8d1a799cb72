/*
 * Runs one HTTP exchange as straight-line code on a worker thread, over a non-blocking socket and
 * poll. Start records the calling thread and launches the worker, which connects, passes any proxy
 * handshake, sends the request and parses the status line. The outcome is then posted back to the
 * starting thread, where the worker is joined before the signal goes out. Socket waits share one
 * deadline and also watch a pipe, through which the destructor interrupts them.
 */
#include "net/asynchttprequest.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "base/messagequeue.h"
#include "base/thread.h"
#include "base/threadcheck.h"

namespace talk_base {

namespace {

enum { kMsgDone = 1 };

int64_t MonotonicMs() {
  // The network keeps real time even when a test drives the kit's clock.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The status of "HTTP/1.x NNN ..." at the start of `head`, or -1.
int StatusOf(const std::string& head) {
  static const char kPrefix[] = "HTTP/1.";
  const size_t n = sizeof kPrefix - 1;
  // The shortest match is 12 characters, as in "HTTP/1.1 200": the space at index 8, the digits at
  // 9 to 11. The minor version is not examined.
  if (head.size() < n + 5 || head.compare(0, n, kPrefix) != 0 || head[n + 1] != ' ')
    return -1;
  int code = 0;
  for (size_t i = n + 2; i < n + 5; ++i) {
    if (head[i] < '0' || head[i] > '9')
      return -1;
    code = code * 10 + (head[i] - '0');
  }
  // Rejects a longer number such as "2000" instead of reading it as 200.
  if (head.size() > n + 5 && head[n + 5] != ' ' && head[n + 5] != '\r')
    return -1;
  return code;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0)
      close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

AsyncHttpRequest::AsyncHttpRequest(const std::string& user_agent) : user_agent_(user_agent) {}

AsyncHttpRequest::~AsyncHttpRequest() {
  if (worker_.joinable()) {
    if (stop_pipe_[1] >= 0)
      (void)!write(stop_pipe_[1], "x", 1);
    // The worker polls the pipe and uses the members, so it must end before the descriptors are
    // closed.
    worker_.join();
  }
  for (int fd : stop_pipe_)
    if (fd >= 0)
      close(fd);
}

void AsyncHttpRequest::Start() {
  origin_ = Thread::Current();
  if (started_ || !origin_)
    return;
  started_ = true;
  if (pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Even this failure goes through the queue, so the signal comes after Start has returned.
    Finish(0, errno);
    return;
  }
  // Set before the worker exists, so the worker reads it without a lock. A timeout of zero or less
  // makes the first wait expire.
  deadline_ms_ = MonotonicMs() + (timeout_ms_ > 0 ? timeout_ms_ : 0);
  worker_ = std::thread([this] { DoWork(); });
}

// Deletes at once only when no completion is still to come; otherwise OnMessage sees released_ and
// deletes.
void AsyncHttpRequest::Release() {
  KIT_RUN_ON(origin_);
  if (in_signal_)
    released_ = true;  // deleted once the signal has returned
  else if (!started_ || finished_)
    delete this;
  else
    released_ = true;
}

void AsyncHttpRequest::Destroy() {
  KIT_RUN_ON(origin_);
  // Deleting here would destroy the object while its signal is still being emitted, so OnMessage
  // does it afterwards.
  if (in_signal_) {
    released_ = true;
    return;
  }
  // The destructor stops and joins the worker; the completion it may have
  // posted dies with the handler.
  delete this;
}

// The outcome is stored before the post, and OnMessage joins the worker before signalling, so
// handlers read it without a lock.
void AsyncHttpRequest::Finish(int response_code, int error) {
  response_code_ = response_code;
  error_ = response_code ? 0 : error;
  // A subclass whose Start does not call this one has left origin_ unset.
  if (!origin_)
    origin_ = Thread::Current();
  if (origin_)
    origin_->Post(this, kMsgDone);
}

void AsyncHttpRequest::OnMessage(Message* msg) {
  if (msg->message_id != kMsgDone)
    return;
  if (worker_.joinable())
    worker_.join();
  finished_ = true;
  if (!released_) {
    in_signal_ = true;
    SignalWorkDone(this);
    in_signal_ = false;
  }
  // A handler may have set released_ during the signal, so it is tested again. No member may be
  // touched after the delete.
  if (released_)
    delete this;
}

int64_t AsyncHttpRequest::MsLeft() const { return deadline_ms_ - MonotonicMs(); }

int AsyncHttpRequest::Wait(int fd, short events) {
  for (;;) {
    // Recomputed on each pass, so a poll interrupted by a signal does not extend the deadline.
    const int64_t left = MsLeft();
    if (left <= 0)
      return ETIMEDOUT;
    pollfd fds[2] = {{fd, events, 0}, {stop_pipe_[0], POLLIN, 0}};
    const int n = poll(fds, 2, int(left));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno;
    // Tested before the socket, so cancelling wins when both are ready.
    if (fds[1].revents)
      return ECANCELED;
    // Error and hang-up flags count as ready too; the caller's next socket call finds out which it
    // was.
    if (fds[0].revents)
      return 0;
  }
}

void AsyncHttpRequest::DoWork() {
  int code = 0;
  const int err = Exchange(&code);
  if (err == ECANCELED)
    return;  // destroyed: nobody waits for the outcome
  Finish(err ? 0 : code, err);
}

int AsyncHttpRequest::Exchange(int* code) {
  const bool tunnel = proxy_.type == PROXY_HTTPS || proxy_.type == PROXY_SOCKS5;
  SocketAddress target(host_, port_);
  SocketAddress first = tunnel ? proxy_.address : target;
  // Through a proxy the proxy resolves the target's name.
  if (first.IsUnresolved() && !first.ResolveIP())
    return EHOSTUNREACH;
  if (first.IsAnyIP() || first.port() == 0)
    return EHOSTUNREACH;

  Fd sock(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (sock.get() < 0)
    return errno;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(first.ip());
  sa.sin_port = htons(first.port());
  if (connect(sock.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno != EINPROGRESS)
      return errno;
    if (int err = Wait(sock.get(), POLLOUT))
      return err;
    // Writable means only that the connect has ended; SO_ERROR tells whether it succeeded.
    int soerr = 0;
    socklen_t len = sizeof soerr;
    getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr)
      return soerr;
  }

  auto sendAll = [&](const std::string& bytes) -> int {
    size_t off = 0;
    while (off < bytes.size()) {
      // A send may take only part of the bytes, so off marks where to resume. MSG_NOSIGNAL turns a
      // broken connection into EPIPE instead of a SIGPIPE that could end the process.
      const ssize_t n = send(sock.get(), bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n > 0) {
        off += size_t(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (int err = Wait(sock.get(), POLLOUT))
          return err;
      } else {
        return n < 0 ? errno : EPIPE;
      }
    }
    return 0;
  };
  // Appends what arrives to `in`: 0, ECONNRESET at the end of the stream, or
  // the wait's error.
  auto receive = [&](std::string* in) -> int {
    char buf[4096];
    for (;;) {
      const ssize_t n = recv(sock.get(), buf, sizeof buf, 0);
      if (n > 0) {
        in->append(buf, size_t(n));
        return 0;
      }
      if (n == 0)
        return ECONNRESET;
      if (errno != EAGAIN && errno != EINTR)
        return errno;
      if (int err = Wait(sock.get(), POLLIN))
        return err;
    }
  };

  std::string in;
  if (tunnel) {
    ProxyHandshake handshake(proxy_, target, user_agent_);
    if (int err = sendAll(handshake.Start()))
      return err;
    for (;;) {
      std::string chunk, out;
      if (int err = receive(&chunk))
        return err == ECONNRESET ? EPROTO : err;
      const int step = handshake.OnData(chunk.data(), chunk.size(), &out);
      // Sent before step is looked at, so a reply produced along with the final step still goes
      // out.
      if (!out.empty())
        if (int err = sendAll(out))
          return err;
      if (step == 0)
        break;
      // EAGAIN means the handshake needs more data; another non-zero value is returned as the
      // error of the whole exchange.
      if (step != EAGAIN)
        return step;
    }
    in = handshake.leftover();
  }

  std::string hostHeader = host_;
  if (port_ != 80)
    hostHeader += ":" + std::to_string(port_);
  std::string request = "GET " + path_ + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n";
  if (!user_agent_.empty())
    request += "User-Agent: " + user_agent_ + "\r\n";
  request += "Connection: close\r\n\r\n";
  if (int err = sendAll(request))
    return err;

  // Only the status line matters; the rest of the answer is left unread.
  while (in.find("\r\n") == std::string::npos) {
    // Checked before each read, so the buffer can pass the limit by at most one 4096-byte chunk.
    if (in.size() > kMaxResponseHeader)
      return EPROTO;
    if (int err = receive(&in))
      return err == ECONNRESET ? EPROTO : err;
  }
  const int status = StatusOf(in);
  // Covers both the -1 of a malformed line and three-digit values such as 099.
  if (status < 100)
    return EPROTO;
  *code = status;
  return 0;
}

}  // namespace talk_base
