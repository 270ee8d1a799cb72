/*
 * Runs the codec wrappers that CreateACMCodec builds for the rows of ACMCodecDB, both encoding and
 * decoding. The usual path is InitEncoder with a row's description, Add10MsData once per 10 ms
 * block, then EncodeAudioFrame, which gives a packet once a whole packet size is buffered and 0
 * before that. Decoding goes through the function pointers and state in a WebRtcNetEQ_CodecDef,
 * which GetCodecDef fills in after InitDecoder. The Opus tests build ACMOpus directly, to reach
 * its bit rate, frame length and complexity, one of them with a clock of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codec_db/acm_codec_database.h"
#include "codecs/acm_generic_codec.h"
#include "codecs/acm_opus.h"

namespace webrtc {
namespace {

// Works on a copy, so the overrides never reach the database's row. A zero pacsize or rate keeps
// the table's value. The pointer is dereferenced unchecked, so index must name an existing row.
VoiceCodec Row(int index, int pacsize = 0, int rate = 0) {
  VoiceCodec c = *ACMCodecDB::GetCodecById(index);
  if (pacsize) c.pacsize = pacsize;
  if (rate) c.rate = rate;
  return c;
}

// The samples argument counts per channel: 160 samples with channels 2 give 320 interleaved
// values, while with channels 1 the right value is ignored.
std::vector<int16_t> Block(int samples, int16_t left, int16_t right, int channels) {
  std::vector<int16_t> v;
  for (int i = 0; i < samples; ++i) {
    v.push_back(left);
    if (channels == 2) v.push_back(right);
  }
  return v;
}

struct Encoded {
  int result;
  std::vector<uint8_t> bytes;
  uint32_t timestamp;
  WebRtcACMEncodingType type;
};

// The fields and len start at zero, so a call that writes nothing gives empty bytes and a zero
// timestamp. Clamping len at 0 keeps the assigned range from ending before it begins.
Encoded Encode(ACMGenericCodec& codec) {
  Encoded e{};
  std::vector<uint8_t> buf(ACMGenericCodec::kMaxEncodedBytes);
  int16_t len = 0;
  e.result = codec.EncodeAudioFrame(buf.data(), &len, &e.timestamp, &e.type);
  e.bytes.assign(buf.begin(), buf.begin() + std::max<int16_t>(len, 0));
  return e;
}

TEST(AcmGenericCodec, InputBufferRules) {
  // L16 at 16 kHz, 40 ms packets.
  auto codec = CreateACMCodec(2);
  ASSERT_NE(codec, nullptr);
  ASSERT_EQ(codec->InitEncoder(Row(2, 640)), 0);
  EXPECT_EQ(codec->InitEncoder(Row(1)), -1);  // another row's description
  const auto a = Block(160, 100, 0, 1), b = Block(160, 200, 0, 1);
  EXPECT_EQ(codec->Add10MsData(0, a.data(), 80, 1), -1);   // not 10 ms at 16 kHz
  EXPECT_EQ(codec->Add10MsData(0, a.data(), 160, 2), -1);  // channel count differs
  EXPECT_EQ(Encode(*codec).result, 0);                     // nothing buffered

  // A repeated timestamp replaces the block it repeats.
  ASSERT_EQ(codec->Add10MsData(1000, a.data(), 160, 1), 0);
  ASSERT_EQ(codec->Add10MsData(1000, b.data(), 160, 1), 0);
  // Adds the blocks at 1160, 1320 and 1480. With the single block kept for 1000 that makes 4 x 160
  // = 640 samples, exactly one packet.
  for (uint32_t ts = 1160; ts < 1640; ts += 160) ASSERT_EQ(codec->Add10MsData(ts, a.data(), 160, 1), 0);
  Encoded e = Encode(*codec);
  // 640 samples at two bytes each.
  ASSERT_EQ(e.result, 1280);
  EXPECT_EQ(e.timestamp, 1000u);
  EXPECT_EQ(e.type, kActiveNormalEncoded);
  // L16 sends the high byte first. The value 200 comes from b, which shows that the second block
  // at 1000 took the place of a.
  EXPECT_EQ((e.bytes[0] << 8) | e.bytes[1], 200);
  EXPECT_EQ(codec->GetLastEncodedTimestamp(), 1000u);

  // 16 blocks fill the 2560 samples; the 17th drops the oldest 160.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(codec->Add10MsData(5000 + 160 * i, a.data(), 160, 1), 0);
  // The result is the number of dropped samples, negated. The block stamped 5000 goes, so 5160
  // becomes the earliest.
  EXPECT_EQ(codec->Add10MsData(5000 + 160 * 16, a.data(), 160, 1), -160);
  EXPECT_EQ(codec->MissedSamples(), 160u);
  EXPECT_EQ(codec->GetEarliestTimestamp(), 5160u);
  EXPECT_EQ(Encode(*codec).timestamp, 5160u);
  // The packet just encoded took 640 samples from the front and left the later blocks waiting.
  EXPECT_EQ(codec->GetEarliestTimestamp(), 5160u + 640u);
}

TEST(AcmGenericCodec, RtpClockOfG722AndOpusUwb) {
  struct Case {
    int index;
    int samples;
    uint32_t step;  // RTP clock advance per 10 ms
  };
  // G.722 takes 160 samples per 10 ms at 16 kHz but its RTP clock runs at 8 kHz, so it advances
  // 80. Row 16 takes 320 samples at 32 kHz against a 48 kHz clock, so 480. Row 7 has equal clocks
  // and serves as the control.
  for (const Case& c : {Case{12, 160, 80}, Case{16, 320, 480}, Case{7, 80, 80}}) {
    auto codec = CreateACMCodec(c.index);
    ASSERT_EQ(codec->InitEncoder(Row(c.index)), 0) << c.index;
    const auto x = Block(c.samples, 0, 0, 1);
    std::vector<uint32_t> stamps;
    // The limit on t ends the loop if the wrapper never produces a packet; the size check below
    // then fails instead of the test hanging.
    for (uint32_t t = 0; stamps.size() < 2 && t < 100; ++t) {
      const uint32_t in = 1000 + t * c.samples;  // capture clock at the row's rate
      ASSERT_EQ(codec->Add10MsData(in, x.data(), static_cast<uint16_t>(c.samples), 1), 0);
      Encoded e = Encode(*codec);
      if (e.result > 0) stamps.push_back(e.timestamp);
    }
    ASSERT_EQ(stamps.size(), 2u);
    // Blocks per packet: with a pacsize of 640 and 320 samples per block it is 2, and two steps of
    // 480 make the stamps 960 apart.
    const uint32_t blocks = Row(c.index).pacsize / c.samples;
    EXPECT_EQ(stamps[1] - stamps[0], blocks * c.step) << c.index;
  }
}

TEST(AcmGenericCodec, StereoPcmuInterleavesNoiseShapedBytes) {
  auto codec = CreateACMCodec(9);
  ASSERT_EQ(codec->InitEncoder(Row(9, 160)), 0);
  std::vector<int16_t> x;
  for (int i = 0; i < 80; ++i) {
    // Only the left channel carries sound, so a swap or mix of the channels would show up in the
    // right channel's bytes.
    x.push_back(static_cast<int16_t>(8000 * std::sin(i * 0.7)));
    x.push_back(0);
  }
  ASSERT_EQ(codec->Add10MsData(0, x.data(), 80, 2), 0);
  ASSERT_EQ(codec->Add10MsData(80, x.data(), 80, 2), 0);
  Encoded e = Encode(*codec);
  // Two blocks of 80 samples per channel, one byte per sample, two channels: 2 x 80 x 2 = 320.
  ASSERT_EQ(e.result, 320);
  int loud = 0;
  for (int i = 0; i < 320; i += 2) {
    EXPECT_EQ(e.bytes[i + 1], 0xFF) << i;
    // 0xFF and 0x7F are the two µ-law codes for zero. Of the 160 left bytes, more than 140 must be
    // something else.
    loud += e.bytes[i] != 0xFF && e.bytes[i] != 0x7F;
  }
  EXPECT_GT(loud, 140);
}

TEST(AcmCodecs, RowsWithoutLibraryOrEncoder) {
  EXPECT_EQ(CreateACMCodec(0), nullptr);   // iSAC
  EXPECT_EQ(CreateACMCodec(24), nullptr);
  // These rows have a wrapper that refuses to encode but still sets up a decoder. Among them only
  // row 11 supplies a decode function.
  for (int index : {11, 19, 20, 21, 22}) {
    auto codec = CreateACMCodec(index);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->InitEncoder(Row(index)), -1) << index;
    WebRtcNetEQ_CodecDef def;
    ASSERT_TRUE(codec->InitDecoder(Row(index)));
    ASSERT_EQ(codec->GetCodecDef(def, Row(index)), 0);
    EXPECT_EQ(def.decode != nullptr, index == 11) << index;
    EXPECT_EQ(def.codec, index == 22 ? 18 : index == 11 ? 5 : 19);
    // Comfort noise hands over its decoder state, nothing to call on it.
    if (index != 22) EXPECT_NE(def.codec_state, nullptr) << index;
  }
  auto red = CreateACMCodec(23);
  WebRtcNetEQ_CodecDef def;
  // GetCodecDef depends on a successful InitDecoder: the same call with the same row succeeds two
  // lines further on.
  EXPECT_EQ(red->GetCodecDef(def, Row(23)), -1);  // decoder not initialised yet
  ASSERT_TRUE(red->InitDecoder(Row(23)));
  EXPECT_EQ(red->GetCodecDef(def, Row(23)), 0);
  EXPECT_EQ(def.codec, 17);
}

// iLBC decodes only: whole 20 ms (38-byte) and 30 ms (50-byte) frames, any
// bytes a peer sends; other sizes, a payload larger than the room and a
// reset decoder are handled without harm.
TEST(AcmIlbc, DecodesWholeFramesOfEitherMode) {
  auto codec = CreateACMCodec(11);
  ASSERT_TRUE(codec->InitDecoder(Row(11)));
  WebRtcNetEQ_CodecDef def;
  ASSERT_EQ(codec->GetCodecDef(def, Row(11)), 0);
  EXPECT_EQ(def.decode_plc, nullptr);
  std::vector<int16_t> out(480);
  uint32_t seed = 99;
  for (int round = 0; round < 200; ++round) {
    // Both frame sizes alternate on one decoder state, so each decode follows a frame of the other
    // mode.
    std::vector<uint8_t> frame(round % 2 ? 50 : 38);
    // The generator starts from a fixed seed, so a failing round can be repeated. Its top byte is
    // taken because the low bits of such a generator have short periods.
    for (auto& b : frame) b = static_cast<uint8_t>((seed = seed * 69069 + 1) >> 24);
    int16_t type = 0;
    EXPECT_EQ(def.decode(def.codec_state, frame.data(), static_cast<int>(frame.size()), out.data(), 480, &type),
              round % 2 ? 240 : 160);
    // Room for 100 samples is too little for either 160 or 240, so the frame is refused; the next
    // round must still decode in full.
    EXPECT_EQ(def.decode(def.codec_state, frame.data(), static_cast<int>(frame.size()), out.data(), 100, &type), -1);
    if (round % 50 == 0) ASSERT_EQ(def.decoder_init(def.codec_state), 0);
  }
  const std::vector<uint8_t> bytes(100, 0x5A);
  int16_t type = 0;
  // 76 and 100 bytes are two whole frames of 38 and 50, yet they are refused too: a call takes
  // exactly one frame.
  for (int len : {0, 1, 37, 39, 76, 100})
    EXPECT_EQ(def.decode(def.codec_state, bytes.data(), len, out.data(), 480, &type), -1) << len;
}

// Every encodable row at every packet size of the table: silence, clipping
// full-scale noise and a tone go through the wrapper and back through its own
// decoder definition; corrupted and truncated payloads are refused or decoded
// without harm.
TEST(AcmCodecs, EveryRowAndPacketSizeRoundTrips) {
  // Row 11 is skipped because its wrapper does not encode.
  for (int index = 1; index <= 18; ++index) {
    if (index == 11) continue;
    const ACMCodecDB::Row* row = ACMCodecDB::GetRow(index);
    for (int p = 0; p < row->numPacketSizes; ++p) {
      const int pac = row->packetSizes[p];
      SCOPED_TRACE(testing::Message() << row->codec.plname << "/" << row->codec.plfreq << "/"
                                      << row->codec.channels << " pacsize " << pac);
      auto codec = CreateACMCodec(index);
      ASSERT_NE(codec, nullptr);
      const VoiceCodec desc = Row(index, pac);
      ASSERT_EQ(codec->InitEncoder(desc), 0);
      ASSERT_TRUE(codec->InitDecoder(desc));
      WebRtcNetEQ_CodecDef def;
      ASSERT_EQ(codec->GetCodecDef(def, desc), 0);
      ASSERT_NE(def.decode, nullptr);
      EXPECT_EQ(def.codec, row->decoderKind);
      EXPECT_EQ(def.payload_type, desc.pltype);
      // A codec may leave decoder_init null, so it is called only where given; decode_plc below is
      // treated likewise.
      if (def.decoder_init) {
        EXPECT_EQ(def.decoder_init(def.codec_state), 0);
      }

      uint16_t freq = 0;
      ASSERT_EQ(codec->GetEncoderSampFreq(freq), 0);
      const int per10 = freq / 100, ch = desc.channels;
      uint32_t seed = 99;
      int packets = 0;
      // Enough for three packets plus two blocks. With pac 160 and 80 samples per block that is 3
      // x 160 / 80 + 2 = 8 blocks, which make four packets.
      const int blocks = 3 * pac / per10 + 2;
      for (int block = 0; block < blocks; ++block) {
        std::vector<int16_t> x(per10 * ch);
        for (int i = 0; i < per10 * ch; ++i) {
          seed = seed * 1664525 + 1013904223;
          const int kind = block % 3;
          // The noise takes just its sign from the generator's top bit, so each sample sits at one
          // end of the 16-bit range.
          x[i] = kind == 0 ? 0 : kind == 1 ? ((seed >> 31) ? 32767 : -32768)
                                            : static_cast<int16_t>(9000 * std::sin(i * 0.3));
        }
        ASSERT_EQ(codec->Add10MsData(block * per10, x.data(), static_cast<uint16_t>(per10), static_cast<uint8_t>(ch)),
                  0);
        Encoded e = Encode(*codec);
        ASSERT_GE(e.result, 0);
        if (e.result == 0) continue;
        ++packets;
        // Room for 5760 samples on each of two channels, which is 120 ms at 48 kHz.
        std::vector<int16_t> out(5760 * 2);
        int16_t type = 0;
        const int n = def.decode(def.codec_state, e.bytes.data(), e.result, out.data(), static_cast<int>(out.size()),
                                 &type);
        // Decoded audio is at the decoder's rate: 16 kHz for G.722's 8 kHz clock.
        EXPECT_EQ(n, pac * ch);
        if (def.decode_plc) {
          EXPECT_GT(def.decode_plc(def.codec_state, out.data(), 1, static_cast<int>(out.size())), 0);
        }
        // Hostile payloads: truncated, flipped, too big for the output.
        for (int cut : {0, 1, e.result / 2, e.result - 1}) {
          // The copy holds just cut bytes, so none of the bytes removed from the packet can be
          // read from it by mistake.
          std::vector<uint8_t> bad(e.bytes.begin(), e.bytes.begin() + cut);
          for (size_t i = 0; i < bad.size(); i += 3) bad[i] ^= 0x5A;
          // This uses the same state as the good decodes, so the next intact packet also shows
          // that a damaged one did not stop the decoder from returning full packets.
          const int r = def.decode(def.codec_state, bad.data(), cut, out.data(), static_cast<int>(out.size()), &type);
          // A refusal and a shorter result both pass; only a count beyond the room given is an
          // error.
          EXPECT_LE(r, static_cast<int>(out.size()));
        }
        EXPECT_EQ(def.decode(def.codec_state, e.bytes.data(), e.result, out.data(), 1, &type) <= 1, true);
      }
      // The division drops a packet left incomplete: with pac 640 and 160 samples per block, 14
      // blocks hold 2240 samples and give 3 packets.
      EXPECT_EQ(packets, blocks * per10 / pac);
    }
  }
}

TEST(AcmOpus, BitRateLimitsAndUwbFrameLength) {
  ACMOpus uwb(16);
  ASSERT_EQ(uwb.InitEncoder(Row(16)), 0);
  struct Case {
    int rate, result, frame;
  };
  // Rates from 6000 to 510000 are accepted. At 32 kHz the frame is 60 ms (1920) up to 7000, 40 ms
  // (1280) up to 10000 and 20 ms (640) above. The order matters: a refused rate keeps the frame
  // length, so 5999 sees the initial 640 and 510001 the one set by 510000.
  for (const Case& c : {Case{5999, -1, 640}, Case{6000, 0, 1920}, Case{7000, 0, 1920}, Case{7001, 0, 1280},
                        Case{10000, 0, 1280}, Case{10001, 0, 640}, Case{510000, 0, 640}, Case{510001, -1, 640}}) {
    EXPECT_EQ(uwb.SetBitRate(c.rate), c.result) << c.rate;
    EXPECT_EQ(uwb.FrameLength(), c.frame) << c.rate;
  }
  ACMOpus wide(15);
  ASSERT_EQ(wide.InitEncoder(Row(15)), 0);
  EXPECT_EQ(wide.SetBitRate(7000), 0);
  // Row 15 keeps its 20 ms frame of 320 samples at 7000, where row 16 switches to 60 ms.
  EXPECT_EQ(wide.FrameLength(), 320);
}

TEST(AcmOpus, ComplexityFollowsEncodeTime) {
  double now = 0, encode_ms = 0;
  int calls = 0;
  // Start and end of each encode are one call apart; the encode takes encode_ms.
  ACMOpus opus(15, [&] {
    ++calls;
    // Readings 2, 5, 8 and so on move the clock first, so the first two readings of each group of
    // three lie encode_ms apart and the third repeats the second.
    if (calls % 3 == 2) now += encode_ms;
    return now;
  });
  ASSERT_EQ(opus.InitEncoder(Row(15)), 0);
  EXPECT_EQ(opus.Complexity(), 10);
  const auto x = Block(160, 0, 0, 1);
  uint32_t ts = 0;
  // Feeds and encodes one 20 ms packet, then moves the clock on by its duration. A failed ASSERT
  // leaves only this lambda, so the loops that call it need their own limits.
  auto packet = [&] {
    for (int i = 0; i < 2; ++i, ts += 160) ASSERT_EQ(opus.Add10MsData(ts, x.data(), 160, 1), 0);
    ASSERT_GT(Encode(opus).result, 0);
    now += 20;
  };
  // Starts the groups of three afresh, so that any clock readings made during InitEncoder cannot
  // shift them.
  calls = 0;
  // 20 ms of audio encoded in 15 ms: well over a sixth of real time.
  encode_ms = 15;
  // The count runs on through all three loops, so 100, 400 and 2000 are limits on the total.
  int steps = 0;
  while (opus.Complexity() == 10 && steps++ < 100) packet();
  EXPECT_EQ(opus.Complexity(), 8);
  while (opus.Complexity() > 0 && steps++ < 400) packet();
  EXPECT_EQ(opus.Complexity(), 0);
  // Cheap again: complexity rises by 2 no sooner than 10 s after a change.
  encode_ms = 0.1;
  // Taken right after the packet that brought complexity to 0. At about 20 ms a packet, the 10 s
  // wait needs some 500 packets, well inside the limit.
  const double changed = now;
  while (opus.Complexity() == 0 && steps++ < 2000) packet();
  EXPECT_EQ(opus.Complexity(), 2);
  EXPECT_GT(now - changed, 10000.0);
}

TEST(AcmSpeex, RateRules) {
  auto speex = CreateACMCodec(17);
  // A refused rate does not spoil the wrapper: the next InitEncoder on the same object succeeds.
  EXPECT_EQ(speex->InitEncoder(Row(17, 160, 2000)), -1);
  ASSERT_EQ(speex->InitEncoder(Row(17, 160, 15000)), 0);
  EXPECT_EQ(speex->SetBitRate(2000), -1);
  EXPECT_EQ(speex->SetBitRate(8000), 0);
  int rate = 0;
  speex->GetCurrentRate(rate);
  EXPECT_EQ(rate, 8000);
}

}  // namespace
}  // namespace webrtc
