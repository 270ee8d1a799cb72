// One call's statistics record: owns the call's voip_stat_proto::CallRecord
// message and turns every report the collector forwards into one event of it,
// with the milliseconds since the previous event. Reports that repeat the
// last value are dropped; a watchdog ends a call that stays unconnected for
// ten minutes.
//
// Thread: every operation, the watchdog message and both signals run on the
// collector's "callstat" thread (KIT_RUN_ON); the record locks nothing. The
// collector reads call_id(), contact_id() and call_guid() from other threads
// under its own lock and writes the GUID only under that lock.
// Lifetime: made as talk_base::RefCountedObject<CallRecord> and shared by
// reference between the collector, the backup and the uploader; the last
// reference frees it, which also drops its pending watchdog message.
// Limits: at most kMaxEvents events and kMaxHistograms histograms; later ones
// are dropped without a signal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/messagehandler.h"
#include "base/refcount.h"
#include "base/sigslot.h"
#include "call_stat/contact_id.h"
#include "call_stat/pb/call_rec.pb.h"
#include "services/callstat_services.h"
#include "services/transport_services.h"

namespace talk_base {
class Thread;
}
namespace cricket {
class Candidate;
struct RelayServerConfig;
}  // namespace cricket
namespace webrtc {
struct VoiceCodec;
struct VideoCodec;
struct VideoEncoderStat;
}  // namespace webrtc

namespace voip {
namespace call_stat {

// The mask-preview pseudo peer: never shown, never watched by the watchdog.
extern const char kMaskPreviewPeer[];

// A send codec as the repeat filters compare it (every field at once).
struct CodecKey {
  int payload_type = -1;
  int rate = 0;  // sampling frequency of a voice codec, frame rate of a video codec
  int width = 0;
  int height = 0;
  int complexity = 0;
  bool lbm = false;
  bool operator==(const CodecKey& o) const {
    return payload_type == o.payload_type && rate == o.rate && width == o.width && height == o.height &&
           complexity == o.complexity && lbm == o.lbm;
  }
  bool operator!=(const CodecKey& o) const { return !(*this == o); }
};

class CallRecord : public talk_base::MessageHandler, public talk_base::RefCountInterface {
 public:
  static constexpr int kMaxEvents = 400;
  static constexpr int kMaxHistograms = 50;
  static constexpr int kReservedEvents = 40;
  static constexpr int kDeadlockTimeoutMs = 600000;
  // Five days: records older (or newer) than this are given up after a
  // failed upload.
  static constexpr int64_t kTooOldSeconds = 432000;
  // The watchdog's message id.
  static constexpr uint32_t kMsgDeadlock = 1;

  // Emitted after every stored event and every assigned GUID; urgent asks
  // for a backup at once instead of a delayed one.
  sigslot::signal2<CallRecord&, bool, sigslot::single_threaded> SignalRecordChanged;
  // Emitted when the call was destroyed or the watchdog gave it up.
  sigslot::signal1<CallRecord&, sigslot::single_threaded> SignalCallTerminated;

  // A new call: the message gets account and peer and a provisional GUID
  // (0xBA 0xAD and 16 random bytes).
  CallRecord(talk_base::Thread* thread, int call_id, const ContactId& contact);
  // A record restored from the backup file: a copy of the stored message;
  // stores no event, emits nothing, arms nothing.
  CallRecord(talk_base::Thread* thread, int call_id, const voip_stat_proto::CallRecord& stored);
  // The same, taking the stored message itself.
  CallRecord(talk_base::Thread* thread, int call_id, std::unique_ptr<voip_stat_proto::CallRecord> stored);
  ~CallRecord() override;

  int call_id() const { return call_id_; }
  const ContactId& contact_id() const { return contact_id_; }
  const std::vector<uint8_t>& call_guid() const { return call_guid_; }
  const voip_stat_proto::CallRecord& record() const { return *record_; }
  voip_stat_proto::CallRecord* mutable_record() { return record_.get(); }
  // talk_base::Time() of the first stored event; 0 until then.
  uint32_t first_event_time() const { return first_event_time_; }

  // The watchdog's delay; tests shorten it.
  void set_deadlock_timeout_ms(int ms) { deadlock_timeout_ms_ = ms; }

  static CodecKey CodecInfoAudio(const webrtc::VoiceCodec& codec, bool lbm);
  static CodecKey CodecInfoVideo(const webrtc::VideoCodec& codec, int frame_rate, bool lbm);

  // Call events.
  void CallStart();
  void CallAccept();
  void CallDecline();
  void CallDestroyed(voip2::SessionEvent reason);
  void AllocSent();
  void AllocCompleted(bool failed);
  void CounterInviteReceived(const std::vector<uint8_t>& guid);
  void RingingReceived();
  void AcceptByMedia(bool video);
  void CreateByAddMe(const std::string& inviter, bool audio, bool video, unsigned timeout);
  void CreateByInvitedPeer(const std::string& inviter, unsigned timeout);
  void CreateByAcceptKnownParticipant(const std::string& inviter, unsigned timeout);

  // Signalling messages, summarised (call_record_signalling.cpp).
  void InviteSent(bool video, const std::string& json);
  void InviteReceived(bool video, const std::string& json, bool push);
  void AnswerOrHangupSent(AnswerCode code, bool video, const std::string& json);
  void AnswerOrHangupReceived(AnswerCode code, bool video, const std::string& json);
  void TransportMsgSent(const std::string& json);
  void TransportMsgReceived(const std::string& json);
  // The summary of one message's signalling data; null when nothing in it
  // is summarised. The caller owns the result.
  static voip_stat_proto::Event_TransportMsgInfo* AnalyzeTransportJSON(const std::string& json, bool read_useragent);

  // Transport.
  void ConfigureStun(const std::string& server);
  void ConfigureRelay(const std::vector<cricket::RelayServerConfig>& relays);
  void ConfigureProxy(voip::ProxyType type);
  void IncomingMediaUpdated(bool audio, bool video);
  void OutgoingMediaUpdated_Audio(bool enabled);
  void OutgoingMediaUpdated_Video(bool enabled);
  void ConnectionStateUpdated(voip::ConnectionState audio, const cricket::Candidate& audio_candidate,
                              voip::ConnectionState video, const cricket::Candidate& video_candidate);
  void QualityLevel(unsigned level);
  void ZrtpStateChanged(int state, int code);

  // Media statistics (call_record_media.cpp).
  void SetAudioStat(const webrtc::JitterAndLostStatistics& net, const webrtc::LevelStatistics& level,
                    const webrtc::BwEstimatorStatisticReport& bw, const webrtc::AudioConcealmeantStatistics& plc);
  void SetVideoStat(const webrtc::JitterAndLostStatistics& net, const webrtc::VideoDecoderStatistics& decoder,
                    const webrtc::BwEstimatorStatisticReport& bw, const webrtc::VideoRetransmitStatistics& retransmit);
  void SetVideoEncoderStat(const webrtc::VideoEncoderStat& stat);
  void StoreHistogramInt(const std::string& name, const std::vector<int>& labels, const std::vector<int>& values,
                         const CallStatInt::HistogramInfo& info);

  // Devices, application and environment.
  void CameraStartFailed();
  void AppCrashed(const char* info);
  void BandwidthLowForVideo();
  void ActiveNetworkChanged(voip2::NetworkInfo::NetworkType type, voip2::NetworkInfo::NetworkSubtype subtype);
  void SetSendCodecA(const webrtc::VoiceCodec& codec, bool lbm);
  void SetSendCodecV(const webrtc::VideoCodec& codec, int frame_rate, bool lbm);
  void LowMemoryWarning(int level, bool background_closed);
  void MaskLoadStatusUpdate(const std::string& name, bool loaded);
  void MaskEngineTrackerInitFailed();
  void MaskEngineRenderInitFailed();
  void ReportHwEncoderError(int code, const std::string& text);
  void MicrophonePermission(int status);
  void CameraPermission(int status);
  void VideoDeviceStatus(CallStatInt::VideoCaptureDeviceType type, CallStatInt::VideoCaptureDeviceLocation location,
                         CallStatInt::DeviceStatusCode status);
  void AudioDeviceStatus(CallStatInt::DeviceStatusCode status);
  void AudioDevicePath(CallStatInt::AudioDevicePathCode path);
  void AudioDeviceError(const std::string& text);
  void VideoDeviceError(const std::string& text);
  void SetExternalEvent(const std::string& text);

  // Record-level operations.
  void UserRate(int score, const std::string& text);
  void SetAppKeys(const std::string& keys);
  void AssignGuid(const std::vector<uint8_t>& guid);
  void SetFirstEventOffset(unsigned offset);
  bool IsTooOld() const;
  bool HasImportantEvents() const;

  // Takes ownership of `event`; drops it when the record is full.
  void StoreEvent(voip_stat_proto::Event* event, bool urgent);

  // The watchdog.
  void RestartDeadlockTimer();
  void KillDeadlockTimer();
  void OnDeadlockTimeout();
  void OnMessage(talk_base::Message* msg) override;

 private:
  template <typename T>
  struct Last {
    bool known = false;
    T value{};
    bool Same(const T& v) const { return known && value == v; }
    void Set(const T& v) {
      known = true;
      value = v;
    }
  };

  void StoreSimple(voip_stat_proto::Event_EventCode code, bool urgent = false);
  void StoreCreatedBy(voip_stat_proto::Event_EventCode code, const std::string& inviter, unsigned timeout,
                      voip_stat_proto::Event* event);
  void Permission(voip_stat_proto::Event_EventCode code, int status);
  void StoreSignalling(voip_stat_proto::Event_EventCode code, const std::string& json, bool received,
                       voip_stat_proto::Event* event, bool only_with_summary);

  talk_base::Thread* const thread_;
  const int call_id_;
  ContactId contact_id_;
  std::vector<uint8_t> call_guid_;
  std::unique_ptr<voip_stat_proto::CallRecord> record_;
  uint32_t first_event_time_ = 0;
  uint32_t last_event_time_ = 0;
  Last<bool> incoming_audio_, incoming_video_;
  Last<bool> outgoing_audio_, outgoing_video_;
  Last<int> audio_state_, video_state_;
  Last<int> audio_network_, video_network_;
  Last<int> network_type_, network_subtype_;
  Last<CodecKey> audio_codec_, video_codec_;
  Last<int> low_memory_level_;
  bool peer_version_seen_ = false;
  int deadlock_timeout_ms_ = kDeadlockTimeoutMs;
};

}  // namespace call_stat
}  // namespace voip
