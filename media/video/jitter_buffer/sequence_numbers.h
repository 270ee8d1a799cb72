// Order of RTP sequence numbers, timestamps and picture ids as the video
// jitter buffer compares them: wrap-aware only near the wrap, so that a
// number far behind is not taken for one just ahead.
#ifndef MEDIA_VIDEO_JITTER_BUFFER_SEQUENCE_NUMBERS_H_
#define MEDIA_VIDEO_JITTER_BUFFER_SEQUENCE_NUMBERS_H_

#include <cstdint>

namespace webrtc {

// The later of two sequence numbers, -1 standing for none: a number of at
// most 254 is later than one above 65280 (wrapped); otherwise the larger.
int LatestSequenceNumber(int a, int b);

// a - b, counting across the wrap only between the same two ranges.
int SequenceNumberDiff(int a, int b);

// The later of two RTP timestamps: one at most 0xFFFE is later than one above
// 0xFFFF0000, and `wrapped` (when given) says so.
uint32_t LatestTimestamp(uint32_t a, uint32_t b, bool* wrapped);

// Whether picture id `candidate` follows `last` by `step`: 15-bit ids, but
// when the candidate is smaller and the last id at most 255 the sender
// counts in 7 bits.
bool PictureIdFollows(int candidate, int last, int step);

}  // namespace webrtc

#endif  // MEDIA_VIDEO_JITTER_BUFFER_SEQUENCE_NUMBERS_H_
