#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "records/bytebuffer.h"
#include "records/candidate.h"
#include "records/relayserverconfig.h"
#include "records/socketaddress.h"

namespace {

using talk_base::SocketAddress;

TEST(SocketAddressTest, FromStringCases) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t ip;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"10.0.0.1:3478", true, 0x0a000001, "", 3478},
      {"255.255.255.255:65535", true, 0xffffffff, "", 65535},
      {"turn.example.org:443", true, 0, "turn.example.org", 443},
      {"10.0.0.1:0", true, 0x0a000001, "", 0},
      {"10.0.0:80", true, 0, "10.0.0", 80},  // not a dotted quad: a host name
      {"10.0.0.1:65536", false, 0, "", 0},
      {"10.0.0.1:99999999999", false, 0, "", 0},
      {"10.0.0.1:", false, 0, "", 0},
      {"10.0.0.1:34x", false, 0, "", 0},
      {"10.0.0.1:-1", false, 0, "", 0},
      {"10.0.0.1", false, 0, "", 0},
      {"", false, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SocketAddress a;
    EXPECT_EQ(c.ok, a.FromString(c.text));
    EXPECT_EQ(c.ip, a.ip());
    EXPECT_EQ(c.host, a.hostname());
    EXPECT_EQ(c.port, a.port());
    if (!c.ok) {
      EXPECT_TRUE(a.IsNil());
    }
  }
}

TEST(SocketAddressTest, TextFormsAndNil) {
  SocketAddress nil;
  EXPECT_TRUE(nil.IsNil());
  EXPECT_EQ("0.0.0.0:0", nil.ToString());

  SocketAddress ip(0xc0a80102, 5000);
  EXPECT_FALSE(ip.IsNil());
  EXPECT_FALSE(ip.IsUnresolved());
  EXPECT_EQ("192.168.1.2:5000", ip.ToString());
  EXPECT_TRUE(ip.IsPrivateIP());

  SocketAddress host("stun.example.org", 3478);
  EXPECT_TRUE(host.IsUnresolved());
  EXPECT_EQ("stun.example.org:3478", host.ToString());

  // A port alone is enough to make the address non-nil.
  SocketAddress port_only;
  port_only.SetPort(1);
  EXPECT_FALSE(port_only.IsNil());

  // Setting an IP replaces a host name; resolving keeps it.
  host.SetResolvedIP(0x7f000001);
  EXPECT_EQ("stun.example.org", host.hostname());
  EXPECT_EQ("127.0.0.1:3478", host.ToString());
  host.SetIP(0x01020304u);
  EXPECT_EQ("", host.hostname());
}

TEST(SocketAddressTest, StrictDottedQuad) {
  uint32_t ip = 7;
  EXPECT_TRUE(SocketAddress::StringToIP("1.2.3.4", &ip));
  EXPECT_EQ(0x01020304u, ip);
  for (const char* bad : {"1.2.3", "1.2.3.4.5", "1.2.3.256", " 1.2.3.4", "1.2.3.4 ", "a.b.c.d", ""}) {
    EXPECT_FALSE(SocketAddress::StringToIP(bad, &ip)) << bad;
  }
  EXPECT_FALSE(SocketAddress::StringToIP(std::string("1.2.3.4\0x", 9), &ip));
}

TEST(SocketAddressTest, EqualityAndOrderForMaps) {
  EXPECT_EQ(SocketAddress("10.0.0.1", 1), SocketAddress(0x0a000001, 1));
  EXPECT_NE(SocketAddress("10.0.0.1", 1), SocketAddress(0x0a000001, 2));
  EXPECT_NE(SocketAddress("a.example", 1), SocketAddress("b.example", 1));
  EXPECT_EQ(SocketAddress("a.example", 1), SocketAddress("a.example", 1));

  std::map<SocketAddress, int> m;
  m[SocketAddress("a.example", 1)] = 1;
  m[SocketAddress("b.example", 1)] = 2;
  m[SocketAddress(0x0a000001, 1)] = 3;
  m[SocketAddress(0x0a000001, 2)] = 4;
  m[SocketAddress("10.0.0.1", 1)] = 5;  // same key as the third
  EXPECT_EQ(4u, m.size());
  EXPECT_EQ(5, m[SocketAddress(0x0a000001, 1)]);
}

TEST(SocketAddressTest, ResolvesLocalhost) {
  SocketAddress a("localhost", 80);
  int error = -1;
  ASSERT_TRUE(a.ResolveIP(false, &error));
  EXPECT_EQ(0, error);
  EXPECT_TRUE(a.IsLoopbackIP());
  EXPECT_EQ("localhost", a.hostname());

  SocketAddress bad("no-such-host.invalid", 80);
  EXPECT_FALSE(bad.ResolveIP(false, &error));
  EXPECT_NE(0, error);
  EXPECT_TRUE(bad.IsUnresolved());
}

TEST(CandidateTest, ProtocolNames) {
  cricket::ProtocolType p = cricket::PROTO_UDP;
  EXPECT_TRUE(cricket::StringToProto("ssltcp", &p));
  EXPECT_EQ(cricket::PROTO_SSLTCP, p);
  EXPECT_EQ(2, static_cast<int>(cricket::PROTO_SSLTCP));
  EXPECT_STREQ("tcp", cricket::ProtoToString(cricket::PROTO_TCP));
  EXPECT_FALSE(cricket::StringToProto("UDP", &p));
  EXPECT_EQ(nullptr, cricket::ProtoToString(static_cast<cricket::ProtocolType>(9)));
}

TEST(CandidateTest, EquivalenceIgnoresPreferenceAndPassword) {
  cricket::Candidate a;
  EXPECT_EQ(0.0f, a.preference());
  EXPECT_EQ(0u, a.generation());
  EXPECT_TRUE(a.address().IsNil());
  a.set_name("audio_rtp");
  a.set_protocol("udp");
  a.set_address(SocketAddress("10.0.0.1", 5000));
  a.set_username("u");
  a.set_password("secret");
  a.set_type("local");
  a.set_preference(1.0f);

  cricket::Candidate b = a;
  EXPECT_EQ(a, b);
  b.set_password("other");
  b.set_preference(0.5f);
  EXPECT_TRUE(a.IsEquivalent(b));
  EXPECT_NE(a, b);
  b.set_generation(1);
  EXPECT_FALSE(a.IsEquivalent(b));
  EXPECT_EQ(std::string::npos, a.ToString().find("secret"));
}

TEST(RelayServerConfigTest, PlainValues) {
  cricket::RelayServerConfig c;
  c.credentials = cricket::RelayCredentials("user", "pass");
  c.ports.push_back(cricket::ProtocolAddress(SocketAddress("10.0.0.1", 3478), cricket::PROTO_UDP));
  c.ports.push_back(cricket::ProtocolAddress(SocketAddress("relay.example", 443), cricket::PROTO_SSLTCP));
  cricket::RelayServerConfigs list{c, c};
  list[1].ports.pop_back();
  EXPECT_FALSE(list[0] == list[1]);
  EXPECT_EQ(0x0a000001u, list[1].ports[0].address.ip());
  EXPECT_EQ("pass", list[1].credentials.password);
}

}  // namespace

namespace {

TEST(ByteBufferTest, ByteOrdersAndBoundedReads) {
  talk_base::ByteBuffer net;
  net.WriteUInt8(0x01);
  net.WriteUInt16(0x0203);
  net.WriteUInt24(0xff040506);
  net.WriteUInt32(0x0708090a);
  net.WriteUInt64(0x0b0c0d0e0f101112ull);
  net.WriteString("ab");
  EXPECT_EQ(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12" "ab", 20),
            std::string(net.Data(), net.Length()));
  EXPECT_GE(net.Capacity(), talk_base::ByteBuffer::kDefaultCapacity);

  talk_base::ByteBuffer host(talk_base::ByteBuffer::ORDER_HOST);
  host.WriteUInt32(0x0708090a);
  const uint32_t native = 0x0708090a;
  EXPECT_EQ(0, std::memcmp(host.Data(), &native, 4));

  talk_base::ByteBuffer in(net.Data(), net.Length());
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u24 = 0, u32 = 0;
  uint64_t u64 = 0;
  ASSERT_TRUE(in.ReadUInt8(&u8) && in.ReadUInt16(&u16) && in.ReadUInt24(&u24) && in.ReadUInt32(&u32) &&
              in.ReadUInt64(&u64));
  EXPECT_EQ(0x01, u8);
  EXPECT_EQ(0x0203, u16);
  EXPECT_EQ(0x040506u, u24);
  EXPECT_EQ(0x0708090au, u32);
  EXPECT_EQ(0x0b0c0d0e0f101112ull, u64);
  // Two bytes left: wider reads fail and leave everything as it was.
  u32 = 99;
  EXPECT_FALSE(in.ReadUInt32(&u32));
  EXPECT_EQ(99u, u32);
  std::string s;
  EXPECT_FALSE(in.ReadString(&s, 3));
  EXPECT_FALSE(in.Consume(3));
  EXPECT_TRUE(in.ReadString(&s, 2));
  EXPECT_EQ("ab", s);
  EXPECT_EQ(0u, in.Length());
  EXPECT_FALSE(in.ReadUInt8(&u8));
  char byte;
  EXPECT_TRUE(in.ReadBytes(&byte, 0));
}

}  // namespace
