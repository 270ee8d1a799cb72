// The voice engine's single front to the sound hardware: one back-end
// (device-less today; PulseAudio and ALSA by layer), the audio device buffer
// between it and the voice engine's transport, an "initialised" guard on
// every call, and volume and mute changes polled once a second on a
// message-queue thread and reported to the observer.
//
// Results: 0 success, -1 failure; out-parameters are written only on
// success; bool queries are false on failure. Before Init every call but
// RegisterEventObserver, RegisterAudioCallback, ActiveAudioLayer, Init,
// Terminate and Initialized fails without touching the back-end.
//
// Threads: calls come from the voice engine's threads and are forwarded
// without a lock of the module's own (the back-end locks itself); the poll
// runs on the thread given at creation, which must outlive the module. The
// observer is replaced and told under one lock, so a delivery never races a
// replacement.
#ifndef MEDIA_VOICE_DEVICE_AUDIO_DEVICE_MODULE_H_
#define MEDIA_VOICE_DEVICE_AUDIO_DEVICE_MODULE_H_

#include <cstdint>

#include "audio_device/audio_device_defines.h"

namespace webrtc {

class AudioDeviceModule {
 public:
  virtual ~AudioDeviceModule() = default;

  virtual int32_t RegisterEventObserver(AudioDeviceObserver* observer) = 0;
  virtual int32_t RegisterAudioCallback(AudioTransport* transport) = 0;
  virtual int32_t ActiveAudioLayer(AudioLayer* layer) const = 0;
  virtual int32_t Init() = 0;
  virtual int32_t Terminate() = 0;
  virtual bool Initialized() const = 0;

  virtual int16_t PlayoutDevices() = 0;
  virtual int16_t RecordingDevices() = 0;
  virtual int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) = 0;
  virtual int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                      char guid[kAdmMaxGuidSize]) = 0;
  virtual int32_t SetRecordingDeviceLocation(int location) = 0;
  virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
  virtual int32_t SetPlayoutDevice(WindowsDeviceType device) = 0;
  virtual int32_t SetRecordingDevice(uint16_t index) = 0;
  virtual int32_t SetRecordingDevice(WindowsDeviceType device) = 0;

  virtual int32_t PlayoutIsAvailable(bool* available) = 0;
  virtual int32_t InitPlayout() = 0;
  virtual bool PlayoutIsInitialized() const = 0;
  virtual int32_t RecordingIsAvailable(bool* available) = 0;
  virtual int32_t InitRecording() = 0;
  virtual bool RecordingIsInitialized() const = 0;
  virtual int32_t StartPlayout() = 0;
  virtual int32_t StopPlayout() = 0;
  virtual bool Playing() const = 0;
  virtual int32_t StartRecording() = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool Recording() const = 0;
  virtual int32_t SetAGC(bool enable) = 0;
  virtual bool AGC() const = 0;
  virtual int32_t SetWaveOutVolume(uint16_t left, uint16_t right) = 0;
  virtual int32_t WaveOutVolume(uint16_t* left, uint16_t* right) const = 0;

  virtual int32_t InitSpeaker() = 0;
  virtual bool SpeakerIsInitialized() const = 0;
  virtual int32_t InitMicrophone() = 0;
  virtual bool MicrophoneIsInitialized() const = 0;
  virtual int32_t SpeakerVolumeIsAvailable(bool* available) = 0;
  virtual int32_t SetSpeakerVolume(uint32_t volume) = 0;
  virtual int32_t SpeakerVolume(uint32_t* volume) const = 0;
  virtual int32_t MaxSpeakerVolume(uint32_t* volume) const = 0;
  virtual int32_t MinSpeakerVolume(uint32_t* volume) const = 0;
  virtual int32_t SpeakerVolumeStepSize(uint16_t* step) const = 0;
  virtual int32_t IsMicrophoneVolumeAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneVolume(uint32_t volume) = 0;
  virtual int32_t GetMicrophoneVolume(uint32_t* volume) const = 0;
  virtual int32_t GetMicrophoneVolumeMax(uint32_t* volume) const = 0;
  virtual int32_t GetMicrophoneVolumeMin(uint32_t* volume) const = 0;
  virtual int32_t GetMicrophoneVolumeStepSize(uint16_t* step) const = 0;
  virtual int32_t SetMicrophoneInputFile(const char* path) = 0;
  virtual int32_t SpeakerMuteIsAvailable(bool* available) = 0;
  virtual int32_t SetSpeakerMute(bool enable) = 0;
  virtual int32_t SpeakerMute(bool* enabled) const = 0;
  virtual int32_t MicrophoneMuteIsAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneMute(bool enable) = 0;
  virtual int32_t MicrophoneMute(bool* enabled) const = 0;
  virtual int32_t MicrophoneBoostIsAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneBoost(bool enable) = 0;
  virtual int32_t MicrophoneBoost(bool* enabled) const = 0;

  virtual int32_t StereoPlayoutIsAvailable(bool* available) const = 0;
  virtual int32_t SetStereoPlayout(bool enable) = 0;
  virtual int32_t StereoPlayout(bool* enabled) const = 0;
  virtual int32_t StereoRecordingIsAvailable(bool* available) const = 0;
  virtual int32_t SetStereoRecording(bool enable) = 0;
  virtual int32_t StereoRecording(bool* enabled) const = 0;
  virtual int32_t SetRecordingChannel(ChannelType channel) = 0;
  virtual int32_t RecordingChannel(ChannelType* channel) const = 0;

  virtual int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMs) = 0;
  virtual int32_t PlayoutBuffer(BufferType* type, uint16_t* sizeMs) const = 0;
  virtual int32_t GetPlayoutDelay(uint16_t* delayMs) const = 0;
  virtual int32_t GetRecordingDelay(uint16_t* delayMs) const = 0;
  virtual int32_t CPULoad(uint16_t* load) const = 0;

  virtual int32_t StartRawOutputFileRecording(const char* path) = 0;
  virtual int32_t StopRawOutputFileRecording() = 0;
  virtual int32_t StartRawInputFileRecording(const char* path) = 0;
  virtual int32_t StopRawInputFileRecording() = 0;

  virtual int32_t SetRecordingSampleRate(uint32_t hz) = 0;
  virtual int32_t RecordingSampleRate(uint32_t* hz) const = 0;
  virtual int32_t SetPlayoutSampleRate(uint32_t hz) = 0;
  virtual int32_t PlayoutSampleRate(uint32_t* hz) const = 0;
  virtual int32_t ResetAudioDevice() = 0;
  virtual int32_t SetLoudspeakerStatus(bool enable) = 0;
  virtual int32_t GetLoudspeakerStatus(bool* enabled) const = 0;
  virtual int32_t EnableAudioModeControl(bool enable) = 0;
  virtual int32_t EnableBuiltInAEC(bool enable) { return -1; }
  virtual bool BuiltInAECIsEnabled() const { return false; }
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_DEVICE_AUDIO_DEVICE_MODULE_H_
