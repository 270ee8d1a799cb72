// udpcc_link: one end of a video flow between two processes over a real UDP
// socket, run by the real video RTP/RTCP manager and session under the UDP
// congestion control (jitter-buffer flag bit 0), on the real clock.
//
//   udpcc_link --send --local IP:PORT --peer IP:PORT [--seconds S] [--fps N] [--slices N]
//   udpcc_link --receive --local IP:PORT [--seconds S]
//
// The sending end codes nothing: every frame interval it asks the manager
// whether the congestion control lets a frame go (as the video engine
// does) and, if so, hands it a picture of the size the manager's rate gives
// (the rate the encoder would follow). The receiving end feeds what arrives
// into its session, moves its decoding point over contiguous packets (and
// over a gap it waited 500 ms for, as a jitter buffer gives one up), and
// sends the session's reports back to where the media came from.
//
// Output, once per second: "second <n> rate_kbps <r> first_kbps <f>
// resent_kbps <x>" at the sender (what it put on the socket, first sends and
// repeats) and "second <n> goodput_kbps <g>" at the receiver (new packets);
// at the end a "total" line with the same fields over the run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/thread.h"
#include "base/timeutils.h"
#include "rtp_rtcp/rtp_header_parser.h"
#include "transport/rtp_rtcp/rtp_rtcp_manager.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint32_t kPatienceMs = 500;
const uint32_t kReceiveStateMs = 20;

bool ParseAddress(const std::string& text, sockaddr_in* out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::memset(out, 0, sizeof(*out));
  out->sin_family = AF_INET;
  const int port = std::atoi(text.c_str() + colon + 1);
  if (port <= 0 || port > 65535) return false;
  out->sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, text.substr(0, colon).c_str(), &out->sin_addr) == 1;
}

// The socket both ends send on; the receiving end answers whoever sent last.
class UdpTransport : public webrtc::Transport {
 public:
  bool Open(const sockaddr_in& local) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) return false;
    const int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    return bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0 &&
           fcntl(fd_, F_SETFL, O_NONBLOCK) == 0;
  }
  ~UdpTransport() override {
    if (fd_ >= 0) close(fd_);
  }
  void set_peer(const sockaddr_in& peer) {
    peer_ = peer;
    have_peer_ = true;
  }
  int SendRtpPacket(const void* d, int n) override {
    if (have_peer_) {
      const uint8_t* p = static_cast<const uint8_t*>(d);
      const uint16_t seq = static_cast<uint16_t>(p[2] << 8 | p[3]);
      (sent_.insert(seq).second ? first_bytes : resent_bytes) += static_cast<uint64_t>(n);
    }
    return Put(d, n);
  }
  int SendRTCPPacket(const void* d, int n) override { return Put(d, n); }
  // The next datagram, or false when none waits.
  bool Receive(Bytes* out) {
    uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t n = recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0) return false;
    if (!have_peer_) set_peer(from);
    out->assign(buffer, buffer + n);
    return true;
  }
  uint64_t first_bytes = 0, resent_bytes = 0;

 private:
  int Put(const void* d, int n) {
    if (!have_peer_ || n <= 0) return n;
    sendto(fd_, d, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&peer_), sizeof(peer_));
    return n;
  }
  int fd_ = -1;
  sockaddr_in peer_{};
  bool have_peer_ = false;
  std::set<uint16_t> sent_;
};

struct Feedback : public webrtc::RtpVideoFeedback {
  void OnReceivedIntraFrameRequest() override {}
  void OnNackSent(int, uint32_t) override {}
  void OnNetworkChanged(uint32_t bps, uint16_t) override { rate = bps; }
  void OnSLIReceived(uint8_t) override {}
  void OnRPSIReceived(uint64_t) override {}
  uint32_t rate = 0;
};

// A picture of `bytes` as `slices` Annex B NAL units (a key picture first).
Bytes Picture(uint32_t index, size_t bytes, int slices) {
  Bytes p;
  const size_t each = std::max<size_t>(bytes / static_cast<size_t>(slices), 16);
  for (int s = 0; s < slices; ++s) {
    p.insert(p.end(), {0, 0, 0, 1, static_cast<uint8_t>(index == 0 ? 0x65 : 0x41)});
    for (size_t i = 1; i < each; ++i) p.push_back(static_cast<uint8_t>(0x10 + (i * 7 + index + s) % 200));
  }
  return p;
}

// The receiving end's decoding point over 16-bit sequence numbers.
class Decoder {
 public:
  // A packet arrived; true when it was new.
  bool Add(uint16_t seq) {
    if (!started_) {
      started_ = true;
      next_ = seq;
    }
    if (static_cast<int16_t>(seq - next_) < 0) return false;
    return pending_.insert(static_cast<uint16_t>(seq - next_)).second;
  }
  // Moves over what is contiguous, and over a gap waited on too long.
  void Advance(uint32_t now) {
    while (!pending_.empty()) {
      if (*pending_.begin() == 0) {
        Shift(1);
        blocked_since_ = 0;
        continue;
      }
      if (blocked_since_ == 0) blocked_since_ = now;
      if (now - blocked_since_ < kPatienceMs) break;
      Shift(*pending_.begin());
      blocked_since_ = 0;
    }
  }
  int last_decoded() const { return started_ ? static_cast<uint16_t>(next_ - 1) : -1; }

 private:
  void Shift(uint16_t by) {
    next_ = static_cast<uint16_t>(next_ + by);
    std::set<uint16_t> moved;
    for (uint16_t d : pending_) {
      if (d >= by) moved.insert(static_cast<uint16_t>(d - by));
    }
    pending_.swap(moved);
  }
  bool started_ = false;
  uint16_t next_ = 0;
  std::set<uint16_t> pending_;  // offsets from next_
  uint32_t blocked_since_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  bool send = false, receive = false;
  std::string local_text, peer_text;
  int seconds = 15, fps = 30, slices = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--send") send = true;
    else if (a == "--receive") receive = true;
    else if (a == "--local") local_text = value();
    else if (a == "--peer") peer_text = value();
    else if (a == "--seconds") seconds = std::atoi(value().c_str());
    else if (a == "--fps") fps = std::atoi(value().c_str());
    else if (a == "--slices") slices = std::atoi(value().c_str());
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  sockaddr_in local{}, peer{};
  if (send == receive || !ParseAddress(local_text, &local) || (send && !ParseAddress(peer_text, &peer)) ||
      seconds <= 0 || fps <= 0 || fps > 100 || slices < 1 || slices > 16) {
    std::fprintf(stderr,
                 "usage: udpcc_link --send --local IP:PORT --peer IP:PORT [--seconds S] [--fps N] [--slices N]\n"
                 "       udpcc_link --receive --local IP:PORT [--seconds S]\n");
    return 2;
  }
  UdpTransport transport;
  if (!transport.Open(local)) {
    std::perror("udpcc_link: socket");
    return 1;
  }
  if (send) transport.set_peer(peer);

  talk_base::AutoThread thread;
  webrtc::RtpRtcpMgr video(false, &thread);
  Feedback feedback;
  video.RegisterRtpVideoFeedback(&feedback);
  webrtc::RtpRtcpImpl* session = video.CreateRtpRtcpChannel(0, 300, 30, 4000);
  session->RegisterSendTransport(&transport);
  session->SetSendingStatus(true);
  session->SetJitterBufferFlags(1);

  Decoder decoder;
  uint64_t goodput_bytes = 0, total_goodput = 0, first_before = 0, resent_before = 0;
  const uint32_t start = talk_base::Time();
  const uint32_t end = start + static_cast<uint32_t>(seconds) * 1000;
  const uint32_t frame_ms = 1000 / static_cast<uint32_t>(fps);
  uint32_t frame = 0, next_frame = start, next_state = start, next_second = start + 1000;
  int second = 0;
  Bytes packet;
  for (uint32_t now = talk_base::Time(); static_cast<int32_t>(now - end) < 0; now = talk_base::Time()) {
    while (transport.Receive(&packet)) {
      bool new_ssrc = false, sr = false;
      webrtc::WebRtcRTPHeader header;
      const uint8_t* payload = nullptr;
      uint32_t length = 0;
      webrtc::NTPTimers ntp;
      session->IncomingRtpPacket(packet.data(), static_cast<uint16_t>(packet.size()), now, new_ssrc, header, &payload,
                                 &length, ntp, sr);
      if (receive && !webrtc::RtpHeaderParser::IsRtcp(packet.data(), packet.size()) &&
          decoder.Add(header.header.sequenceNumber)) {
        goodput_bytes += packet.size();
      }
    }
    if (send && static_cast<int32_t>(now - next_frame) >= 0) {
      next_frame += frame_ms;
      int mode = 0;
      if (!video.HaveCongestion(&mode)) {
        const uint32_t rate = feedback.rate ? feedback.rate : 300000;
        const Bytes picture = Picture(frame, rate / 8 / static_cast<uint32_t>(fps), slices);
        webrtc::RTPVideoTypeHeader h;
        h.pictureId = static_cast<uint16_t>(frame & 0x7FFF);
        h.frameType = frame == 0 ? webrtc::kVideoFrameKey : webrtc::kVideoFrameDelta;
        webrtc::RTPFragmentationHeader none;
        video.SendOutgoingData_Video(webrtc::kH264PayloadType, frame * (90000 / static_cast<uint32_t>(fps)),
                                     picture.data(), static_cast<uint32_t>(picture.size()), none, h);
        frame++;
      }
    }
    if (receive && static_cast<int32_t>(now - next_state) >= 0) {
      next_state += kReceiveStateMs;
      decoder.Advance(now);
      if (decoder.last_decoded() >= 0) {
        webrtc::VideoStreamState state;
        state.lastDecodedSequenceNumber = decoder.last_decoded();
        session->UpdateRtcpState(&state, webrtc::kH264PayloadType, now);
      }
    }
    if (static_cast<int32_t>(now - next_second) >= 0) {
      next_second += 1000;
      if (send) {
        std::printf("second %d rate_kbps %u first_kbps %llu resent_kbps %llu\n", second, feedback.rate / 1000,
                    static_cast<unsigned long long>((transport.first_bytes - first_before) * 8 / 1000),
                    static_cast<unsigned long long>((transport.resent_bytes - resent_before) * 8 / 1000));
        first_before = transport.first_bytes;
        resent_before = transport.resent_bytes;
      } else {
        std::printf("second %d goodput_kbps %llu\n", second, static_cast<unsigned long long>(goodput_bytes * 8 / 1000));
        total_goodput += goodput_bytes;
        goodput_bytes = 0;
      }
      std::fflush(stdout);
      second++;
    }
    thread.ProcessMessages(1);
  }
  if (send) {
    std::printf("total first_bytes %llu resent_bytes %llu\n", static_cast<unsigned long long>(transport.first_bytes),
                static_cast<unsigned long long>(transport.resent_bytes));
  } else {
    std::printf("total goodput_bytes %llu\n", static_cast<unsigned long long>(total_goodput + goodput_bytes));
  }
  video.DestroyRtpRtcpChannel(0);
  return 0;
}
