// stun_probe: exercises the kit's STUN and TURN client against a real
// server and prints one line per step ("ok ..." or "FAIL ...").
//
//   stun_probe --server HOST:PORT --user NAME --password-file FILE
//              [--traffic-mark HEX] [--skip-tcp]
//              [--tls-server NAME:PORT --ca-file PEM [--only-tls] [--expect-tls-failure]]
//              [--expect-auth-failure] [--proxy-file FILE [--only-tcp] [--expect-proxy-failure]]
//
// Steps: a Binding request whose XOR-MAPPED-ADDRESS must be the probe's own
// address; then, over UDP and over TCP, an allocation (401, then the
// long-term credentials), a permission for a local peer socket, a datagram
// relayed to the peer and one back (Send/Data indications), a channel, and a
// datagram each way as ChannelData. With --tls-server the same runs over
// TLS, the server checked against the CA in --ca-file and the name it was
// given by; --expect-tls-failure turns that into a check that an untrusted
// server is refused. --expect-auth-failure only allocates over UDP and
// expects the server to turn the credentials down (401). --proxy-file names
// a file holding a proxy URL ("http://user:pw@host:port" for HTTP CONNECT,
// "socks5://..." for SOCKS5) that TCP and TLS connections go through;
// --only-tcp leaves out the Binding and UDP steps. The password is read from a file so it
// never shows in the process list, and it is never printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "base/thread.h"
#include "base/timeutils.h"
#include "net/asyncsockets.h"
#include "net/stunrequest.h"
#include "net/turnclient.h"
#include "support/pair/pair.h"

using talk_base::AsyncPacketSocket;
using talk_base::SocketAddress;

namespace {

talk_base::Thread* g_thread = nullptr;

// Handles I/O and timers until `done` holds or `ms` of real time pass.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  return pair_support::PumpFor(*g_thread, done, ms, 50);
}

void Report(bool ok, const std::string& what) { pair_support::Check(ok, what); }

// Collects what a plain peer socket receives.
class Peer : public sigslot::has_slots<> {
 public:
  explicit Peer(AsyncPacketSocket* s) : socket(s) { socket->SignalReadPacket.connect(this, &Peer::OnRead); }
  void OnRead(AsyncPacketSocket*, const char* data, size_t size, const SocketAddress& from) {
    last = std::string(data, size);
    last_from = from;
  }
  std::unique_ptr<AsyncPacketSocket> socket;
  std::string last;
  SocketAddress last_from;
};

class TurnWatcher : public sigslot::has_slots<> {
 public:
  explicit TurnWatcher(cricket::TurnClient* c) {
    c->SignalReady.connect(this, &TurnWatcher::OnReady);
    c->SignalError.connect(this, &TurnWatcher::OnError);
    c->SignalPermissionCreated.connect(this, &TurnWatcher::OnPermission);
    c->SignalChannelBound.connect(this, &TurnWatcher::OnChannel);
    c->SignalReadPacket.connect(this, &TurnWatcher::OnRead);
  }
  void OnReady(cricket::TurnClient*) { ready = true; }
  void OnError(cricket::TurnClient*, int code, const std::string& reason) {
    error = code;
    printf("info turn error %d %s\n", code, reason.c_str());
  }
  void OnPermission(cricket::TurnClient*, const SocketAddress&) { permission = true; }
  void OnChannel(cricket::TurnClient*, const SocketAddress&, int) { channel = true; }
  void OnRead(cricket::TurnClient*, const char* data, size_t size, const SocketAddress& from) {
    last = std::string(data, size);
    last_from = from;
  }
  bool ready = false;
  int error = 0;
  bool permission = false;
  bool channel = false;
  std::string last;
  SocketAddress last_from;
};

void ProbeBinding(const SocketAddress& server) {
  std::unique_ptr<AsyncPacketSocket> s(talk_base::AsyncUDPSocket::Create(SocketAddress("127.0.0.1", 0)));
  if (!s) {
    Report(false, "binding: no socket");
    return;
  }
  cricket::StunRequestManager requests(g_thread);
  struct Sender : public sigslot::has_slots<> {
    AsyncPacketSocket* socket;
    SocketAddress to;
    void OnSend(const void* data, size_t size, cricket::StunRequest*) { socket->SendTo(data, size, to); }
    void OnRead(AsyncPacketSocket*, const char* data, size_t size, const SocketAddress&) {
      requests->CheckResponse(reinterpret_cast<const uint8_t*>(data), size);
    }
    cricket::StunRequestManager* requests;
  } sender;
  sender.socket = s.get();
  sender.to = server;
  sender.requests = &requests;
  requests.SignalSendPacket.connect(&sender, &Sender::OnSend);
  s->SignalReadPacket.connect(&sender, &Sender::OnRead);
  int error = 1;
  SocketAddress mapped;
  requests.Send(new cricket::StunBindingRequest([&](int e, const SocketAddress& a) {
    error = e;
    mapped = a;
  }));
  WaitFor([&] { return error != 1; });
  Report(error == 0 && mapped == s->GetLocalAddress(),
         "binding mapped=" + mapped.ToString() + " local=" + s->GetLocalAddress().ToString());
}

// `expect_error` non-zero: the allocation must fail with that code.
talk_base::ProxyInfo g_proxy;

void ProbeTurn(const SocketAddress& server, cricket::ProtocolType proto, const cricket::RelayCredentials& creds,
               const std::string& ca_file = "", int expect_error = 0) {
  const std::string tag = cricket::ProtoToString(proto);
  talk_base::BasicPacketSocketFactory factory;
  factory.set_tls_ca_file(ca_file);
  factory.SetProxy(g_proxy, "stun_probe");
  cricket::TurnClient client(g_thread, &factory, cricket::ProtocolAddress(server, proto), creds,
                             SocketAddress("127.0.0.1", 0));
  TurnWatcher w(&client);
  client.Start();
  WaitFor([&] { return w.ready || w.error; }, 10000);
  if (expect_error) {
    Report(!w.ready && w.error == expect_error, tag + " allocation refused as expected (error " +
                                                    std::to_string(w.error) + ")");
    return;
  }
  Report(w.ready, tag + " allocate relayed=" + client.relayed_address().ToString() +
                      " mapped=" + client.mapped_address().ToString() +
                      " lifetime=" + std::to_string(client.lifetime_sec()));
  if (!w.ready) return;

  Peer peer(talk_base::AsyncUDPSocket::Create(SocketAddress("127.0.0.1", 0)));
  SocketAddress peer_addr = peer.socket->GetLocalAddress();
  client.CreatePermission(peer_addr);
  WaitFor([&] { return w.permission || w.error; });
  Report(w.permission, tag + " permission peer=" + peer_addr.ToString());

  const std::string out1 = "probe-" + tag + "-indication";
  client.SendTo(out1.data(), out1.size(), peer_addr);
  WaitFor([&] { return peer.last == out1; });
  Report(peer.last == out1 && peer.last_from == client.relayed_address(),
         tag + " send-indication reached peer from " + peer.last_from.ToString());
  const std::string back1 = "reply-" + tag + "-data";
  peer.socket->SendTo(back1.data(), back1.size(), client.relayed_address());
  WaitFor([&] { return w.last == back1; });
  Report(w.last == back1 && w.last_from == peer_addr, tag + " data-indication from " + w.last_from.ToString());

  int ch = client.BindChannel(peer_addr);
  WaitFor([&] { return w.channel || w.error; });
  char chbuf[16];
  snprintf(chbuf, sizeof(chbuf), "0x%04x", ch);
  Report(w.channel, tag + " channel-bind " + chbuf);

  const std::string out2 = "probe-" + tag + "-channel";
  client.SendTo(out2.data(), out2.size(), peer_addr);
  WaitFor([&] { return peer.last == out2; });
  Report(peer.last == out2, tag + " channel-data reached peer");
  const std::string back2 = "reply-" + tag + "-channel";
  peer.socket->SendTo(back2.data(), back2.size(), client.relayed_address());
  WaitFor([&] { return w.last == back2; });
  Report(w.last == back2 && w.last_from == peer_addr, tag + " channel-data from peer");

  client.Release();
  // Let the release leave before the socket closes.
  WaitFor([&] { return client.requests().empty(); }, 2000);
}

}  // namespace

int main(int argc, char** argv) {
  std::string server_text, user, password_file, mark, tls_server_text, ca_file, proxy_file;
  bool skip_tcp = false, only_tls = false, expect_tls_failure = false, expect_auth_failure = false;
  bool only_tcp = false, expect_proxy_failure = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--server") server_text = next();
    else if (a == "--user") user = next();
    else if (a == "--password-file") password_file = next();
    else if (a == "--traffic-mark") mark = next();
    else if (a == "--skip-tcp") skip_tcp = true;
    else if (a == "--tls-server") tls_server_text = next();
    else if (a == "--ca-file") ca_file = next();
    else if (a == "--only-tls") only_tls = true;
    else if (a == "--expect-tls-failure") expect_tls_failure = true;
    else if (a == "--expect-auth-failure") expect_auth_failure = true;
    else if (a == "--proxy-file") proxy_file = next();
    else if (a == "--only-tcp") only_tcp = true;
    else if (a == "--expect-proxy-failure") expect_proxy_failure = true;
    else {
      fprintf(stderr, "usage: %s --server HOST:PORT --user NAME --password-file FILE [--traffic-mark HEX] [--skip-tcp]\n", argv[0]);
      return 2;
    }
  }
  SocketAddress server;
  if (server_text.empty() && !tls_server_text.empty()) server_text = tls_server_text;
  if (!server.FromString(server_text) || user.empty() || password_file.empty()) {
    fprintf(stderr, "stun_probe: --server HOST:PORT, --user and --password-file are required\n");
    return 2;
  }
  std::string password;
  {
    std::ifstream in(password_file);
    std::getline(in, password);
  }
  if (password.empty()) {
    fprintf(stderr, "stun_probe: no password in %s\n", password_file.c_str());
    return 2;
  }
  if (!mark.empty()) {
    char* end = nullptr;
    unsigned long v = strtoul(mark.c_str(), &end, 16);
    if (!end || *end || v > 0xFFFFFFFFul) {
      fprintf(stderr, "stun_probe: --traffic-mark wants a 32-bit hex value\n");
      return 2;
    }
    cricket::StunRequest::traffic_mark_value_ = static_cast<uint32_t>(v);
    cricket::StunRequest::enable_traffic_mark_ = true;
  }

  if (!proxy_file.empty()) {
    std::ifstream in(proxy_file);
    std::string url;
    std::getline(in, url);
    if (!talk_base::ParseProxyUrl(url, &g_proxy) || g_proxy.address.IsUnresolved()) {
      fprintf(stderr, "stun_probe: %s holds no proxy URL with an IP address\n", proxy_file.c_str());
      return 2;
    }
    printf("info proxy %s\n", g_proxy.ToString().c_str());
  }

  talk_base::AutoThread thread;
  g_thread = &thread;
  // The TURN clients get the server as given (a name is resolved by the
  // client, off the thread); the Binding check needs the address now.
  SocketAddress resolved = server;
  if (resolved.IsUnresolved() && !resolved.ResolveIP()) {
    fprintf(stderr, "stun_probe: cannot resolve %s\n", server.hostname().c_str());
    return 2;
  }
  cricket::RelayCredentials creds(user, password);
  if (only_tcp) {
    ProbeTurn(server, cricket::PROTO_TCP, creds, "",
              expect_proxy_failure ? cricket::TurnClient::kErrorTransport : 0);
  } else if (expect_auth_failure) {
    ProbeTurn(server, cricket::PROTO_UDP, creds, "", cricket::STUN_ERROR_UNAUTHORIZED);
  } else if (!only_tls) {
    ProbeBinding(resolved);
    ProbeTurn(server, cricket::PROTO_UDP, creds);
    if (!skip_tcp) ProbeTurn(server, cricket::PROTO_TCP, creds);
  }
  if (!tls_server_text.empty()) {
    // Kept as a name: the client resolves it off the thread and checks the
    // certificate against it.
    SocketAddress tls_server;
    if (!tls_server.FromString(tls_server_text)) {
      fprintf(stderr, "stun_probe: bad --tls-server\n");
      return 2;
    }
    ProbeTurn(tls_server, cricket::PROTO_SSLTCP, creds, ca_file,
              expect_tls_failure ? cricket::TurnClient::kErrorTransport : 0);
  }
  const int failures = pair_support::Failures();
  printf("%s %d failure(s)\n", failures ? "FAIL" : "ok", failures);
  return failures ? 1 : 0;
}
