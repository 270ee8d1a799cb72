// The call engine as the application sees it: the engine interface, the two
// interfaces the application implements, and the process-wide factory.
#pragma once

#include "engine/voip2_types.h"

namespace voip2 {

// Through this the engine sends signalling messages; called on "voip.s".
class VoipConnection {
 public:
  // `data` is null when `length` is 0; `msgIndex` is the delivery-report index
  // (1..4095) when the outgoing queue tracks the message, else 0.
  virtual void SendVoipMsg(const char* account, VoipOutgoingMsg type, const char* data, unsigned length,
                           unsigned msgIndex) = 0;

 protected:
  ~VoipConnection() = default;
};

// Events for the application; every call arrives on "voip.s".
class VoipObserver {
 public:
  virtual void DeviceListChanged(DeviceType type) = 0;
  virtual void DeviceStatusChanged(DeviceType type, const char* uid, DeviceStatus status) = 0;
  virtual void AudioDeviceVolumeChanged(DeviceType type, float volume) = 0;
  virtual void AudioDeviceMuteChanged(DeviceType type, bool mute) = 0;
  virtual void AudioDeviceSpeakerphoneChanged(bool on) = 0;
  virtual void VideoDeviceCapabilityChanged(const char* uid, VideoDeviceCapability capability) {}
  virtual void RenderMouseTap(const char* peer, void* window, MouseTap tap, ViewArea area) = 0;
  virtual void ButtonPressed(const char* peer, void* window, voip::ButtonType button) = 0;
  virtual void MissedCall(const char* account, const char* peer, const char* callId, unsigned timestamp) = 0;
  // `callId` is the call's identifier in text form, empty for the zero identifier.
  virtual void SessionEvent(const char* account, const char* peer, const char* callId, voip2::SessionEvent event) = 0;
  virtual void FrameSizeChanged(void* window, float aspect) = 0;
  virtual void VideoStreamChanged(const char* peer, void* window, bool hasVideo) = 0;
  virtual void InterruptByGsmCall(bool started) = 0;
  virtual void MinimalBandwidthMode_StateChanged(bool on) = 0;
  virtual void StillImageReady(const char* data, unsigned size, unsigned width, unsigned height) = 0;
  virtual void SnapRecordingStatusChanged(const char* name, SnapRecordingStatus status, unsigned width,
                                          unsigned height, const char* data, unsigned size) = 0;
  virtual void FirstFramePreviewForSnapReady(const char* data, unsigned size, unsigned width, unsigned height) = 0;
  virtual void MaskModelInitStatusChanged(bool ok, const char* text) {}
  virtual void MaskRenderInitStatusChanged(bool ok) {}
  virtual void MaskLoadStatusChanged(const char* path, MaskLoadStatus status) {}
  virtual void FaceDetectorResultChanged(unsigned faces) {}

 protected:
  ~VoipObserver() = default;
};

// The engine. Released only through DestroyVoip2, hence no public destructor.
class Voip2 {
 public:
  // The one engine of the process: an existing engine is returned as it is,
  // whatever the arguments. Null, with nothing created, for a null or empty
  // build text, a null data folder, or a data folder that is not a folder and
  // cannot be made one. No engine thread runs until Init.
  static Voip2* CreateVoip2(VoipConnection& connection, VoipObserver& observer, const char* clientBuild,
                            const char* dataFolder, const char* statisticsHost, voip::SystemObjects* objects,
                            const char* configJson, CreatePrms* prms);
  static void DestroyVoip2(Voip2* engine);
  static void DisableStatistics();
  static void EnableTrace(unsigned filter, bool on);
  static bool CheckBuildForRelease();
  static int GetMaskEngineVersion();

  virtual bool Init(bool flag, CreatePrms* prms) = 0;
  virtual void SetAccount(const char* account, AccountType type) = 0;
  virtual void EnableMsgQueue() = 0;
  virtual void StartSignaling() = 0;
  virtual void DisableIceConfigurationRequest() = 0;
  virtual void EnableProximityMonitoring(bool on) = 0;
  virtual void DisableVideoShutdownOnLowBandwidth() = 0;
  virtual void DisableAutomaticSpeakerphoneModeChange() = 0;
  virtual void SetCodecStatisticsResetTimeoutSec(unsigned seconds) = 0;
  virtual void EnableMinimalBandwithMode(bool on) = 0;
  virtual void EnableRtpDump(bool on) = 0;
  virtual void EnableTrafficMark(bool on) = 0;
  virtual void EnableCameraAlwaysOn(bool on) = 0;
  virtual unsigned GetDevicesNumber(DeviceType type) = 0;
  // `name` and `uid` are buffers of 512 bytes each, filled only on success.
  virtual bool GetDevice(DeviceType type, unsigned index, char* name, char* uid) = 0;
  virtual bool GetVideoDeviceType(const char* uid, voip::VideoCaptureType& type) = 0;
  virtual void SetDevice(DeviceType type, const char* uid) = 0;
  virtual void SetDeviceMute(DeviceType type, bool mute) = 0;
  virtual bool GetDeviceMute(DeviceType type) = 0;
  virtual void SetDeviceVolume(DeviceType type, float volume) = 0;
  virtual float GetDeviceVolume(DeviceType type) = 0;
  virtual void SetProxyPrms(voip::ProxyType type, const char* address, const char* user, const char* password) = 0;
  virtual void SetSound(SoundEvent event, const void* data, unsigned size, const unsigned* vibration, unsigned count,
                        unsigned rawRate) = 0;
  virtual void SetSound(SoundEvent event, const char* file, const unsigned* vibration, unsigned count) = 0;
  virtual void MuteIncomingSoundNotifications(const char* peer, bool mute) = 0;
  virtual void MuteAllIncomingSoundNotifications(bool mute) = 0;
  virtual void SetLoudspeakerMode(bool on) = 0;
  virtual void ReadVoipMsg(VoipIncomingMsg type, const char* data, unsigned length, const char* text) = 0;
  virtual void ReadVoipPush(const char* data, unsigned length, const char* text) = 0;
  virtual void ReadVoipAck(unsigned msgIndex, bool delivered) = 0;
  virtual void EnableOutgoingAudio(bool on) = 0;
  virtual void EnableOutgoingVideo(bool on) = 0;
  virtual void CallStart(const char* peer) = 0;
  virtual void CallAccept(const char* peer) = 0;
  virtual void CallDecline(const char* peer, bool busy) = 0;
  virtual void CallStop() = 0;
  virtual void SetZambrelAspectRatio(unsigned w, unsigned h) = 0;
  virtual void SetCallAspectRatio(unsigned w, unsigned h) = 0;
  virtual void SetAlwaysDetectFacePresence(bool on) = 0;
  virtual void StartSnapRecording(const char* name, bool firstFramePreview, voip::VoipSnapMode mode,
                                  int chunkSeconds) = 0;
  virtual void StopSnapRecording(const char* name, bool discard) = 0;
  virtual void CaptureStillImage() = 0;
  virtual void SetVideoDeviceParams(VideoDeviceFlashFlags flash, VideoDeviceTorchFlags torch, bool pointOfInterest, bool manualExposure) = 0;
  virtual void ShowIncomingConferenceParticipants(const char* peer, ConferenceParticipants& out) = 0;
  virtual void SendAndPlayOobDTMF(const char* peer, int event, int lengthMs, int attenuationDb) = 0;
  // `sas` is a buffer of 128 bytes, filled only when a SAS exists.
  virtual bool GetCipherSAS(const char* peer, char* sas) = 0;
  virtual void WindowAdd(void* window, const WindowSettings& settings) = 0;
  virtual void WindowRemove(void* window) = 0;
  virtual void WindowSetBackground(void* window, void* bitmap) = 0;
  virtual void WindowSetAvatar(const char* peer, void* bitmap, AvatarType avatarType, voip::WindowThemeType theme,
                               int radius, unsigned edge, unsigned softness) = 0;
  virtual void WindowSetAvatar2(const char* peer, const void* pixels, int width, int height, AvatarType avatarType,
                                voip::WindowThemeType theme, int radius, unsigned edge, unsigned softness) = 0;
  virtual void WindowChangeOrientation(voip::OrientationMode mode) = 0;
  virtual void WindowSwitchAspectMode(void* window, const char* peer, bool on) = 0;
  virtual void WindowSetPrimary(void* window, const char* peer, bool on) = 0;
  virtual void WindowSetControlsStatus(void* window, bool visible, unsigned left, unsigned top, unsigned right,
                                       unsigned bottom, bool animate, bool overlay) = 0;
  virtual void WindowAddButton(voip::ButtonType button, voip::ButtonPosition position, int x, int y) = 0;
  virtual void WindowShowButton(voip::ButtonType button, bool show) = 0;
  virtual void WindowSetTheme(void* window, voip::WindowThemeType theme, bool animated) = 0;
  virtual void WindowSetPostRenderEffectParams(void* window, const char* params) = 0;
  virtual void InitMaskEngine(const char* folder) = 0;
  virtual void EnumerateMasks(const char* folder, voip::Vector<MaskInfo>& masks) = 0;
  virtual void LoadMask(const char* path) = 0;
  virtual void SetEffect(int slot, voip::e_AudioEffect effect) = 0;
  virtual void SetPitch(float pitch) = 0;
  virtual void UserRateLastCall(const char* text, int rating, const char* comment) = 0;
  virtual void SetStatAppKeys(const char* keys) = 0;
  virtual void AddStatEvent(const char* peer, const char* event) = 0;

 protected:
  ~Voip2() = default;
};

}  // namespace voip2
