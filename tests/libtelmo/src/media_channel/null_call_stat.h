// A statistics collector that takes every report and keeps none, for tests
// to derive from and override the reports they look at.
#pragma once

#include <string>

#include "services/callstat_services.h"

namespace fakes {

// Satisfies the call statistics interface with bodies that do nothing, so code that reports to a
// collector can run in a test without a real one. The methods that return a number return 0, and
// the void ones drop their arguments unread. The class adds no fields, so no report changes the
// answer to a later one, and the methods can be called in any order or repeated. A derived class
// overrides just the reports it checks.
class NullCallStat : public voip::call_stat::CallStatInt {
 public:
  // host is not read, so a test may pass null for it; the same goes for the address, user and
  // password pointers below.
  void Enable(bool on, const std::string& clientBuild, const std::string& dataFolder, const char* host) override {}
  void SetAccountUid(const std::string& account) override {}
  void SetProxyPrms(voip::ProxyType type, const char* address, const char* user, const char* password) override {}
  void UserRateLastCall(const std::string& text, int rating, const std::string& comment) override {}
  void SetStatAppKeys(const std::string& keys) override {}
  void ExternalEvent(const std::string& peer, const std::string& event) override {}
  // Each call gets the same 0 whichever peer is named, so two calls begun in a row share one id. A
  // derived class that must tell calls apart has to hand out its own numbers here.
  int voip2_CallStart(const std::string& peer) override { return 0; }
  int sig_InviteReceived(const std::string& peer, bool video, const uint8_t* guid, const std::string& signalingData,
                         bool fromPush) override {
    return 0;
  }
  int sig_CreateByAcceptKnownParticipant(const std::string& account, const std::string& participant,
                                         const uint8_t* confGuid, const std::string& acceptedPeer,
                                         unsigned timeoutSec) override {
    return 0;
  }
  int sig_CreateByAddMe(const std::string& peer, const uint8_t* guid, const std::string& invitedBy, bool audio,
                        bool video, unsigned timeoutSec) override {
    return 0;
  }
  int sig_CreateByInvitedPeer(const std::string& peer, const uint8_t* guid, const std::string& inviter,
                              unsigned timeoutSec) override {
    return 0;
  }
  // Nothing is looked up: a guid that was never reported also gives 0, the number the creating
  // methods return, so the result can't show whether a call is known.
  int CallIdFromGuid(const std::string& peer, const uint8_t* guid, unsigned length) override { return 0; }
  void voip2_CallAccept(int callId) override {}
  void voip2_CallStop(int callId) override {}
  // No per-call state is kept here, so an unknown id or a second destroy has no effect.
  void voip2_CallDestroyed(int callId, voip2::SessionEvent event) override {}
  void sig_AllocSent(int callId) override {}
  void sig_AllocCompleted(int callId, bool failed) override {}
  void sig_GuidAssigned(int callId, const uint8_t* guid) override {}
  void sig_InviteSent(int callId, bool video, const std::string& data) override {}
  void sig_RingingReceived(int callId) override {}
  void sig_AnswerOrHangupReceived(int callId, int answer, bool video, const std::string& data) override {}
  void sig_AnswerOrHangupSent(int callId, int answer, bool video, const std::string& data) override {}
  void sig_AcceptByMedia(int callId, bool flag) override {}
  void sig_TransportMsgSent(int callId, const std::string& data) override {}
  void sig_TransportMsgReceived(int callId, const std::string& data) override {}
  void jc_OutgoingMediaUpdated_Audio(int callId, bool on) override {}
  void jc_OutgoingMediaUpdated_Video(int callId, bool on) override {}
  void SetSendCodecA(const webrtc::VoiceCodec& codec, bool minimalBandwidth) override {}
  void SetSendCodecV(const webrtc::VideoCodec& codec, unsigned frameRate, bool minimalBandwidth) override {}
  void BandwidthLowForVideo() override {}
  void MicrophonePermission(int state) override {}
  void CameraPermission(int state) override {}
  void AudioDeviceStatus(int status) override {}
  void AudioDevicePath(int path) override {}
  void AudioDeviceError(const std::string& text) override {}
  void ActiveNetworkChanged(int type, int subtype) override {}
  void LowMemoryWarning(int level, bool flag) override {}
  void VideoDeviceStatus(int type, int location, int status) override {}
  void VideoDeviceError(const std::string& text) override {}
  void MaskEngineTrackerInitStatus(bool ok) override {}
  void MaskEngineRenderInitStatus(bool ok) override {}
  void MaskLoadStatusUpdate(const std::string& path, int status, const std::string& name) override {}
};

}  // namespace fakes
