#include "audio_device/audio_device_alsa_linux.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio_device/audio_device_buffer.h"
#include "system_wrappers/thread_factory.h"
#include "system_wrappers/thread_wrapper.h"

namespace webrtc {
namespace {

constexpr snd_pcm_uframes_t kBlockFrames = AudioDeviceLinuxALSA::kRateHz / 100;

void CopyName(char* out, int size, const std::string& text) {
  std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

}  // namespace

AudioDeviceLinuxALSA::AudioDeviceLinuxALSA() = default;

AudioDeviceLinuxALSA::~AudioDeviceLinuxALSA() { Terminate(); }

int32_t AudioDeviceLinuxALSA::ActiveAudioLayer(AudioLayer& layer) const {
  layer = kLinuxAlsaAudio;
  return 0;
}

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

int32_t AudioDeviceLinuxALSA::Terminate() {
  StopRecording();
  StopPlayout();
  return 0;
}

std::vector<AudioDeviceLinuxALSA::Device> AudioDeviceLinuxALSA::Hints(bool playout) const {
  std::vector<Device> out;
  void** hints = nullptr;
  if (!alsa_ || alsa_->snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return out;
  for (void** h = hints; *h; ++h) {
    char* name = alsa_->snd_device_name_get_hint(*h, "NAME");
    char* desc = alsa_->snd_device_name_get_hint(*h, "DESC");
    char* io = alsa_->snd_device_name_get_hint(*h, "IOID");
    const bool fits = !io || std::strcmp(io, playout ? "Output" : "Input") == 0;
    if (name && fits) {
      std::string text = desc ? desc : name;
      const size_t nl = text.find('\n');
      if (nl != std::string::npos) text = text.substr(0, nl);
      out.push_back({name, text});
    }
    std::free(name);
    std::free(desc);
    std::free(io);
  }
  alsa_->snd_device_name_free_hint(hints);
  return out;
}

int16_t AudioDeviceLinuxALSA::PlayoutDevices() {
  return alsa_ ? static_cast<int16_t>(Hints(true).size()) : -1;
}
int16_t AudioDeviceLinuxALSA::RecordingDevices() {
  return alsa_ ? static_cast<int16_t>(Hints(false).size()) : -1;
}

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

int32_t AudioDeviceLinuxALSA::SetPlayoutDevice(uint16_t index) {
  const std::vector<Device> list = Hints(true);
  std::lock_guard<std::mutex> hold(lock_);
  if (play_initialized_ || index >= list.size()) return -1;
  play_device_ = list[index].name;
  return 0;
}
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

snd_pcm_t* AudioDeviceLinuxALSA::OpenPcm(bool playout) const {
  if (!alsa_) return nullptr;
  std::string device;
  uint8_t channels;
  unsigned latencyUs;
  {
    std::lock_guard<std::mutex> hold(lock_);
    device = playout ? play_device_ : rec_device_;
    channels = (playout ? stereo_play_ : stereo_rec_) ? 2 : 1;
    latencyUs = playout ? play_buffer_ms_ * 1000u : 40000u;
  }
  snd_pcm_t* pcm = nullptr;
  if (alsa_->snd_pcm_open(&pcm, device.c_str(), playout ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE, 0) <
      0) {
    return nullptr;
  }
  if (alsa_->snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, kRateHz, 1,
                                latencyUs) < 0) {
    alsa_->snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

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

int32_t AudioDeviceLinuxALSA::StartRecording() {
  if (!rec_initialized_) return -1;
  if (recording_) return 0;
  rec_pcm_ = OpenPcm(false);
  if (!rec_pcm_) return -1;
  rec_thread_.reset(CreateWebrtcThread(&AudioDeviceLinuxALSA::RecordThread, this, "a.record"));
  recording_ = true;
  unsigned int id = 0;
  if (!rec_thread_ || !rec_thread_->Start(id)) {
    StopRecording();
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinuxALSA::StopRecording() {
  rec_initialized_ = false;
  recording_ = false;
  if (rec_thread_) {
    rec_thread_->SetNotAlive();
    rec_thread_->Stop();
    rec_thread_.reset();
  }
  if (rec_pcm_) {
    alsa_->snd_pcm_drop(rec_pcm_);
    alsa_->snd_pcm_close(rec_pcm_);
    rec_pcm_ = nullptr;
  }
  return 0;
}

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
    alsa_->snd_pcm_drop(play_pcm_);
    alsa_->snd_pcm_close(play_pcm_);
    play_pcm_ = nullptr;
  }
  return 0;
}

bool AudioDeviceLinuxALSA::RecordOnce() {
  if (!recording_) return false;
  const uint8_t channels = stereo_rec_ ? 2 : 1;
  int16_t block[AudioDeviceBuffer::kMaxSamplesPerBlock];
  snd_pcm_uframes_t got = 0;
  while (got < kBlockFrames) {
    const snd_pcm_sframes_t n = alsa_->snd_pcm_readi(rec_pcm_, block + got * channels, kBlockFrames - got);
    if (!recording_) return false;
    if (n < 0) {
      // An overrun or a suspend: recover and go on; anything else ends it.
      if (alsa_->snd_pcm_recover(rec_pcm_, static_cast<int>(n), 1) < 0) return false;
      continue;
    }
    got += static_cast<snd_pcm_uframes_t>(n);
  }
  if (buffer_) {
    buffer_->SetRecordedBuffer(block, kBlockFrames);
    buffer_->SetVQEData(play_buffer_ms_, 10, 0);
    buffer_->DeliverRecordedData();
  }
  return true;
}

bool AudioDeviceLinuxALSA::PlayoutOnce() {
  if (!playing_) return false;
  const uint8_t channels = stereo_play_ ? 2 : 1;
  int16_t block[AudioDeviceBuffer::kMaxSamplesPerBlock] = {};
  if (buffer_) {
    buffer_->RequestPlayoutData(kBlockFrames);
    buffer_->GetPlayoutData(block);
  }
  snd_pcm_uframes_t done = 0;
  while (done < kBlockFrames) {
    const snd_pcm_sframes_t n = alsa_->snd_pcm_writei(play_pcm_, block + done * channels, kBlockFrames - done);
    if (!playing_) return false;
    if (n < 0) {
      if (alsa_->snd_pcm_recover(play_pcm_, static_cast<int>(n), 1) < 0) return false;
      continue;
    }
    done += static_cast<snd_pcm_uframes_t>(n);
  }
  return true;
}

bool AudioDeviceLinuxALSA::RecordThread(void* self) { return static_cast<AudioDeviceLinuxALSA*>(self)->RecordOnce(); }
bool AudioDeviceLinuxALSA::PlayoutThread(void* self) {
  return static_cast<AudioDeviceLinuxALSA*>(self)->PlayoutOnce();
}

// ---- mixer ------------------------------------------------------------------

AudioDeviceLinuxALSA::MixerReading AudioDeviceLinuxALSA::Mixer(bool playout, MixerWrite write, long value) const {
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
      const snd_mixer_selem_channel_id_t ch = SND_MIXER_SCHN_FRONT_LEFT;
      if (write == MixerWrite::kVolume) {
        playout ? alsa_->snd_mixer_selem_set_playback_volume_all(e, value)
                : alsa_->snd_mixer_selem_set_capture_volume_all(e, value);
      }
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
int32_t AudioDeviceLinuxALSA::SetSpeakerVolume(uint32_t volume) {
  return Mixer(true, MixerWrite::kVolume, static_cast<long>(volume)).ok ? 0 : -1;
}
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
int32_t AudioDeviceLinuxALSA::PlayoutDelay(uint16_t& delayMs) const {
  std::lock_guard<std::mutex> hold(lock_);
  delayMs = play_buffer_ms_;
  return 0;
}
int32_t AudioDeviceLinuxALSA::RecordingDelay(uint16_t& delayMs) const {
  delayMs = 40;
  return 0;
}

}  // namespace webrtc
