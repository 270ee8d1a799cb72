#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codecs/g711.h"
#include "coding/audio_decoding_module.h"
#include "coding/webrtc_neteq.h"
#include "transport/rtp_rtcp/rtp_receiver.h"

namespace webrtc {
namespace {

constexpr uint32_t kSsrc = 0x1234;

// A sender of 20 ms packets at 8 kHz (PCMU, payload type 0) and a 10 ms
// playout clock, both in virtual time.
struct Link {
  WebRtcNetEQ neteq;
  uint16_t seq = 100;
  uint32_t ts = 5000;
  uint32_t now = 1000;
  int phase = 0;

  std::vector<uint8_t> Tone(int samples) {
    std::vector<uint8_t> out(samples);
    for (auto& b : out) b = g711_linear_to_ulaw(static_cast<int16_t>(6000 * std::sin(2 * M_PI * 400 * phase++ / 8000.0)));
    return out;
  }
  // The next packet's header.
  WebRtcNetEQ_RTPInfo Next(int pt) {
    WebRtcNetEQ_RTPInfo info;
    info.payloadType = static_cast<uint8_t>(pt);
    info.sequenceNumber = seq++;
    info.timeStamp = ts;
    info.SSRC = kSsrc;
    ts += 160;
    return info;
  }
  int Send(int pt, const std::vector<uint8_t>& payload, bool deliver = true) {
    const WebRtcNetEQ_RTPInfo info = Next(pt);
    return deliver ? neteq.RecIn(&info, payload.data(), static_cast<int16_t>(payload.size()), now) : 0;
  }
  // 20 ms of audio pulled in two playout steps; the samples or empty on -1.
  std::vector<int16_t> Pull(int steps = 2) {
    std::vector<int16_t> got;
    for (int i = 0; i < steps; ++i) {
      int16_t out[480];
      int n = 0, delay = 0;
      now += 10;
      if (neteq.RecOut10ms(out, &n, true, now, 0, &delay) != 0) return {};
      got.insert(got.end(), out, out + n);
    }
    return got;
  }
};

double Rms(const std::vector<int16_t>& x, size_t from = 0) {
  double s = 0;
  for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
  return x.size() > from ? std::sqrt(s / double(x.size() - from)) : 0;
}

// Sends a tone from now on, a packet per 20 ms of playout, for at most
// `packets`: how long after it was said it is heard (ms), -1 if never.
int ToneHeardAfter(Link& link, int packets) {
  const uint32_t said = link.now;
  for (int p = 0; p < packets; ++p) {
    if (link.Send(0, link.Tone(160)) != 0) return -1;
    for (int i = 0; i < 2; ++i) {
      auto got = link.Pull(1);
      if (got.empty()) return -1;
      if (Rms(got) > 1000) return static_cast<int>(link.now - said);
    }
  }
  return -1;
}

TEST(WebRtcNetEQ, SilenceUntilTheFirstPacketThenTheCodecsRate) {
  Link link;
  int16_t out[480];
  int n = 0, delay = 0;
  std::memset(out, 0x55, sizeof(out));
  ASSERT_EQ(link.neteq.RecOut10ms(out, &n, false, 10, 0, &delay), 0);
  EXPECT_EQ(n, 160);
  for (int i = 0; i < 160; ++i) ASSERT_EQ(out[i], 0);
  EXPECT_EQ(link.neteq.CurrentFrequency(), 0);

  // PCMU flows: 80 samples per step at 8 kHz, the tone's level comes out, and
  // the counters say it was decoded in normal playout.
  std::vector<int16_t> all;
  for (int p = 0; p < 50; ++p) {
    ASSERT_EQ(link.Send(0, link.Tone(160)), 0);
    auto got = link.Pull();
    ASSERT_FALSE(got.empty());
    all.insert(all.end(), got.begin(), got.end());
  }
  EXPECT_EQ(link.neteq.CurrentFrequency(), 8000);
  EXPECT_NEAR(Rms(all, all.size() / 2), 6000 / std::sqrt(2.0), 300);
  JitterAndLostStatistics jitter;
  AudioConcealmeantStatistics conceal;
  link.neteq.GetAudioJitterAndLossStat(jitter, conceal);
  EXPECT_EQ(jitter.packetsReceived, 50);
  EXPECT_GT(conceal.decodedNormal, 700u);
  EXPECT_LT(conceal.concealed, 200u);
}

TEST(WebRtcNetEQ, LostPacketsAreConcealedAndCounted) {
  Link link;
  std::vector<int16_t> all;
  for (int p = 0; p < 60; ++p) {
    ASSERT_EQ(link.Send(0, link.Tone(160), p < 20 || p % 4 != 0), 0);
    auto got = link.Pull();
    ASSERT_FALSE(got.empty());
    all.insert(all.end(), got.begin(), got.end());
  }
  JitterAndLostStatistics jitter;
  AudioConcealmeantStatistics conceal;
  link.neteq.GetAudioJitterAndLossStat(jitter, conceal);
  // Ten lost 20 ms packets: about 200 ms concealed; the tone never drops out.
  EXPECT_GE(conceal.concealed, 150u);
  EXPECT_LE(conceal.concealed, 400u);
  for (size_t at = all.size() / 3; at + 80 <= all.size(); at += 80)
    EXPECT_GT(Rms(std::vector<int16_t>(all.begin() + at, all.begin() + at + 80)), 1000) << at;
}

// Every lost packet's time is played as concealment, never skipped: a pause
// of short packets (opus frames of a bare table-of-contents byte) as much as
// a tone, with playout calls on the millisecond or a few early and late as a
// real device makes them. Counted by the concealment statistics: the lost
// time, within a step, and no more (an extra frame per loss would make the
// delay creep up).
TEST(WebRtcNetEQ, LostTimeIsConcealedNotSkipped) {
  struct Case {
    const char* name;
    bool short_packets;
    bool uneven_calls;
  } cases[] = {{"pause", true, false}, {"pause, uneven calls", true, true}, {"tone, uneven calls", false, true}};
  const int kUneven[] = {0, 3, -2, 1, -3, 2, -1, 0, 2, -2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Link link;
    const int pt = c.short_packets ? 121 : 0;  // opus at 16 kHz, or PCMU
    const uint32_t step_ts = c.short_packets ? 320 : 160;
    int lost = 0, calls = 0;
    for (int p = 0; p < 120; ++p) {
      const bool deliver = p < 20 || p % 5 != 0;
      lost += deliver ? 0 : 1;
      std::vector<uint8_t> payload = c.short_packets ? std::vector<uint8_t>{0x08} : link.Tone(160);
      ASSERT_EQ(link.Send(pt, payload, deliver), 0);
      link.ts += step_ts - 160;
      for (int i = 0; i < 2; ++i, ++calls) {
        int16_t out[480];
        int n = 0, delay = 0;
        const int skew = c.uneven_calls ? kUneven[calls % 10] : 0;
        ASSERT_EQ(link.neteq.RecOut10ms(out, &n, true, link.now + 10 + skew, 0, &delay), 0);
        link.now += 10;
      }
    }
    JitterAndLostStatistics jitter;
    AudioConcealmeantStatistics conceal;
    link.neteq.GetAudioJitterAndLossStat(jitter, conceal);
    EXPECT_GE(conceal.concealed, 20u * lost - 10);
    EXPECT_LE(conceal.concealed, 20u * lost + 10);
  }
}

// The receive side's account of its delay is what sound really waited: a
// packet's time in the jitter buffer and the decoded audio ahead of it. After
// a playout stall (a sound device that ran dry) the packets wait longer; the
// account follows, the tone's first packet marking the truth.
TEST(WebRtcNetEQ, HeldTimeIsHowLongSoundWaited) {
  Link link;
  EXPECT_EQ(link.neteq.HeldMs(), -1);
  const std::vector<uint8_t> silence(160, 0xFF);
  for (int p = 0; p < 40; ++p) {
    ASSERT_EQ(link.Send(0, silence), 0);
    ASSERT_FALSE(link.Pull().empty());
  }
  for (int p = 0; p < 3; ++p, link.now += 20) ASSERT_EQ(link.Send(0, silence), 0);
  for (int p = 0; p < 40; ++p) {
    ASSERT_EQ(link.Send(0, silence), 0);
    ASSERT_FALSE(link.Pull().empty());
  }
  const int heard = ToneHeardAfter(link, 40);
  ASSERT_GT(heard, 100);
  EXPECT_NEAR(link.neteq.HeldMs(), heard, 12);
}

// Playout starts at the least delay whatever the phase of the playout calls
// against the packets' arrivals: the first packet is heard 100 ms after it
// came, not up to a playout step later, and the packets after it wait as
// long.
TEST(WebRtcNetEQ, PlayoutStartsAtItsFloorWhateverThePhase) {
  for (int phase = 0; phase < 10; ++phase) {
    SCOPED_TRACE(phase);
    Link link;
    const uint32_t first_arrival = link.now + static_cast<uint32_t>(phase);
    double heard_at = -1;  // when the first sound plays: a pull's time, and its samples 10 ms apart
    for (int p = 0; p < 20; ++p) {
      const WebRtcNetEQ_RTPInfo info = link.Next(0);
      const std::vector<uint8_t> tone = link.Tone(160);
      ASSERT_EQ(link.neteq.RecIn(&info, tone.data(), 160, link.now + static_cast<uint32_t>(phase)), 0);
      for (int i = 0; i < 2; ++i) {
        int16_t out[480];
        int n = 0, delay = 0;
        link.now += 10;
        ASSERT_EQ(link.neteq.RecOut10ms(out, &n, true, link.now, 0, &delay), 0);
        for (int k = 0; k < n && heard_at < 0; ++k)
          if (std::abs(out[k]) > 500) heard_at = link.now + 10.0 * k / n;
      }
    }
    ASSERT_GE(heard_at, 0);
    EXPECT_NEAR(heard_at - first_arrival, 100.0, 1.0);
    EXPECT_NEAR(link.neteq.HeldMs(), 100, 2);
  }
}

// A host stopped for 1.5 s: its sound device ran dry, and its socket kept the
// packets that came meanwhile, each stamped with its arrival. Told that the
// playout time passed, the receive side plays the tone said just after the
// stop at its usual delay, whether the socket is read before the playout
// catches up or after it; untold, the stop's 1.5 s of silence play first.
TEST(WebRtcNetEQ, PlayoutTimeThatPassedWhileStoppedIsNotPlayedLate) {
  enum Order { kUntold, kReadFirst, kSkipFirst };
  for (const Order order : {kUntold, kReadFirst, kSkipFirst}) {
    SCOPED_TRACE(order);
    Link link;
    const std::vector<uint8_t> silence(160, 0xFF);
    for (int p = 0; p < 50; ++p) {
      ASSERT_EQ(link.Send(0, silence), 0);
      ASSERT_FALSE(link.Pull().empty());
    }
    std::vector<std::pair<WebRtcNetEQ_RTPInfo, uint32_t>> kept;  // (header, arrival)
    for (int p = 0; p < 75; ++p) kept.emplace_back(link.Next(0), link.now + 20 * p);
    link.now += 1500;
    auto read = [&] {
      for (const auto& [info, arrival] : kept) ASSERT_EQ(link.neteq.RecIn(&info, silence.data(), 160, arrival), 0);
    };
    if (order == kReadFirst) read();
    if (order != kUntold) link.neteq.SkipPlayout(1500, link.now, 0);
    if (order != kReadFirst) read();

    const int heard = ToneHeardAfter(link, 150);
    if (order == kUntold) {
      EXPECT_GT(heard, 1000);
    } else {
      EXPECT_GE(heard, 100);
      EXPECT_LE(heard, link.neteq.TargetMs() + 20);
    }
  }
}

TEST(WebRtcNetEQ, RedundancySplit) {
  // RED with one redundant block: PT 0, offset 160, 3 bytes; primary PT 8.
  const uint8_t red[] = {0x80, 0x02, 0x80, 0x03, 0x08, 1, 2, 3, 9, 9};
  RTPPacket_t p[2];
  p[0].payload = red;
  p[0].payloadLen = sizeof(red);
  p[0].seqNumber = 0;
  p[0].timeStamp = 100;
  p[0].ssrc = 7;
  int count = 0;
  ASSERT_EQ(WebRtcNetEQ_RedundancySplit(p, 2, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(p[1].payloadType, 0);
  EXPECT_EQ(p[1].payloadLen, 3);
  EXPECT_EQ(p[1].payload, red + 5);
  EXPECT_EQ(p[1].seqNumber, 65535);
  EXPECT_EQ(p[1].timeStamp, uint32_t(100 - 160));
  EXPECT_EQ(p[1].ssrc, 7u);
  EXPECT_EQ(p[0].payloadType, 8);
  EXPECT_EQ(p[0].payload, red + 8);
  EXPECT_EQ(p[0].payloadLen, 2);

  // Two stacked redundant blocks (offsets 320 and 160, 2 and 3 bytes): the
  // one nearest the primary is kept and the primary starts after both.
  const uint8_t stacked[] = {0x80, 0x05, 0x00, 0x02, 0x80, 0x02, 0x80, 0x03, 0x08, 4, 4, 1, 2, 3, 9, 9};
  p[0].payload = stacked;
  p[0].payloadLen = sizeof(stacked);
  p[0].seqNumber = 10;
  p[0].timeStamp = 1000;
  ASSERT_EQ(WebRtcNetEQ_RedundancySplit(p, 2, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(p[1].payload, stacked + 11);
  EXPECT_EQ(p[1].payloadLen, 3);
  EXPECT_EQ(p[1].timeStamp, 1000u - 160);
  EXPECT_EQ(p[1].seqNumber, 9);
  EXPECT_EQ(p[0].payloadType, 8);
  EXPECT_EQ(p[0].payload, stacked + 14);
  EXPECT_EQ(p[0].payloadLen, 2);

  struct Bad {
    std::vector<uint8_t> bytes;
    const char* why;
  };
  for (const Bad& b : {Bad{{0x80, 0, 0, 0, 8, 1}, "empty redundant block"},
                       Bad{{0x80, 0, 0, 4, 8, 1, 2, 3, 4}, "no primary left"},
                       Bad{{0x80, 0, 3, 0xFF, 8, 1}, "block past the end"}, Bad{{0x80, 0, 0}, "short header"},
                       Bad{{0x08}, "primary header only"}, Bad{{}, "empty"},
                       Bad{{0x80, 0, 0, 1, 0x80, 0, 0, 1}, "stacked headers past the end"},
                       Bad{{0x80, 0, 0, 1, 0x80, 0, 0, 0, 8, 1, 2}, "stacked empty block"},
                       Bad{{0x80, 0, 0, 1, 0x80, 0, 0, 2, 8, 1, 2, 3}, "stacked blocks leave no primary"}}) {
    RTPPacket_t q[2];
    q[0].payload = b.bytes.data();
    q[0].payloadLen = static_cast<int16_t>(b.bytes.size());
    EXPECT_EQ(WebRtcNetEQ_RedundancySplit(q, 2, &count), -1) << b.why;
    EXPECT_EQ(q[1].payloadType, -1) << b.why;
  }
  // No redundant block: the primary alone.
  const uint8_t plain[] = {0x00, 0xFF, 0xFF};
  p[0].payload = plain;
  p[0].payloadLen = 3;
  ASSERT_EQ(WebRtcNetEQ_RedundancySplit(p, 2, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(p[0].payloadLen, 2);
  EXPECT_EQ(p[1].payloadType, -1);
}

TEST(WebRtcNetEQ, RedPacketsFillALossFromTheirRedundantBlock) {
  // Every packet carries the previous one as its redundant block; every
  // other packet is lost, yet nothing needs concealing.
  Link link;
  std::vector<uint8_t> prev;
  for (int p = 0; p < 60; ++p) {
    auto cur = link.Tone(160);
    std::vector<uint8_t> red;
    if (prev.empty()) {
      red.push_back(0);
    } else {
      red = {0x80, uint8_t(160 >> 6), uint8_t(((160 & 0x3F) << 2) | (prev.size() >> 8)), uint8_t(prev.size()), 0};
      red.insert(red.end(), prev.begin(), prev.end());
    }
    red.insert(red.end(), cur.begin(), cur.end());
    ASSERT_EQ(link.Send(127, red, p < 10 || p % 2 == 0), 0);
    prev = cur;
    ASSERT_FALSE(link.Pull().empty());
  }
  JitterAndLostStatistics jitter;
  AudioConcealmeantStatistics conceal;
  link.neteq.GetAudioJitterAndLossStat(jitter, conceal);
  EXPECT_LT(conceal.concealed, 60u);
  EXPECT_GT(conceal.decodedNormal, 900u);
}

TEST(WebRtcNetEQ, RefusedAndUndecodablePayloads) {
  Link link;
  std::vector<uint8_t> big(WebRtcNetEQ::kMaxPayloadBytes + 1, 0xFF);
  EXPECT_EQ(link.Send(0, big), -1);
  EXPECT_EQ(link.Send(127, {0x80, 0, 0, 0, 0, 1}), -1);
  WebRtcNetEQ_RTPInfo info;
  EXPECT_EQ(link.neteq.RecIn(&info, nullptr, -1, 0), -1);
  // An unknown payload type is dropped on receive; playout goes on.
  EXPECT_EQ(link.Send(77, link.Tone(160)), 0);
  EXPECT_EQ(link.Pull().size(), 320u);
  // iSAC has no decoder here: once its packet is due, playout fails.
  ASSERT_EQ(link.Send(103, std::vector<uint8_t>(60, 1)), 0);
  bool failed = false;
  for (int i = 0; i < 30 && !failed; ++i) failed = link.Pull(1).empty();
  EXPECT_TRUE(failed);
}

TEST(WebRtcNetEQ, IlbcPayloadsSplitIntoWholeFrames) {
  // 76 bytes are two 20 ms frames, 100 bytes two 30 ms frames: each packet
  // decodes to 320 or 480 samples with nothing concealed; 39 bytes fail.
  for (int bytes : {76, 100}) {
    Link link;
    std::vector<uint8_t> payload(bytes);
    uint32_t seed = 5;
    for (int p = 0; p < 30; ++p) {
      for (auto& b : payload) b = static_cast<uint8_t>((seed = seed * 69069 + 1) >> 24);
      ASSERT_EQ(link.Send(102, payload), 0);
      link.ts += bytes == 76 ? 160 : 320;  // 40 or 60 ms per packet
      ASSERT_FALSE(link.Pull(bytes == 76 ? 4 : 6).empty()) << bytes << " @" << p;
    }
    JitterAndLostStatistics jitter;
    AudioConcealmeantStatistics conceal;
    link.neteq.GetAudioJitterAndLossStat(jitter, conceal);
    EXPECT_GT(conceal.decodedNormal, 900u) << bytes;
    EXPECT_LT(conceal.concealed, 200u) << bytes;
  }
  Link link;
  ASSERT_EQ(link.Send(102, std::vector<uint8_t>(39, 1)), 0);
  bool failed = false;
  for (int i = 0; i < 30 && !failed; ++i) failed = link.Pull(1).empty();
  EXPECT_TRUE(failed);
}

TEST(WebRtcNetEQ, ComfortNoiseConcealsAtItsOwnRate) {
  Link link;
  for (int p = 0; p < 20 && link.neteq.CurrentFrequency() != 8000; ++p) {
    ASSERT_EQ(link.Send(0, link.Tone(160)), 0);
    link.Pull();
  }
  ASSERT_EQ(link.neteq.CurrentFrequency(), 8000);
  ASSERT_EQ(link.Send(99, {40, 1, 2, 3}), 0);  // CN at 32 kHz
  std::vector<int16_t> got;
  for (int i = 0; i < 40 && got.size() != 320; ++i) got = link.Pull(1);
  EXPECT_EQ(got.size(), 320u);
  EXPECT_EQ(link.neteq.CurrentFrequency(), 32000);
  AudioConcealmeantStatistics conceal;
  JitterAndLostStatistics jitter;
  link.neteq.GetAudioJitterAndLossStat(jitter, conceal);
  EXPECT_GE(conceal.concealed, 10u);
}

TEST(WebRtcNetEQ, ANewSenderRestartsTheStatisticsTracking) {
  // A new SSRC starting far away in sequence numbers is a new sender, not a
  // burst of losses.
  Link link;
  for (int p = 0; p < 30; ++p) {
    ASSERT_EQ(link.Send(0, link.Tone(160)), 0);
    link.Pull();
  }
  WebRtcNetEQ_RTPInfo info;
  info.payloadType = 0;
  info.SSRC = kSsrc + 1;
  for (int p = 0; p < 600; ++p) {
    info.sequenceNumber = static_cast<uint16_t>(40000 + p);
    info.timeStamp = 900000u + 160u * p;
    auto tone = link.Tone(160);
    ASSERT_EQ(link.neteq.RecIn(&info, tone.data(), 160, link.now), 0);
    ASSERT_FALSE(link.Pull().empty());
  }
  JitterAndLostStatistics jitter;
  AudioConcealmeantStatistics conceal;
  link.neteq.GetAudioJitterAndLossStat(jitter, conceal);
  EXPECT_EQ(jitter.packetsReceived, 630);
  EXPECT_EQ(jitter.packetsLost, 0);
  EXPECT_EQ(jitter.farBehind, 0);
}

// Hostile payloads of every registered payload type (RED headers among them),
// truncated and corrupted, with playout running: every call returns, nothing
// is read or written out of bounds (ASan), and every frame is 10 ms.
TEST(WebRtcNetEQ, HostilePayloadsOfEveryType) {
  WebRtcNetEQ neteq;
  const int types[] = {0, 8, 9, 13, 18, 69, 97, 98, 99, 102, 103, 105, 107, 108, 113, 114, 121, 127, 55};
  uint32_t seed = 2024;
  auto rnd = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  std::vector<uint8_t> payload(WebRtcNetEQ::kMaxPayloadBytes);
  uint32_t now = 0;
  int refused = 0;
  for (int i = 0; i < 6000; ++i) {
    WebRtcNetEQ_RTPInfo info;
    info.payloadType = static_cast<uint8_t>(types[rnd() % (sizeof(types) / sizeof(types[0]))]);
    info.sequenceNumber = static_cast<uint16_t>(i + (rnd() % 64 == 0 ? rnd() : 0));
    info.timeStamp = static_cast<uint32_t>(i * 160 + (rnd() % 64 == 0 ? rnd() : 0));
    info.SSRC = rnd() % 512 == 0 ? rnd() : 77;
    const int len = static_cast<int>(rnd() % 4 == 0 ? rnd() % payload.size() : rnd() % 200);
    for (int k = 0; k < len; ++k) payload[k] = static_cast<uint8_t>(rnd());
    if (info.payloadType == 127 && len > 4 && rnd() % 2) {
      payload[0] |= 0x80;
      payload[2] &= 0xFC;
      payload[3] = static_cast<uint8_t>(rnd() % (len + 2));
    }
    neteq.RecIn(&info, payload.data(), static_cast<int16_t>(len), now);
    for (int step = 0; step < 2; ++step) {
      int16_t out[480];
      int n = -1;
      now += 10;
      if (neteq.RecOut10ms(out, &n, false, now, static_cast<int>(rnd() % 4 == 0 ? rnd() % 300 : 0), nullptr) == 0)
        ASSERT_TRUE(n == 80 || n == 160 || n == 320) << n;
      else
        ++refused;
    }
  }
  JitterAndLostStatistics jitter;
  AudioConcealmeantStatistics conceal;
  neteq.GetAudioJitterAndLossStat(jitter, conceal);
  EXPECT_GT(jitter.packetsReceived, 0);
  std::printf("decoded %u ms, accelerated %u ms, slowed %u ms, concealed %u ms, %d steps refused\n",
              conceal.decodedNormal, conceal.decodedAccelerate, conceal.decodedSlowDown, conceal.concealed, refused);
}

TEST(AudioDecodingModule, FramesAtTheAskedRate) {
  AudioDecodingModule* adm = AudioDecodingModule::CreateAudioDecodingModule(3);
  ASSERT_NE(adm, nullptr);
  AudioFrame frame;
  int delay = 0;
  struct Case {
    int asked, samples, rate;
  };
  for (const Case& c : {Case{-1, 160, 16000}, Case{16000, 160, 16000}, Case{48000, 480, 48000},
                        Case{8000, 80, 8000}}) {
    ASSERT_EQ(adm->GetPlayoutData10Ms(c.asked, frame, 10, 0, &delay), 0) << c.asked;
    EXPECT_EQ(frame.samples_per_channel_, c.samples);
    EXPECT_EQ(frame.sample_rate_hz_, c.rate);
    EXPECT_EQ(frame.num_channels_, 1);
    EXPECT_EQ(frame.id_, 3);
    EXPECT_EQ(frame.vad_activity_, AudioFrame::kVadActive);
  }
  EXPECT_EQ(adm->GetPlayoutData10Ms(96000, frame, 10, 0, &delay), -1);

  WebRtcRTPHeader header;
  header.header.payloadType = 0;
  header.header.ssrc = kSsrc;
  std::vector<uint8_t> payload(160, 0xFF);
  EXPECT_EQ(adm->OnReceivedRtpPayloadData2(payload.data(), -1, header, 0), -1);
  EXPECT_EQ(adm->OnReceivedRtpPayloadData2(payload.data(), 65536 + 160, header, 0), -1);
  EXPECT_EQ(adm->OnReceivedRtpPayloadData2(payload.data(), 160, header, 0), 0);
  JitterAndLostStatistics jitter;
  AudioConcealmeantStatistics conceal;
  adm->GetAudioJitterAndLossStat(jitter, conceal);
  EXPECT_EQ(jitter.packetsReceived, 1);
  adm->SetWarningTonePlayoutEnable(false);
  AudioDecodingModule::DestroyAudioDecodingModule(adm);
  AudioDecodingModule::DestroyAudioDecodingModule(nullptr);
}

}  // namespace
}  // namespace webrtc
