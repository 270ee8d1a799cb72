// The device-less back-end: no sound hardware. Its "a.record" thread
// delivers a 10 ms block every 10 ms of the kit's clock, read from the
// microphone input file (silence without one, or once the file ends); its
// "a.playout" thread asks for a 10 ms block every 10 ms and discards it
// (the device buffer's raw output recording keeps it).
//
// Thread rule: the control calls come from the module's callers and take the
// back-end's lock; the two audio threads touch only the device buffer and,
// under the lock, the input file. Stop joins the threads.
#ifndef KIT_AUDIO_DEVICE_AUDIO_DEVICE_DUMMY_H_
#define KIT_AUDIO_DEVICE_AUDIO_DEVICE_DUMMY_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio_device/audio_device_generic.h"

namespace webrtc {

class ThreadWrapper;
class WavReader;

class AudioDeviceDummy : public AudioDeviceGeneric {
 public:
  static constexpr uint32_t kDefaultRateHz = 48000;

  AudioDeviceDummy();
  ~AudioDeviceDummy() override;

  int32_t ActiveAudioLayer(AudioLayer& layer) const override;
  int32_t Init() override;
  int32_t Terminate() override;
  bool Initialized() const override { return initialized_; }
  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override;

  int16_t PlayoutDevices() override { return 1; }
  int16_t RecordingDevices() override { return 1; }
  int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) override;
  int32_t SetPlayoutDevice(uint16_t index) override { return index == 0 ? 0 : -1; }
  int32_t SetPlayoutDevice(WindowsDeviceType) override { return 0; }
  int32_t SetRecordingDevice(uint16_t index) override { return index == 0 ? 0 : -1; }
  int32_t SetRecordingDevice(WindowsDeviceType) override { return 0; }

  int32_t PlayoutIsAvailable(bool& available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override { return play_initialized_; }
  int32_t RecordingIsAvailable(bool& available) override;
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override { return rec_initialized_; }
  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override { return playing_; }
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override { return recording_; }
  int32_t InitSpeaker() override { return 0; }
  bool SpeakerIsInitialized() const override { return true; }
  int32_t InitMicrophone() override { return 0; }
  bool MicrophoneIsInitialized() const override { return true; }
  int32_t SetMicrophoneInputFile(const char* path) override;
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

  // Blocks delivered and asked for since the directions started.
  uint64_t RecordedBlocks() const { return rec_blocks_; }
  uint64_t PlayedBlocks() const { return play_blocks_; }

 private:
  static bool RecordThread(void* self);
  static bool PlayoutThread(void* self);
  bool RecordOnce();
  bool PlayoutOnce();
  // Sleeps until `due` on the kit's clock (in short steps, so a test clock
  // is followed too); false when the thread is asked to stop.
  bool WaitUntil(int64_t dueMs, const std::atomic<bool>& running);
  void ReadMicBlock(int16_t* out, uint32_t samplesPerChannel, uint8_t channels);

  mutable std::mutex lock_;
  AudioDeviceBuffer* buffer_ = nullptr;
  bool initialized_ = false;
  bool play_initialized_ = false, rec_initialized_ = false;
  std::atomic<bool> playing_{false}, recording_{false};
  bool stereo_play_ = false, stereo_rec_ = false;
  BufferType play_buffer_type_ = kAdaptiveBufferSize;
  uint16_t play_buffer_ms_ = 0;
  uint32_t rec_rate_ = kDefaultRateHz;
  std::unique_ptr<WavReader> mic_;
  std::unique_ptr<ThreadWrapper> rec_thread_, play_thread_;
  int64_t rec_due_ = 0, play_due_ = 0;
  std::atomic<uint64_t> rec_blocks_{0}, play_blocks_{0};
};

}  // namespace webrtc

#endif  // KIT_AUDIO_DEVICE_AUDIO_DEVICE_DUMMY_H_
