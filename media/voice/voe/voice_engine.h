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

#include "audio/voe_media_process.h"
#include "audio_device/audio_device_defines.h"
#include "codec_db/engine_codecs.h"
#include "system_wrappers/trace.h"
#include "voe/voe_types.h"

namespace talk_base {
class Thread;
}

namespace voip {
enum e_AudioEffect : int32_t;
}

namespace webrtc {

class TraceCallback;
class AudioDeviceModule;
class VoiceEngineObserver;
struct JitterAndLostStatistics;
struct AudioConcealmeantStatistics;
struct BwEstimatorStatisticReport;
struct NTPTimers;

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
// comes from codec_db/engine_codecs.h; its GetInterface is declared here.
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

// The speech levels since the last read, receive side first (each read
// starts the meters anew).
struct LevelStatistics {
  int32_t rx_processed_ms = 0;
  int32_t rx_peak = 0;
  int32_t rx_rms = 0;
  int32_t tx_processed_ms = 0;
  int32_t tx_peak = 0;
  int32_t tx_rms = 0;
};

// The capture-side processing (echo control, noise suppression, gain
// control, voice detection, voice effects) and each channel's receive-side
// processing. Every operation but GetLevelStat needs an initialised engine
// (8026); a processing-module call that fails records 8097 and gives -1.
class VoEAudioProcessing {
 public:
  static VoEAudioProcessing* GetInterface(VoiceEngine& engine);
  virtual int Release() = 0;
  // Mode outside 0..6: 8005.
  virtual int SetNsStatus(bool enable, NsModes mode = kNsUnchanged) = 0;
  virtual int GetNsStatus(bool& enabled, NsModes& mode) = 0;
  // Mode outside 0..5: 8005. A sound device that refuses its own gain
  // control is recorded (10028) without failing the call.
  virtual int SetAgcStatus(bool enable, AgcModes mode = kAgcUnchanged) = 0;
  virtual int GetAgcStatus(bool& enabled, AgcModes& mode) = 0;
  virtual int SetAgcConfig(AgcConfig config) = 0;
  virtual int GetAgcConfig(AgcConfig& config) = 0;
  // Mode outside 0..6: 8005. Enabling one of the two cancellers while the
  // other is on switches the other off and records 8097 as a warning.
  virtual int SetEcStatus(bool enable, EcModes mode = kEcUnchanged) = 0;
  virtual int GetEcStatus(bool& enabled, EcModes& mode) = 0;
  // Mode outside 0..4: 8097.
  virtual int SetAecmMode(AecmModes mode = kAecmSpeakerphone, bool enable_cng = true) = 0;
  virtual int GetAecmMode(AecmModes& mode, bool& enabled_cng) = 0;
  // The channel's own receive-side processing (8002 for no such channel).
  virtual int SetRxNsStatus(int channel, bool enable, NsModes mode = kNsUnchanged) = 0;
  virtual int GetRxNsStatus(int channel, bool& enabled, NsModes& mode) = 0;
  virtual int SetRxAgcStatus(int channel, bool enable, AgcModes mode = kAgcUnchanged) = 0;
  virtual int GetRxAgcStatus(int channel, bool& enabled, AgcModes& mode) = 0;
  virtual int SetRxAgcConfig(int channel, AgcConfig config) = 0;
  virtual int GetRxAgcConfig(int channel, AgcConfig& config) = 0;
  virtual int RegisterRxVadObserver(int channel, VoERxVadCallback& observer) = 0;
  virtual int DeRegisterRxVadObserver(int channel) = 0;
  // The desktop canceller's metrics and its delay logging, together.
  virtual int SetEcMetricsStatus(bool enable) = 0;
  virtual int GetEcMetricsStatus(bool& enabled) = 0;
  // Instantaneous values in dB; the desktop canceller must be on.
  virtual int GetEchoMetrics(int& erl, int& erle, int& rerl, int& a_nlp) = 0;
  virtual int GetEcDelayMetrics(int& delay_median, int& delay_std) = 0;
  // Typing detection rides on voice detection (likelihood high); switching
  // it off never switches off voice detection that is on.
  virtual int SetTypingDetectionStatus(bool enable) = 0;
  virtual int GetTypingDetectionStatus(bool& enabled) = 0;
  virtual int GetLevelStat(LevelStatistics& stats) = 0;
  // The voice effects: slot 0..2, pitch factor in (0.01, 100]. 1, or -1:
  // not initialised (8026), slot or pitch out of range (8005).
  virtual int SetEffect(int slot, voip::e_AudioEffect effect) = 0;
  virtual int SetPitch(float pitch) = 0;

 protected:
  virtual ~VoEAudioProcessing() = default;
};

// Keypad events: out of band as RTP telephone events on a sending channel,
// or as a tone played locally.
class VoEDtmf {
 public:
  static VoEDtmf* GetInterface(VoiceEngine& engine);
  virtual int Release() = 0;
  // Event 0..255, 100..60000 ms, 0..36 dB (8005); the channel must exist
  // (8002) and send (8027). A channel that cannot queue the event (20
  // waiting, or longer than its packets can express) gives -1 with 8005.
  virtual int SendTelephoneEvent(int channel, int event, int length_ms = 160, int attenuation_db = 10) = 0;
  // Event 0..15, 100..60000 ms, 0..36 dB (8005); the device must be playing
  // (8100).
  virtual int PlayDtmfTone(int event, int length_ms = 200, int attenuation_db = 10) = 0;

 protected:
  virtual ~VoEDtmf() = default;
};

// Taps on the voice paths: type 0 one channel's playback, 1 the mixed
// playback, 2 the processed recording, 3 the recording as captured. The
// channel id counts only for type 0 (8002 for no such channel); another
// type is refused with 8005.
class VoEExternalMedia {
 public:
  static VoEExternalMedia* GetInterface(VoiceEngine& engine);
  virtual int Release() = 0;
  virtual int RegisterExternalMediaProcessing(int channel, ProcessingTypes type, VoEMediaProcess& processor) = 0;
  virtual int DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) = 0;

 protected:
  virtual ~VoEExternalMedia() = default;
};

// What the video engine needs to keep lips in sync with the voice.
class VoEVideoSync {
 public:
  static VoEVideoSync* GetInterface(VoiceEngine& engine);
  virtual int Release() = 0;
  // An unknown channel: nothing happens.
  virtual void SetAudioExtraDelayMs(int channel, int delay_ms) = 0;
  // An unknown channel leaves both outputs untouched.
  virtual void GetAudioNtpAndDelay(int channel, NTPTimers& ntp, int& delay_ms) = 0;
  // Whether video is being sent, for the encoder's rate decisions.
  virtual int SetVideoEngineSendingStatus(bool sending) = 0;

 protected:
  virtual ~VoEVideoSync() = default;
};

// Minimum, maximum and average of one echo measure, in dB.
struct StatVal {
  int min = 0;
  int max = 0;
  int average = 0;
};

struct EchoStatistics {
  StatVal erl;
  StatVal erle;
  StatVal rerl;
  StatVal a_nlp;
};

// The echo summary of a call and its text report.
class VoECallReport {
 public:
  static VoECallReport* GetInterface(VoiceEngine& engine);
  virtual int Release() = 0;
  // Starts the echo canceller's metrics anew.
  virtual int ResetCallReportStatistics(int channel) = 0;
  // Every value -100 while the metrics are off or unreadable; returns 0.
  virtual int GetEchoMetricSummary(EchoStatistics& stats) = 0;
  // Null name: 8005; a file that cannot be written: 10016.
  virtual int WriteReportToFile(const char* file_name) = 0;

 protected:
  virtual ~VoECallReport() = default;
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_VOICE_ENGINE_H_
