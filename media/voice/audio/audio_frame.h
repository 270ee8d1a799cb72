// The unit of every audio path of the voice engine: a block (10 ms or more)
// of interleaved 16-bit PCM with its rate, channel count and voice activity.
//
// Every operation keeps samples per channel x channels within the sample
// array, whatever the caller asks: a count that does not fit is refused.
//
// Plain value type: a frame belongs to the thread that holds it.
#ifndef MEDIA_VOICE_AUDIO_AUDIO_FRAME_H_
#define MEDIA_VOICE_AUDIO_AUDIO_FRAME_H_

#include <cstdint>

namespace webrtc {

class AudioFrame {
 public:
  // Room for 40 ms of stereo at 48 kHz, counted over all channels.
  static constexpr int kMaxDataSizeSamples = 3840;

  enum VADActivity {
    kVadActive = 0,
    kVadPassive = 1,
    kVadUnknown = 2,
  };
  // Accepted by ResetAudioFrame for the callers' sake; a frame keeps none.
  enum SpeechType {
    kNormalSpeech = 0,
    kPLC = 1,
    kCNG = 2,
    kPLCCNG = 3,
    kUndefined = 4,
  };

  AudioFrame();
  virtual ~AudioFrame();
  AudioFrame(const AudioFrame&) = delete;
  AudioFrame& operator=(const AudioFrame&) = delete;

  // Stores id, rate, activity and channel count. When samplesPerChannel x
  // channels fits the sample array the count is kept and those samples are
  // zeroed; otherwise the frame holds 0 samples per channel. The timestamp
  // and speech type are not kept.
  void ResetAudioFrame(int id, uint32_t timestamp, int samplesPerChannel, int sampleRateHz,
                       SpeechType speechType, VADActivity vadActivity, int channels);
  // Zeroes the frame's samples.
  void Mute();
  // Copies id, rate, activity, counts and samples; nothing when `src` is
  // this frame or holds more samples than fit.
  void CopyAudioFrame(const AudioFrame& src);
  // Mixes `src` in, each of its samples shifted right by `shift` and the
  // sums saturated. Nothing when the channel counts differ or both frames
  // hold samples of different counts; an empty frame takes a copy of src's
  // samples.
  void AddAudioFrame(const AudioFrame& src, unsigned shift);

  // Samples per channel x channels, the samples the frame holds.
  int TotalSamples() const;

  int id_;
  int16_t data_[kMaxDataSizeSamples];
  int samples_per_channel_;
  int sample_rate_hz_;
  int num_channels_;
  int vad_activity_;

 private:
  static bool Fits(int samplesPerChannel, int channels);
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_AUDIO_AUDIO_FRAME_H_
