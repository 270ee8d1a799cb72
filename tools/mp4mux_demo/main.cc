// mp4mux_demo --h264 in.264 --fps N --size WxH --sequential 0|1 -o out.mp4 [--comment text]
//
// Splits an H.264 Annex B stream into pictures (a picture begins at a
// parameter set, SEI or delimiter after a slice, or at a slice whose
// first_mb_in_slice is 0) and hands each to the recording adapter with a
// duration of 1000 / fps ms, then closes the muxer. The muxer's pieces are
// written at their offsets. Prints "pictures <n> refused <n>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "h264_nal/h264d_find_nal.h"
#include "mp4/mp4mux.h"
#include "mp4/mp4mux_adapter.h"

namespace {

int WritePiece(int64_t offset, const void* data, int64_t size, void* token) {
  FILE* f = static_cast<FILE*>(token);
  if (fseeko(f, offset, SEEK_SET) != 0) return -1;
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

int Usage() {
  std::fprintf(stderr, "usage: mp4mux_demo --h264 in.264 --fps N --size WxH --sequential 0|1 -o out.mp4 [--comment text]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* input = nullptr;
  const char* output = nullptr;
  const char* comment = "ZYP VOIP codec";
  int fps = 30, sequential = 0;
  unsigned width = 0, height = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--h264") input = argv[i + 1];
    else if (opt == "--fps") fps = std::atoi(argv[i + 1]);
    else if (opt == "--sequential") sequential = std::atoi(argv[i + 1]);
    else if (opt == "-o") output = argv[i + 1];
    else if (opt == "--comment") comment = argv[i + 1];
    else if (opt == "--size") {
      if (std::sscanf(argv[i + 1], "%ux%u", &width, &height) != 2) return Usage();
    }
    else return Usage();
  }
  if (!input || !output || fps <= 0) return Usage();
  std::vector<uint8_t> stream;
  if (!ReadFile(input, &stream)) {
    std::fprintf(stderr, "cannot read %s\n", input);
    return 1;
  }
  FILE* out = std::fopen(output, "wb");
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", output);
    return 1;
  }
  MP4E_mux_t* mux = MP4E__open(sequential, out, WritePiece);
  if (!mux) return 1;
  MP4E__set_text_comment(mux, comment);
  webrtc::MP4MuxAdapter adapter;
  int pictures = 0, refused = 0;
  for (const auto& [begin, end] : SplitPictures(stream)) {
    ++pictures;
    if (!adapter.WriteCompressedFrame(mux, stream.data() + begin, end - begin, width, height, 1000u / fps)) ++refused;
  }
  const int closed = MP4E__close(mux);
  std::fclose(out);
  std::printf("pictures %d refused %d\n", pictures, refused);
  return closed == MP4E_OK ? 0 : 1;
}
