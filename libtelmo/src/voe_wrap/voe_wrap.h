// The call engine's one handle on the voice engine: holds the engine's
// interfaces from construction to destruction, keeps the selected sound
// devices, turns the engine's 0/-1 results into true/false and hands the
// engine's device events to the call engine's observer.
//
// Made by the engine parts after the voice engine and deleted before it.
// Called on the engine worker thread, except OnPacketRecv (the "network"
// thread; the engine's receive entry point takes its own lock) and the
// device events, which arrive on the voice engine's threads; the observer
// pointer is therefore guarded.
#ifndef LIBTELMO_SRC_VOE_WRAP_VOE_WRAP_H_
#define LIBTELMO_SRC_VOE_WRAP_VOE_WRAP_H_

#include <mutex>
#include <string>

#include "services/transport_services.h"
#include "voe/voice_engine.h"
#include "voe/voice_engine_observer.h"

namespace voip {

class VoEWrapImpl : public VoEWrap, public webrtc::VoiceEngineObserver {
 public:
  // Devices without a unique id are listed under this prefix and their name.
  static constexpr const char* kNameIdPrefix = "@name=";

  explicit VoEWrapImpl(webrtc::VoiceEngine& engine);
  ~VoEWrapImpl() override;
  VoEWrapImpl(const VoEWrapImpl&) = delete;
  VoEWrapImpl& operator=(const VoEWrapImpl&) = delete;

  bool Init(bool noAudioDevice, voip2::CreatePrms* prms, bool unused) override;
  void EnableAudioDeviceObserver(IVoEDeviceObserver* observer) override;
  void ConfigureAudioProcessing() override;
  bool EnableAudioModeControl(bool on) override;
  bool GetNumOfAudioDevices(AudioDeviceType type, unsigned& count) override;
  bool GetAudioDeviceName(AudioDeviceType type, unsigned index, std::string& name, std::string& uid) override;
  bool SelectAudioDevice(AudioDeviceType type, const std::string& uid) override;
  void GetAudioDevice(AudioDeviceType type, std::string& uid) override;
  bool SetAudioDeviceVolume(AudioDeviceType type, unsigned level) override;
  bool GetAudioDeviceVolume(AudioDeviceType type, unsigned& level) override;
  bool SetAudioDeviceMute(AudioDeviceType type, bool mute) override;
  bool GetAudioDeviceMute(AudioDeviceType type, bool& mute) override;
  bool GetAudioDeviceSignalLevel(AudioDeviceType type, unsigned& level) override;
  bool SetLoudspeakerMode(bool on) override;
  bool GetLoudspeakerMode(bool& on) override;
  bool StartPlayoutDevice() override;
  void StopPlayoutDevice() override;
  bool StartRecordingDevice() override;
  void StopRecordingDevice() override;
  void SetRecordingDeviceLocation(AudioDeviceLocation location) override;
  bool PlayDTMFTone(int event, int lengthMs, int attenuationDb) override;
  bool SendOobDTMF(int channel, int event) override;
  bool RegisterExternalMediaProcessing(int channel, ProcessingTypes type,
                                       webrtc::VoEMediaProcess& processor) override;
  void DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) override;
  bool StartAPMTracing(const char* file) override;
  int StopAPMTracing() override;
  int SetJitterBufferFlags(int channel, unsigned flags) override;
  int CreateChannel(webrtc::VoiceChannelObserver& observer, bool incomingProcessing) override;
  int DeleteChannel(int channel) override;
  bool StartSend(int channel) override;
  int StopSend(int channel) override;
  void OnPacketRecv(int channel, const uint8_t* data, unsigned length) override;
  void SetEffect(int slot, e_AudioEffect effect) override;
  void SetPitch(float pitch) override;
  bool GetLevelStat(webrtc::LevelStatistics& level) override;
  bool GetAudioJitterAndLossStat(int channel, webrtc::JitterAndLostStatistics& jitterAndLoss,
                                 webrtc::AudioConcealmeantStatistics& concealment) override;
  void GetAudioBwStatReport(int channel, webrtc::BwEstimatorStatisticReport& bandwidth) override;

  // The selected index (-1 before any selection); for tests and reports.
  int SelectedIndex(AudioDeviceType type) const;

  // webrtc::VoiceEngineObserver
  void VEOnAudioDeviceVolumeChanged(Device device, float volume) override;
  void VEOnAudioDeviceMuteChanged(Device device, bool mute) override;
  void VEOnAudioDeviceStatusChanged(webrtc::AudioDeviceState state) override;
  void VEOnAudioRouteChanged(webrtc::AudioRoute route) override;
  void VEOnAudioDeviceError(const std::string& error) override;

 private:
  bool SelectIndex(AudioDeviceType type, int index, const std::string& uid);

  webrtc::VoEBase* base_;
  webrtc::VoEHardware* hardware_;
  webrtc::VoEVolumeControl* volume_;
  webrtc::VoEAudioProcessing* processing_;
  webrtc::VoERTP_RTCP* rtp_;
  webrtc::VoEDtmf* dtmf_;
  webrtc::VoEExternalMedia* externalMedia_;
  webrtc::VoEVideoSync* sync_;
  std::mutex observerLock_;
  IVoEDeviceObserver* observer_ = nullptr;  // guarded by observerLock_
  bool noAudioDevice_ = false;
  int playoutIndex_ = -1;
  int recordingIndex_ = -1;
  std::string playoutId_;
  std::string recordingId_;
};

}  // namespace voip

#endif  // LIBTELMO_SRC_VOE_WRAP_VOE_WRAP_H_
