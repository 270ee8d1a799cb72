// h264_encode WxH FPS KBPS in.yuv out.264 [options]
//
// Codes raw I420 pictures through the engine's H.264 wrapper (the encoder
// interface the generic encoder drives) into an Annex B file. Prints one
// line per coded picture: "<index> <frame type> <temporal flag> <bytes>
// <target bytes> <threads>".
//   --max-kbps N      the wrapper's maximum (default: KBPS)
//   --complexity C    codec complexity (speed from it)
//   --flags a,b,...   flag bits per picture, the last one repeating
//   --qp N            fixed quantiser
//   --recording       recording mode
//   --denoise         temporal denoiser
//   --recon file      writes each coded picture's reconstruction (what the
//                     wrapper leaves in the frame; sizes that are multiples
//                     of 16 only)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/h264_encoder.h"

namespace {

class FileWriter : public webrtc::VideoEncoderObserver {
 public:
  explicit FileWriter(FILE* out) : out_(out) {}
  void VideoEncoder_FrameReady(const webrtc::EncodedFramePrms& prms, void* data, unsigned length,
                               webrtc::RTPFragmentationHeader*) override {
    ok_ = ok_ && std::fwrite(data, 1, length, out_) == length;
    last_ = prms;
    bytes_ = length;
  }
  bool ok_ = true;
  webrtc::EncodedFramePrms last_;
  unsigned bytes_ = 0;

 private:
  FILE* out_;
};

const char kUsage[] = "usage: h264_encode WxH FPS KBPS in.yuv out.264 [--max-kbps N] [--complexity C] "
                      "[--flags a,b,...] [--qp N] [--recording] [--denoise]\n";

int Usage(FILE* to = stderr, int status = 2) {
  std::fputs(kUsage, to);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Usage(stdout, 0);
  if (argc < 6) return Usage();
  unsigned w = 0, h = 0;
  if (std::sscanf(argv[1], "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 8192 || h > 8192) return Usage();
  const unsigned fps = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const unsigned kbps = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  webrtc::VideoEncoderParams params;
  params.width = static_cast<uint16_t>(w);
  params.height = static_cast<uint16_t>(h);
  params.frameRate = fps;
  params.maxKbps = kbps;
  params.complexity = -6;  // speed 3
  std::vector<int> flags = {0};
  unsigned qp = 0;
  FILE* recon = nullptr;
  for (int i = 6; i < argc; i++) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--max-kbps") params.maxKbps = static_cast<uint32_t>(std::strtoul(v, nullptr, 10)), ++i;
    else if (a == "--complexity") params.complexity = std::atoi(v), ++i;
    else if (a == "--qp") qp = static_cast<unsigned>(std::atoi(v)), ++i;
    else if (a == "--recording") params.recordingMode = 1;
    else if (a == "--denoise") params.denoise = 1;
    else if (a == "--recon") {
      recon = std::fopen(v, "wb");
      if (!recon) return Usage();
      ++i;
    }
    else if (a == "--flags") {
      flags.clear();
      for (const char* s = v; *s;) {
        flags.push_back(std::atoi(s));
        const char* c = std::strchr(s, ',');
        if (!c) break;
        s = c + 1;
      }
      ++i;
    } else {
      return Usage();
    }
  }
  FILE* in = std::fopen(argv[4], "rb");
  FILE* out = std::fopen(argv[5], "wb");
  if (!in || !out) {
    std::fprintf(stderr, "h264_encode: cannot open a file\n");
    return 2;
  }
  FileWriter writer(out);
  webrtc::H264Encoder enc(writer);
  if (!enc.InitVideoEncoder(params, 0) || !enc.SetRates(kbps, fps, qp)) {
    std::fprintf(stderr, "h264_encode: the encoder refused the configuration\n");
    return 3;
  }
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  webrtc::VideoFrame frame;
  if (frame.VerifyAndAllocate(size) != 0) return 2;
  frame.SetWidth(w);
  frame.SetHeight(h);
  frame.SetLength(size);
  frame.SetType(webrtc::kVideoI420);
  for (unsigned n = 0; std::fread(frame.Buffer(), 1, size, in) == size; n++) {
    frame.SetTimeStamp(n * (90000 / (fps ? fps : 30)));
    const int f = flags[n < flags.size() ? n : flags.size() - 1];
    if (enc.Encode(f, frame) != webrtc::kEncodeDelivered) {
      std::printf("%u nothing\n", n);
      continue;
    }
    if (recon && std::fwrite(frame.Buffer(), 1, size, recon) != size) return 1;
    std::printf("%u %d %d %u %d %d\n", n, writer.last_.frameType, writer.last_.temporalFlag, writer.bytes_,
                enc.LastFrameControl().target_bytes, enc.Threads());
  }
  std::fclose(in);
  if (recon) std::fclose(recon);
  return std::fclose(out) == 0 && writer.ok_ ? 0 : 1;
}
