// The engine object the application holds: converts the application's plain
// arguments into owned values on the caller's thread and hands them to the
// worker's handlers.
#pragma once

#include "engine/voip2.h"
#include "engine/voip2_impl.h"

namespace voip2 {

// Joins its two bases: Voip2 is the interface the application calls, and Voip2Impl holds the
// handlers that do the work, so most overrides are one step from the first to the second. The
// class adds no data members. Text parameters may be null and then count as empty. Setters report
// nothing back, so a call that was ignored, such as one with an unusable picture, looks the same
// to the caller as one that took effect.
class Voip2Proxy : public Voip2, public Voip2Impl {
 public:
  // All three arguments go straight to Voip2Impl; nothing is kept at this level.
  Voip2Proxy(VoipConnection& connection, VoipObserver& observer, voip::SystemObjects* objects);
  virtual ~Voip2Proxy();

  bool Init(bool flag, CreatePrms* prms) override;
  void SetAccount(const char* account, AccountType type) override;
  void EnableMsgQueue() override;
  void StartSignaling() override;
  void DisableIceConfigurationRequest() override;
  void EnableProximityMonitoring(bool on) override;
  void DisableVideoShutdownOnLowBandwidth() override;
  void DisableAutomaticSpeakerphoneModeChange() override;
  void SetCodecStatisticsResetTimeoutSec(unsigned seconds) override;
  void EnableMinimalBandwithMode(bool on) override;
  void EnableRtpDump(bool on) override;
  void EnableTrafficMark(bool on) override;
  void EnableCameraAlwaysOn(bool on) override;
  // Gives 0 both when there are no devices and when no handler could answer.
  unsigned GetDevicesNumber(DeviceType type) override;
  // `name` and `uid` must each have room for 512 bytes, terminator included, or be null when not
  // wanted. A longer value is cut to 511 bytes, so it may no longer equal the full one.
  bool GetDevice(DeviceType type, unsigned index, char* name, char* uid) override;
  bool GetVideoDeviceType(const char* uid, voip::VideoCaptureType& type) override;
  void SetDevice(DeviceType type, const char* uid) override;
  void SetDeviceMute(DeviceType type, bool mute) override;
  bool GetDeviceMute(DeviceType type) override;
  void SetDeviceVolume(DeviceType type, float volume) override;
  float GetDeviceVolume(DeviceType type) override;
  void SetProxyPrms(voip::ProxyType type, const char* address, const char* user, const char* password) override;
  // Sound from memory. It differs from the file form below in its argument count, so passing a
  // char pointer as `data` still selects this one when all six arguments are given.
  void SetSound(SoundEvent event, const void* data, unsigned size, const unsigned* vibration, unsigned count,
                unsigned rawRate) override;
  void SetSound(SoundEvent event, const char* file, const unsigned* vibration, unsigned count) override;
  void MuteIncomingSoundNotifications(const char* peer, bool mute) override;
  void MuteAllIncomingSoundNotifications(bool mute) override;
  void SetLoudspeakerMode(bool on) override;
  // `length` counts the bytes of `data`, which needs no terminator; `text` does need one.
  void ReadVoipMsg(VoipIncomingMsg type, const char* data, unsigned length, const char* text) override;
  void ReadVoipPush(const char* data, unsigned length, const char* text) override;
  void ReadVoipAck(unsigned msgIndex, bool delivered) override;
  void EnableOutgoingAudio(bool on) override;
  void EnableOutgoingVideo(bool on) override;
  void CallStart(const char* peer) override;
  void CallAccept(const char* peer) override;
  void CallDecline(const char* peer, bool busy) override;
  void CallStop() override;
  void SetZambrelAspectRatio(unsigned w, unsigned h) override;
  void SetCallAspectRatio(unsigned w, unsigned h) override;
  void SetAlwaysDetectFacePresence(bool on) override;
  void StartSnapRecording(const char* name, bool firstFramePreview, voip::VoipSnapMode mode,
                          int chunkSeconds) override;
  void StopSnapRecording(const char* name, bool discard) override;
  void CaptureStillImage() override;
  void SetVideoDeviceParams(VideoDeviceFlashFlags flash, VideoDeviceTorchFlags torch, bool pointOfInterest, bool manualExposure) override;
  void ShowIncomingConferenceParticipants(const char* peer, ConferenceParticipants& out) override;
  void SendAndPlayOobDTMF(const char* peer, int event, int lengthMs, int attenuationDb) override;
  // `sas` must have room for 128 bytes, terminator included. Passing null only asks whether there
  // is a text to show.
  bool GetCipherSAS(const char* peer, char* sas) override;
  void WindowAdd(void* window, const WindowSettings& settings) override;
  void WindowRemove(void* window) override;
  // `bitmap` must point to a Bitmap record, which the void pointer leaves unchecked by the
  // compiler. Its length has to equal width x height x 4, or the call has no effect.
  void WindowSetBackground(void* window, void* bitmap) override;
  // Takes the same kind of record as WindowSetBackground. A negative `radius` rounds as far as the
  // picture allows, 0 keeps it square, and `softness` counts up to 100.
  void WindowSetAvatar(const char* peer, void* bitmap, AvatarType avatarType, voip::WindowThemeType theme, int radius,
                       unsigned edge, unsigned softness) override;
  // The same with bare pixels, 4 bytes each. No length is passed, so the caller answers for the
  // buffer being large enough: a 128x128 picture needs 65536 bytes.
  void WindowSetAvatar2(const char* peer, const void* pixels, int width, int height, AvatarType avatarType,
                        voip::WindowThemeType theme, int radius, unsigned edge, unsigned softness) override;
  void WindowChangeOrientation(voip::OrientationMode mode) override;
  void WindowSwitchAspectMode(void* window, const char* peer, bool on) override;
  void WindowSetPrimary(void* window, const char* peer, bool on) override;
  void WindowSetControlsStatus(void* window, bool visible, unsigned left, unsigned top, unsigned right,
                               unsigned bottom, bool animate, bool overlay) override;
  void WindowAddButton(voip::ButtonType button, voip::ButtonPosition position, int x, int y) override;
  void WindowShowButton(voip::ButtonType button, bool show) override;
  void WindowSetTheme(void* window, voip::WindowThemeType theme, bool animated) override;
  void WindowSetPostRenderEffectParams(void* window, const char* params) override;
  void InitMaskEngine(const char* folder) override;
  // Does its work before returning, on the calling thread, so a large folder holds up the caller.
  // It can be used before InitMaskEngine.
  void EnumerateMasks(const char* folder, voip::Vector<MaskInfo>& masks) override;
  void LoadMask(const char* path) override;
  void SetEffect(int slot, voip::e_AudioEffect effect) override;
  void SetPitch(float pitch) override;
  void UserRateLastCall(const char* text, int rating, const char* comment) override;
  void SetStatAppKeys(const char* keys) override;
  void AddStatEvent(const char* peer, const char* event) override;

  // These two lack `override`, so the compiler does not compare their signatures with a base class
  // as it does for the methods above.
  virtual void WindowExternalMouseClick(void* window, int x, int y);
  virtual void WindowExternalMouseZoom(void* window, int x, int y, float factor);
};

// Softness of an avatar's rounded corners as the renderer's fall-off factor.
float AvatarCornerFactor(unsigned softness);

// A 32-bit frame holding a copy of the picture; null for a missing or
// implausible one (no pixels, a non-positive side, or more bytes than a
// frame may hold).
std::shared_ptr<webrtc::VideoFrame> CopyPicture(const void* pixels, int width, int height);

}  // namespace voip2
