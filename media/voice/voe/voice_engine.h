// The voice engine as its callers see it: an opaque engine made and
// destroyed by static functions, reached through ten interfaces. Each
// interface is taken with its static GetInterface(engine), which counts a
// reference, and given back with Release(); the engine can be destroyed
// (without force) only once every count is back at 0.
//
// Operations return 0 on success and -1 on failure, recording a voice error
// code (voe_errors.h) that VoEBase::LastError() returns. Any thread may call;
// engine-wide changes (Init, channels, sending, device selection and
// start/stop) are serialised by the engine's API lock, and audio runs on
// the audio device module's threads.
#ifndef MEDIA_VOICE_VOE_VOICE_ENGINE_H_
#define MEDIA_VOICE_VOE_VOICE_ENGINE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "audio_device/audio_device_defines.h"
#include "codec_mgr/engine_codecs.h"
#include "system_wrappers/trace.h"
#include "voe/voe_types.h"

namespace talk_base {
class Thread;
}

namespace webrtc {

class TraceCallback;
class AudioDeviceModule;
class VoiceEngineObserver;
struct JitterAndLostStatistics;
struct AudioConcealmeantStatistics;
struct BwEstimatorStatisticReport;

class VoiceEngine {
 public:
  // Media thread ("voip.net") first, worker ("voip.w") second.
  static VoiceEngine* CreateVoiceEngine(talk_base::Thread& media, talk_base::Thread& worker);
  // False for null, or (without force) while an interface is still held;
  // otherwise destroys the engine and nulls the pointer.
  static bool DestroyVoiceEngine(VoiceEngine*& engine, bool force);
  static int SetTraceFilter(unsigned filter);
  static int SetTraceFile(const char* file_name, TraceLevel level, bool add_counter);
  static int SetTraceCallback(TraceCallback* callback, TraceLevel level);
  // Live engines in the process.
  static int InstanceCount();
  // Init makes its audio device module with `factory` (tests give a
  // scripted back-end this way); before Init only.
  static void SetAudioDeviceFactory(
      VoiceEngine& engine,
      std::function<AudioDeviceModule*(int32_t id, talk_base::Thread& thread, AudioLayer layer)> factory);

 protected:
  VoiceEngine() = default;
  ~VoiceEngine() = default;
};

class VoEBase {
 public:
  static VoEBase* GetInterface(VoiceEngine& engine);
  virtual int Release() = 0;
  virtual int RegisterVoiceEngineObserver(VoiceEngineObserver& observer) = 0;
  virtual int DeRegisterVoiceEngineObserver() = 0;
  // With `no_devices` no audio device module is made.
  virtual int Init(bool no_devices = false) = 0;
  virtual int MaxNumOfChannels() = 0;
  virtual int CreateChannel(VoiceChannelObserver& observer) = 0;
  virtual int DeleteChannel(int channel) = 0;
  virtual int StartRawOutputFileRecording(const char* file_name) = 0;
  virtual int StopRawOutputFileRecording() = 0;
  virtual int StartAPMTracing(const char* file_name) = 0;
  virtual int StopAPMTracing() = 0;
  virtual int StartSend(int channel) = 0;
  virtual int StopSend(int channel) = 0;
  virtual int LastError() = 0;
  virtual int MuteIncomingAudio(int channel, bool mute) = 0;
  virtual int SetMicrophoneInputFile(const char* file_name) = 0;
  virtual int EnableIncomingAGC(int channel, bool enable) = 0;
  virtual int EnableIncomingHpFilter(int channel, bool enable) = 0;
  virtual int GetAudioJitterAndLossStat(int channel, JitterAndLostStatistics& jitter,
                                        AudioConcealmeantStatistics& concealment) = 0;
  virtual int SetJitterBufferFlags(int channel, unsigned flags) = 0;

 protected:
  virtual ~VoEBase() = default;
};

class VoEHardware {
 public:
  static VoEHardware* GetInterface(VoiceEngine& engine);
  virtual int Release() = 0;
  virtual int GetNumOfRecordingDevices(int& devices) = 0;
  virtual int GetNumOfPlayoutDevices(int& devices) = 0;
  virtual int GetRecordingDeviceName(int index, std::string& name, std::string& guid) = 0;
  virtual int GetPlayoutDeviceName(int index, std::string& name, std::string& guid) = 0;
  virtual int GetRecordingDeviceStatus(bool& available) = 0;
  virtual int GetPlayoutDeviceStatus(bool& available) = 0;
  // `channel`: 0 left, 1 right, 2 both.
  virtual int SetRecordingDevice(int index, int channel = 2) = 0;
  virtual int SetPlayoutDevice(int index) = 0;
  virtual int StartPlayout() = 0;
  virtual int StopPlayout() = 0;
  virtual int StartRecording() = 0;
  virtual int StopRecording() = 0;
  virtual int SetAudioDeviceLayer(int layer) = 0;
  virtual int GetAudioDeviceLayer(int& layer) = 0;
  virtual int GetCPULoad(int& load) = 0;
  virtual int GetSystemCPULoad(int& load) = 0;
  virtual int ResetAudioDevice() = 0;
  virtual int AudioDeviceControl(unsigned, unsigned, unsigned) = 0;
  virtual int SetLoudspeakerStatus(bool enable) = 0;
  virtual int GetLoudspeakerStatus(bool& enabled) = 0;
  virtual int EnableAudioModeControl(bool enable) = 0;
  virtual int SetRecordingDeviceLocation(int location) = 0;
  virtual int EnableBuiltInAEC(bool enable) = 0;
  virtual bool BuiltInAECIsEnabled() const = 0;

 protected:
  virtual ~VoEHardware() = default;
};

class VoEVolumeControl {
 public:
  static VoEVolumeControl* GetInterface(VoiceEngine& engine);
  virtual int Release() = 0;
  virtual int SetSpeakerVolume(unsigned volume) = 0;
  virtual int GetSpeakerVolume(unsigned& volume) const = 0;
  virtual int SetSystemOutputMute(bool mute) = 0;
  virtual int GetSystemOutputMute(bool& mute) = 0;
  virtual int SetMicrophoneVolume(unsigned volume) = 0;
  virtual int GetMicrophoneVolume(unsigned& volume) = 0;
  virtual int SetInputMute(bool mute) = 0;
  virtual int GetInputMute(bool& mute) = 0;
  virtual int SetSystemInputMute(bool mute) = 0;
  virtual int GetSystemInputMute(bool& mute) = 0;
  virtual int GetSpeechInputLevel(unsigned& level) = 0;
  virtual int GetSpeechOutputLevel(int channel, unsigned& level) = 0;
  virtual int GetSpeechInputLevelFullRange(unsigned& level) = 0;
  virtual int GetSpeechOutputLevelFullRange(int channel, unsigned& level) = 0;
  virtual int SetChannelOutputVolumeScaling(int channel, float scaling) = 0;
  virtual int GetChannelOutputVolumeScaling(int channel, float& scaling) = 0;

 protected:
  virtual ~VoEVolumeControl() = default;
};

// The send codec interface (VoECodec, with the codec manager's operations)
// comes from codec_mgr/engine_codecs.h; its GetInterface is declared here.
VoECodec* GetVoECodecInterface(VoiceEngine& engine);

// Where the peer's RTP and RTCP packets enter a channel.
class VoERTP_RTCP {
 public:
  static VoERTP_RTCP* GetInterface(VoiceEngine& engine);
  virtual int Release() = 0;
  // 0, or -1: not initialised (8026), 3 bytes or fewer (8032), no such
  // channel (8002).
  virtual int ReceivedPacket(int channel, const void* data, unsigned length) = 0;
  // An unknown channel leaves the record untouched.
  virtual void GetAudioBwStatReport(int channel, BwEstimatorStatisticReport& report) = 0;

 protected:
  virtual ~VoERTP_RTCP() = default;
};

// The engine's other interfaces: counted like the ones above; their
// operations (processing control, DTMF, external media, video sync, call
// report) belong to their own interface files.
#define VOE_COUNTED_INTERFACE(Name)                   \
  class Name {                                        \
   public:                                            \
    static Name* GetInterface(VoiceEngine& engine);   \
    virtual int Release() = 0;                        \
                                                      \
   protected:                                         \
    virtual ~Name() = default;                        \
  };
VOE_COUNTED_INTERFACE(VoEAudioProcessing)
VOE_COUNTED_INTERFACE(VoECallReport)
VOE_COUNTED_INTERFACE(VoEDtmf)
VOE_COUNTED_INTERFACE(VoEExternalMedia)
VOE_COUNTED_INTERFACE(VoEVideoSync)
#undef VOE_COUNTED_INTERFACE

}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_VOICE_ENGINE_H_
