// video_pair: video between two sides of the engine in real time. Each side
// has its own channel manager (with its video encoder) and one channel for
// the other side; side A codes raw I420 pictures at 30 per second and sends
// them, side B receives, decodes and renders them. Packets travel over an
// in-process link with seeded loss and jitter on RTP (RTCP is not lost), so
// the sides' own RTCP does the repairs: NACKs and retransmission, picture
// loss and key frames.
//
//   video_pair --codec vp8|h264 --size WxH --in FILE.yuv --out DIR
//              [--seconds S] [--loss P] [--jitter MS] [--delay MS] [--seed S]
//
// DIR/out.yuv        B's rendered pictures, I420 at their own size
// DIR/rendered.txt   "<picture index> <width> <height> <delivered ms>" each
// DIR/summary.txt    key=value counts
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "base/timeutils.h"
#include "channel/vie_channel_manager.h"
#include "support/pair/pair.h"
#include "transport/rtp_rtcp/rtp_writers.h"

namespace {

constexpr uint32_t kFps = 30;
// Capture times the sender gives its pictures: picture n at kFirstCaptureMs
// + n * 1000 / 30, so its RTP timestamp (capture ms * 90) names n.
constexpr uint32_t kFirstCaptureMs = 1000;

// Packets in flight to one side, delivered by their own thread.
using Link = pair_support::TimedLink;

struct LinkParams {
  double loss = 0, jitter = 0, delay = 20;
  unsigned seed = 1;
};

class Side : public webrtc::VideoEngineObserver, public webrtc::VideoChannelObserver, public webrtc::ViEFrameCallback {
 public:
  Side(Link& out, const LinkParams& params, unsigned seed) : out_(out), params_(params), rng_(seed) {
    net_.Start();
    manager_ = std::make_unique<webrtc::ViEChannelManager>(*this, net_);
  }
  ~Side() override {
    manager_.reset();
    net_.Stop();
  }
  bool Open() { return manager_->CreateVideoChannel(id_, *this, *this) == 0; }
  webrtc::ViEChannelManager& Manager() { return *manager_; }
  int Id() const { return id_; }

  // VideoEngineObserver
  void OnVideoEngine_TooSmallBandwidthForVideo() override {}
  // VideoChannelObserver: RTP may be lost, RTCP is not.
  int SendVideoPacket(const void* data, int length) override {
    double delay;
    {
      std::lock_guard<std::mutex> lock(m_);
      rtp_++;
      if (uniform_(rng_) < params_.loss) {
        lost_++;
        return length;
      }
      delay = params_.delay + params_.jitter * uniform_(rng_);
    }
    out_.Send(data, static_cast<size_t>(length), delay);
    return length;
  }
  int SendVideoRTCPPacket(const void* data, int length) override {
    {
      std::lock_guard<std::mutex> lock(m_);
      rtcp_++;
    }
    out_.Send(data, static_cast<size_t>(length), params_.delay);
    return length;
  }
  // ViEFrameCallback: kept in memory, written at the end.
  void DeliverVideoFrameI420(webrtc::VideoFrame& frame) override {
    std::lock_guard<std::mutex> lock(m_);
    const double ms = frame.TimeStamp() / 90.0 - kFirstCaptureMs;
    const long index = std::lround(ms * kFps / 1000.0);
    lines_ += std::to_string(index) + " " + std::to_string(frame.Width()) + " " + std::to_string(frame.Height()) +
              " " + std::to_string(talk_base::Time()) + "\n";
    frames_.emplace_back(frame.Buffer(), frame.Buffer() + frame.Length());
  }
  bool Write(const std::string& dir) {
    std::lock_guard<std::mutex> lock(m_);
    FILE* f = std::fopen((dir + "/out.yuv").c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (const auto& b : frames_) ok = ok && std::fwrite(b.data(), 1, b.size(), f) == b.size();
    ok = std::fclose(f) == 0 && ok;
    std::ofstream(dir + "/rendered.txt") << lines_;
    return ok;
  }
  unsigned Shown() {
    std::lock_guard<std::mutex> lock(m_);
    return static_cast<unsigned>(frames_.size());
  }
  unsigned rtp_ = 0, rtcp_ = 0, lost_ = 0;

 private:
  Link& out_;
  const LinkParams params_;
  talk_base::Thread net_;
  std::unique_ptr<webrtc::ViEChannelManager> manager_;
  int id_ = -1;
  std::mutex m_;
  std::mt19937 rng_;
  std::uniform_real_distribution<double> uniform_{0, 1};
  std::string lines_;
  std::vector<std::vector<uint8_t>> frames_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string codec_name = "vp8", in, out;
  unsigned w = 0, h = 0, seconds = 5;
  LinkParams link;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--codec") codec_name = v;
    else if (a == "--in") in = v;
    else if (a == "--out") out = v;
    else if (a == "--size") std::sscanf(v.c_str(), "%ux%u", &w, &h);
    else if (a == "--seconds") seconds = static_cast<unsigned>(std::atoi(v.c_str()));
    else if (a == "--loss") link.loss = std::atof(v.c_str());
    else if (a == "--jitter") link.jitter = std::atof(v.c_str());
    else if (a == "--delay") link.delay = std::atof(v.c_str());
    else if (a == "--seed") link.seed = static_cast<unsigned>(std::atoi(v.c_str()));
  }
  if (in.empty() || out.empty() || w == 0 || h == 0 || w > 1920 || h > 1200 ||
      (codec_name != "vp8" && codec_name != "h264")) {
    std::fprintf(stderr, "usage: video_pair --codec vp8|h264 --size WxH --in FILE.yuv --out DIR [--seconds S] "
                         "[--loss P] [--jitter MS] [--delay MS] [--seed S]\n");
    return 2;
  }
  const uint32_t frame_bytes = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  std::vector<uint8_t> pictures;
  {
    std::ifstream f(in, std::ios::binary);
    pictures.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  const size_t count = pictures.size() / frame_bytes;
  if (count == 0) return 2;

  Link to_a, to_b;
  Side a(to_b, link, link.seed), b(to_a, LinkParams{0, 0, link.delay, link.seed + 1}, link.seed + 1);
  // B's RTCP to A is never lost; A's RTP to B follows the link's settings.
  if (!a.Open() || !b.Open()) return 1;
  {
    webrtc::ViEChannelManagerReadScoped sa(a.Manager()), sb(b.Manager());
    webrtc::ViEChannel* ca = sa.GetViEChannelPtr(a.Id());
    webrtc::ViEChannel* cb = sb.GetViEChannelPtr(b.Id());
    to_a.SetReceiver([ca](const std::vector<uint8_t>& p) {
      ca->IncomingPacket(p.data(), static_cast<uint16_t>(p.size()), talk_base::Time());
    });
    to_b.SetReceiver([cb](const std::vector<uint8_t>& p) {
      cb->IncomingPacket(p.data(), static_cast<uint16_t>(p.size()), talk_base::Time());
    });
    webrtc::ViEEncoder* encoder = sa.GetViEEncoderPtr();
    webrtc::VideoCodec codec;
    const bool vp8 = codec_name == "vp8";
    codec.codecType = vp8 ? webrtc::kVideoCodecVP8 : webrtc::kVideoCodecH264;
    std::snprintf(codec.plName, sizeof(codec.plName), "%s", vp8 ? "VP8" : "H264");
    codec.plType = vp8 ? webrtc::kVp8PayloadType : webrtc::kH264PayloadType;
    codec.width = static_cast<uint16_t>(w);
    codec.height = static_cast<uint16_t>(h);
    codec.enabled = 1;
    ca->StartSend();
    if (!encoder->SetSendVideoCodec(codec, kFps)) return 1;
    encoder->StartEncoding();
    encoder->SendKeyFrame();

    webrtc::VideoFrame frame(webrtc::kVideoI420);
    const unsigned frames = seconds * kFps;
    const auto t0 = std::chrono::steady_clock::now();
    for (unsigned n = 0; n < frames; ++n) {
      std::this_thread::sleep_until(t0 + std::chrono::microseconds(1000000LL * n / kFps));
      if (frame.VerifyAndAllocate(frame_bytes) != 0) return 1;
      std::memcpy(frame.Buffer(), pictures.data() + (n % count) * frame_bytes, frame_bytes);
      frame.SetLength(frame_bytes);
      frame.SetWidth(w);
      frame.SetHeight(h);
      frame.SetType(webrtc::kVideoI420);
      frame.SetCaptureTimeMs(kFirstCaptureMs + n * 1000 / kFps);
      encoder->DeliverVideoFrameI420(frame);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    encoder->StopEncoding();
    ca->StopSend();
    to_a.SetReceiver(nullptr);
    to_b.SetReceiver(nullptr);
  }
  to_a.Stop();
  to_b.Stop();
  if (!b.Write(out)) return 1;
  std::ofstream(out + "/summary.txt") << "pictures=" << seconds * kFps << "\nshown=" << b.Shown()
                                       << "\nrtp=" << a.rtp_ << "\nlost=" << a.lost_ << "\nrtcp=" << b.rtcp_ << "\n";
  std::printf("pictures %u shown %u rtp %u lost %u rtcp_from_b %u\n", seconds * kFps, b.Shown(), a.rtp_, a.lost_,
              b.rtcp_);
  return 0;
}
