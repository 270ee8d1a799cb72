// mp4mux_demo --h264 in.264 --fps N --size WxH --sequential 0|1 -o out.mp4
//             [--aac in.aac] [--comment text] [--bench]
//
// Splits an H.264 Annex B stream into pictures (a picture begins at a
// parameter set, SEI or delimiter after a slice, or at a slice whose
// first_mb_in_slice is 0) and hands each to the recording adapter with a
// duration of 1000 / fps ms, then closes the muxer. The muxer's pieces are
// written at their offsets. With --aac the ADTS stream's frames become an
// audio track, each put before the first picture that starts after it.
// Prints "pictures <n> audio <n> refused <n>"; --bench adds the time spent
// putting samples and closing, the input bytes and the peak RSS (and its
// growth while muxing).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytereader.h"
#include "h264_nal/h264d_find_nal.h"
#include "mp4/mp4mux.h"
#include "mp4/mp4mux_adapter.h"

namespace {

int WritePiece(int64_t offset, const void* data, int64_t size, void* token) {
  FILE* f = static_cast<FILE*>(token);
  // A seek empties the stream's buffer: only the mdat header goes back.
  if (ftello(f) != offset && fseeko(f, offset, SEEK_SET) != 0) return -1;
  return std::fwrite(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size) ? 0 : -1;
}

bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

// Byte ranges [begin, end) of the stream's pictures, start codes included.
std::vector<std::pair<size_t, size_t>> SplitPictures(const std::vector<uint8_t>& s) {
  std::vector<std::pair<size_t, size_t>> pictures;
  size_t pictureStart = 0;
  bool hasSlice = false;
  size_t searchFrom = 0;
  for (;;) {
    size_t size = 0, startCode = 0;
    const uint8_t* sc = find_start_code(s.data() + searchFrom, s.size() - searchFrom, &startCode);
    if (startCode == 0) break;
    const size_t unitStart = static_cast<size_t>(sc - s.data()) - startCode;
    const uint8_t* nal = find_nal_unit(s.data() + unitStart, s.size() - unitStart, &size);
    if (size == 0) break;
    const int type = nal[0] & 0x1F;
    const bool slice = type == 1 || type == 5;
    const bool firstMbZero = slice && size > 1 && (nal[1] & 0x80);
    const bool opensPicture = (slice && firstMbZero) || type == 6 || type == 7 || type == 8 || type == 9;
    if (hasSlice && opensPicture) {
      pictures.push_back({pictureStart, unitStart});
      pictureStart = unitStart;
      hasSlice = false;
    }
    hasSlice = hasSlice || slice;
    searchFrom = static_cast<size_t>(nal - s.data()) + size;
  }
  if (hasSlice) pictures.push_back({pictureStart, s.size()});
  return pictures;
}

// ADTS frames of an AAC stream: each behind its 7-byte header (9 with a
// CRC), which gives the frame's length. The reader stops at the first
// header that is not one or a frame cut short.
struct Adts {
  std::vector<std::pair<size_t, size_t>> frames;  // payload offset, size
  uint8_t asc[2] = {0, 0};                        // AudioSpecificConfig
  uint32_t rate = 0;
  uint32_t channels = 0;
  bool ok = false;
};

Adts ReadAdts(const std::vector<uint8_t>& s) {
  static const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};
  Adts a;
  talk_base::ByteReader r(s);
  while (r.Remaining() > 0) {
    const size_t at = r.Position();
    uint8_t h[7];
    if (!r.ReadBytes(h, sizeof(h))) break;
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) break;
    const bool crc = !(h[1] & 1);
    const uint32_t profile = h[2] >> 6, rateIndex = (h[2] >> 2) & 15;
    const uint32_t channels = ((h[2] & 1) << 2) | (h[3] >> 6);
    const size_t length = (size_t{h[3] & 3u} << 11) | (size_t{h[4]} << 3) | (h[5] >> 5);
    const size_t header = crc ? 9 : 7;
    if (rateIndex >= sizeof(kRates) / sizeof(kRates[0]) || channels == 0 || length <= header) break;
    if (a.rate == 0) {
      a.rate = kRates[rateIndex];
      a.channels = channels;
      a.asc[0] = static_cast<uint8_t>(((profile + 1) << 3) | (rateIndex >> 1));
      a.asc[1] = static_cast<uint8_t>(((rateIndex & 1) << 7) | (channels << 3));
    }
    if (!r.Skip(length - 7)) break;
    a.frames.push_back({at + header, length - header});
  }
  a.ok = !a.frames.empty();
  return a;
}

int WriteSample(MP4E_mux_t* mux, int track, const std::vector<uint8_t>& s, std::pair<size_t, size_t> frame) {
  return MP4E__put_sample(mux, track, s.data() + frame.first, static_cast<int>(frame.second), 0,
                          MP4E_SAMPLE_RANDOM_ACCESS);
}

// "VmHWM" (peak) or "VmRSS" (now) in kB.
long RssKb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof(line), f)) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atol(line + n + 1);
  }
  std::fclose(f);
  return kb;
}

// Lets the peak start again from the present size, so the muxing's own
// peak is seen apart from reading the input.
void ResetPeakRss() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return;
  std::fputs("5", f);
  std::fclose(f);
}

const char kUsage[] = "usage: mp4mux_demo --h264 in.264 --fps N --size WxH --sequential 0|1 -o out.mp4 "
                      "[--aac in.aac] [--comment text] [--bench]\n";

int Usage(FILE* to = stderr, int status = 2) {
  std::fputs(kUsage, to);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Usage(stdout, 0);
  const char* input = nullptr;
  const char* aacInput = nullptr;
  const char* output = nullptr;
  const char* comment = "ZYP VOIP codec";
  int fps = 30, sequential = 0;
  bool bench = false;
  unsigned width = 0, height = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--bench") {
      bench = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    if (opt == "--h264") input = v;
    else if (opt == "--aac") aacInput = v;
    else if (opt == "--fps") fps = std::atoi(v);
    else if (opt == "--sequential") sequential = std::atoi(v);
    else if (opt == "-o") output = v;
    else if (opt == "--comment") comment = v;
    else if (opt == "--size") {
      if (std::sscanf(v, "%ux%u", &width, &height) != 2) return Usage();
    } else {
      return Usage();
    }
  }
  if (!input || !output || fps <= 0) return Usage();
  std::vector<uint8_t> stream, aacStream;
  if (!ReadFile(input, &stream) || (aacInput && !ReadFile(aacInput, &aacStream))) {
    std::fprintf(stderr, "cannot read the input\n");
    return 1;
  }
  Adts aac;
  if (aacInput) {
    aac = ReadAdts(aacStream);
    if (!aac.ok) {
      std::fprintf(stderr, "%s holds no ADTS frame\n", aacInput);
      return 1;
    }
  }
  const auto pictures = SplitPictures(stream);
  FILE* out = std::fopen(output, "wb");
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", output);
    return 1;
  }
  const long peakOfReading = RssKb("VmHWM");
  ResetPeakRss();
  const long rssBefore = RssKb("VmRSS");
  const auto started = std::chrono::steady_clock::now();
  MP4E_mux_t* mux = MP4E__open(sequential, out, WritePiece);
  if (!mux) return 1;
  MP4E__set_text_comment(mux, comment);
  int audioTrack = -1;
  if (aacInput) {
    const MP4E_track_desc desc = {0x40, {'u', 'n', 'd', 0}, MP4E_KIND_AUDIO, aac.rate, 1024, aac.channels, 0};
    audioTrack = MP4E__add_track(mux, &desc);
    MP4E__set_dsi(mux, audioTrack, aac.asc, sizeof(aac.asc));
  }
  webrtc::MP4MuxAdapter adapter;
  int refused = 0;
  size_t audioNext = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    // Audio frames due before this picture go first, as a recorder
    // interleaves them.
    while (audioTrack >= 0 && audioNext < aac.frames.size() &&
           uint64_t{audioNext} * 1024 * static_cast<uint64_t>(fps) < uint64_t{i} * aac.rate) {
      if (WriteSample(mux, audioTrack, aacStream, aac.frames[audioNext++]) != MP4E_OK) ++refused;
    }
    const auto [begin, end] = pictures[i];
    if (!adapter.WriteCompressedFrame(mux, stream.data() + begin, end - begin, width, height, 1000u / fps)) ++refused;
  }
  while (audioTrack >= 0 && audioNext < aac.frames.size()) {
    if (WriteSample(mux, audioTrack, aacStream, aac.frames[audioNext++]) != MP4E_OK) ++refused;
  }
  const auto closing = std::chrono::steady_clock::now();
  const int closed = MP4E__close(mux);
  std::fclose(out);
  const auto done = std::chrono::steady_clock::now();
  std::printf("pictures %zu audio %zu refused %d\n", pictures.size(), aac.frames.size(), refused);
  if (bench) {
    const double put = std::chrono::duration<double>(closing - started).count();
    const double close = std::chrono::duration<double>(done - closing).count();
    const long peakOfMuxing = RssKb("VmHWM");
    std::printf("put_s %.4f close_s %.4f bytes %zu rss_kb %ld rss_mux_kb %ld\n", put, close,
                stream.size() + aacStream.size(), std::max(peakOfReading, peakOfMuxing), peakOfMuxing - rssBefore);
  }
  return closed == MP4E_OK ? 0 : 1;
}
