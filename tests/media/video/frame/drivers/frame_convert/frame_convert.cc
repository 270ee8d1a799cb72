// Applies one frame conversion to a raw picture file and writes the I420
// result, so that tests can hold it against ffmpeg's own output.
//
//   frame_convert convert <layout> <w> <h> <in> <out>
//       layout: i420 yv12 yuyv uyvy nv12 nv21 bgra rgba
//   frame_convert rotate <degrees> <w> <h> <in.i420> <out.i420>
//   frame_convert crop <w> <h> <cropW> <cropH> <in.i420> <out.i420>
//   frame_convert scale <w> <h> <dstW> <dstH> <method> <mode> <in.i420> <out.i420>
//   frame_convert upright <w> <h> <rotation> <faceAngle> <location> <in.i420> <out.i420>
//
// Prints the output size as "WxH" on success; exits 1 with a message on
// failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/frame_conversions.h"
#include "frame/video_frame.h"

namespace {

using webrtc::VideoFrame;

int Fail(const std::string& message) {
  std::fprintf(stderr, "frame_convert: %s\n", message.c_str());
  return 1;
}

bool ReadFile(const char* path, std::vector<uint8_t>* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const char* path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

bool ParseU32(const char* text, uint32_t* value) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (!*text || *end || v > 0xFFFFFFFFul) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Reads an I420 file of the given size into a frame.
bool LoadI420(const char* path, uint32_t w, uint32_t h, VideoFrame* frame) {
  std::vector<uint8_t> data;
  if (!ReadFile(path, &data)) return false;
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  if (data.size() != size) return false;
  if (frame->SetVideoData(size, data.data()) != 0) return false;
  frame->SetWidth(w);
  frame->SetHeight(h);
  frame->SetType(webrtc::kVideoI420);
  return true;
}

int Save(const char* path, const VideoFrame& frame) {
  if (!WriteFile(path, frame.Buffer(), frame.Length())) return Fail("cannot write output");
  std::printf("%ux%u\n", frame.Width(), frame.Height());
  return 0;
}

struct Layout {
  const char* name;
  webrtc::VideoType type;
  enum Family { kPlanar420, kSemiPlanar420, kPacked422, kPacked32 } family;
};

const Layout kLayouts[] = {
    {"i420", webrtc::kVideoI420, Layout::kPlanar420},
    {"yv12", webrtc::kVideoYV12, Layout::kPlanar420},
    {"yuyv", webrtc::kVideoYUY2, Layout::kPacked422},
    {"uyvy", webrtc::kVideoUYVY, Layout::kPacked422},
    {"nv12", webrtc::kVideoNV12, Layout::kSemiPlanar420},
    {"nv21", webrtc::kVideoNV21, Layout::kSemiPlanar420},
    {"bgra", webrtc::kVideoARGB32, Layout::kPacked32},
    {"rgba", webrtc::kVideoABGR, Layout::kPacked32},
};

// Bytes of a tightly packed picture as ffmpeg writes raw video: 4:2:0
// chroma rows and planes rounded up to whole samples.
uint64_t InputBytes(const Layout& layout, uint32_t w, uint32_t h) {
  const uint64_t luma = uint64_t{w} * h;
  const uint64_t chroma = uint64_t{(w + 1) / 2} * ((h + 1) / 2);
  switch (layout.family) {
    case Layout::kPlanar420:
    case Layout::kSemiPlanar420:
      return luma + 2 * chroma;
    case Layout::kPacked422:
      return 2 * luma;
    case Layout::kPacked32:
      return 4 * luma;
  }
  return 0;
}

int Convert(char** argv) {
  const Layout* layout = nullptr;
  for (const Layout& l : kLayouts) {
    if (std::strcmp(l.name, argv[0]) == 0) layout = &l;
  }
  uint32_t w, h;
  if (!layout) return Fail("unknown layout");
  if (!ParseU32(argv[1], &w) || !ParseU32(argv[2], &h)) return Fail("bad size");
  std::vector<uint8_t> in;
  if (!ReadFile(argv[3], &in)) return Fail("cannot read input");
  if (in.size() != InputBytes(*layout, w, h)) return Fail("input size");
  VideoFrame out(webrtc::kVideoI420);
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  if (out.VerifyAndAllocate(size) != 0) return Fail("cannot allocate");
  // Semi-planar chroma rows hold whole U,V pairs, one more byte than the
  // luma row when the width is odd.
  const uint32_t uvStride = layout->family == Layout::kSemiPlanar420 ? 2 * ((w + 1) / 2) : 0;
  if (webrtc::ConvertToI420(layout->type, in.data(), w, h, out.Buffer(), 0, 0, nullptr, uvStride,
                            false) != 0) {
    return Fail("conversion failed");
  }
  out.SetLength(size);
  out.SetWidth(w);
  out.SetHeight(h);
  return Save(argv[4], out);
}

int Rotate(char** argv) {
  uint32_t degrees, w, h;
  if (!ParseU32(argv[0], &degrees) || !ParseU32(argv[1], &w) || !ParseU32(argv[2], &h)) {
    return Fail("bad arguments");
  }
  VideoFrame in(webrtc::kVideoI420), out;
  if (!LoadI420(argv[3], w, h, &in)) return Fail("cannot read input");
  if (webrtc::RotateI420(in, out, static_cast<webrtc::VideoRotationMode>(degrees)) != 0) {
    return Fail("rotation failed");
  }
  return Save(argv[4], out);
}

int Crop(char** argv) {
  uint32_t w, h, cw, ch;
  if (!ParseU32(argv[0], &w) || !ParseU32(argv[1], &h) || !ParseU32(argv[2], &cw) ||
      !ParseU32(argv[3], &ch)) {
    return Fail("bad arguments");
  }
  VideoFrame in(webrtc::kVideoI420), out;
  if (!LoadI420(argv[4], w, h, &in)) return Fail("cannot read input");
  if (!webrtc::CropI420(in, out, cw, ch)) return Fail("crop failed");
  return Save(argv[5], out);
}

int Scale(char** argv) {
  uint32_t w, h, dw, dh, method, mode;
  if (!ParseU32(argv[0], &w) || !ParseU32(argv[1], &h) || !ParseU32(argv[2], &dw) ||
      !ParseU32(argv[3], &dh) || !ParseU32(argv[4], &method) || !ParseU32(argv[5], &mode)) {
    return Fail("bad arguments");
  }
  VideoFrame in(webrtc::kVideoI420), out(webrtc::kVideoI420);
  if (!LoadI420(argv[6], w, h, &in)) return Fail("cannot read input");
  out.SetWidth(dw);
  out.SetHeight(dh);
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, dw, dh);
  if (size == 0xFFFFFFFFu || out.VerifyAndAllocate(size) != 0) return Fail("bad output size");
  if (webrtc::ScaleI420(in, out, static_cast<webrtc::ScaleMethod>(method),
                        static_cast<webrtc::ScaleKeepAspectRatioMode>(mode)) != 0) {
    return Fail("scaling failed");
  }
  return Save(argv[7], out);
}

int Upright(char** argv) {
  uint32_t w, h, rotation, faceAngle, location;
  if (!ParseU32(argv[0], &w) || !ParseU32(argv[1], &h) || !ParseU32(argv[2], &rotation) ||
      !ParseU32(argv[3], &faceAngle) || !ParseU32(argv[4], &location) || rotation > 0xFFFF ||
      faceAngle > 0xFFFF) {
    return Fail("bad arguments");
  }
  VideoFrame in(webrtc::kVideoI420), out;
  if (!LoadI420(argv[5], w, h, &in)) return Fail("cannot read input");
  in.SetRotation(static_cast<uint16_t>(rotation));
  in.SetFaceAngle(static_cast<uint16_t>(faceAngle));
  in.SetLocation(static_cast<webrtc::VideoCaptureDeviceLocation>(location));
  if (webrtc::RotateAndCropI420(in, out) != 0) return Fail("upright copy failed");
  return Save(argv[6], out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: frame_convert convert|rotate|crop|scale|upright ...");
  const std::string command = argv[1];
  const int n = argc - 2;
  if (command == "convert" && n == 5) return Convert(argv + 2);
  if (command == "rotate" && n == 5) return Rotate(argv + 2);
  if (command == "crop" && n == 6) return Crop(argv + 2);
  if (command == "scale" && n == 8) return Scale(argv + 2);
  if (command == "upright" && n == 7) return Upright(argv + 2);
  return Fail("unknown command or wrong number of arguments");
}
