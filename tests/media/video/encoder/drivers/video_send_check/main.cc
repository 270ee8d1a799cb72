// video_send_check: feeds raw I420 pictures (read in a loop) at 30 frames per
// second into the video encoder as the capture buffer would, with the send
// codec set as the call engine sets it; the encoder's RTP/RTCP manager sends
// to N peers, each of which writes what it receives into an RTP dump (RTP on
// UDP port 5004, RTCP on 5005).
//
//   video_send_check --codec vp8|h264 --size WxH --in FILE --out DIR [--seconds S] [--peers N]
//                    [--realtime] [--no-dump] [--complexity C] [--rate-at S:BPS]... [--intra-at MS]...
//                    [--sli-at FRAME]...
//
// Runs in virtual time (the encoder's thread still codes each frame for real)
// unless --realtime is given, when frames come at the wall clock's pace.
// --rate-at reports BPS (with 50 ms round trip) to the encoder once per
// second from second S on, as RTCP feedback would; --intra-at makes a key
// frame request at that millisecond; --sli-at reports a slice loss of the
// latest picture before that frame; --no-dump leaves the dumps out (peers
// only take the packets).
//
// Output: "dump <peer> <path>" per peer, the encoder's own prints, and at
// the end "frames <delivered> encode_ms_avg <> encode_ms_max <> codec_resets <>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "encoder/vie_encoder.h"
#include "transport/rtp_dump/rtp_file_writer.h"

namespace {

const int64_t kWallBaseSeconds = 1767225600;
const uint32_t kSenderIp = 0x7F000001;
const uint32_t kPeerIp = 0x7F000010;
const unsigned kFps = 30;

class Observer : public webrtc::VideoEngineObserver {
 public:
  void OnVideoEngine_TooSmallBandwidthForVideo() override { std::printf("too small bandwidth for video\n"); }
};

// One peer's end of the wire: every packet goes into the peer's dump.
class PeerLink : public webrtc::Transport {
 public:
  // Without `dumping` packets are only counted.
  PeerLink(const std::string& dir, pcap::DumpClock& clock, int index, bool dumping)
      : dump_(dir, clock), dumping_(dumping) {
    if (!dumping_) return;
    dump_.Open("peer" + std::to_string(index));
    dump_.AddPeer("sender");
  }
  ~PeerLink() override {
    if (dumping_) dump_.Close();
  }
  int SendRtpPacket(const void* data, int length) override { return Write(data, length, 5004); }
  int SendRTCPPacket(const void* data, int length) override { return Write(data, length, 5005); }
  std::string Path() const { return dump_.CurrentFile(); }

 private:
  int Write(const void* data, int length, uint32_t port) {
    if (!dumping_) return length;
    dump_.WriteIncomingPacket("sender", false, static_cast<const char*>(data), static_cast<unsigned>(length),
                              kPeerIp, port, kSenderIp, port);
    return length;
  }
  pcap::RtpFileWriter dump_;
  const bool dumping_;
};

// Raw I420 pictures of a file, read one at a time, in a loop.
class PictureFile {
 public:
  PictureFile(const std::string& path, size_t frameBytes) : file_(std::fopen(path.c_str(), "rb")), bytes_(frameBytes) {
    if (file_ && std::fseek(file_, 0, SEEK_END) == 0) {
      const long size = std::ftell(file_);
      count_ = size > 0 ? static_cast<size_t>(size) / bytes_ : 0;
    }
  }
  ~PictureFile() {
    if (file_) std::fclose(file_);
  }
  size_t Count() const { return count_; }
  bool Read(size_t index, uint8_t* out) {
    const long at = static_cast<long>((index % count_) * bytes_);
    return std::fseek(file_, at, SEEK_SET) == 0 && std::fread(out, 1, bytes_, file_) == bytes_;
  }

 private:
  FILE* file_;
  size_t bytes_;
  size_t count_ = 0;
};

int Usage() {
  std::fprintf(stderr,
               "usage: video_send_check --codec vp8|h264 --size WxH --in FILE --out DIR [--seconds S] [--peers N]\n"
               "       [--realtime] [--no-dump] [--complexity C] [--rate-at S:BPS]... [--intra-at MS]...\n"
               "       [--sli-at FRAME]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string codecName, size, in, out;
  int seconds = 5, peers = 2, complexity = -6;
  bool realtime = false;
  bool dumping = true;
  std::vector<std::pair<unsigned, unsigned>> rates;
  std::set<unsigned> intraAt, sliAt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--codec") codecName = value();
    else if (a == "--size") size = value();
    else if (a == "--in") in = value();
    else if (a == "--out") out = value();
    else if (a == "--seconds") seconds = std::atoi(value().c_str());
    else if (a == "--peers") peers = std::atoi(value().c_str());
    else if (a == "--complexity") complexity = std::atoi(value().c_str());
    else if (a == "--realtime") realtime = true;
    else if (a == "--no-dump") dumping = false;
    else if (a == "--intra-at") intraAt.insert(static_cast<unsigned>(std::atoi(value().c_str())));
    else if (a == "--sli-at") sliAt.insert(static_cast<unsigned>(std::atoi(value().c_str())));
    else if (a == "--rate-at") {
      unsigned s = 0, bps = 0;
      if (std::sscanf(value().c_str(), "%u:%u", &s, &bps) != 2) return Usage();
      rates.emplace_back(s, bps);
    } else {
      return Usage();
    }
  }
  unsigned w = 0, h = 0;
  if ((codecName != "vp8" && codecName != "h264") || std::sscanf(size.c_str(), "%ux%u", &w, &h) != 2 || w == 0 ||
      h == 0 || w > 1920 || h > 1200 || out.empty() || seconds <= 0 || peers <= 0 || peers > 8) {
    return Usage();
  }
  const size_t frameBytes = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  PictureFile pictures(in, frameBytes);
  if (pictures.Count() == 0) {
    std::fprintf(stderr, "cannot read pictures from %s\n", in.c_str());
    return 1;
  }

  std::unique_ptr<talk_base::ScopedFakeClock> clock;
  if (!realtime) {
    clock = std::make_unique<talk_base::ScopedFakeClock>(0, kWallBaseSeconds * talk_base::kNumNanosecsPerSec);
    clock->AdvanceTimeMillis(1000);
  }
  std::tm local{};
  local.tm_year = 126;
  local.tm_mday = 1;
  pcap::ManualDumpClock dumpClock(static_cast<uint64_t>(kWallBaseSeconds) * 1000 + 1000, local);
  talk_base::AutoThread engineThread;
  Observer observer;
  auto encoder = std::make_unique<webrtc::ViEEncoder>(observer, engineThread);

  webrtc::VideoCodec codec;
  const bool vp8 = codecName == "vp8";
  codec.codecType = vp8 ? webrtc::kVideoCodecVP8 : webrtc::kVideoCodecH264;
  std::snprintf(codec.plName, sizeof(codec.plName), "%s", vp8 ? "VP8" : "H264");
  codec.plType = vp8 ? webrtc::kVp8PayloadType : webrtc::kH264PayloadType;
  codec.width = static_cast<uint16_t>(w);
  codec.height = static_cast<uint16_t>(h);
  codec.complexity = complexity;
  codec.enabled = 1;

  std::vector<std::unique_ptr<PeerLink>> links;
  for (int i = 0; i < peers; ++i) {
    links.push_back(std::make_unique<PeerLink>(out, dumpClock, i, dumping));
    webrtc::RtpRtcpImpl* session = encoder->CreateVideoRtpRtcpChannel(i);
    if (!session) return 1;
    session->RegisterSendTransport(links.back().get());
    session->SetSendingStatus(true);
    std::printf("dump %d %s\n", i, links.back()->Path().c_str());
  }
  if (!encoder->SetSendVideoCodec(codec, kFps)) return 1;
  encoder->StartEncoding();
  encoder->SendKeyFrame();

  // Runs the engine thread's timers (pacer, RTCP) up to `until`.
  const uint32_t start = talk_base::Time();
  auto runUntil = [&](uint32_t until) {
    while (static_cast<int32_t>(until - talk_base::Time()) > 0) {
      if (clock) {
        engineThread.ProcessMessages(0);
        clock->AdvanceTimeMillis(1);
        dumpClock.Advance(1);
      } else {
        const uint32_t before = talk_base::Time();
        engineThread.ProcessMessages(static_cast<int>(until - talk_base::Time()));
        dumpClock.Advance(talk_base::Time() - before);
      }
    }
    engineThread.ProcessMessages(0);
  };

  webrtc::VideoFrame frame(webrtc::kVideoI420);
  const unsigned frames = static_cast<unsigned>(seconds) * kFps;
  unsigned nextRateSecond = 0;
  for (unsigned n = 0; n < frames; ++n) {
    const uint32_t due = start + n * 1000 / kFps;
    runUntil(due);
    const uint32_t t = talk_base::Time() - start;
    if (t / 1000 >= nextRateSecond) {
      nextRateSecond = t / 1000 + 1;
      for (auto& r : rates) {
        if (t / 1000 >= r.first) encoder->OnNetworkChanged(r.second, 50);
      }
    }
    for (unsigned at : intraAt) {
      if (at >= t && at < t + 1000 / kFps) std::printf("intra request %s at %u\n",
                                                        encoder->intraFrameRequest() ? "taken" : "refused", t);
    }
    if (sliAt.count(n)) encoder->OnSLIReceived(0);
    if (frame.VerifyAndAllocate(static_cast<uint32_t>(frameBytes)) != 0) return 1;
    if (!pictures.Read(n, frame.Buffer())) return 1;
    frame.SetLength(static_cast<uint32_t>(frameBytes));
    frame.SetWidth(w);
    frame.SetHeight(h);
    frame.SetType(webrtc::kVideoI420);
    frame.SetCaptureTimeMs(talk_base::Time());
    encoder->DeliverVideoFrameI420(frame);
    // In virtual time the picture is coded before the clock moves on.
    if (clock) encoder->GenericEncoder().Flush();
  }
  encoder->GenericEncoder().Flush();
  runUntil(talk_base::Time() + 1000);
  const webrtc::GenericEncoderStatistics stats = encoder->GenericEncoder().Statistics();
  std::printf("frames %u encode_ms_avg %.2f encode_ms_max %u codec_resets %u\n", stats.frames,
              stats.frames ? static_cast<double>(stats.sumMs) / stats.frames : 0.0, stats.maxMs,
              encoder->GenericEncoder().ResetCount());
  encoder.reset();
  links.clear();
  return 0;
}
