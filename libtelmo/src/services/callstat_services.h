// What the call engine reports to the call statistics. The statistics
// subsystem implements CallStatInt; Get() makes it through voip::EngineParts.
// Every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/voip2_types.h"

// The media engines' statistics records a media channel hands over when it
// is destroyed (defined by the voice engine, the video engine and the
// RTP/RTCP sessions).
namespace webrtc {
struct JitterAndLostStatistics;
struct LevelStatistics;
struct AudioConcealmeantStatistics;
struct BwEstimatorStatisticReport;
struct VideoDecoderStatistics;
struct VideoRetransmitStatistics;
struct VideoEncoderStat;
struct VoiceCodec;
struct VideoCodec;
}  // namespace webrtc
namespace cricket {
class Candidate;
struct RelayServerConfig;
}  // namespace cricket

namespace voip {
namespace call_stat {

// Answer of an answer-or-hang-up message, numbered as the statistics events
// store it.
enum AnswerCode : int32_t { AnswerCode_Accept = 0, AnswerCode_DeclineOrHangup = 1, AnswerCode_Busy = 2 };

class CallStatInt {
 public:
  // The process-wide collector, made on first use; null while no statistics
  // implementation is plugged in.
  static CallStatInt* Get();
  // Destroys the collector; a later Get() makes a new one.
  static void Destroy();
  // Reports an application crash to the calls in progress, if a collector
  // exists (never makes one).
  static void AppCrashed(const char* reason);

  // Device codes of the statistics records (see WebrtcToStatNamespaceConverter).
  enum DeviceStatusCode : int32_t {};
  enum AudioDevicePathCode : int32_t {};
  enum VideoCaptureDeviceType : int32_t {};
  enum VideoCaptureDeviceLocation : int32_t {};

  // Optional extra values of one histogram; each is present only with its
  // flag. The ticks are talk_base::Time() milliseconds.
  struct HistogramInfo {
    float min = 0, max = 0, avg = 0, disp = 0;
    uint32_t ts_start = 0, ts_end = 0;
    bool has_min = false, has_max = false, has_avg = false, has_disp = false;
    bool has_ts_start = false, has_ts_end = false;
  };

  virtual ~CallStatInt() = default;

  virtual void Enable(bool on, const std::string& clientBuild, const std::string& dataFolder, const char* host) = 0;
  virtual void SetAccountUid(const std::string& account) = 0;
  virtual void SetProxyPrms(voip::ProxyType type, const char* address, const char* user, const char* password) = 0;
  virtual void UserRateLastCall(const std::string& text, int rating, const std::string& comment) = 0;
  virtual void SetStatAppKeys(const std::string& keys) = 0;
  virtual void ExternalEvent(const std::string& peer, const std::string& event) = 0;

  virtual int voip2_CallStart(const std::string& peer) = 0;
  virtual int sig_InviteReceived(const std::string& peer, bool video, const uint8_t* guid,
                                 const std::string& signalingData, bool fromPush) = 0;
  virtual int sig_CreateByAcceptKnownParticipant(const std::string& account, const std::string& participant,
                                                 const uint8_t* confGuid, const std::string& acceptedPeer,
                                                 unsigned timeoutSec) = 0;
  virtual int sig_CreateByAddMe(const std::string& peer, const uint8_t* guid, const std::string& invitedBy, bool audio,
                                bool video, unsigned timeoutSec) = 0;
  virtual int sig_CreateByInvitedPeer(const std::string& peer, const uint8_t* guid, const std::string& inviter,
                                      unsigned timeoutSec) = 0;
  virtual int CallIdFromGuid(const std::string& peer, const uint8_t* guid, unsigned length) = 0;
  virtual void voip2_CallAccept(int callId) = 0;
  virtual void voip2_CallStop(int callId) = 0;
  virtual void voip2_CallDestroyed(int callId, voip2::SessionEvent event) = 0;
  virtual void sig_AllocSent(int callId) = 0;
  virtual void sig_AllocCompleted(int callId, bool failed) = 0;
  virtual void sig_GuidAssigned(int callId, const uint8_t* guid) = 0;
  virtual void sig_InviteSent(int callId, bool video, const std::string& data) = 0;
  virtual void sig_RingingReceived(int callId) = 0;
  virtual void sig_AnswerOrHangupReceived(int callId, int answer, bool video, const std::string& data) = 0;
  virtual void sig_AnswerOrHangupSent(int callId, int answer, bool video, const std::string& data) = 0;
  virtual void sig_AcceptByMedia(int callId, bool flag) = 0;
  virtual void sig_TransportMsgSent(int callId, const std::string& data) = 0;
  virtual void sig_TransportMsgReceived(int callId, const std::string& data) = 0;
  virtual void jc_OutgoingMediaUpdated_Audio(int callId, bool on) = 0;
  virtual void jc_OutgoingMediaUpdated_Video(int callId, bool on) = 0;
  virtual void SetSendCodecA(const webrtc::VoiceCodec& codec, bool minimalBandwidth) = 0;
  virtual void SetSendCodecV(const webrtc::VideoCodec& codec, unsigned frameRate, bool minimalBandwidth) = 0;
  virtual void BandwidthLowForVideo() = 0;
  virtual void MicrophonePermission(int state) = 0;
  virtual void CameraPermission(int state) = 0;
  virtual void AudioDeviceStatus(int status) = 0;
  virtual void AudioDevicePath(int path) = 0;
  virtual void AudioDeviceError(const std::string& text) = 0;
  virtual void ActiveNetworkChanged(int type, int subtype) = 0;
  virtual void LowMemoryWarning(int level, bool flag) = 0;
  virtual void VideoDeviceStatus(int type, int location, int status) = 0;
  virtual void VideoDeviceError(const std::string& text) = 0;
  virtual void MaskEngineTrackerInitStatus(bool ok) = 0;
  virtual void MaskEngineRenderInitStatus(bool ok) = 0;
  // name: the description's name as the mask's load read it; the
  // statistics never read the mask themselves.
  virtual void MaskLoadStatusUpdate(const std::string& path, int status, const std::string& name) = 0;
  virtual void CameraStartFailed() {}
  virtual void ReportHwEncoderError(int code, const std::string& text) {}
  virtual void SetVideoEncoderStat(const webrtc::VideoEncoderStat& stat) {}
  // What AppCrashed hands to the collector.
  virtual void AppCrashedReport(const char* reason) {}

  // The media transport's reports for a call (its peer's statistics call id).
  virtual void jc_ConfigureStun(int callId, const std::string& stunAddress) {}
  virtual void jc_ConfigureRelay(int callId, const std::vector<cricket::RelayServerConfig>& relays) {}
  virtual void jc_ConfigureProxy(int callId, voip::ProxyType type) {}
  virtual void jc_IncomingMediaUpdated(int callId, bool audio, bool video) {}
  virtual void jc_ConnectionStateUpdated(int callId, int audioState, const cricket::Candidate& audioLocalCandidate,
                                         int videoState, const cricket::Candidate& videoLocalCandidate) {}
  virtual void jc_ZrtpStateChanged(int callId, int state, int code) {}
  // The media channels' reports: the voice channel's transport quality
  // (0..255) on every report, and a peer's final audio and video statistics
  // once each when its channels are destroyed.
  virtual void jc_QualityLevel(int callId, int quality) {}
  virtual void SetAudioStat(int callId, const webrtc::JitterAndLostStatistics& jitterAndLoss,
                            const webrtc::LevelStatistics& level, const webrtc::BwEstimatorStatisticReport& bandwidth,
                            const webrtc::AudioConcealmeantStatistics& concealment) {}
  virtual void SetVideoStat(int callId, const webrtc::JitterAndLostStatistics& jitterAndLoss,
                            const webrtc::VideoDecoderStatistics& decoder,
                            const webrtc::BwEstimatorStatisticReport& bandwidth,
                            const webrtc::VideoRetransmitStatistics& retransmit) {}
  // A received-video histogram of a call's media channel.
  virtual void StoreHistogramInt(int callId, const std::string& name, const std::vector<int>& labels,
                                 const std::vector<int>& values, const HistogramInfo& info) {}
};

}  // namespace call_stat
}  // namespace voip
