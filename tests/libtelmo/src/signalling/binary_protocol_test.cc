#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol_test_support.h"
#include "signalling/fennet_protocol.h"
#include "signalling/tarn_protocol.h"

namespace binary_test {

using voip2::ProtocolReaderResult;
using voip2_test::FakeConnection;
using voip2_test::Records;

const char kGuidText[] = "00112233445566778899aabbccddeeff";

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

std::string Le(uint32_t v) { return Bytes({int(v & 0xff), int((v >> 8) & 0xff), int((v >> 16) & 0xff), int(v >> 24)}); }
std::string Be16(uint16_t v) { return Bytes({v >> 8, v & 0xff}); }
std::string Be(uint32_t v) { return Bytes({int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)}); }
std::string TStr(const std::string& s) { return Le(static_cast<uint32_t>(s.size())) + s; }
// A list whose total length may be given wrong on purpose.
std::string TList(const std::vector<std::string>& entries, int total = -1) {
  std::string body = Le(static_cast<uint32_t>(entries.size()));
  for (const std::string& e : entries) body += TStr(e);
  return Le(total < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(total)) + body;
}
std::string GuidBytes() {
  im::SessionGuid g;
  g.FromString(kGuidText);
  return std::string(reinterpret_cast<const char*>(g.data()), 16);
}

im::SessionGuid Guid() {
  im::SessionGuid g;
  g.FromString(kGuidText);
  return g;
}

TEST(TarnWriterTest, PacketsAndTheirReadBack) {
  FakeConnection conn;
  std::unique_ptr<voip2::ProtocolWriter> w(voip2::ProtocolWriter::CreateProtocolWriter(1, conn, "me"));
  ASSERT_NE(nullptr, w);
  im::SessionAllocPrms prms;
  prms.guid.FromString("ffeeddccbbaa99887766554433221100");
  prms.stunAddresses = {"s1", "s2"};
  prms.tcpRelayAddresses = {"t"};
  w->Send_SessionAlloc("abc", Guid(), true);
  w->Send_SessionAlloc("abc", Guid(), false);
  w->Send_SessionInvite("abc", Guid(), "SD", prms, true);
  w->Send_SessionDecline("abc", Guid(), "D", true);
  w->Send_SessionAccept("abc", Guid(), "A", false);
  w->Send_TransportMsg("abc", Guid(), "T");
  ASSERT_EQ(6u, conn.sent.size());
  EXPECT_EQ(Bytes({0x09, 0, 0, 0, 0x03, 0, 0, 0, 'a', 'b', 'c'}), conn.sent[0].bytes);
  EXPECT_EQ("", conn.sent[1].bytes);
  const int kinds[] = {10, 10, 11, 12, 12, 12};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(kinds[i], conn.sent[i].kind);
    EXPECT_FALSE(conn.sent[i].last);  // the decline too
  }
  // Offer: peer, random, 8, then the list (everything after the random number).
  const std::string& offer = conn.sent[2].bytes;
  const std::string inner = Le(5) + TStr(std::string(reinterpret_cast<const char*>(prms.guid.data()), 16)) + TStr("") +
                            TStr("s1;s2") + TStr("") + TStr("t");
  EXPECT_EQ(TStr("abc"), offer.substr(0, 7));
  EXPECT_EQ(Le(8) + TList({Le(1), GuidBytes(), Le(2), inner, "SD"}), offer.substr(11));
  EXPECT_EQ(TStr("abc") + Le(0), conn.sent[3].bytes.substr(0, 11));
  EXPECT_EQ(Le(8) + TList({Le(1), GuidBytes(), Le(1), Le(0), "D"}), conn.sent[3].bytes.substr(15));
  EXPECT_EQ(Le(8) + TList({Le(1), GuidBytes(), Le(1), Le(0), "A"}), conn.sent[4].bytes.substr(15));
  EXPECT_EQ(Le(8) + TList({Le(1), GuidBytes(), Le(3), "T"}), conn.sent[5].bytes.substr(15));

  // What the writer sends reads back as the peer's event.
  const struct {
    size_t sent;
    int type, declineEx;
    const char* data;
  } back[] = {{2, 1, -1, "SD"}, {3, 3, 0, "D"}, {4, 2, -1, "A"}, {5, 5, -1, "T"}};
  for (const auto& b : back) {
    SCOPED_TRACE(b.sent);
    Records r;
    ASSERT_TRUE(r.Read(conn.sent[b.sent].bytes, 1, conn.sent[b.sent].kind));
    EXPECT_EQ(b.type, r[0].type);
    EXPECT_EQ(b.declineEx, r[0].declineEx);
    EXPECT_EQ(b.data, r[0].signalingData);
    EXPECT_EQ("abc", r[0].peer);
    EXPECT_EQ(kGuidText, r[0].guid.ToString());
    if (b.type == 1) {
      EXPECT_TRUE(r[0].video);
      EXPECT_EQ(prms.guid, r[0].allocPrms.guid);
      EXPECT_EQ(prms.stunAddresses, r[0].allocPrms.stunAddresses);
      EXPECT_TRUE(r[0].allocPrms.udpRelayAddresses.empty());
      EXPECT_EQ(prms.tcpRelayAddresses, r[0].allocPrms.tcpRelayAddresses);
    }
  }
}

std::string Ack(uint32_t status, const std::string& list) { return TStr("bob") + Le(status) + Le(77) + Le(8) + list; }

TEST(TarnReaderTest, AcknowledgementsAndHostilePackets) {
  const std::string g = GuidBytes();
  const struct {
    std::string packet;
    int kind, type, declineEx;
    bool video;
    const char* data;
  } cases[] = {
      {Ack(1, TList({Le(1), g, Le(2), Le(0), "sd"}) + "trailing"), 12, 2, -1, true, "sd"},
      {Ack(1, TList({Le(1), g, Le(1), Le(0)})), 12, 2, -1, false, ""},
      {Ack(1, TList({Le(1), g, Le(3), "tm"})), 12, 5, -1, false, "tm"},
      {Ack(0, TList({Le(1), g})), 12, 3, 0, false, ""},
      {Ack(8, TList({Le(1), g, Le(1), Le(0), "b"})), 12, 3, 2, false, "b"},
      {Ack(9, TList({Le(1), g})), 12, 3, 1, false, ""},
      {Ack(3, TList({Le(1), g})), 12, 3, 3, false, ""},
      {Ack(4, TList({Le(1), g})), 12, 3, 4, false, ""},
      {Ack(6, TList({Le(1), g})), 12, 3, 5, false, ""},
      // Refused: status 10, code 4, a short GUID, T past the end, entries past T,
      // T below 4, the field that must be 8, a string past the end, a wrong kind.
      {Ack(10, TList({Le(1), g})), 12, -1, 0, false, ""},
      {Ack(1, TList({Le(1), g, Le(4), Le(0)})), 12, -1, 0, false, ""},
      {Ack(0, TList({Le(1), g.substr(1)})), 12, -1, 0, false, ""},
      {Ack(0, TList({Le(1), g}, 1000)), 12, -1, 0, false, ""},
      {Ack(0, TList({Le(1), g}, 20) + std::string(40, 'x')), 12, -1, 0, false, ""},
      {Ack(0, Le(3) + Le(0) + std::string(8, 'x')), 12, -1, 0, false, ""},
      {TStr("bob") + Le(0) + Le(77) + Le(9) + TList({Le(1), g}), 12, -1, 0, false, ""},
      {Le(1000) + "bob", 12, -1, 0, false, ""},
      {Ack(0, TList({Le(1), g})), 11, -1, 0, false, ""},
      {Ack(0, TList({Le(1), g})), 13, -1, 0, false, ""},
      {"", 12, -1, 0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.packet));
    Records r;
    ASSERT_EQ(c.type != -1, r.Read(c.packet, 1, c.kind));
    if (c.type == -1) {
      EXPECT_EQ(0u, r.size());
      continue;
    }
    EXPECT_EQ(c.type, r[0].type);
    EXPECT_EQ(c.declineEx, r[0].declineEx);
    EXPECT_EQ(c.video, r[0].video);
    EXPECT_EQ(c.data, r[0].signalingData);
    EXPECT_EQ("bob", r[0].peer);
  }
}

TEST(TarnReaderTest, HeaderAllocationAndOffers) {
  const std::string body = Ack(0, TList({Le(1), GuidBytes()}));
  auto header = [](uint32_t timeMarker) {
    return Bytes({0xEF, 0xBE, 0xAD, 0xDE}) + std::string(24, 'h') + Le(timeMarker) + Le(1234567) + std::string(8, 't');
  };
  Records timed;
  ASSERT_TRUE(timed.Read(header(0xEFBECEFA) + body, 1, 12));
  EXPECT_EQ(1234567u, timed[0].timestamp);
  Records local;
  ASSERT_TRUE(local.Read(header(0xEFBECEFB) + body, 1, 12));
  EXPECT_GT(local[0].timestamp, 1700000000u);
  Records shortHeader;
  EXPECT_FALSE(shortHeader.Read(header(0).substr(0, 43), 1, 12));

  const std::string id = GuidBytes();
  Records alloc;
  ASSERT_TRUE(alloc.Read(TStr(id) + TStr("x") + TStr("a;b") + TStr("u") + TStr("") + TStr("e;"), 1, 10, "+49"));
  EXPECT_EQ(0, alloc[0].type);
  EXPECT_EQ(kGuidText, alloc[0].allocPrms.guid.ToString());
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), alloc[0].allocPrms.stunAddresses);
  EXPECT_EQ((std::vector<std::string>{"e", ""}), alloc[0].allocPrms.extraAddresses);
  EXPECT_EQ("+49", alloc[0].allocPrms.pstnPeer);
  Records five;
  ASSERT_TRUE(five.Read(TStr(id) + TStr("x") + TStr("a") + TStr("u") + TStr("t"), 1, 10));
  EXPECT_TRUE(five[0].allocPrms.extraAddresses.empty());
  EXPECT_EQ("", five[0].allocPrms.pstnPeer);
  Records shortId;
  EXPECT_FALSE(shortId.Read(TStr(id.substr(1)) + TStr("x") + TStr("a") + TStr("u") + TStr("t"), 1, 10));

  const std::string inner3 = Le(3) + TStr(id) + TStr("") + TStr("s");
  const std::string inner5 = Le(5) + TStr(id) + TStr("") + TStr("s") + TStr("u") + TStr("t");
  auto offer = [&](const std::string& inner, uint32_t media) {
    return TStr("alice") + Le(1) + Le(8) + TList({Le(1), GuidBytes(), Le(media), inner});
  };
  Records audio;
  ASSERT_TRUE(audio.Read(offer(inner5, 1), 1, 11));
  EXPECT_FALSE(audio[0].video);
  EXPECT_EQ("", audio[0].signalingData);
  Records video;
  ASSERT_TRUE(video.Read(offer(inner5, 2), 1, 11));
  EXPECT_TRUE(video[0].video);
  Records three;
  EXPECT_FALSE(three.Read(offer(inner3, 2), 1, 11));
  Records lying;  // the inner count promises more strings than it holds
  EXPECT_FALSE(lying.Read(offer(Le(9) + inner5.substr(4), 2), 1, 11));
}

TEST(FennetWriterTest, PacketsAndTheirReadBack) {
  FakeConnection conn;
  std::unique_ptr<voip2::ProtocolWriter> w(voip2::ProtocolWriter::CreateProtocolWriter(3, conn, "me"));
  ASSERT_NE(nullptr, w);
  const std::string video(reinterpret_cast<const char*>(voip2::WebRtc_Video_Capability), 16);
  const std::string audio(reinterpret_cast<const char*>(voip2::WebRtc_Audio_Capability), 16);
  im::SessionAllocPrms prms;
  prms.stunAddresses = {"s1", "s2"};
  prms.tcpRelayAddresses = {"t"};
  w->Send_SessionDecline("abc", Guid(), "", true);
  w->Send_SessionInvite("abc", Guid(), "SD", prms, false);
  w->Send_SessionAccept("abc", Guid(), "A", false);
  w->Send_SessionDecline("abc", Guid(), "x", false);
  w->Send_TransportMsg("abc", Guid(), "T");
  w->Send_SessionAlloc("+1 2", im::SessionGuid(), true);
  w->Send_SessionAlloc("bob", Guid(), false);
  // Refused, never cut: a peer id over 255 bytes, a value over 65535 bytes.
  w->Send_TransportMsg(std::string(300, 'p'), Guid(), "T");
  w->Send_TransportMsg("abc", Guid(), std::string(65536, 's'));
  ASSERT_EQ(7u, conn.sent.size());
  const std::string head = Bytes({3, 'a', 'b', 'c'}) + Be(1);
  EXPECT_EQ(head + video + GuidBytes() + Be(7), conn.sent[0].bytes);
  EXPECT_EQ(head + audio + GuidBytes() + Be(1) + Be16(1) + Be16(5) + "s1;s2" + Be16(3) + Be16(1) + "t" + Be16(4) +
                Be16(2) + "SD",
            conn.sent[1].bytes);
  EXPECT_EQ(head + video + GuidBytes() + Be(2) + Be16(4) + Be16(1) + "A", conn.sent[2].bytes);
  EXPECT_EQ(head + video + GuidBytes() + Be(3) + Be16(4) + Be16(1) + "x", conn.sent[3].bytes);
  EXPECT_EQ(head + video + GuidBytes() + Be(8) + Be16(4) + Be16(1) + "T", conn.sent[4].bytes);
  EXPECT_EQ("t=%2B1+2&type=pstn", conn.sent[5].bytes);
  EXPECT_EQ(std::string("guidSession=") + kGuidText + "&t=bob&type=voip", conn.sent[6].bytes);
  const int kinds[] = {22, 22, 22, 22, 22, 21, 20};
  const bool last[] = {true, false, false, true, false, false, false};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(kinds[i], conn.sent[i].kind) << i;
    EXPECT_EQ(last[i], conn.sent[i].last) << i;
  }

  // Delivered with a sender block of two TLVs in place of the recipient.
  const struct {
    size_t sent;
    int type, declineEx;
    bool video;
    const char* data;
  } back[] = {{0, 3, 2, true, ""}, {1, 1, -1, false, "SD"}, {2, 2, -1, true, "A"}, {3, 3, 0, true, "x"},
              {4, 5, -1, true, "T"}};
  for (const auto& b : back) {
    SCOPED_TRACE(b.sent);
    const std::string packet = Bytes({5}) + "alice" + Be16(0) + Be16(2) + Be16(9) + Be16(2) + "zz" + Be16(10) +
                               Be16(0) + conn.sent[b.sent].bytes.substr(4);
    Records r;
    ASSERT_TRUE(r.Read(packet, 3, 21));
    EXPECT_EQ(b.type, r[0].type);
    EXPECT_EQ(b.declineEx, r[0].declineEx);
    EXPECT_EQ(b.video, r[0].video);
    EXPECT_EQ(b.data, r[0].signalingData);
    EXPECT_EQ("alice", r[0].peer);
    EXPECT_EQ(kGuidText, r[0].guid.ToString());
    if (b.type == 1) {
      EXPECT_EQ(Guid(), r[0].allocPrms.guid);
      EXPECT_EQ(prms.stunAddresses, r[0].allocPrms.stunAddresses);
      EXPECT_EQ(prms.tcpRelayAddresses, r[0].allocPrms.tcpRelayAddresses);
    }
  }
}

TEST(FennetReaderTest, HostilePackets) {
  const std::string cap(reinterpret_cast<const char*>(voip2::WebRtc_Audio_Capability), 16);
  auto packet = [&](const std::string& sender, const std::string& block, uint32_t kind, const std::string& rest) {
    return sender + block + Be(1) + cap + GuidBytes() + Be(kind) + rest;
  };
  const std::string alice = Bytes({5}) + "alice";
  const std::string none = Be16(0) + Be16(0);
  const struct {
    std::string packet;
    int type;
    const char* data;
  } cases[] = {
      {packet(alice, none, 2, ""), 2, ""},
      {packet(alice, none, 9, Be16(4) + Be16(3) + "abc"), 3, "abc"},
      {packet(alice, none, 1, Be16(7) + Be16(1) + "q" + Be16(4) + Be16(5) + "12345" + "z"), 1, "12345"},
      {packet(alice, none, 1, Be16(1) + Be16(4) + std::string("a\0;b", 4)), 1, ""},
      {packet(alice, none, 3, Be16(5) + Be16(1) + "q"), 3, ""},  // unreadable data: decodes without
      {packet(alice, none, 8, ""), -1, ""},
      {packet(alice, none, 8, Be16(4) + Be16(9) + "abc"), -1, ""},
      {packet(alice, none, 4, Be16(4) + Be16(1) + "a"), -1, ""},
      {packet(Bytes({0}), none, 2, ""), -1, ""},
      {packet(Bytes({9}) + "alice", none, 2, ""), -1, ""},
      {packet(alice, Be16(0) + Be16(1) + Be16(1) + Be16(500) + "x", 2, ""), -1, ""},
      {packet(alice, none, 1, Be16(1) + Be16(9) + "s"), -1, ""},
      {packet(alice, none, 2, "").substr(0, 30), -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.packet));
    Records r;
    ASSERT_EQ(c.type != -1, r.Read(c.packet, 3, 21));
    if (c.type == -1) continue;
    EXPECT_EQ(c.type, r[0].type);
    EXPECT_EQ(c.data, r[0].signalingData);
    EXPECT_FALSE(r[0].video);
  }
  Records stun;
  ASSERT_TRUE(stun.Read(packet(alice, none, 1, Be16(1) + Be16(4) + std::string("a;\0b", 4)), 3, 21));
  EXPECT_EQ((std::vector<std::string>{"a", ""}), stun[0].allocPrms.stunAddresses);
  Records other;
  EXPECT_FALSE(other.Read(packet(alice, none, 2, ""), 3, 22));
}

}  // namespace binary_test
