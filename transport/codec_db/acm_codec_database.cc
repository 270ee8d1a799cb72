/*
 * Answers codec lookups from one constant table and checks codec descriptions against it. The
 * index getters go through GetRow, which holds the bounds check. CodecId searches by name, rate
 * and channels, and CodecNumber builds on it before applying packet size and bit rate rules that
 * differ by codec.
 */
#include "codec_db/acm_codec_database.h"

#include <strings.h>

#include <cstring>

namespace webrtc {

namespace {

using Row = ACMCodecDB::Row;

// The values are positional and must follow the field order of Row and VoiceCodec. Only the first
// n packet sizes are read; the zeros after them are padding.
#define ROW(kind, pt, name, hz, packet, ch, rate, n, s0, s1, s2, s3, s4, s5, block, maxch) \
  { kind, {pt, name, hz, packet, ch, rate}, n, {s0, s1, s2, s3, s4, s5}, block, maxch }

// A row's position is the index callers use, so moving a row changes its id. Order also decides
// ties: "CN" with any frequency finds the 8000 Hz row, index 19, first. Packet sizes are in
// samples, so 480 at 16000 Hz is 30 ms. With too few rows the rest would be zero-filled without a
// compile error.
const Row kRows[ACMCodecDB::kNumCodecs] = {
    ROW(6, 103, "ISAC", 16000, 480, 1, 32000, 2, 480, 960, 0, 0, 0, 0, 0, 1),
    ROW(8, 105, "L16", 8000, 80, 1, 128000, 4, 80, 160, 240, 320, 0, 0, 0, 2),
    ROW(9, 107, "L16", 16000, 160, 1, 256000, 4, 160, 320, 480, 640, 0, 0, 0, 2),
    ROW(10, 108, "L16", 32000, 320, 1, 512000, 2, 320, 640, 0, 0, 0, 0, 0, 2),
    ROW(12, 109, "L16", 8000, 80, 2, 128000, 4, 80, 160, 240, 320, 0, 0, 0, 2),
    ROW(13, 111, "L16", 16000, 160, 2, 256000, 4, 160, 320, 480, 640, 0, 0, 0, 2),
    ROW(14, 112, "L16", 32000, 320, 2, 512000, 2, 320, 640, 0, 0, 0, 0, 0, 2),
    ROW(1, 0, "PCMU", 8000, 160, 1, 64000, 6, 80, 160, 240, 320, 400, 480, 0, 2),
    ROW(2, 8, "PCMA", 8000, 160, 1, 64000, 6, 80, 160, 240, 320, 400, 480, 0, 2),
    ROW(3, 110, "PCMU", 8000, 160, 2, 64000, 6, 80, 160, 240, 320, 400, 480, 0, 2),
    ROW(4, 118, "PCMA", 8000, 160, 2, 64000, 6, 80, 160, 240, 320, 400, 480, 0, 2),
    ROW(5, 102, "ILBC", 8000, 240, 1, 13300, 4, 160, 240, 320, 480, 0, 0, 0, 1),
    ROW(15, 9, "G722", 16000, 320, 1, 64000, 6, 160, 320, 480, 640, 800, 960, 0, 2),
    ROW(16, 119, "G722", 16000, 320, 2, 64000, 6, 160, 320, 480, 640, 800, 960, 0, 2),
    ROW(21, 18, "G729", 8000, 240, 1, 8000, 6, 80, 160, 240, 320, 400, 480, 0, 1),
    ROW(33, 121, "opus", 16000, 320, 1, 32000, 3, 320, 480, 960, 0, 0, 0, 320, 1),
    ROW(34, 69, "opus-uwb", 32000, 640, 1, 32000, 2, 320, 640, 0, 0, 0, 0, 320, 1),
    ROW(35, 113, "speex", 8000, 160, 1, 11000, 3, 160, 320, 480, 0, 0, 0, 0, 1),
    ROW(36, 114, "speex", 16000, 320, 1, 22000, 3, 320, 640, 960, 0, 0, 0, 0, 1),
    ROW(19, 13, "CN", 8000, 240, 1, 0, 1, 240, 0, 0, 0, 0, 0, 240, 1),
    ROW(19, 98, "CN", 16000, 480, 1, 0, 1, 480, 0, 0, 0, 0, 0, 480, 1),
    ROW(19, 99, "CN", 32000, 960, 1, 0, 1, 960, 0, 0, 0, 0, 0, 960, 1),
    ROW(18, 97, "telephone-event", 8000, 240, 1, 0, 1, 240, 0, 0, 0, 0, 0, 240, 1),
    ROW(17, 127, "red", 8000, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1),
};

#undef ROW

bool Is(const char* name, const char* what) { return strcasecmp(name, what) == 0; }

// The name as a terminated string, whatever the caller's 32 bytes hold.
void Name(const VoiceCodec& codec, char out[sizeof(VoiceCodec::plname) + 1]) {
  std::memcpy(out, codec.plname, sizeof(codec.plname));
  out[sizeof(codec.plname)] = '\0';
}

}  // namespace

// Returns null for an index out of range, which the getters below turn into null or -1.
const Row* ACMCodecDB::GetRow(int index) { return index >= 0 && index < kNumCodecs ? &kRows[index] : nullptr; }

const VoiceCodec* ACMCodecDB::GetCodecById(int index) {
  const Row* row = GetRow(index);
  return row ? &row->codec : nullptr;
}

int ACMCodecDB::CodecFreq(int index) {
  const Row* row = GetRow(index);
  return row ? row->codec.plfreq : -1;
}

// 0 is a valid answer for rows that give no block size; only -1 means a bad index.
int ACMCodecDB::BasicCodingBlock(int index) {
  const Row* row = GetRow(index);
  return row ? row->basicCodingBlock : -1;
}

int ACMCodecDB::GaxMaxChannelSupported(int index) {
  const Row* row = GetRow(index);
  return row ? row->maxChannels : -1;
}

// Channels must match exactly, as mono and stereo have rows of their own: "PCMU" at 8000 Hz is
// index 7 with one channel and 9 with two.
int ACMCodecDB::CodecId(const char* name, int frequency, int channels) {
  if (!name) return -1;
  for (int i = 0; i < kNumCodecs; ++i) {
    const VoiceCodec& c = kRows[i].codec;
    if (Is(c.plname, name) && (frequency == -1 || c.plfreq == frequency) && c.channels == channels) return i;
  }
  return -1;
}

// The payload type only has to lie in 0..127 and need not equal the table's, so a caller may
// renumber a codec and still get its row.
int ACMCodecDB::CodecNumber(const VoiceCodec& codec) {
  char name[sizeof(VoiceCodec::plname) + 1];
  Name(codec, name);
  const int index = CodecId(name, codec.plfreq, codec.channels);
  if (index < 0 || !ValidPayloadType(codec.pltype)) return -1;
  const Row& row = kRows[index];
  // These two return before the size and rate checks, so neither field is looked at for them.
  if (Is(name, "CN") || Is(name, "red")) return index;
  if (row.numPacketSizes > 0) {
    if (codec.pacsize <= 0) return -1;
    bool allowed = false;
    // The size must be one of the row's own: 240 passes for G729, 200 does not.
    for (int i = 0; i < row.numPacketSizes; ++i) allowed |= row.packetSizes[i] == codec.pacsize;
    if (!allowed) return -1;
  }
  // A rate of -1 is accepted here besides 10000..56000, both ends included.
  if (Is(name, "isac")) return codec.rate == -1 || (codec.rate >= 10000 && codec.rate <= 56000) ? index : -1;
  // The table check has passed the size alone; this ties it to the rate. Multiples of 30 ms (240,
  // 480) need 13300 and multiples of 20 ms (160, 320) need 15200, so 240 at 15200 is refused.
  if (Is(name, "ilbc")) {
    bool ok = (codec.rate == 13300 && (codec.pacsize == 240 || codec.pacsize == 480)) ||
              (codec.rate == 15200 && (codec.pacsize == 160 || codec.pacsize == 320));
    return ok ? index : -1;
  }
  // These accept any rate above 2000, not just the one in the table. The codecs left after this
  // line must give the table's rate exactly, which is 0 for telephone-event.
  if (Is(name, "speex") || Is(name, "opus") || Is(name, "opus-uwb")) return codec.rate > 2000 ? index : -1;
  return codec.rate == row.codec.rate ? index : -1;
}

// Goes by the name alone, in any case; payload type, frequency and channels play no part.
bool ACMCodecDB::isCodecRED(const VoiceCodec& codec) {
  char name[sizeof(VoiceCodec::plname) + 1];
  Name(codec, name);
  return Is(name, "RED");
}

bool ACMCodecDB::isCodecCN(const VoiceCodec& codec) {
  char name[sizeof(VoiceCodec::plname) + 1];
  Name(codec, name);
  return Is(name, "CN");
}

}  // namespace webrtc
