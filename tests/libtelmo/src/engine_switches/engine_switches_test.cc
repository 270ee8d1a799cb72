// The switch rules. RTP dumps are written by the real dump writer behind a
// stand-in transport, and each finished file is read back by capinfos.
#include "null_transport.h"
#include "engine_switches/engine_switches.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "transport/rtp_dump/rtp_file_writer.h"

namespace voip2 {
namespace {

// Two type numbers map to each kind of proxy, and a number outside 1 to 4, such as 5 or -1, means
// no proxy.
TEST(ProxyInfoTest, TypesMapAndTheAddressIsRead) {
  struct Case {
    int type;
    talk_base::ProxyType expected;
  } cases[] = {{0, talk_base::PROXY_NONE},   {1, talk_base::PROXY_HTTPS},  {2, talk_base::PROXY_HTTPS},
               {3, talk_base::PROXY_SOCKS5}, {4, talk_base::PROXY_SOCKS5}, {5, talk_base::PROXY_NONE},
               {-1, talk_base::PROXY_NONE}};
  for (const Case& c : cases) {
    talk_base::ProxyInfo info = MakeProxyInfo(c.type, "proxy.example:3128", "user", "s3cret");
    EXPECT_EQ(info.type, c.expected) << c.type;
    EXPECT_EQ(info.address.hostname(), "proxy.example");
    EXPECT_EQ(info.address.port(), 3128);
    EXPECT_TRUE(info.autodetect);
    EXPECT_EQ(info.username, "user");
    EXPECT_EQ(info.password, "s3cret");
    EXPECT_EQ(info.ToString().find("s3cret"), std::string::npos) << "the log form leaves the secret out";
  }
  // An address without a port, or with one above 65535, is left nil instead of being half filled.
  EXPECT_TRUE(MakeProxyInfo(1, "no-port", "", "").address.IsNil());
  EXPECT_TRUE(MakeProxyInfo(1, "host:99999", "", "").address.IsNil());
}

// A transport whose dump writer is the real one, writing into a data folder.
class DumpingTransport : public voip::NullTransportMgr {
 public:
  explicit DumpingTransport(const std::string& folder) : writer_(folder, clock_) {}
  // Counts the attempt before it can fail, so starts includes refused ones. A good start leaves
  // the writer open with one packet in it until StopRtpDumpWriter closes the file.
  bool StartRtpDumpWriter(const std::string& name) override {
    ++starts;
    if (refuse)
      return false;
    if (!writer_.Open(name))
      return false;
    // One packet of a peer, so the file holds more than headers.
    const char rtp[12] = {char(0x80), 111, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9};
    writer_.AddPeer("peer");
    // The packet is a bare 12-byte RTP header with no payload, logged under the peer added just
    // before.
    writer_.WriteOutgoingPacket("peer", true, rtp, sizeof(rtp), 0x7F000001, 5000, 0x7F000001, 6000);
    clock_.Advance(1000);  // the next dump gets its own second
    return true;
  }
  void StopRtpDumpWriter() override {
    ++stops;
    writer_.Close();
  }

  std::string CurrentFile() const { return writer_.CurrentFile(); }
  int starts = 0;
  int stops = 0;
  bool refuse = false;

 private:
  // A fixed local time keeps the dumps independent of the machine's clock. tm_mon counts from 0
  // and tm_year from 1900.
  static std::tm Noon() {
    std::tm t{};
    t.tm_hour = 12;
    t.tm_mday = 16;
    t.tm_mon = 11;
    t.tm_year = 126;
    return t;
  }
  // Must stay declared before writer_, whose constructor is given this clock: members are built in
  // this order and destroyed in reverse.
  pcap::ManualDumpClock clock_{1781000000000ull, Noon()};
  pcap::RtpFileWriter writer_;
};

// Builds a session with just the fields the dump rules need here; the rest keep their defaults. In
// these tests state 3 is an active call, while 0 and 2 are not.
SwitchSessionView Session(const std::string& peer, int state, const std::string& account) {
  SwitchSessionView s;
  s.peer = peer;
  s.state = state;
  s.account = account;
  return s;
}

// Names in the folder, without those that start with a dot. A folder that can't be opened gives an
// empty set.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (dirent* e = dir ? readdir(dir) : nullptr)
    if (e->d_name[0] != '.')
      names.insert(e->d_name);
  if (dir)
    closedir(dir);
  return names;
}

// Has capinfos read a finished dump and returns its packet count and encapsulation as text. Error
// output is folded in, so a failure shows its reason; a non-zero exit status, also given when the
// tool isn't installed, fails the test.
std::string Capinfos(const std::string& path) {
  std::string out;
  FILE* p = popen(("capinfos -c -E '" + path + "' 2>&1").c_str(), "r");
  char buf[256];
  while (p && fgets(buf, sizeof(buf), p))
    out += buf;
  if (p) {
    EXPECT_EQ(pclose(p), 0) << out;
  }
  return out;
}

class RtpDumpSwitchTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folders.
    folder_ = testing::TempDir() + "rtpdump_switch_" + std::to_string(getpid()) + "/";
    mkdir(folder_.c_str(), 0700);
    transport_ = std::make_unique<DumpingTransport>(folder_);
  }
  void TearDown() override {
    // The transport goes first, and its writer with it, so that no dump is in use when the files
    // are deleted. The folder must be empty before rmdir can remove it.
    transport_.reset();
    for (const std::string& f : FilesIn(folder_))
      std::remove((folder_ + f).c_str());
    rmdir(folder_.c_str());
  }

  std::string folder_;
  std::unique_ptr<DumpingTransport> transport_;
  RtpDumpSwitch dump_;
};

TEST_F(RtpDumpSwitchTest, OneDumpPerActiveCallNamedFromTheSanitisedAccount) {
  std::vector<SwitchSessionView> none = {Session("bob", 0, "me@x"), Session("dan", 2, "me@x")};
  // The switch is now on but has nothing to dump. It remembers this, so the Check with an active
  // call below starts a dump without another Enable.
  dump_.Enable(true, transport_.get(), none);
  EXPECT_FALSE(dump_.running());
  EXPECT_TRUE(FilesIn(folder_).empty()) << "no dump without an active call";

  // The first active session in peer-id order names the dump; its account
  // came from the page and must not steer the file out of the folder.
  std::vector<SwitchSessionView> calls = {Session("alice", 3, "../../evil/me\x01@x"), Session("bob", 3, "other@x")};
  dump_.Check(transport_.get(), calls);
  ASSERT_TRUE(dump_.running());
  dump_.Enable(true, transport_.get(), calls);  // again: nothing new
  dump_.Check(transport_.get(), calls);         // a running dump is left alone
  EXPECT_EQ(transport_->starts, 1);
  const std::string first = transport_->CurrentFile();
  ASSERT_EQ(first.rfind(folder_, 0), 0u) << first;
  const std::string name = first.substr(folder_.size());
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  EXPECT_EQ(name.find(".."), std::string::npos) << name;
  // The expected label comes from the writer's own function, so this check follows its rules for
  // cleaning names instead of repeating them.
  EXPECT_NE(name.find(pcap::DumpFileLabel("../../evil/me\x01@x")), std::string::npos) << name;

  // This list still holds two sessions, but neither is active, and that is enough to end the dump.
  dump_.Check(transport_.get(), none);  // every call ended
  EXPECT_FALSE(dump_.running());
  dump_.Check(transport_.get(), {Session("carol", 3, "me@x")});  // the next call, the next dump
  EXPECT_TRUE(dump_.running());
  const std::string second = transport_->CurrentFile();
  // An account with nothing to clean appears unchanged in the file name.
  EXPECT_NE(second.find("_me@x.pcapng"), std::string::npos) << second;
  // Switching off closes a running dump at once, whatever the calls.
  dump_.Enable(false, transport_.get(), {});
  EXPECT_FALSE(dump_.running());
  EXPECT_TRUE(transport_->CurrentFile().empty());

  const std::set<std::string> files = FilesIn(folder_);
  // One file for each dump: the repeated Enable and Check calls above created none.
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& f : files) {
    const std::string info = Capinfos(folder_ + f);
    EXPECT_NE(info.find("Number of packets:   3"), std::string::npos) << f << "\n" << info;  // packet, two end markers
    EXPECT_NE(info.find("Raw IP"), std::string::npos) << info;
  }

  // Switched off, call changes start nothing.
  dump_.Check(transport_.get(), calls);
  EXPECT_EQ(FilesIn(folder_).size(), 2u);
}

// A refused start leaves the switch on but not running, so the next Check tries again. That makes
// two attempts, one refused and one good.
TEST_F(RtpDumpSwitchTest, ADumpThatFailsToStartIsTriedAgainAtTheNextCallChange) {
  transport_->refuse = true;
  std::vector<SwitchSessionView> calls = {Session("alice", 3, "me@x")};
  dump_.Enable(true, transport_.get(), calls);
  EXPECT_FALSE(dump_.running());
  transport_->refuse = false;
  dump_.Check(transport_.get(), calls);
  EXPECT_TRUE(dump_.running());
  EXPECT_EQ(transport_->starts, 2);
  // No transport (an engine that failed to build one): nothing happens.
  RtpDumpSwitch bare;
  bare.Enable(true, nullptr, calls);
  EXPECT_FALSE(bare.running());
}

// The state decides which identifier is used and which flag counts. State 0 tells nobody, even
// with both flags set; state 1 needs a sent invite and gives the allocated one; state 2 needs an
// accepted offer and gives the offer's; state 3 needs neither flag and gives the active one.
TEST(MinimalBandwidthNoticeTest, WhoHearsOfTheChangeAndUnderWhichIdentifier) {
  im::SessionGuid alloc, offer, active;
  alloc.SetRandomSessionGuid();
  offer.SetRandomSessionGuid();
  active.SetRandomSessionGuid();
  struct Case {
    int state;
    bool inviteSent;
    bool accepted;
    bool expected;
    const im::SessionGuid* guid;
  } cases[] = {
      {0, true, true, false, nullptr}, {1, false, false, false, nullptr}, {1, true, false, true, &alloc},
      {2, false, false, false, nullptr}, {2, false, true, true, &offer},   {3, false, false, true, &active},
  };
  for (const Case& c : cases) {
    SwitchSessionView s;
    s.state = c.state;
    s.inviteSent = c.inviteSent;
    s.offerAccepted = c.accepted;
    s.allocatedGuid = alloc;
    s.offerGuid = offer;
    s.activeGuid = active;
    im::SessionGuid guid;
    EXPECT_EQ(MinimalBandwidthNoticeGuid(s, guid), c.expected) << c.state;
    // Where no notice is due, the output identifier isn't checked.
    if (c.guid) {
      EXPECT_EQ(guid, *c.guid) << c.state;
    }
  }
  EXPECT_EQ(MinimalBandwidthNoticeText(true), "{\"mbm\":1}\n");
  EXPECT_EQ(MinimalBandwidthNoticeText(false), "{\"mbm\":0}\n");
}

// The first account has 300 characters and must come back as 255. Reading it as a C string also
// shows that the cut text is still terminated.
TEST(CallInfoTest, OneEntryPerSessionWithTheAccountCutTo255Bytes) {
  std::vector<SwitchSessionView> sessions = {Session("alice", 3, std::string(300, 'a')), Session("bob", 0, "me@x")};
  sessions[0].audioState = voip::ConnectionState_Udp;
  sessions[0].videoState = voip::ConnectionState_Relay;
  // Just this flag is changed, so the checks at the end show that incoming audio and video are
  // copied separately.
  sessions[1].incomingVideo = false;
  CallInfo info;
  // The two outgoing flags differ, so mixing them up would fail the test.
  FillCallInfo(true, false, sessions, info);
  EXPECT_TRUE(info.outgoingAudio);
  EXPECT_FALSE(info.outgoingVideo);
  ASSERT_EQ(info.count, 2u);
  ASSERT_EQ(info.entries.size(), 2u);
  EXPECT_EQ(std::string(info.entries[0].account), std::string(255, 'a'));
  EXPECT_EQ(info.entries[0].audioState, voip::ConnectionState_Udp);
  EXPECT_EQ(info.entries[0].videoState, voip::ConnectionState_Relay);
  EXPECT_STREQ(info.entries[1].account, "me@x");
  EXPECT_TRUE(info.entries[1].incomingAudio);
  EXPECT_FALSE(info.entries[1].incomingVideo);
}

}  // namespace
}  // namespace voip2
