// The VP8 encoder over libvpx: one thread, real-time, constant bit rate,
// error resilient, key frames only when asked for (flag kEncodeKeyFrame).
//
// Owns the libvpx context, its image descriptor and the output buffer. Lives
// on the thread that drives it (checked in debug builds); the observer is
// called from inside Encode on that thread.
#ifndef MEDIA_VIDEO_CODEC_VP8_ENCODER_H_
#define MEDIA_VIDEO_CODEC_VP8_ENCODER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "base/threadcheck.h"
#include "codec/video_encoder.h"

namespace webrtc {

class VP8Encoder : public VideoEncoder {
 public:
  static constexpr int kDefaultSpeed = -6;
  static constexpr unsigned kMaxIntraBitratePct = 300;

  explicit VP8Encoder(VideoEncoderObserver& observer);
  ~VP8Encoder() override;
  VP8Encoder(const VP8Encoder&) = delete;
  VP8Encoder& operator=(const VP8Encoder&) = delete;

  // False for a zero width, height or frame rate, or when libvpx refuses the
  // configuration or a control. A second call re-creates the codec.
  bool InitVideoEncoder(const VideoEncoderParams& params, unsigned resetCount) override;
  // Nothing is encoded (kEncodeNothing) before a successful init, for a frame
  // that is not I420 of the initialised size with all its pixels, or when
  // libvpx fails or produces no picture.
  int Encode(int flags, VideoFrame& frame) override;
  // target = kbps, capped by the max kbps when that is not 0. False before
  // init, after a libvpx error, for fps 0 or when libvpx refuses the rates.
  bool SetRates(unsigned targetKbps, unsigned frameRate, unsigned fixedQp) override;

  unsigned TargetKbps() const { return targetKbps_; }
  unsigned FrameRate() const { return frameRate_; }
  int Speed() const { return speed_; }

  // libvpx encode flags for VideoEncodeFlag bits.
  static long VpxFlags(int flags);

 private:
  struct Codec;
  void Release();

  VideoEncoderObserver& observer_;
  unsigned maxKbps_ = 0;
  unsigned targetKbps_ = 0;
  unsigned frameRate_ = 0;
  bool initialised_ = false;
  // The current target reached libvpx.
  bool ratesApplied_ = false;
  int speed_ = kDefaultSpeed;
  unsigned tokenPartitions_ = 0;
  std::unique_ptr<Codec> codec_;
  std::vector<uint8_t> output_;
  RTPFragmentationHeader fragmentation_;
  talk_base::ThreadChecker thread_;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_CODEC_VP8_ENCODER_H_
