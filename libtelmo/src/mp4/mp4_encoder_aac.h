// The audio track of one MP4 recording: 10 ms blocks of any rate are mixed
// to mono, resampled to 48 kHz, lifted by the adaptive gain and encoded to
// AAC-LC (128 kbit/s, raw frames of 1024 samples), each frame a sample of
// the track it adds to the muxer.
//
// Lives on the recording writer's thread ("m.mp4async"); one per file. Owns
// the AAC encoder, the resampler and its buffers; the muxer is the
// writer's and must outlive it. Frames still inside the encoder when it is
// destroyed are not written.
#ifndef LIBTELMO_SRC_MP4_MP4_ENCODER_AAC_H_
#define LIBTELMO_SRC_MP4_MP4_ENCODER_AAC_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/agc_adaptive.h"
#include "mp4/mp4mux.h"

namespace webrtc {
class ACMResampler;
}

namespace voip2 {

class Mp4EncoderAAC {
 public:
  static constexpr unsigned kRateHz = 48000;
  static constexpr unsigned long kBitRate = 128000;
  static constexpr int kMaxGainDb = 20;
  // The most samples per channel one 10 ms block may carry (48 kHz).
  static constexpr unsigned kMaxBlock = 480;

  // Null when the track or any part of the encoder cannot be made.
  static std::unique_ptr<Mp4EncoderAAC> CreateMp4EncoderAAC(MP4E_mux_t* mux);
  virtual ~Mp4EncoderAAC();
  Mp4EncoderAAC(const Mp4EncoderAAC&) = delete;
  Mp4EncoderAAC& operator=(const Mp4EncoderAAC&) = delete;

  // count samples per channel (at most kMaxBlock), interleaved when
  // channels is 2, 10 ms at `rate`. A block that cannot be taken (another
  // shape, a failed resampling) is dropped.
  void PushFrame10ms(const int16_t* samples, unsigned count, unsigned channels, unsigned rate);

  int track() const { return track_; }

 private:
  explicit Mp4EncoderAAC(MP4E_mux_t* mux);
  bool Init();
  void EncodeFrames();

  MP4E_mux_t* mux_;
  int track_ = -1;
  std::unique_ptr<webrtc::ACMResampler> resampler_;
  void* faac_ = nullptr;
  unsigned long samplesPerFrame_ = 0;
  unsigned long maxOutputBytes_ = 0;
  std::vector<uint8_t> output_;
  // samplesPerFrame_ + kMaxBlock samples of 48 kHz mono.
  std::vector<int16_t> input_;
  size_t inputCount_ = 0;
  agc_adaptive_state agc_{};
  bool dsiSet_ = false;
};

}  // namespace voip2

#endif  // LIBTELMO_SRC_MP4_MP4_ENCODER_AAC_H_
