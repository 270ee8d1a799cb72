/*
 * Puts mbed TLS between the TCP byte stream and the framing of AsyncTCPSocket. Connect prepares
 * the TLS settings before dialling; the base class then calls ContinueHandshake on events until it
 * finishes and moves data through RawSend and RawRecv. mbed TLS reaches the descriptor through two
 * callbacks, and its "want" codes are turned into EAGAIN so that the base class simply waits for
 * the next event.
 */
#include "net/asyncsslsocket.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include "base/logging.h"

namespace talk_base {

// A const at namespace scope would be private to this file; the extern declaration in the header
// is what makes it visible elsewhere.
const char kDefaultTlsCaFile[] = "/etc/ssl/certs/ca-certificates.crt";

namespace {

// Records are at most 16 KiB; one write never asks for more.
const size_t kMaxTlsWrite = 16384;

// ctx points at Tls::fd. An interrupted call is reported like a full socket, so it is retried
// later instead of failing the session.
int BioSend(void* ctx, const unsigned char* buf, size_t len) {
  int fd = *static_cast<int*>(ctx);
  ssize_t n = send(fd, buf, len, MSG_NOSIGNAL);
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return MBEDTLS_ERR_SSL_WANT_WRITE;
  return MBEDTLS_ERR_NET_SEND_FAILED;
}

int BioRecv(void* ctx, unsigned char* buf, size_t len) {
  int fd = *static_cast<int*>(ctx);
  ssize_t n = recv(fd, buf, len, 0);
  // A result of 0 means the peer closed the TCP stream; mbed TLS passes it up as an end of
  // connection, which RawRecv handles.
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return MBEDTLS_ERR_SSL_WANT_READ;
  return MBEDTLS_ERR_NET_RECV_FAILED;
}

}  // namespace

// Keeps the contexts together on the heap because they point at one another: ssl uses conf, and
// conf uses ca and drbg. Their addresses must not change while the socket lives. Initialising
// everything in the constructor lets Connect give up at any step and still have the destructor
// free it all.
struct AsyncSSLSocket::Tls {
  Tls() {
    mbedtls_ssl_init(&ssl);
    mbedtls_ssl_config_init(&conf);
    mbedtls_x509_crt_init(&ca);
    mbedtls_ctr_drbg_init(&drbg);
    mbedtls_entropy_init(&entropy);
  }
  ~Tls() {
    mbedtls_ssl_free(&ssl);
    mbedtls_ssl_config_free(&conf);
    mbedtls_x509_crt_free(&ca);
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
  }
  mbedtls_ssl_context ssl;
  mbedtls_ssl_config conf;
  mbedtls_x509_crt ca;
  mbedtls_ctr_drbg_context drbg;
  mbedtls_entropy_context entropy;
  int fd = -1;  // what the BIO callbacks read
};

AsyncSSLSocket::AsyncSSLSocket(TcpFraming framing, const SocketAddress& remote)
    : AsyncTCPSocket(framing, remote), tls_(new Tls()) {}

AsyncSSLSocket::~AsyncSSLSocket() {
  // Has to happen here, while the descriptor is open and tls_ exists; the base destructor closes
  // it afterwards. After an earlier Close the test on fd_ skips this, since Tls::fd still holds
  // the old number, which may belong to another socket by now.
  if (fd_ >= 0 && state_ == STATE_CONNECTED) mbedtls_ssl_close_notify(&tls_->ssl);
}

AsyncSSLSocket* AsyncSSLSocket::Connect(const SocketAddress& local, const SocketAddress& remote,
                                        TcpFraming framing, const std::string& server_name,
                                        const std::string& ca_file, const ProxyInfo* proxy,
                                        const std::string& user_agent) {
  std::unique_ptr<AsyncSSLSocket> s(new AsyncSSLSocket(framing, remote));
  Tls* t = s->tls_.get();
  const char pers[] = "corvane relay tls";
  if (mbedtls_ctr_drbg_seed(&t->drbg, mbedtls_entropy_func, &t->entropy,
                            reinterpret_cast<const unsigned char*>(pers), sizeof(pers) - 1) != 0 ||
      mbedtls_ssl_config_defaults(&t->conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                  MBEDTLS_SSL_PRESET_DEFAULT) != 0) {
    return nullptr;
  }
  const std::string& cas = ca_file.empty() ? std::string(kDefaultTlsCaFile) : ca_file;
  // A positive result counts certificates that could not be parsed, which a large bundle may well
  // contain; the rest are still used. A negative result means that nothing could be loaded.
  if (mbedtls_x509_crt_parse_file(&t->ca, cas.c_str()) < 0) {
    LOG(LS_ERROR) << "tls: cannot read CA certificates from " << cas;
    return nullptr;
  }
  // With this mode a bad chain or a name mismatch makes the handshake itself fail, so
  // SignalConnect is never raised for such a server.
  mbedtls_ssl_conf_authmode(&t->conf, MBEDTLS_SSL_VERIFY_REQUIRED);
  mbedtls_ssl_conf_ca_chain(&t->conf, &t->ca, nullptr);
  mbedtls_ssl_conf_rng(&t->conf, mbedtls_ctr_drbg_random, &t->drbg);
  // Major 3, minor 3 is how the protocol numbers TLS 1.2.
  mbedtls_ssl_conf_min_version(&t->conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
  const std::string name = !server_name.empty() ? server_name
                           : remote.IsUnresolved() ? remote.hostname()
                                                   : remote.IPAsString();
  if (mbedtls_ssl_setup(&t->ssl, &t->conf) != 0 || mbedtls_ssl_set_hostname(&t->ssl, name.c_str()) != 0)
    return nullptr;
  if (proxy && proxy->type != PROXY_NONE && proxy->type != PROXY_HTTPS && proxy->type != PROXY_SOCKS5)
    return nullptr;
  int fd = OpenConnecting(local, s->UseProxy(proxy, user_agent));
  if (fd < 0) return nullptr;
  if (!s->Attach(fd, STATE_CONNECTING)) return nullptr;
  // Events arrive from the thread's loop after this returns, so the callbacks are in place before
  // the first handshake step. They hold the address of t->fd, not its value.
  t->fd = fd;
  mbedtls_ssl_set_bio(&t->ssl, &t->fd, BioSend, BioRecv, nullptr);
  return s.release();
}

int AsyncSSLSocket::ContinueHandshake(bool* wants_write) {
  int r = mbedtls_ssl_handshake(&tls_->ssl);
  if (r == 0) return 0;
  if (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE) {
    *wants_write = r == MBEDTLS_ERR_SSL_WANT_WRITE;
    return EAGAIN;
  }
  char text[160];
  mbedtls_strerror(r, text, sizeof(text));
  uint32_t flags = mbedtls_ssl_get_verify_result(&tls_->ssl);
  char why[256] = "";
  if (flags) mbedtls_x509_crt_verify_info(why, sizeof(why), "", flags);
  // The verification text has one line per problem; joining them keeps the log entry on a single
  // line.
  for (char* p = why; *p; ++p)
    if (*p == '\n') *p = ' ';
  LOG(LS_WARNING) << "tls: handshake with " << GetRemoteAddress().ToString() << " failed: " << text << " "
                  << why;
  return EPROTO;
}

ssize_t AsyncSSLSocket::RawSend(const char* data, size_t size) {
  // If 1000 bytes blocked and 500 more were queued since, the retry still asks for 1000 and the
  // rest follow in a later call. Without a pending write, 40000 bytes go out as 16384, 16384 and
  // 7232.
  size_t n = pending_write_ ? pending_write_ : std::min(size, kMaxTlsWrite);
  int r = mbedtls_ssl_write(&tls_->ssl, reinterpret_cast<const unsigned char*>(data), n);
  if (r >= 0) {
    pending_write_ = 0;
    return r;
  }
  if (r == MBEDTLS_ERR_SSL_WANT_WRITE || r == MBEDTLS_ERR_SSL_WANT_READ) {
    pending_write_ = n;
    errno = EAGAIN;
    return -1;
  }
  // mbed TLS reports through its return value, so errno is set by hand for the base class, which
  // reads it after every -1.
  errno = EPROTO;
  return -1;
}

ssize_t AsyncSSLSocket::RawRecv(char* data, size_t size) {
  int r = mbedtls_ssl_read(&tls_->ssl, reinterpret_cast<unsigned char*>(data), size);
  if (r >= 0) return r;
  if (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE) {
    errno = EAGAIN;
    return -1;
  }
  // A close_notify, or the stream simply ending, is the end of the data.
  if (r == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || r == MBEDTLS_ERR_SSL_CONN_EOF) return 0;
  errno = EPROTO;
  return -1;
}

}  // namespace talk_base
