// rtp_receiver_check: feeds RTP packets to the RTP receiver as a session
// would, and prints what it made of each and its reception statistics.
//
//   rtp_receiver_check --audio|--video [--rtt MS] < packets
//
// Input: one packet per line, "<arrival ms> <hex bytes>". The audio receiver
// knows PCMU (0), opus (111 at 48000 Hz), RED (127) and telephone-event
// (97); the video receiver VP8 (120) and H.264 (122).
// Output per packet: "pkt seq=<n> ok=<0|-1> len=<payload> jitter_ms=<x>
// codec=<c> pid=<id> keyidx=<k> part=<p> s=<0|1> first=<0|1> type=<3|4|5>",
// and at the end "stats fraction=<f> cumulative=<c> extmax=<e> jitter=<j>
// received=<n> retransmitted=<n>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "transport/rtp_rtcp/rtp_header_parser.h"
#include "transport/rtp_rtcp/rtp_receiver.h"

int main(int argc, char** argv) {
  bool audio = true;
  int rtt = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--audio") audio = true;
    else if (a == "--video") audio = false;
    else if (a == "--rtt" && i + 1 < argc) rtt = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: rtp_receiver_check --audio|--video [--rtt MS] < packets\n");
      return 2;
    }
  }
  webrtc::RTPReceiver receiver(audio);
  receiver.InitRTPReceiver();
  if (audio) {
    receiver.RegisterReceivePayload("PCMU", 0, 8000, 1, 64000);
    receiver.RegisterReceivePayload("opus", 111, 48000, 1, 0);
    receiver.RegisterReceivePayload("red", 127, 8000, 1, 0);
    receiver.RegisterReceivePayload("telephone-event", 97, 8000, 1, 0);
  } else {
    receiver.RegisterReceivePayload("VP8", 120, 90000, 0, 0);
    receiver.RegisterReceivePayload("H264", 122, 90000, 0, 0);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    uint32_t now = static_cast<uint32_t>(std::strtoul(line.substr(0, space).c_str(), nullptr, 10));
    std::string hex = line.substr(space + 1);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    }
    if (bytes.size() > 0xFFFF) continue;
    webrtc::WebRtcRTPHeader header;
    if (bytes.size() < 8 || webrtc::RtpHeaderParser::IsRtcp(bytes.data(), bytes.size()) ||
        !webrtc::RtpHeaderParser::Parse(bytes.data(), bytes.size(), &header.header)) {
      std::printf("pkt skipped\n");
      continue;
    }
    bool new_ssrc = false, new_payload = false;
    const uint8_t* payload = nullptr;
    uint32_t payload_length = 0;
    int r = receiver.IncomingRTPPacket(&header, bytes.data(), static_cast<uint16_t>(bytes.size()),
                                       static_cast<uint16_t>(rtt), now, new_ssrc, new_payload, &payload,
                                       &payload_length);
    double jitter_ms = receiver.JitterQ4() / 16.0 * 1000.0 / receiver.ReceivedFrequency();
    std::printf("pkt seq=%u ok=%d len=%u jitter_ms=%.4f codec=%u pid=%d keyidx=%d part=%u s=%d first=%d type=%d\n",
                header.header.sequenceNumber, r, payload_length, jitter_ms, header.codec, header.pictureId,
                header.keyIdx, header.partitionId, header.beginningOfPartition ? 1 : 0,
                header.isFirstPacket ? 1 : 0, header.frameType);
  }
  uint8_t fraction = 0;
  uint32_t cumulative = 0, extmax = 0, jitter = 0;
  if (receiver.GetReceiverStatistics(&fraction, &cumulative, &extmax, &jitter) != 0) {
    std::printf("stats none\n");
    return 0;
  }
  std::printf("stats fraction=%u cumulative=%d extmax=%u jitter=%u received=%u retransmitted=%u\n", fraction,
              static_cast<int32_t>(cumulative), extmax, jitter, receiver.PacketsReceived(),
              receiver.PacketsRetransmitted());
  return 0;
}
