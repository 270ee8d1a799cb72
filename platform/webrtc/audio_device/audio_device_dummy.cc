/*
 * Stands in for sound hardware with two timer-driven threads, one per direction. Each thread waits
 * for its due time, then moves one 10 ms block through the attached AudioDeviceBuffer: recording
 * reads the input file or uses silence, and playout fetches a block and drops it. A direction runs
 * through Init, Start and Stop in that order, and Stop also clears the Init, so a restart needs
 * both again. The control calls and the threads share the settings, the buffer pointer and the
 * input file under one lock, which is released before a thread is stopped.
 */
#include "audio_device/audio_device_dummy.h"

#include <time.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "audio_device/audio_device_buffer.h"
#include "base/timeutils.h"
#include "file/wav_file.h"
#include "system_wrappers/thread_factory.h"
#include "system_wrappers/thread_wrapper.h"

namespace webrtc {
namespace {

constexpr int64_t kBlockMs = 10;
// Playout stays at this rate, while the recording rate follows the microphone input file.
constexpr uint32_t kPlayRateHz = AudioDeviceDummy::kDefaultRateHz;

void SleepMs(int64_t ms) {
  // Splits the time for timespec: 1500 ms becomes 1 s and 500000000 ns. A signal can end nanosleep
  // early, which WaitUntil tolerates because it reads the clock again after each sleep.
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

void Name(char* out, int size, const char* text) {
  std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

}  // namespace

AudioDeviceDummy::AudioDeviceDummy() = default;

// The threads hold a plain pointer to this object, so they have to be stopped before its members
// go away.
AudioDeviceDummy::~AudioDeviceDummy() { Terminate(); }

int32_t AudioDeviceDummy::ActiveAudioLayer(AudioLayer& layer) const {
  layer = kDummyAudio;
  return 0;
}

int32_t AudioDeviceDummy::Init() {
  std::lock_guard<std::mutex> hold(lock_);
  initialized_ = true;
  return 0;
}

int32_t AudioDeviceDummy::Terminate() {
  // Both stops take lock_ themselves, and it is not recursive, so they must run before the lock is
  // taken here.
  StopRecording();
  StopPlayout();
  std::lock_guard<std::mutex> hold(lock_);
  initialized_ = false;
  return 0;
}

void AudioDeviceDummy::AttachAudioBuffer(AudioDeviceBuffer* buffer) {
  std::lock_guard<std::mutex> hold(lock_);
  // The buffer is borrowed, not owned, and the audio threads use it after releasing lock_, so it
  // has to outlive a running direction.
  buffer_ = buffer;
  if (!buffer_) return;
  buffer_->SetRecordingSampleRate(rec_rate_);
  buffer_->SetPlayoutSampleRate(kPlayRateHz);
  // Attaching sets both directions to mono. A stereo choice reaches the buffer in InitPlayout or
  // InitRecording, so those come after attaching.
  buffer_->SetRecordingChannels(1);
  buffer_->SetPlayoutChannels(1);
}

int32_t AudioDeviceDummy::PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                            char guid[kAdmMaxGuidSize]) {
  if (index != 0 || !name) return -1;
  Name(name, kAdmMaxDeviceNameSize, "null speaker");
  if (guid) Name(guid, kAdmMaxGuidSize, "null-speaker");
  return 0;
}

int32_t AudioDeviceDummy::RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                              char guid[kAdmMaxGuidSize]) {
  if (index != 0 || !name) return -1;
  Name(name, kAdmMaxDeviceNameSize, "null microphone");
  if (guid) Name(guid, kAdmMaxGuidSize, "null-microphone");
  return 0;
}

int32_t AudioDeviceDummy::PlayoutIsAvailable(bool& available) {
  available = true;
  return 0;
}
int32_t AudioDeviceDummy::RecordingIsAvailable(bool& available) {
  available = true;
  return 0;
}

int32_t AudioDeviceDummy::InitPlayout() {
  std::lock_guard<std::mutex> hold(lock_);
  // The buffer's format may change only while the direction is stopped, so a running playout
  // refuses a new Init.
  if (playing_) return -1;
  if (buffer_) {
    buffer_->SetPlayoutSampleRate(kPlayRateHz);
    buffer_->SetPlayoutChannels(stereo_play_ ? 2 : 1);
  }
  play_initialized_ = true;
  return 0;
}

int32_t AudioDeviceDummy::InitRecording() {
  std::lock_guard<std::mutex> hold(lock_);
  if (recording_) return -1;
  if (buffer_) {
    buffer_->SetRecordingSampleRate(rec_rate_);
    buffer_->SetRecordingChannels(stereo_rec_ ? 2 : 1);
  }
  rec_initialized_ = true;
  return 0;
}

int32_t AudioDeviceDummy::StartRecording() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!rec_initialized_) return -1;
  if (recording_) return 0;
  rec_thread_.reset(CreateWebrtcThread(&AudioDeviceDummy::RecordThread, this, "a.record"));
  if (!rec_thread_) return -1;
  // The flag and the due time are set before the thread starts, as RecordOnce reads both at once;
  // with the flag still false, WaitUntil would return false on the first pass. A failed start
  // takes the flag back.
  recording_ = true;
  rec_blocks_ = 0;
  rec_due_ = talk_base::TimeMillis64() + kBlockMs;
  unsigned int id = 0;
  if (!rec_thread_->Start(id)) {
    recording_ = false;
    rec_thread_.reset();
    return -1;
  }
  return 0;
}

int32_t AudioDeviceDummy::StopRecording() {
  std::unique_ptr<ThreadWrapper> thread;
  {
    std::lock_guard<std::mutex> hold(lock_);
    rec_initialized_ = false;
    recording_ = false;
    // The thread is taken out under the lock but stopped outside it. RecordOnce and ReadMicBlock
    // take the same lock, so waiting for the thread while holding it could deadlock. A second stop
    // finds no thread and returns 0.
    thread = std::move(rec_thread_);
  }
  if (thread) {
    thread->SetNotAlive();
    thread->Stop();
  }
  return 0;
}

int32_t AudioDeviceDummy::StartPlayout() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!play_initialized_) return -1;
  if (playing_) return 0;
  play_thread_.reset(CreateWebrtcThread(&AudioDeviceDummy::PlayoutThread, this, "a.playout"));
  if (!play_thread_) return -1;
  playing_ = true;
  play_blocks_ = 0;
  // The first block falls due one full period after the start, as for recording.
  play_due_ = talk_base::TimeMillis64() + kBlockMs;
  unsigned int id = 0;
  if (!play_thread_->Start(id)) {
    playing_ = false;
    play_thread_.reset();
    return -1;
  }
  return 0;
}

int32_t AudioDeviceDummy::StopPlayout() {
  std::unique_ptr<ThreadWrapper> thread;
  {
    std::lock_guard<std::mutex> hold(lock_);
    play_initialized_ = false;
    // Clearing the flag ends the wait in PlayoutOnce at its next check, at most one short sleep
    // later.
    playing_ = false;
    thread = std::move(play_thread_);
  }
  if (thread) {
    thread->SetNotAlive();
    thread->Stop();
  }
  return 0;
}

int32_t AudioDeviceDummy::SetMicrophoneInputFile(const char* path) {
  std::lock_guard<std::mutex> hold(lock_);
  // Null removes the file, even during recording, and later blocks are silent. The recording rate
  // stays at that of the removed file.
  if (!path) {
    mic_.reset();
    return 0;
  }
  if (recording_) return -1;  // the rate is fixed while recording runs
  // The new reader stays local until it passes the checks, so a rejected file leaves the current
  // one in use. The rate must divide by 100 to give whole 10 ms blocks: 44100 gives 441 samples,
  // while 11025 is refused.
  auto reader = WavReader::Create();
  // Samples go on as they are: 16-bit, mono or stereo, whole 10 ms blocks.
  if (reader->OpenFile(path) != 0 || reader->GetBitsPerSample() != 16 || reader->GetNumChannels() < 1 ||
      reader->GetNumChannels() > 2 || reader->GetSampleRateHz() < 8000 || reader->GetSampleRateHz() > 96000 ||
      reader->GetSampleRateHz() % 100 != 0) {
    return -1;
  }
  mic_ = std::move(reader);
  rec_rate_ = static_cast<uint32_t>(mic_->GetSampleRateHz());
  if (buffer_) buffer_->SetRecordingSampleRate(rec_rate_);
  return 0;
}

int32_t AudioDeviceDummy::StereoPlayoutIsAvailable(bool& available) {
  available = true;
  return 0;
}
int32_t AudioDeviceDummy::SetStereoPlayout(bool enable) {
  std::lock_guard<std::mutex> hold(lock_);
  // Only stored here; the buffer gets the channel count at the next InitPlayout.
  stereo_play_ = enable;
  return 0;
}
int32_t AudioDeviceDummy::StereoPlayout(bool& enabled) const {
  std::lock_guard<std::mutex> hold(lock_);
  enabled = stereo_play_;
  return 0;
}
int32_t AudioDeviceDummy::StereoRecordingIsAvailable(bool& available) {
  available = true;
  return 0;
}
int32_t AudioDeviceDummy::SetStereoRecording(bool enable) {
  std::lock_guard<std::mutex> hold(lock_);
  stereo_rec_ = enable;
  return 0;
}
int32_t AudioDeviceDummy::StereoRecording(bool& enabled) const {
  std::lock_guard<std::mutex> hold(lock_);
  enabled = stereo_rec_;
  return 0;
}

int32_t AudioDeviceDummy::SetPlayoutBuffer(BufferType type, uint16_t sizeMs) {
  std::lock_guard<std::mutex> hold(lock_);
  play_buffer_type_ = type;
  play_buffer_ms_ = sizeMs;
  return 0;
}
int32_t AudioDeviceDummy::PlayoutBuffer(BufferType& type, uint16_t& sizeMs) const {
  std::lock_guard<std::mutex> hold(lock_);
  type = play_buffer_type_;
  // The stored size is reported only for a fixed buffer; an adaptive one reports 10 ms whatever
  // was set. Neither value changes the timing of the playout thread.
  sizeMs = play_buffer_type_ == kFixedBufferSize ? play_buffer_ms_ : 10;
  return 0;
}
int32_t AudioDeviceDummy::PlayoutDelay(uint16_t& delayMs) const {
  delayMs = 10;
  return 0;
}
int32_t AudioDeviceDummy::RecordingDelay(uint16_t& delayMs) const {
  delayMs = 10;
  return 0;
}

bool AudioDeviceDummy::WaitUntil(int64_t dueMs, const std::atomic<bool>& running) {
  for (;;) {
    // Checked before the clock, so a stop wins even when a block is already due.
    if (!running) return false;
    const int64_t left = dueMs - talk_base::TimeMillis64();
    if (left <= 0) return true;
    SleepMs(left < 2 ? left : 2);
  }
}

void AudioDeviceDummy::ReadMicBlock(int16_t* out, uint32_t samplesPerChannel, uint8_t channels) {
  // The whole block starts as silence, so a missing file, a failed read or a short last read needs
  // no padding later.
  std::memset(out, 0, samplesPerChannel * channels * sizeof(int16_t));
  std::lock_guard<std::mutex> hold(lock_);
  if (!mic_) return;
  const int fileChannels = mic_->GetNumChannels();
  std::vector<int16_t> in(samplesPerChannel * fileChannels);
  const int got = mic_->Read(in.data(), static_cast<int>(in.size() * 2));
  // Read counts bytes. From a stereo file, 1000 bytes are 500 samples or 250 frames; an error or
  // the end of the file gives 0.
  const uint32_t frames = got > 0 ? static_cast<uint32_t>(got) / 2 / fileChannels : 0;
  for (uint32_t i = 0; i < frames; ++i) {
    if (fileChannels == channels) {
      for (int c = 0; c < channels; ++c) out[i * channels + c] = in[i * channels + c];
    } else if (channels == 2) {  // a mono file on a stereo recording
      out[2 * i] = out[2 * i + 1] = in[i];
    } else {  // a stereo file on a mono recording
      // The sum is formed as int, so two samples of 30000 add to 60000 without overflow and
      // average to 30000.
      out[i] = static_cast<int16_t>((in[2 * i] + in[2 * i + 1]) / 2);
    }
  }
}

bool AudioDeviceDummy::RecordOnce() {
  if (!WaitUntil(rec_due_, recording_)) return false;
  // Steps from the due time, not from the present, so lateness does not build up. If a block due
  // at 1000 runs at 1035, those due at 1010, 1020 and 1030 follow at once and the one at 1040
  // waits.
  rec_due_ += kBlockMs;
  AudioDeviceBuffer* buffer;
  uint32_t rate;
  uint8_t channels;
  {
    // Copies what the block needs and lets go of the lock, since ReadMicBlock takes it again and
    // the transport should not be called under it.
    std::lock_guard<std::mutex> hold(lock_);
    buffer = buffer_;
    rate = rec_rate_;
    channels = stereo_rec_ ? 2 : 1;
  }
  if (!buffer) return true;
  int16_t block[AudioDeviceBuffer::kMaxSamplesPerBlock];
  // 480 samples at 48000 Hz. The highest accepted rate, 96000 Hz in stereo, needs 1920 and exactly
  // fills `block`.
  const uint32_t samples = rate / 100;
  ReadMicBlock(block, samples, channels);
  buffer->SetRecordedBuffer(block, samples);
  // The same 10 ms each way that PlayoutDelay and RecordingDelay report; the transport sees 20 ms
  // in total.
  buffer->SetVQEData(10, 10, 0);
  buffer->DeliverRecordedData();
  ++rec_blocks_;
  return true;
}

bool AudioDeviceDummy::PlayoutOnce() {
  if (!WaitUntil(play_due_, playing_)) return false;
  play_due_ += kBlockMs;
  AudioDeviceBuffer* buffer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    buffer = buffer_;
  }
  // Without a buffer the period passes uncounted and the thread carries on, so one attached later
  // is picked up at the next block.
  if (!buffer) return true;
  // The request has to come first: it fetches the block and writes the output recording, and
  // GetPlayoutData then only copies that block out.
  buffer->RequestPlayoutData(kPlayRateHz / 100);
  int16_t block[AudioDeviceBuffer::kMaxSamplesPerBlock];
  buffer->GetPlayoutData(block);
  ++play_blocks_;
  return true;
}

bool AudioDeviceDummy::RecordThread(void* self) { return static_cast<AudioDeviceDummy*>(self)->RecordOnce(); }
bool AudioDeviceDummy::PlayoutThread(void* self) { return static_cast<AudioDeviceDummy*>(self)->PlayoutOnce(); }

}  // namespace webrtc
