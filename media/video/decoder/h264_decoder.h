// H.264 pictures through the platform's baseline decoder. The frame holds
// the RTP payloads of one picture, each behind a two-byte big-endian length;
// they are depacketised here and decoded one NAL unit at a time. A sequence
// parameter set different from the last one restarts the platform decoder.
// A stream error (or a unit the depacketiser cannot rebuild) fails the frame
// and asks for a key frame.
#ifndef MEDIA_VIDEO_DECODER_H264_DECODER_H_
#define MEDIA_VIDEO_DECODER_H264_DECODER_H_

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "decoder/h264_rtp2nal.h"
#include "decoder/video_decoder.h"
#include "h264swdec/h264swdec.h"

namespace webrtc {

class H264Decoder : public VideoDecoder {
 public:
  // Sets kept for comparison are at most this long.
  static constexpr int kMaxSpsBytes = 100;

  H264Decoder() = default;
  ~H264Decoder() override;
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  bool InitVideoDecoder() override;
  bool Decode(const EncodedImage& frame, VideoFrame** out, DecodedFrameInfo* info,
              const RTPFragmentationHeader* fragmentation) override;
  void release();

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  // One NAL unit; true when it completed a picture.
  bool DecodeNal(const uint8_t* nal, uint32_t length, uint32_t timestamp, DecodedFrameInfo* info);
  bool CopyPicture(const H264SwDecPicture& picture, const H264SwDecInfo& size, uint32_t timestamp);

  bool initialised_ = false;
  VideoFrame output_;
  H264SwDecInst instance_ = nullptr;
  uint32_t initFlag_ = 0;
  std::unique_ptr<uint8_t, Free> nal_;
  uint32_t nalCapacity_ = 0;
  uint8_t sps_[kMaxSpsBytes] = {};
  int spsLength_ = 0;
  bool streamError_ = false;
  H264Rtp2Nal depacketiser_;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_DECODER_H264_DECODER_H_
