// The engine's audio processing module over the system's audio processing
// library. This file alone includes the library's headers (they declare
// classes whose names the engine also uses) and talks to the library through
// its float interface only.
#include "apm/audio_processing.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "effects/audio_effect.h"

namespace webrtc {
namespace voe {

namespace {

using Library = ::webrtc::AudioProcessing;
// The most channels and samples per channel that one block can hold; 480 is 10 ms at 48000 Hz.
// They size the planes, so the format checks must not admit more.
constexpr int kMaxChannels = 2;
constexpr int kMaxSamplesPerChannel = 480;

// Callers refuse a rate outside these four; the largest, 48000, fills a plane exactly.
bool NativeRate(int rate) { return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000; }

Library::ChannelLayout Layout(int channels) { return channels == 2 ? Library::kStereo : Library::kMono; }

}  // namespace

// The state behind the module and its sub-interfaces. The mutex covers both the library and the
// fields below, so a setting cannot change in the middle of a block. Some settings are kept here
// as well as in the library, because the library's value may differ from what the caller asked
// for.
struct AudioProcessing::Impl {
  std::unique_ptr<Library> lib;
  mutable std::mutex mutex;
  int id = 0;
  int rate = 16000;
  int in_channels = 1;
  int out_channels = 1;
  int reverse_channels = 1;
  int device_rate = 48000;
  bool delay_adaptation = false;
  bool hpf_second = false;
  // The digital stage of the gain control and the values it restores.
  bool digital_agc = true;
  // The values asked for, which stay while the digital stage is off.
  int compression_gain_db = 9;
  bool limiter = true;
  // The voice effect stage: one processor per channel, each made (about a
  // megabyte) when an effect is first applied to that channel.
  bool effect_enabled = false;
  // Recorded here so that a processor made later starts with the same effects as one already
  // running.
  int32_t effect_slots[3] = {0, 0, 0};
  float pitch = 1.0f;
  std::unique_ptr<AudioEffectInstWrap> effect[kMaxChannels];
  // Scratch space shared by the capture and reverse paths; the mutex keeps one from overwriting
  // the other's samples.
  float planes[kMaxChannels][kMaxSamplesPerChannel];

  // Switching the stage off sends the library gain 0 and no limiter but leaves the fields alone.
  // With the default 9 dB, off gives 0 and on again gives 9. Each setter of the three fields must
  // end with this call.
  void ApplyDigitalStage() {
    lib->gain_control()->set_compression_gain_db(digital_agc ? compression_gain_db : 0);
    lib->gain_control()->enable_limiter(digital_agc ? limiter : false);
  }

  // With the flag on but every slot 0 and pitch 1.0 the stage is skipped, so no processor is made
  // for it.
  bool EffectActive() const {
    return effect_enabled && (effect_slots[0] || effect_slots[1] || effect_slots[2] || pitch != 1.0f);
  }

  // Makes the channel's processor on first use and replays the recorded slots and pitch into it.
  // Null means creation failed; the pointer stays empty, so the next block with an active effect
  // tries again.
  AudioEffectInstWrap* EffectFor(int channel) {
    if (!effect[channel]) {
      effect[channel] = AudioEffectInstWrap::Create();
      if (!effect[channel]) return nullptr;
      for (int s = 0; s < 3; ++s) effect[channel]->SetEffect(s, effect_slots[s]);
      effect[channel]->SetPitch(pitch);
    }
    return effect[channel].get();
  }
};

std::unique_ptr<AudioProcessing> AudioProcessing::CreateAudioProcessing(int id) {
  ::webrtc::Config config;
  // The classic gain control: the engine moves the microphone volume itself
  // from the level the gain control asks for.
  config.Set<::webrtc::ExperimentalAgc>(new ::webrtc::ExperimentalAgc(false));
  auto impl = std::make_unique<Impl>();
  impl->lib.reset(Library::Create(config));
  // Without a library instance the caller gets null rather than a module that cannot work.
  if (!impl->lib) return nullptr;
  impl->id = id;
  // The state the engine expects of a fresh module: everything off but the
  // settings' defaults, which the engine then sets one by one.
  impl->lib->gain_control()->Enable(false);
  impl->lib->gain_control()->set_compression_gain_db(impl->compression_gain_db);
  impl->lib->gain_control()->enable_limiter(impl->limiter);
  return std::unique_ptr<AudioProcessing>(new AudioProcessing(std::move(impl)));
}

AudioProcessing::AudioProcessing(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defaulted here, where Impl is a complete type, as unique_ptr needs that to delete it.
AudioProcessing::~AudioProcessing() = default;

// Takes effect with the next captured block, which must arrive at this rate or be refused.
int AudioProcessing::set_sample_rate_hz(int rate) {
  if (!NativeRate(rate)) return kBadSampleRateError;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->rate = rate;
  return kNoError;
}

int AudioProcessing::sample_rate_hz() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->rate;
}

// Output may not exceed input: 2 in and 1 out is accepted, 1 in and 2 out is not. Both counts
// change under one lock, so a block never sees a mixed pair.
int AudioProcessing::set_num_channels(int input, int output) {
  if (input < 1 || input > kMaxChannels || output < 1 || output > input) return kBadNumberChannelsError;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->in_channels = input;
  impl_->out_channels = output;
  return kNoError;
}

int AudioProcessing::num_input_channels() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->in_channels;
}

int AudioProcessing::num_output_channels() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->out_channels;
}

int AudioProcessing::set_num_reverse_channels(int channels) {
  if (channels < 1 || channels > kMaxChannels) return kBadNumberChannelsError;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->reverse_channels = channels;
  return kNoError;
}

int AudioProcessing::num_reverse_channels() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->reverse_channels;
}

int AudioProcessing::set_stream_delay_ms(int delay) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lib->set_stream_delay_ms(delay);
}

// Works in place on one interleaved 10 ms block: checks it, splits it into float planes, lets the
// library process them, then packs the result back and applies voice effects. A refused block or a
// library error leaves audio and *channels as they were, but past the null check *vad is set to
// unknown even then.
int AudioProcessing::ProcessCapturedStream(int16_t* audio, int samples_per_channel, int sample_rate_hz,
                                           int* channels, int* vad) {
  if (!audio || !channels || !vad) return kNullPointerError;
  *vad = kVadUnknown;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& m = *impl_;
  // The block must agree with the settings, not merely be a valid format, since the output count
  // comes from them as well.
  if (sample_rate_hz != m.rate) return kBadSampleRateError;
  if (*channels != m.in_channels) return kBadNumberChannelsError;
  // For 16000 Hz this demands 160 samples. It also keeps the loops inside the planes, as m.rate
  // holds only checked rates.
  if (samples_per_channel != sample_rate_hz / 100) return kBadDataLengthError;
  const int in = m.in_channels;
  const int out = m.out_channels;
  for (int c = 0; c < in; ++c) {
    // Sample i of channel c sits at i * in + c. Dividing by 32768 maps -32768 to -1.0 and 32767 to
    // just under 1.0.
    for (int i = 0; i < samples_per_channel; ++i) m.planes[c][i] = audio[i * in + c] / 32768.0f;
  }
  float* planes[kMaxChannels] = {m.planes[0], m.planes[1]};
  // Input and output are the same planes, so the result replaces the samples in them. The channel
  // counts in the configs tell how many of the pointers are used.
  const int result = m.lib->ProcessStream(planes, ::webrtc::StreamConfig(sample_rate_hz, in),
                                          ::webrtc::StreamConfig(sample_rate_hz, out), planes);
  if (result != Library::kNoError) return result;
  for (int c = 0; c < out; ++c) {
    for (int i = 0; i < samples_per_channel; ++i) {
      // A sample the library leaves undefined (NaN) plays as silence, not as
      // a full-scale click.
      const float v = std::round(m.planes[c][i] * 32768.0f);
      // A full-scale 1.0 becomes 32768 and is clamped to 32767, the most an int16_t holds. With 2
      // in and 1 out only the first half of the buffer is rewritten, so the caller must go by the
      // updated *channels.
      audio[i * out + c] = v == v ? static_cast<int16_t>(std::min(32767.0f, std::max(-32768.0f, v))) : 0;
    }
  }
  *channels = out;
  if (m.lib->voice_detection()->is_enabled()) {
    *vad = m.lib->voice_detection()->stream_has_voice() ? kVadActive : kVadPassive;
  }
  // Effects come last, so the library's processing and voice detection work on the unaltered
  // voice.
  if (m.EffectActive()) {
    if (out == 1) {
      // Without a processor the block goes out unchanged rather than failing.
      if (AudioEffectInstWrap* fx = m.EffectFor(0)) fx->run(audio, samples_per_channel, sample_rate_hz);
    } else {
      // The processor is run on one channel at a time, so each is copied out of the interleaved
      // block and back.
      int16_t plane[kMaxSamplesPerChannel];
      for (int c = 0; c < out; ++c) {
        AudioEffectInstWrap* fx = m.EffectFor(c);
        if (!fx) continue;
        for (int i = 0; i < samples_per_channel; ++i) plane[i] = audio[i * out + c];
        fx->run(plane, samples_per_channel, sample_rate_hz);
        for (int i = 0; i < samples_per_channel; ++i) audio[i * out + c] = plane[i];
      }
    }
  }
  return kNoError;
}

// Feeds the library the far-end audio as a reference; the caller's samples are only read. The rate
// is checked against the native rates, not the capture setting, so the two directions may run at
// different rates.
int AudioProcessing::AnalyzeReverseStream10ms(const int16_t* audio, int samples_per_channel, int sample_rate_hz,
                                              int channels) {
  if (!audio) return kNullPointerError;
  if (!NativeRate(sample_rate_hz)) return kBadSampleRateError;
  if (channels < 1 || channels > kMaxChannels) return kBadNumberChannelsError;
  if (samples_per_channel != sample_rate_hz / 100) return kBadDataLengthError;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& m = *impl_;
  for (int c = 0; c < channels; ++c) {
    for (int i = 0; i < samples_per_channel; ++i) m.planes[c][i] = audio[i * channels + c] / 32768.0f;
  }
  const float* planes[kMaxChannels] = {m.planes[0], m.planes[1]};
  return m.lib->AnalyzeReverseStream(planes, static_cast<size_t>(samples_per_channel), sample_rate_hz,
                                     Layout(channels));
}

int AudioProcessing::StartDebugRecording(const char* file_name) {
  if (!file_name) return kNullPointerError;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  char name[Library::kMaxFilenameSize] = {};
  const size_t n = std::char_traits<char>::length(file_name);
  // A length equal to the buffer is refused too, as the zeroed array must keep one byte for the
  // terminator.
  if (n >= sizeof(name)) return kBadParameterError;
  std::copy(file_name, file_name + n, name);
  return impl_->lib->StartDebugRecording(name);
}

int AudioProcessing::StopDebugRecording() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lib->StopDebugRecording();
}

// ---- echo cancellation ----

#define APM_LOCKED(owner) \
  AudioProcessing::Impl& m = *(owner)->impl_; \
  std::lock_guard<std::mutex> lock(m.mutex)

// APM_LOCKED declares m and a guard that lives until the method returns, so the returned value is
// read under the mutex too. The mutex is not recursive, so a method using the macro must not call
// another that locks it.
int AudioProcessing::EchoCancellation::Enable(bool enable) {
  APM_LOCKED(owner_);
  return m.lib->echo_cancellation()->Enable(enable);
}
bool AudioProcessing::EchoCancellation::is_enabled() const {
  APM_LOCKED(owner_);
  return m.lib->echo_cancellation()->is_enabled();
}
int AudioProcessing::EchoCancellation::set_device_sample_rate_hz(int rate) {
  if (rate < 8000 || rate > 96000) return kBadParameterError;
  APM_LOCKED(owner_);
  m.device_rate = rate;
  return kNoError;
}
int AudioProcessing::EchoCancellation::device_sample_rate_hz() const {
  APM_LOCKED(owner_);
  return m.device_rate;
}
int AudioProcessing::EchoCancellation::enable_drift_compensation(bool enable) {
  APM_LOCKED(owner_);
  return m.lib->echo_cancellation()->enable_drift_compensation(enable);
}
bool AudioProcessing::EchoCancellation::is_drift_compensation_enabled() const {
  APM_LOCKED(owner_);
  return m.lib->echo_cancellation()->is_drift_compensation_enabled();
}
int AudioProcessing::EchoCancellation::set_stream_drift_samples(int drift) {
  APM_LOCKED(owner_);
  m.lib->echo_cancellation()->set_stream_drift_samples(drift);
  return kNoError;
}
int AudioProcessing::EchoCancellation::set_suppression_level(SuppressionLevel level) {
  // Bounds the value before the cast, which keeps the number: the engine's levels and the
  // library's must have the same values. The other enum setters below rely on this too.
  if (level < kLowSuppression || level > kHighSuppression) return kBadParameterError;
  APM_LOCKED(owner_);
  return m.lib->echo_cancellation()->set_suppression_level(
      static_cast<::webrtc::EchoCancellation::SuppressionLevel>(level));
}
AudioProcessing::EchoCancellation::SuppressionLevel AudioProcessing::EchoCancellation::suppression_level() const {
  APM_LOCKED(owner_);
  return static_cast<SuppressionLevel>(m.lib->echo_cancellation()->suppression_level());
}
int AudioProcessing::EchoCancellation::enable_delay_adaptation(bool enable) {
  APM_LOCKED(owner_);
  ::webrtc::Config config;
  // The config takes ownership of the option object.
  config.Set<::webrtc::DelayAgnostic>(new ::webrtc::DelayAgnostic(enable));
  m.lib->SetExtraOptions(config);
  m.delay_adaptation = enable;
  return kNoError;
}
bool AudioProcessing::EchoCancellation::is_delay_adaptation_enabled() const {
  APM_LOCKED(owner_);
  return m.delay_adaptation;
}
int AudioProcessing::EchoCancellation::enable_metrics(bool enable) {
  APM_LOCKED(owner_);
  return m.lib->echo_cancellation()->enable_metrics(enable);
}
bool AudioProcessing::EchoCancellation::are_metrics_enabled() const {
  APM_LOCKED(owner_);
  return m.lib->echo_cancellation()->are_metrics_enabled();
}
// Reads into the library's own type first and copies only on success, so a failure leaves *metrics
// untouched.
int AudioProcessing::EchoCancellation::GetMetrics(Metrics* metrics) {
  if (!metrics) return kNullPointerError;
  APM_LOCKED(owner_);
  ::webrtc::EchoCancellation::Metrics got;
  const int result = m.lib->echo_cancellation()->GetMetrics(&got);
  if (result != kNoError) return result;
  auto copy = [](const Library::Statistic& from, Statistic& to) {
    to.instant = from.instant;
    to.average = from.average;
    to.maximum = from.maximum;
    to.minimum = from.minimum;
  };
  copy(got.residual_echo_return_loss, metrics->residual_echo_return_loss);
  copy(got.echo_return_loss, metrics->echo_return_loss);
  copy(got.echo_return_loss_enhancement, metrics->echo_return_loss_enhancement);
  copy(got.a_nlp, metrics->a_nlp);
  return kNoError;
}
int AudioProcessing::EchoCancellation::enable_delay_logging(bool enable) {
  APM_LOCKED(owner_);
  return m.lib->echo_cancellation()->enable_delay_logging(enable);
}
bool AudioProcessing::EchoCancellation::is_delay_logging_enabled() const {
  APM_LOCKED(owner_);
  return m.lib->echo_cancellation()->is_delay_logging_enabled();
}
int AudioProcessing::EchoCancellation::GetDelayMetrics(int* median, int* std) {
  if (!median || !std) return kNullPointerError;
  APM_LOCKED(owner_);
  return m.lib->echo_cancellation()->GetDelayMetrics(median, std);
}

// ---- mobile echo control ----

int AudioProcessing::EchoControlMobile::Enable(bool enable) {
  APM_LOCKED(owner_);
  return m.lib->echo_control_mobile()->Enable(enable);
}
bool AudioProcessing::EchoControlMobile::is_enabled() const {
  APM_LOCKED(owner_);
  return m.lib->echo_control_mobile()->is_enabled();
}
int AudioProcessing::EchoControlMobile::set_routing_mode(RoutingMode mode) {
  if (mode < kQuietEarpieceOrHeadset || mode > kLoudSpeakerphone) return kBadParameterError;
  APM_LOCKED(owner_);
  return m.lib->echo_control_mobile()->set_routing_mode(
      static_cast<::webrtc::EchoControlMobile::RoutingMode>(mode));
}
AudioProcessing::EchoControlMobile::RoutingMode AudioProcessing::EchoControlMobile::routing_mode() const {
  APM_LOCKED(owner_);
  return static_cast<RoutingMode>(m.lib->echo_control_mobile()->routing_mode());
}
int AudioProcessing::EchoControlMobile::enable_comfort_noise(bool enable) {
  APM_LOCKED(owner_);
  return m.lib->echo_control_mobile()->enable_comfort_noise(enable);
}
bool AudioProcessing::EchoControlMobile::is_comfort_noise_enabled() const {
  APM_LOCKED(owner_);
  return m.lib->echo_control_mobile()->is_comfort_noise_enabled();
}

// ---- gain control ----

int AudioProcessing::GainControl::Enable(bool enable) {
  APM_LOCKED(owner_);
  return m.lib->gain_control()->Enable(enable);
}
bool AudioProcessing::GainControl::is_enabled() const {
  APM_LOCKED(owner_);
  return m.lib->gain_control()->is_enabled();
}
int AudioProcessing::GainControl::set_mode(Mode mode) {
  if (mode < kAdaptiveAnalog || mode > kFixedDigital) return kBadParameterError;
  APM_LOCKED(owner_);
  return m.lib->gain_control()->set_mode(static_cast<::webrtc::GainControl::Mode>(mode));
}
AudioProcessing::GainControl::Mode AudioProcessing::GainControl::mode() const {
  APM_LOCKED(owner_);
  return static_cast<Mode>(m.lib->gain_control()->mode());
}
// In the analog mode the caller gives the current microphone level before a captured block and
// afterwards reads the wanted one with stream_analog_level.
int AudioProcessing::GainControl::set_stream_analog_level(int level) {
  APM_LOCKED(owner_);
  return m.lib->gain_control()->set_stream_analog_level(level);
}
int AudioProcessing::GainControl::stream_analog_level() const {
  APM_LOCKED(owner_);
  return m.lib->gain_control()->stream_analog_level();
}
bool AudioProcessing::GainControl::stream_is_saturated() const {
  APM_LOCKED(owner_);
  return m.lib->gain_control()->stream_is_saturated();
}
// No range is checked here; the library judges the level and its result is returned.
int AudioProcessing::GainControl::set_target_level_dbfs(int level) {
  APM_LOCKED(owner_);
  return m.lib->gain_control()->set_target_level_dbfs(level);
}
int AudioProcessing::GainControl::target_level_dbfs() const {
  APM_LOCKED(owner_);
  return m.lib->gain_control()->target_level_dbfs();
}
// The wanted gain is stored first and then applied. With the digital stage off the library still
// gets 0, and the new gain waits until the stage is on.
int AudioProcessing::GainControl::set_compression_gain_db(int gain) {
  if (gain < 0 || gain > 90) return kBadParameterError;
  APM_LOCKED(owner_);
  m.compression_gain_db = gain;
  m.ApplyDigitalStage();
  return kNoError;
}
// Answers what was asked for, not what the library holds; the two can differ while the digital
// stage is off.
int AudioProcessing::GainControl::compression_gain_db() const {
  APM_LOCKED(owner_);
  return m.compression_gain_db;
}
int AudioProcessing::GainControl::enable_limiter(bool enable) {
  APM_LOCKED(owner_);
  m.limiter = enable;
  m.ApplyDigitalStage();
  return kNoError;
}
bool AudioProcessing::GainControl::is_limiter_enabled() const {
  APM_LOCKED(owner_);
  return m.limiter;
}
// Turning the stage on again restores the recorded gain and limiter without the caller setting
// them anew.
int AudioProcessing::GainControl::enable_digital_agc(bool enable) {
  APM_LOCKED(owner_);
  m.digital_agc = enable;
  m.ApplyDigitalStage();
  return kNoError;
}
bool AudioProcessing::GainControl::is_digital_agc_enabled() const {
  APM_LOCKED(owner_);
  return m.digital_agc;
}

// ---- high-pass filter, noise suppression, voice detection ----

int AudioProcessing::HighPassFilter::Enable(bool enable, bool second) {
  APM_LOCKED(owner_);
  m.hpf_second = second;
  return m.lib->high_pass_filter()->Enable(enable);
}
bool AudioProcessing::HighPassFilter::is_enabled() const {
  APM_LOCKED(owner_);
  return m.lib->high_pass_filter()->is_enabled();
}

int AudioProcessing::NoiseSuppression::Enable(bool enable) {
  APM_LOCKED(owner_);
  return m.lib->noise_suppression()->Enable(enable);
}
bool AudioProcessing::NoiseSuppression::is_enabled() const {
  APM_LOCKED(owner_);
  return m.lib->noise_suppression()->is_enabled();
}
int AudioProcessing::NoiseSuppression::set_level(Level level) {
  if (level < kLow || level > kVeryHigh) return kBadParameterError;
  APM_LOCKED(owner_);
  return m.lib->noise_suppression()->set_level(static_cast<::webrtc::NoiseSuppression::Level>(level));
}
AudioProcessing::NoiseSuppression::Level AudioProcessing::NoiseSuppression::level() const {
  APM_LOCKED(owner_);
  return static_cast<Level>(m.lib->noise_suppression()->level());
}

int AudioProcessing::VoiceDetection::Enable(bool enable) {
  APM_LOCKED(owner_);
  return m.lib->voice_detection()->Enable(enable);
}
bool AudioProcessing::VoiceDetection::is_enabled() const {
  APM_LOCKED(owner_);
  return m.lib->voice_detection()->is_enabled();
}
int AudioProcessing::VoiceDetection::set_likelihood(Likelihood likelihood) {
  if (likelihood < kVeryLowLikelihood || likelihood > kHighLikelihood) return kBadParameterError;
  APM_LOCKED(owner_);
  return m.lib->voice_detection()->set_likelihood(static_cast<::webrtc::VoiceDetection::Likelihood>(likelihood));
}
AudioProcessing::VoiceDetection::Likelihood AudioProcessing::VoiceDetection::likelihood() const {
  APM_LOCKED(owner_);
  return static_cast<Likelihood>(m.lib->voice_detection()->likelihood());
}

// ---- voice effects ----

int AudioProcessing::AudioEffect::Enable(bool enable) {
  APM_LOCKED(owner_);
  // Only the flag changes: processors already made are kept and run again when the stage is back
  // on.
  m.effect_enabled = enable;
  return kNoError;
}
bool AudioProcessing::AudioEffect::is_enabled() const {
  APM_LOCKED(owner_);
  return m.effect_enabled;
}
bool AudioProcessing::AudioEffect::SetEffect(int slot, int32_t effect) {
  // The slot is an index into effect_slots, so it is checked before use.
  if (!AudioEffectSlotValid(slot)) return false;
  APM_LOCKED(owner_);
  m.effect_slots[slot] = effect;
  // Only processors that exist are told; one made later reads the record in EffectFor.
  for (auto& fx : m.effect) {
    if (fx) fx->SetEffect(slot, effect);
  }
  return true;
}
bool AudioProcessing::AudioEffect::SetPitch(float pitch) {
  if (!AudioEffectPitchValid(pitch)) return false;
  APM_LOCKED(owner_);
  // Pitch 1.0 with all slots 0 makes EffectActive false, so the stage is skipped even while
  // enabled.
  m.pitch = pitch;
  for (auto& fx : m.effect) {
    if (fx) fx->SetPitch(pitch);
  }
  return true;
}

#undef APM_LOCKED

}  // namespace voe
}  // namespace webrtc
