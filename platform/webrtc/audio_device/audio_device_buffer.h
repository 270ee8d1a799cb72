// Carries PCM between an audio back-end and the voice engine's transport in
// 10 ms blocks, and writes what was captured (input) or played (output) to
// raw WAV recordings when asked.
//
// Thread rule: the back-end's recording thread calls SetRecordedBuffer,
// SetVQEData and DeliverRecordedData; its playout thread calls
// RequestPlayoutData and GetPlayoutData; the module's callers set formats,
// the transport and the recordings. One lock guards the transport and the
// files; the format fields are set only while the direction is stopped.
#ifndef KIT_AUDIO_DEVICE_AUDIO_DEVICE_BUFFER_H_
#define KIT_AUDIO_DEVICE_AUDIO_DEVICE_BUFFER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio_device/audio_device_defines.h"

namespace webrtc {

class WavWriter;

class AudioDeviceBuffer {
 public:
  // The largest block: 10 ms of stereo at 96 kHz.
  static constexpr uint32_t kMaxSamplesPerBlock = 960 * 2;

  explicit AudioDeviceBuffer(int32_t id = -1);
  ~AudioDeviceBuffer();
  AudioDeviceBuffer(const AudioDeviceBuffer&) = delete;
  AudioDeviceBuffer& operator=(const AudioDeviceBuffer&) = delete;

  int32_t RegisterAudioCallback(AudioTransport* transport);
  int32_t InitPlayout();
  int32_t InitRecording();

  // -1 until set.
  int32_t SetRecordingSampleRate(uint32_t hz);
  int32_t SetPlayoutSampleRate(uint32_t hz);
  int32_t RecordingSampleRate() const;
  int32_t PlayoutSampleRate() const;
  int32_t SetRecordingChannels(uint8_t channels);
  int32_t SetPlayoutChannels(uint8_t channels);
  uint8_t RecordingChannels() const;
  uint8_t PlayoutChannels() const;
  // Which channel of a stereo recording reaches the transport (both, or one
  // as mono); -1 for a mono recording asked for one side.
  int32_t SetRecordingChannel(ChannelType channel);
  int32_t RecordingChannel(ChannelType& channel) const;

  // Raw recordings of the captured and the played PCM as WAV files; -1 when
  // the file cannot be made. Stopping a recording that does not run is 0.
  int32_t StartInputFileRecording(const char* path);
  int32_t StopInputFileRecording();
  int32_t StartOutputFileRecording(const char* path);
  int32_t StopOutputFileRecording();

  // Recording side: the captured block (samples per channel, interleaved in
  // the recording's channels), its delays, then delivery to the transport.
  int32_t SetRecordedBuffer(const void* samples, uint32_t samplesPerChannel);
  // The back-end dropped this many frames before the next block (told to the
  // transport with that block).
  void SetRecordingGap(uint32_t samplesPerChannel);
  void SetVQEData(uint32_t playDelayMs, uint32_t recDelayMs, int32_t clockDrift);
  void SetCurrentMicLevel(uint32_t level) { current_mic_level_ = level; }
  uint32_t NewMicLevel() const { return new_mic_level_; }
  int32_t DeliverRecordedData();

  // Playout side: asks the transport for a block; returns the samples per
  // channel it got (a short answer is padded with silence), -1 when the
  // request is larger than a block. GetPlayoutData copies them out.
  int32_t RequestPlayoutData(uint32_t samplesPerChannel);
  int32_t GetPlayoutData(void* out);
  // The device ran dry for this many frames before the next request (told
  // to the transport with that request).
  void SetPlayoutGap(uint32_t samplesPerChannel);
  // The device's buffer stepped back by this many frames (told to the
  // transport with the next request).
  void SetPlayoutStepBack(uint32_t samplesPerChannel);

 private:
  static bool StartFile(std::unique_ptr<WavWriter>& file, const char* path, uint32_t rate, uint8_t channels);

  const int32_t id_;
  mutable std::mutex lock_;
  AudioTransport* transport_ = nullptr;
  int32_t rec_rate_ = -1;
  int32_t play_rate_ = -1;
  uint8_t rec_channels_ = 1;
  uint8_t play_channels_ = 1;
  ChannelType rec_channel_ = kChannelBoth;

  std::vector<int16_t> rec_block_;
  uint32_t rec_samples_ = 0;
  uint32_t rec_gap_ = 0;
  uint32_t play_delay_ms_ = 0, rec_delay_ms_ = 0;
  int32_t clock_drift_ = 0;
  uint32_t current_mic_level_ = 0, new_mic_level_ = 0;

  std::vector<int16_t> play_block_;
  uint32_t play_samples_ = 0;
  uint32_t play_gap_ = 0;
  uint32_t play_step_back_ = 0;

  std::unique_ptr<WavWriter> input_file_;
  std::unique_ptr<WavWriter> output_file_;
};

}  // namespace webrtc

#endif  // KIT_AUDIO_DEVICE_AUDIO_DEVICE_BUFFER_H_
