/*
 * Feeds one audio track of a muxer from 10 ms blocks. Init adds the track and sizes the buffers,
 * PushFrame10ms appends each converted block to input_, and EncodeFrames takes whole encoder
 * frames from its front and leaves the rest for the next block. The decoder configuration must
 * reach the muxer before the first sample does.
 */
#include "mp4/mp4_encoder_aac.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "coding/acm_resampler.h"
#include "faac/faac_encoder.h"

namespace voip2 {

std::unique_ptr<Mp4EncoderAAC> Mp4EncoderAAC::CreateMp4EncoderAAC(MP4E_mux_t* mux) {
  if (!mux) return nullptr;
  std::unique_ptr<Mp4EncoderAAC> encoder(new (std::nothrow) Mp4EncoderAAC(mux));
  // A failed Init deletes the encoder here, but a track it had already added stays in the muxer,
  // which leaves tracks without samples out of the index.
  if (!encoder || !encoder->Init()) return nullptr;
  return encoder;
}

Mp4EncoderAAC::Mp4EncoderAAC(MP4E_mux_t* mux) : mux_(mux) {}

Mp4EncoderAAC::~Mp4EncoderAAC() {
  if (faac_) faacEncClose(faac_);
}

bool Mp4EncoderAAC::Init() {
  const MP4E_track_desc desc = {0x40, {'u', 'n', 'd', 0}, MP4E_KIND_AUDIO, kRateHz, 1024, 1, 0};
  track_ = MP4E__add_track(mux_, &desc);
  if (track_ < 0) return false;
  resampler_.reset(new (std::nothrow) webrtc::ACMResampler);
  if (!resampler_) return false;
  faac_ = faacEncOpen(kRateHz, 1, &samplesPerFrame_, &maxOutputBytes_);
  if (!faac_ || samplesPerFrame_ == 0) return false;
  output_.resize(maxOutputBytes_);
  // EncodeFrames leaves at most samplesPerFrame_ samples behind, so one more block fits: 1024 +
  // 480 = 1504.
  input_.resize(samplesPerFrame_ + kMaxBlock);
  faacEncConfigurationPtr config = faacEncGetCurrentConfiguration(faac_);
  if (!config) return false;
  config->mpegVersion = MPEG4;
  config->aacObjectType = LOW;
  config->allowMidside = 0;
  config->useLfe = 0;
  config->useTns = 0;
  config->bitRate = kBitRate;
  config->outputFormat = RAW_STREAM;
  config->inputFormat = FAAC_INPUT_16BIT;
  if (!faacEncSetConfiguration(faac_, config)) return false;
  return agc_adaptive_init(&agc_, kMaxGainDb, static_cast<int>(kRateHz)) == AGC_ADAPTIVE_OK;
}

void Mp4EncoderAAC::PushFrame10ms(const int16_t* samples, unsigned count, unsigned channels, unsigned rate) {
  if (!samples || count == 0 || count > kMaxBlock || channels < 1 || channels > 2) return;
  int16_t mono[kMaxBlock];
  for (unsigned i = 0; i < count; ++i) {
    // The sum is made in int, so two samples of 32767 give 65534 and, halved, 32767 without
    // overflow.
    mono[i] = channels == 2 ? static_cast<int16_t>((samples[2 * i] + samples[2 * i + 1]) >> 1) : samples[i];
  }
  int16_t resampled[webrtc::ACMResampler::kMaxOutPerChannel];
  const int n = resampler_->Resample10Msec(mono, static_cast<int>(rate), resampled, static_cast<int>(kRateHz), 1);
  if (n < 0 || inputCount_ + static_cast<size_t>(n) > input_.size()) return;
  std::memcpy(input_.data() + inputCount_, resampled, static_cast<size_t>(n) * sizeof(int16_t));
  inputCount_ += static_cast<size_t>(n);
  EncodeFrames();
}

void Mp4EncoderAAC::EncodeFrames() {
  // A frame is taken once more than a full one is waiting: blocks of 480 add up to 480, 960, 1440,
  // and taking 1024 leaves 416.
  while (inputCount_ > samplesPerFrame_) {
    agc_adaptive_run(&agc_, input_.data(), static_cast<int>(samplesPerFrame_));
    // The cast only suits the call's signature; FAAC_INPUT_16BIT, set in Init, makes the encoder
    // read 16-bit samples.
    const int bytes = faacEncEncode(faac_, reinterpret_cast<int*>(input_.data()),
                                    static_cast<unsigned>(samplesPerFrame_), output_.data(),
                                    static_cast<unsigned>(output_.size()));
    inputCount_ -= samplesPerFrame_;
    std::memmove(input_.data(), input_.data() + samplesPerFrame_, inputCount_ * sizeof(int16_t));
    if (!dsiSet_) {
      unsigned char* dsi = nullptr;
      unsigned long size = 0;
      // Without it the track cannot be decoded: this frame is lost and the
      // next block asks again.
      if (faacEncGetDecoderSpecificInfo(faac_, &dsi, &size) != 0 || !dsi) return;
      dsiSet_ = MP4E__set_dsi(mux_, track_, dsi, static_cast<int>(size)) == MP4E_OK;
      std::free(dsi);
      if (!dsiSet_) return;
    }
    // The encoder returns 0 while it is still buffering input and a negative value on error;
    // neither becomes a sample. A frame of 1024 lasts about 21.3 ms at 48 kHz.
    if (bytes > 0) {
      MP4E__put_sample(mux_, track_, output_.data(), bytes, static_cast<int>(samplesPerFrame_),
                       MP4E_SAMPLE_RANDOM_ACCESS);
    }
  }
}

}  // namespace voip2
