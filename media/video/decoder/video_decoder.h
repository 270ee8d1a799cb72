// The interface between the decoder host and a video codec's decoder: one
// encoded frame in (as the jitter buffer assembled it), at most one I420
// picture out. The picture belongs to the decoder and stays valid until the
// next Decode. A decoder is used by one thread (the host's "v.dec").
#ifndef MEDIA_VIDEO_DECODER_VIDEO_DECODER_H_
#define MEDIA_VIDEO_DECODER_VIDEO_DECODER_H_

#include <cstdint>

#include "encoded/encoded_frame.h"
#include "frame/video_frame.h"

namespace webrtc {

struct DecodedFrameInfo {
  // The stream is damaged: only a key frame can repair it.
  bool keyFrameRequest = false;
  // The H.264 platform decoder's picture information: IDR flag and the
  // count of damaged macroblocks (not read by the receive path).
  uint32_t info1 = 0;
  uint32_t info2 = 0;
};

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;
  // Starts from scratch; false when the codec cannot be had.
  virtual bool InitVideoDecoder() = 0;
  // True when the frame was taken; `*out` is the picture it completed, or
  // null when it completed none.
  virtual bool Decode(const EncodedImage& frame, VideoFrame** out, DecodedFrameInfo* info,
                      const RTPFragmentationHeader* fragmentation) = 0;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_DECODER_VIDEO_DECODER_H_
