// video_engine_pair: three video engines, each behind the call engine's
// wrapper. A captures its camera and sends to two channels, one for B and
// one for C; every packet A sends reaches that peer's channel (and the
// peer's RTCP comes back), and each peer writes what arrives into an RTP
// dump. In phases: both peers fed, B stopped, both stopped.
//
//   video_engine_pair --id CAMERA --size WxH --out DIR [--seconds S]
//
// DIR/<peer>.y4m   the peer's decoded pictures that A's preview also showed
// DIR/<peer>_ref.y4m  A's preview pictures of the same capture times
// Prints "dump <peer> <path>", "refused <what> <result>", "destroy <held|free>
// <result>", "phase <name> rtp_b=<n> rtp_c=<n> shown_b=<n> shown_c=<n>"
// (counts during the phase) and at the end "done".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "engine/vie_capture.h"
#include "engine/video_engine.h"
#include "channel/vie_channel.h"
#include "encoder/video_engine_observer.h"
#include "system_wrappers/thread_factory.h"
#include "transport/rtp_dump/rtp_file_writer.h"
#include "vie_wrap/vie_wrap.h"

namespace {

const uint32_t kSenderIp = 0x7F000001;
const uint32_t kPeerIp = 0x7F000010;

using Picture = std::vector<uint8_t>;

class Observer : public webrtc::VideoEngineObserver, public webrtc::ViECaptureDeviceObserver {
 public:
  void OnVideoEngine_TooSmallBandwidthForVideo() override {}
  void onCaptureDevice_StateChanged(const std::string& id, webrtc::VideoCaptureState state, unsigned ms) override {
    std::printf("camera %s state %d\n", id.c_str(), static_cast<int>(state));
  }
  void onCaptureDevice_Error(const std::string&, const std::string& text) override {
    std::printf("camera error %s\n", text.c_str());
  }
  void onCaptureDevice_POIStateChanged(const std::string&, bool, float, float) override {}
};

// One engine with its media thread and wrapper.
struct Engine {
  explicit Engine(Observer& observer) : media(webrtc::CreateLibjingleThread("voip.net")) {
    media->Start();
    engine = webrtc::VideoEngine::CreateVideoEngine(observer, *media);
    wrap = std::make_unique<voip::ViEWrapImpl>(*engine);
  }
  ~Engine() {
    wrap.reset();
    webrtc::VideoEngine::DestroyVideoEngine(engine);
    media->Stop();
  }
  std::unique_ptr<talk_base::Thread> media;
  webrtc::VideoEngine* engine;
  std::unique_ptr<voip::ViEWrapImpl> wrap;
};

// A's preview: keeps every picture by the RTP timestamp its capture time
// becomes (90 kHz, wrapping at 32 bits like the sender's).
class Preview : public webrtc::ViEFrameCallback {
 public:
  void DeliverVideoFrameI420(webrtc::VideoFrame& f) override {
    std::lock_guard<std::mutex> l(mutex);
    width = f.Width();
    height = f.Height();
    pictures[f.CaptureTimeMs() * 90u] = Picture(f.Buffer(), f.Buffer() + f.Length());
  }
  std::mutex mutex;
  uint32_t width = 0, height = 0;
  std::map<uint32_t, Picture> pictures;
};

// One receiving peer: its channel's packets go back to A; what A sends it
// comes in through Receive. Pictures are kept by RTP timestamp.
class Peer : public webrtc::VideoChannelObserver, public webrtc::ViEFrameCallback {
 public:
  Peer(Observer& observer, const std::string& name, const std::string& dir)
      : name(name), engine(observer), dump_(dir, pcap::SystemDumpClock()) {
    dump_.Open(name);
    dump_.AddPeer("sender");
    engine.wrap->Init(nullptr);
    channel = engine.wrap->CreateChannel(*this, *this);
  }
  ~Peer() override {
    // The channel's threads stop before what they write into goes.
    engine.wrap->DeleteChannel(channel);
    dump_.Close();
  }
  void Connect(voip::ViEWrapImpl* sender, int senderChannel) {
    std::lock_guard<std::mutex> l(mutex);
    sender_ = sender;
    senderChannel_ = senderChannel;
  }
  // A's packet for this peer.
  void Receive(const void* data, int length, bool rtcp) {
    {
      std::lock_guard<std::mutex> l(mutex);
      if (!rtcp) ++rtp;
      dump_.WriteIncomingPacket("sender", false, static_cast<const char*>(data), static_cast<unsigned>(length),
                                kSenderIp, rtcp ? 5005 : 5004, kPeerIp, rtcp ? 5005 : 5004);
    }
    engine.wrap->OnPacketRecv(channel, static_cast<const char*>(data), static_cast<unsigned>(length));
  }
  // The peer's own packets (RTCP) back to A.
  int SendVideoPacket(const void* data, int length) override { return Back(data, length); }
  int SendVideoRTCPPacket(const void* data, int length) override { return Back(data, length); }
  void DeliverVideoFrameI420(webrtc::VideoFrame& f) override {
    std::lock_guard<std::mutex> l(mutex);
    ++shown;
    pictures[f.TimeStamp()] = Picture(f.Buffer(), f.Buffer() + f.Length());
    width = f.Width();
    height = f.Height();
  }
  std::string Path() const { return dump_.CurrentFile(); }

  const std::string name;
  Engine engine;
  int channel = -1;
  std::mutex mutex;
  unsigned rtp = 0, shown = 0;
  uint32_t width = 0, height = 0;
  std::map<uint32_t, Picture> pictures;

 private:
  int Back(const void* data, int length) {
    voip::ViEWrapImpl* sender;
    int senderChannel;
    {
      std::lock_guard<std::mutex> l(mutex);
      sender = sender_;
      senderChannel = senderChannel_;
    }
    if (sender) sender->OnPacketRecv(senderChannel, static_cast<const char*>(data), static_cast<unsigned>(length));
    return length;
  }
  pcap::RtpFileWriter dump_;
  voip::ViEWrapImpl* sender_ = nullptr;
  int senderChannel_ = -1;
};

// A's channel towards one peer.
class ToPeer : public webrtc::VideoChannelObserver, public webrtc::ViEFrameCallback {
 public:
  explicit ToPeer(Peer& peer) : peer_(peer) {}
  int SendVideoPacket(const void* data, int length) override {
    peer_.Receive(data, length, false);
    return length;
  }
  int SendVideoRTCPPacket(const void* data, int length) override {
    peer_.Receive(data, length, true);
    return length;
  }
  void DeliverVideoFrameI420(webrtc::VideoFrame&) override {}

 private:
  Peer& peer_;
};

bool WriteY4m(const std::string& path, uint32_t w, uint32_t h, const std::vector<const Picture*>& pictures) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "YUV4MPEG2 W%u H%u F30:1 Ip A1:1 C420jpeg\n", w, h);
  for (const Picture* p : pictures) {
    std::fprintf(f, "FRAME\n");
    std::fwrite(p->data(), 1, p->size(), f);
  }
  return std::fclose(f) == 0;
}

// The peer's pictures that A's preview showed too, beside A's.
void WritePairs(Peer& peer, Preview& preview, const std::string& dir) {
  std::lock_guard<std::mutex> lp(peer.mutex);
  std::lock_guard<std::mutex> la(preview.mutex);
  std::vector<const Picture*> got, ref;
  const size_t bytes = webrtc::CalcBufferSize(webrtc::kVideoI420, preview.width, preview.height);
  for (const auto& entry : peer.pictures) {
    auto it = preview.pictures.find(entry.first);
    if (it == preview.pictures.end() || entry.second.size() < bytes || it->second.size() < bytes) continue;
    got.push_back(&entry.second);
    ref.push_back(&it->second);
  }
  std::printf("pairs %s %zu\n", peer.name.c_str(), got.size());
  WriteY4m(dir + "/" + peer.name + ".y4m", preview.width, preview.height, got);
  WriteY4m(dir + "/" + peer.name + "_ref.y4m", preview.width, preview.height, ref);
}

void Phase(const char* name, Peer& b, Peer& c, int ms) {
  unsigned rb0, rc0, sb0, sc0;
  {
    std::lock_guard<std::mutex> lb(b.mutex);
    std::lock_guard<std::mutex> lc(c.mutex);
    rb0 = b.rtp, rc0 = c.rtp, sb0 = b.shown, sc0 = c.shown;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  std::lock_guard<std::mutex> lb(b.mutex);
  std::lock_guard<std::mutex> lc(c.mutex);
  std::printf("phase %s rtp_b=%u rtp_c=%u shown_b=%u shown_c=%u\n", name, b.rtp - rb0, c.rtp - rc0, b.shown - sb0,
              c.shown - sc0);
  std::fflush(stdout);
}

int Usage() {
  std::fprintf(stderr, "usage: video_engine_pair --id CAMERA --size WxH --out DIR [--seconds S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string id, size, dir;
  int seconds = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--id") id = v;
    else if (a == "--size") size = v;
    else if (a == "--out") dir = v;
    else if (a == "--seconds") seconds = std::atoi(v.c_str());
    else return Usage();
  }
  unsigned w = 0, h = 0;
  if (id.empty() || dir.empty() || std::sscanf(size.c_str(), "%ux%u", &w, &h) != 2) return Usage();

  Observer observer;
  Preview preview;
  Peer b(observer, "b", dir), c(observer, "c", dir);
  std::printf("dump b %s\ndump c %s\n", b.Path().c_str(), c.Path().c_str());
  auto a = std::make_unique<Engine>(observer);
  if (!a->wrap->Init(nullptr)) return 1;
  ToPeer toB(b), toC(c);
  const int chB = a->wrap->CreateChannel(toB, toB);
  const int chC = a->wrap->CreateChannel(toC, toC);
  if (chB < 0 || chC < 0 || b.channel < 0 || c.channel < 0) return 1;
  b.Connect(a->wrap.get(), chB);
  c.Connect(a->wrap.get(), chC);

  webrtc::VideoCodec codec;
  codec.codecType = webrtc::kVideoCodecVP8;
  std::snprintf(codec.plName, sizeof codec.plName, "VP8");
  codec.plType = 120;
  codec.width = 1920;
  codec.height = 1201;
  std::printf("refused 1920x1201 %d\n", a->wrap->Codec()->SetSendVideoCodec(codec, 30));
  std::snprintf(codec.plName, sizeof codec.plName, "VP8x");
  codec.width = static_cast<uint16_t>(w);
  codec.height = static_cast<uint16_t>(h);
  std::printf("refused VP8x %d\n", a->wrap->Codec()->SetSendVideoCodec(codec, 30));
  std::snprintf(codec.plName, sizeof codec.plName, "VP8");
  codec.enabled = 1;
  if (a->wrap->Codec()->SetSendVideoCodec(codec, 30) != 0) return 1;

  webrtc::ViECapture* capture = a->wrap->Capture();
  capture->CapDev_RegisterCaptureDeviceObserver(observer, &preview);
  if (capture->CapDev_Create(id.c_str()) != 0 || capture->CapDev_Start(w, h, 30, 0) != 0) return 1;
  if (!a->wrap->StartSend(chB) || !a->wrap->StartSend(chC)) return 1;
  Phase("both", b, c, seconds * 1000);
  a->wrap->StopSend(chB);
  Phase("settle_b", b, c, 300);
  Phase("b_stopped", b, c, 1500);
  a->wrap->StopSend(chC);
  Phase("settle_c", b, c, 300);
  Phase("both_stopped", b, c, 1000);
  capture->CapDev_Stop();
  capture->CapDev_Destroy();
  capture->CapDev_DeregisterCaptureDeviceObserver();

  webrtc::VideoEngine* held = a->engine;
  std::printf("destroy held %d\n", webrtc::VideoEngine::DestroyVideoEngine(held) ? 1 : 0);
  b.Connect(nullptr, -1);
  c.Connect(nullptr, -1);
  a->wrap->DeleteChannel(chB);
  a->wrap->DeleteChannel(chC);
  a->wrap.reset();
  std::printf("destroy free %d\n", webrtc::VideoEngine::DestroyVideoEngine(a->engine) ? 1 : 0);
  a->media->Stop();
  a.reset();
  WritePairs(b, preview, dir);
  WritePairs(c, preview, dir);
  std::printf("done\n");
  return 0;
}
