/*
 * Checks lookups in the voice codec table and the rules that decide whether a codec setting is
 * accepted. Codec builds a setting from plain values; the first test asks for rows by id, name and
 * frequency, and the second passes whole settings to CodecNumber, which yields a row index or -1.
 * The expected indexes are fixed row positions, so reordering or inserting rows means updating
 * them here.
 */
#include "codec_db/acm_codec_database.h"

#include <gtest/gtest.h>

#include <cstring>

namespace webrtc {
namespace {

VoiceCodec Codec(const char* name, int pt, int hz, int packet, int channels, int rate) {
  VoiceCodec c;
  c.pltype = pt;
  // Copies at most one byte less than the field holds, so a longer name is cut and the last byte
  // is left alone.
  std::strncpy(c.plname, name, sizeof(c.plname) - 1);
  c.plfreq = hz;
  c.pacsize = packet;
  c.channels = channels;
  c.rate = rate;
  return c;
}

TEST(AcmCodecDb, Lookups) {
  EXPECT_EQ(ACMCodecDB::GetNumVoiceCodecs(), 24);
  // With 24 rows the valid ids are 0 to 23, so this is the first one past the end.
  EXPECT_EQ(ACMCodecDB::GetCodecById(24), nullptr);
  EXPECT_EQ(ACMCodecDB::GetCodecById(-1), nullptr);
  EXPECT_EQ(ACMCodecDB::CodecFreq(-1), -1);
  EXPECT_EQ(ACMCodecDB::CodecFreq(16), 32000);
  EXPECT_EQ(ACMCodecDB::BasicCodingBlock(15), 320);
  EXPECT_EQ(ACMCodecDB::GaxMaxChannelSupported(7), 2);
  EXPECT_STREQ(ACMCodecDB::GetCodecById(23)->plname, "red");
  // Names match whatever their case, and the channel count selects the row.
  EXPECT_EQ(ACMCodecDB::CodecId("pcmu", 8000, 2), 9);
  // A frequency of -1 matches without regard to frequency.
  EXPECT_EQ(ACMCodecDB::CodecId("L16", -1, 1), 1);
  EXPECT_EQ(ACMCodecDB::CodecId("opus-uwb", 16000, 1), -1) << "only at 32000 Hz";
  EXPECT_EQ(ACMCodecDB::CodecId(nullptr, 8000, 1), -1);
  EXPECT_TRUE(ACMCodecDB::isCodecRED(Codec("RED", 127, 8000, 0, 1, 0)));
  EXPECT_TRUE(ACMCodecDB::isCodecCN(Codec("cn", 13, 8000, 240, 1, 0)));
  EXPECT_TRUE(ACMCodecDB::ValidPayloadType(127));
  EXPECT_FALSE(ACMCodecDB::ValidPayloadType(128));
}

// Most rejected cases change one field of an accepted one. For ILBC the rate depends on the packet
// size: 13300 goes with 240 samples and 15200 with 160. The opus pair marks an exclusive lower
// limit, as 2001 passes and 2000 does not.
TEST(AcmCodecDb, CodecNumberRules) {
  struct Case {
    VoiceCodec codec;
    int index;
  } cases[] = {
      {Codec("PCMU", 0, 8000, 160, 1, 64000), 7},
      {Codec("PCMU", 0, 8000, 100, 1, 64000), -1},   // not an allowed size
      {Codec("PCMU", 0, 8000, 160, 1, 32000), -1},   // not the row's rate
      {Codec("PCMU", 128, 8000, 160, 1, 64000), -1}, // payload type out of range
      {Codec("ILBC", 102, 8000, 240, 1, 13300), 11},
      {Codec("ILBC", 102, 8000, 240, 1, 15200), -1},
      {Codec("ILBC", 102, 8000, 160, 1, 15200), 11},
      {Codec("opus", 121, 16000, 320, 1, 2001), 15},
      {Codec("opus", 121, 16000, 320, 1, 2000), -1},
      {Codec("ISAC", 103, 16000, 480, 1, -1), 0},
      {Codec("ISAC", 103, 16000, 480, 1, 9999), -1},
      {Codec("CN", 13, 8000, 0, 1, 0), 19},          // accepted as it is
      {Codec("red", 127, 8000, 0, 1, 5), 23},
      {Codec("G722", 9, 16000, 0, 1, 64000), -1},    // packet size 0
      {Codec("speex", 114, 16000, 640, 1, 22000), 18},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ACMCodecDB::CodecNumber(c.codec), c.index) << c.codec.plname << " " << c.codec.pacsize;
  }
  // A name that fills all 32 bytes is read within them.
  VoiceCodec full = Codec("PCMU", 0, 8000, 160, 1, 64000);
  std::memset(full.plname, 'x', sizeof(full.plname));
  // Only the name differs from the first accepted case, so the -1 must come from the name
  // comparison.
  EXPECT_EQ(ACMCodecDB::CodecNumber(full), -1);
}

}  // namespace
}  // namespace webrtc
