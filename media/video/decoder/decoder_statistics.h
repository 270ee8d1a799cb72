// A video channel's decoder statistics: kept by the decoder host and
// reported, with the channel's jitter statistics, to the call statistics.
#ifndef MEDIA_VIDEO_DECODER_DECODER_STATISTICS_H_
#define MEDIA_VIDEO_DECODER_DECODER_STATISTICS_H_

#include <cstdint>

namespace webrtc {

// Seven counters in this order; decode time and interval are sums while
// collected and averages when read.
struct VideoDecoderStatistics {
  uint32_t framesDecoded = 0;
  uint32_t maxDecodeMs = 0;
  uint32_t decodeMs = 0;
  uint32_t maxIntervalMs = 0;  // between the starts of two successive decodes
  uint32_t intervalMs = 0;
  uint32_t prevStartMs = 0;  // 0: none
  uint32_t startMs = 0;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_DECODER_DECODER_STATISTICS_H_
