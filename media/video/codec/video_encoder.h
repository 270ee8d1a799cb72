// The interface between the generic encoder and a video codec. Every codec
// takes I420 frames, honours the same flag bits for key frames and
// references, and reports each encoded picture to its observer.
//
// A codec object is driven from one thread (the generic encoder's); the
// observer is called on that thread from inside Encode unless the codec says
// otherwise. No exception leaves these operations.
#ifndef MEDIA_VIDEO_CODEC_VIDEO_ENCODER_H_
#define MEDIA_VIDEO_CODEC_VIDEO_ENCODER_H_

#include <cstdint>

#include "encoded/rtp_video_type_header.h"
#include "frame/video_frame.h"
#include "transport/rtp_rtcp/fragmentation_header.h"

namespace webrtc {

// CPU use of a codec: the more negative, the faster (and coarser) it codes.
using VideoCodecComplexity = int;

// Flag bits of VideoEncoder::Encode, chosen by the reference picture
// selection of the generic encoder.
enum VideoEncodeFlag : int {
  kEncodeKeyFrame = 1 << 0,
  kEncodeForceGolden = 1 << 1,
  kEncodeForceAltRef = 1 << 2,
  kEncodeNoRefLast = 1 << 3,
  kEncodeNoRefGolden = 1 << 4,
  kEncodeNoRefAltRef = 1 << 5,
  kEncodeNoUpdateLast = 1 << 6,
  kEncodeNoUpdateGolden = 1 << 7,
  kEncodeNoUpdateAltRef = 1 << 8,
};

// Encode's results.
enum VideoEncodeResult : int {
  kEncodeDelivered = 0,  // an encoded picture went to the observer
  kEncodeNothing = 1,    // none did
};

struct VideoEncoderParams {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t frameRate = 0;
  uint32_t maxKbps = 0;
  uint8_t denoise = 0;
  VideoCodecComplexity complexity = 0;
  uint8_t recordingMode = 0;
};

struct EncodedFramePrms {
  uint32_t width = 0;
  uint32_t height = 0;
  // RTP timestamp of the source frame.
  uint32_t timeStamp = 0;
  // kVideoFrameKey, kVideoFrameDelta or kVideoFrameRecovery.
  int32_t frameType = kVideoFrameDelta;
  // The picture is not kept as a reference.
  uint8_t temporalFlag = 0;
  // Degrees clockwise the picture must turn to be upright.
  int32_t rotation = 0;
  // The picture was coded with kEncodeForceGolden.
  uint8_t golden = 0;
  // Time the codec spent on the picture (codecs that measure it).
  uint32_t encodeDurationMs = 0;
};

class VideoEncoderObserver {
 public:
  virtual ~VideoEncoderObserver() = default;
  // data and fragmentation are valid only during the call.
  virtual void VideoEncoder_FrameReady(const EncodedFramePrms& prms, void* data, unsigned length,
                                       RTPFragmentationHeader* fragmentation) = 0;
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  virtual bool InitVideoEncoder(const VideoEncoderParams& params, unsigned resetCount) = 0;
  // flags: VideoEncodeFlag bits. Returns a VideoEncodeResult.
  virtual int Encode(int flags, VideoFrame& frame) = 0;
  virtual bool SetRates(unsigned targetKbps, unsigned frameRate, unsigned fixedQp) = 0;
  virtual void SetVideoCodecComplexity(VideoCodecComplexity complexity) {}

  // The codecs read the planes straight from the frame: it must hold a whole
  // I420 picture of the size the codec was made for.
  static bool HoldsI420(const VideoFrame& frame, uint32_t width, uint32_t height) {
    return (frame.Type() == kVideoI420 || frame.Type() == kVideoIYUV) && frame.Width() == width &&
           frame.Height() == height && frame.Buffer() != nullptr &&
           frame.Length() >= CalcBufferSize(kVideoI420, width, height);
  }

  // Rotation of an encoded picture: the frame's rotation plus its face
  // angle, which counts the other way for a camera at the back.
  static int EncodedRotation(const VideoFrame& frame) {
    int face = frame.FaceAngle() % 360;
    if (frame.Location() == kVideoCaptureLocationBack) face = (360 - face) % 360;
    return (face + frame.Rotation()) % 360;
  }
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_CODEC_VIDEO_ENCODER_H_
