/*
 * Moves packets over non-blocking IPv4 UDP and TCP sockets, driven by events from the creating
 * thread's socket server. Attach registers a descriptor; the server then asks GetRequestedEvents
 * what to wait for and calls OnEvent, which reads, flushes or goes on connecting and reports
 * through signals. TCP passes through an optional proxy tunnel and a virtual handshake before
 * SignalConnect, then cuts the byte stream into frames. The state, both buffers and the blocked
 * flag are shared by these steps without locks, so calls belong on that one thread. Slots may
 * close a socket in mid-event, which is why state_ or fd_ is tested again after signals.
 */
#include "net/asyncsockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/logging.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "net/asyncsslsocket.h"
#include "net/stun.h"

namespace talk_base {

namespace {

sockaddr_in ToSockAddr(const SocketAddress& a) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(a.port());
  sa.sin_addr.s_addr = htonl(a.ip());
  return sa;
}

SocketAddress FromSockAddr(const sockaddr_in& sa) {
  return SocketAddress(ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port));
}

int MakeSocket(int type) {
  return socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

bool IsBlockingError(int e) { return e == EWOULDBLOCK || e == EAGAIN; }

// Reading stops after this many datagrams in one event so that one busy
// socket cannot starve the thread's message queue.
const int kMaxDatagramsPerEvent = 64;

// A datagram's kernel receive stamp (wall clock) in Time()'s milliseconds:
// now less the time it waited in the socket; now when it carries no stamp.
uint32_t ReceiveTime(msghdr& msg) {
  // The monotonic and wall clocks share no origin, so the stamp is used just to measure a wait,
  // which is then taken off Time(). With a stamp of 10.900000 s and a wall clock of 11.050000 s,
  // the seconds give 1000 ms and the microseconds (50000 - 900000) / 1000 = -850, so the packet
  // waited 150 ms.
  const uint32_t now = Time();
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMP || c->cmsg_len < CMSG_LEN(sizeof(timeval)))
      continue;
    timeval stamp;
    // Copied out rather than read through a cast pointer, since control data carries no promise of
    // alignment for a timeval.
    std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
    timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    const int64_t waited_ms = (static_cast<int64_t>(wall.tv_sec) - stamp.tv_sec) * 1000 +
                              (wall.tv_nsec / 1000 - stamp.tv_usec) / 1000;
    // A wall clock set back or far forward meanwhile says nothing useful.
    if (waited_ms <= 0 || waited_ms > 60000) return now;
    return now - static_cast<uint32_t>(waited_ms);
  }
  return now;
}

}  // namespace

// ---------------------------------------------------------------------------

AsyncSocketBase::~AsyncSocketBase() { AsyncSocketBase::Close(); }

// Takes over fd whatever happens: on failure it is closed here and fd_ goes back to -1, so the
// destructor's Close does not close the number a second time. ss_ is set after Add succeeds, so a
// socket that was never registered is never removed.
bool AsyncSocketBase::Attach(int fd, State state) {
  Thread* thread = Thread::Current();
  fd_ = fd;
  state_ = state;
  if (!thread || !thread->socketserver() || !thread->socketserver()->Add(this)) {
    LOG(LS_ERROR) << "socket: no socket server on this thread";
    close(fd);
    fd_ = -1;
    state_ = STATE_CLOSED;
    return false;
  }
  ss_ = thread->socketserver();
  return true;
}

int AsyncSocketBase::Close() {
  if (fd_ < 0) return 0;
  // Unregister before closing: the kernel may hand the same number to the next socket opened, and
  // the server must not still be tied to it by then. A second Close returns early because fd_ is
  // -1, so the removal happens once.
  if (ss_) ss_->Remove(this);
  close(fd_);
  fd_ = -1;
  state_ = STATE_CLOSED;
  return 0;
}

SocketAddress AsyncSocketBase::GetLocalAddress() const {
  sockaddr_in sa{};
  socklen_t len = sizeof(sa);
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return SocketAddress();
  return FromSockAddr(sa);
}

int AsyncSocketBase::SetOption(Option opt, int value) {
  if (fd_ < 0) {
    error_ = EBADF;
    return -1;
  }
  int r = -1;
  switch (opt) {
    case OPT_RCVBUF:
      r = setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &value, sizeof(value));
      break;
    case OPT_SNDBUF:
      r = setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &value, sizeof(value));
      break;
    case OPT_NODELAY:
      r = setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value));
      break;
    case OPT_DSCP: {
      // The DSCP is the upper six bits of the old TOS byte, the lower two being ECN. A value of 46
      // becomes 46 << 2 = 184.
      int tos = value << 2;
      r = setsockopt(fd_, IPPROTO_IP, IP_TOS, &tos, sizeof(tos));
      break;
    }
  }
  if (r != 0) error_ = errno;
  return r;
}

// ---------------------------------------------------------------------------
// UDP

AsyncUDPSocket* AsyncUDPSocket::Create(const SocketAddress& local) {
  if (local.IsUnresolved()) return nullptr;
  int fd = MakeSocket(SOCK_DGRAM);
  if (fd < 0) return nullptr;
  // The kernel stamps each datagram as it comes (see ArrivalTime); without
  // the stamps packets count from when they are read.
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &one, sizeof(one));
  sockaddr_in sa = ToSockAddr(local);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    close(fd);
    return nullptr;
  }
  // From here the descriptor belongs to the new object. Attach closes it on failure, so the error
  // path just deletes the object.
  AsyncUDPSocket* s = new AsyncUDPSocket();
  if (!s->Attach(fd, STATE_BOUND)) {
    delete s;
    return nullptr;
  }
  return s;
}

int AsyncUDPSocket::Send(const void* data, size_t size) {
  error_ = ENOTCONN;
  return -1;
}

int AsyncUDPSocket::SendTo(const void* data, size_t size, const SocketAddress& addr) {
  if (fd_ < 0) {
    error_ = EBADF;
    return -1;
  }
  if (addr.IsUnresolved()) {
    error_ = EDESTADDRREQ;
    return -1;
  }
  sockaddr_in sa = ToSockAddr(addr);
  ssize_t n = sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  if (n < 0) {
    error_ = errno;
    // The datagram is not queued; the caller has to send it again. The flag makes
    // GetRequestedEvents ask for DE_WRITE, and the next writable event clears it and raises
    // SignalReadyToSend.
    if (IsBlockingError(error_)) write_blocked_ = true;
    return -1;
  }
  return static_cast<int>(n);
}

uint32_t AsyncUDPSocket::GetRequestedEvents() {
  return DE_READ | (write_blocked_ ? uint32_t{DE_WRITE} : 0u);
}

// Serves the write side first, then reads until the socket would block, the datagram limit is
// reached or a slot closes the socket. The fd_ test in the loop covers a close from either signal.
// Failed reads count towards the limit too, so a run of errors cannot hold the thread.
void AsyncUDPSocket::OnEvent(uint32_t ff, int err) {
  if (ff & DE_WRITE) {
    write_blocked_ = false;
    SignalReadyToSend(this);
  }
  if (!(ff & DE_READ)) return;
  for (int i = 0; i < kMaxDatagramsPerEvent && fd_ >= 0; ++i) {
    // Set up afresh for each datagram, because recvmsg overwrites the name and control lengths
    // with what it actually filled in. The 65536-byte buffer is larger than any IPv4 UDP payload,
    // so nothing is cut off.
    sockaddr_in from{};
    iovec iov{buffer_.data(), buffer_.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof(from);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n = recvmsg(fd_, &msg, 0);
    if (n < 0) {
      // ICMP errors from earlier sends surface here (ECONNREFUSED); they
      // say nothing about the next datagram, so keep reading.
      if (IsBlockingError(errno)) return;
      error_ = errno;
      continue;
    }
    // Must stay a named local: its scope has to last through the signal call below, and it ends
    // before the next datagram is read.
    ScopedArrivalTime arrival(ReceiveTime(msg));
    SignalReadPacket(this, buffer_.data(), static_cast<size_t>(n), FromSockAddr(from));
  }
}

// ---------------------------------------------------------------------------
// TCP

int AsyncTCPSocket::OpenConnecting(const SocketAddress& local, const SocketAddress& remote) {
  if (remote.IsUnresolved() || remote.IsAnyIP() || local.IsUnresolved()) return -1;
  int fd = MakeSocket(SOCK_STREAM);
  if (fd < 0) return -1;
  // With neither an address nor a port asked for, the bind is skipped and the kernel picks both
  // when connecting.
  if (local.ip() != 0 || local.port() != 0) {
    sockaddr_in sa = ToSockAddr(local);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in ra = ToSockAddr(remote);
  // EINPROGRESS is the usual answer on a non-blocking socket; the outcome arrives later as an
  // event and is read in OnEvent. On success the caller owns the returned descriptor.
  if (connect(fd, reinterpret_cast<sockaddr*>(&ra), sizeof(ra)) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

// remote_ keeps the real destination while the returned address is the one to dial. That is how a
// host name can be used through a proxy: OpenConnecting then checks the proxy's address, not the
// name. The first bytes for the proxy wait in proxy_out_ until the connection is up.
SocketAddress AsyncTCPSocket::UseProxy(const ProxyInfo* proxy, const std::string& user_agent) {
  if (!proxy || proxy->type == PROXY_NONE) return remote_;
  proxy_.reset(new ProxyHandshake(*proxy, remote_, user_agent));
  proxy_out_ = proxy_->Start();
  return proxy->address;
}

AsyncTCPSocket* AsyncTCPSocket::Connect(const SocketAddress& local, const SocketAddress& remote,
                                        TcpFraming framing, const ProxyInfo* proxy,
                                        const std::string& user_agent) {
  if (proxy && proxy->type != PROXY_NONE && proxy->type != PROXY_HTTPS && proxy->type != PROXY_SOCKS5)
    return nullptr;
  // Held by a smart pointer until the descriptor exists, so a failed connect frees the object.
  // UseProxy has to run on this object before dialling, as it both chooses the address and stores
  // the negotiation.
  std::unique_ptr<AsyncTCPSocket> tmp(new AsyncTCPSocket(framing, remote));
  int fd = OpenConnecting(local, tmp->UseProxy(proxy, user_agent));
  if (fd < 0) return nullptr;
  AsyncTCPSocket* s = tmp.release();
  // Even a connection that completed at once is announced through
  // SignalConnect: the socket is writable on the first wait.
  if (!s->Attach(fd, STATE_CONNECTING)) {
    delete s;
    return nullptr;
  }
  return s;
}

ssize_t AsyncTCPSocket::RawSend(const char* data, size_t size) {
  return send(fd_, data, size, MSG_NOSIGNAL);
}

ssize_t AsyncTCPSocket::RawRecv(char* data, size_t size) { return recv(fd_, data, size, 0); }

// The connection is already up, so it starts as STATE_CONNECTED and no SignalConnect follows.
// Attach closes fd when it fails, so the caller must not close it again.
AsyncTCPSocket* AsyncTCPSocket::Adopt(int fd, const SocketAddress& remote, TcpFraming framing) {
  AsyncTCPSocket* s = new AsyncTCPSocket(framing, remote);
  if (!s->Attach(fd, STATE_CONNECTED)) {
    delete s;
    return nullptr;
  }
  return s;
}

// Success means the packet was queued, not that it reached the kernel. The size limit for prefixed
// frames comes from the two length bytes, which hold at most 65535.
int AsyncTCPSocket::Send(const void* data, size_t size) {
  if (state_ != STATE_CONNECTED) {
    error_ = state_ == STATE_CONNECTING ? EWOULDBLOCK : ENOTCONN;
    return -1;
  }
  if (framing_ == TCP_FRAMING_LENGTH_PREFIX && size > 0xFFFF) {
    error_ = EMSGSIZE;
    return -1;
  }
  // Tested before appending, so a packet is taken whole or not at all and a stream never holds
  // half a frame. The queue may therefore pass the limit by one packet: with 262143 bytes waiting,
  // one more is still accepted.
  if (outbuf_.size() >= kMaxOutgoingBytes) {
    error_ = EWOULDBLOCK;
    write_blocked_ = true;
    return -1;
  }
  if (framing_ == TCP_FRAMING_LENGTH_PREFIX) {
    // Length in network byte order, high byte first: a 300-byte packet is preceded by 0x01 0x2C.
    // DeliverFrames undoes this on the other side.
    outbuf_.push_back(static_cast<char>(size >> 8));
    outbuf_.push_back(static_cast<char>(size));
  }
  outbuf_.append(static_cast<const char*>(data), size);
  FlushOutgoing();
  return static_cast<int>(size);
}

int AsyncTCPSocket::SendTo(const void* data, size_t size, const SocketAddress& addr) {
  if (!addr.IsNil() && addr != remote_) {
    error_ = EISCONN;
    return -1;
  }
  return Send(data, size);
}

int AsyncTCPSocket::Close() {
  // Unsent and half-received data is dropped. Clearing inbuf_ here is also why DeliverFrames
  // copies each packet before signalling: a slot may call Close while it is still reading the
  // bytes.
  inbuf_.clear();
  outbuf_.clear();
  return AsyncSocketBase::Close();
}

// Sends from the front of outbuf_ and erases what was taken, so a frame accepted in pieces
// continues at the right byte. The unsent front stays unchanged between attempts, which a TLS
// RawSend depends on when it repeats a blocked write.
void AsyncTCPSocket::FlushOutgoing() {
  while (!outbuf_.empty() && fd_ >= 0) {
    ssize_t n = RawSend(outbuf_.data(), outbuf_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!IsBlockingError(errno)) error_ = errno;
      return;  // the rest goes when the socket is writable (or fails on read)
    }
    outbuf_.erase(0, static_cast<size_t>(n));
  }
}

// DE_WRITE is asked for just while something waits to go out, since an idle connection is almost
// always writable and would wake the thread for nothing. During a handshake the current stage
// decides through handshake_wants_write_.
uint32_t AsyncTCPSocket::GetRequestedEvents() {
  if (state_ == STATE_CONNECTING && handshaking_)
    return DE_READ | DE_CLOSE | (handshake_wants_write_ ? uint32_t{DE_WRITE} : 0u);
  if (state_ == STATE_CONNECTING) return DE_CONNECT | DE_CLOSE;
  if (state_ != STATE_CONNECTED) return 0;
  return DE_READ | DE_CLOSE | ((!outbuf_.empty() || write_blocked_) ? uint32_t{DE_WRITE} : 0u);
}

bool AsyncTCPSocket::IsDescriptorClosed() {
  char c;
  // Peeking leaves the byte in the kernel for the real read. Zero means the peer ended the stream;
  // would-block and an interrupted call mean it is still open.
  ssize_t n = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && !IsBlockingError(errno) && errno != EINTR);
}

void AsyncTCPSocket::Fail(int err) {
  // Closing first lets slots see STATE_CLOSED and stops further events before they run. An err of
  // 0 stands for an orderly end of the stream.
  Close();
  error_ = err;
  // Slots must not delete this socket here (the signal still walks its
  // slot list): owners dispose of it once the event is over.
  SignalClose(this, err);
}

void AsyncTCPSocket::OnEvent(uint32_t ff, int err) {
  if (state_ == STATE_CONNECTING && handshaking_) {
    RunHandshake();
    return;
  }
  if (state_ == STATE_CONNECTING) {
    if (ff & (DE_CONNECT | DE_CLOSE)) {
      int so_error = 0;
      socklen_t len = sizeof(so_error);
      // The result of a non-blocking connect is kept in SO_ERROR, and reading it clears it. It
      // takes precedence over the event's err, and ECONNREFUSED is reported when a close came with
      // neither.
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &so_error, &len);
      if (so_error != 0 || (ff & DE_CLOSE)) {
        Fail(so_error ? so_error : (err ? err : ECONNREFUSED));
        return;
      }
      // Plain TCP goes through here too: without a proxy its ContinueHandshake returns 0 at once,
      // so SignalConnect is raised within this same event.
      handshaking_ = true;
      RunHandshake();
    }
    return;
  }
  if (state_ != STATE_CONNECTED) return;
  if (ff & DE_WRITE) {
    FlushOutgoing();
    // Senders are woken when the queue is below half its limit, 131072 bytes, rather than just
    // under it, so they do not block again after a single packet.
    if (outbuf_.size() < kMaxOutgoingBytes / 2 && write_blocked_) {
      write_blocked_ = false;
      SignalReadyToSend(this);
      if (state_ != STATE_CONNECTED) return;
    }
  }
  if (ff & (DE_READ | DE_CLOSE)) {
    // Data that came with the peer's close is still delivered first.
    ReadAvailable();
  }
}

// Alternates between sending what the negotiation has queued and feeding it the replies. It uses
// send and recv directly instead of RawSend and RawRecv, because the proxy is spoken to beneath
// any security layer. Partial progress stays in proxy_out_ and proxy_, so after EAGAIN the next
// event carries on from there.
int AsyncTCPSocket::RunProxyStage() {
  char buf[2048];
  for (;;) {
    while (!proxy_out_.empty()) {
      ssize_t n = send(fd_, proxy_out_.data(), proxy_out_.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (!IsBlockingError(errno)) return errno;
        handshake_wants_write_ = true;
        return EAGAIN;
      }
      proxy_out_.erase(0, static_cast<size_t>(n));
    }
    handshake_wants_write_ = false;
    // Checked after the send loop, so bytes queued along with the final answer still go out before
    // the tunnel counts as ready. The flag remembers this if that last send blocks.
    if (proxy_done_) return 0;
    ssize_t n = recv(fd_, buf, sizeof(buf), 0);
    if (n == 0) return ECONNRESET;
    if (n < 0) {
      if (errno == EINTR) continue;
      return IsBlockingError(errno) ? EAGAIN : errno;
    }
    int r = proxy_->OnData(buf, static_cast<size_t>(n), &proxy_out_);
    if (r == 0) {
      proxy_done_ = true;
      // Whatever the far end already said belongs to the stream.
      inbuf_ += proxy_->leftover();
    } else if (r != EAGAIN) {
      LOG(LS_WARNING) << "socket: proxy refused the tunnel to " << remote_.ToString() << " (errno " << r << ")";
      return r;
    }
  }
}

// Called again on each event until it finishes, so every stage must be able to resume. Dropping
// proxy_ marks the tunnel as done, and later calls go straight to ContinueHandshake.
void AsyncTCPSocket::RunHandshake() {
  if (proxy_) {
    int pr = RunProxyStage();
    if (pr == EAGAIN) return;
    if (pr != 0) {
      handshaking_ = false;
      Fail(pr);
      return;
    }
    proxy_.reset();
  }
  int r = ContinueHandshake(&handshake_wants_write_);
  if (r == EAGAIN) return;
  handshaking_ = false;
  if (r != 0) {
    Fail(r);
    return;
  }
  // The state changes before the signal so that a slot can call Send right away. The slot may also
  // close the socket, hence the second look at the state afterwards.
  state_ = STATE_CONNECTED;
  SignalConnect(this);
  // Bytes that came in with the proxy's answer wait for no further event.
  if (state_ == STATE_CONNECTED && !inbuf_.empty()) DeliverFrames();
}

// Collects bytes in 8 KiB reads until the source would block, then delivers whole frames. In a
// long burst frames are also delivered once 4 * 8192 = 32768 bytes are held, which keeps inbuf_
// from growing with the burst.
void AsyncTCPSocket::ReadAvailable() {
  char buf[8192];
  for (;;) {
    ssize_t n = RawRecv(buf, sizeof(buf));
    if (n > 0) {
      inbuf_.append(buf, static_cast<size_t>(n));
      // Keep the buffer small by handing over whole frames as they come.
      // Reading goes on until the source is dry: a security layer may hold
      // bytes the descriptor no longer signals.
      if (inbuf_.size() >= sizeof(buf) * 4 && (!DeliverFrames() || state_ != STATE_CONNECTED)) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && IsBlockingError(errno)) break;
    // End of stream or error: hand over whole frames, then report.
    int e = n == 0 ? 0 : errno;
    // The error was saved in e beforehand because slots run by DeliverFrames may change errno. If
    // one of them closed the socket, or the framing failed, the end is not reported again.
    if (DeliverFrames() && state_ == STATE_CONNECTED) Fail(e);
    return;
  }
  DeliverFrames();
}

// Walks inbuf_ with pos and erases the delivered part once at the end instead of shifting the
// buffer for every frame. A trailing partial frame stays for the next read. True is also returned
// when a slot closed the socket, so callers must test state_ as well.
bool AsyncTCPSocket::DeliverFrames() {
  size_t pos = 0;
  while (state_ == STATE_CONNECTED) {
    // Worked out again on each pass, as the slot called in the previous one may have emptied
    // inbuf_ and ended the loop.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(inbuf_.data()) + pos;
    size_t avail = inbuf_.size() - pos;
    size_t header = 0;
    long frame = 0;
    if (framing_ == TCP_FRAMING_LENGTH_PREFIX) {
      if (avail < 2) break;
      header = 2;
      // The frame size counts the prefix: bytes 0x01 0x2C give 2 + 300 = 302, and 300 bytes are
      // handed over. In the other framing header stays 0, so the message is delivered with its own
      // header.
      frame = 2 + ((p[0] << 8) | p[1]);
    } else {
      frame = cricket::StunStreamFrameSize(p, avail);
      if (frame < 0 || static_cast<size_t>(frame) > kMaxIncomingFrame) {
        // Not STUN framing: the stream cannot be resynchronised.
        Fail(EPROTO);
        return false;
      }
      // Too few bytes have arrived to tell the size; wait for more.
      if (frame == 0) break;
    }
    if (avail < static_cast<size_t>(frame)) break;
    std::string packet(reinterpret_cast<const char*>(p) + header, static_cast<size_t>(frame) - header);
    pos += static_cast<size_t>(frame);
    SignalReadPacket(this, packet.data(), packet.size(), remote_);
  }
  if (state_ == STATE_CONNECTED) inbuf_.erase(0, pos);
  return true;
}

// ---------------------------------------------------------------------------
// TCP listener

AsyncTCPServerSocket* AsyncTCPServerSocket::Listen(const SocketAddress& local, TcpFraming framing) {
  if (local.IsUnresolved()) return nullptr;
  int fd = MakeSocket(SOCK_STREAM);
  if (fd < 0) return nullptr;
  int one = 1;
  // Lets a restarted listener bind its port again while connections of the previous one linger in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in sa = ToSockAddr(local);
  Thread* thread = Thread::Current();
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(fd, 16) != 0 || !thread ||
      !thread->socketserver()) {
    close(fd);
    return nullptr;
  }
  // The object owns fd from here and its destructor closes it. If Add fails ss_ is still null, so
  // deleting the object does not try to unregister it.
  AsyncTCPServerSocket* s = new AsyncTCPServerSocket(fd, framing);
  if (!thread->socketserver()->Add(s)) {
    delete s;
    return nullptr;
  }
  s->ss_ = thread->socketserver();
  return s;
}

AsyncTCPServerSocket::~AsyncTCPServerSocket() {
  if (ss_) ss_->Remove(this);
  if (fd_ >= 0) close(fd_);
}

SocketAddress AsyncTCPServerSocket::GetLocalAddress() const {
  sockaddr_in sa{};
  socklen_t len = sizeof(sa);
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return SocketAddress();
  return FromSockAddr(sa);
}

void AsyncTCPServerSocket::OnEvent(uint32_t ff, int err) {
  if (!(ff & DE_ACCEPT)) return;
  for (int i = 0; i < 16; ++i) {
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
    // are given here; AsyncTCPSocket relies on them.
    int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    AsyncTCPSocket* conn = AsyncTCPSocket::Adopt(fd, FromSockAddr(from), framing_);
    // Adopt has already closed the descriptor, so move on to the next waiting connection.
    if (!conn) continue;
    if (!SignalNewConnection.is_empty())
      SignalNewConnection(this, conn);
    else
      delete conn;
  }
}

// ---------------------------------------------------------------------------

namespace {

// `make(address)` for `local` as it is, or, with both ends of a range given,
// for each port of the range until one works.
template <typename T, typename Make>
T* BindInRange(const SocketAddress& local, int min_port, int max_port, Make make) {
  if (min_port == 0 || max_port == 0 || min_port > max_port) return make(local);
  // Only real port numbers: one past 65535 would wrap to port 0 (any port)
  // and below, far outside the range asked for.
  min_port = std::max(min_port, 1);
  // A range of 65530 to 70000 tries 65530 to 65535. One wholly above, such as 66000 to 67000,
  // leaves the minimum past the maximum, so nothing is tried and null is returned.
  max_port = std::min(max_port, 65535);
  // The counter is an int because a uint16_t could never pass 65535 and the loop would not end
  // there.
  for (int port = min_port; port <= max_port; ++port) {
    SocketAddress a = local;
    a.SetPort(static_cast<uint16_t>(port));
    if (T* s = make(a)) return s;
  }
  return nullptr;
}

}  // namespace

AsyncPacketSocket* BasicPacketSocketFactory::CreateUdpSocket(const SocketAddress& local,
                                                             int min_port, int max_port) {
  return BindInRange<AsyncPacketSocket>(local, min_port, max_port,
                                        [](const SocketAddress& a) { return AsyncUDPSocket::Create(a); });
}

AsyncTCPServerSocket* BasicPacketSocketFactory::CreateServerTcpSocket(const SocketAddress& local,
                                                                      int min_port, int max_port,
                                                                      TcpFraming framing) {
  return BindInRange<AsyncTCPServerSocket>(
      local, min_port, max_port, [framing](const SocketAddress& a) { return AsyncTCPServerSocket::Listen(a, framing); });
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateClientTcpSocket(const SocketAddress& local,
                                                                   const SocketAddress& remote,
                                                                   TcpFraming framing) {
  // proxy_ is passed even when no proxy is in use; its type PROXY_NONE then makes UseProxy return
  // the remote address itself.
  return AsyncTCPSocket::Connect(local, remote, framing, &proxy_, user_agent_);
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateClientTlsSocket(const SocketAddress& local,
                                                                   const SocketAddress& remote,
                                                                   TcpFraming framing,
                                                                   const std::string& server_name) {
  return AsyncSSLSocket::Connect(local, remote, framing, server_name, tls_ca_file_, &proxy_, user_agent_);
}

}  // namespace talk_base
