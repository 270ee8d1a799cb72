// VP8 pictures through libvpx, post-processing off. A picture libvpx finds
// corrupted asks for a key frame.
#ifndef MEDIA_VIDEO_DECODER_VP8_DECODER_H_
#define MEDIA_VIDEO_DECODER_VP8_DECODER_H_

#include <vpx/vpx_decoder.h>

#include "decoder/video_decoder.h"

namespace webrtc {

class VP8Decoder : public VideoDecoder {
 public:
  VP8Decoder() = default;
  ~VP8Decoder() override;
  VP8Decoder(const VP8Decoder&) = delete;
  VP8Decoder& operator=(const VP8Decoder&) = delete;

  bool InitVideoDecoder() override;
  bool Decode(const EncodedImage& frame, VideoFrame** out, DecodedFrameInfo* info,
              const RTPFragmentationHeader* fragmentation) override;
  void release();

 private:
  bool initialised_ = false;
  bool haveContext_ = false;
  vpx_codec_ctx_t context_{};
  VideoFrame output_;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_DECODER_VP8_DECODER_H_
