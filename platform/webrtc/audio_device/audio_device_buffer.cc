/*
 * Holds one captured and one played 10 ms block and moves them between a device back-end and the
 * registered transport. On the recording side SetRecordedBuffer fills the block and
 * DeliverRecordedData sends it on; on the playout side RequestPlayoutData fills the block and
 * GetPlayoutData copies it out. Both directions share one mutex, which stays held while the
 * transport is called and the WAV files are written. Gaps reported between blocks add up until the
 * next delivery or request takes them.
 */
#include "audio_device/audio_device_buffer.h"

#include <cstring>

#include "file/wav_file.h"

namespace webrtc {

AudioDeviceBuffer::AudioDeviceBuffer(int32_t id)
    : id_(id), rec_block_(kMaxSamplesPerBlock), play_block_(kMaxSamplesPerBlock) {}

AudioDeviceBuffer::~AudioDeviceBuffer() = default;

// Waits for a transport call in progress, since those run under the same lock. Once this returns,
// the old transport is no longer called. The mutex is not recursive, so a transport must not call
// this from within its callbacks.
int32_t AudioDeviceBuffer::RegisterAudioCallback(AudioTransport* transport) {
  std::lock_guard<std::mutex> hold(lock_);
  transport_ = transport;
  return 0;
}

int32_t AudioDeviceBuffer::InitPlayout() {
  std::lock_guard<std::mutex> hold(lock_);
  play_samples_ = 0;
  return 0;
}

int32_t AudioDeviceBuffer::InitRecording() {
  // With the count at zero, DeliverRecordedData returns -1 until SetRecordedBuffer has stored a
  // new block, so a restart does not send the last block of the previous run.
  std::lock_guard<std::mutex> hold(lock_);
  rec_samples_ = 0;
  return 0;
}

int32_t AudioDeviceBuffer::SetRecordingSampleRate(uint32_t hz) {
  // At the upper limit 10 ms is 960 samples per channel, which in stereo is 1920 and just fills
  // kMaxSamplesPerBlock.
  if (hz == 0 || hz > 96000) return -1;
  rec_rate_ = static_cast<int32_t>(hz);
  return 0;
}
int32_t AudioDeviceBuffer::SetPlayoutSampleRate(uint32_t hz) {
  if (hz == 0 || hz > 96000) return -1;
  play_rate_ = static_cast<int32_t>(hz);
  return 0;
}
int32_t AudioDeviceBuffer::RecordingSampleRate() const { return rec_rate_; }
int32_t AudioDeviceBuffer::PlayoutSampleRate() const { return play_rate_; }

int32_t AudioDeviceBuffer::SetRecordingChannels(uint8_t channels) {
  if (channels < 1 || channels > 2) return -1;
  rec_channels_ = channels;
  return 0;
}
int32_t AudioDeviceBuffer::SetPlayoutChannels(uint8_t channels) {
  if (channels < 1 || channels > 2) return -1;
  play_channels_ = channels;
  return 0;
}
uint8_t AudioDeviceBuffer::RecordingChannels() const { return rec_channels_; }
uint8_t AudioDeviceBuffer::PlayoutChannels() const { return play_channels_; }

int32_t AudioDeviceBuffer::SetRecordingChannel(ChannelType channel) {
  // Picking one side needs SetRecordingChannels(2) first, because the count starts at 1.
  if (rec_channels_ == 1 && channel != kChannelBoth) return -1;
  rec_channel_ = channel;
  return 0;
}
int32_t AudioDeviceBuffer::RecordingChannel(ChannelType& channel) const {
  channel = rec_channel_;
  return 0;
}

bool AudioDeviceBuffer::StartFile(std::unique_ptr<WavWriter>& file, const char* path, uint32_t rate,
                                  uint8_t channels) {
  if (!path) return false;
  auto writer = WavWriter::Create();
  writer->SetSampleRateHz(rate);
  writer->SetNumChannels(channels);
  writer->SetBitsPerSample(16);
  // The caller's file is replaced only once the new one is open, so a failed start leaves a
  // running recording as it was.
  if (writer->OpenFile(path) != 0) return false;
  file = std::move(writer);
  return true;
}

int32_t AudioDeviceBuffer::StartInputFileRecording(const char* path) {
  std::lock_guard<std::mutex> hold(lock_);
  // Has to match the channel count DeliverRecordedData writes: a stereo capture cut down to one
  // side is recorded as mono.
  const uint8_t channels = rec_channel_ == kChannelBoth ? rec_channels_ : 1;
  return StartFile(input_file_, path, rec_rate_ > 0 ? rec_rate_ : 48000, channels) ? 0 : -1;
}
int32_t AudioDeviceBuffer::StopInputFileRecording() {
  std::lock_guard<std::mutex> hold(lock_);
  input_file_.reset();
  return 0;
}
int32_t AudioDeviceBuffer::StartOutputFileRecording(const char* path) {
  std::lock_guard<std::mutex> hold(lock_);
  return StartFile(output_file_, path, play_rate_ > 0 ? play_rate_ : 48000, play_channels_) ? 0 : -1;
}
int32_t AudioDeviceBuffer::StopOutputFileRecording() {
  std::lock_guard<std::mutex> hold(lock_);
  output_file_.reset();
  return 0;
}

int32_t AudioDeviceBuffer::SetRecordedBuffer(const void* samples, uint32_t samplesPerChannel) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!samples || samplesPerChannel * rec_channels_ > kMaxSamplesPerBlock) return -1;
  const int16_t* in = static_cast<const int16_t*>(samples);
  if (rec_channels_ == 2 && rec_channel_ != kChannelBoth) {
    // One side of a stereo capture goes on as mono.
    const int side = rec_channel_ == kChannelRight ? 1 : 0;
    // The input is interleaved left, right: for the right channel, side is 1 and the samples taken
    // are in[1], in[3], in[5] and so on.
    for (uint32_t i = 0; i < samplesPerChannel; ++i) rec_block_[i] = in[2 * i + side];
  } else {
    std::memcpy(rec_block_.data(), in, samplesPerChannel * rec_channels_ * sizeof(int16_t));
  }
  rec_samples_ = samplesPerChannel;
  return 0;
}

// Takes no lock, so it belongs on the thread that runs DeliverRecordedData. The values stay in
// force for later blocks until set again.
void AudioDeviceBuffer::SetVQEData(uint32_t playDelayMs, uint32_t recDelayMs, int32_t clockDrift) {
  play_delay_ms_ = playDelayMs;
  rec_delay_ms_ = recDelayMs;
  clock_drift_ = clockDrift;
}

void AudioDeviceBuffer::SetRecordingGap(uint32_t samplesPerChannel) {
  std::lock_guard<std::mutex> hold(lock_);
  // Adds rather than replaces: two gaps of 480 before one delivery reach the transport as a single
  // 960.
  rec_gap_ += samplesPerChannel;
}

int32_t AudioDeviceBuffer::DeliverRecordedData() {
  std::lock_guard<std::mutex> hold(lock_);
  if (rec_rate_ <= 0 || rec_samples_ == 0) return -1;
  // After SetRecordedBuffer has picked one side the block holds mono, so this count, not
  // rec_channels_, gives the sizes below: 480 samples of one side are 960 bytes.
  const uint8_t channels = rec_channel_ == kChannelBoth ? rec_channels_ : 1;
  if (input_file_ && !input_file_->Write(rec_block_.data(), static_cast<int>(rec_samples_ * channels * 2))) {
    input_file_.reset();  // a full disk ends the recording, not the call
  }
  const uint32_t gap = rec_gap_;
  // Cleared even when no transport is registered, so a transport that joins later is not told of
  // gaps from before its time.
  rec_gap_ = 0;
  if (!transport_) return 0;
  if (gap) transport_->RecordedDataWasDropped(gap, static_cast<uint32_t>(rec_rate_));
  uint32_t newLevel = 0;
  // The fourth argument covers all channels of one sample time, 4 bytes for stereo. The two delays
  // are added into one total.
  const int32_t rc = transport_->RecordedDataIsAvailable(rec_block_.data(), rec_samples_, 2 * channels, channels,
                                                         static_cast<uint32_t>(rec_rate_),
                                                         play_delay_ms_ + rec_delay_ms_, clock_drift_,
                                                         current_mic_level_, newLevel);
  // On -1 the level from the last successful delivery is kept.
  if (rc != -1) new_mic_level_ = newLevel;
  return 0;
}

int32_t AudioDeviceBuffer::RequestPlayoutData(uint32_t samplesPerChannel) {
  std::lock_guard<std::mutex> hold(lock_);
  if (play_rate_ <= 0 || samplesPerChannel * play_channels_ > kMaxSamplesPerBlock) return -1;
  const uint32_t total = samplesPerChannel * play_channels_;
  // Silence goes in first, so whatever the transport leaves unfilled plays as silence. If it gives
  // 300 of 480 mono samples, the last 180 stay zero.
  std::memset(play_block_.data(), 0, total * sizeof(int16_t));
  uint32_t got = 0;
  const uint32_t gap = play_gap_;
  play_gap_ = 0;
  const uint32_t step_back = play_step_back_;
  play_step_back_ = 0;
  if (transport_) {
    // Both notices come before the request, so the transport can account for the lost time before
    // it produces the next block.
    if (gap) transport_->PlayoutTimeWasMissed(gap, static_cast<uint32_t>(play_rate_));
    if (step_back) transport_->PlayoutBufferSteppedBack(step_back, static_cast<uint32_t>(play_rate_));
    transport_->NeedMorePlayData(samplesPerChannel, 2 * play_channels_, play_channels_,
                                 static_cast<uint32_t>(play_rate_), play_block_.data(), got);
  }
  // The size asked for, not the size received: GetPlayoutData and the output file take the whole
  // block, padding included.
  play_samples_ = samplesPerChannel;
  if (output_file_ && !output_file_->Write(play_block_.data(), static_cast<int>(total * 2))) {
    output_file_.reset();
  }
  // Limits the transport's own count to the request, so the caller is not told of more samples
  // than the block holds.
  return static_cast<int32_t>(got > samplesPerChannel ? samplesPerChannel : got);
}

void AudioDeviceBuffer::SetPlayoutGap(uint32_t samplesPerChannel) {
  std::lock_guard<std::mutex> hold(lock_);
  play_gap_ += samplesPerChannel;
}

void AudioDeviceBuffer::SetPlayoutStepBack(uint32_t samplesPerChannel) {
  std::lock_guard<std::mutex> hold(lock_);
  play_step_back_ += samplesPerChannel;
}

int32_t AudioDeviceBuffer::GetPlayoutData(void* out) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!out) return -1;
  // Copies the full block, so `out` needs room for the last requested samples times the playout
  // channels, at 2 bytes each.
  std::memcpy(out, play_block_.data(), play_samples_ * play_channels_ * sizeof(int16_t));
  return static_cast<int32_t>(play_samples_);
}

}  // namespace webrtc
