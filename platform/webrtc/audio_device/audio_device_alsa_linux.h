// The ALSA back-end: libasound loaded at run time, blocking 10 ms reads and
// writes of 16-bit PCM at 48 kHz on the "a.record" and "a.playout"
// threads, devices from the PCM name hints ("default" unless one is
// chosen), volume and mute through the simple mixer of the "default"
// control device.
//
// The record device is asked for 10 ms periods, but a device (or a plug-in
// over a sound server) may grant far larger ones: what was granted is
// printed once, a large period said in words, and its sound is sent at the
// delay it forces, paced out in 10 ms blocks. Sound is dropped as stale only
// when the reader really fell behind, and then only what is older than
// CaptureClock::kStaleMs, printed once with its length (see CaptureClock).
//
// Thread rule: control calls come from the module's callers under the
// back-end's lock; each audio thread owns its PCM handle while it runs, and
// Stop joins it before the handle is closed.
#ifndef KIT_AUDIO_DEVICE_AUDIO_DEVICE_ALSA_LINUX_H_
#define KIT_AUDIO_DEVICE_AUDIO_DEVICE_ALSA_LINUX_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio_device/alsa_symbols.h"
#include "audio_device/audio_device_generic.h"
#include "audio_device/capture_backlog.h"
#include "audio_device/capture_clock.h"

namespace webrtc {

class ThreadWrapper;

class AudioDeviceLinuxALSA : public AudioDeviceGeneric {
 public:
  static constexpr uint32_t kRateHz = 48000;

  AudioDeviceLinuxALSA();
  ~AudioDeviceLinuxALSA() override;

  int32_t ActiveAudioLayer(AudioLayer& layer) const override;
  int32_t Init() override;
  int32_t Terminate() override;
  bool Initialized() const override { return alsa_ != nullptr; }
  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override;

  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetPlayoutDevice(WindowsDeviceType device) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetRecordingDevice(WindowsDeviceType device) override;

  int32_t PlayoutIsAvailable(bool& available) override;
  int32_t RecordingIsAvailable(bool& available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override { return play_initialized_; }
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override { return rec_initialized_; }
  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override { return playing_; }
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override { return recording_; }
  int32_t InitSpeaker() override { return alsa_ ? 0 : -1; }
  bool SpeakerIsInitialized() const override { return alsa_ != nullptr; }
  int32_t InitMicrophone() override { return alsa_ ? 0 : -1; }
  bool MicrophoneIsInitialized() const override { return alsa_ != nullptr; }

  int32_t SpeakerVolumeIsAvailable(bool& available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t& volume) const override;
  int32_t MaxSpeakerVolume(uint32_t& volume) const override;
  int32_t MinSpeakerVolume(uint32_t& volume) const override;
  int32_t MicrophoneVolumeIsAvailable(bool& available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t& volume) const override;
  int32_t MaxMicrophoneVolume(uint32_t& volume) const override;
  int32_t MinMicrophoneVolume(uint32_t& volume) const override;
  int32_t SpeakerMuteIsAvailable(bool& available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool& enabled) const override;
  int32_t MicrophoneMuteIsAvailable(bool& available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool& enabled) const override;

  int32_t StereoPlayoutIsAvailable(bool& available) override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool& enabled) const override;
  int32_t StereoRecordingIsAvailable(bool& available) override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool& enabled) const override;
  int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMs) override;
  int32_t PlayoutBuffer(BufferType& type, uint16_t& sizeMs) const override;
  int32_t PlayoutDelay(uint16_t& delayMs) const override;
  int32_t RecordingDelay(uint16_t& delayMs) const override;

 private:
  struct Device {
    std::string name;  // the PCM name (the guid)
    std::string description;
  };
  // What one mixer query saw: volume range, volume and the switch (on =
  // sound passes).
  struct MixerReading {
    bool ok = false;
    long min = 0, max = 0, volume = 0;
    bool hasSwitch = false;
    int on = 1;
  };
  enum class MixerWrite { kNone, kVolume, kSwitch };

  std::vector<Device> Hints(bool playout) const;
  MixerReading Mixer(bool playout, MixerWrite write = MixerWrite::kNone, long value = 0) const;
  snd_pcm_t* OpenPcm(bool playout) const;
  bool ReadCapture(uint8_t channels);
  bool RunsAhead(size_t frames);
  static bool RecordThread(void* self);
  static bool PlayoutThread(void* self);
  bool RecordOnce();
  bool PlayoutOnce();

  const AlsaSymbols* alsa_ = nullptr;
  AudioDeviceBuffer* buffer_ = nullptr;
  mutable std::mutex lock_;
  bool play_initialized_ = false, rec_initialized_ = false;
  std::atomic<bool> playing_{false}, recording_{false};
  bool stereo_play_ = false, stereo_rec_ = false;
  uint16_t play_buffer_ms_ = 40;
  std::string play_device_ = "default", rec_device_ = "default";
  snd_pcm_t* play_pcm_ = nullptr;
  snd_pcm_t* rec_pcm_ = nullptr;
  std::unique_ptr<ThreadWrapper> rec_thread_, play_thread_;
  // a.record only (set up before it starts): the frames read and not yet
  // delivered, whether the reader was seen awake since its last wait, the
  // stream's start and pace, and what it dropped.
  std::vector<int16_t> rec_pending_;
  bool rec_awake_ = false;
  // Frames read since the stream came up at rec_started_us_, and whether
  // the source was seen to run ahead of the clock.
  int64_t rec_started_us_ = 0;
  uint64_t rec_read_ = 0;
  bool rec_ahead_ = false;
  CaptureBacklog rec_backlog_{kRateHz};
  CaptureClock rec_clock_{kRateHz};
  CapturePhase rec_phase_{kRateHz};
  CaptureDrops rec_drops_;
};

}  // namespace webrtc

#endif  // KIT_AUDIO_DEVICE_AUDIO_DEVICE_ALSA_LINUX_H_
