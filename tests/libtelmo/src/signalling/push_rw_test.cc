#include <json/value.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "signalling/json_text.h"
#include "signalling/protocol_rw.h"
#include "signalling/push_rw.h"
#include "signalling/signaling_data.h"

namespace push_test {

using voip2::ProtocolReaderResult;

const char kGuid[] = "00112233445566778899aabbccddeeff";

// A compact push with every member; `extra` members replace or add to it.
std::string Push(const std::string& extra = "") {
  static const std::string base =
      R"({"0":0,"1":"alice","2":"00112233445566778899aabbccddeeff","3":45,"17":3,
          "4":[6,"amr",11,1,null],"5":[0,"x",7],"6":[640,480,30,-3,99],
          "7":["10.0.0.1",167772162,true],"8":[0,3478,1,3479],"9":[2,80],"10":[],
          "11":["audio_rtp"],"12":["udp"],"13":["local"],"14":["u","p"],
          "15":[{"0":0,"1":0,"2":1,"3":0,"4":0,"5":2,"6":0.75,"7":[1,5000]}],
          "16":["bob",15,3,"carol",0,1]})";
  Json::Value p;
  voip2::ParseJson(base.data(), base.data() + base.size(), &p);
  Json::Value e;
  if (!extra.empty()) voip2::ParseJson(extra.data(), extra.data() + extra.size(), &e);
  for (const std::string& key : e.getMemberNames()) p[key] = e[key];
  return voip2::WriteCompactJson(p);
}

bool Read(const std::string& text, ProtocolReaderResult& r) {
  return voip2::ProtocolReader::Read_Push(text.data(), static_cast<unsigned>(text.size()), r);
}

TEST(ReadPushTest, FullPush) {
  ProtocolReaderResult r;
  ASSERT_TRUE(Read(Push(), r));
  EXPECT_EQ(1, r.type);
  EXPECT_TRUE(r.fromPush);
  EXPECT_TRUE(r.video);
  EXPECT_EQ("alice", r.peer);
  EXPECT_EQ(kGuid, r.guid.ToString());
  EXPECT_EQ(r.guid, r.allocPrms.guid);
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1:3478", "10.0.0.2:3479"}), r.allocPrms.stunAddresses);
  EXPECT_EQ((std::vector<std::string>{"0.0.0.0:80"}), r.allocPrms.udpRelayAddresses);
  EXPECT_TRUE(r.allocPrms.tcpRelayAddresses.empty());

  const voip2::SignalingDataReader sd(r.signalingData);
  unsigned timeout = 0;
  EXPECT_TRUE(sd.ReadTimeoutSec(timeout));
  EXPECT_EQ(45u, timeout);
  bool fast = false;
  EXPECT_TRUE(sd.ReadFastConnectEnabled(fast));
  EXPECT_TRUE(fast);
  voip2::CodecsConfig codecs;
  ASSERT_TRUE(sd.ReadCodecsConfig(codecs));
  EXPECT_EQ((std::vector<std::string>{"opus", "amr", "pcmu"}), codecs.audioCodecs);
  EXPECT_EQ((std::vector<std::string>{"vp8", "x"}), codecs.videoCodecs);
  EXPECT_EQ(640u, codecs.width);
  EXPECT_EQ(480u, codecs.height);
  EXPECT_EQ(30u, codecs.fps);
  EXPECT_EQ(-3, codecs.cmpl);
  std::vector<cricket::Candidate> candidates;
  ASSERT_TRUE(sd.ReadIceCandidates(candidates));
  ASSERT_EQ(1u, candidates.size());
  EXPECT_EQ("audio_rtp", candidates[0].name());
  EXPECT_EQ("u", candidates[0].username());
  EXPECT_EQ("p", candidates[0].password());
  EXPECT_EQ("10.0.0.2:5000", candidates[0].address().ToString());
  EXPECT_EQ(2u, candidates[0].generation());
  EXPECT_FLOAT_EQ(0.75f, candidates[0].preference());
  voip2::ConfPeers roster;
  ASSERT_TRUE(sd.ReadConfParticipants(roster));
  ASSERT_EQ(2u, roster.size());
  EXPECT_TRUE(roster["bob"].confirmed && roster["bob"].supportConf && roster["bob"].audio && roster["bob"].video);
  EXPECT_EQ("alice", roster["bob"].invitedBy);  // n + 1: the caller
  EXPECT_FALSE(roster["carol"].confirmed);
  EXPECT_EQ("bob", roster["carol"].invitedBy);
}

TEST(ReadPushTest, RequiredMembers) {
  const char* refused[] = {
      R"({"0":1})", R"({"2":"00112233445566778899aabbccddeef"})", R"({"2":"00112233445566778899aabbccddeeff0"})",
      R"({"1":""})", R"({"3":"x"})", R"({"17":-1})", R"({"0":"1"})",
  };
  for (const char* extra : refused) {
    SCOPED_TRACE(extra);
    ProtocolReaderResult r;
    EXPECT_FALSE(Read(Push(extra), r));
  }
  ProtocolReaderResult r;
  EXPECT_FALSE(Read("", r));
  EXPECT_FALSE(Read("[1,2]", r));
  EXPECT_FALSE(Read("{\"0\":0}", r));
  // Lenient reads of the required members; the GUID's length is its only
  // check.
  EXPECT_TRUE(Read(Push(R"({"0":"0","3":"60","17":"0","2":"zz112233445566778899aabbccddeeff"})"), r));
  EXPECT_FALSE(r.video);
}

TEST(ReadPushTest, MalformedOptionalMembersAreSkipped) {
  auto roster = [](const std::string& extra) {
    ProtocolReaderResult r;
    EXPECT_TRUE(Read(Push(extra), r));
    voip2::ConfPeers peers;
    voip2::SignalingDataReader(r.signalingData).ReadConfParticipants(peers);
    return peers;
  };
  EXPECT_TRUE(roster(R"({"16":["bob",1,0,"x"]})").empty());
  EXPECT_TRUE(roster(R"({"16":["bob",1,0,5,1,0]})").empty());
  EXPECT_EQ(1u, roster(R"({"16":["bob",1,0]})").size());
  const struct {
    unsigned by;
    const char* inviter;
  } invited[] = {{0, ""}, {1, "bob"}, {2, "alice"}, {5, ""}};
  for (const auto& c : invited) {
    auto peers = roster("{\"16\":[\"bob\",1," + std::to_string(c.by) + "]}");
    EXPECT_EQ(c.inviter, peers["bob"].invitedBy) << c.by;
  }
  ProtocolReaderResult r;
  ASSERT_TRUE(Read(Push(R"({"16":"no"})"), r));
  EXPECT_NE(std::string::npos, r.signalingData.find("\"peerList\":[]"));

  auto candidates = [](const std::string& extra) {
    ProtocolReaderResult r;
    EXPECT_TRUE(Read(Push(extra), r));
    std::vector<cricket::Candidate> list;
    voip2::SignalingDataReader(r.signalingData).ReadIceCandidates(list);
    return list;
  };
  EXPECT_TRUE(candidates(R"({"15":[{"0":0,"3":0,"4":0,"7":[5,5000]}]})").empty());     // address outside "7"
  EXPECT_TRUE(candidates(R"({"15":[{"0":0,"3":0,"4":0,"7":[1,0]}]})").empty());        // port 0
  EXPECT_TRUE(candidates(R"({"15":[{"0":0,"3":0,"4":0,"7":[1,70000]}]})").empty());    // port past 16 bits
  EXPECT_TRUE(candidates(R"({"15":[{"0":0,"3":0,"4":0,"7":[2,5000]}]})").empty());     // address 0
  EXPECT_TRUE(candidates(R"({"15":[{"0":3,"3":0,"4":0,"7":[1,5000]}]})").empty());     // no name
  const auto kept = candidates(R"({"15":[{"0":0,"1":9,"3":0,"4":0,"7":[1,5000]},7]})");
  ASSERT_EQ(1u, kept.size());
  EXPECT_EQ("", kept[0].username());
  EXPECT_TRUE(Read(Push(R"({"15":[]})"), r));
  EXPECT_EQ(std::string::npos, r.signalingData.find("\"candidate\""));

  const struct {
    const char* extra;
    std::vector<std::string> stun;
  } servers[] = {
      {R"({"8":[0,3478,1]})", {}},
      {R"({"8":[0,70000,1,3478]})", {"10.0.0.2:3478"}},
      {R"({"8":[9,1,"0",1,0,3478]})", {"10.0.0.1:3478"}},
  };
  for (const auto& c : servers) {
    SCOPED_TRACE(c.extra);
    ProtocolReaderResult s;
    ASSERT_TRUE(Read(Push(c.extra), s));
    EXPECT_EQ(c.stun, s.allocPrms.stunAddresses);
  }

  ProtocolReaderResult cap;
  ASSERT_TRUE(Read(Push(R"({"6":[640,480,30,-20]})"), cap));
  voip2::CodecsConfig codecs;
  voip2::SignalingDataReader(cap.signalingData).ReadCodecsConfig(codecs);
  EXPECT_EQ(0, codecs.cmpl);
}

// A web invite event with a relay candidate among others.
std::string InviteEvent(const std::string& candidates) {
  Json::Value sd;
  voip2::ParseJson(candidates.data(), candidates.data() + candidates.size(), &sd["candidate"]);
  sd["timeoutSec"] = 30;
  sd["fast_connect"] = 2;
  sd["audio"]["codecs"].append("opus");
  sd["audio"]["codecs"].append("amr");
  sd["video"]["codecs"].append("h264");
  sd["video"]["cap"]["width"] = 1280;
  sd["video"]["cap"]["height"] = 720;
  sd["video"]["cap"]["fps"] = 24;
  sd["video"]["cap"]["cmpl"] = -6;
  Json::Value peer;
  peer["email"] = "dave";
  peer["confirmed"] = true;
  peer["invited_by"] = "alice";
  peer["support_conf"] = true;
  peer["audio"] = true;
  peer["video"] = false;
  sd["peerList"].append(peer);
  Json::Value e;
  e["source"]["kelId"] = "alice";
  e["subtype"] = "INVITE";
  e["guidSession"] = kGuid;
  e["stun_ip_list"] = "192.0.2.1:3478;name.example:3478";
  e["udp_relay_ip_list"] = "192.0.2.1:3479;192.0.2.9:70000";
  e["tcp_relay_ip_list"] = "";
  e["uuidCapability"] = "094613514c7f11d18222444553540000";
  e["signalling_json"] = voip2::WriteCompactJson(sd);
  return voip2::WriteCompactJson(e);
}

std::string Candidate(const char* name, const char* type, const char* ip, int gen, double priority = 0.123456) {
  return std::string("{\"name\":\"") + name + "\",\"proto\":\"udp\",\"type\":\"" + type + "\",\"ip\":\"" + ip +
         "\",\"port\":\"4000\",\"priority\":" + std::to_string(priority) +
         ",\"username\":\"U\",\"password\":\"P\",\"network_name\":\"eth0\",\"generation\":" + std::to_string(gen) +
         "}";
}

TEST(InviteToPushTest, RoundTripAndCandidateSelection) {
  const std::string event =
      InviteEvent("[" + Candidate("rtp", "local", "198.51.100.1", 1) + "," + Candidate("rtp", "local", "198.51.100.2", 0) +
                  "," + Candidate("rtp", "relay", "198.51.100.3", 0) + "," + Candidate("rtcp", "stun", "198.51.100.4", 3) +
                  "]");
  char out[4096];
  unsigned capacity = sizeof(out);
  const unsigned n = voip2::InviteToPush(event.c_str(), out, capacity);
  ASSERT_GT(n, 0u);
  const std::string push(out, n);
  Json::Value p;
  ASSERT_TRUE(voip2::ParseJson(push.data(), push.data() + push.size(), &p));
  for (const std::string& key : p.getMemberNames()) {
    const int k = std::stoi(key);
    EXPECT_TRUE(k >= 0 && k <= 17 && std::to_string(k) == key) << key;
  }
  // Relay candidates never travel, but their address is in the table.
  EXPECT_EQ((std::vector<std::string>{"192.0.2.1", "0.0.0.0", "198.51.100.1", "198.51.100.3", "198.51.100.4"}),
            (std::vector<std::string>{p["7"][0].asString(), p["7"][1].asString(), p["7"][2].asString(),
                                      p["7"][3].asString(), p["7"][4].asString()}));
  EXPECT_EQ(2u, p["15"].size());
  EXPECT_EQ(p["1"].asString(), "alice");

  voip2::ProtocolReaderResult r;
  ASSERT_TRUE(voip2::ReadPush(push, r));
  EXPECT_EQ("alice", r.peer);
  EXPECT_EQ(kGuid, r.guid.ToString());
  EXPECT_TRUE(r.video);
  // A host name counts as address 0; a port past 16 bits does not travel.
  EXPECT_EQ((std::vector<std::string>{"192.0.2.1:3478", "0.0.0.0:3478"}), r.allocPrms.stunAddresses);
  EXPECT_EQ((std::vector<std::string>{"192.0.2.1:3479"}), r.allocPrms.udpRelayAddresses);
  const voip2::SignalingDataReader sd(r.signalingData);
  unsigned timeout = 0;
  sd.ReadTimeoutSec(timeout);
  EXPECT_EQ(30u, timeout);
  voip2::CodecsConfig codecs;
  ASSERT_TRUE(sd.ReadCodecsConfig(codecs));
  EXPECT_EQ((std::vector<std::string>{"opus", "amr"}), codecs.audioCodecs);
  EXPECT_EQ((std::vector<std::string>{"h264"}), codecs.videoCodecs);
  EXPECT_EQ(1280u, codecs.width);
  EXPECT_EQ(-6, codecs.cmpl);
  std::vector<cricket::Candidate> candidates;
  ASSERT_TRUE(sd.ReadIceCandidates(candidates));
  ASSERT_EQ(2u, candidates.size());
  EXPECT_EQ("198.51.100.1:4000", candidates[0].address().ToString());  // the older generation went
  EXPECT_EQ("", candidates[0].network_name());
  EXPECT_FLOAT_EQ(0.1234f, candidates[0].preference());
  EXPECT_EQ("U", candidates[0].username());
  EXPECT_EQ("P", candidates[0].password());
  EXPECT_EQ("stun", candidates[1].type());
  voip2::ConfPeers roster;
  ASSERT_TRUE(sd.ReadConfParticipants(roster));
  EXPECT_EQ("alice", roster["dave"].invitedBy);
  EXPECT_TRUE(roster["dave"].supportConf && roster["dave"].audio && !roster["dave"].video);
  bool fast = false;
  sd.ReadFastConnectEnabled(fast);
  EXPECT_TRUE(fast);

  // A TURN candidate beside it removes the relay candidate before the
  // address table is made.
  const std::string turn = InviteEvent("[" + Candidate("rtp", "relay", "198.51.100.3", 0) + "," +
                                       Candidate("rtp", "turn", "198.51.100.5", 0) + "]");
  const unsigned m = voip2::InviteToPush(turn.c_str(), out, capacity);
  ASSERT_TRUE(voip2::ParseJson(out, out + m, &p));
  EXPECT_EQ(std::string::npos, std::string(out, m).find("198.51.100.3"));
}

TEST(InviteToPushTest, CapacityAndRefusals) {
  const std::string event = InviteEvent("[]");
  std::vector<char> out(4096, '#');
  unsigned capacity = 4096;
  const unsigned n = voip2::InviteToPush(event.c_str(), out.data(), capacity);
  ASSERT_GT(n, 0u);
  EXPECT_EQ('\n', out[n - 1]);
  EXPECT_EQ('#', out[n]);  // no terminating NUL
  capacity = n;
  EXPECT_EQ(n, voip2::InviteToPush(event.c_str(), out.data(), capacity));
  capacity = n - 1;
  std::fill(out.begin(), out.end(), '#');
  EXPECT_EQ(0u, voip2::InviteToPush(event.c_str(), out.data(), capacity));
  EXPECT_EQ('#', out[0]);

  capacity = 4096;
  for (const char* bad : {"", "{", "{\"source\":{}}", "{\"source\":{\"kelId\":\"a\"},\"guidSession\":\"00\"}"}) {
    EXPECT_EQ(0u, voip2::InviteToPush(bad, out.data(), capacity)) << bad;
  }
  EXPECT_EQ(0u, voip2::InviteToPush(nullptr, out.data(), capacity));
}

// An invite whose caller is "" makes no push (ReadPush would refuse it),
// and says why.
TEST(InviteToPushTest, AnInviteFromNobodyMakesNoPush) {
  std::string event = InviteEvent("[]");
  const size_t caller = event.find("\"kelId\":\"alice\"");
  ASSERT_NE(std::string::npos, caller);
  event.replace(caller, 15, "\"kelId\":\"\"");
  std::vector<char> out(4096, '#');
  unsigned capacity = 4096;
  testing::internal::CaptureStderr();
  EXPECT_EQ(0u, voip2::InviteToPush(event.c_str(), out.data(), capacity));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find(std::string("refused: ") + voip2::kNamesNoPeer)) << log;
  EXPECT_EQ('#', out[0]);
}

TEST(ReadPushWp8Test, VerbosePushes) {
  const std::string base =
      R"("guid":"00112233445566778899aabbccddeeff","stuns":"s1;s2","relayTcps":"","relayUdps":"u;","isVideo":"1",)"
      R"("contactId":"alice")";
  const struct {
    std::string text;
    bool ok;
    const char* allocGuid;
  } cases[] = {
      {"{" + base + R"(,"type":"LORROW","signaling_data":"sd"})", true, kGuid},
      {"{" + base + R"(,"type":"tarn","relayGuid":"ffeeddccbbaa99887766554433221100"})", true,
       "ffeeddccbbaa99887766554433221100"},
      {"{" + base + R"(,"type":"tarn"})", false, nullptr},
      {"{" + base + R"(,"type":"other"})", false, nullptr},
      {R"({"guid":"00","stuns":"","relayTcps":"","relayUdps":"","type":"lorrow","contactId":"a"})", false, nullptr},
      {std::string(R"({"guid":"00112233445566778899aabbccddeeff","stuns":"","relayTcps":"","relayUdps":"",)") +
           R"("isVideo":"1","type":"lorrow","contactId":""})",
       false, nullptr},  // names no peer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ProtocolReaderResult r;
    ASSERT_EQ(c.ok, voip2::Read_PushWp8(c.text.data(), static_cast<unsigned>(c.text.size()), r));
    if (!c.ok) continue;
    EXPECT_EQ(1, r.type);
    EXPECT_TRUE(r.fromPush);
    EXPECT_TRUE(r.video);
    EXPECT_EQ("alice", r.peer);
    EXPECT_EQ(kGuid, r.guid.ToString());
    EXPECT_EQ(c.allocGuid, r.allocPrms.guid.ToString());
    EXPECT_EQ((std::vector<std::string>{"s1", "s2"}), r.allocPrms.stunAddresses);
    EXPECT_EQ((std::vector<std::string>{"u", ""}), r.allocPrms.udpRelayAddresses);
    EXPECT_TRUE(r.allocPrms.tcpRelayAddresses.empty());
  }
  ProtocolReaderResult r;
  EXPECT_FALSE(voip2::Read_PushWp8(nullptr, 5, r));
  EXPECT_FALSE(voip2::Read_PushWp8(base.data(), 0, r));
}

}  // namespace push_test
