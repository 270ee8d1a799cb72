// mjpeg_decode_bench FILE.mjpeg WxH [rounds]
//
// Decodes every JPEG picture of FILE (concatenated pictures, as a camera's
// MJPEG stream) to I420 with the capture module's decoder, `rounds` times
// (default 5), and prints "pictures <n> ms_per_picture <ms>" (the best
// round; CPU time of this thread).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "capture/mjpeg_decoder.h"
#include "frame/video_frame.h"

namespace {

double ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned w = 0, h = 0;
  if (argc < 3 || std::sscanf(argv[2], "%ux%u", &w, &h) != 2) {
    std::fprintf(stderr, "usage: mjpeg_decode_bench FILE.mjpeg WxH [rounds]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::ifstream f(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::pair<size_t, size_t>> pictures;
  size_t start = SIZE_MAX;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != 0xFF) continue;
    if (bytes[i + 1] == 0xD8 && start == SIZE_MAX) start = i;
    if (bytes[i + 1] == 0xD9 && start != SIZE_MAX) {
      pictures.emplace_back(start, i + 2 - start);
      start = SIZE_MAX;
    }
  }
  if (pictures.empty()) return 1;
  std::vector<uint8_t> out(webrtc::CalcBufferSize(webrtc::kVideoI420, w, h));
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = ThreadCpuMs();
    for (const auto& p : pictures) {
      if (!webrtc::DecodeMjpegToI420(bytes.data() + p.first, p.second, w, h, out.data())) return 1;
    }
    const double ms = (ThreadCpuMs() - t0) / pictures.size();
    if (ms < best) best = ms;
  }
  std::printf("pictures %zu ms_per_picture %.3f\n", pictures.size(), best);
  return 0;
}
