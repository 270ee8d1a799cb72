// Runs the signalling parsers over truncated and corrupted messages. A
// fixed-seed mutator keeps every run identical; the sanitizer build turns
// any out-of-bounds read or undefined behaviour into a failure.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol_test_support.h"
#include "signalling/fennet_protocol.h"
#include "signalling/json_response_reader.h"
#include "signalling/lorrow_protocol.h"
#include "signalling/native_protocol.h"
#include "signalling/push_rw.h"
#include "signalling/relay_config.h"
#include "signalling/signaling_data.h"
#include "signalling/tarn_protocol.h"

namespace {

const char kGuid[] = "00112233445566778899aabbccddeeff";

// Well-formed messages for Exercise. The signalling data must stay at index 0, because WebSeeds
// and BinarySeeds take it from there to embed in their own messages.
std::vector<std::string> Seeds() {
  const std::string sd =
      "{\"audio\":{\"codecs\":[\"opus\",\"pcmu\"]},\"candidate\":[{\"generation\":0,\"ip\":\"10.0.0.1\",\"name\":"
      "\"audio_rtp\",\"network_name\":\"eth0\",\"password\":\"p\",\"port\":\"5000\",\"priority\":0.9,\"proto\":\"udp\","
      "\"type\":\"local\",\"username\":\"u\"}],\"fast_connect\":2,\"jb_flags\":3,\"mbm\":1,\"peerList\":[{\"audio\":"
      "true,\"confirmed\":true,\"email\":\"a@x\",\"invited_by\":\"h\",\"support_conf\":true,\"video\":false}],"
      "\"timeoutSec\":60,\"useragent\":{\"caps\":1,\"state\":3,\"ua_ver\":\"u\",\"voip_ver\":\"v\"},\"video\":{\"cap\":"
      "{\"cmpl\":-6,\"fps\":24,\"height\":720,\"width\":1280},\"codecs\":[\"H264\"]},\"zrtp-hash\":\"ab\",\"addMe\":"
      "{\"audio\":true,\"video\":false,\"timeoutSec\":5},\"invitedPeer\":{\"email\":\"i\",\"timeoutSec\":3},"
      "\"acceptedPeer\":{\"email\":\"e\",\"audio\":true,\"video\":true,\"support_conf\":false,\"timeoutSec\":1},"
      "\"removePeer\":{\"email\":\"r\"},\"confGUID\":\"" +
      std::string(kGuid) + "\"}\n";
  const std::string guid = std::string(",\"user_id\":\"bob\",\"sessionGuid\":\"") + kGuid + "\"";
  // Styling a string value yields it quoted and escaped, so the signalling JSON can sit inside
  // another message as text. The line break that toStyledString adds falls between tokens, where
  // JSON allows it.
  Json::Value escaped(sd);
  return {
      sd,
      "{\"type\":\"invite\",\"video\":true,\"signaling_data\":" + escaped.toStyledString() + guid + "}",
      "[{\"type\":\"decline\",\"subtype\":\"missed\"" + guid + "},{\"type\":\"accept\",\"video\":false" + guid + "}]",
      "{\"type\":\"ice_configuration\"" + guid +
          ",\"ice_servers\":[{\"urls\":[\"stun:10.0.0.2:3478\",\"turn:10.0.0.1:3478?transport=udp\","
          "\"turn:t:443?transport=tcp\"],\"username\":\"u\",\"credentialType\":\"password\",\"credential\":\"c\"},"
          "{\"urls\":\"turn:x?transport=udp\",\"credentialType\":\"oauth\"}]}",
      "UDP:10.0.0.1:3478;udp:10.0.0.2:3478|TCP:h.example:443; SSL:relay.example:443 |",
  };
}

// Web event list, allocation reply, compact and verbose pushes, invite event.
std::vector<std::string> WebSeeds() {
  // The embedded signalling text is escaped once more, so a single damaged byte can break either
  // the outer message or only the inner one.
  const Json::Value escaped(Seeds()[0]);
  return {
      "{\"response\":{\"statusCode\":200,\"data\":{\"fetchBaseURL\":\"https://h/f?kelsid=S\",\"events\":["
      "{\"seqNum\":3,\"type\":\"webrtcMsg\",\"eventData\":{\"source\":{\"kelId\":\"a\"},\"timestamp\":1,"
      "\"subtype\":\"INVITE\",\"guidSession\":\"" + std::string(kGuid) +
          "\",\"stun_ip_list\":\"1.2.3.4:1;\",\"tcp_relay_ip_list\":\"\",\"udp_relay_ip_list\":\"x\","
          "\"uuidCapability\":\"094613514c7f11d18222444553540000\",\"signalling_json\":" + escaped.toStyledString() +
          "}},{\"seqNum\":1,\"type\":\"webrtcMsg\",\"eventData\":{\"source\":{\"kelId\":\"7@c\"},\"timestamp\":2,"
          "\"subtype\":\"BUSY\",\"subtypeEx\":\"MISSED_CALL\",\"guidSession\":\"00\"}}]}}}",
      "{\"response\":{\"statusCode\":200,\"data\":{\"guid\":\"" + std::string(kGuid) +
          "\",\"stun_addresses\":\"a;b\",\"relay_udp_addresses\":\"\",\"relay_tcp_addresses\":\"c\",\"to\":\"1\","
          "\"type\":\"PSTN\",\"guidSession\":\"" + std::string(kGuid) + "\"}}}",
      "{\"0\":0,\"1\":\"alice\",\"2\":\"" + std::string(kGuid) +
          "\",\"3\":45,\"17\":3,\"4\":[6,\"amr\",11],\"5\":[0,\"x\"],\"6\":[640,480,30,-3],"
          "\"7\":[\"10.0.0.1\",167772162],\"8\":[0,3478],\"9\":[1,80],\"10\":[],\"11\":[\"rtp\"],\"12\":[\"udp\"],"
          "\"13\":[\"local\"],\"14\":[\"u\",\"p\"],\"15\":[{\"0\":0,\"1\":0,\"2\":1,\"3\":0,\"4\":0,\"5\":2,"
          "\"6\":0.75,\"7\":[1,5000]}],\"16\":[\"bob\",15,2,\"carol\",0,1]}",
      "{\"guid\":\"" + std::string(kGuid) +
          "\",\"stuns\":\"s\",\"relayTcps\":\"\",\"relayUdps\":\"u;\",\"isVideo\":1,\"type\":\"Tarn\","
          "\"relayGuid\":\"ab\",\"contactId\":\"c\",\"signaling_data\":\"{}\"}",
      "{\"source\":{\"kelId\":\"alice\"},\"guidSession\":\"" + std::string(kGuid) +
          "\",\"stun_ip_list\":\"1.2.3.4:3478;h:1\",\"tcp_relay_ip_list\":\"\",\"udp_relay_ip_list\":\"5.6.7.8:9\","
          "\"uuidCapability\":\"094613514c7f11d18222444553540000\",\"signalling_json\":" + escaped.toStyledString() +
          "}",
  };
}

// The reader hands over raw pointers that the caller must delete. Clearing the vector afterwards
// is essential: callers pass it to the next read, and leftover pointers would be freed twice.
void CheckAndFree(voip2::ProtocolReaderResults& results) {
  for (voip2::ProtocolReaderResult* r : results) {
    EXPECT_GE(r->type, 0);
    EXPECT_LE(r->type, 7);
    EXPECT_GE(r->declineEx, -1);
    EXPECT_LE(r->declineEx, 5);
    delete r;
  }
  results.clear();
}

void ExerciseWebAndPush(const std::string& text) {
  const unsigned n = static_cast<unsigned>(text.size());
  voip2::ProtocolReaderResults results;
  std::string session;
  // Both message kinds get the same text, so each parser also meets messages shaped for the other.
  for (int kind : {0, 1}) {
    voip2::ProtocolReader::Read_Message(voip2::AccountType_Lorrow, kind, text.data(), n, nullptr, results, session);
    CheckAndFree(results);
  }
  voip2::ProtocolReaderResult push;
  // A push that is accepted must be usable: type 1 and a peer to call.
  if (voip2::ProtocolReader::Read_Push(text.data(), n, push)) {
    EXPECT_EQ(1, push.type);
    EXPECT_FALSE(push.peer.empty());
  }
  voip2::ProtocolReaderResult verbose;
  // The return value is ignored; this call only has to survive the input.
  voip2::Read_PushWp8(text.data(), n, verbose);
  char out[8192];
  unsigned capacity = sizeof(out);
  // InviteToPush takes a C string, so the text is cut at its first NUL. Without a NUL, find
  // returns npos and substr keeps the whole text.
  const std::string terminated = text.substr(0, text.find('\0'));
  const unsigned written = voip2::InviteToPush(terminated.c_str(), out, capacity);
  // Zero means no push was produced. Otherwise whatever was written must be readable by ReadPush,
  // however damaged the invite was.
  if (written > 0) {
    voip2::ProtocolReaderResult back;
    EXPECT_TRUE(voip2::ReadPush(std::string(out, written), back));
  }
}

void Exercise(const std::string& text) {
  voip2::ProtocolReaderResults results;
  const bool ok = voip2::NativeReader::Read_Message(30, text.data(), static_cast<unsigned>(text.size()), results);
  // A failed read must leave no results behind.
  if (!ok) {
    EXPECT_TRUE(results.empty());
  }
  // The native reader has its own limits, so CheckAndFree does not fit: type may also be -1 here,
  // and declineEx ends at 2 instead of 5. The vector is local to this call, so deleting without
  // clearing is enough.
  for (voip2::ProtocolReaderResult* r : results) {
    EXPECT_GE(r->type, -1);
    EXPECT_LE(r->type, 7);
    EXPECT_GE(r->declineEx, -1);
    EXPECT_LE(r->declineEx, 2);
    delete r;
  }

  // Each read method runs on the same damaged text. Most return values are ignored and the outputs
  // are reused between calls, because the aim is to get through without a memory error.
  const voip2::SignalingDataReader reader(text);
  std::string s1, s2;
  bool b1 = false, b2 = false, b3 = false;
  unsigned u1 = 0;
  im::ConfGuid guid;
  voip2::ConfPeers peers;
  voip2::CodecsConfig codecs;
  std::vector<cricket::Candidate> candidates;
  reader.ReadTag(s1);
  reader.ReadAlreadyInvited(b1);
  reader.ReadTimeoutSec(u1);
  reader.ReadConfGuid(guid);
  reader.ReadConfAddMe(b1, b2, u1);
  reader.ReadConfRemovePeer(s1);
  reader.ReadConfAcceptedPeer(s1, b1, b2, b3, u1);
  reader.ReadConfInvitedPeer(s1, u1, b1);
  reader.ReadUseragentState(u1);
  reader.ReadUseragentInfo(s1, s2, u1);
  // Even from damaged text an accepted configuration must keep cmpl between -16 and 0.
  if (reader.ReadCodecsConfig(codecs)) {
    EXPECT_LE(codecs.cmpl, 0);
    EXPECT_GE(codecs.cmpl, -16);
  }
  reader.ReadMinimalBandwithMode(b1);
  reader.ReadFastConnectEnabled(b1);
  reader.ReadJitterBufferFlags(u1);
  reader.ReadZrtpHelloHash(s1);
  reader.ReadIceCandidates(candidates);
  reader.ReadConfParticipants(peers);
  voip2::ReadInviteSignalingData(text, peers, u1, b1);

  // The writer starts from the same damaged text, then receives the candidates and codecs just
  // read from it, so odd but accepted values also pass through serialization.
  voip2::SignalingDataWriter writer(text);
  writer.WriteUseragentState(1);
  writer.WriteIceCandidates(candidates);
  writer.WriteCodecsConfig(codecs);
  const std::string again = writer.Serialize();
  // Holds even when nothing useful was parsed, since an empty document still serializes as "null".
  EXPECT_FALSE(again.empty());

  im::JsonResponseReader json;
  // The getters run only after a successful Init. Several ask for a type the seeds do not hold,
  // such as a double from "type", which is text, or strings from "ice_servers", which holds
  // objects.
  if (json.Init(text.data(), text.data() + text.size())) {
    uint64_t u64 = 0;
    double d = 0;
    int32_t i = 0;
    std::vector<std::string> list;
    json.ReadUInt64("timeoutSec", u64);
    json.ReadDouble("type", d);
    json.ReadInt("video/cap/cmpl", i);
    json.ReadStringVector("ice_servers", list);
    json.ReadPhoneNumber("user_id", s1);
    json.DumpToString(".", s2, true);
  }

  // Any text may be tried as a relay list. Entries that cannot be used must be left out, not
  // returned without a port.
  for (const cricket::RelayServerConfig& entry : voip2::ParseRelayConfigStringVeld(text, "u", "p")) {
    EXPECT_FALSE(entry.ports.empty());
  }
}

TEST(SignallingFuzzTest, TruncatedMessages) {
  for (const std::string& seed : Seeds()) {
    // The bound is inclusive, so the run goes from the empty text up to the complete seed.
    for (size_t n = 0; n <= seed.size(); ++n) Exercise(seed.substr(0, n));
  }
}

// One to four random edits of `seed`.
std::string Corrupt(const std::string& seed, std::mt19937& rng) {
  // JSON punctuation, number characters, the first letters of true, false and null, a control byte
  // and two bytes that cannot begin a UTF-8 character. Edits drawn from here reach deeper into the
  // parser than random bytes, which mostly fail at once.
  static const std::string interesting = "{}[]\":,\\-0123456789.eE+ tfn\x01\xff\x80";
  std::string text = seed;
  const int edits = 1 + static_cast<int>(rng() % 4);
  // The test for empty text guards the modulo below: an erase can remove everything, and rng() % 0
  // would be undefined.
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const size_t pos = rng() % text.size();
    switch (rng() % 5) {
      case 0:
        text[pos] = static_cast<char>(rng() & 0xff);
        break;
      case 1:
        text[pos] = interesting[rng() % interesting.size()];
        break;
      case 2:
        text.insert(pos, 1, interesting[rng() % interesting.size()]);
        break;
      case 3:
        // Removes one to eight bytes; erase stops at the end of the text if fewer are left.
        text.erase(pos, 1 + rng() % 8);
        break;
      case 4: {
        // Duplicate a slice: repeats members, nests containers, grows numbers.
        const size_t len = 1 + rng() % 24;
        // substr makes its own copy before the insert, so growing the text cannot disturb the
        // slice. Near the end the slice is simply shorter than len.
        text.insert(pos, text.substr(rng() % text.size(), len));
        break;
      }
    }
  }
  return text;
}

TEST(SignallingFuzzTest, CorruptedMessages) {
  // One generator serves all seeds in turn, so adding or reordering seeds changes the edits made
  // to the later ones. Plain rng() % n gives the same edits with any standard library, which the
  // standard distributions do not promise.
  std::mt19937 rng(20261216);
  for (const std::string& seed : Seeds()) {
    for (int round = 0; round < 3000; ++round) Exercise(Corrupt(seed, rng));
  }
}

TEST(SignallingFuzzTest, WebAndPushReaders) {
  std::mt19937 rng(20261217);
  for (const std::string& seed : WebSeeds()) {
    for (size_t n = 0; n <= seed.size(); ++n) ExerciseWebAndPush(seed.substr(0, n));
    for (int round = 0; round < 3000; ++round) ExerciseWebAndPush(Corrupt(seed, rng));
  }
}

// Packets of the two binary families as their writers make them (Tarn
// behind the service's header; Fennet with a delivered sender block).
std::vector<std::string> BinarySeeds() {
  voip2_test::FakeConnection conn;
  im::SessionGuid guid;
  guid.FromString(kGuid);
  im::SessionAllocPrms prms;
  prms.guid = guid;
  // The empty second address makes the writers encode a zero-length entry as well.
  prms.stunAddresses = {"10.0.0.1:3478", ""};
  prms.udpRelayAddresses = {"10.0.0.2:3478"};
  const std::string sd = Seeds()[0];
  voip2::TarnProtocolWriter tarn(conn, "me");
  // The order of the sends is fixed by the loops below: packets 0 to 2 in conn.sent are Tarn's and
  // 3 to 5 are Fennet's.
  tarn.Send_SessionInvite("alice", guid, sd, prms, true);
  tarn.Send_SessionAccept("alice", guid, sd, true);
  tarn.Send_TransportMsg("alice", guid, sd);
  voip2::FennetProtocolWriter fennet(conn, "me");
  fennet.Send_SessionInvite("alice", guid, sd, prms, false);
  fennet.Send_SessionDecline("alice", guid, sd, true);
  fennet.Send_TransportMsg("alice", guid, sd);
  // 44 bytes in all: 4 + 24 + 8 + 8.
  const std::string header = std::string("\xef\xbe\xad\xde", 4) + std::string(24, '\0') +
                             std::string("\xfa\xce\xbe\xef\x01\x02\x03\x04", 8) + std::string(8, '\0');
  // The length 17 is needed because of the embedded zero bytes. "\x03" stands apart from "bob"
  // because a hexadecimal escape would swallow the following 'b'.
  const std::string sender =
      std::string("\x03" "bob" "\x00\x00" "\x00\x02" "\x00\x07" "\x00\x01" "x" "\x00\x08" "\x00\x00", 17);
  std::vector<std::string> seeds;
  for (size_t i = 0; i < 3; ++i) seeds.push_back(header + conn.sent[i].bytes);
  // The first six bytes of the packet as sent are dropped and the sender block takes their place.
  for (size_t i = 3; i < 6; ++i) seeds.push_back(sender + conn.sent[i].bytes.substr(6));
  // A Tarn allocation reply: six strings.
  std::string reply;
  // Each string follows its 4-byte length, in the byte order of the machine running the test. Two
  // of the six are empty, so zero lengths are covered too.
  for (const std::string& s : {std::string(16, 'g'), std::string(), std::string("a;b"), std::string("u"),
                               std::string(), std::string("x")}) {
    const uint32_t n = static_cast<uint32_t>(s.size());
    reply += std::string(reinterpret_cast<const char*>(&n), 4) + s;
  }
  seeds.push_back(reply);
  return seeds;
}

void ExerciseBinary(const std::string& packet) {
  const unsigned n = static_cast<unsigned>(packet.size());
  voip2::ProtocolReaderResults results;
  std::string session;
  // Each packet goes to all five account and kind pairs, so the readers also face packets of the
  // other family.
  for (const auto& [account, kind] : {std::pair{1, 10}, {1, 11}, {1, 12}, {3, 20}, {3, 21}}) {
    const bool ok = voip2::ProtocolReader::Read_Message(account, kind, packet.data(), n, "+1", results, session);
    // Success and at least one result must go together. The check relies on CheckAndFree emptying
    // the vector after each read; otherwise results of an earlier pair would count for the next.
    EXPECT_EQ(ok, !results.empty());
    CheckAndFree(results);
  }
}

TEST(SignallingFuzzTest, BinaryReaders) {
  std::mt19937 rng(20261218);
  for (const std::string& seed : BinarySeeds()) {
    for (size_t n = 0; n <= seed.size(); ++n) ExerciseBinary(seed.substr(0, n));
    for (int round = 0; round < 3000; ++round) ExerciseBinary(Corrupt(seed, rng));
  }
}

// Inputs that random edits are unlikely to reach: nesting deep enough to strain a recursive
// parser, and numbers beyond the range of double, which ends near 1.8e308. Converting such a value
// to an integer without a range check is undefined behaviour.
TEST(SignallingFuzzTest, DeepNestingAndHugeNumbers) {
  Exercise(std::string(5000, '[') + std::string(5000, ']'));
  // Three thousand objects are opened and none is closed.
  Exercise("{\"candidate\":[" + std::string(3000, '{'));
  Exercise("{\"timeoutSec\":1e999999,\"candidate\":[{\"port\":1e400,\"generation\":-1e400,\"priority\":1e400}]}");
  Exercise("{\"candidate\":[{\"port\":\"" + std::string(400, '9') + "\"}]}");
  // For the relay list parser: a host of 100000 characters and a port of 1000 digits, far more
  // than an integer can hold.
  Exercise("UDP:" + std::string(100000, 'a') + ":" + std::string(1000, '9'));
}

}  // namespace
