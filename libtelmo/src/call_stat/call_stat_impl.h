// The statistics collector: one call record per call the engine reports,
// each report forwarded to its record, ended records handed to the uploader
// one second after the end, and the newest undelivered records kept in the
// backup file "vplog.dat" of the statistics folder.
//
// Thread: reports come from any thread; each becomes a message to the
// collector's own "callstat" thread, which it owns and where records,
// uploader and backup live. Operations that return a result (or must be
// ordered behind everything posted before them) wait for a flush barrier and
// are then sent. The recursive lock guards only what other threads read or
// set directly: the record map, the account id, the enabled flag, the proxy
// settings, the backup path, the uploader pointer; nothing waits for the
// thread while holding it.
// Lifetime: made by CreateCallStatImpl (through CallStatInt::Get); deleting
// it writes a last backup on its thread, drops every queued report (releasing
// senders that wait on one), deletes the uploader and stops the thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/messagehandler.h"
#include "base/refcount.h"
#include "base/sigslot.h"
#include "call_stat/call_record.h"
#include "call_stat/call_stat_factory.h"
#include "call_stat/contact_id.h"
#include "call_stat/publisher.h"
#include "services/callstat_services.h"

namespace talk_base {
class Thread;
}

namespace voip {
namespace call_stat {

extern const char kBackupFileName[];  // "vplog.dat"
// The backup holds the records with the highest call ids, at most this many.
constexpr size_t kMaxBackupRecords = 40;
// A larger backup file is no backup this collector wrote: it is not read,
// one line says so, and it stays as it is until the next backup replaces it.
constexpr int64_t kMaxBackupFileBytes = 16 << 20;
constexpr int kBackupDelayMs = 3000;
constexpr int kPublishDelayMs = 1000;

class CallStatImpl : public CallStatInt,
                     public talk_base::MessageHandler,
                     public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Message ids (the handler ignores ids above kMsgLast).
  enum : uint32_t {
    kMsgFlush = 0,
    kMsgCall = 1,         // a posted or sent report; its payload runs it
    kMsgDestroy = 50,
    kMsgBackup = 52,
    kMsgRestore = 53,
    kMsgPublish = 54,
    kMsgLast = 56,
  };

  // Takes the thread, started.
  explicit CallStatImpl(std::unique_ptr<talk_base::Thread> thread);
  ~CallStatImpl() override;

  talk_base::Thread* thread() const { return thread_.get(); }
  // The next call id of the process (ids are never reused).
  static int NextCallId();

  // CallStatInt.
  void Enable(bool on, const std::string& clientBuild, const std::string& dataFolder, const char* host) override;
  void SetAccountUid(const std::string& account) override;
  void SetProxyPrms(voip::ProxyType type, const char* address, const char* user, const char* password) override;
  void UserRateLastCall(const std::string& peer, int rating, const std::string& comment) override;
  void SetStatAppKeys(const std::string& keys) override;
  void ExternalEvent(const std::string& peer, const std::string& event) override;
  int voip2_CallStart(const std::string& peer) override;
  int sig_InviteReceived(const std::string& peer, bool video, const uint8_t* guid, const std::string& signalingData,
                         bool fromPush) override;
  int sig_CreateByAcceptKnownParticipant(const std::string& account, const std::string& participant,
                                         const uint8_t* confGuid, const std::string& acceptedPeer,
                                         unsigned timeoutSec) override;
  int sig_CreateByAddMe(const std::string& peer, const uint8_t* guid, const std::string& invitedBy, bool audio,
                        bool video, unsigned timeoutSec) override;
  int sig_CreateByInvitedPeer(const std::string& peer, const uint8_t* guid, const std::string& inviter,
                              unsigned timeoutSec) override;
  int CallIdFromGuid(const std::string& peer, const uint8_t* guid, unsigned length) override;
  void voip2_CallAccept(int callId) override;
  void voip2_CallStop(int callId) override;
  void voip2_CallDestroyed(int callId, voip2::SessionEvent event) override;
  void sig_AllocSent(int callId) override;
  void sig_AllocCompleted(int callId, bool failed) override;
  void sig_GuidAssigned(int callId, const uint8_t* guid) override;
  void sig_InviteSent(int callId, bool video, const std::string& data) override;
  void sig_RingingReceived(int callId) override;
  void sig_AnswerOrHangupReceived(int callId, int answer, bool video, const std::string& data) override;
  void sig_AnswerOrHangupSent(int callId, int answer, bool video, const std::string& data) override;
  void sig_AcceptByMedia(int callId, bool flag) override;
  void sig_TransportMsgSent(int callId, const std::string& data) override;
  void sig_TransportMsgReceived(int callId, const std::string& data) override;
  void jc_OutgoingMediaUpdated_Audio(int callId, bool on) override;
  void jc_OutgoingMediaUpdated_Video(int callId, bool on) override;
  void SetSendCodecA(const webrtc::VoiceCodec& codec, bool minimalBandwidth) override;
  void SetSendCodecV(const webrtc::VideoCodec& codec, unsigned frameRate, bool minimalBandwidth) override;
  void BandwidthLowForVideo() override;
  void MicrophonePermission(int state) override;
  void CameraPermission(int state) override;
  void AudioDeviceStatus(int status) override;
  void AudioDevicePath(int path) override;
  void AudioDeviceError(const std::string& text) override;
  void ActiveNetworkChanged(int type, int subtype) override;
  void LowMemoryWarning(int level, bool flag) override;
  void VideoDeviceStatus(int type, int location, int status) override;
  void VideoDeviceError(const std::string& text) override;
  void MaskEngineTrackerInitStatus(bool ok) override;
  void MaskEngineRenderInitStatus(bool ok) override;
  void MaskLoadStatusUpdate(const std::string& path, int status, const std::string& name) override;
  void CameraStartFailed() override;
  void ReportHwEncoderError(int code, const std::string& text) override;
  void SetVideoEncoderStat(const webrtc::VideoEncoderStat& stat) override;
  void AppCrashedReport(const char* reason) override;
  void jc_ConfigureStun(int callId, const std::string& stunAddress) override;
  void jc_ConfigureRelay(int callId, const std::vector<cricket::RelayServerConfig>& relays) override;
  void jc_ConfigureProxy(int callId, voip::ProxyType type) override;
  void jc_IncomingMediaUpdated(int callId, bool audio, bool video) override;
  void jc_ConnectionStateUpdated(int callId, int audioState, const cricket::Candidate& audioLocalCandidate,
                                 int videoState, const cricket::Candidate& videoLocalCandidate) override;
  void jc_ZrtpStateChanged(int callId, int state, int code) override;
  void jc_QualityLevel(int callId, int quality) override;
  void SetAudioStat(int callId, const webrtc::JitterAndLostStatistics& jitterAndLoss,
                    const webrtc::LevelStatistics& level, const webrtc::BwEstimatorStatisticReport& bandwidth,
                    const webrtc::AudioConcealmeantStatistics& concealment) override;
  void SetVideoStat(int callId, const webrtc::JitterAndLostStatistics& jitterAndLoss,
                    const webrtc::VideoDecoderStatistics& decoder, const webrtc::BwEstimatorStatisticReport& bandwidth,
                    const webrtc::VideoRetransmitStatistics& retransmit) override;
  void StoreHistogramInt(int callId, const std::string& name, const std::vector<int>& labels,
                         const std::vector<int>& values, const HistogramInfo& info) override;

  void OnMessage(talk_base::Message* msg) override;

  // For tests and tools: runs on the collector's thread, after everything
  // posted before. The backup now; the records' call ids in the record map;
  // the uploader (null before the first Enable(true)).
  void doBackup_sync();
  // Returns once everything posted before has run.
  void flushMessageQueue();
  std::vector<int> RecordIds();
  std::vector<voip_stat_proto::CallRecord> RecordsSnapshot();
  const Publisher* publisher() const { return publisher_.get(); }
  // Messages 52 and 54 wait on the kit clock: tests move it.

 private:
  using RecordRef = talk_base::scoped_refptr<CallRecord>;
  struct ProxyPrms {
    voip::ProxyType type = voip::ProxyType_None;
    std::string address, user, password;
  };

  bool OnThread() const;
  bool Enabled();
  // Runs `fn` on the collector's thread: at once there, else posted.
  void Post(std::function<void()> fn);
  // Runs `fn` on the collector's thread after everything posted before it,
  // and returns its result (-1 when the collector went away first).
  int SendAfterFlush(std::function<int()> fn);
  // Runs `fn` on the record of `callId`, when the map has one and the
  // collector is enabled.
  void OnRecord(int callId, std::function<void(CallRecord&)> fn);
  void OnActive(std::function<void(CallRecord&)> fn);
  // The same, sent: the caller waits until it ran.
  void SendToRecord(int callId, std::function<void(CallRecord&)> fn);
  void SendToActive(std::function<void(CallRecord&)> fn);
  RecordRef FindRecord(int callId);

  RecordRef NewCall(const std::string& peer);
  RecordRef FindActiveCallByContactId(const ContactId& contact);
  RecordRef FindCallByGuid(const ContactId& contact, const uint8_t* guid, size_t length);
  void AddGlobalEventsToNewCall(CallRecord& record);
  void GuidAssigned(CallRecord& record, const std::vector<uint8_t>& guid);
  int CreateBy(int kind, const std::string& peer, const std::vector<uint8_t>& guid, const std::string& text,
               bool audio, bool video, unsigned value);
  void updateParams_sync(const std::string* client, const std::string* addresses, const ProxyPrms* proxy);

  void onScheduleBackup(CallRecord& record, bool now);
  void onCallTerminated(CallRecord& record);
  void onPublished(const RecordList& records);
  void doPublish();
  void doPublish_async();
  void doBackup();
  void restoreFromBackup_async();
  void restoreFromBackup();
  void DestroyCallStatImpl();
  static std::string GetMaskName(const std::string& path, const std::string& name);

  std::unique_ptr<talk_base::Thread> thread_;
  std::recursive_mutex lock_;
  // Written under lock_; read without it by every report (a flag test).
  std::atomic<bool> enabled_{false};
  std::atomic<bool> destroyed_{false};
  // Guarded by lock_.
  std::map<int, RecordRef> records_;
  std::string account_;
  ProxyPrms proxy_;
  std::string backup_path_;
  std::unique_ptr<Publisher> publisher_;
  // Only on the collector's thread.
  std::list<RecordRef> active_;
  std::list<RecordRef> publish_queue_;
  RecordRef last_call_;
  std::string backup_buffer_;
  std::string app_keys_;
  bool network_known_ = false;
  int network_type_ = 0, network_subtype_ = 0;
  std::string mask_name_;
  bool mask_loaded_ = true;
  bool tracker_ready_ = true, renderer_ready_ = true;
};

}  // namespace call_stat
}  // namespace voip
