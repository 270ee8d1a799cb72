/*
 * Collects the statistics of calls on one thread: reports become closures that are posted there,
 * or sent while the caller waits, and run against the call records. A new call enters both
 * records_ and active_; when it ends it moves from active_ to the publish queue, and it leaves
 * records_ once it is delivered. lock_ guards the settings and records_, which other threads also
 * use, while active_ and the queue belong to the collector's thread. Code that waits for that
 * thread must not hold lock_, since the work it waits for may need it.
 */
#include "call_stat/call_stat_impl.h"

#include <functional>
#include <iterator>
#include <sstream>

#include "base/event.h"
#include "base/msgdata.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "codec_db/engine_codecs.h"
#include "coding/webrtc_neteq.h"
#include "jitter/jitter_estimator.h"
#include "transport/bw_estimator/percentile_estimator.h"
#include "voe/voice_engine.h"
#include "records/candidate.h"
#include "records/relayserverconfig.h"
#include "services/video_services.h"
#include "system_wrappers/thread_factory.h"

namespace voip {
namespace call_stat {

const char kBackupFileName[] = "vplog.dat";

namespace {

// Raised before use, so the first call gets id 1 and -1 is free to mean no call. Restored records
// draw from it too, which makes a higher id the newer record in this process.
std::atomic<int> g_currentCallId{0};

constexpr size_t kGuidSize = 16;  // a session GUID as the engine reports it
const char kUnknownMask[] = "<unknown>";

// A null GUID gives an empty vector, which FindCallByGuid matches with nothing. Any other pointer
// must have 16 readable bytes behind it.
std::vector<uint8_t> GuidOf(const uint8_t* guid) {
  return guid ? std::vector<uint8_t>(guid, guid + kGuidSize) : std::vector<uint8_t>();
}

// A report to run on the collector's thread: posted ones are released by
// the handler, sent ones live on the sender's stack.
struct CallData : talk_base::MsgDataBase {
  CallData(bool release, std::function<void()> f) : MsgDataBase(release), fn(std::move(f)) {}
  std::function<void()> fn;
};

// The flush barrier's payload: whoever ends it, run or dropped unrun, lets
// the waiting sender go.
struct FlushData : talk_base::MessageData {
  explicit FlushData(talk_base::Event* e) : done(e) {}
  ~FlushData() override { done->Set(); }
  talk_base::Event* done;
};

}  // namespace

std::unique_ptr<CallStatInt> CreateCallStatImpl() {
  // Started before the collector takes it over: senders wait for this thread and would hang on one
  // that does not run.
  std::unique_ptr<talk_base::Thread> thread(webrtc::CreateLibjingleThread("callstat"));
  if (!thread || !thread->Start())
    return nullptr;
  return std::make_unique<CallStatImpl>(std::move(thread));
}

int CallStatImpl::NextCallId() { return ++g_currentCallId; }

CallStatImpl::CallStatImpl(std::unique_ptr<talk_base::Thread> thread) : thread_(std::move(thread)) {}

CallStatImpl::~CallStatImpl() {
  // The teardown has to run on the collector's thread. From any other thread it is sent there,
  // behind the reports already queued.
  if (thread_->IsCurrent()) {
    DestroyCallStatImpl();
  } else {
    flushMessageQueue();
    SendAfterFlush([this] {
      DestroyCallStatImpl();
      return 0;
    });
  }
  // Stopped only after the teardown, which needs the running thread for its last backup.
  thread_->Stop();
  // Whatever is still queued for us (a sender that raced the teardown) is
  // dropped here and its sender released.
  thread_->Clear(this);
}

bool CallStatImpl::OnThread() const { return thread_->IsCurrent(); }

// Can be asked on any thread, but the answer may be out of date by the time a queued closure runs.
// That is why reports ask once before queueing and again inside the closure.
bool CallStatImpl::Enabled() { return enabled_.load(std::memory_order_acquire) && !destroyed_.load(); }

// On the collector's thread the closure runs at once, ahead of anything queued. From elsewhere it
// outlives this call, so it must own copies of what it uses.
void CallStatImpl::Post(std::function<void()> fn) {
  if (OnThread()) {
    fn();
    return;
  }
  thread_->Post(this, kMsgCall, new CallData(true, std::move(fn)));
}

// Returns when the messages posted before it have been handled; delayed ones that are not yet due
// are not waited for. On the collector's own thread it must return at once, or the thread would
// wait for itself.
void CallStatImpl::flushMessageQueue() {
  if (OnThread())
    return;
  talk_base::Event done(false, false);
  // The event lives on this stack. That works because the wait ends only when the payload is
  // destroyed, and the payload does not touch the event after setting it.
  thread_->Post(this, kMsgFlush, new FlushData(&done));
  done.Wait(talk_base::Event::kForever);
}

// Runs the closure on the collector's thread and hands back its result. The flush comes first
// because a sent message is handled ahead of posted ones: an invite posted just before a call's
// destruction is sent would otherwise reach the record after it.
int CallStatImpl::SendAfterFlush(std::function<int()> fn) {
  if (OnThread())
    return fn();
  flushMessageQueue();
  // Stays -1, the same value as no call, if the message is dropped before the closure runs.
  int result = -1;
  // May live on the stack and capture by reference, since Send returns only when the message has
  // been dealt with.
  CallData call(false, [&] { result = fn(); });
  thread_->Send(this, kMsgCall, &call);
  return result;
}

void CallStatImpl::OnMessage(talk_base::Message* msg) {
  KIT_RUN_ON(thread_.get());
  if (msg->message_id > kMsgLast)
    return;
  switch (msg->message_id) {
    case kMsgFlush:
      delete msg->pdata;  // sets the sender's event
      // The payload is gone, so the message must not keep pointing at it.
      msg->pdata = nullptr;
      return;
    case kMsgCall: {
      auto* call = static_cast<CallData*>(msg->pdata);
      call->fn();
      talk_base::ReleaseMsgData(msg->pdata);
      return;
    }
    case kMsgBackup:
      doBackup();
      return;
    case kMsgRestore:
      restoreFromBackup();
      return;
    case kMsgPublish:
      doPublish();
      return;
    default:
      return;
  }
}

// Queues a report for one call and returns without waiting. An id that is no longer in records_
// when the closure runs is ignored, so a report for a call already delivered does nothing.
void CallStatImpl::OnRecord(int callId, std::function<void(CallRecord&)> fn) {
  if (!Enabled())
    return;
  Post([this, callId, fn = std::move(fn)] {
    if (!Enabled())
      return;
    // The counted reference keeps the record alive while fn works on it, though FindRecord has
    // already released the lock.
    if (RecordRef record = FindRecord(callId))
      fn(*record);
  });
}

// As OnRecord, but the caller waits until the report is in the record, so fn may refer to the
// caller's variables.
void CallStatImpl::SendToRecord(int callId, std::function<void(CallRecord&)> fn) {
  if (!Enabled())
    return;
  SendAfterFlush([&] {
    if (!Enabled())
      return 0;
    if (RecordRef record = FindRecord(callId))
      fn(*record);
    return 0;
  });
}

void CallStatImpl::SendToActive(std::function<void(CallRecord&)> fn) {
  if (!Enabled())
    return;
  // Walks a copy: a record that terminates during its report is taken out of active_ by
  // onCallTerminated, which would break a walk over the list itself.
  SendAfterFlush([&] {
    if (Enabled())
      for (const RecordRef& r : std::list<RecordRef>(active_))
        fn(*r);
    return 0;
  });
}

// Returns a counted reference taken under the lock, or null for an unknown id.
CallStatImpl::RecordRef CallStatImpl::FindRecord(int callId) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = records_.find(callId);
  return it == records_.end() ? nullptr : it->second;
}

// The posted counterpart of SendToActive. The report reaches the calls that are active when the
// closure runs, not those active when it was posted.
void CallStatImpl::OnActive(std::function<void(CallRecord&)> fn) {
  if (!Enabled())
    return;
  Post([this, fn = std::move(fn)] {
    if (!Enabled())
      return;
    std::list<RecordRef> active = active_;
    for (const RecordRef& r : active)
      fn(*r);
  });
}

// Makes a record and enters it in both collections; an empty peer makes none. The callers then
// report what started the call, and they run on the collector's thread because active_ has no lock
// of its own.
CallStatImpl::RecordRef CallStatImpl::NewCall(const std::string& peer) {
  if (peer.empty())
    return nullptr;
  std::string account;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    account = account_;
  }
  // The record keeps the account that is current now; a later SetAccountUid affects new calls
  // only.
  RecordRef record = new talk_base::RefCountedObject<CallRecord>(thread_.get(), NextCallId(), ContactId(account, peer));
  // Connected before the caller stores the first event, so that this event can already schedule a
  // backup.
  record->SignalRecordChanged.connect(this, &CallStatImpl::onScheduleBackup);
  record->SignalCallTerminated.connect(this, &CallStatImpl::onCallTerminated);
  record->SetAppKeys(app_keys_);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  records_[record->call_id()] = record;
  active_.push_back(record);
  return record;
}

// Gives the oldest active call with the contact. Until an account is set it finds nothing, because
// both parts must be filled.
CallStatImpl::RecordRef CallStatImpl::FindActiveCallByContactId(const ContactId& contact) {
  if (contact.account.empty() || contact.peer.empty())
    return nullptr;
  for (const RecordRef& r : active_)
    if (r->contact_id() == contact)
      return r;
  return nullptr;
}

// Searches ended calls that still await delivery as well as active ones, newest first. A missing
// GUID is refused at the start, as it would otherwise equal that of each record without one.
CallStatImpl::RecordRef CallStatImpl::FindCallByGuid(const ContactId& contact, const uint8_t* guid, size_t length) {
  if (!guid || length == 0)
    return nullptr;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    const std::vector<uint8_t>& g = it->second->call_guid();
    if (g.size() == length && std::equal(g.begin(), g.end(), guid) && it->second->contact_id() == contact)
      return it->second;
  }
  return nullptr;
}

// Brings a new call up to date with what was reported before it existed. For the mask engine only
// failures are passed on, and an empty mask name means there is no mask to report.
void CallStatImpl::AddGlobalEventsToNewCall(CallRecord& record) {
  if (network_known_)
    record.ActiveNetworkChanged(voip2::NetworkInfo::NetworkType(network_type_),
                                voip2::NetworkInfo::NetworkSubtype(network_subtype_));
  if (!tracker_ready_)
    record.MaskEngineTrackerInitFailed();
  if (!renderer_ready_)
    record.MaskEngineRenderInitFailed();
  if (!mask_name_.empty())
    record.MaskLoadStatusUpdate(mask_name_, mask_loaded_);
}

// The GUID is read by CallIdFromGuid on other threads: written under the lock.
void CallStatImpl::GuidAssigned(CallRecord& record, const std::vector<uint8_t>& guid) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    record.AssignGuid(guid);
  }
  // Active calls that share a GUID are placed on one time line, counted from the one with the
  // lowest id. If that call's first event was at 1000 and this one's at 1750, the offset is 750;
  // the earliest call itself gets none.
  const CallRecord* earliest = nullptr;
  for (const RecordRef& r : active_)
    if (r->call_guid() == record.call_guid() && (!earliest || r->call_id() < earliest->call_id()))
      earliest = r.get();
  if (earliest && earliest->call_id() < record.call_id())
    record.SetFirstEventOffset(uint32_t(record.first_event_time() - earliest->first_event_time()));
}

// ---- settings ----

void CallStatImpl::Enable(bool on, const std::string& clientBuild, const std::string& dataFolder, const char* host) {
  // Switching off first lets the queued reports run and writes a backup, then clears the flag. The
  // publisher and the backup path are kept.
  if (!on) {
    if (Enabled())
      doBackup_sync();
    std::lock_guard<std::recursive_mutex> lock(lock_);
    enabled_ = false;
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Made once and kept while statistics go off and on, so onPublished is connected a single
    // time.
    if (!publisher_) {
      publisher_ = std::make_unique<Publisher>(thread_.get());
      publisher_->SignalPublished.connect(this, &CallStatImpl::onPublished);
    }
    backup_path_ = dataFolder + "/" + kBackupFileName;
  }
  const std::string addresses = host ? host : "";
  // Called with the lock released: it waits for the collector's thread, where a report or a backup
  // may be waiting for the same lock.
  updateParams_sync(&clientBuild, &addresses, nullptr);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Only a change from off to on restores. A repeated Enable(true) just updates the settings, as a
  // second restore would add the backed-up records again under new ids.
  if (!enabled_)
    restoreFromBackup_async();
  enabled_ = true;
}

// A null argument leaves its setting as it is. The publisher is changed on the collector's thread,
// in order with the reports, and nothing happens before Enable has made one.
void CallStatImpl::updateParams_sync(const std::string* client, const std::string* addresses,
                                     const ProxyPrms* proxy) {
  SendAfterFlush([&] {
    if (!publisher_)
      return 0;
    if (client)
      publisher_->SetClientString(*client);
    if (addresses) {
      // The default endpoint list names no host of its own: it is empty
      // unless the engine was given one.
      publisher_->SetPublishAddresses(*addresses);
      // Records already waiting in the queue get a try with the new setting.
      doPublish_async();
    }
    if (proxy) {
      publisher_->SetProxy(proxy->type, proxy->address, proxy->user, proxy->password);
      doPublish_async();
    }
    return 0;
  });
}

// Accepted while statistics are off too. As it is queued like the reports, calls created by
// earlier requests keep the previous account.
void CallStatImpl::SetAccountUid(const std::string& account) {
  Post([this, account] {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    account_ = account;
  });
}

// The settings are stored even while statistics are off, with null strings kept as empty ones, but
// they reach a publisher only when statistics are on.
void CallStatImpl::SetProxyPrms(voip::ProxyType type, const char* address, const char* user, const char* password) {
  ProxyPrms proxy;
  bool update;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    proxy_.type = type;
    proxy_.address = address ? address : "";
    proxy_.user = user ? user : "";
    proxy_.password = password ? password : "";
    // Copied so that the wait below happens without the lock.
    proxy = proxy_;
    update = enabled_ && publisher_;
  }
  if (update)
    updateParams_sync(nullptr, nullptr, &proxy);
}

void CallStatImpl::SetStatAppKeys(const std::string& keys) {
  if (!Enabled())
    return;
  Post([this, keys] {
    if (!Enabled())
      return;
    // Kept for calls made later, which NewCall gives the same keys.
    app_keys_ = keys;
    for (const RecordRef& r : active_)
      r->SetAppKeys(keys);
  });
}

// ---- creating and finding calls ----

int CallStatImpl::voip2_CallStart(const std::string& peer) {
  if (!Enabled())
    return -1;
  // Gives -1 for an empty peer as well as when statistics are off. The peer can be captured by
  // reference because the caller waits.
  return SendAfterFlush([this, &peer] {
    if (!Enabled())
      return -1;
    RecordRef record = NewCall(peer);
    if (!record)
      return -1;
    record->CallStart();
    AddGlobalEventsToNewCall(*record);
    return record->call_id();
  });
}

// Decides whether an invite belongs to a call already known. With call 7 to this peer active under
// GUID A, another invite with A is added to call 7 and returns 7; one with an unknown GUID B is
// noted in call 7 as a counter invite and starts call 8. With no active call to the peer, the GUID
// is not looked up and a new record is made.
int CallStatImpl::sig_InviteReceived(const std::string& peer, bool video, const uint8_t* guid,
                                     const std::string& signalingData, bool fromPush) {
  if (!Enabled())
    return -1;
  const std::vector<uint8_t> bytes = GuidOf(guid);
  return SendAfterFlush([&] {
    if (!Enabled())
      return -1;
    std::string account;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      account = account_;
    }
    const ContactId contact(account, peer);
    if (RecordRef active = FindActiveCallByContactId(contact)) {
      if (RecordRef same = FindCallByGuid(contact, bytes.data(), bytes.size())) {
        same->InviteReceived(video, signalingData, fromPush);
        return same->call_id();
      }
      active->CounterInviteReceived(bytes);
    }
    RecordRef record = NewCall(peer);
    if (!record)
      return -1;
    // Stored before the GUID is assigned, because GuidAssigned measures the offset from the time
    // of the record's first event.
    record->InviteReceived(video, signalingData, fromPush);
    GuidAssigned(*record, bytes);
    AddGlobalEventsToNewCall(*record);
    return record->call_id();
  });
}

// The shared path of the three creation reports. Kind 0 is an add-me, 1 an invited peer, and any
// other value an accepted known participant; value is the timeout in seconds.
int CallStatImpl::CreateBy(int kind, const std::string& peer, const std::vector<uint8_t>& guid,
                           const std::string& text, bool audio, bool video, unsigned value) {
  // Only the message path creates: called on the collector's own thread
  // the creation operations make nothing.
  if (OnThread() || !Enabled())
    return -1;
  return SendAfterFlush([&] {
    if (!Enabled())
      return -1;
    RecordRef record = NewCall(peer);
    if (!record)
      return -1;
    if (kind == 0)
      record->CreateByAddMe(text, audio, video, value);
    else if (kind == 1)
      record->CreateByInvitedPeer(text, value);
    else
      record->CreateByAcceptKnownParticipant(text, value);
    GuidAssigned(*record, guid);
    AddGlobalEventsToNewCall(*record);
    return record->call_id();
  });
}

int CallStatImpl::sig_CreateByAddMe(const std::string& peer, const uint8_t* guid, const std::string& invitedBy,
                                    bool audio, bool video, unsigned timeoutSec) {
  return CreateBy(0, peer, GuidOf(guid), invitedBy, audio, video, timeoutSec);
}

int CallStatImpl::sig_CreateByInvitedPeer(const std::string& peer, const uint8_t* guid, const std::string& inviter,
                                          unsigned timeoutSec) {
  // The two false flags have no effect here: CreateBy hands audio and video on for kind 0 only.
  return CreateBy(1, peer, GuidOf(guid), inviter, false, false, timeoutSec);
}

// Every record takes the collector's account id; the account given here is
// not used.
int CallStatImpl::sig_CreateByAcceptKnownParticipant(const std::string&, const std::string& participant,
                                                     const uint8_t* confGuid, const std::string& acceptedPeer,
                                                     unsigned timeoutSec) {
  return CreateBy(2, participant, GuidOf(confGuid), acceptedPeer, false, false, timeoutSec);
}

// Answers on the calling thread without waiting for the queue, so a GUID in a report that has not
// run yet is not found. The peer is looked up under the current account, and a length other than
// that of the stored GUID finds nothing.
int CallStatImpl::CallIdFromGuid(const std::string& peer, const uint8_t* guid, unsigned length) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!enabled_ || destroyed_)
    return -1;
  RecordRef record = FindCallByGuid(ContactId(account_, peer), guid, length);
  return record ? record->call_id() : -1;
}

void CallStatImpl::sig_GuidAssigned(int callId, const uint8_t* guid) {
  const std::vector<uint8_t> bytes = GuidOf(guid);
  // Sent, not posted, so a CallIdFromGuid that follows this call can already find the GUID.
  SendToRecord(callId, [&](CallRecord& r) { GuidAssigned(r, bytes); });
}

// ---- per-call reports ----

void CallStatImpl::voip2_CallAccept(int callId) {
  OnRecord(callId, [](CallRecord& r) { r.CallAccept(); });
}
// The record takes a stop as a decline.
void CallStatImpl::voip2_CallStop(int callId) {
  OnRecord(callId, [](CallRecord& r) { r.CallDecline(); });
}

// The caller waits here, so the reports it posted earlier for this call are in the record before
// the call is marked as destroyed.
void CallStatImpl::voip2_CallDestroyed(int callId, voip2::SessionEvent event) {
  SendToRecord(callId, [event](CallRecord& r) { r.CallDestroyed(event); });
}

void CallStatImpl::sig_AllocSent(int callId) {
  OnRecord(callId, [](CallRecord& r) { r.AllocSent(); });
}
void CallStatImpl::sig_AllocCompleted(int callId, bool failed) {
  OnRecord(callId, [failed](CallRecord& r) { r.AllocCompleted(failed); });
}
// The data is captured by value because the caller's string may be gone when the report runs. The
// reports below copy their arguments for the same reason.
void CallStatImpl::sig_InviteSent(int callId, bool video, const std::string& data) {
  OnRecord(callId, [video, data](CallRecord& r) { r.InviteSent(video, data); });
}
void CallStatImpl::sig_RingingReceived(int callId) {
  OnRecord(callId, [](CallRecord& r) { r.RingingReceived(); });
}
void CallStatImpl::sig_AnswerOrHangupReceived(int callId, int answer, bool video, const std::string& data) {
  OnRecord(callId, [=](CallRecord& r) { r.AnswerOrHangupReceived(AnswerCode(answer), video, data); });
}
void CallStatImpl::sig_AnswerOrHangupSent(int callId, int answer, bool video, const std::string& data) {
  OnRecord(callId, [=](CallRecord& r) { r.AnswerOrHangupSent(AnswerCode(answer), video, data); });
}
void CallStatImpl::sig_AcceptByMedia(int callId, bool flag) {
  OnRecord(callId, [flag](CallRecord& r) { r.AcceptByMedia(flag); });
}
void CallStatImpl::sig_TransportMsgSent(int callId, const std::string& data) {
  OnRecord(callId, [data](CallRecord& r) { r.TransportMsgSent(data); });
}
void CallStatImpl::sig_TransportMsgReceived(int callId, const std::string& data) {
  OnRecord(callId, [data](CallRecord& r) { r.TransportMsgReceived(data); });
}
void CallStatImpl::jc_OutgoingMediaUpdated_Audio(int callId, bool on) {
  OnRecord(callId, [on](CallRecord& r) { r.OutgoingMediaUpdated_Audio(on); });
}
void CallStatImpl::jc_OutgoingMediaUpdated_Video(int callId, bool on) {
  OnRecord(callId, [on](CallRecord& r) { r.OutgoingMediaUpdated_Video(on); });
}
void CallStatImpl::jc_ConfigureStun(int callId, const std::string& stunAddress) {
  OnRecord(callId, [stunAddress](CallRecord& r) { r.ConfigureStun(stunAddress); });
}
void CallStatImpl::jc_ConfigureRelay(int callId, const std::vector<cricket::RelayServerConfig>& relays) {
  OnRecord(callId, [relays](CallRecord& r) { r.ConfigureRelay(relays); });
}
void CallStatImpl::jc_ConfigureProxy(int callId, voip::ProxyType type) {
  // A call without a proxy gets no event at all.
  if (type == voip::ProxyType_None)
    return;
  OnRecord(callId, [type](CallRecord& r) { r.ConfigureProxy(type); });
}
void CallStatImpl::jc_IncomingMediaUpdated(int callId, bool audio, bool video) {
  OnRecord(callId, [audio, video](CallRecord& r) { r.IncomingMediaUpdated(audio, video); });
}
void CallStatImpl::jc_ConnectionStateUpdated(int callId, int audioState, const cricket::Candidate& audioLocal,
                                             int videoState, const cricket::Candidate& videoLocal) {
  OnRecord(callId, [=](CallRecord& r) {
    r.ConnectionStateUpdated(voip::ConnectionState(audioState), audioLocal, voip::ConnectionState(videoState),
                             videoLocal);
  });
}
void CallStatImpl::jc_ZrtpStateChanged(int callId, int state, int code) {
  OnRecord(callId, [state, code](CallRecord& r) { r.ZrtpStateChanged(state, code); });
}
void CallStatImpl::jc_QualityLevel(int callId, int quality) {
  OnRecord(callId, [quality](CallRecord& r) { r.QualityLevel(unsigned(quality)); });
}
void CallStatImpl::SetAudioStat(int callId, const webrtc::JitterAndLostStatistics& jitterAndLoss,
                                const webrtc::LevelStatistics& level, const webrtc::BwEstimatorStatisticReport& bw,
                                const webrtc::AudioConcealmeantStatistics& concealment) {
  // The whole statistics structures are copied into the closure, so the caller may reuse its own
  // at once.
  OnRecord(callId, [=](CallRecord& r) { r.SetAudioStat(jitterAndLoss, level, bw, concealment); });
}
void CallStatImpl::SetVideoStat(int callId, const webrtc::JitterAndLostStatistics& jitterAndLoss,
                                const webrtc::VideoDecoderStatistics& decoder,
                                const webrtc::BwEstimatorStatisticReport& bw,
                                const webrtc::VideoRetransmitStatistics& retransmit) {
  OnRecord(callId, [=](CallRecord& r) { r.SetVideoStat(jitterAndLoss, decoder, bw, retransmit); });
}
void CallStatImpl::StoreHistogramInt(int callId, const std::string& name, const std::vector<int>& labels,
                                     const std::vector<int>& values, const HistogramInfo& info) {
  OnRecord(callId, [=](CallRecord& r) { r.StoreHistogramInt(name, labels, values, info); });
}

// ---- reports for every call in progress ----

void CallStatImpl::SetSendCodecA(const webrtc::VoiceCodec& codec, bool minimalBandwidth) {
  OnActive([codec, minimalBandwidth](CallRecord& r) { r.SetSendCodecA(codec, minimalBandwidth); });
}
void CallStatImpl::SetSendCodecV(const webrtc::VideoCodec& codec, unsigned frameRate, bool minimalBandwidth) {
  OnActive([=](CallRecord& r) { r.SetSendCodecV(codec, int(frameRate), minimalBandwidth); });
}
void CallStatImpl::BandwidthLowForVideo() {
  OnActive([](CallRecord& r) { r.BandwidthLowForVideo(); });
}
void CallStatImpl::CameraStartFailed() {
  OnActive([](CallRecord& r) { r.CameraStartFailed(); });
}
void CallStatImpl::AudioDeviceStatus(int status) {
  OnActive([status](CallRecord& r) { r.AudioDeviceStatus(DeviceStatusCode(status)); });
}
void CallStatImpl::AudioDevicePath(int path) {
  OnActive([path](CallRecord& r) { r.AudioDevicePath(AudioDevicePathCode(path)); });
}
void CallStatImpl::AudioDeviceError(const std::string& text) {
  OnActive([text](CallRecord& r) { r.AudioDeviceError(text); });
}
void CallStatImpl::VideoDeviceStatus(int type, int location, int status) {
  OnActive([=](CallRecord& r) {
    r.VideoDeviceStatus(VideoCaptureDeviceType(type), VideoCaptureDeviceLocation(location), DeviceStatusCode(status));
  });
}
void CallStatImpl::VideoDeviceError(const std::string& text) {
  OnActive([text](CallRecord& r) { r.VideoDeviceError(text); });
}
void CallStatImpl::LowMemoryWarning(int level, bool flag) {
  OnActive([level, flag](CallRecord& r) { r.LowMemoryWarning(level, flag); });
}

void CallStatImpl::MicrophonePermission(int state) {
  // Sent, so the state is in each active record when the caller goes on. The camera's report works
  // the same way.
  SendToActive([state](CallRecord& r) { r.MicrophonePermission(state); });
}

void CallStatImpl::CameraPermission(int state) {
  SendToActive([state](CallRecord& r) { r.CameraPermission(state); });
}

void CallStatImpl::ActiveNetworkChanged(int type, int subtype) {
  if (!Enabled())
    return;
  Post([this, type, subtype] {
    if (!Enabled())
      return;
    // Remembered even when no call is active, so that AddGlobalEventsToNewCall can tell the next
    // call which network it starts on.
    network_known_ = true;
    network_type_ = type;
    network_subtype_ = subtype;
    for (const RecordRef& r : std::list<RecordRef>(active_))
      r->ActiveNetworkChanged(voip2::NetworkInfo::NetworkType(type), voip2::NetworkInfo::NetworkSubtype(subtype));
  });
}

// Works in two steps: the state is kept for later calls, then a failure is also reported to the
// active ones. A success changes only the kept state. The renderer's report below follows the same
// pattern.
void CallStatImpl::MaskEngineTrackerInitStatus(bool ok) {
  Post([this, ok] {
    if (Enabled())
      tracker_ready_ = ok;
  });
  if (!ok)
    OnActive([](CallRecord& r) { r.MaskEngineTrackerInitFailed(); });
}

void CallStatImpl::MaskEngineRenderInitStatus(bool ok) {
  Post([this, ok] {
    if (Enabled())
      renderer_ready_ = ok;
  });
  if (!ok)
    OnActive([](CallRecord& r) { r.MaskEngineRenderInitFailed(); });
}

// Status 0 means loaded and 1 is ignored without touching the kept state; anything else counts as
// failed. Calls hear of changes only: "cat" with 0 is reported, the same again is not, and "cat"
// with 2 is reported as not loaded.
void CallStatImpl::MaskLoadStatusUpdate(const std::string& path, int status, const std::string& maskName) {
  if (!Enabled())
    return;
  Post([this, path, status, maskName] {
    if (!Enabled() || status == 1)
      return;
    const std::string name = GetMaskName(path, maskName);
    const bool loaded = status == 0;
    if (name != mask_name_ || loaded != mask_loaded_)
      for (const RecordRef& r : std::list<RecordRef>(active_))
        r->MaskLoadStatusUpdate(name, loaded);
    // Updated with no call active too, for the calls that follow.
    mask_name_ = name;
    mask_loaded_ = loaded;
  });
}

// The name comes with the report: a mask is downloaded, and reading its
// description again here would meet whatever the load already refused.
std::string CallStatImpl::GetMaskName(const std::string& path, const std::string& name) {
  // An empty path gives an empty name, which new calls take as no mask; a path without a name
  // still counts as a mask, under the placeholder.
  if (path.empty())
    return std::string();
  return name.empty() ? kUnknownMask : name;
}

void CallStatImpl::ReportHwEncoderError(int code, const std::string& text) {
  if (!Enabled())
    return;
  Post([this, code, text] {
    if (!Enabled())
      return;
    for (const RecordRef& r : std::list<RecordRef>(active_))
      r->ReportHwEncoderError(code, text);
    // One backup written at once after the last record has its report, in place of waiting for the
    // delayed one. It is written even if no call was active.
    doBackup();
  });
}

void CallStatImpl::SetVideoEncoderStat(const webrtc::VideoEncoderStat& stat) {
  if (!Enabled())
    return;
  Post([this, stat] {
    if (!Enabled())
      return;
    for (const RecordRef& r : std::list<RecordRef>(active_))
      r->SetVideoEncoderStat(stat);
    doBackup();
  });
}

void CallStatImpl::AppCrashedReport(const char* reason) {
  const std::string text = reason ? reason : "";
  // The text may be captured by reference, as SendToActive returns only when the records have it.
  SendToActive([&text](CallRecord& r) { r.AppCrashed(text.c_str()); });
  // The backup is attempted before this returns, so the crash reason can reach the file even if
  // the process ends right after.
  if (Enabled())
    doBackup_sync();
}

void CallStatImpl::ExternalEvent(const std::string& peer, const std::string& event) {
  if (!Enabled())
    return;
  Post([this, peer, event] {
    if (!Enabled())
      return;
    // An empty peer addresses each active call. Otherwise the event goes to the oldest active call
    // with that peer, and is dropped if there is none.
    if (peer.empty()) {
      for (const RecordRef& r : std::list<RecordRef>(active_))
        r->SetExternalEvent(event);
      return;
    }
    std::string account;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      account = account_;
    }
    if (RecordRef r = FindActiveCallByContactId(ContactId(account, peer)))
      r->SetExternalEvent(event);
  });
}

// ---- ending, delivery and rating ----

void CallStatImpl::onCallTerminated(CallRecord& record) {
  // Done while the record is still in records_, so the file holds the finished call. It also
  // cancels a delayed backup that is pending.
  onScheduleBackup(record, true);
  RecordRef ref(&record);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Kept apart from the queue so that UserRateLastCall can still reach the call after it has been
  // delivered.
  last_call_ = ref;
  active_.remove(ref);
  publish_queue_.push_back(ref);
  // The delay is an upper bound for the stay in the queue: a doPublish that runs earlier for
  // another reason takes the record along.
  thread_->PostDelayed(kPublishDelayMs, this, kMsgPublish);
}

void CallStatImpl::doPublish_async() {
  if (OnThread())
    doPublish();
  else
    thread_->Post(this, kMsgPublish);
}

void CallStatImpl::doPublish() {
  // Mask previews are recorded like calls but are not worth sending unless something important
  // happened, so they are removed here from each place that holds them.
  for (auto it = publish_queue_.begin(); it != publish_queue_.end();) {
    const RecordRef& r = *it;
    if (r->contact_id().peer == kMaskPreviewPeer && !r->HasImportantEvents()) {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      records_.erase(r->call_id());
      if (last_call_ == r)
        last_call_ = nullptr;
      // Erased last, because r refers to this very element of the queue.
      it = publish_queue_.erase(it);
      continue;
    }
    ++it;
  }
  // Without a publisher the queue is left as it is, and the records wait for a later attempt.
  if (publish_queue_.empty() || !publisher_)
    return;
  RecordList records(publish_queue_.begin(), publish_queue_.end());
  // Only the queue is emptied. The records stay in records_, and so remain candidates for the
  // backup, until onPublished confirms them.
  publish_queue_.clear();
  publisher_->Publish(records);
}

void CallStatImpl::onPublished(const RecordList& records) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (const RecordRef& r : records)
    records_.erase(r->call_id());
  // Rewrites the file without the delivered records, so a restart does not send them again. The
  // lock is held already and is recursive, so doBackup can take it once more.
  doBackup();
}

void CallStatImpl::UserRateLastCall(const std::string& peer, int rating, const std::string& comment) {
  if (!Enabled())
    return;
  Post([this, peer, rating, comment] {
    // Only the call that ended last can be rated, and only under its own peer. A restore clears
    // it, so a rating given after one finds nothing.
    if (!Enabled() || !last_call_ || last_call_->contact_id().peer != peer)
      return;
    last_call_->UserRate(rating, comment);
    publish_queue_.push_back(last_call_);
    // Cleared so that a call is rated once; a second rating is ignored.
    last_call_ = nullptr;
    // Published right away, without the delay an ended call gets.
    doPublish();
  });
}

// ---- tests and tools ----

std::vector<int> CallStatImpl::RecordIds() {
  std::vector<int> ids;
  // The flush lets reports posted earlier run first, so calls they changed are seen in their new
  // state. The ids come out in ascending order.
  SendAfterFlush([&] {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (const auto& entry : records_)
      ids.push_back(entry.first);
    return 0;
  });
  return ids;
}

std::vector<voip_stat_proto::CallRecord> CallStatImpl::RecordsSnapshot() {
  std::vector<voip_stat_proto::CallRecord> copies;
  SendAfterFlush([&] {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (const auto& entry : records_)
      copies.push_back(entry.second->record());
    return 0;
  });
  return copies;
}

// ---- teardown ----

void CallStatImpl::DestroyCallStatImpl() {
  KIT_RUN_ON(thread_.get());
  // Comes first, while the records and the path are still in place; from here on there would be
  // nothing left to write.
  doBackup();
  // Every report still queued is dropped, payload and all; a sender waiting
  // on one is released.
  thread_->Clear(this);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Keeps Enabled() false even if the other flag were set again, so a report that arrives late
  // does nothing.
  destroyed_ = true;
  enabled_ = false;
  publisher_.reset();
  // The timers are stopped while active_ still reaches the records; a record that someone else
  // holds may outlive the lists cleared below.
  for (const RecordRef& r : active_)
    r->KillDeadlockTimer();
  active_.clear();
  publish_queue_.clear();
  last_call_ = nullptr;
  records_.clear();
}

}  // namespace call_stat
}  // namespace voip
