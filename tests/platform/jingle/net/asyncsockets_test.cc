// The packet sockets and the resolver on real loopback sockets. Waits are
// for I/O to arrive (bounded), never for a timer.
#include "net/asyncsockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread.h"
#include "base/timeutils.h"
#include "net/asyncresolver.h"
#include "net/proxyinfo.h"
#include "net/stun.h"

namespace talk_base {
namespace {

// Records what a socket signals. The four vectors grow together, so one index describes one packet
// in each of them. A close_error of -1 means no close was seen, since an orderly close reports 0.
class Collector : public sigslot::has_slots<> {
 public:
  void OnRead(AsyncPacketSocket*, const char* data, size_t size, const SocketAddress& from) {
    packets.emplace_back(data, size);
    senders.push_back(from);
    // Has to be read inside the handler: outside one, ArrivalTime gives the present time.
    arrivals.push_back(ArrivalTime());
    read_at.push_back(Time());
  }
  void OnConnect(AsyncPacketSocket*) { connected = true; }
  void OnClose(AsyncPacketSocket*, int err) {
    closed = true;
    close_error = err;
  }
  // Connect before pumping, or early events are lost. The has_slots base disconnects on
  // destruction, so a collector may go before its socket, as it does in these tests.
  void Watch(AsyncPacketSocket* s) {
    s->SignalReadPacket.connect(this, &Collector::OnRead);
    s->SignalConnect.connect(this, &Collector::OnConnect);
    s->SignalClose.connect(this, &Collector::OnClose);
  }
  std::vector<std::string> packets;
  std::vector<SocketAddress> senders;
  std::vector<uint32_t> arrivals, read_at;  // ArrivalTime() and Time() in the handler
  bool connected = false;
  bool closed = false;
  int close_error = -1;
};

// Handles I/O until `done` holds (at most ~5 s of real time).
bool PumpUntil(Thread* t, const std::function<bool()>& done) {
  // 500 rounds of 10 ms make up the limit. The condition is tested before each pump, so one that
  // already holds costs no wait. Some callers read from a socket inside it, so it is not called
  // again once it has returned true.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    t->ProcessMessages(10);
  }
  return false;
}

// A plain listening socket on a free loopback port.
struct Listener {
  // Port zero lets the kernel choose, and getsockname reads the choice back. Once listen has run,
  // the kernel completes handshakes by itself, so a client can report being connected before
  // Accept is called.
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    listen(fd, 4);
    socklen_t len = sizeof(sa);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  // A test that closes conn itself must set it back to -1, or the descriptor would be closed a
  // second time here.
  ~Listener() {
    if (conn >= 0) close(conn);
    close(fd);
  }
  // Blocks until a client is there. It overwrites conn without closing it, so use it once per
  // Listener.
  void Accept() { conn = accept(fd, nullptr, nullptr); }
  // A failed ASSERT returns from Write alone; the calling test is marked failed but runs on.
  void Write(const std::string& bytes) { ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(conn, bytes.data(), bytes.size())); }
  int fd;
  int conn = -1;
  uint16_t port;
};

TEST(AsyncSocketsTest, UdpSocketsExchangeDatagrams) {
  AutoThread thread;
  std::unique_ptr<AsyncUDPSocket> a(AsyncUDPSocket::Create(SocketAddress("127.0.0.1", 0)));
  std::unique_ptr<AsyncUDPSocket> b(AsyncUDPSocket::Create(SocketAddress("127.0.0.1", 0)));
  ASSERT_TRUE(a && b);
  EXPECT_NE(0, a->GetLocalAddress().port());
  Collector cb;
  cb.Watch(b.get());
  EXPECT_EQ(5, a->SendTo("hello", 5, b->GetLocalAddress()));
  // An empty datagram is a real one: sending it returns 0 bytes, which is not a failure, and it
  // arrives as an empty packet.
  EXPECT_EQ(0, a->SendTo("", 0, b->GetLocalAddress()));
  ASSERT_TRUE(PumpUntil(&thread, [&] { return cb.packets.size() == 2; }));
  EXPECT_EQ("hello", cb.packets[0]);
  EXPECT_EQ("", cb.packets[1]);
  EXPECT_EQ(a->GetLocalAddress(), cb.senders[0]);
  // Send has no destination on this unconnected socket, and the next address is a name without an
  // IP; both fail with -1.
  EXPECT_EQ(-1, a->Send("x", 1));
  EXPECT_EQ(-1, a->SendTo("x", 1, SocketAddress("unresolved.invalid", 1)));
  EXPECT_EQ(0, a->SetOption(AsyncPacketSocket::OPT_RCVBUF, 524288));
}

// A datagram read late (its thread kept from reading, as a stopped process
// is) says when it came: the kernel's stamp, between the send's start and
// end, not the read; outside a handler ArrivalTime is now.
TEST(AsyncSocketsTest, UdpDatagramsSayWhenTheyArrived) {
  AutoThread thread;
  std::unique_ptr<AsyncUDPSocket> a(AsyncUDPSocket::Create(SocketAddress("127.0.0.1", 0)));
  std::unique_ptr<AsyncUDPSocket> b(AsyncUDPSocket::Create(SocketAddress("127.0.0.1", 0)));
  ASSERT_TRUE(a && b);
  Collector cb;
  cb.Watch(b.get());
  const uint32_t before = Time();
  ASSERT_EQ(5, a->SendTo("stamp", 5, b->GetLocalAddress()));
  const uint32_t after = Time();
  // The datagram is already in the socket's buffer during this sleep, so the arrival time and the
  // read time end up about 300 ms apart.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(PumpUntil(&thread, [&] { return cb.packets.size() == 1; }));
  // A millisecond either way for the two clocks' rounding.
  EXPECT_GE(TimeDiff(cb.arrivals[0], before), -1);
  EXPECT_LE(TimeDiff(cb.arrivals[0], after), 1);
  // The 300 ms of sleep less 1 ms for rounding.
  EXPECT_GE(TimeDiff(cb.read_at[0], cb.arrivals[0]), 299);
  const uint32_t now = Time();
  EXPECT_LE(TimeDiff(ArrivalTime(), now), 1);
  // now was taken first, so ArrivalTime cannot lie before it.
  EXPECT_GE(TimeDiff(ArrivalTime(), now), 0);
}

TEST(AsyncSocketsTest, FactoryTakesTheFirstFreePortOfARange) {
  AutoThread thread;
  BasicPacketSocketFactory factory;
  std::unique_ptr<AsyncPacketSocket> any(factory.CreateUdpSocket(SocketAddress("127.0.0.1", 0), 0, 0));
  ASSERT_TRUE(any);
  int taken = any->GetLocalAddress().port();
  // The range starts at the port that any still holds, so the factory has to move on to a later
  // one.
  std::unique_ptr<AsyncPacketSocket> next(factory.CreateUdpSocket(SocketAddress("127.0.0.1", 0), taken, taken + 20));
  ASSERT_TRUE(next);
  EXPECT_GT(next->GetLocalAddress().port(), taken);
  EXPECT_LE(next->GetLocalAddress().port(), taken + 20);

  // A range running past the last port never wraps round to other ports.
  std::unique_ptr<AsyncPacketSocket> top(factory.CreateUdpSocket(SocketAddress("127.0.0.1", 0), 65535, 65535 + 3));
  // Another process may hold 65535, so getting no socket is accepted, but a socket on a different
  // port is not.
  if (top) EXPECT_EQ(65535, top->GetLocalAddress().port());
  std::unique_ptr<AsyncPacketSocket> again(factory.CreateUdpSocket(SocketAddress("127.0.0.1", 0), 65535, 65535 + 3));
  // Both requests can be met by that one port alone, so at most one of them may succeed.
  EXPECT_FALSE(top && again);
}

TEST(AsyncSocketsTest, LengthPrefixedFramesSurviveSplitWritesAndCloseDeliversPendingData) {
  AutoThread thread;
  Listener server;
  std::unique_ptr<AsyncTCPSocket> s(AsyncTCPSocket::Connect(SocketAddress(), SocketAddress("127.0.0.1", server.port),
                                                            TCP_FRAMING_LENGTH_PREFIX));
  ASSERT_TRUE(s);
  Collector c;
  c.Watch(s.get());
  ASSERT_TRUE(PumpUntil(&thread, [&] { return c.connected; }));
  server.Accept();

  // Each frame is a two-byte big-endian length and its payload: 5 + 2 + 4 = 11 bytes. The count is
  // passed because the text contains zero bytes, which would otherwise end the string. The literal
  // is split after \x03 because the letters abc are hex digits and would be taken into the escape.
  std::string stream = std::string("\x00\x03" "abc" "\x00\x00" "\x00\x02" "xy", 11);
  for (char ch : stream) {  // one byte at a time
    server.Write(std::string(1, ch));
    // Pumping between the bytes lets the socket read partial frames, even half a length field,
    // which it must keep until the rest comes.
    thread.ProcessMessages(1);
  }
  ASSERT_TRUE(PumpUntil(&thread, [&] { return c.packets.size() == 3; }));
  EXPECT_EQ((std::vector<std::string>{"abc", "", "xy"}), c.packets);

  // Our frames reach the server with their length prefix.
  EXPECT_EQ(4, s->Send("ping", 4));
  char buf[16];
  ssize_t n = 0;
  ASSERT_TRUE(PumpUntil(&thread, [&] {
    // MSG_DONTWAIT matters because the client socket is served by this same thread: a blocking
    // read would stop the pump.
    n = recv(server.conn, buf, sizeof(buf), MSG_DONTWAIT);
    return n > 0;
  }));
  EXPECT_EQ(std::string("\x00\x04ping", 6), std::string(buf, static_cast<size_t>(n)));

  // A last frame and the close arrive together: the frame still comes first.
  server.Write(std::string("\x00\x01z", 3));
  close(server.conn);
  // Keeps the Listener's destructor from closing the descriptor again.
  server.conn = -1;
  ASSERT_TRUE(PumpUntil(&thread, [&] { return c.closed; }));
  EXPECT_EQ("z", c.packets.back());
  // Zero marks an orderly close by the far end.
  EXPECT_EQ(0, c.close_error);
}

TEST(AsyncSocketsTest, StunFramingCutsMessagesAndRejectsJunk) {
  AutoThread thread;
  Listener server;
  std::unique_ptr<AsyncTCPSocket> s(AsyncTCPSocket::Connect(SocketAddress(), SocketAddress("127.0.0.1", server.port),
                                                            TCP_FRAMING_STUN));
  ASSERT_TRUE(s);
  Collector c;
  c.Watch(s.get());
  ASSERT_TRUE(PumpUntil(&thread, [&] { return c.connected; }));
  server.Accept();

  cricket::StunMessage msg;
  msg.SetType(cricket::STUN_BINDING_REQUEST);
  msg.GenerateTransactionID();
  msg.AddFingerprint();
  std::string stun = msg.ToBytes();
  const uint8_t payload[] = {1, 2, 3, 4, 5};
  // A 4-byte header and 5 bytes of payload make 9, padded to the next multiple of four: 12.
  std::vector<uint8_t> cd = cricket::EncodeChannelData(0x4000, payload, 5, true);
  // The second STUN message shows that the padding was consumed with the frame before it;
  // otherwise its start would be misplaced.
  std::string all = stun + std::string(cd.begin(), cd.end()) + stun;
  // Seven bytes end inside the 20-byte STUN header, so the first read cannot yet know the whole
  // message.
  server.Write(all.substr(0, 7));
  thread.ProcessMessages(1);
  server.Write(all.substr(7));
  ASSERT_TRUE(PumpUntil(&thread, [&] { return c.packets.size() == 3; }));
  EXPECT_EQ(stun, c.packets[0]);
  EXPECT_EQ(12u, c.packets[1].size());  // ChannelData with its stream padding
  EXPECT_EQ(stun, c.packets[2]);

  // The top two bits of a frame's first byte tell its kind: 00 for STUN, 01 for ChannelData. 0xC0
  // has 11, which is neither, and as the stream cannot be brought back into step the socket closes
  // with EPROTO.
  server.Write(std::string("\xC0\x00\x00\x00", 4));
  ASSERT_TRUE(PumpUntil(&thread, [&] { return c.closed; }));
  EXPECT_EQ(EPROTO, c.close_error);
}

TEST(AsyncSocketsTest, RefusedConnectionIsReportedAsClose) {
  AutoThread thread;
  uint16_t port;
  {
    Listener gone;  // a port that was free a moment ago
    port = gone.port;
  }
  std::unique_ptr<AsyncTCPSocket> s(
      AsyncTCPSocket::Connect(SocketAddress(), SocketAddress("127.0.0.1", port), TCP_FRAMING_STUN));
  // Connect hands back a socket even though the port refuses; the failure comes later through
  // SignalClose.
  ASSERT_TRUE(s);
  Collector c;
  c.Watch(s.get());
  // Nothing has been pumped yet, so the connection is not up and Send refuses the data.
  EXPECT_EQ(-1, s->Send("x", 1));
  ASSERT_TRUE(PumpUntil(&thread, [&] { return c.closed; }));
  EXPECT_FALSE(c.connected);
  EXPECT_EQ(ECONNREFUSED, c.close_error);
}

// Takes ownership of each accepted socket and watches it inside the signal handler, before another
// pump could deliver its first frame unseen.
class Acceptor : public sigslot::has_slots<> {
 public:
  void OnNew(AsyncTCPServerSocket*, AsyncTCPSocket* s) {
    accepted.emplace_back(s);
    c.Watch(s);
  }
  std::vector<std::unique_ptr<AsyncTCPSocket>> accepted;
  Collector c;
};

TEST(AsyncSocketsTest, ListenerHandsOverFramedConnections) {
  AutoThread thread;
  BasicPacketSocketFactory factory;
  std::unique_ptr<AsyncTCPServerSocket> first(
      factory.CreateServerTcpSocket(SocketAddress("127.0.0.1", 0), 0, 0, TCP_FRAMING_LENGTH_PREFIX));
  ASSERT_TRUE(first);
  // A range whose first port is taken: the listener gets the next free one.
  int taken = first->GetLocalAddress().port();
  // first stays open, so its port remains taken while this range is tried.
  std::unique_ptr<AsyncTCPServerSocket> listener(
      factory.CreateServerTcpSocket(SocketAddress("127.0.0.1", 0), taken, taken + 20, TCP_FRAMING_LENGTH_PREFIX));
  ASSERT_TRUE(listener);
  EXPECT_GT(listener->GetLocalAddress().port(), taken);
  EXPECT_LE(listener->GetLocalAddress().port(), taken + 20);
  Acceptor acceptor;
  listener->SignalNewConnection.connect(&acceptor, &Acceptor::OnNew);
  std::unique_ptr<AsyncTCPSocket> client(
      AsyncTCPSocket::Connect(SocketAddress(), listener->GetLocalAddress(), TCP_FRAMING_LENGTH_PREFIX));
  ASSERT_TRUE(client);
  Collector cc;
  cc.Watch(client.get());
  ASSERT_TRUE(PumpUntil(&thread, [&] { return cc.connected && acceptor.accepted.size() == 1; }));
  // The client's own address is what the accepted side sees as remote, which shows that the two
  // sockets are ends of one connection.
  EXPECT_EQ(client->GetLocalAddress(), acceptor.accepted[0]->GetRemoteAddress());
  EXPECT_EQ(3, client->Send("one", 3));
  EXPECT_EQ(3, acceptor.accepted[0]->Send("two", 3));
  ASSERT_TRUE(PumpUntil(&thread, [&] { return !acceptor.c.packets.empty() && !cc.packets.empty(); }));
  EXPECT_EQ("one", acceptor.c.packets[0]);
  EXPECT_EQ("two", cc.packets[0]);
}

// Reads what has arrived on the accepted connection so far.
std::string Drain(int fd) {
  std::string got;
  char buf[512];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT)) > 0) got.append(buf, static_cast<size_t>(n));
  // Nothing waiting, a closed peer and an error end the loop alike, so callers add up the pieces
  // and test the total themselves.
  return got;
}

TEST(AsyncSocketsTest, TunnelsThroughAnHttpProxyOrReportsItsRefusal) {
  AutoThread thread;
  for (bool accept_tunnel : {true, false}) {
    Listener proxy;
    ProxyInfo info;
    info.type = PROXY_HTTPS;
    info.address = SocketAddress("127.0.0.1", proxy.port);
    std::unique_ptr<AsyncTCPSocket> s(AsyncTCPSocket::Connect(SocketAddress(), SocketAddress("192.0.2.1", 443),
                                                              TCP_FRAMING_LENGTH_PREFIX, &info, "agent/1"));
    ASSERT_TRUE(s);
    Collector c;
    c.Watch(s.get());
    std::string request;
    ASSERT_TRUE(PumpUntil(&thread, [&] {
      // Accepts in the first round and then keeps that connection, while the request is gathered
      // over as many rounds as it needs.
      if (proxy.conn < 0) proxy.Accept();
      request += Drain(proxy.conn);
      return request.find("\r\n\r\n") != std::string::npos;
    }));
    // Position 0 means that nothing precedes the CONNECT line. The target is written as host and
    // port, taken from the address given to Connect.
    EXPECT_EQ(0u, request.find("CONNECT 192.0.2.1:443 HTTP/1.0\r\n"));
    EXPECT_NE(std::string::npos, request.find("User-Agent: agent/1\r\n"));
    EXPECT_FALSE(c.connected);  // not before the proxy says yes
    if (!accept_tunnel) {
      proxy.Write("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n");
      ASSERT_TRUE(PumpUntil(&thread, [&] { return c.closed; }));
      // The proxy's 407 surfaces as a close with EACCES, and the connect signal stays absent.
      EXPECT_EQ(EACCES, c.close_error);
      EXPECT_FALSE(c.connected);
      continue;
    }
    // The first frame from the far end rides in with the proxy's answer.
    proxy.Write(std::string("HTTP/1.0 200 Connection established\r\n\r\n\x00\x02hi", 43));
    // The answer has 39 bytes and the frame 4, hence 43. Framing has to begin right after the
    // blank line, and the bytes read along with the answer must be kept, or "hi" would be lost.
    ASSERT_TRUE(PumpUntil(&thread, [&] { return c.packets.size() == 1; }));
    EXPECT_TRUE(c.connected);
    EXPECT_EQ(4, s->Send("ping", 4));
    std::string tunnel;
    ASSERT_TRUE(PumpUntil(&thread, [&] {
      tunnel += Drain(proxy.conn);
      // Two bytes of length and four of "ping"; they may arrive in more than one piece.
      return tunnel.size() >= 6;
    }));
    EXPECT_EQ(std::string("\x00\x04ping", 6), tunnel);
    proxy.Write(std::string("\x00\x03you", 5));
    ASSERT_TRUE(PumpUntil(&thread, [&] { return c.packets.size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"hi", "you"}), c.packets);
  }
}

// Copies the result out in the handler, so the test can look at it after the pump.
class ResolveWaiter : public sigslot::has_slots<> {
 public:
  void OnDone(AsyncResolver* r) {
    done = true;
    error = r->error();
    address = r->address();
  }
  bool done = false;
  int error = -1;
  SocketAddress address;
};

TEST(AsyncResolverTest, ResolvesOffThreadAndAnswersOnTheCaller) {
  AutoThread thread;
  // The three inputs are a name that needs a lookup, an address that is already numeric, and a
  // name under .invalid, a domain reserved so that it does not resolve.
  struct Case {
    SocketAddress in;
    bool ok;
  } cases[] = {
      {SocketAddress("localhost", 3478), true},
      {SocketAddress("127.0.0.9", 1), true},
      {SocketAddress("no-such-host.invalid", 1), false},
  };
  for (const Case& c : cases) {
    AsyncResolver r;
    ResolveWaiter w;
    r.SignalDone.connect(&w, &ResolveWaiter::OnDone);
    r.Start(c.in);
    // Even the numeric address must wait for the pump, so a caller can finish its own setup after
    // Start.
    EXPECT_FALSE(w.done);  // never answered inside Start
    ASSERT_TRUE(PumpUntil(&thread, [&] { return w.done; })) << c.in.ToString();
    EXPECT_EQ(c.ok, w.error == 0) << c.in.ToString();
    if (c.ok) {
      EXPECT_FALSE(w.address.IsUnresolved());
      EXPECT_TRUE(w.address.IsLoopbackIP());
      // A lookup supplies the IP only; the port has to be carried over from the input.
      EXPECT_EQ(c.in.port(), w.address.port());
    }
  }
}

TEST(AsyncResolverTest, DestroyedWhileResolvingIsSafe) {
  AutoThread thread;
  // Repeating it lets the deletion meet the lookup at different stages, from barely started to
  // finished.
  for (int i = 0; i < 20; ++i) {
    AsyncResolver* r = new AsyncResolver();
    r->Start(SocketAddress("localhost", 1));
    delete r;
  }
  // Gives any message still queued for a deleted resolver the chance to be dispatched within this
  // test.
  thread.ProcessMessages(50);
}

}  // namespace
}  // namespace talk_base
