/*
 * Records and plays 16-bit PCM through a run-time table of ALSA calls, which Init must fetch
 * before a device can open. Each direction goes Init, Start, Stop: Init marks it ready and sets
 * the buffer's format, Start opens the PCM and launches a thread, and Stop joins that thread
 * before closing the PCM. The record thread collects frames in rec_pending_, lets the clock and
 * backlog helpers judge them, and delivers 10 ms blocks to buffer_; the playout thread pulls
 * blocks from buffer_ and writes them. Mixer calls stand apart from the streams and open their own
 * handle each time.
 */
#include "audio_device/audio_device_alsa_linux.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio_device/audio_device_buffer.h"
#include "base/timeutils.h"
#include "system_wrappers/thread_factory.h"
#include "system_wrappers/thread_wrapper.h"

namespace webrtc {
namespace {

// 48000 / 100 = 480 frames for 10 ms; a stereo block is therefore 960 samples.
constexpr snd_pcm_uframes_t kBlockFrames = AudioDeviceLinuxALSA::kRateHz / 100;
// The record device's buffer asked for: four 10 ms periods.
constexpr unsigned kRecordLatencyUs = 40000;
// The record thread waits for its device this long at a time; a wait that
// ends later than this and kWaitSlackUs shows the thread was held up.
constexpr int kWaitMs = 20;
// With kWaitMs, a wait begun at 0 ms counts as in time up to 40 ms.
constexpr int64_t kWaitSlackUs = 20000;
// No source that keeps time runs this far ahead of the clock.
constexpr uint64_t kAheadMs = 5000;

// snprintf cuts text that is too long and still ends it with a zero; the "%s" keeps a percent sign
// in a device name from being read as a format.
void CopyName(char* out, int size, const std::string& text) {
  std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

}  // namespace

AudioDeviceLinuxALSA::AudioDeviceLinuxALSA() = default;

// The threads hold a raw pointer to this object, so they must be joined before its members go.
AudioDeviceLinuxALSA::~AudioDeviceLinuxALSA() { Terminate(); }

int32_t AudioDeviceLinuxALSA::ActiveAudioLayer(AudioLayer& layer) const {
  layer = kLinuxAlsaAudio;
  return 0;
}

// Starts the buffer as mono in both directions; InitPlayout and InitRecording set the channel
// count again from the stereo flags. A null buffer detaches: playout then writes silence and
// recorded blocks are discarded.
void AudioDeviceLinuxALSA::AttachAudioBuffer(AudioDeviceBuffer* buffer) {
  buffer_ = buffer;
  if (!buffer_) return;
  buffer_->SetRecordingSampleRate(kRateHz);
  buffer_->SetPlayoutSampleRate(kRateHz);
  buffer_->SetRecordingChannels(1);
  buffer_->SetPlayoutChannels(1);
}

int32_t AudioDeviceLinuxALSA::Init() {
  alsa_ = LoadAlsaSymbols();
  return alsa_ ? 0 : -1;
}

// Both stops do nothing harmful on a stream that never started. alsa_ stays set, so Initialized()
// still answers true afterwards.
int32_t AudioDeviceLinuxALSA::Terminate() {
  StopRecording();
  StopPlayout();
  return 0;
}

// Lists the PCMs of all cards (-1) for one direction. The device indices used by the other methods
// are positions in this filtered list, which is built anew on each call, so an index holds only
// for its own direction and while the set of devices is unchanged.
std::vector<AudioDeviceLinuxALSA::Device> AudioDeviceLinuxALSA::Hints(bool playout) const {
  std::vector<Device> out;
  void** hints = nullptr;
  if (!alsa_ || alsa_->snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return out;
  for (void** h = hints; *h; ++h) {
    char* name = alsa_->snd_device_name_get_hint(*h, "NAME");
    char* desc = alsa_->snd_device_name_get_hint(*h, "DESC");
    char* io = alsa_->snd_device_name_get_hint(*h, "IOID");
    // ALSA gives no IOID for a PCM that works both ways, so a null one belongs in both lists.
    const bool fits = !io || std::strcmp(io, playout ? "Output" : "Input") == 0;
    if (name && fits) {
      std::string text = desc ? desc : name;
      // A description can span several lines; only the first is kept.
      const size_t nl = text.find('\n');
      if (nl != std::string::npos) text = text.substr(0, nl);
      out.push_back({name, text});
    }
    // Each hint string is allocated for the caller, and free accepts the null ones.
    std::free(name);
    std::free(desc);
    std::free(io);
  }
  alsa_->snd_device_name_free_hint(hints);
  return out;
}

// -1 means that Init has not succeeded, as against 0 for a system with no matching device.
int16_t AudioDeviceLinuxALSA::PlayoutDevices() {
  return alsa_ ? static_cast<int16_t>(Hints(true).size()) : -1;
}
int16_t AudioDeviceLinuxALSA::RecordingDevices() {
  return alsa_ ? static_cast<int16_t>(Hints(false).size()) : -1;
}

// The caller gets the description to show and, if it passes a guid array, the PCM name that opens
// the device. Without ALSA the list is empty, so every index is refused.
int32_t AudioDeviceLinuxALSA::PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                                char guid[kAdmMaxGuidSize]) {
  const std::vector<Device> list = Hints(true);
  if (index >= list.size() || !name) return -1;
  CopyName(name, kAdmMaxDeviceNameSize, list[index].description);
  if (guid) CopyName(guid, kAdmMaxGuidSize, list[index].name);
  return 0;
}

int32_t AudioDeviceLinuxALSA::RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                                  char guid[kAdmMaxGuidSize]) {
  const std::vector<Device> list = Hints(false);
  if (index >= list.size() || !name) return -1;
  CopyName(name, kAdmMaxDeviceNameSize, list[index].description);
  if (guid) CopyName(guid, kAdmMaxGuidSize, list[index].name);
  return 0;
}

// The list is fetched before the lock is taken, so a slow enumeration doesn't hold up other
// callers. The choice is refused from InitPlayout until StopPlayout; the stored name is used at
// the next open.
int32_t AudioDeviceLinuxALSA::SetPlayoutDevice(uint16_t index) {
  const std::vector<Device> list = Hints(true);
  std::lock_guard<std::mutex> hold(lock_);
  if (play_initialized_ || index >= list.size()) return -1;
  play_device_ = list[index].name;
  return 0;
}
// The argument is ignored: either Windows role maps to ALSA's "default" PCM.
int32_t AudioDeviceLinuxALSA::SetPlayoutDevice(WindowsDeviceType) {
  std::lock_guard<std::mutex> hold(lock_);
  if (play_initialized_) return -1;
  play_device_ = "default";
  return 0;
}
int32_t AudioDeviceLinuxALSA::SetRecordingDevice(uint16_t index) {
  const std::vector<Device> list = Hints(false);
  std::lock_guard<std::mutex> hold(lock_);
  if (rec_initialized_ || index >= list.size()) return -1;
  rec_device_ = list[index].name;
  return 0;
}
int32_t AudioDeviceLinuxALSA::SetRecordingDevice(WindowsDeviceType) {
  std::lock_guard<std::mutex> hold(lock_);
  if (rec_initialized_) return -1;
  rec_device_ = "default";
  return 0;
}

// Availability is tested by really opening the PCM with the current settings and closing it again.
// The result is in the flag; the return value is 0 either way.
int32_t AudioDeviceLinuxALSA::PlayoutIsAvailable(bool& available) {
  snd_pcm_t* pcm = OpenPcm(true);
  available = pcm != nullptr;
  if (pcm) alsa_->snd_pcm_close(pcm);
  return 0;
}
int32_t AudioDeviceLinuxALSA::RecordingIsAvailable(bool& available) {
  snd_pcm_t* pcm = OpenPcm(false);
  available = pcm != nullptr;
  if (pcm) alsa_->snd_pcm_close(pcm);
  return 0;
}

// Returns a configured PCM that the caller must close, or null. It takes lock_ itself, and
// std::mutex is not recursive, so it must not be called with the lock held.
snd_pcm_t* AudioDeviceLinuxALSA::OpenPcm(bool playout) const {
  if (!alsa_) return nullptr;
  std::string device;
  uint8_t channels;
  unsigned latencyUs;
  {
    // The settings are copied so that the open, which can take long, runs without the lock. A 40
    // ms playout buffer becomes 40000 us here.
    std::lock_guard<std::mutex> hold(lock_);
    device = playout ? play_device_ : rec_device_;
    channels = (playout ? stereo_play_ : stereo_rec_) ? 2 : 1;
    latencyUs = playout ? play_buffer_ms_ * 1000u : kRecordLatencyUs;
  }
  snd_pcm_t* pcm = nullptr;
  if (alsa_->snd_pcm_open(&pcm, device.c_str(), playout ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE, 0) <
      0) {
    return nullptr;
  }
  // The 1 before the latency allows ALSA to resample, so a device that doesn't run at 48 kHz can
  // still be used.
  if (alsa_->snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, kRateHz, 1,
                                latencyUs) < 0) {
    alsa_->snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

// Opens no device: it fixes the format the buffer must supply and allows StartPlayout. It is
// refused while playing, when the format is already in use.
int32_t AudioDeviceLinuxALSA::InitPlayout() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!alsa_ || playing_) return -1;
  if (buffer_) {
    buffer_->SetPlayoutSampleRate(kRateHz);
    buffer_->SetPlayoutChannels(stereo_play_ ? 2 : 1);
  }
  play_initialized_ = true;
  return 0;
}

int32_t AudioDeviceLinuxALSA::InitRecording() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!alsa_ || recording_) return -1;
  if (buffer_) {
    buffer_->SetRecordingSampleRate(kRateHz);
    buffer_->SetRecordingChannels(stereo_rec_ ? 2 : 1);
  }
  rec_initialized_ = true;
  return 0;
}

// Needs InitRecording first; a second call while recording succeeds and changes nothing. If the
// open fails, rec_initialized_ stays set and the start can be tried again.
int32_t AudioDeviceLinuxALSA::StartRecording() {
  if (!rec_initialized_) return -1;
  if (recording_) return 0;
  rec_pcm_ = OpenPcm(false);
  if (!rec_pcm_) return -1;
  // What was granted, for whoever checks it against the device; the period
  // is what the device hands over at once.
  snd_pcm_uframes_t buffer_frames = 0, period_frames = 0;
  // Zeros stand for "not known" and keep the large-period message below from being printed.
  if (alsa_->snd_pcm_get_params(rec_pcm_, &buffer_frames, &period_frames) < 0) buffer_frames = period_frames = 0;
  std::fprintf(stderr,
               "%s:%d: record device: asked a %u ms buffer in 10 ms periods, got %lu frames in periods of %lu\n",
               __FILE_NAME__, __LINE__, kRecordLatencyUs / 1000, static_cast<unsigned long>(buffer_frames),
               static_cast<unsigned long>(period_frames));
  if (period_frames > CaptureClock::kPacedBlocks * kBlockFrames) {
    std::fprintf(stderr,
                 "%s:%d: record device: it hands over %lu ms at a time, not the 10 ms asked for: its sound is sent "
                 "that much later, paced out in 10 ms blocks\n",
                 __FILE_NAME__, __LINE__, static_cast<unsigned long>(period_frames * 1000 / kRateHz));
  }
  rec_pending_.clear();
  // Started now, not by the first read: the thread waits for the device
  // before it reads.
  alsa_->snd_pcm_start(rec_pcm_);
  // One time serves as the origin for the backlog, the clock and RunsAhead. All this state is set
  // before the thread exists, as the thread then uses it without a lock.
  const int64_t now = talk_base::TimeMicros();
  rec_backlog_.Start(now, period_frames);
  rec_clock_.Start(period_frames, now);
  rec_phase_.Start();
  rec_started_us_ = now;
  rec_read_ = 0;
  rec_ahead_ = false;
  rec_awake_ = true;
  rec_thread_.reset(CreateWebrtcThread(&AudioDeviceLinuxALSA::RecordThread, this, "a.record"));
  // Set before the thread starts, since ReadCapture gives up at once when it finds the flag false.
  recording_ = true;
  unsigned int id = 0;
  if (!rec_thread_ || !rec_thread_->Start(id)) {
    // Undoes the open as well, and clears rec_initialized_, so InitRecording must be called again.
    StopRecording();
    return -1;
  }
  return 0;
}

// Order matters: the flag lets the reader leave its loop, the join makes sure it no longer uses
// the PCM, and only then is the handle closed. It may be called when nothing is recording.
int32_t AudioDeviceLinuxALSA::StopRecording() {
  rec_initialized_ = false;
  recording_ = false;
  if (rec_thread_) {
    rec_thread_->SetNotAlive();
    rec_thread_->Stop();
    rec_thread_.reset();
  }
  // The drops belong to the record thread, so they are read here only after the join.
  rec_drops_.Report("record device", kRateHz);
  if (rec_pcm_) {
    alsa_->snd_pcm_drop(rec_pcm_);
    alsa_->snd_pcm_close(rec_pcm_);
    rec_pcm_ = nullptr;
  }
  return 0;
}

// Unlike capture, the PCM isn't started here: ALSA starts playback by itself once the writes have
// filled its buffer.
int32_t AudioDeviceLinuxALSA::StartPlayout() {
  if (!play_initialized_) return -1;
  if (playing_) return 0;
  play_pcm_ = OpenPcm(true);
  if (!play_pcm_) return -1;
  play_thread_.reset(CreateWebrtcThread(&AudioDeviceLinuxALSA::PlayoutThread, this, "a.playout"));
  playing_ = true;
  unsigned int id = 0;
  if (!play_thread_ || !play_thread_->Start(id)) {
    StopPlayout();
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinuxALSA::StopPlayout() {
  play_initialized_ = false;
  playing_ = false;
  if (play_thread_) {
    play_thread_->SetNotAlive();
    play_thread_->Stop();
    play_thread_.reset();
  }
  if (play_pcm_) {
    // Throws away what is still queued instead of playing it out, so stopping doesn't wait for the
    // buffer to empty.
    alsa_->snd_pcm_drop(play_pcm_);
    alsa_->snd_pcm_close(play_pcm_);
    play_pcm_ = nullptr;
  }
  return 0;
}

// a.record. Reads what the device holds into the pending frames, waiting
// (a wait at a time, each timed) until there is a block; false when the
// device failed or recording stopped. A wait that ends late by more than
// kWaitSlackUs shows the reader itself was held up. While it is not (since
// the last wait that ended in time), what
// piles up beyond a fragment and the stale limit is what the device hands
// over at once (a device behind a sound server may hold far more than its
// buffer, and hand it over a buffer at a time).
bool AudioDeviceLinuxALSA::ReadCapture(uint8_t channels) {
  // The stale limit in frames. Limits and block sizes here count frames, while rec_pending_ holds
  // samples, hence the divisions by channels.
  const size_t limit = static_cast<size_t>(CaptureClock::kStaleMs * kRateHz / 1000);
  for (;;) {
    // Checked on each pass, so a stop is noticed after about one wait even if the device stays
    // silent.
    if (!recording_) return false;
    const snd_pcm_sframes_t avail = alsa_->snd_pcm_avail_update(rec_pcm_);
    if (avail < 0) {
      // An overrun or a suspend: recover and go on; anything else ends it.
      if (alsa_->snd_pcm_recover(rec_pcm_, static_cast<int>(avail), 1) < 0) return false;
      continue;
    }
    const size_t pending = rec_pending_.size() / channels;
    // A source that runs ahead never reports an empty device, so the return further down would not
    // be reached; this one hands out its block before more is read.
    if (rec_ahead_ && pending >= kBlockFrames) return true;
    // Only an empty device shows how much came in one go. The tests run from left to right, so
    // Handed is asked only when the reader was awake and the backlog has settled.
    if (avail == 0) {
      const bool piled = pending > rec_clock_.fragment_frames() + limit;
      if (piled && rec_awake_ && rec_backlog_.Settled(talk_base::TimeMicros()) && rec_clock_.Handed(pending)) {
        std::fprintf(stderr,
                     "%s:%d: record device: it hands over %zu ms or more at a time, not the 10 ms asked for: its sound "
                     "is sent that much later, paced out in 10 ms blocks\n",
                     __FILE_NAME__, __LINE__, pending * 1000 / kRateHz);
      }
      // Ordinary sound is handed on only once the device is dry, even if a block was complete
      // earlier.
      if (pending >= kBlockFrames) return true;
      const int64_t from = talk_base::TimeMicros();
      rec_phase_.Waiting(pending, from);
      const int rc = alsa_->snd_pcm_wait(rec_pcm_, kWaitMs);
      const int64_t deadline = from + kWaitMs * 1000;
      // Taken before the recovery, so time spent recovering isn't counted as a late wait.
      const int64_t now = talk_base::TimeMicros();
      if (rc < 0 && alsa_->snd_pcm_recover(rec_pcm_, rc, 1) < 0) return false;
      rec_awake_ = now <= deadline + kWaitSlackUs;
      if (rec_awake_) {
        rec_clock_.Came(now);
      } else {
        // The stall is dated from when the wait should have ended, not from when the thread woke.
        // The backlog resumes from now, allowing for a fragment only if the clock is pacing.
        rec_clock_.Stalled(deadline);
        rec_backlog_.Resume(now, rec_clock_.paced() ? rec_clock_.fragment_frames() : 0);
      }
      continue;
    }
    const size_t old = rec_pending_.size();
    // Reads straight into the tail of the vector, then trims to what came. In stereo, 960 samples
    // pending and 240 frames available make 1440; if 200 frames arrive it shrinks to 1360, and on
    // an error back to 960.
    rec_pending_.resize(old + static_cast<size_t>(avail) * channels);
    const snd_pcm_sframes_t n = alsa_->snd_pcm_readi(rec_pcm_, rec_pending_.data() + old, avail);
    rec_pending_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0) * channels);
    if (n < 0 && alsa_->snd_pcm_recover(rec_pcm_, static_cast<int>(n), 1) < 0) return false;
    if (n <= 0) continue;
    if (RunsAhead(static_cast<size_t>(n))) {
      if (rec_pending_.size() / channels >= kBlockFrames) return true;
      continue;
    }
    // What comes faster than real time as the stream starts, or after the
    // reader was held up, is older than the call's sound or the stall's.
    const int64_t now = talk_base::TimeMicros();
    // Stale frames go first, so that blocks are lined up on what remains. Lining up is allowed
    // only once the backlog has settled and the clock isn't pacing.
    DropAhead(rec_backlog_, rec_drops_, rec_pending_, channels, static_cast<size_t>(n), now);
    LineUpBlocks(rec_phase_, rec_drops_, rec_pending_, channels, now, rec_backlog_.Settled(now) && !rec_clock_.paced());
  }
}

// A source that runs ahead of the clock (ALSA's "null" device makes silence
// as fast as it is read) is never dry, so the reader would never stop
// reading. No device that keeps time hands over more than a few seconds
// beyond the stream's age (its largest fragment); once one has, it is read
// a block at a time, as fast as it gives, and nothing of it is judged
// stale: it makes no sound that happened.
bool AudioDeviceLinuxALSA::RunsAhead(size_t frames) {
  // Compares the frames read with the stream's age. One second in, the age is 48000 frames and the
  // margin 5 s, or 240000, so a total above 288000 marks the source. The mark stays until the next
  // StartRecording.
  rec_read_ += frames;
  if (rec_ahead_) return true;
  const int64_t age_us = talk_base::TimeMicros() - rec_started_us_;
  // A clock that stepped back would give a negative age, which as an unsigned number would be
  // huge; it counts as zero.
  const uint64_t age = static_cast<uint64_t>(age_us > 0 ? age_us : 0) * kRateHz / 1000000;
  if (rec_read_ <= age + kAheadMs * kRateHz / 1000) return false;
  rec_ahead_ = true;
  std::fprintf(stderr,
               "%s:%d: record device: it hands over sound faster than real time: it is read a block at a time, "
               "as fast as it gives\n",
               __FILE_NAME__, __LINE__);
  return true;
}

// One turn of the record thread: it delivers one block or sleeps a little. True asks for another
// turn, false ends the thread's work.
bool AudioDeviceLinuxALSA::RecordOnce() {
  const uint8_t channels = stereo_rec_ ? 2 : 1;
  // Everything the device holds is read before anything is judged: a block
  // read before a stall is as old as the stall.
  if (!ReadCapture(channels)) return false;
  const int64_t now = talk_base::TimeMicros();
  // A result other than zero is how long to hold the block back. The sleep is capped at 10 ms, so
  // a hold of 35 ms is taken in several turns, each reading the device again before judging.
  if (const int64_t hold_us =
          rec_ahead_ ? 0 : JudgeCapture(rec_clock_, rec_backlog_, rec_drops_, rec_pending_, channels, now)) {
    // A large period's sound leaves a block per 10 ms. (A sleep that ends
    // late shows the reader held up, as a late wait does.)
    const int64_t wait_us = std::min<int64_t>(hold_us, 10000);
    std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
    if (talk_base::TimeMicros() > now + wait_us + kWaitSlackUs) rec_awake_ = false;
    return true;
  }
  if (buffer_) {
    // The gap is announced before the block that follows it, so the buffer can place the lost
    // frames ahead of that sound.
    if (const size_t gap = rec_drops_.TakeGap()) buffer_->SetRecordingGap(static_cast<uint32_t>(gap));
    buffer_->SetRecordedBuffer(rec_pending_.data(), kBlockFrames);
    // The oldest pending frame's age, at least the block.
    const size_t pending_ms = rec_pending_.size() / channels * 1000 / kRateHz;
    // 1440 pending frames give 30 ms. The upper bound keeps the value within the 16 bits it is
    // cast to.
    const size_t rec_delay_ms = std::min<size_t>(std::max<size_t>(pending_ms, 10), 0xFFFF);
    buffer_->SetVQEData(play_buffer_ms_, static_cast<uint16_t>(rec_delay_ms), 0);
    buffer_->DeliverRecordedData();
  }
  // Done even without a buffer, or the pending frames would grow without end. The block is removed
  // only after delivery, because the buffer was given a pointer into this vector.
  rec_pending_.erase(rec_pending_.begin(), rec_pending_.begin() + kBlockFrames * channels);
  rec_clock_.Delivered(now);
  rec_drops_.Report("record device", kRateHz, now);
  return true;
}


// One turn of the playout thread: fetch 10 ms, then write it all. The blocking write sets the
// pace, as it waits while the device's buffer is full.
bool AudioDeviceLinuxALSA::PlayoutOnce() {
  if (!playing_) return false;
  const uint8_t channels = stereo_play_ ? 2 : 1;
  // Zeroed, so that silence is played when no buffer is attached.
  int16_t block[AudioDeviceBuffer::kMaxSamplesPerBlock] = {};
  if (buffer_) {
    buffer_->RequestPlayoutData(kBlockFrames);
    buffer_->GetPlayoutData(block);
  }
  snd_pcm_uframes_t done = 0;
  while (done < kBlockFrames) {
    // A write may take only part of the block: after 200 frames, the next one starts 200 *
    // channels samples in and offers the other 280.
    const snd_pcm_sframes_t n = alsa_->snd_pcm_writei(play_pcm_, block + done * channels, kBlockFrames - done);
    if (!playing_) return false;
    if (n < 0) {
      // Recovers from an underrun or a suspend; done is unchanged, so the same frames are offered
      // again.
      if (alsa_->snd_pcm_recover(play_pcm_, static_cast<int>(n), 1) < 0) return false;
      continue;
    }
    done += static_cast<snd_pcm_uframes_t>(n);
  }
  return true;
}

// The thread wrapper takes a plain function and a pointer, so these static functions lead back to
// the object.
bool AudioDeviceLinuxALSA::RecordThread(void* self) { return static_cast<AudioDeviceLinuxALSA*>(self)->RecordOnce(); }
bool AudioDeviceLinuxALSA::PlayoutThread(void* self) {
  return static_cast<AudioDeviceLinuxALSA*>(self)->PlayoutOnce();
}

// ---- mixer ------------------------------------------------------------------

AudioDeviceLinuxALSA::MixerReading AudioDeviceLinuxALSA::Mixer(bool playout, MixerWrite write, long value) const {
  // Works on the first mixer element that has a volume for the direction, and returns what it read
  // after any write. The mixer is opened and loaded on each call, so changes made by other
  // programs are seen. If a step fails or no element fits, ok stays false.
  MixerReading r;
  if (!alsa_) return r;
  snd_mixer_t* mixer = nullptr;
  if (alsa_->snd_mixer_open(&mixer, 0) < 0) return r;
  if (alsa_->snd_mixer_attach(mixer, "default") >= 0 && alsa_->snd_mixer_selem_register(mixer, nullptr, nullptr) >= 0 &&
      alsa_->snd_mixer_load(mixer) >= 0) {
    for (snd_mixer_elem_t* e = alsa_->snd_mixer_first_elem(mixer); e; e = alsa_->snd_mixer_elem_next(e)) {
      const bool has = playout ? alsa_->snd_mixer_selem_has_playback_volume(e)
                               : alsa_->snd_mixer_selem_has_capture_volume(e);
      if (!has) continue;
      // Writes set all channels, while reads take the front left one to stand for them.
      const snd_mixer_selem_channel_id_t ch = SND_MIXER_SCHN_FRONT_LEFT;
      if (write == MixerWrite::kVolume) {
        playout ? alsa_->snd_mixer_selem_set_playback_volume_all(e, value)
                : alsa_->snd_mixer_selem_set_capture_volume_all(e, value);
      }
      // Found out before the write below, which is skipped for an element without a switch.
      r.hasSwitch = playout ? alsa_->snd_mixer_selem_has_playback_switch(e)
                            : alsa_->snd_mixer_selem_has_capture_switch(e);
      if (write == MixerWrite::kSwitch && r.hasSwitch) {
        playout ? alsa_->snd_mixer_selem_set_playback_switch_all(e, static_cast<int>(value))
                : alsa_->snd_mixer_selem_set_capture_switch_all(e, static_cast<int>(value));
      }
      const int a = playout ? alsa_->snd_mixer_selem_get_playback_volume_range(e, &r.min, &r.max)
                            : alsa_->snd_mixer_selem_get_capture_volume_range(e, &r.min, &r.max);
      const int b = playout ? alsa_->snd_mixer_selem_get_playback_volume(e, ch, &r.volume)
                            : alsa_->snd_mixer_selem_get_capture_volume(e, ch, &r.volume);
      if (r.hasSwitch) {
        playout ? alsa_->snd_mixer_selem_get_playback_switch(e, ch, &r.on)
                : alsa_->snd_mixer_selem_get_capture_switch(e, ch, &r.on);
      }
      r.ok = a >= 0 && b >= 0;
      break;
    }
  }
  alsa_->snd_mixer_close(mixer);
  return r;
}

int32_t AudioDeviceLinuxALSA::SpeakerVolumeIsAvailable(bool& available) {
  available = Mixer(true).ok;
  return 0;
}
// The value is in the mixer's own units, between MinSpeakerVolume and MaxSpeakerVolume, not a
// percentage.
int32_t AudioDeviceLinuxALSA::SetSpeakerVolume(uint32_t volume) {
  return Mixer(true, MixerWrite::kVolume, static_cast<long>(volume)).ok ? 0 : -1;
}
// A mixer range may go below zero, which the unsigned result can't hold: -1 would come out as
// 4294967295, so it is reported as a failure.
int32_t AudioDeviceLinuxALSA::SpeakerVolume(uint32_t& volume) const {
  const MixerReading r = Mixer(true);
  if (!r.ok || r.volume < 0) return -1;
  volume = static_cast<uint32_t>(r.volume);
  return 0;
}
int32_t AudioDeviceLinuxALSA::MaxSpeakerVolume(uint32_t& volume) const {
  const MixerReading r = Mixer(true);
  if (!r.ok || r.max < 0) return -1;
  volume = static_cast<uint32_t>(r.max);
  return 0;
}
int32_t AudioDeviceLinuxALSA::MinSpeakerVolume(uint32_t& volume) const {
  const MixerReading r = Mixer(true);
  if (!r.ok || r.min < 0) return -1;
  volume = static_cast<uint32_t>(r.min);
  return 0;
}
int32_t AudioDeviceLinuxALSA::MicrophoneVolumeIsAvailable(bool& available) {
  available = Mixer(false).ok;
  return 0;
}
int32_t AudioDeviceLinuxALSA::SetMicrophoneVolume(uint32_t volume) {
  return Mixer(false, MixerWrite::kVolume, static_cast<long>(volume)).ok ? 0 : -1;
}
int32_t AudioDeviceLinuxALSA::MicrophoneVolume(uint32_t& volume) const {
  const MixerReading r = Mixer(false);
  if (!r.ok || r.volume < 0) return -1;
  volume = static_cast<uint32_t>(r.volume);
  return 0;
}
int32_t AudioDeviceLinuxALSA::MaxMicrophoneVolume(uint32_t& volume) const {
  const MixerReading r = Mixer(false);
  if (!r.ok || r.max < 0) return -1;
  volume = static_cast<uint32_t>(r.max);
  return 0;
}
int32_t AudioDeviceLinuxALSA::MinMicrophoneVolume(uint32_t& volume) const {
  const MixerReading r = Mixer(false);
  if (!r.ok || r.min < 0) return -1;
  volume = static_cast<uint32_t>(r.min);
  return 0;
}
int32_t AudioDeviceLinuxALSA::SpeakerMuteIsAvailable(bool& available) {
  available = Mixer(true).hasSwitch;
  return 0;
}
// The switch means "sound passes", the opposite of mute, so muting writes 0 and unmuting 1. An
// element without a switch gives -1.
int32_t AudioDeviceLinuxALSA::SetSpeakerMute(bool enable) {
  const MixerReading r = Mixer(true, MixerWrite::kSwitch, enable ? 0 : 1);
  return r.ok && r.hasSwitch ? 0 : -1;
}
int32_t AudioDeviceLinuxALSA::SpeakerMute(bool& enabled) const {
  const MixerReading r = Mixer(true);
  if (!r.ok || !r.hasSwitch) return -1;
  enabled = r.on == 0;
  return 0;
}
int32_t AudioDeviceLinuxALSA::MicrophoneMuteIsAvailable(bool& available) {
  available = Mixer(false).hasSwitch;
  return 0;
}
int32_t AudioDeviceLinuxALSA::SetMicrophoneMute(bool enable) {
  const MixerReading r = Mixer(false, MixerWrite::kSwitch, enable ? 0 : 1);
  return r.ok && r.hasSwitch ? 0 : -1;
}
int32_t AudioDeviceLinuxALSA::MicrophoneMute(bool& enabled) const {
  const MixerReading r = Mixer(false);
  if (!r.ok || !r.hasSwitch) return -1;
  enabled = r.on == 0;
  return 0;
}

int32_t AudioDeviceLinuxALSA::StereoPlayoutIsAvailable(bool& available) {
  available = true;
  return 0;
}
// Only stores the wish: the buffer's channel count follows at the next InitPlayout and the
// device's at the next open.
int32_t AudioDeviceLinuxALSA::SetStereoPlayout(bool enable) {
  std::lock_guard<std::mutex> hold(lock_);
  stereo_play_ = enable;
  return 0;
}
int32_t AudioDeviceLinuxALSA::StereoPlayout(bool& enabled) const {
  std::lock_guard<std::mutex> hold(lock_);
  enabled = stereo_play_;
  return 0;
}
int32_t AudioDeviceLinuxALSA::StereoRecordingIsAvailable(bool& available) {
  available = true;
  return 0;
}
int32_t AudioDeviceLinuxALSA::SetStereoRecording(bool enable) {
  std::lock_guard<std::mutex> hold(lock_);
  stereo_rec_ = enable;
  return 0;
}
int32_t AudioDeviceLinuxALSA::StereoRecording(bool& enabled) const {
  std::lock_guard<std::mutex> hold(lock_);
  enabled = stereo_rec_;
  return 0;
}
// Any type but the fixed one falls back to 40 ms and ignores sizeMs. The value becomes the latency
// asked for at the next open; a stream already open keeps its buffer.
int32_t AudioDeviceLinuxALSA::SetPlayoutBuffer(BufferType type, uint16_t sizeMs) {
  std::lock_guard<std::mutex> hold(lock_);
  play_buffer_ms_ = type == kFixedBufferSize ? sizeMs : 40;
  return 0;
}
int32_t AudioDeviceLinuxALSA::PlayoutBuffer(BufferType& type, uint16_t& sizeMs) const {
  std::lock_guard<std::mutex> hold(lock_);
  type = kFixedBufferSize;
  sizeMs = play_buffer_ms_;
  return 0;
}
// This is the configured buffer length, not a measurement of what is queued.
int32_t AudioDeviceLinuxALSA::PlayoutDelay(uint16_t& delayMs) const {
  std::lock_guard<std::mutex> hold(lock_);
  delayMs = play_buffer_ms_;
  return 0;
}
// The same 40 ms as kRecordLatencyUs, whatever the device granted; the measured age of the sound
// goes to the buffer with each block in RecordOnce.
int32_t AudioDeviceLinuxALSA::RecordingDelay(uint16_t& delayMs) const {
  delayMs = 40;
  return 0;
}

}  // namespace webrtc
