// The H.264 encoder behind the engine's encoder interface: the engine's own
// encoder (one layer, two long-term frames) with its slice-thread pool, the
// flag bits mapped to reference and store slots, two alternating temporal
// layers and a byte target per frame.
//
// Owns the encoder's state and work blocks and the worker pool (closed on
// destruction). Lives on the thread that drives it (checked in debug
// builds); the observer is called from inside Encode on that thread with
// the Annex B picture and no fragmentation header.
#ifndef MEDIA_VIDEO_CODEC_H264_ENCODER_H_
#define MEDIA_VIDEO_CODEC_H264_ENCODER_H_

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/threadcheck.h"
#include "codec/video_encoder.h"
#include "h264e/h264e.h"
#include "h264e/h264e_threads.h"

namespace webrtc {

class H264Encoder : public VideoEncoder {
 public:
  static constexpr int kDefaultSpeed = 3;
  static constexpr unsigned kDefaultFrameRate = 30;
  static constexpr int kQpMin = 16;
  static constexpr int kQpMax = 36;
  static constexpr int kLongTermFrames = 2;
  // Speed of recording mode.
  static constexpr int kRecordingSpeed = 9;

  explicit H264Encoder(VideoEncoderObserver& observer);
  ~H264Encoder() override;
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  // False for a zero width or height, a size the encoder refuses (odd), or
  // when memory or the worker pool cannot be had (nothing is kept then). A
  // frame rate of 0 counts as 30. A second call starts a new stream.
  bool InitVideoEncoder(const VideoEncoderParams& params, unsigned resetCount) override;
  // kEncodeNothing before a successful init, for a frame that is not I420 of
  // the initialised size with all its pixels, or when the encoder refuses
  // the frame. The frame's planes hold the reconstruction afterwards when
  // the size is a multiple of 16.
  int Encode(int flags, VideoFrame& frame) override;
  // False before init or for 0 kbps or 0 fps; the target is capped by the
  // max kbps. A fixed QP other than 0 pins the quantiser.
  bool SetRates(unsigned targetKbps, unsigned frameRate, unsigned fixedQp) override;
  void SetVideoCodecComplexity(VideoCodecComplexity complexity) override;

  // -16..-10 → 7, -9 → 6, ... -4 → 1, -3..-1 → 0, anything else → 3.
  static int SpeedForComplexity(VideoCodecComplexity complexity);
  // Slice threads for a picture size and rate on `cores` processors of
  // `mhz`: min(trunc(x² + 0.5) + 1, min(cores − 1, 4)) with
  // x = w·h·fps·250e-6 / mhz, and 1 when that is 0 or cores or mhz is 0.
  static int ThreadCount(unsigned width, unsigned height, unsigned fps, uint32_t cores, uint32_t mhz);

  int Threads() const { return config_.thread_count; }
  int Speed() const { return speed_; }
  unsigned TargetKbps() const { return targetKbps_; }
  // The controls the last Encode handed to the encoder.
  const H264E_frame_control& LastFrameControl() const { return control_; }
  const H264E_config& Config() const { return config_; }

 private:
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  void Release();
  // Fills control_ for the flag bits; true when the picture is not kept and
  // carries the temporal flag.
  bool ChooseSlots(int flags);

  VideoEncoderObserver& observer_;
  bool initialised_ = false;
  unsigned width_ = 0;
  unsigned height_ = 0;
  unsigned maxKbps_ = 0;
  unsigned targetKbps_ = 0;
  unsigned frameRate_ = kDefaultFrameRate;
  unsigned fixedQp_ = 0;
  int speed_ = kDefaultSpeed;
  bool recordingMode_ = false;
  bool forceKey_ = false;
  // Temporal layers: a two-parity counter and the two stored slot numbers.
  unsigned parity_ = 0;
  int storedSlot_[2] = {0, 0};
  bool longTerm0_ = false;
  bool longTerm1_ = false;
  std::unique_ptr<uint8_t, Free> state_;
  std::unique_ptr<uint8_t, Free> work_;
  h264e_worker_t* pool_ = nullptr;
  H264E_config config_{};
  H264E_frame_control control_{};
  talk_base::ThreadChecker thread_;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_CODEC_H264_ENCODER_H_
