// TCP with TLS (mbed TLS) for relays reached as "SSL:" entries. The server's
// certificate chain is checked against the configured CA bundle and its
// name against the host name the relay was given by (or its IP text). Lives
// on the creating thread, like every packet socket.
#ifndef PLATFORM_JINGLE_NET_ASYNCSSLSOCKET_H_
#define PLATFORM_JINGLE_NET_ASYNCSSLSOCKET_H_

#include <memory>
#include <string>

#include "net/asyncsockets.h"

namespace talk_base {

// Where trusted CA certificates come from unless a socket is given others.
extern const char kDefaultTlsCaFile[];  // the system bundle

class AsyncSSLSocket : public AsyncTCPSocket {
 public:
  // Connects and runs the TLS handshake; SignalConnect comes once the
  // server is verified, SignalClose with EPROTO when it is not.
  static AsyncSSLSocket* Connect(const SocketAddress& local, const SocketAddress& remote,
                                 TcpFraming framing, const std::string& server_name,
                                 const std::string& ca_file, const ProxyInfo* proxy = nullptr,
                                 const std::string& user_agent = "");
  ~AsyncSSLSocket() override;

 protected:
  ssize_t RawSend(const char* data, size_t size) override;
  ssize_t RawRecv(char* data, size_t size) override;
  int ContinueHandshake(bool* wants_write) override;

 private:
  struct Tls;
  AsyncSSLSocket(TcpFraming framing, const SocketAddress& remote);

  std::unique_ptr<Tls> tls_;
  // A write that mbed TLS asked to repeat must be repeated with the same size.
  size_t pending_write_ = 0;
};

}  // namespace talk_base

#endif  // PLATFORM_JINGLE_NET_ASYNCSSLSOCKET_H_
