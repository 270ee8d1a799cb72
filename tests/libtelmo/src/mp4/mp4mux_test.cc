// The muxer's file layout read back box by box, its sample rules and its
// refusals. The end-to-end proof against ffprobe, ffmpeg, AtomicParsley and
// mediainfo is mp4mux_tools_test.py.
#include "mp4/mp4mux.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "mp4_file.h"

namespace {

using mp4test::Box;
using mp4test::File;
using mp4test::FileSink;

const uint8_t kSps[] = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80};
const uint8_t kPps[] = {0x68, 0xCE, 0x3C, 0x80};
const uint8_t kAsc[] = {0x11, 0x88};

// Durations are in ticks of the time scale: 3000 at 90000 per second is a thirtieth of a second.
// This default applies where a sample is put with duration 0.
MP4E_track_desc Video(uint32_t w = 320, uint32_t h = 240) {
  return MP4E_track_desc{33, {'u', 'n', 'd', 0}, MP4E_KIND_VIDEO, 90000, 3000, w, h};
}

// The last two fields, width and height for video, carry the channel count and 0 here.
MP4E_track_desc Audio(uint32_t channels = 1) {
  return MP4E_track_desc{0x40, {'e', 'n', 'g', 0}, MP4E_KIND_AUDIO, 48000, 1024, channels, 0};
}

std::vector<uint8_t> Bytes(size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }

struct Muxer {
  explicit Muxer(int sequential) : mux(MP4E__open(sequential, &sink, FileSink::Write)) {}
  ~Muxer() {
    if (mux) MP4E__close(mux);
  }
  // Drops the pointer whatever the result, so the destructor does not close a second time after a
  // failed close.
  int Close() {
    const int r = MP4E__close(mux);
    mux = nullptr;
    return r;
  }
  int Put(int track, const std::vector<uint8_t>& data, int duration, int kind) {
    return MP4E__put_sample(mux, track, data.data(), static_cast<int>(data.size()), duration, kind);
  }
  FileSink sink;
  MP4E_mux_t* mux;
};

// Every sample's bytes found where "stco" points, with the sizes of "stsz".
void ExpectSamples(const File& f, const std::vector<uint8_t>& bytes, int trak,
                   const std::vector<std::vector<uint8_t>>& samples) {
  // trak counts the track boxes present in the file, which can differ from the muxer's track
  // number because a track without samples gets no box.
  const std::string stbl = "moov/trak#" + std::to_string(trak) + "/mdia/minf/stbl/";
  Box stsz, stco;
  ASSERT_TRUE(f.Find(stbl + "stsz", &stsz));
  ASSERT_TRUE(f.Find(stbl + "stco", &stco));
  // Equal counts in both tables mean one chunk per sample, which is what lets the loop use one
  // index for both.
  ASSERT_EQ(stsz.U32(8), samples.size());
  ASSERT_EQ(stco.U32(4), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const uint32_t size = stsz.U32(12 + 4 * i), offset = stco.U32(8 + 4 * i);
    ASSERT_EQ(size, samples[i].size()) << "sample " << i;
    ASSERT_LE(offset + size, bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + size), samples[i]) << i;
  }
}

TEST(Mp4Mux, NonSequentialFileHasOneMdatAt24AndTheIndexLast) {
  Muxer m(0);
  ASSERT_NE(m.mux, nullptr);
  const MP4E_track_desc v = Video(), a = Audio(2);
  ASSERT_EQ(MP4E__add_track(m.mux, &v), 0);
  ASSERT_EQ(MP4E__add_track(m.mux, &a), 1);
  ASSERT_EQ(MP4E__set_sps(m.mux, 0, kSps, sizeof(kSps)), MP4E_OK);
  ASSERT_EQ(MP4E__set_pps(m.mux, 0, kPps, sizeof(kPps)), MP4E_OK);
  ASSERT_EQ(MP4E__set_dsi(m.mux, 1, kAsc, sizeof(kAsc)), MP4E_OK);
  ASSERT_EQ(MP4E__set_text_comment(m.mux, "ZYP VOIP codec"), MP4E_OK);
  const auto v0 = Bytes(100, 1), v0b = Bytes(20, 2), a0 = Bytes(30, 3), v1 = Bytes(50, 4), a1 = Bytes(31, 5);
  ASSERT_EQ(m.Put(0, v0, 0, MP4E_SAMPLE_RANDOM_ACCESS), MP4E_OK);
  // Must come before the audio sample: in this mode a sample can grow only while its bytes are the
  // last in the file.
  ASSERT_EQ(m.Put(0, v0b, 0, MP4E_SAMPLE_CONTINUATION), MP4E_OK);
  ASSERT_EQ(m.Put(1, a0, 0, MP4E_SAMPLE_RANDOM_ACCESS), MP4E_OK);
  ASSERT_EQ(m.Put(0, v1, 3000, MP4E_SAMPLE_DEFAULT), MP4E_OK);
  ASSERT_EQ(m.Put(1, a1, 0, MP4E_SAMPLE_RANDOM_ACCESS), MP4E_OK);
  ASSERT_EQ(m.Close(), MP4E_OK);

  File f(m.sink.bytes);
  ASSERT_TRUE(f.ok());
  ASSERT_EQ(f.top().size(), 3u);
  const uint8_t ftyp[] = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'm', 'p', '4', '2', 0, 0, 0, 0,
                          'm', 'p', '4', '2', 'i', 's', 'o', 'm'};
  EXPECT_EQ(0, std::memcmp(m.sink.bytes.data(), ftyp, sizeof(ftyp)));
  EXPECT_EQ(f.top()[1].type, "mdat");
  EXPECT_EQ(f.top()[1].offset, 24u);
  // Header, v0 with its continuation, a0, v1 and a1: 239 bytes, in the order they were put.
  EXPECT_EQ(f.top()[1].size, 8u + 120 + 30 + 50 + 31);
  EXPECT_EQ(f.top()[2].type, "moov");
  ExpectSamples(f, m.sink.bytes, 0, {[&] {
                                      auto s = v0;
                                      s.insert(s.end(), v0b.begin(), v0b.end());
                                      return s;
                                    }(),
                                    v1});
  ExpectSamples(f, m.sink.bytes, 1, {a0, a1});

  Box b;
  ASSERT_TRUE(f.Find("moov/mvhd", &b));
  EXPECT_EQ(b.size, 108u);
  EXPECT_EQ(b.U32(12), 1000u);  // timescale
  // 6000 / 90 is 66.67, and the fraction is cut off.
  EXPECT_EQ(b.U32(16), 66u);    // 6000 ticks of track 0 at 90 kHz
  // The playback rate 1.0 as 16.16 fixed point.
  EXPECT_EQ(b.U32(20), 0x00010000u);
  EXPECT_EQ(b.U32(96), 3u);  // next track id
  ASSERT_TRUE(f.Find("moov/trak#0/tkhd", &b));
  EXPECT_EQ(b.size, 92u);
  // Version 0 and the three flags for enabled, in movie and in preview.
  EXPECT_EQ(b.U32(0), 7u);
  EXPECT_EQ(b.U32(12), 1u);
  EXPECT_EQ(b.U32(76), 320u << 16);
  EXPECT_EQ(b.U32(80), 240u << 16);
  ASSERT_TRUE(f.Find("moov/trak#1/tkhd", &b));
  EXPECT_EQ(b.U32(12), 2u);
  // 2048 / 48 is 42.67, again cut off.
  EXPECT_EQ(b.U32(20), 42u);  // 2048 ticks at 48 kHz
  // The volume 1.0 as 8.8 fixed point.
  EXPECT_EQ(b.U16(36), 0x0100);
  EXPECT_EQ(b.U32(76), 0u);
  ASSERT_TRUE(f.Find("moov/trak#1/mdia/mdhd", &b));
  EXPECT_EQ(b.size, 32u);
  EXPECT_EQ(b.U32(12), 48000u);
  EXPECT_EQ(b.U32(16), 2048u);
  // Five bits per letter: e, n, g are 5, 14, 7, which pack to 5120 + 448 + 7 = 5575.
  EXPECT_EQ(b.U16(20), ((('e' & 31) << 10) | (('n' & 31) << 5) | ('g' & 31)));
  ASSERT_TRUE(f.Find("moov/trak#0/mdia/hdlr", &b));
  // 8 bytes of header, 24 of fixed fields and the 12-letter name with its terminating zero. The
  // string built from the payload below relies on that zero to end.
  EXPECT_EQ(b.size, 45u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.payload) + 8, 4), "vide");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.payload) + 24), "VideoHandler");
  ASSERT_TRUE(f.Find("moov/trak#1/mdia/hdlr", &b));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.payload) + 24), "SoundHandler");
  ASSERT_TRUE(f.Find("moov/trak#0/mdia/minf/vmhd", &b));
  EXPECT_EQ(b.size, 20u);
  EXPECT_EQ(b.U32(0), 1u);
  ASSERT_TRUE(f.Find("moov/trak#1/mdia/minf/smhd", &b));
  EXPECT_EQ(b.size, 16u);
  ASSERT_TRUE(f.Find("moov/trak#0/mdia/minf/dinf/dref/url ", &b));
  EXPECT_EQ(b.size, 12u);
  // The flag says that the media is in this same file, so the box holds no location and ends after
  // its flags.
  EXPECT_EQ(b.U32(0), 1u);
  ASSERT_TRUE(f.Find("moov/trak#0/mdia/minf/stbl/stsc", &b));
  // One entry covers the whole track: from chunk 1 on, one sample per chunk, using sample
  // description 1.
  EXPECT_EQ(b.U32(4), 1u);
  EXPECT_EQ(b.U32(8), 1u);
  EXPECT_EQ(b.U32(12), 1u);
  EXPECT_EQ(b.U32(16), 1u);

  ASSERT_TRUE(f.Find("moov/trak#0/mdia/minf/stbl/stsd/avc1", &b));
  // Plain 16-bit integers here, unlike the fixed-point size in the track header.
  EXPECT_EQ(b.U16(24), 320);
  EXPECT_EQ(b.U16(26), 240);
  ASSERT_TRUE(f.Find("moov/trak#0/mdia/minf/stbl/stsd/avc1/avcC", &b));
  const std::vector<uint8_t> avcc(b.payload, b.payload + b.payloadSize);
  // After the version come bytes 1 to 3 of the SPS. 0xFF is reserved bits plus 3, meaning
  // four-byte sample lengths, and 0xE1 is reserved bits plus an SPS count of 1. Each set follows
  // its 16-bit length, and the 1 between them counts the PPS.
  const std::vector<uint8_t> wantAvcc = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 7, 0x67, 0x42, 0xC0, 0x1E, 0xDA,
                                         0x02, 0x80, 1, 0, 4, 0x68, 0xCE, 0x3C, 0x80};
  EXPECT_EQ(avcc, wantAvcc);

  ASSERT_TRUE(f.Find("moov/trak#1/mdia/minf/stbl/stsd/mp4a", &b));
  EXPECT_EQ(b.U16(16), 2);             // channels
  EXPECT_EQ(b.U16(18), 16);            // sample size
  EXPECT_EQ(b.U32(24), 48000u << 16);  // rate
  ASSERT_TRUE(f.Find("moov/trak#1/mdia/minf/stbl/stsd/mp4a/esds", &b));
  // The first four bytes are version and flags; the descriptors start after them.
  const std::vector<uint8_t> esds(b.payload + 4, b.payload + b.payloadSize);
  // The lengths nest: 17 is 13 fixed bytes plus the four of the tag 0x05 part with kAsc, and 22 is
  // three bytes of its own plus the 19 of the tag 0x04 part.
  const std::vector<uint8_t> wantEsds = {0x03, 22, 0, 0, 0, 0x04, 17, 0x40, 0x14, 0x00, 0x06, 0x00,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0x05, 2, 0x11, 0x88};
  EXPECT_EQ(esds, wantEsds);  // buffer size 768 x 2 = 0x600

  // All audio samples random access: no "stss"; video has one.
  EXPECT_FALSE(f.Find("moov/trak#1/mdia/minf/stbl/stss", &b));
  ASSERT_TRUE(f.Find("moov/trak#0/mdia/minf/stbl/stss", &b));
  // One entry naming sample 1, as sample numbers start at 1; v1 was not put as random access.
  EXPECT_EQ(b.U32(4), 1u);
  EXPECT_EQ(b.U32(8), 1u);

  ASSERT_TRUE(f.Find("moov/udta/meta/hdlr", &b));
  EXPECT_EQ(b.size, 36u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.payload) + 8, 4), "mdir");
  // The literal is split because a hex escape takes all the hex digits that follow, and the c of
  // cmt is one.
  ASSERT_TRUE(f.Find("moov/udta/meta/ilst/\xA9" "cmt/data", &b));
  // Type 1 marks the value as UTF-8 text.
  EXPECT_EQ(b.U32(0), 1u);
  EXPECT_EQ(b.U32(4), 0u);
  // Length 15 takes in the literal's terminating zero, so the comment is expected to be stored
  // with it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.payload) + 8, b.payloadSize - 8),
            std::string("ZYP VOIP codec", 15));
}

TEST(Mp4Mux, SequentialFileHasOneMdatPerSampleWrittenFrontToBack) {
  Muxer m(1);
  const MP4E_track_desc v = Video(), a = Audio();
  ASSERT_EQ(MP4E__add_track(m.mux, &v), 0);
  ASSERT_EQ(MP4E__add_track(m.mux, &a), 1);
  const auto v0 = Bytes(40, 1), v0b = Bytes(9, 2), a0 = Bytes(30, 3), v1 = Bytes(50, 4), a1 = Bytes(31, 5);
  ASSERT_EQ(m.Put(0, v0, 0, MP4E_SAMPLE_RANDOM_ACCESS), MP4E_OK);
  ASSERT_EQ(m.Put(1, a0, 0, MP4E_SAMPLE_RANDOM_ACCESS), MP4E_OK);
  // The video sample is still held in memory, so its bytes need not be adjacent in the file as
  // they must in the other mode.
  ASSERT_EQ(m.Put(0, v0b, 0, MP4E_SAMPLE_CONTINUATION), MP4E_OK);  // audio in between is fine here
  ASSERT_EQ(m.Put(0, v1, 0, MP4E_SAMPLE_DEFAULT), MP4E_OK);        // flushes v0 + v0b
  ASSERT_EQ(m.Put(1, a1, 0, MP4E_SAMPLE_RANDOM_ACCESS), MP4E_OK);  // flushes a0
  // The file type box and two finished samples with their headers, 119 bytes. v1 and a1 are held
  // back, since an mdat size is known only once the track's next sample starts or the file closes.
  EXPECT_EQ(m.sink.bytes.size(), 24u + 8 + 49 + 8 + 30);
  ASSERT_EQ(m.Close(), MP4E_OK);
  // No piece went back to patch a size, so the output would suit a target that cannot seek.
  EXPECT_TRUE(m.sink.StrictlyInOrder());

  File f(m.sink.bytes);
  ASSERT_TRUE(f.ok());
  std::vector<std::string> order;
  // The size of moov is taken from the file itself below, so only its place at the end is checked.
  for (const Box& b : f.top()) order.push_back(b.type + ":" + std::to_string(b.payloadSize));
  // At close track 0's last sample goes before track 1's.
  EXPECT_EQ(order, (std::vector<std::string>{"ftyp:16", "mdat:49", "mdat:30", "mdat:50", "mdat:31", "moov:" +
                                                 std::to_string(f.top().back().payloadSize)}));
  auto v0all = v0;
  v0all.insert(v0all.end(), v0b.begin(), v0b.end());
  ExpectSamples(f, m.sink.bytes, 0, {v0all, v1});
  ExpectSamples(f, m.sink.bytes, 1, {a0, a1});
}

TEST(Mp4Mux, DurationRunsAndSyncTable) {
  struct Case {
    std::vector<int> durations;
    std::vector<int> kinds;
    std::vector<uint32_t> stts;  // pairs (count, duration)
    int stss;                    // -1: no box; else entry count
  };
  // Equal neighbours share one entry. In the second case the final 0 takes the track's default of
  // 3000 and not the 1500 before it, so it opens a third run. Without an stss box all samples
  // count as sync samples, so a track with none needs the box with zero entries, as in the last
  // case.
  const std::vector<Case> cases = {
      {{3000, 0, 3000}, {1, 1, 1}, {3, 3000}, -1},
      {{3000, 3000, 1500, 0}, {1, 0, 0, 0}, {2, 3000, 1, 1500, 1, 3000}, 1},
      {{10, 10}, {0, 0}, {2, 10}, 0},
  };
  for (const Case& c : cases) {
    Muxer m(0);
    const MP4E_track_desc v = Video();
    ASSERT_EQ(MP4E__add_track(m.mux, &v), 0);
    for (size_t i = 0; i < c.durations.size(); ++i) ASSERT_EQ(m.Put(0, Bytes(5, 0), c.durations[i], c.kinds[i]), 0);
    ASSERT_EQ(m.Close(), MP4E_OK);
    File f(m.sink.bytes);
    Box b;
    ASSERT_TRUE(f.Find("moov/trak/mdia/minf/stbl/stts", &b));
    std::vector<uint32_t> stts;
    // Two words per entry, starting after version and count.
    for (uint32_t i = 0; i < b.U32(4) * 2; ++i) stts.push_back(b.U32(8 + 4 * i));
    EXPECT_EQ(stts, c.stts);
    const bool has = f.Find("moov/trak/mdia/minf/stbl/stss", &b);
    // Keeps a missing box apart from one with no entries.
    EXPECT_EQ(has ? static_cast<int>(b.U32(4)) : -1, c.stss);
  }
}

TEST(Mp4Mux, TrackWithoutSamplesIsLeftOutButKeepsItsNumber) {
  Muxer m(0);
  const MP4E_track_desc v = Video(), a = Audio(), p{0, {'u', 'n', 'd', 0}, MP4E_KIND_PRIVATE, 1000, 40, 1, 0};
  ASSERT_EQ(MP4E__add_track(m.mux, &v), 0);
  ASSERT_EQ(MP4E__add_track(m.mux, &a), 1);
  ASSERT_EQ(MP4E__add_track(m.mux, &p), 2);
  ASSERT_EQ(m.Put(2, Bytes(7, 9), 0, MP4E_SAMPLE_RANDOM_ACCESS), MP4E_OK);
  ASSERT_EQ(m.Close(), MP4E_OK);
  File f(m.sink.bytes);
  // Three tracks were added, but only the one with a sample is written.
  ASSERT_EQ(f.All("moov/trak").size(), 1u);
  Box b;
  ASSERT_TRUE(f.Find("moov/trak/tkhd", &b));
  // The id is the track number plus one, so number 2 keeps id 3 and the next free id below is 4.
  EXPECT_EQ(b.U32(12), 3u);
  ASSERT_TRUE(f.Find("moov/mvhd", &b));
  EXPECT_EQ(b.U32(16), 0u);  // track 0 has no samples
  EXPECT_EQ(b.U32(96), 4u);
  ASSERT_TRUE(f.Find("moov/trak/mdia/hdlr", &b));
  EXPECT_EQ(b.size, 36u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.payload) + 8, 4), "gesm");
  EXPECT_FALSE(f.Find("moov/trak/mdia/minf/vmhd", &b));
  EXPECT_FALSE(f.Find("moov/trak/mdia/minf/smhd", &b));
  ASSERT_TRUE(f.Find("moov/trak/mdia/minf/stbl/stsd/mp4s/esds", &b));
  // The descriptor's first field is 0, yet the file is expected to carry 0xD0 here.
  EXPECT_EQ(b.U8(4 + 2 + 3 + 2), 0xD0);  // object type after the ES header and the 0x04 tag
  EXPECT_EQ(b.U8(4 + 2 + 3 + 3), 0x80);
}

TEST(Mp4Mux, RefusalsLeaveTheMuxerUsable) {
  Muxer m(0);
  const MP4E_track_desc v = Video(), a = Audio();
  MP4E_track_desc zeroScale = Audio();
  zeroScale.timeScale = 0;
  EXPECT_EQ(MP4E__add_track(m.mux, nullptr), MP4E_ERR_ARG);
  EXPECT_EQ(MP4E__add_track(m.mux, &zeroScale), MP4E_ERR_ARG);
  // The two refused calls above took no number, so the first good track is still 0.
  ASSERT_EQ(MP4E__add_track(m.mux, &v), 0);
  ASSERT_EQ(MP4E__add_track(m.mux, &a), 1);
  const size_t before = m.sink.bytes.size();
  // A continuation as a track's first sample writes nothing.
  EXPECT_EQ(m.Put(0, Bytes(4, 1), 0, MP4E_SAMPLE_CONTINUATION), MP4E_ERR_NOMEM);
  // The refusal must come before any byte reaches the sink, or later offsets would be wrong.
  EXPECT_EQ(m.sink.bytes.size(), before);
  ASSERT_EQ(m.Put(0, Bytes(4, 1), 0, MP4E_SAMPLE_RANDOM_ACCESS), MP4E_OK);
  ASSERT_EQ(m.Put(1, Bytes(4, 2), 0, MP4E_SAMPLE_RANDOM_ACCESS), MP4E_OK);
  // The video sample's bytes are no longer at the end of the file.
  EXPECT_EQ(m.Put(0, Bytes(4, 3), 0, MP4E_SAMPLE_CONTINUATION), MP4E_ERR_ARG);
  EXPECT_EQ(MP4E__put_sample(nullptr, 0, kSps, 1, 0, 0), MP4E_ERR_ARG);
  EXPECT_EQ(MP4E__put_sample(m.mux, 0, nullptr, 1, 0, 0), MP4E_ERR_ARG);
  // With two tracks, 2 is the first number out of range and -1 the nearest below it.
  EXPECT_EQ(MP4E__put_sample(m.mux, 2, kSps, 1, 0, 0), MP4E_ERR_ARG);
  EXPECT_EQ(MP4E__put_sample(m.mux, -1, kSps, 1, 0, 0), MP4E_ERR_ARG);
  EXPECT_EQ(MP4E__put_sample(m.mux, 0, kSps, -1, 0, 0), MP4E_ERR_ARG);
  EXPECT_EQ(MP4E__set_dsi(m.mux, 1, kAsc, sizeof(kAsc)), MP4E_OK);
  // Unlike a repeated SPS, which is accepted and kept once, a second DSI is an error even with
  // equal bytes.
  EXPECT_EQ(MP4E__set_dsi(m.mux, 1, kAsc, sizeof(kAsc)), MP4E_ERR_DSI_SET);
  EXPECT_EQ(MP4E__set_text_comment(nullptr, "x"), MP4E_ERR_ARG);
  EXPECT_EQ(MP4E__set_text_comment(m.mux, "x"), MP4E_OK);
  // A null text removes the comment set just before, which is why no udta box is found after the
  // close.
  EXPECT_EQ(MP4E__set_text_comment(m.mux, nullptr), MP4E_OK);
  EXPECT_EQ(MP4E__close(nullptr), MP4E_ERR_ARG);
  ASSERT_EQ(m.Close(), MP4E_OK);
  File f(m.sink.bytes);
  ASSERT_TRUE(f.ok());
  Box b;
  EXPECT_FALSE(f.Find("moov/udta", &b));
  // One sample per track: the refused continuation added nothing to the four bytes already there.
  ExpectSamples(f, m.sink.bytes, 0, {Bytes(4, 1)});
  ExpectSamples(f, m.sink.bytes, 1, {Bytes(4, 2)});
}

TEST(Mp4Mux, ParameterSetsAreStoredOnceAndCappedToWhatAvcCCounts) {
  Muxer m(0);
  const MP4E_track_desc v = Video();
  ASSERT_EQ(MP4E__add_track(m.mux, &v), 0);
  std::vector<uint8_t> sps(kSps, kSps + sizeof(kSps));
  for (int i = 0; i < 31; ++i) {
    // Changing the last byte makes 31 different sets, as many as a five-bit count can hold.
    sps.back() = static_cast<uint8_t>(i);
    ASSERT_EQ(MP4E__set_sps(m.mux, 0, sps.data(), static_cast<int>(sps.size())), MP4E_OK);
    ASSERT_EQ(MP4E__set_sps(m.mux, 0, sps.data(), static_cast<int>(sps.size())), MP4E_OK);  // again: kept once
  }
  // No earlier set ended in 0xFF, so this is a 32nd one and not a repeat.
  sps.back() = 0xFF;
  EXPECT_EQ(MP4E__set_sps(m.mux, 0, sps.data(), static_cast<int>(sps.size())), MP4E_ERR_ARG);
  // More than the 65535 bytes that the 16-bit length ahead of each set can express.
  std::vector<uint8_t> huge(70000, 0x68);
  EXPECT_EQ(MP4E__set_pps(m.mux, 0, huge.data(), static_cast<int>(huge.size())), MP4E_ERR_ARG);
  EXPECT_EQ(MP4E__set_pps(m.mux, 0, kPps, 0), MP4E_ERR_ARG);
  ASSERT_EQ(MP4E__set_pps(m.mux, 0, kPps, sizeof(kPps)), MP4E_OK);
  ASSERT_EQ(m.Put(0, Bytes(4, 1), 0, MP4E_SAMPLE_RANDOM_ACCESS), MP4E_OK);
  ASSERT_EQ(m.Close(), MP4E_OK);
  File f(m.sink.bytes);
  Box b;
  ASSERT_TRUE(f.Find("moov/trak/mdia/minf/stbl/stsd/avc1/avcC", &b));
  EXPECT_EQ(b.U8(5), 0xE0 | 31);
  // Six fixed bytes, 31 sets of 7 bytes with two length bytes each, the PPS count, and one PPS of
  // 4 bytes with its length: 292.
  EXPECT_EQ(b.payloadSize, 6u + 31 * 9 + 1 + 6);
  EXPECT_EQ(b.U8(6 + 31 * 9), 1);
}

TEST(Mp4Mux, UnknownTrackKindFailsTheCloseAndFreesEverything) {
  Muxer m(1);
  MP4E_track_desc odd = Video();
  odd.mediaKind = 7;
  ASSERT_EQ(MP4E__add_track(m.mux, &odd), 0);
  // In sequential mode this sample is still held when the close fails, so the failing path has to
  // release it too.
  ASSERT_EQ(m.Put(0, Bytes(10, 1), 0, MP4E_SAMPLE_RANDOM_ACCESS), MP4E_OK);
  EXPECT_EQ(m.Close(), MP4E_ERR_ARG);  // the leak check judges the freeing
}

// Sizes and offsets of the file are 32-bit: the sample that would pass them
// is refused, and the file still closes into a valid one without it.
TEST(Mp4Mux, SampleBeyondFourGibibytesIsRefused) {
  // Stands in for FileSink so that the test need not hold 4 GiB: it keeps the start of the file,
  // the most recent piece near the end, and the highest offset reached.
  struct Counter {
    int64_t end = 0;
    std::vector<uint8_t> head;  // the first 64 bytes, and the index
    std::vector<uint8_t> tail;
    static int Write(int64_t offset, const void* data, int64_t size, void* token) {
      auto* c = static_cast<Counter*>(token);
      const auto* p = static_cast<const uint8_t*>(data);
      if (offset < 64) {
        if (c->head.size() < 64) c->head.resize(64);
        // Clipped to the 64 bytes kept. The final mdat size, written back near the start, lands
        // here as well.
        std::memcpy(c->head.data() + offset, p, static_cast<size_t>(std::min<int64_t>(size, 64 - offset)));
      }
      // Writing back to the header fails the first condition and so cannot replace the tail.
      // Pieces near the 4 GiB mark overwrite one another, so the 100-byte continuation gives way
      // to the index written after it.
      if (offset >= c->end && offset > (int64_t{1} << 32) - (int64_t{64} << 20)) c->tail.assign(p, p + size);
      c->end = std::max(c->end, offset + size);
      return 0;
    }
  } counter;
  MP4E_mux_t* mux = MP4E__open(0, &counter, Counter::Write);
  const MP4E_track_desc v = Video();
  ASSERT_EQ(MP4E__add_track(mux, &v), 0);
  const std::vector<uint8_t> chunk(64 << 20, 0x5A);
  int written = 0, result = MP4E_OK;
  while ((result = MP4E__put_sample(mux, 0, chunk.data(), static_cast<int>(chunk.size()), 0,
                                    MP4E_SAMPLE_RANDOM_ACCESS)) == MP4E_OK) {
    ++written;
  }
  EXPECT_EQ(result, MP4E_ERR_TOO_LARGE);
  // The data starts at 32, after the 24-byte file type box and the mdat header. 64 chunks of 64
  // MiB are 4 GiB by themselves, so the last one cannot fit behind those 32 bytes.
  EXPECT_EQ(written, 63);
  // The refusal leaves the last accepted sample open, and 100 more bytes still fit below the
  // limit.
  EXPECT_EQ(MP4E__put_sample(mux, 0, chunk.data(), 100, 0, MP4E_SAMPLE_CONTINUATION), MP4E_OK);
  ASSERT_EQ(MP4E__close(mux), MP4E_OK);
  // The mdat header covers every written byte, the index follows.
  const uint32_t mdat = (uint32_t{counter.head[24]} << 24) | (uint32_t{counter.head[25]} << 16) |
                        (uint32_t{counter.head[26]} << 8) | counter.head[27];
  // Both sides are the end of the mdat box: its start at 24 plus its size, and the data start plus
  // all the data.
  EXPECT_EQ(int64_t{mdat} + 24, int64_t{32} + 63 * (int64_t{64} << 20) + 100);
  bool ok = true;
  // Parses as a single box only if the tail is exactly the index, with nothing before or after it.
  auto top = mp4test::Boxes(counter.tail.data(), counter.tail.size(), 0, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].type, "moov");
}

}  // namespace
