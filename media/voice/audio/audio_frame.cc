/*
 * Holds one block of samples with its format, and clears, copies or mixes such blocks. Sample
 * counts are checked against the buffer's capacity before samples are touched, and an operation
 * that is refused returns without reporting it.
 */
#include "audio/audio_frame.h"

#include <algorithm>
#include <cstring>

namespace webrtc {

AudioFrame::AudioFrame()
    : id_(-1), data_{}, samples_per_channel_(0), sample_rate_hz_(0), num_channels_(1),
      vad_activity_(kVadUnknown) {}

AudioFrame::~AudioFrame() = default;

bool AudioFrame::Fits(int samplesPerChannel, int channels) {
  if (samplesPerChannel < 0 || channels < 1) return false;
  // The product is taken in 64 bits because 65536 samples by 65536 channels would overflow an int
  // before the comparison.
  return static_cast<int64_t>(samplesPerChannel) * channels <= kMaxDataSizeSamples;
}

int AudioFrame::TotalSamples() const {
  return Fits(samples_per_channel_, num_channels_) ? samples_per_channel_ * num_channels_ : 0;
}

void AudioFrame::ResetAudioFrame(int id, uint32_t /*timestamp*/, int samplesPerChannel,
                                 int sampleRateHz, SpeechType /*speechType*/,
                                 VADActivity vadActivity, int channels) {
  id_ = id;
  sample_rate_hz_ = sampleRateHz;
  vad_activity_ = vadActivity;
  num_channels_ = channels;
  // A size that does not fit leaves an empty frame that still carries the new id, rate, activity
  // and channel count.
  if (!Fits(samplesPerChannel, channels)) {
    samples_per_channel_ = 0;
    return;
  }
  samples_per_channel_ = samplesPerChannel;
  std::memset(data_, 0, sizeof(int16_t) * samplesPerChannel * channels);
}

void AudioFrame::Mute() { std::memset(data_, 0, sizeof(int16_t) * TotalSamples()); }

void AudioFrame::CopyAudioFrame(const AudioFrame& src) {
  // Copying onto itself would give memcpy overlapping ranges; a source that does not fit leaves
  // this frame wholly unchanged.
  if (&src == this || !Fits(src.samples_per_channel_, src.num_channels_)) return;
  id_ = src.id_;
  sample_rate_hz_ = src.sample_rate_hz_;
  vad_activity_ = src.vad_activity_;
  samples_per_channel_ = src.samples_per_channel_;
  num_channels_ = src.num_channels_;
  std::memcpy(data_, src.data_, sizeof(int16_t) * src.TotalSamples());
}

void AudioFrame::AddAudioFrame(const AudioFrame& src, unsigned shift) {
  if (num_channels_ != src.num_channels_) return;
  if (!Fits(src.samples_per_channel_, src.num_channels_)) return;
  // Read before the sample count is taken over from the source, because the choice between copying
  // and mixing below depends on it.
  const bool empty = samples_per_channel_ == 0;
  if (!empty && src.samples_per_channel_ != 0 &&
      samples_per_channel_ != src.samples_per_channel_) {
    return;
  }
  if (empty) samples_per_channel_ = src.samples_per_channel_;
  // Active wins over unknown and unknown over passive, so the result is passive only when both
  // frames are.
  if (vad_activity_ == kVadActive || src.vad_activity_ == kVadActive) {
    vad_activity_ = kVadActive;
  } else if (vad_activity_ == kVadUnknown || src.vad_activity_ == kVadUnknown) {
    vad_activity_ = kVadUnknown;
  }
  const int total = TotalSamples();
  if (empty) {
    std::memcpy(data_, src.data_, sizeof(int16_t) * total);
    return;
  }
  // A 16-bit sample shifted by 15 or more is already 0 or -1.
  const unsigned s = std::min(shift, 15u);
  // The counts differ when the source is empty; then nothing is added, though the activity has
  // been merged.
  const int n = std::min(total, src.TotalSamples());
  for (int i = 0; i < n; ++i) {
    // The sum is formed as int and saturates: 30000 plus 10000 shifted by 1 is 35000, stored as
    // 32767.
    const int sum = data_[i] + (src.data_[i] >> s);
    data_[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
  }
}

}  // namespace webrtc
