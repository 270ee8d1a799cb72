// codec_roundtrip encode ROW PACSIZE in.s16 out.bin [framed]
//   Feeds 16-bit native-endian samples (interleaved for stereo rows, at the
//   row's rate) through the row's wrapper in 10 ms blocks. The payloads are
//   written back to back, or each behind a 2-byte big-endian length when
//   "framed" is given (for codecs whose packets carry no frame boundary).
// codec_roundtrip decode ROW PACSIZE in.bin out.s16
//   Decodes a framed file through the wrapper's decoder definition.
// codec_roundtrip plain-ulaw in.s16 out.ul
//   Plain G.711 µ-law, the comparison for the noise-feedback encoder.
// codec_roundtrip resample IN_HZ OUT_HZ CHANNELS in.s16 out.s16
//   The 10 ms block resampler over a whole file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec_db/acm_codec_database.h"
#include "coding/acm_resampler.h"
#include "codecs/acm_generic_codec.h"
#include "codecs/g711.h"

namespace {

using webrtc::ACMCodecDB;
using webrtc::ACMGenericCodec;

// Fails only if the file cannot be opened; an empty file succeeds and leaves out empty. Earlier
// contents of out are replaced.
bool ReadFile(const char* path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Replaces an existing file. With size 0 it still creates the file, so an input too short for one
// packet gives an empty output and not an error.
bool WriteFile(const char* path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// An odd last byte is dropped: 5 bytes give 2 samples. Copying avoids reading the byte buffer
// through an int16_t pointer.
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// Returns the exit status 1, so callers can report and leave in one statement.
int Fail(const std::string& what) {
  std::fprintf(stderr, "codec_roundtrip: %s\n", what.c_str());
  return 1;
}

// Gives null for an unknown row and also for a known row that has no wrapper. In the first case
// desc stays as it was. The caller's pacsize replaces the table's unchecked; InitEncoder or
// InitDecoder gets to judge it.
std::unique_ptr<ACMGenericCodec> Make(int row, int pacsize, webrtc::VoiceCodec& desc) {
  const webrtc::VoiceCodec* base = ACMCodecDB::GetCodecById(row);
  if (!base) return nullptr;
  desc = *base;
  desc.pacsize = pacsize;
  return webrtc::CreateACMCodec(row);
}

int Encode(int row, int pacsize, const char* in_path, const char* out_path, bool framed) {
  webrtc::VoiceCodec desc;
  auto codec = Make(row, pacsize, desc);
  if (!codec) return Fail("no wrapper for row " + std::to_string(row));
  if (codec->InitEncoder(desc) != 0) return Fail("encoder refused the description");
  std::vector<uint8_t> raw;
  if (!ReadFile(in_path, raw)) return Fail(std::string("cannot read ") + in_path);
  const std::vector<int16_t> x = Samples(raw);
  uint16_t freq = 0;
  codec->GetEncoderSampFreq(freq);
  const int per10 = freq / 100, ch = desc.channels;
  std::vector<uint8_t> out, payload(ACMGenericCodec::kMaxEncodedBytes);
  uint32_t ts = 0;
  // Only whole blocks are fed, and what does not fill a packet is never written. At 8 kHz mono
  // with pacsize 160, 500 samples make six blocks of 80 and three packets; the last 20 samples are
  // left out. The timestamp counts samples per channel, so it advances by per10 even for stereo.
  for (size_t at = 0; at + per10 * ch <= x.size(); at += per10 * ch, ts += per10) {
    if (codec->Add10MsData(ts, x.data() + at, static_cast<uint16_t>(per10), static_cast<uint8_t>(ch)) != 0)
      return Fail("input refused");
    int16_t len = 0;
    uint32_t stamp = 0;
    webrtc::WebRtcACMEncodingType type;
    if (codec->EncodeAudioFrame(payload.data(), &len, &stamp, &type) < 0) return Fail("encoding failed");
    // No bytes and no error means the packet is still filling.
    if (len <= 0) continue;
    if (framed) {
      // A payload of 320 bytes is preceded by 0x01 0x40.
      out.push_back(static_cast<uint8_t>(len >> 8));
      out.push_back(static_cast<uint8_t>(len));
    }
    out.insert(out.end(), payload.begin(), payload.begin() + len);
  }
  return WriteFile(out_path, out.data(), out.size()) ? 0 : Fail("cannot write output");
}

// Needs a framed file, since the length prefixes are the only thing that separates the packets.
int Decode(int row, int pacsize, const char* in_path, const char* out_path) {
  webrtc::VoiceCodec desc;
  auto codec = Make(row, pacsize, desc);
  if (!codec || !codec->InitDecoder(desc)) return Fail("no decoder for row " + std::to_string(row));
  webrtc::WebRtcNetEQ_CodecDef def;
  if (codec->GetCodecDef(def, desc) != 0 || !def.decode) return Fail("no decode function");
  std::vector<uint8_t> in;
  if (!ReadFile(in_path, in)) return Fail(std::string("cannot read ") + in_path);
  // Room for 120 ms of 48 kHz stereo: 5760 x 2 samples.
  std::vector<int16_t> out, pcm(11520);
  // Stops when fewer than two bytes remain, so a single stray byte at the end is ignored.
  for (size_t at = 0; at + 2 <= in.size();) {
    const size_t len = (in[at] << 8) | in[at + 1];
    at += 2;
    // Here at is no larger than in.size(), so the subtraction cannot wrap around; a length
    // reaching past the end is caught before the decoder sees it.
    if (len > in.size() - at) return Fail("truncated packet");
    int16_t type = 0;
    const int n = def.decode(def.codec_state, in.data() + at, static_cast<int>(len), pcm.data(),
                             static_cast<int>(pcm.size()), &type);
    // Must come before the insert, where a negative count would make an invalid range. A valid n
    // already counts the samples of all channels.
    if (n < 0) return Fail("packet refused");
    out.insert(out.end(), pcm.begin(), pcm.begin() + n);
    at += len;
  }
  return WriteFile(out_path, out.data(), out.size() * 2) ? 0 : Fail("cannot write output");
}

int Resample(int in_hz, int out_hz, int channels, const char* in_path, const char* out_path) {
  std::vector<uint8_t> raw;
  if (!ReadFile(in_path, raw)) return Fail(std::string("cannot read ") + in_path);
  const std::vector<int16_t> x = Samples(raw);
  // One resampler serves the whole file, since it has to carry its filter history from block to
  // block for the output to join up.
  webrtc::ACMResampler resampler;
  std::vector<int16_t> out, block(webrtc::ACMResampler::kMaxOutPerChannel * 2);
  // Values per 10 ms over all channels: 48000 Hz stereo gives 480 x 2 = 960. A rate below 100 Hz
  // gives 0, which the loop must rule out because at would never advance.
  const size_t step = static_cast<size_t>(in_hz / 100) * channels;
  for (size_t at = 0; step > 0 && at + step <= x.size(); at += step) {
    const int n = resampler.Resample10Msec(x.data() + at, in_hz, block.data(), out_hz, static_cast<uint8_t>(channels));
    if (n < 0) return Fail("resampling refused");
    // Here n counts samples per channel, unlike the decoder's result, so it is multiplied by the
    // channel count.
    out.insert(out.end(), block.begin(), block.begin() + n * channels);
  }
  return WriteFile(out_path, out.data(), out.size() * 2) ? 0 : Fail("cannot write output");
}

}  // namespace

// Exits with 0 on success, 1 when a mode fails and 2 when the arguments match no mode.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // The mere presence of the last argument turns framing on; its text is not compared.
  if (mode == "encode" && (argc == 6 || argc == 7))
    return Encode(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5], argc == 7);
  if (mode == "decode" && argc == 6) return Decode(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5]);
  if (mode == "resample" && argc == 7)
    return Resample(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5], argv[6]);
  // Needs no wrapper or blocks: each sample becomes one byte, so the whole file is converted in
  // one call.
  if (mode == "plain-ulaw" && argc == 4) {
    std::vector<uint8_t> raw;
    if (!ReadFile(argv[2], raw)) return Fail("cannot read input");
    const std::vector<int16_t> x = Samples(raw);
    std::vector<uint8_t> out(x.size());
    WebRtcG711_EncodeU(x.data(), static_cast<int>(x.size()), out.data());
    return WriteFile(argv[3], out.data(), out.size()) ? 0 : Fail("cannot write output");
  }
  std::fprintf(stderr,
               "usage: codec_roundtrip encode ROW PACSIZE in.s16 out.bin [framed]\n"
               "       codec_roundtrip decode ROW PACSIZE in.bin out.s16\n"
               "       codec_roundtrip plain-ulaw in.s16 out.ul\n"
               "       codec_roundtrip resample IN_HZ OUT_HZ CHANNELS in.s16 out.s16\n");
  return 2;
}
