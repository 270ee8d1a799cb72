// The adapter's renumbering, sample forming and refusals over hand-made
// H.264 units, and a fuzz pass over truncated and corrupted frames.
#include "mp4/mp4mux_adapter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mp4_file.h"

namespace {

using mp4test::Box;
using mp4test::File;
using mp4test::FileSink;

// Builds a NAL unit bit by bit, one vector element per bit and the most significant bit first. U
// and Ue return the object so that calls chain, and Nal works on a copy, so it leaves the
// collected bits as they were.
class Bits {
 public:
  Bits& U(int n, uint32_t v) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back((v >> i) & 1);
    return *this;
  }
  // Exp-Golomb code: v + 1 in binary, behind as many zeros as it has bits after its leading one. 0
  // gives 1, and 7 gives 8 = 1000 with three zeros ahead, so 0001000.
  Bits& Ue(uint32_t v) {
    // 64 bits wide so that the largest v does not wrap to 0 here.
    const uint64_t code = uint64_t{v} + 1;
    int len = 0;
    while ((code >> len) > 1) ++len;
    for (int i = 0; i < len; ++i) bits_.push_back(0);
    for (int i = len; i >= 0; --i) bits_.push_back((code >> i) & 1);
    return *this;
  }
  // The payload with its stop bit, escaped, behind a start code.
  std::vector<uint8_t> Nal(uint8_t header) const {
    std::vector<int> b = bits_;
    b.push_back(1);
    while (b.size() % 8) b.push_back(0);
    std::vector<uint8_t> rbsp = {header};
    for (size_t i = 0; i < b.size(); i += 8) {
      uint8_t v = 0;
      for (int k = 0; k < 8; ++k) v = static_cast<uint8_t>((v << 1) | b[i + k]);
      rbsp.push_back(v);
    }
    std::vector<uint8_t> out = {0, 0, 0, 1};
    int zeros = 0;
    for (uint8_t v : rbsp) {
      // The inserted 3 ends the run of zeros, but the byte after it is counted anew below. Five
      // zero bytes therefore become 0 0 3 0 0 3 0.
      if (zeros >= 2 && v <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      zeros = v == 0 ? zeros + 1 : 0;
      out.push_back(v);
    }
    return out;
  }

 private:
  std::vector<int> bits_;
};

// The variant follows the id, so two sets can share an id and still differ in content, which is
// how the tests imitate a re-created encoder. The bits after it are filler.
std::vector<uint8_t> Sps(uint32_t id, uint32_t variant = 0) {
  return Bits().U(8, 66).U(8, 0xC0).U(8, 30).Ue(id).Ue(variant).U(16, 0x1234).Nal(0x67);
}
std::vector<uint8_t> Pps(uint32_t id, uint32_t spsId) { return Bits().Ue(id).Ue(spsId).U(3, 5).Nal(0x68); }
// A slice whose body has runs of zero bytes, so its escapes are exercised.
std::vector<uint8_t> Slice(bool idr, uint32_t firstMb, uint32_t ppsId, uint32_t body = 7) {
  // The three leading codes take 9 bits for Slice(true, 0, 0), so the body does not start on a
  // byte boundary. A new PPS id of another code length shifts all the bits behind it.
  return Bits().Ue(firstMb).Ue(idr ? 7 : 5).Ue(ppsId).U(24, 0).U(8, 1).U(16, 0).U(8, body).Nal(idr ? 0x65 : 0x41);
}
std::vector<uint8_t> Sei() { return Bits().U(8, 5).U(8, 3).U(24, 0xABCDEF).Nal(0x06); }

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The unit without its start code, escaped: what a sample holds after its length.
std::vector<uint8_t> Unit(const std::vector<uint8_t>& annexB) { return {annexB.begin() + 4, annexB.end()}; }

// The length is four bytes, big-endian, and counts the escaped bytes.
std::vector<uint8_t> WithLength(const std::vector<uint8_t>& unit) {
  const uint32_t n = static_cast<uint32_t>(unit.size());
  std::vector<uint8_t> out = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// One adapter writing into one non-sequential file in memory. The muxer keeps the address of sink
// as its token, so a Recording must not be copied or moved. The destructor closes the muxer in its
// body, while sink is still alive to take the last writes.
struct Recording {
  Recording() : mux(MP4E__open(0, &sink, FileSink::Write)) {}
  ~Recording() {
    if (mux) MP4E__close(mux);
  }
  bool Frame(const std::vector<uint8_t>& data, unsigned ms = 33) {
    return adapter.WriteCompressedFrame(mux, data.data(), data.size(), 320, 240, ms);
  }
  // Closes and reads back: samples of the video track, its SPS and PPS entries.
  void Finish() {
    // A failed ASSERT leaves Finish but not the calling test, whose later checks then run on
    // whatever was filled in so far.
    ASSERT_EQ(MP4E__close(mux), MP4E_OK);
    mux = nullptr;
    File f(sink.bytes);
    ASSERT_TRUE(f.ok());
    Box stsz, stco, avcc, stss;
    // No failure: a file whose frames were all refused has no sample table, and its test expects
    // the lists to stay empty.
    if (!f.Find("moov/trak/mdia/minf/stbl/stsz", &stsz)) return;
    ASSERT_TRUE(f.Find("moov/trak/mdia/minf/stbl/stco", &stco));
    ASSERT_TRUE(f.Find("moov/trak/mdia/minf/stbl/stsd/avc1/avcC", &avcc));
    hasStss = f.Find("moov/trak/mdia/minf/stbl/stss", &stss);
    for (uint32_t i = 0; i < stsz.U32(8); ++i) {
      // The entries of stsz start after version, common size and count, those of stco after
      // version and count, hence 12 and 8. One index serves both because the muxer puts each
      // sample in a chunk of its own.
      const uint32_t size = stsz.U32(12 + 4 * i), at = stco.U32(8 + 4 * i);
      ASSERT_LE(size_t{at} + size, sink.bytes.size());
      samples.emplace_back(sink.bytes.begin() + at, sink.bytes.begin() + at + size);
    }
    // Six fixed bytes come first, the last of them with the SPS count in its low five bits. Each
    // set has a 16-bit length ahead of it, and the PPS count is a whole byte after the last SPS.
    size_t at = 6;
    for (int i = 0; i < (avcc.U8(5) & 31); ++i) {
      const uint16_t n = avcc.U16(at);
      sps.emplace_back(avcc.payload + at + 2, avcc.payload + at + 2 + n);
      at += 2 + n;
    }
    const int ppsCount = avcc.U8(at++);
    for (int i = 0; i < ppsCount; ++i) {
      const uint16_t n = avcc.U16(at);
      pps.emplace_back(avcc.payload + at + 2, avcc.payload + at + 2 + n);
      at += 2 + n;
    }
    Box tkhd;
    ASSERT_TRUE(f.Find("moov/trak/tkhd", &tkhd));
    // The track header stores the width as 16.16 fixed point.
    width = tkhd.U32(76) >> 16;
    Box stts;
    ASSERT_TRUE(f.Find("moov/trak/mdia/minf/stbl/stts", &stts));
    firstDuration = stts.U32(12);
  }

  FileSink sink;
  MP4E_mux_t* mux;
  webrtc::MP4MuxAdapter adapter;
  std::vector<std::vector<uint8_t>> samples, sps, pps;
  bool hasStss = false;
  uint32_t width = 0, firstDuration = 0;
};

TEST(Mp4MuxAdapter, KeyFramesRepeatingTheirSetsStoreThemOnceAndSlicesFormOneSample) {
  Recording r;
  EXPECT_TRUE(r.Frame(Cat({Sps(0), Pps(0, 0), Slice(false, 0, 0)})));  // P before the first IDR: dropped
  EXPECT_TRUE(r.Frame(Cat({Sps(0), Pps(0, 0), Sei(), Slice(true, 0, 0), Slice(true, 40, 0)})));
  EXPECT_TRUE(r.Frame(Cat({Slice(false, 0, 0, 1), Slice(false, 40, 0, 2)})));
  EXPECT_TRUE(r.Frame(Cat({Sps(0), Pps(0, 0), Sei(), Slice(true, 0, 0, 3)})));
  EXPECT_TRUE(r.adapter.HaveFramesWritten());
  r.Finish();
  // Four frames were accepted but the first left no sample, and two slices of one picture share
  // one.
  ASSERT_EQ(r.samples.size(), 3u);
  // Ids unchanged (0), so every unit is copied byte for byte.
  // The SEI ahead of the first IDR went with the units before it.
  EXPECT_EQ(r.samples[0], Cat({WithLength(Unit(Slice(true, 0, 0))), WithLength(Unit(Slice(true, 40, 0)))}));
  EXPECT_EQ(r.samples[1], Cat({WithLength(Unit(Slice(false, 0, 0, 1))), WithLength(Unit(Slice(false, 40, 0, 2)))}));
  // Later ones travel in the sample of the picture they precede.
  EXPECT_EQ(r.samples[2], Cat({WithLength(Unit(Sei())), WithLength(Unit(Slice(true, 0, 0, 3)))}));
  EXPECT_EQ(r.sps, (std::vector<std::vector<uint8_t>>{Unit(Sps(0))}));
  EXPECT_EQ(r.pps, (std::vector<std::vector<uint8_t>>{Unit(Pps(0, 0))}));
  EXPECT_TRUE(r.hasStss);
  EXPECT_EQ(r.width, 320u);
  // 33 ms at 90 ticks per millisecond make 2970.
  EXPECT_EQ(r.firstDuration, 33u * 90);
}

TEST(Mp4MuxAdapter, ChangedSetsGetNewIdsAndTheSlicesFollow) {
  Recording r;
  EXPECT_TRUE(r.Frame(Cat({Sps(0), Pps(0, 0), Slice(true, 0, 0)})));
  // The encoder was re-created: a different SPS under id 0 again, and a
  // second PPS id that names it; then an equal SPS arriving under id 5.
  EXPECT_TRUE(r.Frame(Cat({Sps(0, 9), Pps(0, 0), Slice(true, 0, 0, 4)})));
  // SPS 5 has the content already stored as 1, so 5 maps to 1. PPS 3 then names SPS 1 and equals
  // the stored PPS 1, so nothing new is stored and the slice's PPS id 3 becomes 1.
  EXPECT_TRUE(r.Frame(Cat({Sps(5, 9), Pps(3, 5), Slice(false, 0, 3, 5)})));
  r.Finish();
  ASSERT_EQ(r.samples.size(), 3u);
  EXPECT_EQ(r.sps, (std::vector<std::vector<uint8_t>>{Unit(Sps(0)), Unit(Sps(1, 9))}));
  EXPECT_EQ(r.pps, (std::vector<std::vector<uint8_t>>{Unit(Pps(0, 0)), Unit(Pps(1, 1))}));
  EXPECT_EQ(r.samples[1], WithLength(Unit(Slice(true, 0, 1, 4))));
  EXPECT_EQ(r.samples[2], WithLength(Unit(Slice(false, 0, 1, 5))));
}

TEST(Mp4MuxAdapter, RefusedFrames) {
  struct Case {
    std::string name;
    std::vector<uint8_t> frame;
  };
  std::vector<uint8_t> badEscape = Slice(true, 0, 0);
  // Index 7 lies past the start code, the header and two body bytes. The sequence 0 0 2 cannot
  // occur inside an escaped unit, as a 3 would stand before the 2.
  badEscape.insert(badEscape.begin() + 7, {0, 0, 2});
  // The ids sit just past the ranges of H.264, 0 to 31 for an SPS and 0 to 255 for a PPS. The last
  // case has 39 zeros before its first one bit, a code for a value far beyond 32 bits.
  const std::vector<Case> cases = {
      {"unit before the first SPS", Cat({Pps(0, 0), Slice(true, 0, 0)})},
      {"SPS id 32", Sps(32)},
      {"PPS id 256", Cat({Sps(0), Pps(256, 0)})},
      {"PPS naming SPS id 40", Cat({Sps(0), Pps(1, 40)})},
      {"slice naming PPS 300", Cat({Sps(0), Pps(0, 0), Slice(true, 0, 300)})},
      {"invalid escape", Cat({Sps(0), Pps(0, 0), badEscape})},
      {"header without body", Cat({Sps(0), Pps(0, 0), std::vector<uint8_t>{0, 0, 1, 0x65}})},
      {"ue code too long", Cat({Sps(0), Pps(0, 0), Bits().U(32, 0).U(8, 1).Nal(0x65)})},
  };
  for (const Case& c : cases) {
    // A new adapter for each case, so that sets taken from one refused frame cannot help the next.
    Recording r;
    EXPECT_FALSE(r.Frame(c.frame)) << c.name;
    r.Finish();
    EXPECT_TRUE(r.samples.empty()) << c.name;
  }
}

TEST(Mp4MuxAdapter, ParameterSetCachesAreBounded) {
  Recording r;
  ASSERT_TRUE(r.Frame(Cat({Sps(0), Pps(0, 0), Slice(true, 0, 0)})));
  bool refused = false;
  int accepted = 1;
  // Each variant is a new SPS although the id stays 0. With the first set counted, variants 1 to
  // 30 fill the 31 places and variant 31 is refused.
  for (uint32_t v = 1; v < 40 && !refused; ++v) {
    if (r.Frame(Cat({Sps(0, v), Pps(0, 0), Slice(true, 0, 0)}))) ++accepted;
    else refused = true;
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(accepted, 31);  // what the 5-bit count of "avcC" holds
  Recording p;
  ASSERT_TRUE(p.Frame(Cat({Sps(0), Pps(0, 0), Slice(true, 0, 0)})));
  int ppsAccepted = 1;
  for (uint32_t v = 1; v < 300; ++v) {
    // The 12-bit value makes each PPS differ beyond its ids. The limit of 255 is what the one-byte
    // PPS count can express.
    if (!p.Frame(Cat({Bits().Ue(0).Ue(0).U(12, v).Nal(0x68), Slice(true, 0, 0)}))) break;
    ++ppsAccepted;
  }
  EXPECT_EQ(ppsAccepted, 255);
  r.Finish();
  p.Finish();
  EXPECT_EQ(r.sps.size(), 31u);
  EXPECT_EQ(p.pps.size(), 255u);
}

TEST(Mp4MuxAdapter, ResetStartsTheNextFileAfresh) {
  Recording first;
  ASSERT_TRUE(first.Frame(Cat({Sps(0), Pps(0, 0), Slice(true, 0, 0)})));
  ASSERT_TRUE(first.Frame(Cat({Sps(0, 3), Pps(0, 0), Slice(true, 0, 0)})));
  first.adapter.reset();
  EXPECT_FALSE(first.adapter.HaveFramesWritten());
  ASSERT_EQ(MP4E__close(first.mux), MP4E_OK);
  // Replaced only after the close, which still writes to the old sink. The second file reuses the
  // adapter and is opened in sequential mode.
  first.sink = FileSink();
  first.mux = MP4E__open(1, &first.sink, FileSink::Write);
  ASSERT_TRUE(first.Frame(Cat({Sps(0, 3), Pps(0, 0), Slice(true, 0, 0)})));
  first.Finish();
  // The set is stored under id 0 again, whereas a second, different SPS in one file gets id 1, so
  // the numbering did start over.
  EXPECT_EQ(first.sps, (std::vector<std::vector<uint8_t>>{Unit(Sps(0, 3))}));
}

// Units are copied as they are when nothing in them changes and rewritten
// otherwise: both must give the canonical escaping of the new payload, here
// over bodies full of zero runs (many emulation-prevention bytes).
TEST(Mp4MuxAdapter, CopiedAndRewrittenSlicesAgreeWithTheirEscaping) {
  std::mt19937 rng(11);
  // Four of the nine entries are 0, which makes runs likely. After two zeros the values up to 3
  // need an escape, while 4 and 0xFF do not.
  const uint8_t pick[] = {0, 0, 0, 0, 1, 2, 3, 4, 0xFF};
  auto slice = [](uint32_t pps, const std::vector<uint8_t>& body) {
    Bits b;
    b.Ue(0).Ue(7).Ue(pps);
    for (uint8_t v : body) b.U(8, v);
    return b.Nal(0x65);
  };
  Recording r;
  // Parameter sets alone are accepted and form no sample, so want starts empty.
  ASSERT_TRUE(r.Frame(Cat({Sps(0), Pps(0, 0)})));
  std::vector<std::vector<uint8_t>> want;
  for (int round = 0; round < 60; ++round) {
    if (round == 30) {
      ASSERT_TRUE(r.Frame(Cat({Sps(0, 4), Pps(0, 0)})));  // PPS 0 becomes 1 from here
    }
    std::vector<uint8_t> body(1 + rng() % 200);
    for (auto& v : body) v = pick[rng() % sizeof(pick)];
    body.back() = static_cast<uint8_t>(0x80 | body.back());
    ASSERT_TRUE(r.Frame(slice(0, body)));
    // In rounds 0 to 29 the id stays 0 and the unit can be copied. From round 30 the id's code
    // grows from 1 to 010, which moves the body by two bits and changes where escapes fall.
    want.push_back(WithLength(Unit(slice(round < 30 ? 0 : 1, body))));
  }
  r.Finish();
  EXPECT_EQ(r.samples, want);
}

// Whatever the bytes, the adapter answers and the muxer still closes into a
// file whose boxes all fit.
TEST(Mp4MuxAdapter, TruncatedAndCorruptedFramesNeverBreakTheFile) {
  const std::vector<std::vector<uint8_t>> frames = {
      Cat({Sps(0), Pps(0, 0), Sei(), Slice(true, 0, 0), Slice(true, 40, 0)}),
      Cat({Slice(false, 0, 0, 1), Slice(false, 40, 0, 2)}),
      Cat({Sps(3, 2), Pps(7, 3), Slice(true, 0, 7, 9)}),
  };
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(76);
  for (int round = 0; round < 300; ++round) {
    Recording r;
    for (const auto& frame : frames) {
      std::vector<uint8_t> f = frame;
      // The rounds take turns: cut anywhere, from empty to whole; overwrite up to three bytes; or
      // flip one bit and drop up to three bytes at the end.
      switch (round % 3) {
        case 0:
          f.resize(rng() % (f.size() + 1));
          break;
        case 1:
          for (int k = 0; k < 3; ++k) f[rng() % f.size()] = static_cast<uint8_t>(rng());
          break;
        default:
          f[rng() % f.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
          f.resize(f.size() - rng() % 4);
          break;
      }
      // The result is ignored because a damaged frame may be accepted or refused. What counts is
      // that Finish can close the file and find its boxes and samples within bounds.
      r.adapter.WriteCompressedFrame(r.mux, f.data(), f.size(), 64, 64, 33);
    }
    r.Finish();
  }
  webrtc::MP4MuxAdapter a;
  EXPECT_FALSE(a.WriteCompressedFrame(nullptr, frames[0].data(), frames[0].size(), 1, 1, 1));
}

}  // namespace
