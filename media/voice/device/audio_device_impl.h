// The audio device module over one back-end; see audio_device_module.h for
// the rules. Owns its back-end and its device buffer; posts its poll to the
// thread given at creation and clears it from there when destroyed.
#ifndef MEDIA_VOICE_DEVICE_AUDIO_DEVICE_IMPL_H_
#define MEDIA_VOICE_DEVICE_AUDIO_DEVICE_IMPL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio_device/audio_device_buffer.h"
#include "audio_device/audio_device_generic.h"
#include "base/messagehandler.h"
#include "device/audio_device_module.h"

namespace talk_base {
class Thread;
}

namespace webrtc {

// Instances come only from the static factories, since the constructor is private. Control calls
// enter from the engine's threads and go to backend_, while volume and mute are read on thread_
// through OnMessage. The flags that both sides may look at are therefore atomics, and lock_ covers
// just the observer.
class AudioDeviceModuleImpl : public AudioDeviceModule, public talk_base::MessageHandler {
 public:
  // The polling message and its period.
  static constexpr uint32_t kMsgPoll = 0;
  // A queue handles its messages one after another on its thread, so once this one has been
  // handled, a poll that was already running has finished.
  static constexpr uint32_t kMsgSync = 1;  // handled as nothing: a barrier
  // A change undone between two polls goes unseen: a mute set 200 ms after one poll and cleared at
  // 700 ms reads the same at both.
  static constexpr int kPollIntervalMs = 1000;

  // Null for a layer other than 0, 3, 4 or 6, or when its back-end cannot be
  // made here.
  static AudioDeviceModule* CreateAudioDeviceModule(int32_t id, talk_base::Thread& thread, AudioLayer layer);
  // The same over a back-end the caller made (tests script one); null
  // without one.
  static AudioDeviceModule* CreateAudioDeviceModuleWithBackend(int32_t id, talk_base::Thread& thread,
                                                               std::unique_ptr<AudioDeviceGeneric> backend,
                                                               AudioLayer layer);
  // The base destructor is virtual, so deleting through this pointer type reaches
  // ~AudioDeviceModuleImpl.
  static void DestroyAudioDeviceModule(AudioDeviceModule* module);

  // After the body runs, members go in reverse order of declaration: buffer_ is destroyed before
  // backend_. Nothing in the back-end may use the buffer by then.
  ~AudioDeviceModuleImpl() override;

  int32_t RegisterEventObserver(AudioDeviceObserver* observer) override;
  int32_t RegisterAudioCallback(AudioTransport* transport) override;
  int32_t ActiveAudioLayer(AudioLayer* layer) const override;
  int32_t Init() override;
  int32_t Terminate() override;
  // Takes no lock; the answer can be out of date as soon as it is returned if another thread calls
  // Terminate.
  bool Initialized() const override { return initialized_; }

  // Count and failure share one signed result. Test for -1 before converting to the uint16_t index
  // type, where it would turn into 65535.
  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  // Array parameters are plain pointers in C++, so the compiler does not check the sizes; the
  // caller must supply buffers of the full named lengths.
  int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) override;
  int32_t SetRecordingDeviceLocation(int location) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  // An enumerator of WindowsDeviceType selects this overload, while a plain integer such as 0
  // converts to uint16_t and selects the index one.
  int32_t SetPlayoutDevice(WindowsDeviceType device) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetRecordingDevice(WindowsDeviceType device) override;

  int32_t PlayoutIsAvailable(bool* available) override;
  int32_t InitPlayout() override;
  // False also before Init, so it cannot tell a stream not yet set up from a module not yet
  // initialised.
  bool PlayoutIsInitialized() const override;
  int32_t RecordingIsAvailable(bool* available) override;
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override;
  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override;
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override;
  int32_t SetAGC(bool enable) override;
  bool AGC() const override;
  int32_t SetWaveOutVolume(uint16_t left, uint16_t right) override;
  int32_t WaveOutVolume(uint16_t* left, uint16_t* right) const override;

  int32_t InitSpeaker() override;
  bool SpeakerIsInitialized() const override;
  int32_t InitMicrophone() override;
  bool MicrophoneIsInitialized() const override;
  int32_t SpeakerVolumeIsAvailable(bool* available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t* volume) const override;
  int32_t MaxSpeakerVolume(uint32_t* volume) const override;
  int32_t MinSpeakerVolume(uint32_t* volume) const override;
  int32_t SpeakerVolumeStepSize(uint16_t* step) const override;
  int32_t IsMicrophoneVolumeAvailable(bool* available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t GetMicrophoneVolume(uint32_t* volume) const override;
  int32_t GetMicrophoneVolumeMax(uint32_t* volume) const override;
  int32_t GetMicrophoneVolumeMin(uint32_t* volume) const override;
  int32_t GetMicrophoneVolumeStepSize(uint16_t* step) const override;
  int32_t SetMicrophoneInputFile(const char* path) override;
  int32_t SpeakerMuteIsAvailable(bool* available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool* enabled) const override;
  int32_t MicrophoneMuteIsAvailable(bool* available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool* enabled) const override;
  int32_t MicrophoneBoostIsAvailable(bool* available) override;
  int32_t SetMicrophoneBoost(bool enable) override;
  int32_t MicrophoneBoost(bool* enabled) const override;

  int32_t StereoPlayoutIsAvailable(bool* available) const override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool* enabled) const override;
  int32_t StereoRecordingIsAvailable(bool* available) const override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool* enabled) const override;
  int32_t SetRecordingChannel(ChannelType channel) override;
  int32_t RecordingChannel(ChannelType* channel) const override;

  int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMs) override;
  int32_t PlayoutBuffer(BufferType* type, uint16_t* sizeMs) const override;
  int32_t GetPlayoutDelay(uint16_t* delayMs) const override;
  int32_t GetRecordingDelay(uint16_t* delayMs) const override;
  int32_t CPULoad(uint16_t* load) const override;

  int32_t StartRawOutputFileRecording(const char* path) override;
  int32_t StopRawOutputFileRecording() override;
  int32_t StartRawInputFileRecording(const char* path) override;
  int32_t StopRawInputFileRecording() override;

  int32_t SetRecordingSampleRate(uint32_t hz) override;
  int32_t RecordingSampleRate(uint32_t* hz) const override;
  int32_t SetPlayoutSampleRate(uint32_t hz) override;
  int32_t PlayoutSampleRate(uint32_t* hz) const override;
  int32_t ResetAudioDevice() override;
  int32_t SetLoudspeakerStatus(bool enable) override;
  int32_t GetLoudspeakerStatus(bool* enabled) const override;
  int32_t EnableAudioModeControl(bool enable) override;

  // The poll (message kMsgPoll); other ids are ignored.
  void OnMessage(talk_base::Message* msg) override;

 private:
  // Binds thread_ and id_ for life, as a reference and a const member cannot be reseated. The
  // back-end is set up in a separate step because a constructor has no result with which to report
  // failure.
  AudioDeviceModuleImpl(int32_t id, talk_base::Thread& thread);
  // Takes ownership of given.
  int32_t CreatePlatformSpecificObjects(AudioLayer layer, std::unique_ptr<AudioDeviceGeneric> given);
  void SetPolling(bool on);
  void Poll();
  // last is a reference, so one routine can serve either device, updating last_mic_volume_ or
  // last_speaker_volume_ in place.
  void PollVolume(AudioDevice device, int64_t& last);
  void PollMute(AudioDevice device, int32_t& last);

  talk_base::Thread& thread_;
  // Not recursive: an observer must not call RegisterEventObserver from inside its own callback,
  // or the thread would wait for itself.
  std::mutex lock_;  // the observer and the delivery of events
  // Not owned. It must stay valid until replaced; as replacement takes lock_, the old observer is
  // no longer being told once RegisterEventObserver returns.
  AudioDeviceObserver* observer_ = nullptr;
  std::unique_ptr<AudioDeviceGeneric> backend_;
  AudioDeviceBuffer buffer_;
  const int32_t id_;
  AudioLayer platform_type_ = kPlatformDefaultAudio;
  std::atomic<bool> initialized_{false};
  // Volumes are uint32_t, so 64 bits leave room for -1 as "nothing read yet". In 32 bits,
  // 4294967295 would look the same as -1.
  int64_t last_mic_volume_ = -1;
  int64_t last_speaker_volume_ = -1;
  // Three states: -1 for nothing read yet, which equals neither 0 nor 1.
  int32_t last_mic_mute_ = -1;
  int32_t last_speaker_mute_ = -1;
  std::atomic<bool> polling_{false};
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_DEVICE_AUDIO_DEVICE_IMPL_H_
