// rtp_session_pair: side A has an audio and a video RTP/RTCP manager, each
// with a session for two peers; each peer on side B has its own audio and
// video manager with one session. A sends Opus (encoded here with libopus
// from a tone) and an H.264 stream (Annex B file) for the given time, all in
// virtual time on one kit thread; links have a fixed delay and, for video,
// seeded loss and optionally a bottleneck. Each peer writes an RTP dump of
// what it received and sent.
//
//   rtp_session_pair --out DIR (--h264 FILE | --encode WxH FILE) [--seconds S] [--loss PCT]
//                    [--udp-control] [--bottleneck KBPS] [--step-at S --step-to KBPS] [--network]
//   rtp_session_pair --connect N [--peers-first]
//
// --connect only joins the sides with real transports, N times over, and
// prints "connected <k> of <N>" (exit status 1 unless all did);
// --peers-first scripts the order in which every peer's first transport
// message reaches A before A has made its channels.
//
// --network joins the sides with real transports instead (a transport
// manager per side on loopback, ZRTP/SRTP on every channel) and runs in real
// time; bottlenecks are not available there.
//
// --h264 sends the coded pictures of an Annex B file as they are (a fixed
// rate). --encode codes raw I420 pictures of WxH (the file is read in a
// loop) with the engine's H.264 encoder as the video engine would: each
// picture's size is the target rate the manager last reported divided by the
// frame rate, with an IDR picture every 3 s; so the rate on the wire follows
// the rate control. --step-at moves the bottleneck to --step-to kbit/s at
// second S.
//
// With --udp-control the video sessions run the UDP congestion control
// (jitter-buffer flag bit 0) and the receivers send no NACK; otherwise the
// receivers NACK what is missing. Output: "dump <peer> <path>", per second
// "rate <bps>" (the target the video encoder hears), and at the end per
// peer "peer <n> video_packets=<> missing=<> audio_packets=<>" and
// "sender nack_bytes=<> intra_requests=<>", and per video session of A
// "session <n> resent=<> over_budget=<> in_flight=<>" (repeats sent, given
// up over the send budget, NACKed while still on their way).
#include <opus.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "h264_nal/h264d_find_nal.h"
#include "h264e/h264e.h"
#include "transport/rtp_rtcp/rtp_header_parser.h"
#include "transport/rtp_dump/rtp_file_writer.h"
#include "transport/rtp_rtcp/rtp_rtcp_manager.h"
#include "network_links.h"

namespace {

using Bytes = std::vector<uint8_t>;
const int64_t kWallBaseSeconds = 1767225600;
const int8_t kOpusPt = 121;
const uint32_t kIpA = 0x7F000001;

struct Queued {
  uint32_t at;
  Bytes bytes;
};

class Link : public session_pair::Wire {
 public:
  Link(uint32_t delay, double video_loss, uint32_t seed, int kbps = 0)
      : delay_(delay), loss_(video_loss), kbps_(kbps), rng_(seed) {}
  void set_kbps(int kbps) { kbps_ = kbps; }
  int SendRtpPacket(const void* d, int n) override { return Put(d, n, true); }
  int SendRTCPPacket(const void* d, int n) override { return Put(d, n, false); }
  std::vector<Bytes> Due(uint32_t now) override {
    std::vector<Bytes> out;
    while (!queue_.empty() && queue_.front().at <= now) {
      out.push_back(std::move(queue_.front().bytes));
      queue_.pop_front();
    }
    return out;
  }

 private:
  int Put(const void* d, int n, bool rtp) {
    auto p = static_cast<const uint8_t*>(d);
    Bytes b(p, p + n);
    if (on_send) on_send(b);
    const bool video = rtp && n > 1 && (p[1] & 0x7F) == webrtc::kH264PayloadType;
    if (video && std::uniform_real_distribution<double>(0, 1)(rng_) < loss_) return n;
    const double now = talk_base::Time();
    double at = now;
    if (kbps_ > 0) {
      // A bottleneck: a FIFO drained at kbps_, dropping past 300 ms of queue.
      const double start = busy_ > now ? busy_ : now;
      if (start - now > 300) return n;
      busy_ = start + (n + 28) * 8.0 / kbps_;
      at = busy_;
    }
    const uint32_t due = static_cast<uint32_t>(at) + delay_;
    auto pos = queue_.end();
    while (pos != queue_.begin() && std::prev(pos)->at > due) --pos;
    queue_.insert(pos, {due, std::move(b)});
    return n;
  }
  uint32_t delay_;
  double loss_;
  int kbps_;
  double busy_ = 0;
  std::mt19937 rng_;
  std::deque<Queued> queue_;
};

struct Feedback : public webrtc::RtpVideoFeedback {
  void OnReceivedIntraFrameRequest() override { intra++; }
  void OnNackSent(int, uint32_t bytes) override { nack_bytes += bytes; }
  void OnNetworkChanged(uint32_t bps, uint16_t) override { rate = bps; }
  void OnSLIReceived(uint8_t) override {}
  void OnRPSIReceived(uint64_t) override {}
  int intra = 0;
  uint32_t nack_bytes = 0, rate = 0;
};

struct Peer {
  Peer(talk_base::Thread* t, int index, const std::string& out, pcap::DumpClock& clock, session_pair::Wire* audio_wire,
       session_pair::Wire* video_wire)
      : audio(true, t), video(false, t), audio_back(*audio_wire), video_back(*video_wire), dump(out, clock) {
    audio_session = audio.CreateRtpRtcpChannel(0, 0, 0, 0);
    video_session = video.CreateRtpRtcpChannel(0, 300, 30, 2000);
    audio_session->RegisterSendTransport(&audio_back);
    video_session->RegisterSendTransport(&video_back);
    name = "b" + std::to_string(index);
    dump.Open(name);
    dump.AddPeer("a");
    auto record = [this](bool audio_kind) {
      return [this, audio_kind](const Bytes& b) {
        dump.WriteOutgoingPacket("a", audio_kind, reinterpret_cast<const char*>(b.data()),
                                 static_cast<unsigned>(b.size()), 0x7F000010 + 0, 5004, kIpA, 5004);
      };
    };
    audio_back.on_send = record(true);
    video_back.on_send = record(false);
  }
  webrtc::RtpRtcpMgr audio, video;
  webrtc::RtpRtcpImpl* audio_session;
  webrtc::RtpRtcpImpl* video_session;
  session_pair::Wire& audio_back;
  session_pair::Wire& video_back;
  pcap::RtpFileWriter dump;
  std::string name;
  std::map<uint16_t, bool> video_seqs;
  int highest = -1;
  int audio_packets = 0;
};

bool ReadFile(const std::string& path, Bytes* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// Coded pictures of an Annex B stream (each slice closes one).
std::vector<Bytes> Pictures(const Bytes& stream) {
  std::vector<Bytes> frames;
  Bytes current;
  const uint8_t* pos = stream.data();
  size_t left = stream.size();
  for (;;) {
    size_t size = 0;
    const uint8_t* nal = find_nal_unit(pos, left, &size);
    if (nal == stream.data() + stream.size()) break;
    left -= static_cast<size_t>(nal - pos);
    pos = nal;
    if (size == 0) continue;
    current.insert(current.end(), {0, 0, 0, 1});
    current.insert(current.end(), nal, nal + size);
    const int type = nal[0] & 0x1F;
    if (type == 1 || type == 5) {
      frames.push_back(current);
      current.clear();
    }
    pos += size;
    left -= size;
  }
  return frames;
}

// The engine's H.264 encoder over raw I420 pictures read in a loop.
class Encoder {
 public:
  bool Open(const std::string& size, const std::string& path) {
    if (std::sscanf(size.c_str(), "%dx%d", &cfg_.width, &cfg_.height) != 2 || cfg_.width <= 0 || cfg_.height <= 0)
      return false;
    if (!ReadFile(path, &raw_)) return false;
    frame_bytes_ = static_cast<size_t>(cfg_.width) * cfg_.height * 3 / 2;
    if (raw_.size() < frame_bytes_) return false;
    cfg_.layer_count = 1;
    cfg_.thread_count = 1;
    cfg_.idr_period = kIdrPeriod;
    cfg_.pad_to_mb = (cfg_.width % 16 || cfg_.height % 16) ? 1 : 0;
    int state_bytes = 0, work_bytes = 0;
    if (H264E_sizeof(&cfg_, &state_bytes, &work_bytes)) return false;
    state_.assign(state_bytes, 0);
    work_.assign(work_bytes, 0);
    return H264E_init(state_.data(), &cfg_) == 0;
  }
  // One picture coded to about `bytes`; empty on failure.
  Bytes Encode(int bytes, bool* key) {
    const size_t frames = raw_.size() / frame_bytes_;
    uint8_t* y = raw_.data() + (count_++ % frames) * frame_bytes_;
    const int w = cfg_.width, h = cfg_.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    H264E_picture pic = {{y, y + w * h, y + w * h + cw * ch}, {w, cw, cw}};
    H264E_frame_control fc = {};
    fc.speed = 8;
    fc.frame_kind = 0;
    fc.target_bytes = bytes;
    fc.qp_min = 10;
    fc.qp_max = 51;
    const uint8_t* coded = nullptr;
    int size = 0;
    if (H264E_encode(state_.data(), work_.data(), &fc, &pic, &coded, &size) || size <= 0) return {};
    Bytes out(coded, coded + size);
    *key = false;
    const uint8_t* pos = out.data();
    size_t left = out.size(), unit = 0;
    while (left) {
      const uint8_t* nal = find_nal_unit(pos, left, &unit);
      if (!unit) break;
      if ((nal[0] & 0x1F) == 5) *key = true;
      left -= static_cast<size_t>(nal + unit - pos);
      pos = nal + unit;
    }
    return out;
  }
  static const int kIdrPeriod = 45;

 private:
  H264E_config cfg_ = {};
  Bytes raw_, state_, work_;
  size_t frame_bytes_ = 0;
  uint32_t count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string out, h264;
  int seconds = 20;
  double loss = 0;
  bool udp_control = false;
  int bottleneck = 0, step_at = -1, step_to = 0;
  bool network = false;
  int connect_runs = 0;
  bool peers_first = false;
  std::string encode_size, encode_file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--out") out = value();
    else if (a == "--h264") h264 = value();
    else if (a == "--seconds") seconds = std::atoi(value().c_str());
    else if (a == "--loss") loss = std::atof(value().c_str()) / 100.0;
    else if (a == "--udp-control") udp_control = true;
    else if (a == "--bottleneck") bottleneck = std::atoi(value().c_str());
    else if (a == "--step-at") step_at = std::atoi(value().c_str());
    else if (a == "--step-to") step_to = std::atoi(value().c_str());
    else if (a == "--network") network = true;
    else if (a == "--connect") connect_runs = std::atoi(value().c_str());
    else if (a == "--peers-first") peers_first = true;
    else if (a == "--encode") {
      encode_size = value();
      encode_file = value();
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (connect_runs > 0) {
    int connected = 0;
    for (int run = 0; run < connect_runs; ++run) {
      session_pair::NetworkLinks links(2, 0);
      if (links.Connect(20000, peers_first)) ++connected;
      else std::printf("run %d: the transports did not become secure\n", run);
    }
    std::printf("connected %d of %d\n", connected, connect_runs);
    return connected == connect_runs ? 0 : 1;
  }
  Bytes stream;
  Encoder encoder_h264;
  const bool encoding = !encode_file.empty();
  if (out.empty() || seconds <= 0 || (encoding ? !encoder_h264.Open(encode_size, encode_file) : !ReadFile(h264, &stream))) {
    std::fprintf(stderr, "usage: rtp_session_pair --out DIR (--h264 FILE | --encode WxH FILE) [--seconds S] "
                         "[--loss PCT] [--udp-control] [--bottleneck KBPS] [--step-at S --step-to KBPS]\n");
    return 2;
  }
  const std::vector<Bytes> pictures = encoding ? std::vector<Bytes>() : Pictures(stream);
  if (!encoding && pictures.empty()) return 1;

  // Virtual time, unless real transports join the sides: their threads run on
  // the real clock.
  std::unique_ptr<talk_base::ScopedFakeClock> clock;
  if (!network) {
    clock = std::make_unique<talk_base::ScopedFakeClock>(0, kWallBaseSeconds * talk_base::kNumNanosecsPerSec);
    clock->AdvanceTimeMillis(1000);
  }
  std::unique_ptr<session_pair::NetworkLinks> net;
  if (network) {
    net = std::make_unique<session_pair::NetworkLinks>(2, loss);
    if (!net->Connect(60000)) {
      std::fprintf(stderr, "the transports did not become secure\n");
      return 1;
    }
  }
  std::tm local{};
  local.tm_year = 126;
  local.tm_mday = 1;
  pcap::ManualDumpClock dump_clock(static_cast<uint64_t>(kWallBaseSeconds) * 1000 + 1000, local);
  talk_base::AutoThread thread;

  webrtc::RtpRtcpMgr audio(true, &thread), video(false, &thread);
  Feedback feedback;
  video.RegisterRtpVideoFeedback(&feedback);
  std::vector<std::unique_ptr<Peer>> peers;
  std::vector<std::unique_ptr<Link>> links;
  std::vector<Link*> bottlenecked;
  std::vector<session_pair::Wire*> audio_out, video_out;
  auto link = [&](uint32_t delay, double video_loss, uint32_t seed, int kbps) {
    links.push_back(std::make_unique<Link>(delay, video_loss, seed, kbps));
    return links.back().get();
  };
  std::vector<webrtc::RtpRtcpImpl*> audio_sessions, video_sessions;
  for (int i = 0; i < 2; ++i) {
    session_pair::Wire* audio_back = net ? net->Back(i, true) : link(20, 0, 50 + i, 0);
    session_pair::Wire* video_back = net ? net->Back(i, false) : link(20, 0, 60 + i, 0);
    peers.push_back(std::make_unique<Peer>(&thread, i, out, dump_clock, audio_back, video_back));
    std::printf("dump %d %s\n", i, peers[i]->dump.CurrentFile().c_str());
    audio_out.push_back(net ? net->Out(i, true) : link(20, 0, 10 + i, 0));
    video_out.push_back(net ? net->Out(i, false) : link(20, loss, 20 + i, bottleneck));
    if (!net) bottlenecked.push_back(links.back().get());
    audio_sessions.push_back(audio.CreateRtpRtcpChannel(i, 0, 0, 0));
    video_sessions.push_back(video.CreateRtpRtcpChannel(i, 300, 30, 2000));
    audio_sessions[i]->RegisterSendTransport(audio_out[i]);
    video_sessions[i]->RegisterSendTransport(video_out[i]);
    for (auto* s : {audio_sessions[i], video_sessions[i], peers[i]->audio_session, peers[i]->video_session}) {
      s->SetSendingStatus(true);
    }
    if (udp_control) {
      video_sessions[i]->SetJitterBufferFlags(1);
      peers[i]->video_session->SetJitterBufferFlags(1);
    }
  }

  int opus_error = 0;
  OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &opus_error);
  if (!encoder) return 1;
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(24000));

  auto deliver = [&](webrtc::RtpRtcpImpl* to, const Bytes& b, uint32_t now) {
    bool new_ssrc = false, sr = false;
    webrtc::WebRtcRTPHeader header;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    webrtc::NTPTimers ntp;
    to->IncomingRtpPacket(b.data(), static_cast<uint16_t>(b.size()), now, new_ssrc, header, &payload, &length, ntp,
                          sr);
    return header;
  };

  const uint32_t start = talk_base::Time();
  const uint32_t end = start + static_cast<uint32_t>(seconds) * 1000;
  uint32_t frame = 0, audio_ts = 0;
  int16_t pcm[320];
  for (uint32_t now = start; now < end + 2000; ++now) {
    const uint32_t t = now - start;
    if (now < end && t % 20 == 0) {
      for (int i = 0; i < 320; ++i) {
        pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * (audio_ts + i) / 16000.0));
      }
      uint8_t packet[400];
      const int n = opus_encode(encoder, pcm, 320, packet, sizeof(packet));
      if (n > 0) audio.SendOutgoingData_Audio(1, 0, kOpusPt, audio_ts, packet, static_cast<uint32_t>(n), nullptr);
      audio_ts += 320;
    }
    if (!net && step_at >= 0 && t == static_cast<uint32_t>(step_at) * 1000) {
      for (Link* l : bottlenecked) l->set_kbps(step_to);
    }
    // Real transports: each millisecond's work waits for that millisecond.
    while (net && static_cast<int32_t>(talk_base::Time() - now) < 0) talk_base::Thread::SleepMs(1);
    if (now < end && t % 66 == 0) {
      int mode = 0;
      const bool congested = video.HaveCongestion(&mode);
      // A frame the congestion control holds back is not coded at all, as
      // the video engine skips it.
      Bytes coded;
      bool key = false;
      if (encoding && !congested) {
        const uint32_t rate = feedback.rate ? feedback.rate : 300000;
        coded = encoder_h264.Encode(static_cast<int>(rate / 8 / 15), &key);
      } else if (!encoding) {
        coded = pictures[frame % pictures.size()];
        key = frame % pictures.size() == 0;
      }
      const Bytes& picture = coded;
      webrtc::RTPVideoTypeHeader h;
      h.pictureId = static_cast<uint16_t>(frame & 0x7FFF);
      h.frameType = key ? webrtc::kVideoFrameKey : webrtc::kVideoFrameDelta;
      if (!congested && !picture.empty()) {
        if (h.frameType == webrtc::kVideoFrameKey) video.OnIdrFrame(true);
        webrtc::RTPFragmentationHeader none;
        video.SendOutgoingData_Video(webrtc::kH264PayloadType, frame * 6000, picture.data(),
                                     static_cast<uint32_t>(picture.size()), none, h);
      }
      frame++;
    }
    for (size_t i = 0; i < peers.size(); ++i) {
      Peer& p = *peers[i];
      for (Bytes& b : audio_out[i]->Due(now)) {
        p.dump.WriteIncomingPacket("a", true, reinterpret_cast<const char*>(b.data()), static_cast<unsigned>(b.size()),
                                   0x7F000010, 5004, kIpA, 5004);
        deliver(p.audio_session, b, now);
        if (!webrtc::RtpHeaderParser::IsRtcp(b.data(), b.size())) p.audio_packets++;
      }
      for (Bytes& b : video_out[i]->Due(now)) {
        p.dump.WriteIncomingPacket("a", false, reinterpret_cast<const char*>(b.data()), static_cast<unsigned>(b.size()),
                                   0x7F000010, 5004, kIpA, 5004);
        webrtc::WebRtcRTPHeader h = deliver(p.video_session, b, now);
        if (!webrtc::RtpHeaderParser::IsRtcp(b.data(), b.size())) {
          p.video_seqs[h.header.sequenceNumber] = true;
          p.highest = std::max(p.highest, static_cast<int>(h.header.sequenceNumber));
        }
      }
      for (Bytes& b : p.audio_back.Due(now)) deliver(audio_sessions[i], b, now);
      for (Bytes& b : p.video_back.Due(now)) deliver(video_sessions[i], b, now);
      if (t % 20 == 0 && p.highest >= 0) {
        webrtc::VideoStreamState state;
        int contiguous = -1;
        while (p.video_seqs.count(static_cast<uint16_t>(contiguous + 1))) contiguous++;
        for (int s = contiguous + 1; !udp_control && s <= p.highest && state.nackCount < 450; ++s) {
          if (!p.video_seqs.count(static_cast<uint16_t>(s))) state.nackList[state.nackCount++] = static_cast<uint16_t>(s);
        }
        state.lastDecodedSequenceNumber = contiguous;
        p.video_session->UpdateRtcpState(&state, webrtc::kH264PayloadType, now);
      }
    }
    thread.ProcessMessages(0);
    if (clock) clock->AdvanceTimeMillis(1);
    dump_clock.Advance(1);
    if (t % 1000 == 999) std::printf("rate %u\n", feedback.rate);
  }
  for (size_t i = 0; i < peers.size(); ++i) {
    Peer& p = *peers[i];
    int missing = 0;
    for (int s = 0; s <= p.highest; ++s) missing += !p.video_seqs.count(static_cast<uint16_t>(s));
    std::printf("peer %zu video_packets=%d missing=%d audio_packets=%d\n", i, p.highest + 1, missing,
                p.audio_packets);
    p.dump.Close();
  }
  std::printf("sender nack_bytes=%u intra_requests=%d\n", feedback.nack_bytes, feedback.intra);
  for (size_t i = 0; i < video_sessions.size(); ++i) {
    webrtc::BwEstimatorStatisticReport report;
    webrtc::VideoRetransmitStatistics retransmit;
    video_sessions[i]->GetVideoBwStatReport(report, retransmit);
    std::printf("session %zu resent=%u over_budget=%u in_flight=%u\n", i, retransmit.resent,
                retransmit.droppedOverBudget, retransmit.nackInFlight);
  }
  opus_encoder_destroy(encoder);
  return 0;
}
