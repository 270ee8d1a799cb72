// An engine that records every call as one line of text, in order, and
// answers the getters from a small scripted state. The operations the page
// commands never use are recorded too, so a stray call shows up.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/voip2.h"

// Stands in for voip2::Voip2 so that a test can drive code that expects an engine and then compare
// what reached it. The test fills the public fields with devices, mute state and a SAS, passes the
// object on as the interface, and reads the recorded lines afterwards. Each override goes through
// the private log template first, which picks a text overload per argument, so a lookup that fails
// is recorded as well. Of the setters, only the mute one changes what a getter answers later.
// Nothing here takes a lock, so the calls and the reading belong on one thread.
struct ScriptedDevice {
  std::string name;
  std::string uid;
  int captureType = -1;  // < 0: the engine knows no capture type
};

class RecordingEngine : public voip2::Voip2 {
 public:
  // Grows with getters as well as commands, and nothing in the class empties it; a test that
  // checks one step has to clear it beforehand.
  std::vector<std::string> calls;
  std::map<int, std::vector<ScriptedDevice>> devices;
  std::map<int, unsigned> deviceCountOverride;  // a count above the real list
  bool micMuted = false;
  std::string sas;  // empty: no SAS

  ~RecordingEngine() = default;

  // The comma operator records the call and then yields true, so creation succeeds whatever the
  // flag. The parameter block is neither read nor recorded.
  bool Init(bool flag, voip2::CreatePrms*) override { return log("Init", flag), true; }
  void SetAccount(const char* a, voip2::AccountType t) override { log("SetAccount", a, t); }
  void EnableMsgQueue() override { log("EnableMsgQueue"); }
  void StartSignaling() override { log("StartSignaling"); }
  void DisableIceConfigurationRequest() override { log("DisableIceConfigurationRequest"); }
  void EnableProximityMonitoring(bool on) override { log("EnableProximityMonitoring", on); }
  void DisableVideoShutdownOnLowBandwidth() override { log("DisableVideoShutdownOnLowBandwidth"); }
  void DisableAutomaticSpeakerphoneModeChange() override { log("DisableAutomaticSpeakerphoneModeChange"); }
  void SetCodecStatisticsResetTimeoutSec(unsigned s) override { log("SetCodecStatisticsResetTimeoutSec", s); }
  void EnableMinimalBandwithMode(bool on) override { log("EnableMinimalBandwithMode", on); }
  void EnableRtpDump(bool on) override { log("EnableRtpDump", on); }
  void EnableTrafficMark(bool on) override { log("EnableTrafficMark", on); }
  void EnableCameraAlwaysOn(bool on) override { log("EnableCameraAlwaysOn", on); }
  // An override wins over the real list size. With two devices and an override of 3, a caller
  // looping over the count also asks for index 2, and GetDevice refuses it. A type that was never
  // scripted gets an empty list from operator[] and counts 0.
  unsigned GetDevicesNumber(voip2::DeviceType t) override {
    log("GetDevicesNumber", t);
    auto over = deviceCountOverride.find(t);
    return over != deviceCountOverride.end() ? over->second : static_cast<unsigned>(devices[t].size());
  }
  bool GetDevice(voip2::DeviceType t, unsigned index, char* name, char* uid) override {
    log("GetDevice", t, index);
    if (index >= devices[t].size()) return false;
    // strncpy fills up with zeros to 511 bytes, so each buffer must have at least that room. A
    // text of 511 characters or more gets no terminator from here, so the caller should pass 512
    // bytes with the last one already zero.
    std::strncpy(name, devices[t][index].name.c_str(), 511);
    std::strncpy(uid, devices[t][index].uid.c_str(), 511);
    return true;
  }
  bool GetVideoDeviceType(const char* uid, voip::VideoCaptureType& type) override {
    log("GetVideoDeviceType", uid);
    for (auto& d : devices[voip2::VideoCapturing]) {
      // A negative captureType is skipped before the cast, so the camera is listed but its type is
      // unknown: the result is false and `type` keeps the caller's value. The search goes on after
      // a skip, so a later entry with the same uid can still answer.
      if (d.uid != uid || d.captureType < 0) continue;
      type = static_cast<voip::VideoCaptureType>(d.captureType);
      return true;
    }
    return false;
  }
  void SetDevice(voip2::DeviceType t, const char* uid) override { log("SetDevice", t, uid); }
  void SetDeviceMute(voip2::DeviceType t, bool mute) override {
    log("SetDeviceMute", t, mute);
    // Only the microphone's state is kept; muting another device type is recorded but leaves
    // GetDeviceMute's answers as they were.
    if (t == voip2::AudioRecording) micMuted = mute;
  }
  // The 0 is the value of AudioRecording, the type whose mute state is stored; other types answer
  // false.
  bool GetDeviceMute(voip2::DeviceType t) override { return log("GetDeviceMute", t), t == 0 && micMuted; }
  void SetDeviceVolume(voip2::DeviceType t, float v) override { log("SetDeviceVolume", t, v); }
  // Volumes are not stored, so this gives 0 even after SetDeviceVolume.
  float GetDeviceVolume(voip2::DeviceType t) override { return log("GetDeviceVolume", t), 0.0f; }
  void SetProxyPrms(voip::ProxyType t, const char* a, const char* u, const char* p) override {
    log("SetProxyPrms", t, a, u, p);
  }
  // Recorded under a name of its own, because both overloads would otherwise read as SetSound. The
  // sound data and the vibration list are left out; only the sizes and the rate can be compared.
  void SetSound(voip2::SoundEvent e, const void*, unsigned size, const unsigned*, unsigned count,
                unsigned rate) override {
    log("SetSoundData", e, size, count, rate);
  }
  // The vibration list is shown only as present or absent, since a pointer value would differ from
  // run to run.
  void SetSound(voip2::SoundEvent e, const char* file, const unsigned* vibration, unsigned count) override {
    log("SetSound", e, file, vibration ? "list" : "null", count);
  }
  void MuteIncomingSoundNotifications(const char* p, bool m) override { log("MuteIncomingSoundNotifications", p, m); }
  void MuteAllIncomingSoundNotifications(bool m) override { log("MuteAllIncomingSoundNotifications", m); }
  void SetLoudspeakerMode(bool on) override { log("SetLoudspeakerMode", on); }
  void ReadVoipMsg(voip2::VoipIncomingMsg t, const char* data, unsigned length, const char* text) override {
    // Building the string from pointer and length keeps zero bytes inside the message and needs no
    // terminator; `data` must therefore point to `length` readable bytes. An absent text reads
    // "null" here, not the "(null)" that log writes for null strings.
    log("ReadVoipMsg", t, std::string(data, length), length, text ? text : "null");
  }
  void ReadVoipPush(const char*, unsigned length, const char*) override { log("ReadVoipPush", length); }
  void ReadVoipAck(unsigned i, bool d) override { log("ReadVoipAck", i, d); }
  void EnableOutgoingAudio(bool on) override { log("EnableOutgoingAudio", on); }
  void EnableOutgoingVideo(bool on) override { log("EnableOutgoingVideo", on); }
  void CallStart(const char* p) override { log("CallStart", p); }
  void CallAccept(const char* p) override { log("CallAccept", p); }
  void CallDecline(const char* p, bool busy) override { log("CallDecline", p, busy); }
  void CallStop() override { log("CallStop"); }
  void SetZambrelAspectRatio(unsigned w, unsigned h) override { log("SetZambrelAspectRatio", w, h); }
  void SetCallAspectRatio(unsigned w, unsigned h) override { log("SetCallAspectRatio", w, h); }
  void SetAlwaysDetectFacePresence(bool on) override { log("SetAlwaysDetectFacePresence", on); }
  // Only the name is recorded; a test cannot tell from the line which mode or flags were passed.
  void StartSnapRecording(const char* n, bool, voip::VoipSnapMode, int) override { log("StartSnapRecording", n); }
  void StopSnapRecording(const char* n, bool) override { log("StopSnapRecording", n); }
  void CaptureStillImage() override { log("CaptureStillImage"); }
  void SetVideoDeviceParams(voip2::VideoDeviceFlashFlags, voip2::VideoDeviceTorchFlags, bool, bool) override {
    log("SetVideoDeviceParams");
  }
  void ShowIncomingConferenceParticipants(const char* p, voip2::ConferenceParticipants&) override {
    log("ShowIncomingConferenceParticipants", p);
  }
  void SendAndPlayOobDTMF(const char* p, int e, int, int) override { log("SendAndPlayOobDTMF", p, e); }
  bool GetCipherSAS(const char* peer, char* out) override {
    log("GetCipherSAS", peer);
    if (sas.empty()) return false;
    // Same copying rule as in GetDevice, with 127 bytes: the caller needs that much room, and a
    // 128th zero byte if the text may fill it. When no SAS is scripted, `out` is not written.
    std::strncpy(out, sas.c_str(), 127);
    return true;
  }
  // Window handles are left out of the lines in this group, so expected texts do not depend on
  // addresses. Where a call names a peer, that name is what identifies it.
  void WindowAdd(void*, const voip2::WindowSettings&) override { log("WindowAdd"); }
  void WindowRemove(void*) override { log("WindowRemove"); }
  void WindowSetBackground(void*, void*) override { log("WindowSetBackground"); }
  void WindowSetAvatar(const char* p, void*, voip2::AvatarType, voip::WindowThemeType, int, unsigned,
                       unsigned) override {
    log("WindowSetAvatar", p);
  }
  void WindowSetAvatar2(const char* p, const void*, int, int, voip2::AvatarType, voip::WindowThemeType, int, unsigned,
                        unsigned) override {
    log("WindowSetAvatar2", p);
  }
  void WindowChangeOrientation(voip::OrientationMode) override { log("WindowChangeOrientation"); }
  void WindowSwitchAspectMode(void*, const char* p, bool) override { log("WindowSwitchAspectMode", p); }
  void WindowSetPrimary(void*, const char* p, bool) override { log("WindowSetPrimary", p); }
  void WindowSetControlsStatus(void*, bool, unsigned, unsigned, unsigned, unsigned, bool, bool) override {
    log("WindowSetControlsStatus");
  }
  void WindowAddButton(voip::ButtonType, voip::ButtonPosition, int, int) override { log("WindowAddButton"); }
  void WindowShowButton(voip::ButtonType, bool) override { log("WindowShowButton"); }
  void WindowSetTheme(void*, voip::WindowThemeType, bool) override { log("WindowSetTheme"); }
  void WindowSetPostRenderEffectParams(void*, const char*) override { log("WindowSetPostRenderEffectParams"); }
  void InitMaskEngine(const char* f) override { log("InitMaskEngine", f); }
  // The result vector is left as the caller passed it, so no masks are ever reported.
  void EnumerateMasks(const char* f, voip::Vector<voip2::MaskInfo>&) override { log("EnumerateMasks", f); }
  void LoadMask(const char* p) override { log("LoadMask", p); }
  void SetEffect(int s, voip::e_AudioEffect e) override { log("SetEffect", s, e); }
  void SetPitch(float p) override { log("SetPitch", p); }
  void UserRateLastCall(const char* t, int r, const char* c) override { log("UserRateLastCall", t, r, c); }
  void SetStatAppKeys(const char* k) override { log("SetStatAppKeys", k); }
  void AddStatEvent(const char* p, const char* e) override { log("AddStatEvent", p, e); }

 private:
  // A null pointer has to be caught here, because building a std::string from it is undefined. An
  // empty string stays empty, so the two cases look different in the line.
  static std::string text(const char* s) { return s ? s : "(null)"; }
  static std::string text(const std::string& s) { return s; }
  // Without this overload a bool would fall to the template and print as 1 or 0.
  static std::string text(bool b) { return b ? "true" : "false"; }
  // Takes the numbers and the unscoped enums, which to_string prints as integers: AudioRecording
  // becomes 0. Floats get six decimals, so 0.5f reads 0.500000, and expected lines must be written
  // that way.
  template <typename T>
  static std::string text(T v) {
    return std::to_string(v);
  }

  // Arguments are taken by value so that string literals decay to const char* and reach the
  // overload that handles null.
  template <typename... Args>
  void log(const char* name, Args... args) {
    std::string line = name;
    line += '(';
    bool first = true;
    ((line += (first ? "" : ", ") + text(args), first = false), ...);
    line += ')';
    calls.push_back(line);
  }
};
