// Packet sockets on the kit's socket server: UDP datagrams, and TCP streams
// cut into packets by a framing rule. Each socket registers itself on the
// socket server of the thread that created it and lives on that thread:
// every call and every signal happens there. A socket must not be deleted
// from inside its own SignalReadPacket, SignalReadyToSend or SignalConnect
// (SignalClose is the last thing it does, so deleting it there is fine); use
// the thread's Dispose to drop it later.
#ifndef PLATFORM_JINGLE_NET_ASYNCPACKETSOCKET_H_
#define PLATFORM_JINGLE_NET_ASYNCPACKETSOCKET_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/sigslot.h"
#include "net/proxyinfo.h"
#include "records/socketaddress.h"

namespace talk_base {

class AsyncTCPServerSocket;
class Thread;

class AsyncPacketSocket : public sigslot::has_slots<> {
 public:
  enum State {
    STATE_CLOSED,
    STATE_BOUND,       // UDP: bound, ready
    STATE_CONNECTING,  // TCP: connect in progress
    STATE_CONNECTED,   // TCP: stream established
  };

  enum Option {
    OPT_RCVBUF,   // SO_RCVBUF in bytes
    OPT_SNDBUF,   // SO_SNDBUF in bytes
    OPT_NODELAY,  // TCP_NODELAY on or off
    OPT_DSCP,     // DiffServ code point (IP_TOS >> 2)
  };

  AsyncPacketSocket() = default;
  AsyncPacketSocket(const AsyncPacketSocket&) = delete;
  AsyncPacketSocket& operator=(const AsyncPacketSocket&) = delete;
  ~AsyncPacketSocket() override = default;

  virtual SocketAddress GetLocalAddress() const = 0;
  // The connected peer for TCP; nil for UDP.
  virtual SocketAddress GetRemoteAddress() const = 0;

  // Both return the number of payload bytes accepted, or -1 with GetError()
  // set (EWOULDBLOCK: try again on SignalReadyToSend). A packet is sent
  // whole or not at all.
  virtual int Send(const void* data, size_t size) = 0;
  virtual int SendTo(const void* data, size_t size, const SocketAddress& addr) = 0;
  virtual int Close() = 0;

  virtual State GetState() const = 0;
  virtual int GetError() const = 0;
  virtual int SetOption(Option opt, int value) = 0;

  // One whole received packet and where it came from.
  sigslot::signal4<AsyncPacketSocket*, const char*, size_t, const SocketAddress&> SignalReadPacket;
  // The socket can take packets again after a send returned EWOULDBLOCK.
  sigslot::signal1<AsyncPacketSocket*> SignalReadyToSend;
  // TCP: the connection is established.
  sigslot::signal1<AsyncPacketSocket*> SignalConnect;
  // TCP: the stream ended (error 0: closed by the peer) or failed.
  sigslot::signal2<AsyncPacketSocket*, int> SignalClose;
};

// How a TCP stream is cut into packets.
enum TcpFraming {
  // A 16-bit big-endian length before every packet (RFC 4571).
  TCP_FRAMING_LENGTH_PREFIX,
  // STUN messages and TURN ChannelData frames, sized by their own headers
  // (RFC 5766 section 11.5).
  TCP_FRAMING_STUN,
};

// Makes the sockets the ICE ports need. Sockets are created on, and belong
// to, the calling thread.
class PacketSocketFactory {
 public:
  virtual ~PacketSocketFactory() = default;

  // A UDP socket bound to `local` (port 0: any port), or with both
  // `min_port` and `max_port` non-zero, to the first free port in that
  // range (as far as it lies within 1..65535). Null on failure.
  virtual AsyncPacketSocket* CreateUdpSocket(const SocketAddress& local, int min_port,
                                             int max_port) = 0;
  // A TCP listener on `local`, its port chosen as for CreateUdpSocket;
  // every connection it accepts is cut into packets by `framing`. Null on
  // failure.
  virtual AsyncTCPServerSocket* CreateServerTcpSocket(const SocketAddress& local, int min_port,
                                                      int max_port, TcpFraming framing) = 0;
  // A TCP connection from `local` (port 0: any) to `remote`, connecting
  // asynchronously (SignalConnect / SignalClose). Null on failure.
  virtual AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress& local,
                                                   const SocketAddress& remote,
                                                   TcpFraming framing) = 0;
  // The same over TLS; the server must prove it is `server_name` (empty:
  // the IP text of `remote`) with a certificate from a trusted CA.
  virtual AsyncPacketSocket* CreateClientTlsSocket(const SocketAddress& local,
                                                   const SocketAddress& remote,
                                                   TcpFraming framing,
                                                   const std::string& server_name) = 0;
};

class BasicPacketSocketFactory : public PacketSocketFactory {
 public:
  AsyncPacketSocket* CreateUdpSocket(const SocketAddress& local, int min_port,
                                     int max_port) override;
  AsyncTCPServerSocket* CreateServerTcpSocket(const SocketAddress& local, int min_port, int max_port,
                                              TcpFraming framing) override;
  AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress& local, const SocketAddress& remote,
                                           TcpFraming framing) override;
  AsyncPacketSocket* CreateClientTlsSocket(const SocketAddress& local, const SocketAddress& remote,
                                           TcpFraming framing, const std::string& server_name) override;

  // The CA bundle TLS servers are checked against; empty: the system's.
  void set_tls_ca_file(const std::string& path) { tls_ca_file_ = path; }
  // TCP and TLS connections made afterwards go through this proxy (type
  // PROXY_NONE: directly); the agent text is sent to HTTP proxies. The
  // proxy's address must carry its IP (resolve a name with AsyncResolver
  // first); the target may stay a name, which the proxy then resolves.
  void SetProxy(const ProxyInfo& proxy, const std::string& user_agent) {
    proxy_ = proxy;
    user_agent_ = user_agent;
  }

 private:
  std::string tls_ca_file_;
  ProxyInfo proxy_;
  std::string user_agent_;
};

}  // namespace talk_base

#endif  // PLATFORM_JINGLE_NET_ASYNCPACKETSOCKET_H_
