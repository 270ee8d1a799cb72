// The media the pair tool sends and the capture checker expects: every
// packet can be rebuilt from its SSRC, its sequence number and the counter
// in its first payload bytes, so a receiver (or a checker reading a
// capture) can tell a genuine packet from anything else byte for byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace media_pattern {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kAudioPt = 111;
constexpr uint8_t kVideoPt = 120;

inline void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
inline uint32_t get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void fill(Bytes* p, size_t from, uint32_t ssrc, uint32_t counter) {
  for (size_t i = from; i < p->size(); ++i)
    (*p)[i] = uint8_t(ssrc * 31 + counter * 7 + i * 13);
}

// RTP: mostly voice-sized, every tenth packet video-sized.
inline Bytes rtp(uint32_t ssrc, bool video, uint32_t counter, uint16_t seq) {
  size_t payload = counter % 10 == 9 ? 1000 : 160;
  Bytes p(12 + payload);
  p[0] = 0x80;
  p[1] = video ? kVideoPt : kAudioPt;
  p[2] = uint8_t(seq >> 8);
  p[3] = uint8_t(seq);
  put32(&p[4], counter * 160);
  put32(&p[8], ssrc);
  put32(&p[12], counter);
  fill(&p, 16, ssrc, counter);
  return p;
}

// A sender report; video RTCP travels with bit 7 of its type cleared.
inline Bytes rtcp(uint32_t ssrc, bool video, uint32_t counter) {
  Bytes p(8 + 24);
  p[0] = 0x80;
  p[1] = video ? (200 & 0x7F) : 200;
  p[2] = 0;
  p[3] = uint8_t(p.size() / 4 - 1);
  put32(&p[4], ssrc);
  put32(&p[8], counter);
  fill(&p, 12, ssrc, counter);
  return p;
}

inline bool isRtcp(uint8_t byte1) {
  uint8_t t = byte1 & 0x7F;
  return t >= 64 && t <= 95 && t != 69;
}

// True when `p` is exactly a packet this pattern makes.
inline bool genuine(const uint8_t* data, size_t length) {
  if (length < 12)
    return false;
  Bytes want;
  if (isRtcp(data[1])) {
    want = rtcp(get32(data + 4), data[1] == (200 & 0x7F), get32(data + 8));
  } else {
    if (length < 16)
      return false;
    want = rtp(get32(data + 8), (data[1] & 0x7F) == kVideoPt, get32(data + 12), uint16_t((data[2] << 8) | data[3]));
  }
  return want.size() == length && std::equal(want.begin(), want.end(), data);
}

}  // namespace media_pattern
