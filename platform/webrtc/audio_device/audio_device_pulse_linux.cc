#include "audio_device/audio_device_pulse_linux.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "audio_device/audio_device_buffer.h"
#include "base/timeutils.h"
#include "system_wrappers/thread_factory.h"
#include "system_wrappers/thread_wrapper.h"

namespace webrtc {
namespace {

constexpr uint32_t kBlockFrames = AudioDeviceLinuxPulse::kRateHz / 100;

using Waiter = AudioDeviceLinuxPulse::LoopSignal;

void Signal(void* user) {
  auto* w = static_cast<Waiter*>(user);
  w->pa->pa_threaded_mainloop_signal(w->loop, 0);
}

struct ListQuery {
  Waiter waiter;
  std::vector<std::pair<std::string, std::string>>* out;
};

template <class Info>
void ListCallback(pa_context*, const Info* info, int eol, void* user) {
  auto* q = static_cast<ListQuery*>(user);
  if (eol == 0 && info) q->out->push_back({info->name ? info->name : "", info->description ? info->description : ""});
  Signal(&q->waiter);
}

struct LevelQuery {
  Waiter waiter;
  bool ok = false;
  uint32_t volume = 0;
  bool mute = false;
  uint8_t channels = 0;
};

template <class Info>
void LevelCallback(pa_context*, const Info* info, int eol, void* user) {
  auto* q = static_cast<LevelQuery*>(user);
  if (eol == 0 && info) {
    q->ok = true;
    q->volume = q->waiter.pa->pa_cvolume_avg(&info->volume);
    q->mute = info->mute != 0;
    q->channels = info->volume.channels;
  }
  Signal(&q->waiter);
}

struct DefaultsQuery {
  Waiter waiter;
  std::string sink, source;
};

void DefaultsCallback(pa_context*, const pa_server_info* info, void* user) {
  auto* q = static_cast<DefaultsQuery*>(user);
  if (info) {
    q->sink = info->default_sink_name ? info->default_sink_name : "";
    q->source = info->default_source_name ? info->default_source_name : "";
  }
  Signal(&q->waiter);
}

void SuccessCallback(pa_context*, int, void* user) { Signal(user); }
void StreamStateCallback(pa_stream*, void* user) { Signal(user); }
void StreamDataCallback(pa_stream*, size_t, void* user) { Signal(user); }

void CopyName(char* out, int size, const std::string& text) {
  std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

}  // namespace

bool AudioDeviceLinuxPulse::PulseAudioIsSupported() {
  AudioDeviceLinuxPulse probe;
  const bool ok = probe.Init() == 0;
  probe.Terminate();
  return ok;
}

AudioDeviceLinuxPulse::AudioDeviceLinuxPulse() = default;

AudioDeviceLinuxPulse::~AudioDeviceLinuxPulse() { Terminate(); }

int32_t AudioDeviceLinuxPulse::ActiveAudioLayer(AudioLayer& layer) const {
  layer = kLinuxPulseAudio;
  return 0;
}

void AudioDeviceLinuxPulse::AttachAudioBuffer(AudioDeviceBuffer* buffer) {
  buffer_ = buffer;
  if (!buffer_) return;
  buffer_->SetRecordingSampleRate(kRateHz);
  buffer_->SetPlayoutSampleRate(kRateHz);
  buffer_->SetRecordingChannels(1);
  buffer_->SetPlayoutChannels(1);
}

int32_t AudioDeviceLinuxPulse::Init() {
  if (initialized_) return 0;
  pa_ = LoadPulseSymbols();
  if (!pa_) return -1;
  loop_ = pa_->pa_threaded_mainloop_new();
  if (!loop_ || pa_->pa_threaded_mainloop_start(loop_) < 0) {
    Terminate();
    return -1;
  }
  Waiter waiter{pa_, loop_};
  stream_waiter_ = waiter;
  pa_->pa_threaded_mainloop_lock(loop_);
  context_ = ConnectPulseContext(*pa_, loop_, "corvane");
  const bool ready = context_ != nullptr;
  pa_->pa_threaded_mainloop_unlock(loop_);
  if (!ready) {
    Terminate();
    return -1;
  }
  initialized_ = true;
  return 0;
}

int32_t AudioDeviceLinuxPulse::Terminate() {
  StopRecording();
  StopPlayout();
  if (!pa_) return 0;
  if (loop_) {
    pa_->pa_threaded_mainloop_lock(loop_);
    if (context_) {
      pa_->pa_context_disconnect(context_);
      pa_->pa_context_unref(context_);
      context_ = nullptr;
    }
    pa_->pa_threaded_mainloop_unlock(loop_);
    pa_->pa_threaded_mainloop_stop(loop_);
    pa_->pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
  initialized_ = false;
  return 0;
}

// Holds the main loop's lock.
bool AudioDeviceLinuxPulse::WaitForOperation(pa_operation* op) const {
  if (!op) return false;
  while (pa_->pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_->pa_threaded_mainloop_wait(loop_);
  const bool done = pa_->pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_->pa_operation_unref(op);
  return done;
}

void AudioDeviceLinuxPulse::RefreshDevices(bool sinks) {
  if (!initialized_) return;
  std::vector<std::pair<std::string, std::string>> found;
  ListQuery q{{pa_, loop_}, &found};
  pa_->pa_threaded_mainloop_lock(loop_);
  WaitForOperation(sinks ? pa_->pa_context_get_sink_info_list(context_, ListCallback<pa_sink_info>, &q)
                         : pa_->pa_context_get_source_info_list(context_, ListCallback<pa_source_info>, &q));
  std::vector<Device>& list = sinks ? sinks_ : sources_;
  list.clear();
  for (auto& f : found) list.push_back({f.first, f.second});
  pa_->pa_threaded_mainloop_unlock(loop_);
}

int16_t AudioDeviceLinuxPulse::PlayoutDevices() {
  if (!initialized_) return -1;
  RefreshDevices(true);
  return static_cast<int16_t>(sinks_.size());
}

int16_t AudioDeviceLinuxPulse::RecordingDevices() {
  if (!initialized_) return -1;
  RefreshDevices(false);
  return static_cast<int16_t>(sources_.size());
}

int32_t AudioDeviceLinuxPulse::PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                                 char guid[kAdmMaxGuidSize]) {
  if (PlayoutDevices() <= index || !name) return -1;
  CopyName(name, kAdmMaxDeviceNameSize, sinks_[index].description);
  if (guid) CopyName(guid, kAdmMaxGuidSize, sinks_[index].name);
  return 0;
}

int32_t AudioDeviceLinuxPulse::RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                                   char guid[kAdmMaxGuidSize]) {
  if (RecordingDevices() <= index || !name) return -1;
  CopyName(name, kAdmMaxDeviceNameSize, sources_[index].description);
  if (guid) CopyName(guid, kAdmMaxGuidSize, sources_[index].name);
  return 0;
}

// The device is kept by its server name: the list's order changes as
// devices come and go.
int32_t AudioDeviceLinuxPulse::Choose(bool sink, int index) {
  if (sink ? play_initialized_ : rec_initialized_) return -1;
  if (index >= 0 && (sink ? PlayoutDevices() : RecordingDevices()) <= index) return -1;
  pa_->pa_threaded_mainloop_lock(loop_);
  const std::vector<Device>& list = sink ? sinks_ : sources_;
  (sink ? play_name_ : rec_name_) = index >= 0 ? list[index].name : std::string();
  pa_->pa_threaded_mainloop_unlock(loop_);
  return 0;
}
int32_t AudioDeviceLinuxPulse::SetPlayoutDevice(uint16_t index) { return initialized_ ? Choose(true, index) : -1; }
int32_t AudioDeviceLinuxPulse::SetPlayoutDevice(WindowsDeviceType) { return initialized_ ? Choose(true, -1) : -1; }
int32_t AudioDeviceLinuxPulse::SetRecordingDevice(uint16_t index) { return initialized_ ? Choose(false, index) : -1; }
int32_t AudioDeviceLinuxPulse::SetRecordingDevice(WindowsDeviceType) { return initialized_ ? Choose(false, -1) : -1; }

int32_t AudioDeviceLinuxPulse::PlayoutIsAvailable(bool& available) {
  available = initialized_;
  return 0;
}
int32_t AudioDeviceLinuxPulse::RecordingIsAvailable(bool& available) {
  available = initialized_;
  return 0;
}

// Holds the main loop's lock.
std::string AudioDeviceLinuxPulse::DeviceName(bool sink) const {
  const std::string& chosen = sink ? play_name_ : rec_name_;
  if (!chosen.empty()) return chosen;
  DefaultsQuery q{{pa_, loop_}, "", ""};
  WaitForOperation(pa_->pa_context_get_server_info(context_, DefaultsCallback, &q));
  return sink ? q.sink : q.source;
}

AudioDeviceLinuxPulse::Level AudioDeviceLinuxPulse::ReadLevel(bool sink) const {
  Level level;
  if (!initialized_) return level;
  LevelQuery q{{pa_, loop_}};
  pa_->pa_threaded_mainloop_lock(loop_);
  // The context is gone once Terminate has begun; a level read racing it
  // (the engine's volume poll) finds nothing rather than a null context.
  const std::string name = context_ ? DeviceName(sink) : std::string();
  if (!name.empty()) {
    WaitForOperation(sink ? pa_->pa_context_get_sink_info_by_name(context_, name.c_str(),
                                                                   LevelCallback<pa_sink_info>, &q)
                          : pa_->pa_context_get_source_info_by_name(context_, name.c_str(),
                                                                     LevelCallback<pa_source_info>, &q));
  }
  pa_->pa_threaded_mainloop_unlock(loop_);
  level.ok = q.ok;
  level.volume = q.volume;
  level.mute = q.mute;
  level.channels = q.channels;
  return level;
}

int32_t AudioDeviceLinuxPulse::WriteVolume(bool sink, uint32_t volume) {
  const Level level = ReadLevel(sink);
  if (!level.ok || volume > PA_VOLUME_NORM) return -1;
  pa_cvolume cv;
  if (!pa_->pa_cvolume_set(&cv, level.channels ? level.channels : 1, volume)) return -1;
  Waiter waiter{pa_, loop_};
  pa_->pa_threaded_mainloop_lock(loop_);
  const std::string name = DeviceName(sink);
  const bool ok = WaitForOperation(
      sink ? pa_->pa_context_set_sink_volume_by_name(context_, name.c_str(), &cv, SuccessCallback, &waiter)
           : pa_->pa_context_set_source_volume_by_name(context_, name.c_str(), &cv, SuccessCallback, &waiter));
  pa_->pa_threaded_mainloop_unlock(loop_);
  return ok ? 0 : -1;
}

int32_t AudioDeviceLinuxPulse::WriteMute(bool sink, bool mute) {
  if (!initialized_) return -1;
  Waiter waiter{pa_, loop_};
  pa_->pa_threaded_mainloop_lock(loop_);
  const std::string name = DeviceName(sink);
  const bool ok = !name.empty() &&
                  WaitForOperation(sink ? pa_->pa_context_set_sink_mute_by_name(context_, name.c_str(), mute,
                                                                                SuccessCallback, &waiter)
                                        : pa_->pa_context_set_source_mute_by_name(context_, name.c_str(), mute,
                                                                                  SuccessCallback, &waiter));
  pa_->pa_threaded_mainloop_unlock(loop_);
  return ok ? 0 : -1;
}

int32_t AudioDeviceLinuxPulse::SpeakerVolumeIsAvailable(bool& available) {
  available = ReadLevel(true).ok;
  return 0;
}
int32_t AudioDeviceLinuxPulse::SetSpeakerVolume(uint32_t volume) { return WriteVolume(true, volume); }
int32_t AudioDeviceLinuxPulse::SpeakerVolume(uint32_t& volume) const {
  const Level level = ReadLevel(true);
  if (!level.ok) return -1;
  volume = level.volume;
  return 0;
}
int32_t AudioDeviceLinuxPulse::MaxSpeakerVolume(uint32_t& volume) const {
  if (!initialized_) return -1;
  volume = PA_VOLUME_NORM;
  return 0;
}
int32_t AudioDeviceLinuxPulse::MinSpeakerVolume(uint32_t& volume) const {
  if (!initialized_) return -1;
  volume = PA_VOLUME_MUTED;
  return 0;
}
int32_t AudioDeviceLinuxPulse::SpeakerVolumeStepSize(uint16_t& step) const {
  step = 1;
  return 0;
}
int32_t AudioDeviceLinuxPulse::MicrophoneVolumeIsAvailable(bool& available) {
  available = ReadLevel(false).ok;
  return 0;
}
int32_t AudioDeviceLinuxPulse::SetMicrophoneVolume(uint32_t volume) { return WriteVolume(false, volume); }
int32_t AudioDeviceLinuxPulse::MicrophoneVolume(uint32_t& volume) const {
  const Level level = ReadLevel(false);
  if (!level.ok) return -1;
  volume = level.volume;
  return 0;
}
int32_t AudioDeviceLinuxPulse::MaxMicrophoneVolume(uint32_t& volume) const { return MaxSpeakerVolume(volume); }
int32_t AudioDeviceLinuxPulse::MinMicrophoneVolume(uint32_t& volume) const { return MinSpeakerVolume(volume); }
int32_t AudioDeviceLinuxPulse::MicrophoneVolumeStepSize(uint16_t& step) const { return SpeakerVolumeStepSize(step); }
int32_t AudioDeviceLinuxPulse::SpeakerMuteIsAvailable(bool& available) {
  available = ReadLevel(true).ok;
  return 0;
}
int32_t AudioDeviceLinuxPulse::SetSpeakerMute(bool enable) { return WriteMute(true, enable); }
int32_t AudioDeviceLinuxPulse::SpeakerMute(bool& enabled) const {
  const Level level = ReadLevel(true);
  if (!level.ok) return -1;
  enabled = level.mute;
  return 0;
}
int32_t AudioDeviceLinuxPulse::MicrophoneMuteIsAvailable(bool& available) {
  available = ReadLevel(false).ok;
  return 0;
}
int32_t AudioDeviceLinuxPulse::SetMicrophoneMute(bool enable) { return WriteMute(false, enable); }
int32_t AudioDeviceLinuxPulse::MicrophoneMute(bool& enabled) const {
  const Level level = ReadLevel(false);
  if (!level.ok) return -1;
  enabled = level.mute;
  return 0;
}

int32_t AudioDeviceLinuxPulse::StereoPlayoutIsAvailable(bool& available) {
  available = true;
  return 0;
}
int32_t AudioDeviceLinuxPulse::SetStereoPlayout(bool enable) {
  stereo_play_ = enable;
  return 0;
}
int32_t AudioDeviceLinuxPulse::StereoPlayout(bool& enabled) const {
  enabled = stereo_play_;
  return 0;
}
int32_t AudioDeviceLinuxPulse::StereoRecordingIsAvailable(bool& available) {
  available = true;
  return 0;
}
int32_t AudioDeviceLinuxPulse::SetStereoRecording(bool enable) {
  stereo_rec_ = enable;
  return 0;
}
int32_t AudioDeviceLinuxPulse::StereoRecording(bool& enabled) const {
  enabled = stereo_rec_;
  return 0;
}
int32_t AudioDeviceLinuxPulse::SetPlayoutBuffer(BufferType type, uint16_t sizeMs) {
  play_buffer_type_ = type;
  play_buffer_ms_ = type == kFixedBufferSize ? sizeMs : 20;
  return 0;
}
int32_t AudioDeviceLinuxPulse::PlayoutBuffer(BufferType& type, uint16_t& sizeMs) const {
  type = play_buffer_type_;
  sizeMs = play_buffer_ms_;
  return 0;
}
int32_t AudioDeviceLinuxPulse::PlayoutDelay(uint16_t& delayMs) const {
  const uint32_t measured = (play_delay_x16_.load() + 8) / 16;
  delayMs = static_cast<uint16_t>(measured ? std::min<uint32_t>(measured, 0xFFFF) : play_buffer_ms_);
  return 0;
}
int32_t AudioDeviceLinuxPulse::RecordingDelay(uint16_t& delayMs) const {
  const uint32_t measured = (rec_delay_x16_.load() + 8) / 16;
  delayMs = static_cast<uint16_t>(measured ? std::min<uint32_t>(measured, 0xFFFF) : 10);
  return 0;
}

int32_t AudioDeviceLinuxPulse::InitPlayout() {
  if (!initialized_ || playing_) return -1;
  if (buffer_) {
    buffer_->SetPlayoutSampleRate(kRateHz);
    buffer_->SetPlayoutChannels(stereo_play_ ? 2 : 1);
  }
  play_initialized_ = true;
  return 0;
}

int32_t AudioDeviceLinuxPulse::InitRecording() {
  if (!initialized_ || recording_) return -1;
  if (buffer_) {
    buffer_->SetRecordingSampleRate(kRateHz);
    buffer_->SetRecordingChannels(stereo_rec_ ? 2 : 1);
  }
  rec_initialized_ = true;
  return 0;
}

// Holds the main loop's lock. Null when the stream does not come up.
pa_stream* AudioDeviceLinuxPulse::OpenStream(bool playout) {
  const std::string& chosen = playout ? play_name_ : rec_name_;
  pa_stream* stream = OpenStreamOn(playout, chosen);
  // The chosen device went (unplugged while the engine was choosing it):
  // the call goes on with the server's default rather than without sound.
  if (!stream && !chosen.empty()) stream = OpenStreamOn(playout, std::string());
  return stream;
}

// Holds the main loop's lock. `device` empty: the server's default.
pa_stream* AudioDeviceLinuxPulse::OpenStreamOn(bool playout, const std::string& device) {
  const uint8_t channels = (playout ? stereo_play_ : stereo_rec_) ? 2 : 1;
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kRateHz, channels};
  pa_stream* stream = pa_->pa_stream_new(context_, playout ? "corvane playout" : "corvane record", &spec, nullptr);
  if (!stream) return nullptr;
  // The stream's callbacks signal the main loop through this; it lives as
  // long as the back-end.
  Waiter* waiter = &stream_waiter_;
  pa_->pa_stream_set_state_callback(stream, StreamStateCallback, waiter);
  if (playout) {
    pa_->pa_stream_set_write_callback(stream, StreamDataCallback, waiter);
  } else {
    pa_->pa_stream_set_read_callback(stream, StreamDataCallback, waiter);
  }
  const uint32_t blockBytes = kBlockFrames * channels * 2;
  pa_buffer_attr attr;
  std::memset(&attr, 0xFF, sizeof(attr));  // (uint32_t)-1: the server's choice
  int rc;
  if (playout) {
    pa_->pa_stream_set_underflow_callback(stream, PlayoutUnderflow, this);
    pa_->pa_stream_set_started_callback(stream, PlayoutStarted, this);
    play_steps_.Start(play_buffer_ms_ + 10u, talk_base::TimeMillis64());
    play_underruns_ = play_underruns_seen_ = 0;
    play_dry_ = false;
    play_delay_x16_ = 0;
    attr = PlayoutAttr(play_steps_.target_ms());
    // Timing updates let the stream's latency be read without a round trip.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_INTERPOLATE_TIMING);
    rc = pa_->pa_stream_connect_playback(stream, device.empty() ? nullptr : device.c_str(), &attr, flags, nullptr,
                                         nullptr);
  } else {
    attr.fragsize = blockBytes;
    rec_delay_x16_ = 0;
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_INTERPOLATE_TIMING);
    rc = pa_->pa_stream_connect_record(stream, device.empty() ? nullptr : device.c_str(), &attr, flags);
  }
  bool ready = false;
  if (rc >= 0) {
    for (;;) {
      const pa_stream_state_t state = pa_->pa_stream_get_state(stream);
      if (state == PA_STREAM_READY) {
        ready = true;
        break;
      }
      if (!PA_STREAM_IS_GOOD(state)) break;
      pa_->pa_threaded_mainloop_wait(loop_);
    }
  }
  if (!ready) {
    CloseStream(stream);
    return nullptr;
  }
  PrintAttr(stream, attr, playout ? "playout stream" : "record stream");
  if (!playout) {
    const pa_buffer_attr* got = pa_->pa_stream_get_buffer_attr(stream);
    const uint32_t frame_bytes = channels * 2u;
    rec_fragment_frames_ = got && got->fragsize != static_cast<uint32_t>(-1) ? got->fragsize / frame_bytes : 0;
    if (rec_fragment_frames_ > CaptureClock::kPacedBlocks * kBlockFrames) {
      std::fprintf(stderr,
                   "%s:%d: record stream: the source hands over %zu ms at a time, not the 10 ms asked for: its "
                   "sound is sent that much later, paced out in 10 ms blocks\n",
                   __FILE_NAME__, __LINE__, rec_fragment_frames_ * 1000 / kRateHz);
    }
  }
  return stream;
}

// Holds the main loop's lock.
void AudioDeviceLinuxPulse::CloseStream(pa_stream*& stream) {
  if (!stream) return;
  pa_->pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_->pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_->pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_->pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  pa_->pa_stream_set_started_callback(stream, nullptr, nullptr);
  pa_->pa_stream_disconnect(stream);
  pa_->pa_stream_unref(stream);
  stream = nullptr;
}

int32_t AudioDeviceLinuxPulse::StartRecording() {
  if (!rec_initialized_) return -1;
  if (recording_) return 0;
  pa_->pa_threaded_mainloop_lock(loop_);
  rec_stream_ = OpenStream(false);
  pa_->pa_threaded_mainloop_unlock(loop_);
  if (!rec_stream_) {
    // A device that went leaves the choice open for another one.
    rec_initialized_ = false;
    return -1;
  }
  rec_pending_.clear();
  const int64_t now = talk_base::TimeMicros();
  rec_backlog_.Start(now, rec_fragment_frames_);
  rec_clock_.Start(rec_fragment_frames_, now);
  rec_phase_.Start();
  rec_thread_.reset(CreateWebrtcThread(&AudioDeviceLinuxPulse::RecordThread, this, "a.record"));
  recording_ = true;
  unsigned int id = 0;
  if (!rec_thread_ || !rec_thread_->Start(id)) {
    StopRecording();
    return -1;
  }
  return 0;
}

// Wakes the stream's thread, waits for it to end, then closes the stream
// (a playout stream once it has played what it holds, when `drain`).
void AudioDeviceLinuxPulse::StopStream(std::unique_ptr<ThreadWrapper>& thread, pa_stream*& stream, bool drain) {
  if (!pa_ || !loop_) return;
  pa_->pa_threaded_mainloop_lock(loop_);
  pa_->pa_threaded_mainloop_signal(loop_, 0);
  pa_->pa_threaded_mainloop_unlock(loop_);
  if (thread) {
    thread->SetNotAlive();
    thread->Stop();
    thread.reset();
  }
  pa_->pa_threaded_mainloop_lock(loop_);
  if (drain) DrainPlayout();
  CloseStream(stream);
  pa_->pa_threaded_mainloop_unlock(loop_);
}

// Holds the main loop's lock, with the playout thread ended (nothing more is
// written). Waits, polling, until the stream has played what it holds, or
// for its buffer and kDrainMarginMs at most: a stream the server does not
// play (its sink suspended) is closed as it is.
void AudioDeviceLinuxPulse::DrainPlayout() {
  if (!play_stream_ || !StreamUp(play_stream_)) return;
  pa_operation* op = pa_->pa_stream_drain(play_stream_, nullptr, nullptr);
  if (!op) return;
  const int64_t deadline = talk_base::TimeMillis64() + play_steps_.target_ms() + kDrainMarginMs;
  while (pa_->pa_operation_get_state(op) == PA_OPERATION_RUNNING && StreamUp(play_stream_) &&
         talk_base::TimeMillis64() < deadline) {
    pa_->pa_threaded_mainloop_unlock(loop_);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pa_->pa_threaded_mainloop_lock(loop_);
  }
  if (pa_->pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_->pa_operation_cancel(op);
  pa_->pa_operation_unref(op);
}

int32_t AudioDeviceLinuxPulse::StopRecording() {
  rec_initialized_ = false;
  recording_ = false;
  StopStream(rec_thread_, rec_stream_, false);
  rec_drops_.Report("record stream", kRateHz);
  return 0;
}

int32_t AudioDeviceLinuxPulse::StartPlayout() {
  if (!play_initialized_) return -1;
  if (playing_) return 0;
  pa_->pa_threaded_mainloop_lock(loop_);
  play_stream_ = OpenStream(true);
  pa_->pa_threaded_mainloop_unlock(loop_);
  if (!play_stream_) {
    play_initialized_ = false;
    return -1;
  }
  play_written_ms_ = play_away_ms_ = 0;
  play_thread_.reset(CreateWebrtcThread(&AudioDeviceLinuxPulse::PlayoutThread, this, "a.playout"));
  playing_ = true;
  unsigned int id = 0;
  if (!play_thread_ || !play_thread_->Start(id)) {
    StopPlayout();
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinuxPulse::StopPlayout() {
  const bool was_playing = playing_.exchange(false);
  play_initialized_ = false;
  StopStream(play_thread_, play_stream_, true);
  // The sound's last stretch of way, for whoever accounts for a call's delay.
  if (was_playing && pa_) {
    uint16_t delay = 0;
    PlayoutDelay(delay);
    std::fprintf(stderr, "%s:%d: playout stream: %u ms in the device, %u underruns, buffer %u ms\n", __FILE_NAME__,
                 __LINE__, delay, play_underruns_, play_steps_.target_ms());
  }
  return 0;
}

// The playout stream's buffer for a total latency of `latency_ms`, moved in
// 10 ms blocks. (A stream that runs dry pauses until its buffer is full
// again: the sound after the gap is late by it, and the jitter buffer, which
// the playout thread did not drain meanwhile, holds that much more.)
pa_buffer_attr AudioDeviceLinuxPulse::PlayoutAttr(uint32_t latency_ms) const {
  const uint32_t block_bytes = kBlockFrames * (stereo_play_ ? 2 : 1) * 2;
  pa_buffer_attr attr;
  std::memset(&attr, 0xFF, sizeof(attr));  // (uint32_t)-1: the server's choice
  attr.tlength = block_bytes * (latency_ms / 10);
  attr.prebuf = block_bytes;
  attr.minreq = block_bytes;
  return attr;
}

// Holds the main loop's lock. What was asked and what the server gave, for
// whoever checks the stream against the server's own listing.
void AudioDeviceLinuxPulse::PrintAttr(pa_stream* stream, const pa_buffer_attr& asked, const char* what) const {
  const pa_buffer_attr* got = pa_->pa_stream_get_buffer_attr(stream);
  if (!got) return;
  auto field = [](uint32_t v) { return v == static_cast<uint32_t>(-1) ? -1LL : static_cast<long long>(v); };
  std::fprintf(stderr,
               "%s:%d: %s buffer: asked maxlength %lld tlength %lld prebuf %lld minreq %lld fragsize %lld, "
               "got maxlength %lld tlength %lld prebuf %lld minreq %lld fragsize %lld\n",
               __FILE_NAME__, __LINE__, what, field(asked.maxlength), field(asked.tlength), field(asked.prebuf),
               field(asked.minreq), field(asked.fragsize), field(got->maxlength), field(got->tlength),
               field(got->prebuf), field(got->minreq), field(got->fragsize));
}

// Holds the main loop's lock; a.playout, with the stream up.
void AudioDeviceLinuxPulse::SetPlayoutTarget(const char* why) {
  const pa_buffer_attr attr = PlayoutAttr(play_steps_.target_ms());
  if (pa_operation* op = pa_->pa_stream_set_buffer_attr(play_stream_, &attr, nullptr, nullptr))
    pa_->pa_operation_unref(op);
  std::fprintf(stderr, "%s:%d: playout buffer %u ms (%s)\n", __FILE_NAME__, __LINE__, play_steps_.target_ms(), why);
}

// Runs on libpulse's loop, holding its lock.
void AudioDeviceLinuxPulse::PlayoutUnderflow(pa_stream*, void* self) {
  auto* me = static_cast<AudioDeviceLinuxPulse*>(self);
  ++me->play_underruns_;
  me->play_dry_ = true;
  me->pa_->pa_threaded_mainloop_signal(me->loop_, 0);
}

// Runs on libpulse's loop, holding its lock: the stream plays again.
void AudioDeviceLinuxPulse::PlayoutStarted(pa_stream*, void* self) {
  static_cast<AudioDeviceLinuxPulse*>(self)->play_dry_ = false;
}

// Holds the main loop's lock; a.playout. The thread away from the stream
// (stopped with the process, or held up) for longer than the stream held, by
// more than any buffer it may deepen to: once the server reports the
// underrun, the stream ran dry for that long and that playout time has
// passed. So it has when the stream was still dry from an underrun already
// answered (the thread stopped after it, before its next write: the server
// reports no second underrun). A wait with no underrun (a sink waking up
// takes no sound) is none.
void AudioDeviceLinuxPulse::NoteAway() {
  const int64_t now = talk_base::TimeMillis64();
  const int64_t away_ms = play_written_ms_ ? now - play_written_ms_ - play_delay_x16_.load() / 16 : 0;
  if (away_ms > kPlayoutMaxMs) {
    play_away_ms_ = away_ms;
    play_away_noted_ms_ = now;
  }
  if (!play_away_ms_) return;
  if (play_underruns_ != play_underruns_seen_ || play_dry_) {
    if (buffer_)
      buffer_->SetPlayoutGap(
          static_cast<uint32_t>(std::min<int64_t>(play_away_ms_, kPlayoutGapMaxMs) * kRateHz / 1000));
    // No buffer would have covered it: the underrun deepens none.
    play_underruns_seen_ = play_underruns_;
    std::fprintf(stderr, "%s:%d: playout stream: ran dry for %lld ms\n", __FILE_NAME__, __LINE__,
                 static_cast<long long>(play_away_ms_));
    play_away_ms_ = 0;
  } else if (now - play_away_noted_ms_ > kPlayoutMaxMs) {
    play_away_ms_ = 0;
  }
}

// Holds the main loop's lock; a.playout, with the stream up.
void AudioDeviceLinuxPulse::AdaptPlayout() {
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_->pa_stream_get_latency(play_stream_, &latency, &negative) == 0) {
    const uint32_t ms = negative ? 0 : static_cast<uint32_t>(std::min<pa_usec_t>(latency / 1000, 60000));
    const uint32_t was = play_delay_x16_.load();
    play_delay_x16_ = was ? was - (was + 8) / 16 + ms : ms * 16;
  }
  if (play_buffer_type_ != kAdaptiveBufferSize) return;
  const bool ran_dry = play_underruns_ != play_underruns_seen_;
  play_underruns_seen_ = play_underruns_;
  const PlayoutBufferSteps::Answer answer = play_steps_.Block(ran_dry, talk_base::TimeMillis64());
  if (answer.moved) {
    SetPlayoutTarget(answer.why);
  } else if (answer.why) {
    std::fprintf(stderr, "%s:%d: playout buffer %u ms (%s)\n", __FILE_NAME__, __LINE__, play_steps_.target_ms(),
                 answer.why);
  }
  if (answer.stepped_back_ms) {
    if (buffer_) buffer_->SetPlayoutStepBack(answer.stepped_back_ms * kRateHz / 1000);
    std::fprintf(stderr, "%s:%d: playout stream: stepped back by %u ms, told to the transport\n", __FILE_NAME__,
                 __LINE__, answer.stepped_back_ms);
  }
}

// Holds the main loop's lock; a.record, with the stream up. Moves what the
// stream holds into the pending frames; true when something came.
bool AudioDeviceLinuxPulse::ReadCapture(uint8_t channels) {
  bool came = false;
  for (;;) {
    const size_t readable = pa_->pa_stream_readable_size(rec_stream_);
    if (readable == 0 || readable == static_cast<size_t>(-1)) break;
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_->pa_stream_peek(rec_stream_, &data, &bytes) != 0 || bytes == 0) break;
    const size_t samples = bytes / 2;
    if (data) {
      const int16_t* s = static_cast<const int16_t*>(data);
      rec_pending_.insert(rec_pending_.end(), s, s + samples);
    } else {
      rec_pending_.insert(rec_pending_.end(), samples, 0);  // a hole in the stream
    }
    pa_->pa_stream_drop(rec_stream_);
    came = true;
    // What the stream holds beyond real time is older than the call's
    // sound: only the frames not yet delivered can go.
    DropAhead(rec_backlog_, rec_drops_, rec_pending_, channels, samples / channels, talk_base::TimeMicros());
  }
  return came;
}

// Holds the main loop's lock. A stream the server ended (its device or the
// server itself went) answers sizes of (size_t)-1: the thread that moves its
// sound ends instead of spinning, and the next start or device choice opens
// a new one.
bool AudioDeviceLinuxPulse::StreamUp(pa_stream* stream) const {
  return pa_->pa_stream_get_state(stream) == PA_STREAM_READY;
}

bool AudioDeviceLinuxPulse::RecordOnce() {
  const uint8_t channels = stereo_rec_ ? 2 : 1;
  const size_t block = kBlockFrames * channels;
  pa_->pa_threaded_mainloop_lock(loop_);
  bool waited = false;
  for (;;) {
    if (!recording_ || !StreamUp(rec_stream_)) {
      pa_->pa_threaded_mainloop_unlock(loop_);
      if (recording_) std::fprintf(stderr, "%s:%d: the record stream was ended\n", __FILE_NAME__, __LINE__);
      return false;
    }
    // Everything the stream holds is read before anything is judged: a
    // block read before a stall is as old as the stall, and goes with what
    // the stream held meanwhile, not out first.
    if (ReadCapture(channels) && waited) {
      const int64_t now = talk_base::TimeMicros();
      rec_clock_.Came(now);
      LineUpBlocks(rec_phase_, rec_drops_, rec_pending_, channels, now,
                   rec_backlog_.Settled(now) && !rec_clock_.paced());
    }
    if (rec_pending_.size() >= block) break;
    rec_phase_.Waiting(rec_pending_.size() / channels, talk_base::TimeMicros());
    pa_->pa_threaded_mainloop_wait(loop_);
    waited = true;
  }
  // The oldest pending frame's age: the source's latency and what waits in
  // the stream (libpulse's record latency), and the frames read ahead of it.
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_->pa_stream_get_latency(rec_stream_, &latency, &negative) == 0) {
    const uint32_t ms = (negative ? 0 : static_cast<uint32_t>(std::min<pa_usec_t>(latency / 1000, 60000))) +
                        static_cast<uint32_t>(rec_pending_.size() / channels * 1000 / kRateHz);
    const uint32_t was = rec_delay_x16_.load();
    rec_delay_x16_ = was ? was - (was + 8) / 16 + ms : ms * 16;
  }
  pa_->pa_threaded_mainloop_unlock(loop_);

  const int64_t now = talk_base::TimeMicros();
  if (const int64_t hold_us = JudgeCapture(rec_clock_, rec_backlog_, rec_drops_, rec_pending_, channels, now)) {
    // A large fragment's sound leaves a block per 10 ms.
    std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(hold_us, 10000)));
    return true;
  }
  if (buffer_) {
    // The RTP clock moves on over what was dropped, as over any sound that
    // never went.
    if (const size_t gap = rec_drops_.TakeGap()) buffer_->SetRecordingGap(static_cast<uint32_t>(gap));
    const bool agc = agc_;
    uint32_t volume = 0;
    if (agc && MicrophoneVolume(volume) == 0) buffer_->SetCurrentMicLevel(volume);
    buffer_->SetRecordedBuffer(rec_pending_.data(), kBlockFrames);
    uint16_t play_delay = 0;
    PlayoutDelay(play_delay);
    uint16_t rec_delay = 0;
    RecordingDelay(rec_delay);
    buffer_->SetVQEData(play_delay, rec_delay, 0);
    buffer_->DeliverRecordedData();
    // 0: leave the volume as it is.
    const uint32_t wanted = buffer_->NewMicLevel();
    if (agc && wanted != 0 && wanted != volume) SetMicrophoneVolume(wanted);
  }
  rec_pending_.erase(rec_pending_.begin(), rec_pending_.begin() + block);
  rec_clock_.Delivered(now);
  rec_drops_.Report("record stream", kRateHz, now);
  return true;
}

bool AudioDeviceLinuxPulse::PlayoutOnce() {
  const uint8_t channels = stereo_play_ ? 2 : 1;
  const size_t bytes = kBlockFrames * channels * 2;
  pa_->pa_threaded_mainloop_lock(loop_);
  while (playing_ && StreamUp(play_stream_) && pa_->pa_stream_writable_size(play_stream_) < bytes)
    pa_->pa_threaded_mainloop_wait(loop_);
  const bool up = StreamUp(play_stream_);
  if (up) {
    NoteAway();
    AdaptPlayout();
  }
  pa_->pa_threaded_mainloop_unlock(loop_);
  if (!playing_) return false;
  if (!up) {
    std::fprintf(stderr, "%s:%d: the playout stream was ended\n", __FILE_NAME__, __LINE__);
    return false;
  }
  int16_t block[AudioDeviceBuffer::kMaxSamplesPerBlock] = {};
  if (buffer_) {
    buffer_->RequestPlayoutData(kBlockFrames);
    buffer_->GetPlayoutData(block);
  }
  pa_->pa_threaded_mainloop_lock(loop_);
  NoteAway();
  pa_->pa_stream_write(play_stream_, block, bytes, nullptr, 0, PA_SEEK_RELATIVE);
  pa_->pa_threaded_mainloop_unlock(loop_);
  play_written_ms_ = talk_base::TimeMillis64();
  return true;
}

bool AudioDeviceLinuxPulse::RecordThread(void* self) {
  return static_cast<AudioDeviceLinuxPulse*>(self)->RecordOnce();
}
bool AudioDeviceLinuxPulse::PlayoutThread(void* self) {
  return static_cast<AudioDeviceLinuxPulse*>(self)->PlayoutOnce();
}

}  // namespace webrtc
