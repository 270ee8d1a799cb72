// video_rx_pair: one peer's video receive side in real time. A VP8 stream
// (IVF) is packetised by the RTP payload writer and sent at 30 pictures per
// second over an in-process link with seeded loss and jitter into a video
// channel of the channel manager (with the video RTP/RTCP session its video
// encoder makes, sending nothing here). The
// RTCP the channel sends back is read: NACKed packets are sent again after
// the link's delay, picture loss asks are counted. The frame sink writes
// every rendered picture; the receive histograms go to a file.
//
//   video_rx_pair IN.ivf OUT_DIR [--loss P] [--jitter MS] [--delay MS]
//                 [--seed S] [--no-nack]
//
// OUT_DIR/out.yuv        rendered pictures, I420, in order
// OUT_DIR/rendered.txt   "<picture index> <render ms> <delivered ms>" per picture
// OUT_DIR/hist.txt       "<label> <key>:<count> ..." and "<label> mean spread"
// OUT_DIR/summary.txt    key=value counts
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "base/timeutils.h"
#include "channel/vie_channel_manager.h"
#include "render/video_hist.h"
#include "rtp_rtcp/rtcp_parser.h"
#include "transport/rtp_rtcp/rtp_rtcp_manager.h"
#include "support/pair/pair.h"
#include "transport/rtp_rtcp/rtp_writers.h"

namespace {

constexpr uint32_t kSsrc = 0x5EED0001;

struct NoBandwidthWatch : webrtc::VideoEngineObserver {
  void OnVideoEngine_TooSmallBandwidthForVideo() override {}
};

class Peer : public webrtc::VideoChannelObserver, public webrtc::ViEFrameCallback, public webrtc::HistogramSink {
 public:
  explicit Peer(FILE* yuv) : yuv_(yuv) {}
  void SetHist(webrtc::VideoHist* hist) { hist_ = hist; }
  int SendVideoPacket(const void*, int length) override { return length; }
  int SendVideoRTCPPacket(const void* data, int length) override {
    std::vector<webrtc::RtcpItem> items;
    if (!webrtc::RtcpParser::Parse(static_cast<const uint8_t*>(data), static_cast<size_t>(length), &items)) {
      return length;
    }
    std::lock_guard<std::mutex> lock(m_);
    for (const auto& item : items) {
      if (item.kind == webrtc::RtcpItem::kNack) {
        nackPackets++;
        for (const auto& [pid, blp] : item.nackItems) {
          nacked.push_back(pid);
          for (int b = 0; b < 16; ++b) {
            if (blp & (1 << b)) nacked.push_back(static_cast<uint16_t>(pid + b + 1));
          }
        }
      } else if (item.kind == webrtc::RtcpItem::kPli || item.kind == webrtc::RtcpItem::kFir) {
        keyRequests++;
      }
    }
    return length;
  }
  // The histogram's clock: the delivery time of the frame being delivered,
  // so its intervals are the ones rendered.txt lists.
  uint32_t Now() const {
    const uint32_t frozen = frozen_;
    return frozen ? frozen : talk_base::Time();
  }
  void DeliverVideoFrameI420(webrtc::VideoFrame& frame) override {
    // Kept in memory and written at the end: a disk write here would hold up
    // the render thread.
    std::lock_guard<std::mutex> lock(framesLock_);
    const uint32_t now = talk_base::Time();
    frozen_ = now ? now : 1;
    frames_.emplace_back(frame.Buffer(), frame.Buffer() + frame.Length());
    rendered += std::to_string(frame.TimeStamp() / 3000) + " " + std::to_string(frame.RenderTimeMs()) + " " +
                std::to_string(now) + "\n";
    shown++;
    hist_->HistNewData(frame.Width(), frame.Height());
    frozen_ = 0;
  }
  void StoreHistogramInt(int, const std::string& label, const std::vector<uint32_t>& keys,
                         const std::vector<uint32_t>& counts, const webrtc::HistogramInfo& info) override {
    hist += label;
    for (size_t i = 0; i < keys.size(); ++i) hist += " " + std::to_string(keys[i]) + ":" + std::to_string(counts[i]);
    hist += "\n";
    if (info.hasMean) hist += label + " mean " + std::to_string(info.mean) + " spread " + std::to_string(info.spread) + "\n";
  }
  bool WriteFrames() {
    std::lock_guard<std::mutex> lock(framesLock_);
    for (const auto& f : frames_) {
      if (std::fwrite(f.data(), 1, f.size(), yuv_) != f.size()) return false;
    }
    return true;
  }
  // Takes the NACKed sequence numbers so far.
  std::vector<uint16_t> TakeNacked() {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<uint16_t> out;
    out.swap(nacked);
    return out;
  }
  std::mutex m_;  // the RTCP findings
  std::mutex framesLock_;  // the rendered frames and their lines
  std::string rendered, hist;
  std::vector<uint16_t> nacked;
  unsigned nackPackets = 0, keyRequests = 0, shown = 0;

 private:
  FILE* yuv_;
  webrtc::VideoHist* hist_ = nullptr;
  std::atomic<uint32_t> frozen_{0};
  std::vector<std::vector<uint8_t>> frames_;
};

bool ReadIvf(const std::string& path, std::vector<std::vector<uint8_t>>* frames) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (d.size() < 32 || std::memcmp(d.data(), "DKIF", 4) != 0) return false;
  for (size_t pos = d[6] | (d[7] << 8); pos + 12 <= d.size();) {
    const size_t size = d[pos] | (d[pos + 1] << 8) | (d[pos + 2] << 16) | (size_t(d[pos + 3]) << 24);
    pos += 12;
    if (size == 0 || size > d.size() - pos) return false;
    frames->emplace_back(d.begin() + static_cast<long>(pos), d.begin() + static_cast<long>(pos + size));
    pos += size;
  }
  return !frames->empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: video_rx_pair IN.ivf OUT_DIR [--loss P] [--jitter MS] [--delay MS] [--seed S] "
                         "[--no-nack]\n");
    return 2;
  }
  double loss = 0, jitter = 0, delay = 20;
  unsigned seed = 1;
  bool nack = true;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-nack") {
      nack = false;
    } else if (i + 1 < argc) {
      const double v = std::atof(argv[++i]);
      if (a == "--loss") loss = v;
      else if (a == "--jitter") jitter = v;
      else if (a == "--delay") delay = v;
      else if (a == "--seed") seed = static_cast<unsigned>(v);
    }
  }
  std::vector<std::vector<uint8_t>> pictures;
  if (!ReadIvf(argv[1], &pictures)) return 2;
  const std::string out = argv[2];
  FILE* yuv = std::fopen((out + "/out.yuv").c_str(), "wb");
  if (!yuv) return 2;

  Peer sink(yuv);
  webrtc::VideoHist hist("peer", 0, 1, "v.Rx.FrameDelta", "v.Rx.FrameSize", &sink, [&sink] { return sink.Now(); });
  sink.SetHist(&hist);
  talk_base::Thread net;
  net.Start();
  unsigned sent = 0, lost = 0, resent = 0;
  {
    NoBandwidthWatch watch;
    webrtc::ViEChannelManager manager(watch, net);
    int id = -1;
    if (manager.CreateVideoChannel(id, sink, sink) != 0) return 1;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::map<uint16_t, std::vector<uint8_t>> history;
    hist.HistResume();
    {
      webrtc::ViEChannelManagerReadScoped scoped(manager);
      webrtc::ViEChannel* channel = scoped.GetViEChannelPtr(id);
      if (!nack) channel->SetJitterBufferFlags(1);
      // Packets in flight, delivered by the link's own thread at their arrival time.
      pair_support::TimedLink link;
      link.SetReceiver([channel](const std::vector<uint8_t>& p) {
        channel->IncomingPacket(p.data(), static_cast<uint16_t>(p.size()), talk_base::Time());
      });
      webrtc::RtpWriterVideo writer;
      webrtc::RTPVideoTypeHeader header;
      uint16_t seq = 0;
      const auto t0 = std::chrono::steady_clock::now();
      auto after = [](double ms) { return std::chrono::microseconds(static_cast<long long>(ms * 1000)); };
      for (size_t i = 0; i < pictures.size(); ++i) {
        const auto at = t0 + std::chrono::microseconds(33333LL * static_cast<long long>(i));
        std::this_thread::sleep_until(at);
        // What the receiver asked to have again goes out now, once.
        for (uint16_t s : sink.TakeNacked()) {
          auto it = history.find(s);
          if (it == history.end()) continue;
          link.Send(it->second, std::chrono::steady_clock::now() + after(delay));
          history.erase(it);
          resent++;
        }
        const std::vector<uint8_t>& pic = pictures[i];
        const bool key = (pic[0] & 1) == 0;
        header.frameType = key ? webrtc::kVideoFrameKey : webrtc::kVideoFrameDelta;
        if (key) header.keyIdx = static_cast<uint16_t>((header.keyIdx + 1) & 0x1F);
        header.pictureId = static_cast<uint16_t>(i & 0x7FFF);
        webrtc::RtpFrame frame;
        if (writer.VideoFrameToRtp(webrtc::kVp8PayloadType, pic.data(), static_cast<uint32_t>(pic.size()), nullptr,
                                   &header, 1200, frame) != 0) {
          return 1;
        }
        const uint32_t ts = static_cast<uint32_t>(i) * 3000;
        for (const webrtc::RtpPacket& p : frame.packets) {
          std::vector<uint8_t> b(p.data, p.data + p.length);
          b[0] = static_cast<uint8_t>(0x80 | (b[0] & 0x10));
          b[1] = static_cast<uint8_t>((p.marker ? 0x80 : 0) | webrtc::kVp8PayloadType);
          b[2] = static_cast<uint8_t>(seq >> 8);
          b[3] = static_cast<uint8_t>(seq);
          for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(ts >> (24 - 8 * k));
          for (int k = 0; k < 4; ++k) b[8 + k] = static_cast<uint8_t>(kSsrc >> (24 - 8 * k));
          history[seq] = b;
          seq++;
          sent++;
          if (uniform(rng) < loss) {
            lost++;
            continue;
          }
          link.Send(b, std::chrono::steady_clock::now() + after(delay + jitter * uniform(rng)));
        }
      }
      // Let the last pictures through.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      while (!link.Idle()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    hist.HistUploadStat(true);
    manager.DestroyVideoChannel(id);
  }
  net.Stop();
  const bool written = sink.WriteFrames();
  if (std::fclose(yuv) != 0 || !written) return 1;
  std::ofstream(out + "/rendered.txt") << sink.rendered;
  std::ofstream(out + "/hist.txt") << sink.hist;
  std::ofstream(out + "/summary.txt") << "pictures=" << pictures.size() << "\nshown=" << sink.shown
                                       << "\npackets=" << sent << "\nlost=" << lost << "\nnack_packets="
                                       << sink.nackPackets << "\nresent=" << resent
                                       << "\nkey_requests=" << sink.keyRequests << "\n";
  std::printf("pictures %zu shown %u packets %u lost %u nack_packets %u resent %u key_requests %u\n", pictures.size(),
              sink.shown, sent, lost, sink.nackPackets, resent, sink.keyRequests);
  return 0;
}
