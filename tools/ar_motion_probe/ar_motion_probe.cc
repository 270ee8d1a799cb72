// Feeds raw grey pictures, one after another, to the mask renderer's AR
// environment as camera frames and prints, per frame, the motion it reports:
// the inverse transform from the previous frame in frame pixels, centre-
// relative, and its error. One JSON object a line, so scripts can hold the
// estimate against the warp that made the pictures.
//
//   ar_motion_probe --size WxH a.gray b.gray [--size WxH c.gray ...]
//
// Each file holds exactly W x H bytes (8-bit luminance, rows top to bottom);
// --size applies to the files after it, so a size change can be shown.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ar/ar_environment.h"
#include "ar/global_motion.h"
#include "frame/video_frame.h"

namespace {

constexpr char kUsage[] =
    "usage: ar_motion_probe --size WxH FRAME.gray [FRAME.gray ...] [--size WxH FRAME.gray ...]\n"
    "  Each FRAME is W*H bytes of 8-bit luminance. Prints one JSON line per frame:\n"
    "  {\"frame\", \"width\", \"height\", \"factor\", \"ok\", \"matrix\": [a00,a01,a02,a10,a11,a12],\n"
    "   \"error\", \"sensors\"} where matrix maps the frame's points (centre-relative pixels)\n"
    "  back to the previous frame.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "ar_motion_probe: %s\n", message.c_str());
  return 1;
}

bool ParseSize(const char* text, uint32_t& w, uint32_t& h) {
  char tail = 0;
  return std::sscanf(text, "%ux%u%c", &w, &h, &tail) == 2 && w > 0 && h > 0 && w <= kDeshakerMaxSide &&
         h <= kDeshakerMaxSide;
}

// An I420 frame with the file as its Y plane and neutral chroma.
bool LoadGrey(const char* path, uint32_t w, uint32_t h, webrtc::VideoFrame& frame, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::string(path) + ": cannot be read";
    return false;
  }
  const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t luma = static_cast<size_t>(w) * h;
  if (data.size() != luma) {
    why = std::string(path) + ": " + std::to_string(data.size()) + " bytes, a " + std::to_string(w) + "x" +
          std::to_string(h) + " grey picture has " + std::to_string(luma);
    return false;
  }
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  if (frame.VerifyAndAllocate(size) != 0 || frame.SetLength(size) != 0) {
    why = "no memory for a frame";
    return false;
  }
  std::memcpy(frame.Buffer(), data.data(), luma);
  std::memset(frame.Buffer() + luma, 128, size - luma);
  frame.SetType(webrtc::kVideoI420);
  frame.SetWidth(w);
  frame.SetHeight(h);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  mask::AR_environment env;
  webrtc::VideoFrame frame(webrtc::kVideoI420);
  uint32_t w = 0, h = 0;
  int index = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0) {
      if (i + 1 >= argc || !ParseSize(argv[i + 1], w, h))
        return Fail("--size takes WxH, each side 1 to " + std::to_string(kDeshakerMaxSide));
      ++i;
      continue;
    }
    if (argv[i][0] == '-') return Fail(std::string("unknown option ") + argv[i]);
    if (w == 0) return Fail("a frame before any --size");
    std::string why;
    if (!LoadGrey(argv[i], w, h, frame, why)) return Fail(why);
    global_motion_affine_t m{};
    const bool ok = env.GetPoseAREnvironment(frame, m);
    webrtc::DeviceMotionData sensors;
    const bool have_sensors = env.GetPoseARMotionData(frame, sensors);
    std::printf(
        "{\"frame\": %d, \"width\": %u, \"height\": %u, \"factor\": %d, \"ok\": %s, "
        "\"matrix\": [%.9g, %.9g, %.9g, %.9g, %.9g, %.9g], \"error\": %d, \"sensors\": %s}\n",
        index++, w, h, deshaker_decimation_factor(static_cast<int32_t>(w), static_cast<int32_t>(h)),
        ok ? "true" : "false", m.a00, m.a01, m.a02, m.a10, m.a11, m.a12, m.error, have_sensors ? "true" : "false");
  }
  if (index == 0) return Fail("no frames given");
  return 0;
}
