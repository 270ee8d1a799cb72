#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "signalling/native_protocol.h"
#include "signalling/protocol_rw.h"
#include "protocol_test_support.h"

namespace {

using voip2::ProtocolReaderResult;
using voip2_test::FakeConnection;
using voip2_test::Records;

const char kGuid[] = "00112233445566778899aabbccddeeff";

TEST(ProtocolWriterTest, FactoryAndNativeMessages) {
  FakeConnection conn;
  EXPECT_EQ(nullptr, voip2::ProtocolWriter::CreateProtocolWriter(4, conn, "me"));
  EXPECT_EQ(nullptr, voip2::ProtocolWriter::CreateProtocolWriter(-1, conn, "me"));
  std::unique_ptr<voip2::ProtocolWriter> w(voip2::ProtocolWriter::CreateProtocolWriter(2, conn, "me@x"));
  ASSERT_NE(nullptr, w);

  im::SessionGuid guid;
  guid.FromString(kGuid);
  im::SessionAllocPrms prms;
  prms.stunAddresses = {"must-not-travel:1"};
  w->Send_SessionAlloc("bob", im::SessionGuid(), true);
  w->Send_SessionAlloc("bob", guid, false);
  w->Send_SessionInvite("bob", guid, "{\"timeoutSec\":60}\n", prms, false);
  w->Send_SessionDecline("bob", guid, "", true);
  w->Send_SessionDecline("bob", guid, "", false);
  w->Send_SessionAccept("bob", guid, "", true);
  w->Send_TransportMsg("bob", guid, "d");

  const std::string g = std::string("\"sessionGuid\":\"") + kGuid + "\"";
  const std::vector<std::pair<std::string, bool>> expected = {
      {"{\"type\":\"ice_config_request\",\"user_id\":\"bob\"}\n", false},
      {"{" + g + ",\"type\":\"ice_config_request\",\"user_id\":\"bob\"}\n", false},
      {"{" + g + ",\"signaling_data\":\"{\\\"timeoutSec\\\":60}\\n\",\"type\":\"invite\",\"user_id\":\"bob\","
                 "\"video\":false}\n",
       false},
      {"{" + g + ",\"signaling_data\":\"\",\"subtype\":\"busy\",\"type\":\"decline\",\"user_id\":\"bob\"}\n", true},
      {"{" + g + ",\"signaling_data\":\"\",\"type\":\"decline\",\"user_id\":\"bob\"}\n", true},
      {"{" + g + ",\"signaling_data\":\"\",\"type\":\"accept\",\"user_id\":\"bob\",\"video\":true}\n", false},
      {"{" + g + ",\"signaling_data\":\"d\",\"type\":\"transport_msg\",\"user_id\":\"bob\"}\n", false},
  };
  ASSERT_EQ(expected.size(), conn.sent.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].first, conn.sent[i].bytes);
    EXPECT_EQ(expected[i].second, conn.sent[i].last);
    EXPECT_EQ(30, conn.sent[i].kind);
    EXPECT_EQ("me@x", conn.sent[i].account);
    EXPECT_EQ("bob", conn.sent[i].peer);
  }
  EXPECT_EQ("30303030303030303030303030303030", conn.sent[0].guid);
  EXPECT_EQ(kGuid, conn.sent[2].guid);
}

TEST(NativeReaderTest, MessageTypesAndDeclineReasons) {
  const std::string tail = std::string(",\"user_id\":\"alice\",\"sessionGuid\":\"") + kGuid + "\"";
  const struct {
    std::string text;
    bool ok;
    int type;
    int declineEx;
    bool video;
  } cases[] = {
      {"{\"type\":\"invite\",\"video\":true,\"signaling_data\":\"sd\"" + tail + "}", true, 1, -1, true},
      {"{\"type\":\"accept\",\"video\":false" + tail + "}", true, 2, -1, false},
      {"{\"type\":\"invite\"" + tail + "}", false, 0, 0, false},  // "video" is required
      {"{\"type\":\"accept\",\"video\":\"true\"" + tail + "}", true, 2, -1, true},
      {"{\"type\":\"decline\"" + tail + "}", true, 3, 0, false},
      {"{\"type\":\"decline\",\"subtype\":\"busy\"" + tail + "}", true, 3, 2, false},
      {"{\"type\":\"decline\",\"subtype\":\"handled_by_another_instance\"" + tail + "}", true, 3, 1, false},
      {"{\"type\":\"decline\",\"subtype\":\"missed\"" + tail + "}", true, 6, 0, false},
      {"{\"type\":\"transport_msg\"" + tail + "}", true, 5, -1, false},
      {"{\"type\":\"accept\",\"video\":false,\"user_id\":\"\",\"sessionGuid\":\"" + std::string(kGuid) + "\"}",
       false, 0, 0, false},  // names no peer
      {"{\"type\":\"ringing\"" + tail + "}", true, 4, -1, false},
      {"{\"type\":\"ice_config_request\"" + tail + "}", true, -1, -1, false},
      {"{\"type\":\"something_new\"" + tail + "}", true, -1, -1, false},
      {"{\"user_id\":\"alice\",\"sessionGuid\":\"00\"}", false, 0, 0, false},
      {std::string("{\"type\":\"ringing\",\"sessionGuid\":\"") + kGuid + "\"}", false, 0, 0, false},
      {"{\"type\":\"ringing\",\"user_id\":\"alice\"}", false, 0, 0, false},
      {"", false, 0, 0, false},
      {"not json", false, 0, 0, false},
      {"{}", false, 0, 0, false},
      {"[]", false, 0, 0, false},
      {"[1]", true, 0, 0, false},  // an array is understood even when no element decodes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Records r;
    EXPECT_EQ(c.ok, r.Read(c.text));
    if (!c.ok || c.text[0] == '[') {
      EXPECT_TRUE(r.list.empty());
      continue;
    }
    ASSERT_EQ(1u, r.list.size());
    EXPECT_EQ(c.type, r[0].type);
    EXPECT_EQ(c.declineEx, r[0].declineEx);
    EXPECT_EQ(c.video, r[0].video);
    EXPECT_EQ("alice", r[0].peer);
    EXPECT_EQ(kGuid, r[0].guid.ToString());
    EXPECT_TRUE(r[0].allocPrms.guid.IsGuidZero());
  }
}

TEST(NativeReaderTest, ArraysKeepGoodElementsAndTheKindIsIgnored) {
  Records r;
  const std::string text = std::string("[{\"type\":\"ringing\",\"sessionGuid\":\"") + kGuid +
                           "\"},{\"type\":\"ringing\",\"user_id\":\"carol\",\"sessionGuid\":\"ab\"},7,[{}]]";
  EXPECT_TRUE(r.Read(text, voip2::AccountType_Native, voip2::VoipIncomingMsg_TarnAck));
  ASSERT_EQ(1u, r.list.size());
  EXPECT_EQ("carol", r[0].peer);
  EXPECT_EQ("ab000000000000000000000000000000", r[0].guid.ToString());

  // Records already in the list stay; other account types decode nothing here.
  EXPECT_FALSE(r.Read(text, voip2::AccountType_Tarn, 30));
  EXPECT_FALSE(r.Read(text, 7, 30));
  EXPECT_EQ(1u, r.list.size());
}

struct IceCase {
  const char* servers;  // the "ice_servers" value
  bool ok;
  std::vector<std::string> stun, udp, tcp;
  const char* username;
  const char* credential;
};

TEST(NativeReaderTest, IceConfiguration) {
  const IceCase cases[] = {
      {R"([{"urls":"turn:10.0.0.1:3478?transport=udp"}])", false, {}, {}, {}, "", ""},
      {R"([{"urls":"turn:10.0.0.1:3478?transport=udp","username":"u"}])", true, {}, {"10.0.0.1:3478"}, {}, "u", ""},
      {R"([{"urls":["turn:10.0.0.1:3478","turn:h?transport=udp&x=1","stun:10.0.0.2:3478?transport=tcp",
                    "turn:t.example:443?transport=tcp","turn:x?transport=","turn:y?a","stun:z?","nocolon",
                    "stun:","ftp:a:1"],
          "username":"u","credentialType":"password","credential":"c"}])",
       true, {"10.0.0.2:3478", "z", ""}, {}, {"t.example:443"}, "u", "c"},
      // "oauth" skips the URLs but replaces the user name.
      {R"([{"urls":"stun:a:1","username":"first"},{"urls":"stun:b:1","username":"second","credentialType":"oauth"}])",
       true, {"a:1"}, {}, {}, "second", ""},
      // "password" without a credential skips the entry; a later entry without a name clears the stored name.
      {R"([{"urls":"turn:r:1?transport=udp","username":"u","credentialType":"password"},
           {"urls":"stun:s:1"}])",
       true, {"s:1"}, {}, {}, "", ""},
      // The credential survives a later entry without one, so the relay keeps usable credentials.
      {R"([{"urls":"turn:r:1?transport=udp","username":"u","credentialType":"password","credential":"c"},
           {"urls":"stun:s:1"}])",
       true, {"s:1"}, {"r:1"}, {}, "", "c"},
      {R"([{"urls":"turn:r:1?transport=udp","credentialType":"password","credential":"c"}])", true, {}, {"r:1"}, {},
       "", "c"},
      // Malformed entries are skipped one by one.
      {R"([5,{"username":"u"},{"urls":["stun:a:1",3]},{"urls":{}},{"urls":[]},{"urls":"stun:ok:1"}])", true,
       {"ok:1"}, {}, {}, "", ""},
      {R"("not an array")", true, {}, {}, {}, "", ""},
  };
  for (const IceCase& c : cases) {
    SCOPED_TRACE(c.servers);
    Records r;
    const std::string text = std::string("{\"type\":\"ice_configuration\",\"user_id\":\"srv\",\"sessionGuid\":\"") +
                             kGuid + "\",\"ice_servers\":" + c.servers + "}";
    EXPECT_EQ(c.ok, r.Read(text));
    if (!c.ok) continue;
    ASSERT_EQ(1u, r.list.size());
    const im::SessionAllocPrms& p = r[0].allocPrms;
    EXPECT_EQ(7, r[0].type);
    EXPECT_EQ(kGuid, p.guid.ToString());
    EXPECT_EQ(c.stun, p.stunAddresses);
    EXPECT_EQ(c.udp, p.udpRelayAddresses);
    EXPECT_EQ(c.tcp, p.tcpRelayAddresses);
    EXPECT_EQ(c.username, p.iceUsername);
    EXPECT_EQ(c.credential, p.iceCredential);
  }
  // Without "ice_servers" the configuration is an empty server list.
  Records r;
  EXPECT_TRUE(r.Read(std::string("{\"type\":\"ice_configuration\",\"user_id\":\"s\",\"sessionGuid\":\"") + kGuid +
                     "\"}"));
}

TEST(ProtocolReaderResultTest, InitialValuesAndStableLorrowOrder) {
  ProtocolReaderResult r;
  EXPECT_EQ(-1, r.type);
  EXPECT_EQ(-1, r.declineEx);
  EXPECT_FALSE(r.fromPush);
  EXPECT_TRUE(r.guid.IsGuidZero());

  std::vector<ProtocolReaderResult> events(3);
  events[0].seqNum = 7;
  events[0].peer = "first";
  events[1].seqNum = 5;
  events[2].seqNum = 7;
  events[2].peer = "second";
  voip2::ProtocolReaderResults list;
  for (auto& e : events) list.push_back(&e);
  list.sort(voip2::lorrowMessageLT);  // std::list::sort is stable
  std::vector<std::string> order;
  for (auto* e : list) order.push_back(std::to_string(e->seqNum) + e->peer);
  EXPECT_EQ((std::vector<std::string>{"5", "7first", "7second"}), order);

  ProtocolReaderResult big, small;
  big.seqNum = 0x80000000u;
  small.seqNum = 1;
  EXPECT_TRUE(voip2::lorrowMessageLT(&small, &big));
}

TEST(ProtocolBuffersTest, BinaryFamiliesFixTheirByteOrder) {
  voip2::TarnByteBuffer tarn;
  voip2::FennetByteBuffer fennet;
  tarn.WriteUInt32(0x01020304);
  fennet.WriteUInt32(0x01020304);
  EXPECT_EQ(std::string("\x04\x03\x02\x01", 4), std::string(tarn.Data(), tarn.Length()));
  EXPECT_EQ(std::string("\x01\x02\x03\x04", 4), std::string(fennet.Data(), fennet.Length()));
  voip2::FennetByteBuffer in(fennet.Data(), fennet.Length());
  uint16_t high = 0;
  ASSERT_TRUE(in.ReadUInt16(&high));
  EXPECT_EQ(0x0102, high);

  voip2::HttpHash hash{{"b", "2"}, {"B", "1"}, {"a", "3"}};
  std::string keys;
  for (const auto& kv : hash) keys += kv.first;
  EXPECT_EQ("Bab", keys);
}

}  // namespace
