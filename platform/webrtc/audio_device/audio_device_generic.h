// The interface every audio back-end (PulseAudio, ALSA, device-less)
// implements for the audio device module. Results: 0 success, -1 failure;
// out-parameters are written only on success. A back-end that lacks an
// operation keeps the default here, which fails.
//
// Thread rule: callable from any thread; each back-end locks its own state.
// Its audio threads call the attached device buffer.
#ifndef KIT_AUDIO_DEVICE_AUDIO_DEVICE_GENERIC_H_
#define KIT_AUDIO_DEVICE_AUDIO_DEVICE_GENERIC_H_

#include <cstdint>

#include "audio_device/audio_device_defines.h"

namespace webrtc {

// Splits an audio back-end into a small pure-virtual core, covering its life cycle and buffer
// attachment, and a wide set of optional operations. The sound itself does not pass through these
// methods: a back-end's audio threads exchange it with the attached AudioDeviceBuffer. In the
// PulseAudio back-end the order is Init, device and stereo choice, InitPlayout or InitRecording,
// then the matching start. Stopping a direction clears its initialized state, so it must be
// initialized again before the next start.
class AudioDeviceBuffer;

class AudioDeviceGeneric {
 public:
  virtual ~AudioDeviceGeneric() = default;

  virtual int32_t ActiveAudioLayer(AudioLayer& layer) const = 0;
  virtual int32_t Init() = 0;
  // The PulseAudio back-end also calls this from its destructor and from a failed Init, so it must
  // cope with half-built state and repeated calls.
  virtual int32_t Terminate() = 0;
  virtual bool Initialized() const = 0;
  // PulseAudio stores the bare pointer and never deletes it, so the buffer must outlive the
  // streams. With null attached, playout writes silence and recorded blocks are discarded.
  virtual void AttachAudioBuffer(AudioDeviceBuffer* buffer) = 0;
  virtual void RegisterEventObserver(AudioDeviceObserver* observer) { (void)observer; }

  // Devices
  virtual int16_t PlayoutDevices() { return -1; }
  virtual int16_t RecordingDevices() { return -1; }
  // Both arrays are really pointers, so the compiler does not check their sizes. PulseAudio puts
  // the readable description in name and the server's own device name in guid, which may be null.
  virtual int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                    char guid[kAdmMaxGuidSize]) { return -1; }
  virtual int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                      char guid[kAdmMaxGuidSize]) { return -1; }
  virtual int32_t SetRecordingDeviceLocation(int location) { return -1; }
  virtual int32_t SetPlayoutDevice(uint16_t index) { return -1; }
  // An override of just one overload hides the other in the derived class. PulseAudio ignores the
  // value here and goes back to the server's default device.
  virtual int32_t SetPlayoutDevice(WindowsDeviceType device) { return -1; }
  virtual int32_t SetRecordingDevice(uint16_t index) { return -1; }
  virtual int32_t SetRecordingDevice(WindowsDeviceType device) { return -1; }

  // Audio transport
  virtual int32_t PlayoutIsAvailable(bool& available) { return -1; }
  virtual int32_t InitPlayout() { return -1; }
  // State queries default to false because -1 converted to bool would read as true.
  virtual bool PlayoutIsInitialized() const { return false; }
  virtual int32_t RecordingIsAvailable(bool& available) { return -1; }
  virtual int32_t InitRecording() { return -1; }
  virtual bool RecordingIsInitialized() const { return false; }
  virtual int32_t StartPlayout() { return -1; }
  // PulseAudio waits for the playout thread to end, then lets the stream play out what it holds,
  // up to a deadline, so this call can block.
  virtual int32_t StopPlayout() { return -1; }
  virtual bool Playing() const { return false; }
  virtual int32_t StartRecording() { return -1; }
  virtual int32_t StopRecording() { return -1; }
  virtual bool Recording() const { return false; }
  virtual int32_t SetAGC(bool enable) { return -1; }
  virtual bool AGC() const { return false; }
  virtual int32_t SetWaveOutVolume(uint16_t left, uint16_t right) { return -1; }
  virtual int32_t WaveOutVolume(uint16_t& left, uint16_t& right) const { return -1; }

  // Mixer
  virtual int32_t InitSpeaker() { return -1; }
  virtual bool SpeakerIsInitialized() const { return false; }
  virtual int32_t InitMicrophone() { return -1; }
  virtual bool MicrophoneIsInitialized() const { return false; }
  virtual int32_t SpeakerVolumeIsAvailable(bool& available) { return -1; }
  virtual int32_t SetSpeakerVolume(uint32_t volume) { return -1; }
  virtual int32_t SpeakerVolume(uint32_t& volume) const { return -1; }
  // Units belong to the back-end, so scale against this maximum. PulseAudio's is PA_VOLUME_NORM,
  // 65536, one more than a uint16_t holds.
  virtual int32_t MaxSpeakerVolume(uint32_t& volume) const { return -1; }
  virtual int32_t MinSpeakerVolume(uint32_t& volume) const { return -1; }
  virtual int32_t SpeakerVolumeStepSize(uint16_t& step) const { return -1; }
  virtual int32_t MicrophoneVolumeIsAvailable(bool& available) { return -1; }
  virtual int32_t SetMicrophoneVolume(uint32_t volume) { return -1; }
  virtual int32_t MicrophoneVolume(uint32_t& volume) const { return -1; }
  virtual int32_t MaxMicrophoneVolume(uint32_t& volume) const { return -1; }
  virtual int32_t MinMicrophoneVolume(uint32_t& volume) const { return -1; }
  virtual int32_t MicrophoneVolumeStepSize(uint16_t& step) const { return -1; }
  virtual int32_t SetMicrophoneInputFile(const char* path) { return -1; }
  virtual int32_t SpeakerMuteIsAvailable(bool& available) { return -1; }
  virtual int32_t SetSpeakerMute(bool enable) { return -1; }
  virtual int32_t SpeakerMute(bool& enabled) const { return -1; }
  virtual int32_t MicrophoneMuteIsAvailable(bool& available) { return -1; }
  virtual int32_t SetMicrophoneMute(bool enable) { return -1; }
  virtual int32_t MicrophoneMute(bool& enabled) const { return -1; }
  virtual int32_t MicrophoneBoostIsAvailable(bool& available) { return -1; }
  virtual int32_t SetMicrophoneBoost(bool enable) { return -1; }
  virtual int32_t MicrophoneBoost(bool& enabled) const { return -1; }

  // Stereo
  virtual int32_t StereoPlayoutIsAvailable(bool& available) { return -1; }
  // PulseAudio only stores the flag; InitPlayout passes the channel count to the buffer, so choose
  // before that call.
  virtual int32_t SetStereoPlayout(bool enable) { return -1; }
  virtual int32_t StereoPlayout(bool& enabled) const { return -1; }
  virtual int32_t StereoRecordingIsAvailable(bool& available) { return -1; }
  virtual int32_t SetStereoRecording(bool enable) { return -1; }
  virtual int32_t StereoRecording(bool& enabled) const { return -1; }

  // Delays, load, rates, routing
  virtual int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMs) { return -1; }
  virtual int32_t PlayoutBuffer(BufferType& type, uint16_t& sizeMs) const { return -1; }
  // PulseAudio returns a running average kept times 16: a first reading of 30 ms stores 480, then
  // 46 ms gives 480 - 30 + 46 = 496, reported as 31. Until something is measured it returns the
  // configured buffer size.
  virtual int32_t PlayoutDelay(uint16_t& delayMs) const { return -1; }
  virtual int32_t RecordingDelay(uint16_t& delayMs) const { return -1; }
  virtual int32_t CPULoad(uint16_t& load) const { return -1; }
  virtual int32_t SetRecordingSampleRate(uint32_t rate) { return -1; }
  virtual int32_t SetPlayoutSampleRate(uint32_t rate) { return -1; }
  virtual int32_t ResetAudioDevice() { return -1; }
  virtual int32_t SetLoudspeakerStatus(bool enable) { return -1; }
  virtual int32_t GetLoudspeakerStatus(bool& enabled) const { return -1; }
  virtual int32_t EnableAudioModeControl(bool enable) { return -1; }
};

}  // namespace webrtc

#endif  // KIT_AUDIO_DEVICE_AUDIO_DEVICE_GENERIC_H_
