// Proxy settings and the client side of HTTP CONNECT and SOCKS5 tunnels.
#include "net/proxyinfo.h"

#include <errno.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace talk_base {
namespace {

TEST(ProxyInfoTest, DescriptionLeavesThePasswordOut) {
  ProxyInfo proxy;
  EXPECT_EQ("none", proxy.ToString());
  proxy.type = PROXY_SOCKS5;
  proxy.address = SocketAddress("10.0.0.1", 1080);
  proxy.username = "u";
  proxy.password = "hunter2";
  EXPECT_EQ("socks5 10.0.0.1:1080 user u", proxy.ToString());
}

TEST(ProxyInfoTest, ParsesProxyUrls) {
  struct Case {
    const char* url;
    bool ok;
    ProxyType type;
    const char* address;
    const char* user;
    const char* password;
  } cases[] = {
      {"http://10.0.0.1:3128/", true, PROXY_HTTPS, "10.0.0.1:3128", "", ""},
      {"10.0.0.1:3128", true, PROXY_HTTPS, "10.0.0.1:3128", "", ""},
      {"http://proxy.example", true, PROXY_HTTPS, "proxy.example:80", "", ""},
      {"socks5h://al%40ce:p%3Ass@10.0.0.2:1081", true, PROXY_SOCKS5, "10.0.0.2:1081", "al@ce", "p:ss"},
      {"SOCKS://10.0.0.3", true, PROXY_SOCKS5, "10.0.0.3:1080", "", ""},
      {"ftp://10.0.0.1:21", false, PROXY_NONE, "", "", ""},
      {"http://10.0.0.1:notaport", false, PROXY_NONE, "", "", ""},
  };
  for (const Case& c : cases) {
    ProxyInfo p;
    EXPECT_EQ(c.ok, ParseProxyUrl(c.url, &p)) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(c.type, p.type) << c.url;
    EXPECT_EQ(c.address, p.address.ToString()) << c.url;
    EXPECT_EQ(c.user, p.username) << c.url;
    EXPECT_EQ(c.password, p.password) << c.url;
  }
}

TEST(ProxyInfoTest, EnvironmentNamesTheProxy) {
  for (const char* v : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(v);
  ProxyInfo p;
  EXPECT_FALSE(GetProxyFromEnvironment(&p));
  setenv("ALL_PROXY", "socks5://10.0.0.9:1080", 1);
  setenv("https_proxy", "http://10.0.0.8:8080", 1);
  setenv("no_proxy", "localhost,.corp", 1);
  ASSERT_TRUE(GetProxyFromEnvironment(&p));
  EXPECT_EQ(PROXY_HTTPS, p.type);
  EXPECT_EQ("10.0.0.8:8080", p.address.ToString());
  EXPECT_EQ("localhost,.corp", p.bypass_list);
  for (const char* v : {"https_proxy", "ALL_PROXY", "no_proxy"}) unsetenv(v);
}

ProxyInfo Proxy(ProxyType type, const std::string& user = "", const std::string& password = "") {
  ProxyInfo p;
  p.type = type;
  p.address = SocketAddress("10.0.0.1", 3128);
  p.username = user;
  p.password = password;
  return p;
}

int Feed(ProxyHandshake* h, const std::string& bytes, std::string* out) {
  return h->OnData(bytes.data(), bytes.size(), out);
}

TEST(ProxyHandshakeTest, HttpConnectAsksForTheTargetAndReadsTheStatus) {
  ProxyHandshake h(Proxy(PROXY_HTTPS, "alice", "s3cret"), SocketAddress("192.0.2.1", 443), "corvane/1");
  EXPECT_EQ(
      "CONNECT 192.0.2.1:443 HTTP/1.0\r\nHost: 192.0.2.1:443\r\nUser-Agent: corvane/1\r\n"
      "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n",
      h.Start());
  std::string out;
  EXPECT_EQ(EAGAIN, Feed(&h, "HTTP/1.1 200 Connection established\r\n", &out));
  EXPECT_EQ(0, Feed(&h, "Proxy-Agent: x\r\n\r\n\x01\x02", &out));
  EXPECT_EQ(std::string("\x01\x02"), h.leftover());
  EXPECT_TRUE(out.empty());

  struct Case {
    std::string reply;
    int result;
  } cases[] = {
      {"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", EACCES},
      {"HTTP/1.0 403 Forbidden\r\n\r\n", ECONNREFUSED},
      {"SSH-2.0-OpenSSH\r\n\r\n", EPROTO},
      {std::string(ProxyHandshake::kMaxHttpReply + 1, 'x'), EPROTO},
  };
  for (const Case& c : cases) {
    ProxyHandshake other(Proxy(PROXY_HTTPS), SocketAddress("192.0.2.1", 443), "");
    EXPECT_EQ(std::string::npos, other.Start().find("Proxy-Authorization"));
    EXPECT_EQ(c.result, Feed(&other, c.reply, &out)) << c.reply.substr(0, 20);
  }
}

TEST(ProxyHandshakeTest, Socks5WithAndWithoutCredentials) {
  // No credentials: method 0, then the connect request for an IPv4 target.
  ProxyHandshake plain(Proxy(PROXY_SOCKS5), SocketAddress("192.0.2.1", 3478), "");
  EXPECT_EQ(std::string("\x05\x01\x00", 3), plain.Start());
  std::string out;
  EXPECT_EQ(EAGAIN, Feed(&plain, std::string("\x05\x00", 2), &out));
  EXPECT_EQ(std::string("\x05\x01\x00\x01\xC0\x00\x02\x01\x0D\x96", 10), out);
  out.clear();
  EXPECT_EQ(EAGAIN, Feed(&plain, std::string("\x05\x00\x00\x01\x7F\x00", 6), &out));
  EXPECT_EQ(0, Feed(&plain, std::string("\x00\x01\x30\x39tail", 8), &out));
  EXPECT_EQ("tail", plain.leftover());

  // User and password (RFC 1929), a target by name.
  ProxyHandshake authed(Proxy(PROXY_SOCKS5, "bob", "pw"), SocketAddress("turn.example", 443), "");
  EXPECT_EQ(std::string("\x05\x02\x00\x02", 4), authed.Start());
  out.clear();
  EXPECT_EQ(EAGAIN, Feed(&authed, std::string("\x05\x02", 2), &out));
  EXPECT_EQ(std::string("\x01\x03" "bob" "\x02" "pw", 8), out);
  out.clear();
  EXPECT_EQ(EAGAIN, Feed(&authed, std::string("\x01\x00", 2), &out));
  EXPECT_EQ(std::string("\x05\x01\x00\x03\x0Cturn.example\x01\xBB", 19), out);
  EXPECT_EQ(0, Feed(&authed, std::string("\x05\x00\x00\x03\x01x\x00\x01", 8), &out));

  struct Case {
    std::string reply;
    int result;
  } refusals[] = {
      {std::string("\x05\xFF", 2), EACCES},          // no acceptable method
      {std::string("\x04\x00", 2), EPROTO},          // not SOCKS5
      {std::string("\x05\x00\x05\x05\x00\x01\x00", 7), ECONNREFUSED},  // connection refused
      {std::string("\x05\x00\x05\x00\x00\x07\x00", 7), EPROTO},            // bad address type
  };
  for (const Case& c : refusals) {
    ProxyHandshake h(Proxy(PROXY_SOCKS5), SocketAddress("192.0.2.1", 1), "");
    h.Start();
    std::string sink;
    EXPECT_EQ(c.result, Feed(&h, c.reply, &sink));
  }
  ProxyHandshake wrong(Proxy(PROXY_SOCKS5, "bob", "bad"), SocketAddress("192.0.2.1", 1), "");
  wrong.Start();
  EXPECT_EQ(EACCES, Feed(&wrong, std::string("\x05\x02\x01\x01", 4), &out));
}

// Proxy replies are network input: random and corrupted ones, fed in random
// pieces, must end in a clear result and never in a read past the data.
TEST(ProxyHandshakeTest, CorruptedRepliesAreHandledCleanly) {
  const std::string seeds[] = {
      "HTTP/1.1 200 Connection established\r\nProxy-Agent: x\r\n\r\nrest",
      std::string("\x05\x02\x01\x00\x05\x00\x00\x03\x04host\x01\xBB", 15),
      std::string("\x05\x00\x05\x00\x00\x04" "0123456789abcdef\x00\x01", 24),
  };
  uint64_t state = 88172645463325252ull;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 30000; ++i) {
    size_t which = next() % 3;
    std::string reply = seeds[which];
    for (int e = static_cast<int>(next() % 4); e > 0; --e) {
      if (reply.empty()) break;
      reply[next() % reply.size()] = static_cast<char>(next());
      if ((next() & 3) == 0) reply.resize(next() % (reply.size() + 1));
    }
    ProxyHandshake h(which == 0 ? Proxy(PROXY_HTTPS) : Proxy(PROXY_SOCKS5, "user", "pw"),
                     SocketAddress("192.0.2.1", 443), "");
    h.Start();
    std::string out;
    int r = EAGAIN;
    size_t pos = 0;
    while (r == EAGAIN && pos < reply.size()) {
      size_t n = 1 + next() % 8;
      n = std::min(n, reply.size() - pos);
      // Exact-size copies, so a read past a piece is caught.
      std::unique_ptr<char[]> piece(new char[n]);
      memcpy(piece.get(), reply.data() + pos, n);
      r = h.OnData(piece.get(), n, &out);
      pos += n;
    }
    EXPECT_TRUE(r == 0 || r == EAGAIN || r == EACCES || r == ECONNREFUSED || r == EPROTO) << r;
    if (r == 0) {
      EXPECT_LE(h.leftover().size(), reply.size());
    }
  }
}

}  // namespace
}  // namespace talk_base
