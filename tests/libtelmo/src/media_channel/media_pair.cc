// Two voice engines in one process, each on the device-less sound device
// (its microphone a WAV file, what it plays recorded to another), each with
// a media channel for the other; what one channel sends reaches the other's
// through a "network" thread per side, as the transport would hand it over.
// Both talk at once for the given time (each also sends one out-of-band
// keypad event 150 ms in, counted as it leaves; its packets take the place
// of the voice for that time, so the inputs start with half a second of
// silence), then the channels are destroyed and each side's final
// statistics are printed.
//
// With a video codec, each side also has a video engine on the same threads,
// tied to its voice engine, whose camera (CAMERA_A, CAMERA_B: capture ids) is
// sent at 640x480 through the same media channel: the channel's video half
// carries the packets and hands the peer's decoded frames to the call
// windows, here a sink. In OUT_DIR, per side S (a, b):
//   S_sent.yuv/.txt   what S's camera gave its encoder (I420), and per frame
//                     "<RTP timestamp> <ms it was shown there> <width> <height>"
//   S_got.yuv/.txt    the peer's frames S was handed, per frame
//                     "<RTP timestamp> <ms handed over> <width> <height>"
//   S_in.rtpdump      the peer's video packets as S received them
//   S_dropped.txt     with LOSS_SEED: the video RTP packets S sent that the
//                     link lost, "<sequence number> <ms>" each
// and the printed lines "side<N> video_sent_frames=<n>" (distinct RTP
// timestamps the side sent), "side<N> video_repeats_given_up=<n>" (repeats of
// its own packets its send budget did not cover) and each side's histograms
// as uploaded.
//
// With LOSS_SEED (not 0) the link loses video RTP packets (not RTCP, not
// voice) both ways in bursts: a quarter of them, seeded, for the first 400 ms
// of every 2 s from 2 s into the call on (5 % on average), so the sides' own
// repairs have to work.
//
// usage: media_channel_pair A_IN A_OUT B_IN B_OUT SECONDS [CODEC [VIDEO_CODEC CAMERA_A CAMERA_B OUT_DIR
//        [LOSS_SEED]]]
#include <strings.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/messagehandler.h"
#include "base/messagequeue.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "codec_db/engine_codecs.h"
#include "engine/vie_capture.h"
#include "engine/video_engine.h"
#include "engine/voip2_types.h"
#include "jitter/jitter_estimator.h"
#include "media_channel/media_channel.h"
#include "null_call_stat.h"
#include "services/engine_parts.h"
#include "voe/voice_engine.h"
#include "transport/rtp_dump/rtp_file_writer.h"
#include "vie_wrap/vie_wrap.h"
#include "voe_wrap/voe_wrap.h"
#include "window/render/layout_services.h"

namespace {

class Stats : public fakes::NullCallStat {
 public:
  void SetAudioStat(int callId, const webrtc::JitterAndLostStatistics& jitter, const webrtc::LevelStatistics& level,
                    const webrtc::BwEstimatorStatisticReport&, const webrtc::AudioConcealmeantStatistics&) override {
    std::printf("side%d packets_received=%d packets_lost=%d rx_rms=%d\n", callId, jitter.packetsReceived,
                jitter.packetsLost, level.rx_rms);
  }
  void SetVideoStat(int callId, const webrtc::JitterAndLostStatistics& jitter,
                    const webrtc::VideoDecoderStatistics& decoder, const webrtc::BwEstimatorStatisticReport&,
                    const webrtc::VideoRetransmitStatistics& retransmit) override {
    std::printf("side%d video_frames_decoded=%u\n", callId, decoder.framesDecoded);
    std::printf("side%d video_repeats_given_up=%u\n", callId, retransmit.droppedOverBudget);
  }
  void StoreHistogramInt(int callId, const std::string& name, const std::vector<int>& labels,
                         const std::vector<int>& values, const HistogramInfo& info) override {
    std::printf("side%d histogram %s", callId, name.c_str());
    for (size_t i = 0; i < labels.size() && i < values.size(); ++i) std::printf(" %d:%d", labels[i], values[i]);
    std::printf("\n");
  }
  void jc_QualityLevel(int callId, int quality) override { ++qualityReports; }
  int qualityReports = 0;
};

class Parts : public voip::EngineParts {
 public:
  std::unique_ptr<voip::call_stat::CallStatInt> CreateCallStat() override { return std::make_unique<Stats>(); }
};

struct Packet : talk_base::MessageData {
  Packet(bool audio, const uint8_t* data, unsigned length) : audio(audio), bytes(data, data + length) {}
  bool audio;
  std::vector<uint8_t> bytes;
};

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s failed\n", what.c_str());
  std::exit(1);
}

// I420 pictures of any size appended to a file, with one line per picture in
// a second: "<RTP timestamp> <ms> <width> <height>".
class PictureLog {
 public:
  explicit PictureLog(const std::string& base)
      : pictures_(std::fopen((base + ".yuv").c_str(), "wb")), lines_(std::fopen((base + ".txt").c_str(), "w")) {
    if (!pictures_ || !lines_) Fail("opening " + base);
  }
  ~PictureLog() {
    std::fclose(pictures_);
    std::fclose(lines_);
  }
  void Add(const webrtc::VideoFrame& f, uint32_t timestamp, uint32_t ms) {
    const size_t size = static_cast<size_t>(f.Width()) * f.Height() * 3 / 2;
    if (size == 0 || f.Length() < size) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(f.Buffer(), 1, size, pictures_);
    std::fprintf(lines_, "%u %u %u %u\n", timestamp, ms, f.Width(), f.Height());
  }

 private:
  std::mutex mutex_;
  FILE* pictures_;
  FILE* lines_;
};

// What the camera gives the encoder, by RTP timestamp (90 kHz capture time).
class CameraLog : public webrtc::ViEFrameCallback {
 public:
  explicit CameraLog(const std::string& base) : log_(base) {}
  void DeliverVideoFrameI420(webrtc::VideoFrame& f) override {
    log_.Add(f, f.CaptureTimeMs() * 90u, talk_base::Time());
  }

 private:
  PictureLog log_;
};

// The call windows: the peer's frames as the media channel hands them over.
class WindowSink : public layout::TLayoutManager {
 public:
  explicit WindowSink(const std::string& base) : log_(base) {}
  void RenderVideoFrameI420(const std::string&, webrtc::VideoFrame& f) override {
    log_.Add(f, f.TimeStamp(), talk_base::Time());
  }
  void AddWindow(void* window, const voip2::WindowSettingsInternal& settings) override {}
  void RemoveWindow(void* window) override {}
  void AddPeer(const std::string& peer, bool video, webrtc::ChannelStatus status, const std::vector<std::string>* participants) override {}
  void RemovePeer(const std::string& peer, voip2::SessionEvent event, bool wasActive) override {}
  void UpdateIncomigPeer(const std::string& peer, const std::vector<std::string>& participants) override {}
  void SetChannelStatus(const std::string& peer, webrtc::ChannelStatus status) override {}
  void SetAudioStatus(const std::string& peer, bool incomingAudio) override {}
  void SetVideoStatus(const std::string& peer, bool incomingVideo, bool connected) override {}
  void SetCameraEnabled(bool enabled) override {}
  void SetCameraEnabledAlways(bool on) override {}
  void EnableMaskMouseNotification(bool on) override {}
  void EnablePointOfInterest(bool on) override {}
  void SetPointOfInterest(bool shown, float x, float y) override {}
  void SetDisplayOrientation(voip::OrientationMode mode) override {}
  void AddButton(voip::ButtonType button, voip::ButtonPosition position, int x, int y) override {}
  void ShowButton(voip::ButtonType button, bool show) override {}
  void SetVideoAvatar(const std::string& peer, const webrtc::VideoFrame& image, voip2::AvatarType type, voip::WindowThemeType theme) override {}
  void SetTheme(void* window, voip::WindowThemeType theme, bool animated) override {}
  void SetPostRenderEffectParams(void* window, const std::string& params) override {}
  void ExternalMouseEventClick(void* window, int x, int y) override {}
  void ExternalMouseEventZoom(void* window, int x, int y, float zoom) override {}
  void SetBackgroundImage(void* window, const webrtc::VideoFrame& image) override {}
  void SwitchAspectMode(void* window, const std::string& peer, bool on) override {}
  void SetPrimary(void* window, const std::string& peer, bool on) override {}
  void SetControlsStatus(void* window, bool visible, unsigned left, unsigned top, unsigned right, unsigned bottom,
                         bool animate, bool overlay) override {}

 private:
  PictureLog log_;
};

class CameraObserver : public webrtc::VideoEngineObserver, public webrtc::ViECaptureDeviceObserver {
 public:
  void OnVideoEngine_TooSmallBandwidthForVideo() override {}
  void onCaptureDevice_StateChanged(const std::string& id, webrtc::VideoCaptureState state, unsigned) override {}
  void onCaptureDevice_Error(const std::string& id, const std::string& text) override {
    std::fprintf(stderr, "camera %s: %s\n", id.c_str(), text.c_str());
  }
  void onCaptureDevice_POIStateChanged(const std::string&, bool, float, float) override {}
};

class Side : public voip::MediaChannelObserver, public talk_base::MessageHandler {
 public:
  Side(int id, const std::string& in, const std::string& out, const std::string& codecName) : id_(id) {
    media_.Start();
    worker_.Start();
    network_.Start();
    engine_ = webrtc::VoiceEngine::CreateVoiceEngine(media_, worker_);
    wrap_ = std::make_unique<voip::VoEWrapImpl>(*engine_);
    voip2::CreatePrms prms;
    prms.useFileDevices = true;
    prms.micInputFile = in;
    prms.playoutRecordFile = out;
    if (!wrap_->Init(false, &prms, false)) Fail("voice engine set-up");
    webrtc::VoECodec* codecs = webrtc::GetVoECodecInterface(*engine_);
    bool chosen = false;
    for (int i = 0; i < codecs->NumOfCodecs() && !chosen; ++i) {
      webrtc::VoiceCodec codec;
      chosen = codecs->GetCodecByIndex(i, codec) == 0 && strcasecmp(codec.plname, codecName.c_str()) == 0 &&
               codecs->SetSendCodec(codec, false) == 0;
    }
    for (int i = 0; i < codecs->NumOfCodecs(); ++i) {
      webrtc::VoiceCodec codec;
      if (codecs->GetCodecByIndex(i, codec) == 0 && strcasecmp(codec.plname, "telephone-event") == 0)
        eventType_ = codec.pltype;
    }
    codecs->Release();
    if (!chosen) Fail("send codec " + codecName);
  }
  // The side's camera, sent as `codecName` (VP8, H264) through the channel
  // Connect makes next; pictures and packets logged under `dir`.
  void AddVideo(const std::string& codecName, const std::string& camera, const std::string& dir,
                const std::string& name) {
    videoEngine_ = webrtc::VideoEngine::CreateVideoEngine(cameraObserver_, media_);
    videoWrap_ = std::make_unique<voip::ViEWrapImpl>(*videoEngine_);
    if (!videoWrap_->Init(nullptr)) Fail("video engine set-up");
    videoWrap_->SetVoiceEngine(*engine_);
    webrtc::ViECodec* codecs = videoWrap_->Codec();
    webrtc::VideoCodec codec;
    bool found = false;
    for (int i = 0; i < codecs->NumberOfCodecs() && !found; ++i)
      found = codecs->GetVideoCodecDesc(i, codec) == 0 && strcasecmp(codec.plName, codecName.c_str()) == 0;
    codec.width = 640;
    codec.height = 480;
    if (!found || codecs->SetSendVideoCodec(codec, 30) != 0) Fail("video send codec " + codecName);
    camera_ = std::make_unique<CameraLog>(dir + "/" + name + "_sent");
    window_ = std::make_unique<WindowSink>(dir + "/" + name + "_got");
    dump_ = std::make_unique<pcap::RtpFileWriter>(dir);
    if (!dump_->Open(name + "_in") || !dump_->AddPeer("peer")) Fail("video dump");
    webrtc::ViECapture* capture = videoWrap_->Capture();
    capture->CapDev_RegisterCaptureDeviceObserver(cameraObserver_, camera_.get());
    if (capture->CapDev_Create(camera.c_str()) != 0 || capture->CapDev_Start(640, 480, 30, 0) != 0)
      Fail("camera " + camera);
  }
  // Loses video RTP packets in bursts from now on.
  void LoseInBursts(unsigned seed, const std::string& dir, const std::string& name) {
    std::lock_guard<std::mutex> lock(sentLock_);
    random_.seed(seed);
    lossStart_ = talk_base::Time();
    dropped_ = std::fopen((dir + "/" + name + "_dropped.txt").c_str(), "w");
    if (!dropped_) Fail("loss log");
  }
  void StopVideo() {
    if (!videoWrap_) return;
    webrtc::ViECapture* capture = videoWrap_->Capture();
    capture->CapDev_Stop();
    capture->CapDev_Destroy();
    capture->CapDev_DeregisterCaptureDeviceObserver();
  }
  ~Side() override {
    network_.Stop();
    std::printf("side%d video_sent_frames=%zu\n", id_, sentTimestamps_.size());
    std::printf("side%d telephone_event_packets=%d\n", id_, eventPackets_.load());
    wrap_->StopPlayoutDevice();
    channel_.reset();
    videoWrap_.reset();
    if (videoEngine_) webrtc::VideoEngine::DestroyVideoEngine(videoEngine_);
    if (dump_) dump_->Close();
    if (dropped_) std::fclose(dropped_);
    wrap_.reset();
    webrtc::VoiceEngine::DestroyVoiceEngine(engine_, false);
    worker_.Stop();
    media_.Stop();
  }
  void Connect(Side& peer, const std::string& peerName) {
    peer_ = &peer;
    channel_ = std::make_unique<voip::MediaChannelImpl>(*wrap_, videoWrap_.get(), id_, false, peerName, *this,
                                                        window_.get());
  }
  voip::MediaChannelImpl& channel() { return *channel_; }
  voip::VoEWrap& wrap() { return *wrap_; }

  // The peer's packets arrive on this side's network thread.
  bool OnMediaSendPacket(const std::string&, bool audio, bool rtcp, const uint8_t* data, unsigned length) override {
    if (audio && !rtcp && length > 1 && (data[1] & 0x7F) == eventType_) eventPackets_.fetch_add(1);
    if (!audio && !rtcp && length >= 12) {
      std::lock_guard<std::mutex> lock(sentLock_);
      sentTimestamps_.insert(uint32_t(data[4]) << 24 | uint32_t(data[5]) << 16 | uint32_t(data[6]) << 8 | data[7]);
      if (dropped_) {
        const uint32_t now = talk_base::Time();
        const uint32_t elapsed = now - lossStart_;
        if (elapsed >= kLossPeriodMs && elapsed % kLossPeriodMs < kBurstMs && loss_(random_)) {
          std::fprintf(dropped_, "%u %u\n", uint32_t(data[2]) << 8 | data[3], now);
          return true;
        }
      }
    }
    peer_->network_.Post(peer_, 0, new Packet(audio, data, length));
    return true;
  }
  void OnMessage(talk_base::Message* msg) override {
    auto* packet = static_cast<Packet*>(msg->pdata);
    const auto length = static_cast<unsigned>(packet->bytes.size());
    if (packet->audio) {
      channel_->RecvAudioPacket(packet->bytes.data(), length);
    } else {
      const bool rtcp = length > 1 && packet->bytes[1] >= 200 && packet->bytes[1] <= 207;
      if (dump_)
        dump_->WriteIncomingPacket("peer", false, reinterpret_cast<const char*>(packet->bytes.data()), length,
                                   0x7F000002, rtcp ? 5005 : 5004, 0x7F000001, rtcp ? 5005 : 5004);
      channel_->RecvVideoPacket(packet->bytes.data(), length);
    }
    delete packet;
  }
  void OnMediaAppData(const std::string&, unsigned char, unsigned, const std::string&) override {}
  void OnMediaTransportQualityChanged(const std::string&, voip::ConnectionQuality quality) override {
    std::printf("side%d quality_level=%d\n", id_, static_cast<int>(quality));
  }
  void OnMediaRecvStreamStarted(const std::string&, bool) override {}

 private:
  const int id_;
  talk_base::Thread media_, worker_, network_;
  webrtc::VoiceEngine* engine_ = nullptr;
  std::unique_ptr<voip::VoEWrapImpl> wrap_;
  std::unique_ptr<voip::MediaChannelImpl> channel_;
  Side* peer_ = nullptr;
  int eventType_ = -1;
  std::atomic<int> eventPackets_{0};
  CameraObserver cameraObserver_;
  webrtc::VideoEngine* videoEngine_ = nullptr;
  std::unique_ptr<voip::ViEWrapImpl> videoWrap_;
  std::unique_ptr<CameraLog> camera_;
  std::unique_ptr<WindowSink> window_;
  std::unique_ptr<pcap::RtpFileWriter> dump_;
  std::mutex sentLock_;
  std::set<uint32_t> sentTimestamps_;
  static constexpr uint32_t kLossPeriodMs = 2000;
  static constexpr uint32_t kBurstMs = 400;
  FILE* dropped_ = nullptr;
  uint32_t lossStart_ = 0;
  std::mt19937 random_;
  std::bernoulli_distribution loss_{0.25};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: media_channel_pair A_IN A_OUT B_IN B_OUT SECONDS [CODEC [VIDEO_CODEC CAMERA_A CAMERA_B "
                 "OUT_DIR [LOSS_SEED]]]\n");
    return 2;
  }
  Parts parts;
  voip::SetEngineParts(&parts);
  const double seconds = std::atof(argv[5]);
  const std::string codec = argc > 6 ? argv[6] : "opus";
  {
    Side a(1, argv[1], argv[2], codec), b(2, argv[3], argv[4], codec);
    if (argc > 10) {
      a.AddVideo(argv[7], argv[8], argv[10], "a");
      b.AddVideo(argv[7], argv[9], argv[10], "b");
      if (argc > 11 && std::atoi(argv[11]) != 0) {
        a.LoseInBursts(static_cast<unsigned>(std::atoi(argv[11])), argv[10], "a");
        b.LoseInBursts(static_cast<unsigned>(std::atoi(argv[11])) + 1, argv[10], "b");
      }
    }
    a.Connect(b, "bob");
    b.Connect(a, "alice");
    // The call's order: the peer's jitter-buffer flags may come before the
    // channel, outgoing voice is switched on before the transport connects,
    // and nothing is sent until it does.
    for (Side* s : {&a, &b}) {
      s->channel().SetJitterBufferFlags(3);
      if (!s->channel().CreateMediaChannel()) return 1;
      s->channel().EnableOutgoingVoice(true);
      s->channel().EnableOutgoingVideo(true);
      s->channel().UpdateIncomingVideoState(true);
      s->wrap().StartPlayoutDevice();
    }
    for (Side* s : {&a, &b}) {
      s->channel().UpdateConnectionStateAudio(true);
      s->channel().UpdateConnectionStateVideo(true);
    }
    const double rest = seconds > 0.15 ? seconds - 0.15 : 0;
    const timespec first{0, 150000000};
    const timespec nap{static_cast<time_t>(rest), static_cast<long>((rest - static_cast<long>(rest)) * 1e9)};
    nanosleep(&first, nullptr);
    a.channel().SendOobDTMF(5);
    b.channel().SendOobDTMF(9);
    nanosleep(&nap, nullptr);
    for (Side* s : {&a, &b}) s->StopVideo();
    for (Side* s : {&a, &b}) s->channel().DestroyMediaChannel();
  }
  voip::call_stat::CallStatInt::Destroy();
  voip::SetEngineParts(nullptr);
  return 0;
}
