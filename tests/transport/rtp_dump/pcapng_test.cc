// The two lower layers of the dump: pcapng blocks and the named interfaces
// with their invented IPv4/UDP headers, time stamps and comments.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "pcapng_reader.h"
#include "test_support.h"
#include "transport/rtp_dump/dump_writer.h"
#include "transport/rtp_dump/pcapng_writer.h"

namespace {

using pcap::Dump_Writer;
using pcap::ManualDumpClock;
using pcap::PcapNG_Writer;
using pcapng_test::File;
using pcapng_test::ParseFile;
using pcapng_test::ReadAll;
using pcapng_test::TempDir;

// Least significant byte first: 72 becomes {72, 0, 0, 0}.
std::vector<uint8_t> Le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Runs the writer on a FILE* that the fixture opens and closes; the writer gets it anew with each
// call. TearDown closes the file before the members, and with them dir_, are destroyed.
class PcapNGWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("raw.pcapng");
    file_ = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp, so file_ can be null here.
    if (file_) std::fclose(file_);
  }
  // Flushes first, because stdio may still hold the latest block in its buffer. The file stays
  // open, so a test can look at it between two writes.
  std::vector<uint8_t> Contents() {
    std::fflush(file_);
    return ReadAll(path_);
  }

  TempDir dir_;
  std::string path_;
  FILE* file_ = nullptr;
  PcapNG_Writer writer_;
};

TEST_F(PcapNGWriterTest, SectionHeaderIsTheFixed28Bytes) {
  ASSERT_TRUE(writer_.WriteFileHeader(file_));
  // Type, total length, byte-order mark, version 1.0, a section length of all ones (not
  // specified), and the total length again: 4 + 4 + 4 + 4 + 8 + 4 = 28.
  const std::vector<uint8_t> want = {0x0A, 0x0D, 0x0D, 0x0A, 28,   0,    0,    0,    0x4D, 0x3C,
                                     0x2B, 0x1A, 1,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 28,   0,    0,    0};
  EXPECT_EQ(Contents(), want);
}

TEST_F(PcapNGWriterTest, InterfaceBlockCarriesItsOptionsInOrder) {
  ASSERT_TRUE(writer_.WriteFileHeader(file_));
  // Starts at a value the writer would not assign, so the 0 below must come from the call.
  uint32_t id = 99;
  ASSERT_TRUE(writer_.AddInterface(file_, id, "dst:P", "dst:P host:H", 1000, 0));
  EXPECT_EQ(id, 0u);
  ASSERT_TRUE(writer_.AddInterface(file_, id, "", "", 1000, 0));
  EXPECT_EQ(id, 1u);

  const std::vector<uint8_t> bytes = Contents();
  std::vector<uint8_t> want;
  auto put = [&](std::vector<uint8_t> v) { want.insert(want.end(), v.begin(), v.end()); };
  // if_name "dst:P" (5 + 3 pad), if_description "dst:P host:H" (12), if_tsresol 3
  // (1 + 3 pad), if_os "unknown" (7 + 1 pad), end: 12 + 16 + 8 + 12 + 4 = 52.
  put(Le32(1));
  // The 20 bytes are the type, both total lengths and the 8 fixed bytes on the next line, which
  // makes 72 in all.
  put(Le32(20 + 52));
  put({101, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  put({2, 0, 5, 0, 'd', 's', 't', ':', 'P', 0, 0, 0});
  put({3, 0, 12, 0, 'd', 's', 't', ':', 'P', ' ', 'h', 'o', 's', 't', ':', 'H'});
  put({9, 0, 1, 0, 3, 0, 0, 0});
  put({12, 0, 7, 0, 'u', 'n', 'k', 'n', 'o', 'w', 'n', 0});
  put({0, 0, 0, 0});
  put(Le32(20 + 52));
  // Fatal on purpose: the iterators below would run past the end of a shorter file. The 28 skips
  // the section header.
  ASSERT_GE(bytes.size(), 28 + want.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 28, bytes.begin() + 28 + want.size()), want);

  // Empty name and description are left out.
  const File f = pcapng_test::Parse(bytes);
  ASSERT_TRUE(f.valid) << f.error;
  ASSERT_EQ(f.interfaces.size(), 2u);
  EXPECT_EQ(f.interfaces[1].options.count(2), 0u);
  EXPECT_EQ(f.interfaces[1].options.count(3), 0u);
  EXPECT_EQ(f.interfaces[1].options.find(12)->second, "unknown");
}

// A power of ten is stored as its exponent, a power of two as its exponent plus 128: 1000 gives 3,
// 1024 = 2^10 gives 138. The value 1 fits both and is stored as 0. The largest power of two
// accepted here is 2^30.
TEST_F(PcapNGWriterTest, ResolutionIsPowerOfTenOrTwoOnly) {
  const struct {
    uint32_t unitsPerSecond;
    int code;  // -1: refused
  } cases[] = {
      {1, 0},          {10, 1},      {1000, 3},     {1000000, 6}, {1000000000, 9},
      {2, 129},        {1024, 138},  {1u << 30, 158}, {1u << 31, -1}, {0, -1},
      {3, -1},         {3000, -1},   {999, -1},     {4000000000u, -1},
  };
  ASSERT_TRUE(writer_.WriteFileHeader(file_));
  // Advances on accepted interfaces only, so a refused one must not use up an id.
  uint32_t expectedId = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unitsPerSecond);
    const size_t before = Contents().size();
    uint32_t id = 12345;
    const bool ok = writer_.AddInterface(file_, id, "i", "", c.unitsPerSecond, 0);
    EXPECT_EQ(ok, c.code >= 0);
    if (!ok) {
      EXPECT_EQ(Contents().size(), before) << "a refused interface writes nothing";
      // A refusal for a bad argument is kept apart from a failed write.
      EXPECT_FALSE(writer_.WriteFailed());
      continue;
    }
    EXPECT_EQ(id, expectedId++);
    const File f = pcapng_test::Parse(Contents());
    ASSERT_TRUE(f.valid) << f.error;
    // Without the cast a signed char would turn 129 into -127.
    EXPECT_EQ(static_cast<uint8_t>(f.interfaces.back().options.find(9)->second[0]), c.code);
  }
}

// The four packets go into one file, one after another. The size taken before each write marks
// where its block starts, and since the whole file is parsed again every time, packets.back() is
// the packet just written.
TEST_F(PcapNGWriterTest, PacketBlockPadsDataAndCountsLengths) {
  ASSERT_TRUE(writer_.WriteFileHeader(file_));
  uint32_t id = 0;
  ASSERT_TRUE(writer_.AddInterface(file_, id, "i", "", 1000, 0));
  // 100 + 28 needs no padding; 102 + 28 needs two zero bytes.
  for (const uint32_t dataLength : {100u, 102u, 0u, 1u}) {
    SCOPED_TRACE(dataLength);
    std::vector<uint8_t> header(28, 0xAA);
    std::vector<uint8_t> data(dataLength, 0x55);
    const size_t before = Contents().size();
    ASSERT_TRUE(writer_.WriteNextPacket(file_, id, header.data(), 28, data.data(), dataLength,
                                        0x0000000123456789ull, "type:audio x"));
    const std::vector<uint8_t> bytes = Contents();
    const size_t captured = 28 + dataLength;
    const size_t padded = (captured + 3) / 4 * 4;
    const size_t options = 4 + 12 + 4;  // comment (12 bytes, no pad) and end
    uint32_t total;
    std::memcpy(&total, &bytes[before + 4], 4);
    // The 32 bytes are the type, both total lengths and five 4-byte fields. With 102 bytes of
    // data, 130 are captured and padded to 132, so the block takes 32 + 132 + 20 = 184.
    EXPECT_EQ(total, 32 + padded + options);
    EXPECT_EQ(bytes.size() - before, total);

    const File f = pcapng_test::Parse(bytes);
    ASSERT_TRUE(f.valid) << f.error;
    const auto& p = f.packets.back();
    EXPECT_EQ(p.capturedLength, captured);
    EXPECT_EQ(p.originalLength, captured);
    EXPECT_EQ(p.padding, std::vector<uint8_t>(padded - captured, 0));
    // The upper 32 bits are not zero, so swapped or dropped halves would show.
    EXPECT_EQ(p.timestamp, 0x0000000123456789ull);
    std::vector<uint8_t> want = header;
    want.insert(want.end(), data.begin(), data.end());
    EXPECT_EQ(p.captured, want);
    EXPECT_EQ(p.options.find(1)->second, "type:audio x");
  }
  const uint8_t h[28] = {};
  // Id 0 is the only one this file has handed out.
  EXPECT_FALSE(writer_.WriteNextPacket(file_, 1, h, 28, nullptr, 0, 0, "")) << "unknown interface";
  EXPECT_FALSE(writer_.WriteFailed());
}

// --- Dump_Writer ---------------------------------------------------------

class DumpWriterTest : public testing::Test {
 protected:
  DumpWriterTest() : clock_(pcapng_test::kFixedUtcMs, pcapng_test::FixedLocalTime(), 5000) {}
  void SetUp() override { ASSERT_TRUE(dump_.DumpWriterOpen(Path())); }
  std::string Path() const { return dir_.File("d.pcapng"); }

  TempDir dir_;
  ManualDumpClock clock_;
  // Built from clock_, so it must stay declared after it. Members are destroyed in reverse order,
  // so the dump also goes before its clock and its folder.
  Dump_Writer dump_{clock_};
};

TEST_F(DumpWriterTest, InventsTheIpv4UdpHeaderAndComment) {
  ASSERT_TRUE(dump_.AddInterface("dst:P", "dst:P host:H", clock_.MonotonicMs(), false));
  std::vector<uint8_t> rtp(100);
  // Each byte differs from the others, so shifted or reordered payload is noticed.
  for (size_t i = 0; i < rtp.size(); ++i) rtp[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(dump_.WriteNextPacket("dst:P", true, rtp.data(), 100, clock_.MonotonicMs(),
                                    0xC0A80001, 40000, 0x0A000002, 50001));
  ASSERT_TRUE(dump_.WriteNextPacket("dst:P", false, rtp.data(), 102 - 2, clock_.MonotonicMs(),
                                    0, 0, 0, 0));
  // Closing comes before parsing because ParseFile reads what is on disk. The count of two below
  // also shows that closing at this layer adds no packets of its own.
  dump_.DumpWriterClose();

  const File f = ParseFile(Path());
  ASSERT_TRUE(f.valid) << f.error;
  ASSERT_EQ(f.packets.size(), 2u);
  const auto& p = f.packets[0];
  EXPECT_EQ(p.capturedLength, 128u);
  EXPECT_TRUE(p.padding.empty());
  const std::vector<uint8_t> ip(p.captured.begin(), p.captured.begin() + 28);
  // Header fields are big-endian, unlike the pcapng fields around them. The total length is 20 + 8
  // + 100 = 128, the UDP length 8 + 100 = 108, and port 40000 is 0x9C40.
  const std::vector<uint8_t> want = {
      0x45, 0, 0, 128,                // version/IHL, TOS, total length 128
      0, 0, 0x40, 0,                  // id, don't fragment
      5, 17, 0, 0,                    // TTL, UDP, no checksum
      192, 168, 0, 1, 10, 0, 0, 2,    // addresses
      0x9C, 0x40, 0xC3, 0x51,         // ports 40000, 50001
      0, 108, 0, 0};                  // UDP length 108, no checksum
  EXPECT_EQ(ip, want);
  EXPECT_EQ(std::vector<uint8_t>(p.captured.begin() + 28, p.captured.end()), rtp);
  // The comment is built from the interface's description, not from its name.
  EXPECT_EQ(p.options.find(1)->second, "type:audio dst:P host:H");
  EXPECT_EQ(f.packets[1].options.find(1)->second, "type:video dst:P host:H");
}

// A packet's stamp is the interface's start time, cut to a whole second, plus the monotonic time
// since the interface was added. Here that gives 1234 ms and then 1234 + 20 = 1254 ms after the
// start second.
TEST_F(DumpWriterTest, TimeStampsFollowTheMonotonicClockFromTheStartSecond) {
  const uint64_t added = clock_.MonotonicMs();
  ASSERT_TRUE(dump_.AddInterface("a", "", added, false));
  const uint8_t pkt[12] = {0x80};
  clock_.Advance(1234);
  ASSERT_TRUE(dump_.WriteNextPacket("a", true, pkt, 12, clock_.MonotonicMs(), 0, 0, 0, 0));
  // Placed between two packets, so a stamp read from the wall clock would be an hour off.
  clock_.JumpWallClock(-3600 * 1000);  // the wall clock steps back an hour
  clock_.Advance(20);
  ASSERT_TRUE(dump_.WriteNextPacket("a", true, pkt, 12, clock_.MonotonicMs(), 0, 0, 0, 0));
  // A second interface, given its start time instead of reading the clock.
  ASSERT_TRUE(dump_.AddInterface("b", "", 7777777, true));
  // The true passed above makes 7777777 both the start time and the base for packet times. The
  // start is cut to 7777000 and the packet comes 5 ms later, hence 7777005.
  ASSERT_TRUE(dump_.WriteNextPacket("b", true, pkt, 12, 7777777 + 5, 0, 0, 0, 0));
  dump_.DumpWriterClose();

  const File f = ParseFile(Path());
  ASSERT_TRUE(f.valid) << f.error;
  ASSERT_EQ(f.packets.size(), 3u);
  // Integer division drops the milliseconds.
  const uint64_t second = pcapng_test::kFixedUtcMs / 1000 * 1000;
  EXPECT_EQ(f.packets[0].timestamp, second + 1234);
  EXPECT_EQ(f.packets[1].timestamp, second + 1254) << "wall-clock jumps do not move packets";
  EXPECT_EQ(f.packets[2].timestamp, 7777000u + 5);
}

TEST_F(DumpWriterTest, RefusesWhatItCannotWriteWithoutEndingTheDump) {
  ASSERT_TRUE(dump_.AddInterface("dst:P", "x", 0, false));
  const size_t size = ReadAll(Path()).size();
  EXPECT_FALSE(dump_.AddInterface("dst:P", "y", 0, false)) << "same name twice";
  EXPECT_EQ(ReadAll(Path()).size(), size) << "a refused interface writes nothing";

  // With the 28 header bytes this makes 65536, one more than the 16-bit total length can hold. One
  // byte less, 65507, gives 65535 and is accepted below.
  std::vector<uint8_t> big(65536 - 28, 0);
  EXPECT_FALSE(dump_.WriteNextPacket("dst:P", true, big.data(), big.size(), 0, 0, 0, 0, 0))
      << "does not fit the IPv4 total length";
  EXPECT_TRUE(dump_.WriteNextPacket("dst:P", true, big.data(), big.size() - 1, 0, 0, 0, 0, 0));
  EXPECT_FALSE(dump_.WriteNextPacket("nope", true, big.data(), 10, 0, 0, 0, 0, 0));
  EXPECT_FALSE(dump_.WriteNextPacket("dst:P", true, nullptr, 10, 0, 0, 0, 0, 0));
  // An option's length field has 16 bits, so a name of 70000 bytes cannot be stored.
  EXPECT_FALSE(dump_.AddInterface(std::string(70000, 'n'), "", 0, false));
  EXPECT_TRUE(dump_.IsOpen());

  // Removal frees the name for later use, but the interface block already written stays in the
  // file. That is why two interfaces are counted at the end.
  dump_.RemoveInterface("dst:P");
  EXPECT_FALSE(dump_.WriteNextPacket("dst:P", true, big.data(), 10, 0, 0, 0, 0, 0));
  // The name is free again: a peer that comes back gets a new interface.
  EXPECT_TRUE(dump_.AddInterface("dst:P", "x", 0, false));
  dump_.DumpWriterClose();
  const File f = ParseFile(Path());
  ASSERT_TRUE(f.valid) << f.error;
  EXPECT_EQ(f.interfaces.size(), 2u);
  // The 65507-byte packet is the only one that was accepted.
  EXPECT_EQ(f.packets.size(), 1u);
}

TEST(DumpWriterOpen, NeverReusesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.File("x.pcapng");
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("keep me", f);
    std::fclose(f);
  }
  Dump_Writer dump;
  int error = 0;
  // The open must fail without truncating: the content is compared afterwards, not just the error
  // code.
  EXPECT_FALSE(dump.DumpWriterOpen(path, &error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(ReadAll(path), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  // A missing folder is reported, not created.
  EXPECT_FALSE(dump.DumpWriterOpen(dir.File("missing/x.pcapng"), &error));
  EXPECT_EQ(error, ENOENT);
}

// Whatever byte the disk fills at, the file holds whole blocks only: exactly
// the blocks written before the failure. The dump then refuses everything.
TEST(DumpWriterFailure, AFailedWriteLeavesWholeBlocksAndClosesTheDump) {
  TempDir dir;
  // Writes the same dump each time and reports the first refused step in failedAt: -1 if none, 0
  // if the file could not be opened, otherwise counted from 1. Steps 1 and 2 are the interfaces,
  // step 3 is the first packet.
  auto writeSession = [&](const std::string& path, int* failedAt) {
    // A fresh clock per session gives equal time stamps in every run. Without that, a limited file
    // could not be compared byte for byte with the reference.
    ManualDumpClock clock(pcapng_test::kFixedUtcMs, pcapng_test::FixedLocalTime());
    Dump_Writer dump(clock);
    *failedAt = -1;
    if (!dump.DumpWriterOpen(path)) {
      *failedAt = 0;
      return;
    }
    std::vector<uint8_t> pkt(300, 0x5A);
    int step = 1;
    // Keeps the first failure only. The session carries on after it, so the later calls run
    // against a dump that has already failed.
    auto note = [&](bool ok) {
      if (!ok && *failedAt < 0) *failedAt = step;
      ++step;
    };
    note(dump.AddInterface("dst:P", "dst:P host:H", clock.MonotonicMs(), false));
    note(dump.AddInterface("src:P", "src:P host:H", clock.MonotonicMs(), false));
    for (unsigned n = 0; n < 12; ++n) {
      clock.Advance(20);
      // Lengths 13, 36, 59, 82 and so on leave remainders 1, 0, 3, 2 when divided by four, so
      // every padding size occurs. The longest is 13 + 11 * 23 = 266, within the 300 bytes of pkt.
      note(dump.WriteNextPacket(n % 2 ? "dst:P" : "src:P", n % 3 == 0, pkt.data(), 13 + n * 23,
                                clock.MonotonicMs(), 1, 2, 3, 4));
    }
    if (*failedAt >= 0) {
      EXPECT_FALSE(dump.IsOpen());
    }
  };

  int failedAt = 0;
  const std::string reference = dir.File("reference.pcapng");
  writeSession(reference, &failedAt);
  // The reference is written without a limit, so it must be complete.
  ASSERT_EQ(failedAt, -1);
  const std::vector<uint8_t> full = ReadAll(reference);
  const File whole = pcapng_test::Parse(full);
  ASSERT_TRUE(whole.valid) << whole.error;

  // Blocks are multiples of four bytes, so steps of five put the limit at each offset within a
  // 4-byte word. The limit stays below the full size, so every session has to fail somewhere.
  for (size_t limit = 0; limit < full.size(); limit += 5) {
    SCOPED_TRACE(limit);
    const std::string path = dir.File("limited" + std::to_string(limit) + ".pcapng");
    {
      pcapng_test::FileSizeLimit cap(limit);
      writeSession(path, &failedAt);
    }
    ASSERT_GE(failedAt, 0);
    // The section header takes 28 bytes, so limits 0 to 25 end up here, and from 30 on the file
    // can be opened.
    if (failedAt == 0) {
      EXPECT_NE(access(path.c_str(), F_OK), 0) << "a dump without its header is not left behind";
      continue;
    }
    const std::vector<uint8_t> bytes = ReadAll(path);
    const File f = pcapng_test::Parse(bytes);
    ASSERT_TRUE(f.valid) << f.error;
    EXPECT_LE(bytes.size(), limit);
    // The section header counts as one block, which makes up for the failed step. If step 3 fails,
    // the file holds the header and two interfaces: three blocks.
    EXPECT_EQ(f.blocks.size(), static_cast<size_t>(failedAt)) << "header + blocks before the failure";
    // A prefix match also shows that no bytes of the failed block remain. This form of std::equal
    // needs full to be at least as long as bytes, which it is when bytes stay within the limit.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), full.begin())) << "a prefix of the full dump";
    unlink(path.c_str());
  }
}

}  // namespace
