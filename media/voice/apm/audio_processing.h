// The voice engine's audio processing module: echo cancellation (desktop and
// mobile cancellers), noise suppression, gain control, high-pass filter,
// voice activity detection and, as the last capture stage, the voice effects.
// The signal processing is the system's audio processing library; this class
// is the engine's face of it, with the settings the engine reads back and the
// few switches the library lacks:
// - the processing rate and channel counts are settings of the module; every
//   captured block must come at the module's rate (10 ms), and its channel
//   count becomes the module's output count;
// - the echo canceller's device sample rate is kept, not used (the library
//   aligns the streams itself);
// - the gain control's digital stage can be switched off (used while several
//   peers are mixed): the compression gain and limiter then act as 0 dB and
//   off, and the configured values return when the stage is switched on;
// - the high-pass filter's second switch is kept, not used.
//
// Thread-safe: the engine worker changes settings while the recording thread
// processes captured blocks and the playout thread analyses the far end; one
// lock serialises them. Owned by the voice engine (capture side) or by a voice
// channel (its far-end instance).
//
// The library shares its namespace and many class names with the engine, so
// this header includes nothing of either, and binaries that link this module
// keep the engine's symbols to themselves (see the build file).
#ifndef MEDIA_VOICE_APM_AUDIO_PROCESSING_H_
#define MEDIA_VOICE_APM_AUDIO_PROCESSING_H_

#include <cstdint>
#include <memory>

namespace webrtc {
namespace voe {

class AudioProcessing {
 public:
  enum Error {
    kNoError = 0,
    kUnspecifiedError = -1,
    kCreationFailedError = -2,
    kUnsupportedFunctionError = -4,
    kNullPointerError = -5,
    kBadParameterError = -6,
    kBadSampleRateError = -7,
    kBadDataLengthError = -8,
    kBadNumberChannelsError = -9,
    kFileError = -10,
    kStreamParameterNotSetError = -11,
    kNotEnabledError = -12,
  };
  // The voice-activity decision of a processed block, numbered as the audio
  // frame's field.
  enum VadDecision { kVadActive = 0, kVadPassive = 1, kVadUnknown = 2 };

  struct Statistic {
    int instant = 0;
    int average = 0;
    int maximum = 0;
    int minimum = 0;
  };

  class EchoCancellation {
   public:
    enum SuppressionLevel { kLowSuppression = 0, kModerateSuppression = 1, kHighSuppression = 2 };
    struct Metrics {
      Statistic residual_echo_return_loss;
      Statistic echo_return_loss;
      Statistic echo_return_loss_enhancement;
      Statistic a_nlp;
    };
    int Enable(bool enable);
    bool is_enabled() const;
    int set_device_sample_rate_hz(int rate);
    int device_sample_rate_hz() const;
    int enable_drift_compensation(bool enable);
    bool is_drift_compensation_enabled() const;
    int set_stream_drift_samples(int drift);
    int set_suppression_level(SuppressionLevel level);
    SuppressionLevel suppression_level() const;
    // Delay adaptation: the canceller estimates the echo delay itself.
    int enable_delay_adaptation(bool enable);
    bool is_delay_adaptation_enabled() const;
    int enable_metrics(bool enable);
    bool are_metrics_enabled() const;
    int GetMetrics(Metrics* metrics);
    int enable_delay_logging(bool enable);
    bool is_delay_logging_enabled() const;
    int GetDelayMetrics(int* median, int* std);

   private:
    friend class AudioProcessing;
    explicit EchoCancellation(AudioProcessing* owner) : owner_(owner) {}
    AudioProcessing* owner_;
  };

  class EchoControlMobile {
   public:
    enum RoutingMode {
      kQuietEarpieceOrHeadset = 0,
      kEarpiece = 1,
      kLoudEarpiece = 2,
      kSpeakerphone = 3,
      kLoudSpeakerphone = 4,
    };
    int Enable(bool enable);
    bool is_enabled() const;
    int set_routing_mode(RoutingMode mode);
    RoutingMode routing_mode() const;
    int enable_comfort_noise(bool enable);
    bool is_comfort_noise_enabled() const;

   private:
    friend class AudioProcessing;
    explicit EchoControlMobile(AudioProcessing* owner) : owner_(owner) {}
    AudioProcessing* owner_;
  };

  class GainControl {
   public:
    enum Mode { kAdaptiveAnalog = 0, kAdaptiveDigital = 1, kFixedDigital = 2 };
    int Enable(bool enable);
    bool is_enabled() const;
    int set_mode(Mode mode);
    Mode mode() const;
    // The microphone level (0..255) before the next block; after it, the
    // level the gain control wants.
    int set_stream_analog_level(int level);
    int stream_analog_level() const;
    bool stream_is_saturated() const;
    int set_target_level_dbfs(int level);
    int target_level_dbfs() const;
    int set_compression_gain_db(int gain);
    int compression_gain_db() const;
    int enable_limiter(bool enable);
    bool is_limiter_enabled() const;
    int enable_digital_agc(bool enable);
    bool is_digital_agc_enabled() const;

   private:
    friend class AudioProcessing;
    explicit GainControl(AudioProcessing* owner) : owner_(owner) {}
    AudioProcessing* owner_;
  };

  class HighPassFilter {
   public:
    int Enable(bool enable, bool second);
    bool is_enabled() const;

   private:
    friend class AudioProcessing;
    explicit HighPassFilter(AudioProcessing* owner) : owner_(owner) {}
    AudioProcessing* owner_;
  };

  class NoiseSuppression {
   public:
    enum Level { kLow = 0, kModerate = 1, kHigh = 2, kVeryHigh = 3 };
    int Enable(bool enable);
    bool is_enabled() const;
    int set_level(Level level);
    Level level() const;

   private:
    friend class AudioProcessing;
    explicit NoiseSuppression(AudioProcessing* owner) : owner_(owner) {}
    AudioProcessing* owner_;
  };

  class VoiceDetection {
   public:
    enum Likelihood { kVeryLowLikelihood = 0, kLowLikelihood = 1, kModerateLikelihood = 2, kHighLikelihood = 3 };
    int Enable(bool enable);
    bool is_enabled() const;
    int set_likelihood(Likelihood likelihood);
    Likelihood likelihood() const;

   private:
    friend class AudioProcessing;
    explicit VoiceDetection(AudioProcessing* owner) : owner_(owner) {}
    AudioProcessing* owner_;
  };

  // The voice changer: three effect slots and a pitch factor, applied to
  // every processed block while enabled.
  class AudioEffect {
   public:
    int Enable(bool enable);
    bool is_enabled() const;
    // False (nothing changed) for a slot outside 0..2 or a pitch outside
    // (0.01, 100].
    bool SetEffect(int slot, int32_t effect);
    bool SetPitch(float pitch);

   private:
    friend class AudioProcessing;
    explicit AudioEffect(AudioProcessing* owner) : owner_(owner) {}
    AudioProcessing* owner_;
  };

  // Null when the library cannot make an instance.
  static std::unique_ptr<AudioProcessing> CreateAudioProcessing(int id);
  ~AudioProcessing();
  AudioProcessing(const AudioProcessing&) = delete;
  AudioProcessing& operator=(const AudioProcessing&) = delete;

  // 8000, 16000, 32000 or 48000 Hz.
  int set_sample_rate_hz(int rate);
  int sample_rate_hz() const;
  // 1 or 2 each, output not more than input.
  int set_num_channels(int input, int output);
  int num_input_channels() const;
  int num_output_channels() const;
  int set_num_reverse_channels(int channels);
  int num_reverse_channels() const;
  int set_stream_delay_ms(int delay);

  // Processes one captured 10 ms block in place: `*channels` interleaved
  // channels of `samples_per_channel` samples at `sample_rate_hz`, which
  // must be the module's rate and input channel count. On return the block
  // holds the module's output channel count (written to `*channels`) and,
  // with voice detection on, `*vad` the decision (else kVadUnknown).
  int ProcessCapturedStream(int16_t* audio, int samples_per_channel, int sample_rate_hz, int* channels, int* vad);
  // The far-end signal the echo canceller removes: one 10 ms block, mono or
  // interleaved stereo, at any of the four rates.
  int AnalyzeReverseStream10ms(const int16_t* audio, int samples_per_channel, int sample_rate_hz, int channels);

  int StartDebugRecording(const char* file_name);
  int StopDebugRecording();

  EchoCancellation* echo_cancellation() { return &echo_cancellation_; }
  EchoControlMobile* echo_control_mobile() { return &echo_control_mobile_; }
  GainControl* gain_control() { return &gain_control_; }
  HighPassFilter* high_pass_filter() { return &high_pass_filter_; }
  NoiseSuppression* noise_suppression() { return &noise_suppression_; }
  VoiceDetection* voice_detection() { return &voice_detection_; }
  AudioEffect* audio_effect() { return &audio_effect_; }

  struct Impl;

 private:
  explicit AudioProcessing(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
  EchoCancellation echo_cancellation_{this};
  EchoControlMobile echo_control_mobile_{this};
  GainControl gain_control_{this};
  HighPassFilter high_pass_filter_{this};
  NoiseSuppression noise_suppression_{this};
  VoiceDetection voice_detection_{this};
  AudioEffect audio_effect_{this};
};

}  // namespace voe
}  // namespace webrtc

#endif  // MEDIA_VOICE_APM_AUDIO_PROCESSING_H_
