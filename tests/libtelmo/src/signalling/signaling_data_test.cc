/*
 * Fixes the JSON contract between SignalingDataWriter and SignalingDataReader. A writer gathers
 * members in one object, optionally starting from received text, and Serialize gives compact text
 * with sorted keys and a final newline; a reader then picks single members out of such text.
 * Hand-written inputs show which JSON types are accepted and what a failed read leaves in the
 * output arguments, which differs by method: some stay untouched, some get a default, and some
 * keep the part read before the error.
 */
#include <gtest/gtest.h>

#include "signalling/signaling_data.h"

namespace {

using voip2::SignalingDataReader;
using voip2::SignalingDataWriter;

TEST(SignalingDataTest, EmptyWriterAndUnreadableText) {
  SignalingDataWriter empty;
  EXPECT_EQ("null\n", empty.Serialize());
  EXPECT_EQ("null\n", SignalingDataWriter("").Serialize());
  // The texts cover a null document, nothing at all, non-JSON, a bare number, an array cut short
  // and an array without objects. The outputs start with recognisable values, so a failed read
  // that wrote to them would show.
  for (const char* text : {"null\n", "", "not json", "5", "[{\"timeoutSec\":5}", "[1,2]"}) {
    SCOPED_TRACE(text);
    SignalingDataReader r(text);
    unsigned n = 77;
    std::string s = "keep";
    std::vector<cricket::Candidate> list(1);
    voip2::CodecsConfig codecs;
    EXPECT_FALSE(r.ReadTimeoutSec(n));
    EXPECT_FALSE(r.ReadTag(s));
    EXPECT_FALSE(r.ReadIceCandidates(list));
    EXPECT_FALSE(r.ReadCodecsConfig(codecs));
    EXPECT_EQ(77u, n);
    EXPECT_EQ("keep", s);
    EXPECT_EQ(1u, list.size());
  }
}

TEST(SignalingDataTest, BrokenTextKeepsCompleteMembers) {
  // The text ends inside the first peerList element. The two members completed before that point
  // are still readable.
  SignalingDataReader r("{\"timeoutSec\":45,\"tag\":\"t\",\"peerList\":[{\"email\":\"a\"");
  unsigned n = 0;
  std::string tag;
  EXPECT_TRUE(r.ReadTimeoutSec(n));
  EXPECT_EQ(45u, n);
  EXPECT_TRUE(r.ReadTag(tag));
  EXPECT_EQ("t", tag);

  // Keys can be added to received text; other keys survive.
  SignalingDataWriter w("{\"timeoutSec\":45,\"x\":[1]}");
  // The new timeoutSec 30 sits inside "addMe" and must not disturb the outer one, which stays 45.
  w.WriteConfAddMe(true, false, 30);
  EXPECT_EQ("{\"addMe\":{\"audio\":true,\"timeoutSec\":30,\"video\":false},\"timeoutSec\":45,\"x\":[1]}\n",
            w.Serialize());
}

TEST(SignalingDataTest, NumberTypesAreStrict) {
  const struct {
    const char* text;
    bool ok;
    unsigned value;
  } timeouts[] = {
      {"{\"timeoutSec\":45.0}", true, 45},        {"{\"timeoutSec\":4294967295}", true, 4294967295u},
      {"{\"timeoutSec\":-5}", false, 0},          {"{\"timeoutSec\":4294967296}", false, 0},
      {"{\"timeoutSec\":\"45\"}", false, 0},      {"{\"timeoutSec\":45.5}", false, 0},
      {"{\"timeoutSec\":true}", false, 0},        {"{\"timeoutSec\":null}", false, 0},
  };
  // The value has to be a whole number from 0 to 4294967295. 45.0 passes because it has no
  // fraction, while 4294967296 is one too large, and strings, booleans and null are refused.
  for (const auto& c : timeouts) {
    SCOPED_TRACE(c.text);
    unsigned n = 0;
    EXPECT_EQ(c.ok, voip2::ReadAcceptSignalingData(c.text, n));
    EXPECT_EQ(c.value, n);
  }

  const struct {
    const char* text;
    bool ok;
    bool on;
  } mbm[] = {{"{\"mbm\":0}", true, false}, {"{\"mbm\":7}", true, true}, {"{\"mbm\":true}", false, false}};
  // "mbm" is a number on the wire: 0 is off, 7 is on, and a JSON boolean is refused with the
  // output left false.
  for (const auto& c : mbm) {
    bool on = false;
    EXPECT_EQ(c.ok, SignalingDataReader(c.text).ReadMinimalBandwithMode(on)) << c.text;
    EXPECT_EQ(c.on, on) << c.text;
  }

  // "already_invited" is the reverse of "mbm": it takes a boolean and refuses the number 1.
  bool already = false;
  EXPECT_FALSE(voip2::ReadDeclineSignalingData("{\"already_invited\":1}", already));
  EXPECT_TRUE(voip2::ReadDeclineSignalingData("{\"already_invited\":true}", already));
  EXPECT_TRUE(already);
}

TEST(SignalingDataTest, InviteData) {
  // The expected timeout, fast flag and peer count are stated for failures too. Without
  // "timeoutSec" the read fails but still sets 60. A null or empty-object "peerList" counts as no
  // peers, whereas an object with members fails. In the last case the first peer is stored before
  // the element 5 ends the read, so one peer remains and fast stays false although "fast_connect"
  // is 2.
  const struct {
    const char* text;
    bool ok;
    unsigned timeout;
    bool fast;
    size_t peers;
  } cases[] = {
      {"{\"peerList\":[],\"fast_connect\":2}", false, 60, false, 0},
      {"{\"timeoutSec\":30}", true, 30, false, 0},
      {"{\"timeoutSec\":30,\"fast_connect\":1}", true, 30, false, 0},
      {"{\"timeoutSec\":30,\"fast_connect\":2}", true, 30, true, 0},
      {"{\"timeoutSec\":30,\"fast_connect\":true}", true, 30, false, 0},
      {"{\"timeoutSec\":30,\"peerList\":null,\"fast_connect\":2}", true, 30, true, 0},
      {"{\"timeoutSec\":30,\"peerList\":{},\"fast_connect\":2}", true, 30, true, 0},
      {"{\"timeoutSec\":30,\"peerList\":{\"a\":1},\"fast_connect\":2}", false, 30, false, 0},
      {"{\"timeoutSec\":30,\"peerList\":[{\"email\":\"a\",\"confirmed\":false,\"invited_by\":\"h\"},5],"
       "\"fast_connect\":2}",
       false, 30, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    voip2::ConfPeers peers;
    unsigned timeout = 0;
    // Starts true, so each expected false must have been written by the call. Only the number 2
    // turns it on; 1 and the boolean true do not.
    bool fast = true;
    EXPECT_EQ(c.ok, voip2::ReadInviteSignalingData(c.text, peers, timeout, fast));
    EXPECT_EQ(c.timeout, timeout);
    EXPECT_EQ(c.fast, fast);
    EXPECT_EQ(c.peers, peers.size());
  }
}

TEST(SignalingDataTest, Roster) {
  SignalingDataWriter w;
  // The flags are positional. The false in third place comes out as "video" for the host, and the
  // false in fourth place comes out as "confirmed" for the guest.
  voip2::ConfPeerInfo host{"host@x", true, true, false, true, ""};
  voip2::ConfPeerInfo guest{"guest@x", true, true, true, false, "host@x"};
  // An unconfirmed peer is written without "audio", "video" and "support_conf", so the guest's
  // true flags do not reach the text.
  w.WriteConfParticipants({host, guest});
  EXPECT_EQ(
      "{\"peerList\":[{\"audio\":true,\"confirmed\":true,\"email\":\"host@x\",\"invited_by\":\"\","
      "\"support_conf\":true,\"video\":false},{\"confirmed\":false,\"email\":\"guest@x\",\"invited_by\":\"host@x\"}]}\n",
      w.Serialize());

  voip2::ConfPeers peers;
  ASSERT_TRUE(SignalingDataReader(w.Serialize()).ReadConfParticipants(peers));
  ASSERT_EQ(2u, peers.size());
  EXPECT_TRUE(peers["host@x"].supportConf);
  EXPECT_FALSE(peers["guest@x"].audio);  // unconfirmed: the flags are false whatever was written
  EXPECT_EQ("host@x", peers["guest@x"].invitedBy);

  // An unconfirmed element with "audio" true reads audio false; the later duplicate wins;
  // a confirmed element without its flags fails after the earlier ones were stored.
  peers.clear();
  EXPECT_FALSE(SignalingDataReader(
                   "{\"peerList\":[{\"email\":\"a\",\"confirmed\":false,\"invited_by\":\"h\",\"audio\":true},"
                   "{\"email\":\"b\",\"confirmed\":true,\"invited_by\":\"h\",\"audio\":true,\"video\":true,"
                   "\"support_conf\":false},"
                   "{\"email\":\"b\",\"confirmed\":true,\"invited_by\":\"z\",\"audio\":false,\"video\":true,"
                   "\"support_conf\":true},"
                   "{\"email\":\"c\",\"confirmed\":true,\"invited_by\":\"h\"}]}")
                   .ReadConfParticipants(peers));
  // Four elements give two peers: "b" appears twice but counts once, and "c" is not stored.
  ASSERT_EQ(2u, peers.size());
  EXPECT_FALSE(peers["a"].audio);
  EXPECT_EQ("z", peers["b"].invitedBy);
  EXPECT_FALSE(peers["b"].audio);
}

TEST(SignalingDataTest, ConferenceNotices) {
  SignalingDataWriter w;
  // The notices use separate keys, so one text can hold several, and each reader below finds its
  // own.
  w.WriteConfRemovePeer("gone@x");
  w.WriteConfAcceptedPeer("acc@x", true, false, true, 20);
  w.WriteConfInvitedPeer("inv@x", 25, true);
  im::ConfGuid guid;
  guid.FromString("00112233445566778899aabbccddeeff");
  w.WriteConfGuid(guid);
  w.WriteTag("t");
  const std::string text = w.Serialize();

  std::string email;
  EXPECT_TRUE(voip2::ReadConfRemovePeer(text, email));
  EXPECT_EQ("gone@x", email);
  // video starts true and the other two false, the opposite of what was written, so the values
  // checked must come from the text.
  bool audio = false, video = true, support = false;
  unsigned timeout = 0;
  EXPECT_TRUE(voip2::ReadConfAcceptedPeer(text, email, audio, video, support, timeout));
  EXPECT_EQ("acc@x", email);
  EXPECT_TRUE(audio && !video && support);
  EXPECT_EQ(20u, timeout);
  EXPECT_TRUE(voip2::ReadConfInvitedPeer(text, email, timeout, video));
  EXPECT_EQ("inv@x", email);
  EXPECT_EQ(25u, timeout);
  EXPECT_TRUE(video);
  // No "addMe" was written, and the other notices do not stand in for it.
  EXPECT_FALSE(voip2::ReadConfAddMe(text, audio, video, timeout));
  im::ConfGuid back;
  EXPECT_TRUE(SignalingDataReader(text).ReadConfGuid(back));
  EXPECT_EQ(guid, back);
  // A conference GUID that is not hexadecimal fails and changes nothing,
  // not even the bytes before the bad digit.
  EXPECT_FALSE(SignalingDataReader("{\"confGUID\":\"12zz\"}").ReadConfGuid(back));
  EXPECT_EQ(guid, back);

  // "invitedPeer" without "video" reads video false; without "timeoutSec" it fails after the e-mail id.
  video = true;
  EXPECT_TRUE(voip2::ReadConfInvitedPeer("{\"invitedPeer\":{\"email\":\"e\",\"timeoutSec\":1}}", email, timeout, video));
  EXPECT_FALSE(video);
  email.clear();
  EXPECT_FALSE(voip2::ReadConfInvitedPeer("{\"invitedPeer\":{\"email\":\"f\"}}", email, timeout, video));
  EXPECT_EQ("f", email);
  // "addMe" stops at its first bad member, having written the ones before.
  audio = false;
  video = true;
  // "video" is the number 1 rather than a boolean, so the read stops there: audio has already
  // become true and video keeps its earlier value.
  EXPECT_FALSE(voip2::ReadConfAddMe("{\"addMe\":{\"audio\":true,\"video\":1,\"timeoutSec\":3}}", audio, video, timeout));
  EXPECT_TRUE(audio);
  EXPECT_TRUE(video);
}

TEST(SignalingDataTest, CandidatesExactText) {
  cricket::Candidate c;
  c.set_name("audio_rtp");
  c.set_protocol("udp");
  c.set_address(talk_base::SocketAddress("10.0.0.1", 5000));
  c.set_preference(1.0f);
  c.set_username("u");
  c.set_password("p");
  c.set_type("local");
  c.set_generation(3);
  cricket::Candidate d = c;
  // 0.9 has no exact float form. Widened to double it prints as 0.89999997615814209, and narrowing
  // that again gives the same float, which lets the comparison with d succeed below.
  d.set_preference(0.9f);
  d.set_network_name("eth0");
  // A host name instead of an IP address. It is written under "ip" all the same and comes back as
  // an unresolved address.
  d.set_address(talk_base::SocketAddress("relay.example", 443));

  SignalingDataWriter w;
  // An empty list adds no "candidate" key, so the document is still null.
  w.WriteIceCandidates({});
  EXPECT_EQ("null\n", w.Serialize());
  w.WriteIceCandidates({c});
  // A second call appends to the existing array instead of replacing it. The network name is
  // written only for d, since c has none.
  w.WriteIceCandidates({d});
  EXPECT_EQ(
      "{\"candidate\":[{\"generation\":3,\"ip\":\"10.0.0.1\",\"name\":\"audio_rtp\",\"password\":\"p\",\"port\":\"5000\","
      "\"priority\":1.0,\"proto\":\"udp\",\"type\":\"local\",\"username\":\"u\"},"
      "{\"generation\":3,\"ip\":\"relay.example\",\"name\":\"audio_rtp\",\"network_name\":\"eth0\",\"password\":\"p\","
      "\"port\":\"443\",\"priority\":0.89999997615814209,\"proto\":\"udp\",\"type\":\"local\",\"username\":\"u\"}]}\n",
      w.Serialize());

  std::vector<cricket::Candidate> back;
  ASSERT_TRUE(SignalingDataReader(w.Serialize()).ReadIceCandidates(back));
  ASSERT_EQ(2u, back.size());
  EXPECT_EQ(c, back[0]);
  EXPECT_EQ(d, back[1]);
  EXPECT_TRUE(back[1].address().IsUnresolved());
}

TEST(SignalingDataTest, CandidateLeniencyAndRefusals) {
  // A port may be a number or a text. Text is read past leading blanks and a plus sign up to the
  // first non-digit, so "5000abc" is 5000 and "abc" is 0, like a missing port. Anything outside 0
  // to 65535 drops the candidate. A null member counts as absent, but an array or object where
  // text belongs drops the candidate, as does a generation that is text, negative or too large.
  const struct {
    const char* element;
    bool kept;
    uint16_t port;
  } cases[] = {
      {R"({"ip":"1.2.3.4","port":"5000abc"})", true, 5000},
      {R"({"ip":"1.2.3.4","port":5000})", true, 5000},
      {R"({"ip":"1.2.3.4","port":"  +77"})", true, 77},
      {R"({"ip":"1.2.3.4","port":"abc"})", true, 0},
      {R"({"ip":"1.2.3.4"})", true, 0},
      {R"({"ip":"1.2.3.4","port":"65535"})", true, 65535},
      {R"({"ip":"1.2.3.4","port":"65536"})", false, 0},
      {R"({"ip":"1.2.3.4","port":"99999999999999999999"})", false, 0},
      {R"({"ip":"1.2.3.4","port":"-1"})", false, 0},
      {R"({"ip":"1.2.3.4","port":70000})", false, 0},
      {R"({"ip":"1.2.3.4","port":{}})", false, 0},
      {R"({"ip":["1.2.3.4"],"port":"1"})", false, 0},
      {R"({"name":{},"port":"1"})", false, 0},
      {R"({"generation":"1","port":"1"})", false, 0},
      {R"({"generation":-1,"port":"1"})", false, 0},
      {R"({"generation":1e20,"port":"1"})", false, 0},
      {R"({"priority":"high","port":"1"})", false, 0},
      {R"({"priority":null,"generation":null,"name":null,"port":"1"})", true, 1},
      {R"({"name":5,"username":true,"port":"1"})", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    // Each bad element sits between two good ones, which must survive it.
    const std::string text = std::string("{\"candidate\":[{\"name\":\"first\"},") + c.element +
                             ",{\"name\":\"last\"},5,\"x\",null]}";
    std::vector<cricket::Candidate> list;
    ASSERT_TRUE(SignalingDataReader(text).ReadIceCandidates(list));
    // The trailing 5, "x" and null are skipped without failing the read, so the count is the two
    // good neighbours plus the tested element if it was kept.
    ASSERT_EQ(c.kept ? 3u : 2u, list.size());
    EXPECT_EQ("first", list.front().name());
    EXPECT_EQ("last", list.back().name());
    if (c.kept) {
      EXPECT_EQ(c.port, list[1].address().port());
    }
  }
  std::vector<cricket::Candidate> list;
  ASSERT_TRUE(SignalingDataReader("{\"candidate\":[{\"name\":5,\"username\":true,\"port\":\"1\"}]}").ReadIceCandidates(list));
  // Scalars are converted to text: the number 5 becomes "5" and the boolean true becomes "true".
  EXPECT_EQ("5", list[0].name());
  EXPECT_EQ("true", list[0].username());

  // An empty array fails and leaves the two old entries alone. An array whose elements are all
  // unusable succeeds and replaces the list with an empty one.
  list.assign(2, cricket::Candidate());
  EXPECT_FALSE(SignalingDataReader("{\"candidate\":[]}").ReadIceCandidates(list));
  EXPECT_EQ(2u, list.size());
  EXPECT_TRUE(SignalingDataReader("{\"candidate\":[1,2]}").ReadIceCandidates(list));
  EXPECT_TRUE(list.empty());
}

TEST(SignalingDataTest, UseragentAndTransportKeys) {
  SignalingDataWriter w;
  // State and info share one "useragent" object, and the calls are interleaved on purpose: the
  // later state 5 replaces 3 without losing the versions written in between.
  w.WriteUseragentState(3);
  // The top bit is set, so the value must travel as unsigned: 0x80000001 is written as 2147483649.
  w.WriteUseragentInfo("1.2", "ua 9", 0x80000001u);
  w.WriteUseragentState(5);
  w.WriteJitterBufferFlags(3);
  w.WriteZrtpHelloHash("abcd");
  w.WriteMinimalBandwithMode(true);
  // True is written as 2, the one value that the invite reader takes as enabled; "mbm" uses 1 for
  // true.
  w.WriteFastConnectEnabled(true);
  EXPECT_EQ(
      "{\"fast_connect\":2,\"jb_flags\":3,\"mbm\":1,\"useragent\":{\"caps\":2147483649,\"state\":5,\"ua_ver\":\"ua 9\","
      "\"voip_ver\":\"1.2\"},\"zrtp-hash\":\"abcd\"}\n",
      w.Serialize());

  SignalingDataReader r(w.Serialize());
  unsigned state = 0, caps = 0, flags = 0;
  std::string voip, ua, hash;
  EXPECT_TRUE(r.ReadUseragentState(state));
  EXPECT_EQ(5u, state);
  EXPECT_TRUE(r.ReadUseragentInfo(voip, ua, caps));
  EXPECT_EQ("1.2", voip);
  EXPECT_EQ(0x80000001u, caps);
  EXPECT_TRUE(r.ReadJitterBufferFlags(flags));
  EXPECT_EQ(3u, flags);
  EXPECT_TRUE(r.ReadZrtpHelloHash(hash));
  EXPECT_EQ("abcd", hash);

  // Missing keys: the documented defaults; versions without caps are not read.
  SignalingDataReader partial("{\"useragent\":{\"state\":1,\"voip_ver\":\"x\"}}");
  voip = "keep";
  flags = 9;
  hash = "keep";
  // Fails for lack of "caps" and leaves voip alone, while the flags and hash reads below reset
  // their outputs to 0 and "" when the key is missing.
  EXPECT_FALSE(partial.ReadUseragentInfo(voip, ua, caps));
  EXPECT_EQ("keep", voip);
  EXPECT_FALSE(partial.ReadJitterBufferFlags(flags));
  EXPECT_EQ(0u, flags);
  EXPECT_FALSE(partial.ReadZrtpHelloHash(hash));
  EXPECT_EQ("", hash);
  // With "caps" present the read succeeds, and a version that is not a string becomes empty.
  // Candidate names differ here: they turn 5 into "5".
  EXPECT_TRUE(SignalingDataReader("{\"useragent\":{\"caps\":1,\"voip_ver\":5}}").ReadUseragentInfo(voip, ua, caps));
  EXPECT_EQ("", voip);
  EXPECT_FALSE(SignalingDataReader("{\"useragent\":[1]}").ReadUseragentState(state));

  // A received "useragent" that is not an object is replaced, not written into.
  SignalingDataWriter over("{\"useragent\":5}");
  over.WriteUseragentState(1);
  EXPECT_EQ("{\"useragent\":{\"state\":1}}\n", over.Serialize());
  // The same holds for "candidate": the string gives way to a fresh array. A candidate with
  // nothing set still survives the round trip.
  SignalingDataWriter over_candidates("{\"candidate\":\"x\"}");
  over_candidates.WriteIceCandidates({cricket::Candidate()});
  std::vector<cricket::Candidate> list;
  EXPECT_TRUE(SignalingDataReader(over_candidates.Serialize()).ReadIceCandidates(list));
  EXPECT_EQ(1u, list.size());
}

TEST(SignalingDataTest, Codecs) {
  voip2::CodecsConfig config;
  config.videoCodecs = {"H264", "VP8"};
  config.width = 1280;
  config.height = 720;
  config.fps = 24;
  config.cmpl = -6;
  SignalingDataWriter w;
  w.WriteCodecsConfig(config);
  // The empty audio list is written as null rather than as an object with an empty "codecs", and
  // the reader must accept that as no audio codecs.
  EXPECT_EQ(
      "{\"audio\":null,\"video\":{\"cap\":{\"cmpl\":-6,\"fps\":24,\"height\":720,\"width\":1280},"
      "\"codecs\":[\"H264\",\"VP8\"]}}\n",
      w.Serialize());
  voip2::CodecsConfig back;
  ASSERT_TRUE(SignalingDataReader(w.Serialize()).ReadCodecsConfig(back));
  EXPECT_TRUE(back.audioCodecs.empty());
  EXPECT_EQ(config.videoCodecs, back.videoCodecs);
  EXPECT_EQ(-6, back.cmpl);
  EXPECT_EQ(1280u, back.width);

  // cmpl is kept from -16 to 0. Outside that range, or given as text, it becomes 0 without failing
  // the read, so -17 and 5 both give 0, while -2.0 counts as the whole number -2.
  for (const auto& c : std::vector<std::pair<const char*, int>>{
           {"-16", -16}, {"-1", -1}, {"-17", 0}, {"0", 0}, {"5", 0}, {"\"-3\"", 0}, {"-2.0", -2}}) {
    voip2::CodecsConfig cfg;
    // A width given as text and a negative fps likewise fall back to 0.
    const std::string text = std::string("{\"video\":{\"codecs\":[],\"cap\":{\"cmpl\":") + c.first +
                             ",\"width\":\"640\",\"fps\":-1}}}";
    ASSERT_TRUE(SignalingDataReader(text).ReadCodecsConfig(cfg)) << c.first;
    EXPECT_EQ(c.second, cfg.cmpl) << c.first;
    EXPECT_EQ(0u, cfg.width);
    EXPECT_EQ(0u, cfg.fps);
  }

  // Audio names are appended before a missing video list fails the read; other elements are skipped.
  voip2::CodecsConfig partial;
  partial.width = 7;
  EXPECT_FALSE(SignalingDataReader("{\"audio\":{\"codecs\":[\"opus\",3,\"pcmu\"]},\"video\":{}}").ReadCodecsConfig(partial));
  EXPECT_EQ((std::vector<std::string>{"opus", "pcmu"}), partial.audioCodecs);
  // The read ended before the video limits, so width keeps its earlier 7.
  EXPECT_EQ(7u, partial.width);
}

}  // namespace
