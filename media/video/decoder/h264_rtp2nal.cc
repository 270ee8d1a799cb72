/*
 * Rebuilds NAL units from one RTP payload at a time. The caller resets once per frame, calls init
 * for each payload, then calls make_nal until it returns 0 or an error. The state in H264Rtp2Nal
 * carries the read position within a payload and, across payloads, the write position of a
 * fragmented unit, so the caller must keep passing the same dst until that unit ends.
 */
#include "decoder/h264_rtp2nal.h"

#include <cstring>

namespace webrtc {
namespace {

constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;

}  // namespace

void H264Rtp2Nal_reset(H264Rtp2Nal* d) {
  d->aggregation = false;
  d->cur = d->end = nullptr;
  d->fuPos = 0;
}

// Leaves fuPos alone, which is what lets a fragmented unit continue in the next payload.
void H264Rtp2Nal_init(H264Rtp2Nal* d, const uint8_t* payload, int length) {
  d->aggregation = false;
  d->cur = payload;
  d->end = payload + (length > 0 ? length : 0);
}

int H264Rtp2Nal_split(H264Rtp2Nal* d, uint8_t* dst, int capacity) {
  const long left = d->end - d->cur;
  if (left < 2) {
    d->cur = d->end;
    return 0;
  }
  const int n = (d->cur[0] << 8) | d->cur[1];
  // An empty or overlong entry ends the payload quietly with 0, not with an error; units already
  // returned stay valid.
  if (n == 0 || n + 2 > left) {
    d->cur = d->end;
    return 0;
  }
  if (n > capacity) return kH264Rtp2NalError;
  std::memcpy(dst, d->cur + 2, static_cast<size_t>(n));
  d->cur += 2 + n;
  return n;
}

int H264Rtp2Nal_make_nal(H264Rtp2Nal* d, uint8_t* dst, int capacity) {
  if (d->aggregation) return H264Rtp2Nal_split(d, dst, capacity);
  if (d->cur >= d->end) return 0;
  const uint8_t type = d->cur[0] & 0x1F;
  const long length = d->end - d->cur;
  if (type == kFuA) {
    if (length < 2) return kH264Rtp2NalError;
    const uint8_t indicator = d->cur[0], header = d->cur[1];
    if (header & kFuStart) {
      if (capacity < 1) return kH264Rtp2NalError;
      // Rebuilds the NAL header from the importance bits of the indicator and the type in the FU
      // header: 7C and 85 give 65, an IDR slice.
      dst[0] = static_cast<uint8_t>((indicator & 0x60) | (header & 0x1F));
      d->fuPos = 1;
    } else if (d->fuPos == 0) {
      // The start fragment was lost: nothing to append to.
      d->cur = d->end;
      return kH264Rtp2NalError;
    }
    const long body = length - 2;
    if (body > capacity - d->fuPos) return kH264Rtp2NalError;
    std::memcpy(dst + d->fuPos, d->cur + 2, static_cast<size_t>(body));
    d->fuPos += static_cast<int>(body);
    d->cur = d->end;
    // Without the end bit the unit is still open: 0 is returned and fuPos keeps the place for the
    // next fragment.
    if (!(header & kFuEnd)) return 0;
    const int n = d->fuPos;
    d->fuPos = 0;
    return n;
  }
  // An unfinished fragmented unit is abandoned by any other packet.
  d->fuPos = 0;
  if (type == kStapA) {
    d->aggregation = true;
    // Skips the STAP-A header byte; later calls go directly to the next length-prefixed unit.
    d->cur++;
    return H264Rtp2Nal_split(d, dst, capacity);
  }
  if (length > capacity) return kH264Rtp2NalError;
  std::memcpy(dst, d->cur, static_cast<size_t>(length));
  d->cur = d->end;
  return static_cast<int>(length);
}

}  // namespace webrtc
