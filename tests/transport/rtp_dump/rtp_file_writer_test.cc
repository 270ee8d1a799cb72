// The dump as the transports use it: file naming, peers and their
// interfaces, end markers, failures and concurrent use.
#include "transport/rtp_dump/rtp_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <random>
#include <thread>

#include "pcapng_reader.h"
#include "test_support.h"

namespace {

using pcap::ManualDumpClock;
using pcap::RtpFileWriter;
using pcapng_test::File;
using pcapng_test::ParseFile;
using pcapng_test::ReadAll;
using pcapng_test::TempDir;

// File names in these tests are this stamp, the account label, a suffix such as _2 if the name is
// taken, and .pcapng. It corresponds to FixedLocalTime().
constexpr char kStamp[] = "2024.02.03_09.05.07_";
// Payload of the packet written on each of a peer's two interfaces when the peer is removed or the
// dump is closed.
const std::vector<uint8_t> kMarker = {0x08, 0xCB, 0x00, 0x00};

// Option 1 of a packet is its comment. A packet without one gives an empty string, so a comparison
// fails instead of dereferencing end().
std::string Comment(const pcapng_test::Packet& p) {
  const auto it = p.options.find(1);
  return it == p.options.end() ? "" : it->second;
}
// Code 2 is the interface's name, code 3 its description.
std::string Option(const pcapng_test::Interface& i, uint16_t code) {
  const auto it = i.options.find(code);
  return it == i.options.end() ? "" : it->second;
}
// Skips the 28 invented IPv4 and UDP header bytes. The packet must have captured at least that
// many.
std::vector<uint8_t> Payload(const pcapng_test::Packet& p) {
  return std::vector<uint8_t>(p.captured.begin() + 28, p.captured.end());
}
// Bytes 12 to 23 of the invented headers: source and destination address, then source and
// destination port.
std::vector<uint8_t> Addresses(const pcapng_test::Packet& p) {
  return std::vector<uint8_t>(p.captured.begin() + 12, p.captured.begin() + 24);
}

// writer_ is built from dir_ and clock_, so it must stay declared last. The clock moves only when
// a test advances it, so dumps opened without an advance share the same time stamp in their names.
class RtpFileWriterTest : public testing::Test {
 protected:
  RtpFileWriterTest() : clock_(pcapng_test::kFixedUtcMs, pcapng_test::FixedLocalTime(), 5000) {}

  bool Out(const std::string& peer, bool audio, const std::vector<uint8_t>& p) {
    return writer_.WriteOutgoingPacket(peer, audio, reinterpret_cast<const char*>(p.data()),
                                       p.size(), 0x7F000001, 40000, 0x0A000002, 50001);
  }
  // Passes the addresses in the same local, remote order as Out. Turning them round for incoming
  // packets is left to the writer, and the tests check that it does so.
  bool In(const std::string& peer, bool audio, const std::vector<uint8_t>& p) {
    return writer_.WriteIncomingPacket(peer, audio, reinterpret_cast<const char*>(p.data()),
                                       p.size(), 0x7F000001, 40000, 0x0A000002, 50001);
  }

  TempDir dir_;
  ManualDumpClock clock_;
  RtpFileWriter writer_{dir_.path(), clock_};
};

TEST_F(RtpFileWriterTest, NamesTheFileFromLocalTimeAndAccountOwnerOnly) {
  const mode_t old = umask(0);  // owner-only must not depend on the umask
  const bool opened = writer_.Open("user@example.org");
  // Restored before the assertion, which would otherwise leave the test early with the changed
  // umask still set for the whole process.
  umask(old);
  ASSERT_TRUE(opened);
  const std::string want = dir_.File(std::string(kStamp) + "user@example.org.pcapng");
  EXPECT_EQ(writer_.CurrentFile(), want);
  struct stat st{};
  ASSERT_EQ(stat(want.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  writer_.Close();
  EXPECT_EQ(writer_.CurrentFile(), "");
  // A dump without peers or packets is still a valid file.
  const File f = ParseFile(want);
  EXPECT_TRUE(f.valid) << f.error;
}

TEST_F(RtpFileWriterTest, ASecondDumpInTheSameSecondGetsItsOwnFile) {
  ASSERT_TRUE(writer_.Open("A"));
  ASSERT_TRUE(writer_.AddPeer("P"));
  ASSERT_TRUE(Out("P", true, std::vector<uint8_t>(40, 1)));
  writer_.Close();
  const std::string first = dir_.File(std::string(kStamp) + "A.pcapng");
  // Read after Close, so it includes everything that was buffered and the end markers.
  const std::vector<uint8_t> firstBytes = ReadAll(first);

  // Someone planted a link where the third dump would go.
  const std::string victim = dir_.File("victim");
  {
    FILE* f = std::fopen(victim.c_str(), "wb");
    std::fputs("untouched", f);
    std::fclose(f);
  }
  // The link takes the name A_3. The writer has to treat it as taken and go on to A_4; following
  // it would overwrite the file it points to.
  ASSERT_EQ(symlink(victim.c_str(), dir_.File(std::string(kStamp) + "A_3.pcapng").c_str()), 0);

  ASSERT_TRUE(writer_.Open("A"));
  EXPECT_EQ(writer_.CurrentFile(), dir_.File(std::string(kStamp) + "A_2.pcapng"));
  // Opens again without a Close in between: the writer moves on to a new file by itself.
  ASSERT_TRUE(writer_.Open("A"));
  EXPECT_EQ(writer_.CurrentFile(), dir_.File(std::string(kStamp) + "A_4.pcapng"));
  writer_.Close();
  EXPECT_EQ(ReadAll(first), firstBytes) << "the first dump is not truncated";
  // "untouched" has nine bytes.
  EXPECT_EQ(ReadAll(victim).size(), 9u);
}

// Path separators, control bytes and a dot that follows another dot each become an underscore. In
// "a...b" the second dot is replaced, so the third no longer follows a dot and stays: "a._.b".
TEST(DumpFileLabel, KeepsAccountIdsAndDefusesPaths) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"A", "A"},
      {"user.name+tag@mail.example-1.ru", "user.name+tag@mail.example-1.ru"},
      {"79161234567", "79161234567"},
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},  // non-ASCII kept
      {"", ""},
      {"..", "._"},
      {"../../etc/passwd", "._/._/etc/passwd"},
      {"a\\b", "a_b"},
      {std::string("a\0b", 3), "a_b"},
      {"line\nbreak\x7f", "line_break_"},
      {"a...b", "a._.b"},
  };
  for (const auto& c : cases) {
    std::string want = c.out;
    // The table keeps its slashes for readability; the label must have underscores there.
    for (char& ch : want) {
      if (ch == '/') ch = '_';
    }
    EXPECT_EQ(pcap::DumpFileLabel(c.in), want) << c.in;
  }
  EXPECT_EQ(pcap::DumpFileLabel(std::string(300, 'x')).size(), pcap::kMaxLabelBytes);
  // A two-byte character across the cut is dropped whole.
  const std::string cut = pcap::DumpFileLabel(std::string(pcap::kMaxLabelBytes - 1, 'x') + "\xD0\x98");
  // One byte of room was left and the character needs two, so the label ends a byte short of the
  // limit instead of holding half a character.
  EXPECT_EQ(cut, std::string(pcap::kMaxLabelBytes - 1, 'x'));
}

TEST_F(RtpFileWriterTest, AHostileAccountStaysInsideTheDataFolder) {
  ASSERT_TRUE(writer_.Open("../../x/\n..y\x1b[2J" + std::string(4000, 'z')));
  const std::string path = writer_.CurrentFile();
  ASSERT_TRUE(writer_.AddPeer("P"));
  ASSERT_TRUE(Out("P", true, {1, 2, 3}));
  writer_.Close();
  // The first 16 input bytes, through "[2J", map one to one onto 16 label bytes, the escape byte
  // becoming an underscore. The z characters fill what is left up to the limit.
  const std::string label = ".__.__x__._y_[2J" + std::string(pcap::kMaxLabelBytes - 16, 'z');
  EXPECT_EQ(path, dir_.File(std::string(kStamp) + label + ".pcapng"));
  EXPECT_EQ(dir_.Entries().size(), 1u);
  // Inside the file the label has the same safe form: no control byte and
  // no unbounded text in the interface descriptions and packet comments.
  const File f = ParseFile(path);
  ASSERT_TRUE(f.valid) << f.error;
  ASSERT_EQ(f.interfaces.size(), 2u);
  EXPECT_EQ(Option(f.interfaces[0], 3), "dst:P host:" + label);
  ASSERT_FALSE(f.packets.empty());
  EXPECT_EQ(Comment(f.packets[0]), "type:audio dst:P host:" + label);
}

TEST_F(RtpFileWriterTest, WritesEachPeerOnItsTwoInterfaces) {
  // Without a dump AddPeer still succeeds, yet the peer does not carry over into the dump opened
  // next.
  EXPECT_TRUE(writer_.AddPeer("early")) << "no dump yet: recorded only";
  ASSERT_TRUE(writer_.Open("H"));
  EXPECT_FALSE(Out("early", true, {0x80, 0})) << "Open forgets earlier peers";
  ASSERT_TRUE(writer_.AddPeer("P1"));
  ASSERT_TRUE(writer_.AddPeer("P2"));
  // Adding a known peer succeeds but must not create interfaces again: the file is expected to
  // hold four, not six.
  EXPECT_TRUE(writer_.AddPeer("P1")) << "a known peer";
  EXPECT_FALSE(Out("stranger", true, {0x80, 0}));

  const std::vector<uint8_t> audio(100, 0xA0), video(102, 0xB0);
  ASSERT_TRUE(Out("P1", true, audio));
  clock_.Advance(20);
  ASSERT_TRUE(In("P1", false, video));
  ASSERT_TRUE(Out("P2", false, video));
  // Writes an end marker on both of P1's interfaces right away, at the current clock time, and not
  // when the dump is closed.
  writer_.RemovePeer("P1");
  EXPECT_FALSE(Out("P1", true, audio)) << "a removed peer is forgotten";
  clock_.Advance(20);
  ASSERT_TRUE(In("P2", true, audio));
  writer_.Close();
  EXPECT_FALSE(Out("P2", true, audio));
  writer_.Close();  // twice is harmless

  const File f = ParseFile(dir_.File(std::string(kStamp) + "H.pcapng"));
  ASSERT_TRUE(f.valid) << f.error;
  ASSERT_EQ(f.interfaces.size(), 4u);
  // Each peer gets its outgoing interface first and then its incoming one. P1 therefore has ids 0
  // and 1, and P2 has 2 and 3.
  const char* names[] = {"dst:P1", "src:P1", "dst:P2", "src:P2"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.interfaces[i].linkType, 101);
    EXPECT_EQ(Option(f.interfaces[i], 2), names[i]);
    EXPECT_EQ(Option(f.interfaces[i], 3), std::string(names[i]) + " host:H");
  }

  const std::vector<uint8_t> outAddr = {127, 0, 0, 1, 10, 0, 0, 2, 0x9C, 0x40, 0xC3, 0x51};
  const std::vector<uint8_t> inAddr = {10, 0, 0, 2, 127, 0, 0, 1, 0xC3, 0x51, 0x9C, 0x40};
  const std::vector<uint8_t> zeroAddr(12, 0);
  const uint64_t t0 = pcapng_test::kFixedUtcMs / 1000 * 1000;
  // Packets in file order. End markers have zero addresses and are labelled audio on both
  // interfaces. Closing adds them for P2 only, because P1 got its own when it was removed.
  const struct {
    uint32_t iface;
    std::string comment;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> addresses;
    uint64_t time;
  } want[] = {
      {0, "type:audio dst:P1 host:H", audio, outAddr, t0},
      {1, "type:video src:P1 host:H", video, inAddr, t0 + 20},
      {2, "type:video dst:P2 host:H", video, outAddr, t0 + 20},
      {0, "type:audio dst:P1 host:H", kMarker, zeroAddr, t0 + 20},  // P1 leaves
      {1, "type:audio src:P1 host:H", kMarker, zeroAddr, t0 + 20},
      {3, "type:audio src:P2 host:H", audio, inAddr, t0 + 40},
      {2, "type:audio dst:P2 host:H", kMarker, zeroAddr, t0 + 40},  // the dump closes
      {3, "type:audio src:P2 host:H", kMarker, zeroAddr, t0 + 40},
  };
  // Fatal, since the loop below indexes packets by the size of want.
  ASSERT_EQ(f.packets.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.packets[i].interfaceId, want[i].iface);
    EXPECT_EQ(Comment(f.packets[i]), want[i].comment);
    EXPECT_EQ(Payload(f.packets[i]), want[i].payload);
    EXPECT_EQ(Addresses(f.packets[i]), want[i].addresses);
    EXPECT_EQ(f.packets[i].timestamp, want[i].time);
  }
}

TEST_F(RtpFileWriterTest, AFullDiskEndsTheDumpCleanlyAndTheCallGoesOn) {
  ASSERT_TRUE(writer_.Open("A"));
  const std::string path = writer_.CurrentFile();
  ASSERT_TRUE(writer_.AddPeer("P"));
  const std::vector<uint8_t> pkt(200, 0x11);
  size_t written = 0;
  {
    // Leaves 1000 bytes beyond what is on disk now. A packet block here takes 32 + 228 + 32 = 292
    // bytes, so two need 584 and leave 416 for whatever was still buffered before them. The limit
    // ends with this scope.
    pcapng_test::FileSizeLimit cap(ReadAll(path).size() + 1000);
    while (Out("P", true, pkt)) ++written;
  }
  EXPECT_GT(written, 2u);
  // The failed write itself closed the dump; nobody called Close.
  EXPECT_FALSE(writer_.IsOpen());
  EXPECT_EQ(writer_.CurrentFile(), "");
  EXPECT_FALSE(In("P", true, pkt));
  EXPECT_TRUE(writer_.AddPeer("Q")) << "no dump open any more";
  // With the dump gone, removing a peer and closing again must do no harm, and the file is parsed
  // after both.
  writer_.RemovePeer("P");
  writer_.Close();

  // Blocks are buffered: the file keeps every whole block that still fitted,
  // the first accepted packets in order, and loses at most one buffer.
  const File f = ParseFile(path);
  ASSERT_TRUE(f.valid) << f.error;
  EXPECT_GE(f.packets.size(), 2u);
  // A write can be accepted into the buffer and still be lost when the buffer cannot be flushed,
  // so the file may hold fewer packets than were accepted.
  EXPECT_LE(f.packets.size(), written);
  EXPECT_LE((written - f.packets.size()) * (pkt.size() + 28), RtpFileWriter::kBufferBytes + 1000);

  // Space again: the next dump starts normally.
  ASSERT_TRUE(writer_.Open("A"));
  // The clock has not moved and the cut-off dump still has its name, so the new one gets the
  // suffix.
  EXPECT_EQ(writer_.CurrentFile(), dir_.File(std::string(kStamp) + "A_2.pcapng"));
}

TEST_F(RtpFileWriterTest, OpenFailsWithoutTheDataFolder) {
  RtpFileWriter nowhere(dir_.File("missing"), clock_);
  EXPECT_FALSE(nowhere.Open("A"));
  EXPECT_FALSE(nowhere.IsOpen());
  // AddPeer succeeds as it does whenever no dump is open, but the write below is refused all the
  // same.
  EXPECT_TRUE(nowhere.AddPeer("P"));
  EXPECT_FALSE(nowhere.WriteOutgoingPacket("P", true, "ab", 2, 0, 0, 0, 0));
}

// A long random mix of every operation, with odd peer ids, labels and
// packet sizes: every file comes out whole, and holds exactly the packets
// whose writes were accepted (plus end markers), in order, each on its own
// peer's interface of the right direction.
TEST_F(RtpFileWriterTest, RandomOperationsAlwaysLeaveWholeFilesWithTheAcceptedPackets) {
  // Ids are not cleaned up as labels are: an empty id, a slash and a zero byte must come back
  // unchanged in interface names. The 70000-byte id is longer than an option can hold.
  const std::vector<std::string> peers = {"P1", "", "a/b", std::string("nu\0l", 4),
                                          "\xD0\x98", std::string(70000, 'L')};
  const std::vector<std::string> labels = {"A", "../x", "", std::string(500, 'y')};
  // What an accepted write must leave in the file. The content is not recorded, since every byte
  // is the same.
  struct Accepted {
    std::string interfaceName;
    size_t length;
  };
  std::map<std::string, std::vector<Accepted>> accepted;  // by file
  // A fixed seed, together with the plain modulo below, repeats the same sequence on every run.
  std::mt19937 rng(20261216);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  ASSERT_TRUE(writer_.Open("A"));
  for (int step = 0; step < 6000; ++step) {
    const std::string& peer = peers[pick(peers.size())];
    // Out of 100 steps about 2 open, 1 closes, 10 add a peer, 3 remove one and 84 write a packet.
    // Over 6000 steps that is some 120 opens.
    const size_t action = pick(100);
    if (action < 2) {
      writer_.Open(labels[pick(labels.size())]);
    } else if (action < 3) {
      writer_.Close();
    } else if (action < 13) {
      writer_.AddPeer(peer);
    } else if (action < 16) {
      writer_.RemovePeer(peer);
    } else {
      static const size_t kSizes[] = {0, 1, 2, 3, 12, 160, 1200, 1500, 65507, 65508, 100000};
      // Three times out of four a length from 0 to 1500, otherwise one from the table, which has
      // values on both sides of the 65507 limit.
      const size_t length = pick(4) ? pick(1501) : kSizes[pick(std::size(kSizes))];
      // This fill can never equal kMarker, so skipping markers later cannot hide an accepted
      // packet of four bytes.
      const std::vector<char> data(length, 0x77);
      const bool outgoing = pick(2);
      // Taken before the write, because a write that fails can close the dump and clear the name.
      const std::string file = writer_.CurrentFile();
      const bool ok = outgoing ? writer_.WriteOutgoingPacket(peer, pick(2), data.data(), length,
                                                             1, 2, 3, 4)
                               : writer_.WriteIncomingPacket(peer, pick(2), data.data(), length,
                                                             1, 2, 3, 4);
      if (ok) accepted[file].push_back({(outgoing ? "dst:" : "src:") + peer, length});
      // Checks one direction only: a short packet may be refused as well, for an unknown peer or
      // with no dump open.
      EXPECT_TRUE(!ok || length <= 65507) << length;
    }
    clock_.Advance(pick(30));
  }
  writer_.Close();

  const std::vector<std::string> files = dir_.Entries();
  EXPECT_GT(files.size(), 60u);
  size_t total = 0;
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const File f = ParseFile(dir_.File(name));
    ASSERT_TRUE(f.valid) << f.error;
    std::vector<Accepted> got;
    for (const auto& p : f.packets) {
      if (Payload(p) == kMarker) continue;
      got.push_back({Option(f.interfaces[p.interfaceId], 2), p.capturedLength - 28});
      const std::string comment = Comment(p);
      // The comment has to name the same interface the packet was filed under, so a mixed-up
      // direction or peer shows here too.
      EXPECT_NE(comment.find(" " + got.back().interfaceName + " host:"), std::string::npos);
    }
    // A file without accepted packets has no entry yet. operator[] then creates an empty list, and
    // got must be empty as well.
    const std::vector<Accepted>& want = accepted[dir_.File(name)];
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].interfaceName, want[i].interfaceName) << i;
      EXPECT_EQ(got[i].length, want[i].length) << i;
    }
    total += got.size();
  }
  // Together with the file count above, this keeps the test from passing on a run that wrote next
  // to nothing.
  EXPECT_GT(total, 600u);
}

// The engine worker opens, closes and changes peers while the network
// thread writes packets. Every file must come out whole.
TEST(RtpFileWriterThreads, WorkerAndNetworkThreadsShareTheDump) {
  TempDir dir;
  RtpFileWriter writer(dir.path());
  ASSERT_TRUE(writer.Open("A"));
  std::atomic<bool> stop{false};
  std::thread network([&] {
    const std::vector<char> pkt(160, 'x');
    unsigned n = 0;
    while (!stop.load()) {
      const std::string peer = n % 2 ? "P1" : "P2";
      // Results are ignored: at this moment the peer may be removed, or not yet added to a new
      // dump, and a refusal is then correct.
      writer.WriteOutgoingPacket(peer, true, pkt.data(), pkt.size(), 1, 2, 3, 4);
      writer.WriteIncomingPacket(peer, false, pkt.data(), pkt.size(), 1, 2, 3, 4);
      ++n;
    }
  });
  for (int round = 0; round < 200; ++round) {
    writer.AddPeer("P1");
    writer.AddPeer("P2");
    // Takes the peers in turn, so the next round adds back the one just removed, with new
    // interfaces, while the other is already known.
    writer.RemovePeer(round % 2 ? "P1" : "P2");
    // True in rounds 49, 99, 149 and 199. Opening forgets the peers, and the next round adds them
    // again while the network thread keeps writing.
    if (round % 50 == 49) {
      ASSERT_TRUE(writer.Open("A"));
    }
  }
  stop = true;
  // Joined before Close and before the files are read, so no write is still running and the dump
  // is finished when it is parsed.
  network.join();
  writer.Close();

  const std::vector<std::string> files = dir.Entries();
  EXPECT_EQ(files.size(), 5u);  // the first dump and four reopened ones
  for (const std::string& name : files) {
    const File f = ParseFile(dir.File(name));
    EXPECT_TRUE(f.valid) << name << ": " << f.error;
  }
}

}  // namespace
