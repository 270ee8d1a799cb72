// vp8_encode WxH FPS KBPS in.yuv out.ivf [--key N,N,...] [--speed S]
//
// Codes raw I420 pictures (ceil(W/2) x ceil(H/2) chroma) with the engine's
// VP8 encoder at a constant bit rate into an IVF file. Pictures listed with
// --key are coded with the key-frame flag bit. Prints one line per encoded
// picture: "<index> <frame type> <bytes>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "codec/vp8_encoder.h"

namespace {

// Writes the low byte first whatever the host's byte order, and drops bits above 15: 0x1234 goes
// out as 34 12.
void Put16(std::vector<uint8_t>& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// Turns the encoder's callbacks into IVF frames. The file is borrowed: main opens it and closes
// it. A failed write clears ok_ for good, so Finish reports it even if later calls would succeed.
// SetPts must come before the Encode call whose output it numbers.
class IvfWriter : public webrtc::VideoEncoderObserver {
 public:
  // The fields add up to the 32 bytes announced in the header length. The frame count lies at
  // offset 24 (4 + 2 + 2 + 4 + 2 + 2 + 4 + 4), where Finish patches it, so a change to the layout
  // must change that offset too.
  IvfWriter(FILE* out, unsigned w, unsigned h, unsigned fps) : out_(out) {
    std::vector<uint8_t> hdr = {'D', 'K', 'I', 'F'};
    Put16(hdr, 0);
    Put16(hdr, 32);
    hdr.insert(hdr.end(), {'V', 'P', '8', '0'});
    Put16(hdr, w);
    Put16(hdr, h);
    Put32(hdr, fps);  // time base: 1/fps
    Put32(hdr, 1);
    Put32(hdr, 0);  // frame count, written at the end
    Put32(hdr, 0);
    ok_ = fwrite(hdr.data(), 1, hdr.size(), out_) == hdr.size();
  }
  void VideoEncoder_FrameReady(const webrtc::EncodedFramePrms& prms, void* data, unsigned length,
                               webrtc::RTPFragmentationHeader* fragmentation) override {
    // Each frame has a 12-byte header: its size, then a 64-bit timestamp whose upper half stays 0.
    std::vector<uint8_t> fh;
    Put32(fh, length);
    Put32(fh, pts_);
    Put32(fh, 0);
    // Once ok_ is false the short circuit skips both writes, though the picture is still printed
    // and counted.
    ok_ = ok_ && fwrite(fh.data(), 1, fh.size(), out_) == fh.size() && fwrite(data, 1, length, out_) == length;
    std::printf("%u %d %u\n", pts_, prms.frameType, length);
    ++frames_;
  }
  void SetPts(uint32_t pts) { pts_ = pts; }
  bool Finish() {
    uint8_t n[4] = {static_cast<uint8_t>(frames_), static_cast<uint8_t>(frames_ >> 8),
                    static_cast<uint8_t>(frames_ >> 16), static_cast<uint8_t>(frames_ >> 24)};
    return ok_ && fseek(out_, 24, SEEK_SET) == 0 && fwrite(n, 1, 4, out_) == 4;
  }

 private:
  FILE* out_;
  bool ok_ = false;
  uint32_t pts_ = 0;
  uint32_t frames_ = 0;
};

const char kUsage[] = "usage: vp8_encode WxH FPS KBPS in.yuv out.ivf [--key N,N,...] [--speed S]\n";

int Usage(FILE* to = stderr, int status = 2) {
  std::fputs(kUsage, to);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Usage(stdout, 0);
  if (argc < 6) return Usage();
  unsigned w = 0, h = 0;
  // The 8192 limit also keeps both sides within the 16-bit fields of the IVF header and the
  // encoder parameters.
  if (std::sscanf(argv[1], "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 8192 || h > 8192) return Usage();
  const unsigned fps = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const unsigned kbps = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  std::set<unsigned> keys;
  int speed = webrtc::VP8Encoder::kDefaultSpeed;
  for (int i = 6; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--key") == 0) {
      std::string list = argv[i + 1];
      // strtoul stops at a comma and find moves to it. For "0,30" the first pass reads 0 at
      // position 0, finds the comma at 1 and goes on at 2 to read 30.
      for (size_t p = 0; p < list.size();) {
        keys.insert(static_cast<unsigned>(std::strtoul(list.c_str() + p, nullptr, 10)));
        p = list.find(',', p);
        if (p == std::string::npos) break;
        ++p;
      }
    } else if (std::strcmp(argv[i], "--speed") == 0) {
      speed = std::atoi(argv[i + 1]);
    } else {
      return Usage();
    }
  }
  FILE* in = std::fopen(argv[4], "rb");
  FILE* out = std::fopen(argv[5], "wb");
  if (!in || !out) {
    std::fprintf(stderr, "vp8_encode: cannot open %s\n", in ? argv[5] : argv[4]);
    return 1;
  }
  IvfWriter writer(out, w, h, fps);
  webrtc::VP8Encoder encoder(writer);
  webrtc::VideoEncoderParams params;
  params.width = static_cast<uint16_t>(w);
  params.height = static_cast<uint16_t>(h);
  params.frameRate = fps;
  params.maxKbps = kbps;
  params.complexity = speed;
  if (!encoder.InitVideoEncoder(params, 0) || !encoder.SetRates(kbps, fps, 0)) {
    std::fprintf(stderr, "vp8_encode: the encoder refused %ux%u at %u fps, %u kbit/s\n", w, h, fps, kbps);
    return 1;
  }
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  webrtc::VideoFrame frame(webrtc::kVideoI420);
  if (frame.VerifyAndAllocate(size) != 0) return 1;
  frame.SetWidth(w);
  frame.SetHeight(h);
  // Only whole pictures are coded; a shorter rest at the end of the input ends the loop.
  for (unsigned index = 0; std::fread(frame.Buffer(), 1, size, in) == size; ++index) {
    frame.SetLength(size);
    // The encoder's timestamp runs at 90 kHz, 3000 ticks per picture at 30 fps, while the IVF
    // timestamp is the plain picture index in units of 1/fps.
    frame.SetTimeStamp(index * (90000 / fps));
    writer.SetPts(index);
    encoder.Encode(keys.count(index) ? webrtc::kEncodeKeyFrame : 0, frame);
  }
  // Finish seeks and writes in the output, so it has to run before fclose.
  const bool ok = writer.Finish();
  std::fclose(in);
  // fclose comes first in the condition so that the file is closed even when ok is false; its own
  // result matters because buffered data may fail to be written only then.
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
