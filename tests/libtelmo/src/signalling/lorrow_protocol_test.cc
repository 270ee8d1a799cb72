#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "protocol_test_support.h"
#include "signalling/lorrow_protocol.h"
#include "signalling/session_alloc.h"

namespace lorrow_test {

using voip2::ProtocolReaderResult;
using voip2_test::FakeConnection;
using voip2_test::Records;

const char kGuid[] = "00112233445566778899aabbccddeeff";
const char kVideoCap[] = "094613514c7f11d18222444553540000";
const char kAudioCap[] = "094613504c7f11d18222444553540000";

class ChatSuffix {
 public:
  explicit ChatSuffix(const char* suffix) { config::current()->callGroupChatSuffix.set(suffix); }
  ~ChatSuffix() { config::current()->callGroupChatSuffix.set(""); }
};

TEST(HttpHashTest, EncodesValuesOnlyInKeyOrder) {
  voip2::HttpHash hash;
  hash["z"] = "a b&c\xC3~*-_.!'()/=+%";
  hash["a k"] = std::string("cut\0here", 8);
  hash["m"] = "";
  std::string out = "prefix:";
  hash.GetEncodedString(out);
  EXPECT_EQ("prefix:a k=cut&m=&z=a+b%26c%C3~*-_.!'()%2F%3D%2B%25", out);
}

TEST(LorrowWriterTest, RequestPerOperationAndPeerKind) {
  ChatSuffix suffix("@chat.example");
  FakeConnection conn;
  std::unique_ptr<voip2::ProtocolWriter> w(voip2::ProtocolWriter::CreateProtocolWriter(0, conn, "me"));
  ASSERT_NE(nullptr, w);
  im::SessionGuid guid;
  guid.FromString(kGuid);
  im::SessionAllocPrms prms;
  prms.stunAddresses = {"1.2.3.4:3478", "5.6.7.8:3478"};
  prms.udpRelayAddresses = {"9.9.9.9:3478"};
  const std::string chat = "42@chat.example";

  w->Send_SessionAlloc("+123", im::SessionGuid(), true);
  w->Send_SessionAlloc("bob", guid, false);
  w->Send_SessionInvite("bob", guid, "{\"a\":1}", prms, false);
  w->Send_SessionInvite(chat, guid, "sd", prms, true);
  w->Send_SessionDecline("bob", guid, "", true);
  w->Send_SessionDecline("bob", guid, "x y", false);
  w->Send_SessionDecline(chat, guid, "", false);
  w->Send_SessionAccept(chat, guid, "", false);
  w->Send_TransportMsg("bob", guid, "t");
  w->Send_TransportMsg(chat, guid, "t");

  const std::string g = std::string("guidSession=") + kGuid + "&";
  const struct {
    std::string text;
    int kind;
    bool last;
  } expected[] = {
      {"t=%2B123&type=pstn", 0, false},
      {g + "t=bob&type=voip", 0, false},
      {g + "signalling_json=%7B%22a%22%3A1%7D&stun_ip_list=1.2.3.4%3A3478%3B5.6.7.8%3A3478&subtype=INVITE&t=bob&"
           "tcp_relay_ip_list=&udp_relay_ip_list=9.9.9.9%3A3478&uuidCapability=" + kAudioCap + "&version=1",
       1, false},
      {"signalling_json=sd&subtype=VCHAT_INVITE&t=42%40chat.example&version=1", 2, false},
      {g + "signalling_json=&subtype=BUSY&t=bob&uuidCapability=" + kVideoCap + "&version=1", 1, true},
      {g + "signalling_json=x+y&subtype=DECLINE&t=bob&uuidCapability=" + kVideoCap + "&version=1", 1, true},
      {"signalling_json=&subtype=VCHAT_DECLINE&t=42%40chat.example&version=1", 2, true},
      {g + "signalling_json=&subtype=ACCEPT&t=42%40chat.example&uuidCapability=" + kAudioCap + "&version=1", 1,
       false},
      {g + "signalling_json=t&subtype=SIGNALLING_DATA&t=bob&uuidCapability=" + kVideoCap + "&version=1", 1, false},
      {"signalling_json=t&subtype=VCHAT_SIGNALLING_DATA&t=42%40chat.example&version=1", 2, false},
  };
  ASSERT_EQ(std::size(expected), conn.sent.size());
  for (size_t i = 0; i < conn.sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].text, conn.sent[i].bytes);
    EXPECT_EQ(expected[i].kind, conn.sent[i].kind);
    EXPECT_EQ(expected[i].last, conn.sent[i].last);
    EXPECT_EQ("me", conn.sent[i].account);
  }
}

TEST(LorrowWriterTest, ChatSuffixMustBeginWithAt) {
  ChatSuffix suffix("chat");
  FakeConnection conn;
  voip2::LorrowProtocolWriter w(conn, "me");
  w.Send_TransportMsg("42chat", im::SessionGuid(), "");
  ASSERT_EQ(1u, conn.sent.size());
  EXPECT_EQ(1, conn.sent[0].kind);
}

std::string Event(unsigned seq, const std::string& eventData, const char* type = "webrtcMsg") {
  return "{\"seqNum\":" + std::to_string(seq) + ",\"type\":\"" + type + "\",\"eventData\":" + eventData + "}";
}

std::string Data(const std::string& subtype, const std::string& members, const char* from = "alice") {
  return std::string("{\"source\":{\"kelId\":\"") + from + "\"},\"timestamp\":1700000000,\"subtype\":\"" + subtype +
         "\"" + members + "}";
}

std::string List(const std::vector<std::string>& events, const char* url = "https://api.example/fetch?a=1&kelsid=S7&b") {
  std::string text = std::string("{\"response\":{\"statusCode\":200,\"data\":{\"fetchBaseURL\":\"") + url +
                     "\",\"events\":[";
  for (size_t i = 0; i < events.size(); ++i) text += (i ? "," : "") + events[i];
  return text + "]}}}";
}

TEST(LorrowReaderTest, SubtypeTable) {
  const std::string g = std::string(",\"guidSession\":\"") + kGuid + "\"";
  const std::string invite = g + ",\"stun_ip_list\":\"s1;s2\",\"tcp_relay_ip_list\":\"\",\"udp_relay_ip_list\":\"u;\","
                                 "\"uuidCapability\":\"" + kVideoCap + "\",\"signalling_json\":\"SD\"";
  const struct {
    std::string data;
    int type, declineEx;
    bool video;
  } cases[] = {
      {Data("INVITE", invite), 1, -1, true},
      {Data("ACCEPT", g + ",\"uuidCapability\":\"" + kAudioCap + "\""), 2, -1, false},
      {Data("ACCEPT", g), -1, 0, false},  // capability missing: skipped
      {Data("RINGING", g), 4, -1, false},
      {Data("DECLINE", g), 3, 0, false},
      {Data("BUSY", g + ",\"subtypeEx\":\"MISSED_CALL\""), 6, 2, false},
      {Data("HANDLED_BY_ANOTHER_INSTANCE", g), 3, 1, false},
      {Data("INCOMPATIBLE_VERSION", g), 3, 3, false},
      {Data("NO_HARDWARE", g + ",\"subtypeEx\":\"OTHER\""), 3, 4, false},
      {Data("ERROR", g), 3, 5, false},
      {Data("ERROR", ""), -1, 0, false},  // no GUID: skipped
      {Data("SIGNALLING_DATA", g), 5, -1, false},
      {Data("VCHAT_ACCEPT", "", "77@c"), 2, -1, false},
      {Data("VCHAT_DECLINE", ",\"subtypeEx\":\"MISSED_CALL\"", "77@c"), 3, -1, false},
      {Data("VCHAT_SIGNALLING_DATA", "", "77@c"), 5, -1, false},
      {Data("VCHAT_INVITE", ""), -1, 0, false},
      {"{\"timestamp\":1,\"subtype\":\"RINGING\"" + g + "}", -1, 0, false},  // no source
      {Data("INVITE", invite, ""), -1, 0, false},  // names no peer: no offer from nobody
      {Data("RINGING", g, ""), -1, 0, false},
      {Data("VCHAT_ACCEPT", "", ""), -1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    Records r;
    EXPECT_TRUE(r.Read(List({Event(4, c.data)}), 0, 0));
    EXPECT_EQ("S7", r.session);
    if (c.type == -1) {
      EXPECT_EQ(0u, r.size());
      continue;
    }
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(c.type, r[0].type);
    EXPECT_EQ(c.declineEx, r[0].declineEx);
    EXPECT_EQ(c.video, r[0].video);
    EXPECT_EQ(4u, r[0].seqNum);
    EXPECT_EQ(1700000000u, r[0].timestamp);
    EXPECT_FALSE(r[0].fromPush);
    if (r[0].peer == "77@c") {
      im::SessionGuid chat;
      chat.FromChatId("77@c");
      EXPECT_EQ(chat, r[0].guid);
    } else {
      EXPECT_EQ("alice", r[0].peer);
      EXPECT_EQ(kGuid, r[0].guid.ToString());
    }
    if (c.type == 1) {
      EXPECT_EQ("SD", r[0].signalingData);
      EXPECT_EQ(r[0].guid, r[0].allocPrms.guid);
      EXPECT_EQ((std::vector<std::string>{"s1", "s2"}), r[0].allocPrms.stunAddresses);
      EXPECT_EQ((std::vector<std::string>{"u", ""}), r[0].allocPrms.udpRelayAddresses);
      EXPECT_TRUE(r[0].allocPrms.tcpRelayAddresses.empty());
    }
  }
}

TEST(LorrowReaderTest, SortsStablyAndSkipsForeignEvents) {
  const std::string g = std::string(",\"guidSession\":\"") + kGuid + "\"";
  Records r;
  EXPECT_TRUE(r.Read(List({Event(9, Data("RINGING", g)), Event(7, Data("SIGNALLING_DATA", g, "first")),
                           Event(1, Data("RINGING", g), "buddyList"), Event(3, Data("DECLINE", g)), "17",
                           Event(7, Data("SIGNALLING_DATA", g, "second")), Event(5, Data("RINGING", g))}),
                     0, 0));
  ASSERT_EQ(5u, r.size());
  const unsigned seqs[] = {3, 5, 7, 7, 9};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(seqs[i], r[i].seqNum);
  EXPECT_EQ("first", r[2].peer);
  EXPECT_EQ("second", r[3].peer);
}

TEST(LorrowReaderTest, BadListsGiveNothing) {
  const std::string ring = Event(1, Data("RINGING", std::string(",\"guidSession\":\"") + kGuid + "\""));
  const std::string bad[] = {
      "",
      "[]",
      "{\"response\":{\"statusCode\":500,\"data\":{\"fetchBaseURL\":\"http://h/p?kelsid=1\",\"events\":[" + ring + "]}}}",
      "{\"response\":{\"statusCode\":200,\"data\":{\"events\":[" + ring + "]}}}",
      "{\"response\":{\"statusCode\":200,\"data\":{\"fetchBaseURL\":\"http://h/p?kelsid=1\"}}}",
      "{\"response\":{\"data\":{\"fetchBaseURL\":\"http://h/p?kelsid=1\",\"events\":[" + ring + "]}}}",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    Records r;
    EXPECT_FALSE(r.Read(text, 0, 0));
    EXPECT_EQ(0u, r.size());
    EXPECT_EQ("", r.session);
  }
  // Kinds that are not the web family's read nothing.
  Records r;
  EXPECT_FALSE(r.Read(List({ring}), 0, 30));
  EXPECT_EQ(0u, r.size());
}

TEST(LorrowReaderTest, FetchSessionId) {
  const struct {
    const char* url;
    const char* id;  // null: none
  } cases[] = {
      {"https://h.example/f?kelsid=abc", "abc"},
      {"HTTP://h/f/g?x=1&kelsid=&y=2", ""},
      {"http://h/f?kelsid=a&kelsid=b", "a"},
      {"http://h/f?xkelsid=a", nullptr},
      {"http://h?kelsid=a", nullptr},
      {"ftp://h/f?kelsid=a", nullptr},
      {"http://h/f", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string id = "untouched";
    EXPECT_EQ(c.id != nullptr, voip2::LorrowReader::FetchSessionId(c.url, id));
    EXPECT_EQ(c.id ? c.id : "untouched", id);
  }
  // Events still come out when the URL has no session id.
  Records r;
  EXPECT_FALSE(r.Read(List({Event(2, Data("RINGING", std::string(",\"guidSession\":\"") + kGuid + "\""))},
                          "http://h/f"),
                      0, 0));
  EXPECT_EQ(1u, r.size());
}

std::string Reply(const std::string& data, const std::string& status = "200") {
  return "{\"response\":{\"statusCode\":" + status + ",\"data\":{" + data + "}}}";
}

TEST(SessionAllocTest, Replies) {
  const std::string six = std::string("\"guid\":\"") + kGuid +
                          "\",\"stun_addresses\":\"\",\"relay_udp_addresses\":\"u1;u2;\",\"relay_tcp_addresses\":"
                          "\"t1\",\"to\":\"+4930\"";
  const struct {
    std::string text;
    int type;  // -1: refused
    const char* pstn;
    const char* session;
  } cases[] = {
      {Reply(six + ",\"type\":\"voip\""), 0, "", nullptr},
      {Reply(six + ",\"type\":\"PSTN\""), 0, "+4930", nullptr},
      {Reply(six + ",\"type\":\"pstn\""), 0, "", nullptr},
      {Reply(six + ",\"type\":\"voip\",\"guidSession\":\"ffeeddccbbaa99887766554433221100\""), 7, "",
       "ffeeddccbbaa99887766554433221100"},
      {Reply(six + ",\"type\":\"voip\",\"guidSession\":\"\""), 0, "", nullptr},
      {Reply(six + ",\"type\":\"voip\"", "\"200\""), 0, "", nullptr},
      {Reply(six + ",\"type\":\"voip\"", "500"), -1, "", nullptr},
      {Reply(std::string("\"guid\":\"") + kGuid +
             "\",\"stun_addresses\":\"\",\"relay_udp_addresses\":\"\",\"relay_tcp_addresses\":\"\",\"type\":\"voip\""),
       -1, "", nullptr},
      {"{\"response\":{\"statusCode\":200,\"data\":\"x\"}}", -1, "", nullptr},
      {"not json", -1, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // (account type, kind) of every family that takes these replies.
    for (const auto& [account, kind] : {std::pair{0, 1}, {3, 20}}) {
      Records r;
      const bool ok = r.Read(c.text, account, kind);
      ASSERT_EQ(c.type != -1, ok);
      if (!ok) {
        EXPECT_EQ(0u, r.size());
        continue;
      }
      ASSERT_EQ(1u, r.size());
      EXPECT_EQ(c.type, r[0].type);
      EXPECT_EQ(0u, r[0].seqNum);
      EXPECT_EQ(c.pstn, r[0].allocPrms.pstnPeer);
      EXPECT_EQ(kGuid, r[0].allocPrms.guid.ToString());
      EXPECT_TRUE(r[0].allocPrms.stunAddresses.empty());
      EXPECT_EQ((std::vector<std::string>{"u1", "u2", ""}), r[0].allocPrms.udpRelayAddresses);
      EXPECT_EQ((std::vector<std::string>{"t1"}), r[0].allocPrms.tcpRelayAddresses);
      if (c.session)
        EXPECT_EQ(c.session, r[0].guid.ToString());
      else
        EXPECT_TRUE(r[0].guid.IsGuidZero());
    }
  }
}

}  // namespace lorrow_test
