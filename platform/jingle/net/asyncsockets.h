// The UDP and TCP packet sockets: non-blocking POSIX sockets registered as
// dispatchers on the creating thread's socket server. Lives on that thread.
#ifndef PLATFORM_JINGLE_NET_ASYNCSOCKETS_H_
#define PLATFORM_JINGLE_NET_ASYNCSOCKETS_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/socketserver.h"
#include "net/asyncpacketsocket.h"
#include "net/proxyinfo.h"

namespace talk_base {

class SocketServer;

// Shared descriptor handling of both socket kinds.
class AsyncSocketBase : public AsyncPacketSocket, public Dispatcher {
 public:
  ~AsyncSocketBase() override;

  SocketAddress GetLocalAddress() const override;
  State GetState() const override { return state_; }
  int GetError() const override { return error_; }
  int SetOption(Option opt, int value) override;
  int Close() override;

  // Dispatcher
  int GetDescriptor() override { return fd_; }
  void OnPreEvent(uint32_t ff) override {}

 protected:
  AsyncSocketBase() = default;
  // Takes `fd` (non-blocking) and registers on the current thread's socket
  // server. False (fd closed) when there is no kit thread.
  bool Attach(int fd, State state);

  int fd_ = -1;
  State state_ = STATE_CLOSED;
  int error_ = 0;
  SocketServer* ss_ = nullptr;
  bool write_blocked_ = false;
};

class AsyncUDPSocket : public AsyncSocketBase {
 public:
  // Binds to `local` (IP 0: every interface; port 0: any port). Null on
  // failure.
  static AsyncUDPSocket* Create(const SocketAddress& local);

  SocketAddress GetRemoteAddress() const override { return SocketAddress(); }
  // UDP has no peer: Send fails with ENOTCONN.
  int Send(const void* data, size_t size) override;
  int SendTo(const void* data, size_t size, const SocketAddress& addr) override;

  uint32_t GetRequestedEvents() override;
  void OnEvent(uint32_t ff, int err) override;
  bool IsDescriptorClosed() override { return false; }

 private:
  AsyncUDPSocket() = default;
  std::vector<char> buffer_ = std::vector<char>(65536);
};

class AsyncTCPSocket : public AsyncSocketBase {
 public:
  // Starts connecting from `local` (port 0: any) to `remote` (resolved
  // address, or with a proxy also a host name the proxy resolves), through
  // `proxy` when it is given and not PROXY_NONE. Null when the socket
  // cannot even be made.
  static AsyncTCPSocket* Connect(const SocketAddress& local, const SocketAddress& remote,
                                 TcpFraming framing, const ProxyInfo* proxy = nullptr,
                                 const std::string& user_agent = "");
  // Wraps a connection a listener accepted (non-blocking `fd`, taken over).
  static AsyncTCPSocket* Adopt(int fd, const SocketAddress& remote, TcpFraming framing);

  SocketAddress GetRemoteAddress() const override { return remote_; }
  // Frames the packet and queues it; the whole frame is sent in order even
  // when the kernel takes it in pieces. EWOULDBLOCK while the queue is over
  // its limit, or before the connection is up (ENOTCONN).
  int Send(const void* data, size_t size) override;
  // TCP has one peer: the address must be it (or nil).
  int SendTo(const void* data, size_t size, const SocketAddress& addr) override;
  int Close() override;

  uint32_t GetRequestedEvents() override;
  void OnEvent(uint32_t ff, int err) override;
  bool IsDescriptorClosed() override;

  // Most bytes waiting to go out before Send refuses.
  static const size_t kMaxOutgoingBytes = 256 * 1024;
  // Largest frame a peer may announce: a STUN message with the longest
  // attribute section (20 + 65532 bytes) is the biggest of all.
  static const size_t kMaxIncomingFrame = 20 + 0xFFFC;

 protected:
  AsyncTCPSocket(TcpFraming framing, const SocketAddress& remote)
      : framing_(framing), remote_(remote) {}
  // A non-blocking socket connecting from `local` to `remote`, or -1.
  static int OpenConnecting(const SocketAddress& local, const SocketAddress& remote);
  // Where to connect for `remote`: the proxy when one is used. Sets up the
  // tunnel negotiation that runs before any other handshake.
  SocketAddress UseProxy(const ProxyInfo* proxy, const std::string& user_agent);

  // The byte stream under the framing; a security layer replaces these.
  // They behave like send/recv: -1 with errno EAGAIN when they would block.
  virtual ssize_t RawSend(const char* data, size_t size);
  virtual ssize_t RawRecv(char* data, size_t size);
  // Runs once the TCP connection is up, again on every event until it
  // returns 0 (done: SignalConnect follows), EAGAIN (not yet; `wants_write`
  // tells whether it waits to write) or an errno value (SignalClose).
  virtual int ContinueHandshake(bool* wants_write) { return 0; }

 private:
  void RunHandshake();
  // The tunnel negotiation: 0 done, EAGAIN not yet, else an errno value.
  int RunProxyStage();
  void ReadAvailable();
  // False when the stream was failed (and this may be gone).
  bool DeliverFrames();
  void FlushOutgoing();
  void Fail(int err);

  TcpFraming framing_;
  SocketAddress remote_;
  std::string inbuf_;
  std::string outbuf_;
  std::unique_ptr<ProxyHandshake> proxy_;
  std::string proxy_out_;
  bool proxy_done_ = false;
  bool handshaking_ = false;
  bool handshake_wants_write_ = false;
};

// A listening TCP socket: every accepted connection becomes an
// AsyncTCPSocket with the listener's framing, handed to SignalNewConnection,
// which takes it over (nobody connected: the connection is closed).
class AsyncTCPServerSocket : public Dispatcher, public sigslot::has_slots<> {
 public:
  static AsyncTCPServerSocket* Listen(const SocketAddress& local, TcpFraming framing);
  ~AsyncTCPServerSocket() override;

  SocketAddress GetLocalAddress() const;

  uint32_t GetRequestedEvents() override { return DE_ACCEPT; }
  void OnPreEvent(uint32_t ff) override {}
  void OnEvent(uint32_t ff, int err) override;
  int GetDescriptor() override { return fd_; }
  bool IsDescriptorClosed() override { return false; }

  sigslot::signal2<AsyncTCPServerSocket*, AsyncTCPSocket*> SignalNewConnection;

 private:
  AsyncTCPServerSocket(int fd, TcpFraming framing) : fd_(fd), framing_(framing) {}
  int fd_;
  TcpFraming framing_;
  SocketServer* ss_ = nullptr;
};

}  // namespace talk_base

#endif  // PLATFORM_JINGLE_NET_ASYNCSOCKETS_H_
