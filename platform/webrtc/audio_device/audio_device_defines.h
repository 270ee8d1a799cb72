// What the audio device back-ends, the audio device buffer and the audio
// device module share: the layers, the voice engine's transport callback and
// the observer of device events.
#ifndef KIT_AUDIO_DEVICE_AUDIO_DEVICE_DEFINES_H_
#define KIT_AUDIO_DEVICE_AUDIO_DEVICE_DEFINES_H_

#include <cstdint>
#include <string>

namespace webrtc {

enum AudioLayer {
  kPlatformDefaultAudio = 0,
  kLinuxAlsaAudio = 3,
  kLinuxPulseAudio = 4,
  kDummyAudio = 6,
};

enum BufferType { kFixedBufferSize = 0, kAdaptiveBufferSize = 1 };
enum ChannelType { kChannelLeft = 0, kChannelRight = 1, kChannelBoth = 2 };
enum AudioDevice { kAudioDeviceMicrophone = 0, kAudioDeviceSpeaker = 1 };
// Selection by kind rather than by index (-1 the default communication
// device, -2 the default device).
enum WindowsDeviceType { kDefaultCommunicationDevice = -1, kDefaultDevice = -2 };
enum AudioDeviceState { kAudioDeviceStateStopped = 0, kAudioDeviceStateStarted = 1 };
enum AudioRoute { kAudioRouteDefault = 0 };

constexpr int kAdmMaxDeviceNameSize = 128;
constexpr int kAdmMaxGuidSize = 128;
constexpr int kAdmMaxFileNameSize = 512;

// The voice engine's side of the audio path; called on the back-ends' audio
// threads ("a.record", "a.playout").
class AudioTransport {
 public:
  virtual int32_t RecordedDataIsAvailable(const void* audioSamples, uint32_t nSamples,
                                          uint8_t nBytesPerSample, uint8_t nChannels,
                                          uint32_t samplesPerSec, uint32_t totalDelayMS,
                                          int32_t clockDrift, uint32_t currentMicLevel,
                                          uint32_t& newMicLevel) = 0;
  // Fills `audioSamples` with nSamples per channel; nSamplesOut says how many.
  virtual int32_t NeedMorePlayData(uint32_t nSamples, uint8_t nBytesPerSample, uint8_t nChannels,
                                   uint32_t samplesPerSec, void* audioSamples, uint32_t& nSamplesOut) = 0;
  // Before the next recorded block: the back-end dropped nSamples per
  // channel of sound at samplesPerSec that nobody read in time, so the block
  // is that much later in the sound's own time than the one before.
  virtual void RecordedDataWasDropped(uint32_t nSamples, uint32_t samplesPerSec) {}
  // Before the next playout request: the device ran dry for nSamples per
  // channel at samplesPerSec (longer than its buffer could ever cover: the
  // process was stopped, or the playout thread kept from running), so that
  // much playout time passed with no sound taken from the transport.
  virtual void PlayoutTimeWasMissed(uint32_t nSamples, uint32_t samplesPerSec) {}
  // Before the next playout request: the device's buffer stepped back by
  // nSamples per channel, which the device played down while no sound was
  // taken from the transport; whatever that left the transport holding over
  // its own target delay is playout time to skip.
  virtual void PlayoutBufferSteppedBack(uint32_t nSamples, uint32_t samplesPerSec) {}

 protected:
  virtual ~AudioTransport() = default;
};

class AudioDeviceObserver {
 public:
  virtual void OnAudioVolumeChanged(AudioDevice device, float level) = 0;
  virtual void OnAudioMuteChanged(AudioDevice device, bool mute) = 0;
  virtual void OnAudioStatusUpdate(AudioDeviceState state) = 0;
  virtual void OnAudioRouteUpdate(AudioRoute route) = 0;
  virtual void OnAudioError(const std::string& error) = 0;

 protected:
  virtual ~AudioDeviceObserver() = default;
};

}  // namespace webrtc

#endif  // KIT_AUDIO_DEVICE_AUDIO_DEVICE_DEFINES_H_
