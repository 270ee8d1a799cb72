/*
 * Keeps the history of one call as a protobuf record: a capped list of events, each timed relative
 * to the one before. Most reports build an event, fill in its fields and pass it to StoreEvent,
 * which appends it and tells the listeners. Reports of lasting state, such as media, codec or
 * network, are first compared with the last value and dropped when nothing changed. A delayed
 * message on the record's thread ends the record when a call starts or loses its connection and
 * nothing follows. Both that timeout and a regular end finish with SignalCallTerminated.
 */
#include "call_stat/call_record.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/helpers.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "call_stat/ucs_time.h"
#include "codec_db/engine_codecs.h"
#include "records/candidate.h"
#include "records/relayserverconfig.h"

namespace voip {
namespace call_stat {

// A record with this peer gets no deadlock timer; see RestartDeadlockTimer.
const char kMaskPreviewPeer[] = "@zambrel";

namespace {

using voip_stat_proto::Event;

constexpr size_t kMaxRelayGuid = 32;
constexpr size_t kMaxExternalEvent = 256;
// A ZRTP session secured while the peer signalled no Hello hash.
constexpr int kZrtpSecureNoHash = 2;
constexpr int kSubCodeNoHelloHash = 307;

// The engine's session-end events and the reason each is recorded as; any
// other code c is recorded as TR_Custom + c.
struct EndReason {
  uint32_t event;
  Event::TerminateReason reason;
};
// Several events share a reason (132 to 134 are all accept timeouts, 130 and 141 both busy), so
// the engine's event cannot be recovered from the stored reason.
constexpr EndReason kEndReasons[] = {
    {128, Event::TR_Hangup},
    {129, Event::TR_HandledByAnotherInstance},
    {130, Event::TR_Busy},
    {131, Event::TR_RemoteFail},
    {132, Event::TR_AcceptTimeout},
    {133, Event::TR_AcceptTimeout},
    {134, Event::TR_AcceptTimeout},
    {135, Event::TR_CallInitTimeout},
    {136, Event::TR_InitialConnectionTimeout},
    {137, Event::TR_ReconnectTimeout},
    {138, Event::TR_CreateFailed},
    {139, Event::TR_StartFailed},
    {140, Event::TR_InternalError},
    {141, Event::TR_Busy},
    {142, Event::TR_Hangup},
};

Event::TerminateReason ReasonOf(voip2::SessionEvent end) {
  for (const EndReason& r : kEndReasons)
    if (r.event == uint32_t(end))
      return r.reason;
  return Event::TerminateReason(int32_t(Event::TR_Custom + uint32_t(end)));
}

// One event of these kinds is enough for HasImportantEvents to return true.
const Event::EventCode kImportantEvents[] = {Event::eMaskLoad,          Event::eMaskFail,
                                             Event::eHWCodecError,      Event::eVEncoderCheckData,
                                             Event::eMicrophonePermission, Event::eCameraPermission};

// The caller owns the result until it passes it to StoreEvent.
Event* NewEvent(Event::EventCode code) {
  auto* e = new Event;
  e->set_event(code);
  return e;
}

// The first dotted IPv4 address in `server` whose four parts are all 1..255,
// scanning start positions 0 .. length - 10; 0 when there is none.
uint32_t StunAddressOf(const std::string& server) {
  if (server.size() < 10)
    return 0;
  for (size_t pos = 0; pos + 10 <= server.size(); ++pos) {
    int a, b, c, d;
    if (std::sscanf(server.c_str() + pos, "%d.%d.%d.%d", &a, &b, &c, &d) != 4)
      continue;
    if (a < 1 || a > 255 || b < 1 || b > 255 || c < 1 || c > 255 || d < 1 || d > 255)
      continue;
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
  }
  return 0;
}

Event::OsPermissionStatus PermissionOf(int status) {
  if (status == 0)
    return Event::Denied;
  if (status == 1)
    return Event::Granted;
  return Event::Undefined;
}

// The status of the newest stored event with `code`, Granted when there is
// none or it carries no status.
Event::OsPermissionStatus findPreviousPermissionEvent(Event::EventCode code,
                                                     const google::protobuf::RepeatedPtrField<Event>& events) {
  // Searched from the end, since events are appended in time order and the last match is the
  // current status.
  for (int i = events.size() - 1; i >= 0; --i) {
    if (events.Get(i).event() != code)
      continue;
    return events.Get(i).has_os_permission_status() ? events.Get(i).os_permission_status() : Event::Granted;
  }
  return Event::Granted;
}

}  // namespace

// Starts an empty record for a new call. Its guid is made here, the bytes BA AD followed by 16
// random ones, so the record can be identified before AssignGuid brings another.
CallRecord::CallRecord(talk_base::Thread* thread, int call_id, const ContactId& contact)
    : thread_(thread), call_id_(call_id), contact_id_(contact), record_(new voip_stat_proto::CallRecord) {
  record_->mutable_events()->Reserve(kReservedEvents);
  record_->set_account(contact.account);
  record_->set_peer(contact.peer);
  std::vector<uint8_t> guid(18);
  guid[0] = 0xBA;
  guid[1] = 0xAD;
  talk_base::BufferFillRandom(guid.data() + 2, 16);
  AssignGuid(guid);
}

CallRecord::CallRecord(talk_base::Thread* thread, int call_id, const voip_stat_proto::CallRecord& stored)
    : CallRecord(thread, call_id, std::make_unique<voip_stat_proto::CallRecord>(stored)) {}

// Takes over a stored record, which must not be null. Members are initialised in the order the
// class declares them, so contact_id_ has to stay declared before record_: it reads from stored,
// which is null once moved from. The guid is copied directly rather than through AssignGuid, so
// loading changes nothing in the record.
CallRecord::CallRecord(talk_base::Thread* thread, int call_id, std::unique_ptr<voip_stat_proto::CallRecord> stored)
    : thread_(thread),
      call_id_(call_id),
      contact_id_(stored->account(), stored->peer()),
      record_(std::move(stored)) {
  if (record_->has_guid())
    call_guid_.assign(record_->guid().begin(), record_->guid().end());
}

CallRecord::~CallRecord() {
  SignalRecordChanged.disconnect_all();
  SignalCallTerminated.disconnect_all();
}

CodecKey CallRecord::CodecInfoAudio(const webrtc::VoiceCodec& codec, bool lbm) {
  CodecKey key;
  key.payload_type = codec.pltype;
  key.rate = codec.plfreq;
  key.lbm = lbm;
  return key;
}

// The rate of a video key is the frame rate, where an audio key holds the sampling frequency. A
// change of any one field makes a new key and so a new event.
CodecKey CallRecord::CodecInfoVideo(const webrtc::VideoCodec& codec, int frame_rate, bool lbm) {
  CodecKey key;
  key.payload_type = codec.plType;
  key.rate = frame_rate;
  key.width = codec.width;
  key.height = codec.height;
  key.complexity = codec.complexity;
  key.lbm = lbm;
  return key;
}

// Takes ownership of event, which the caller must not touch afterwards. Once kMaxEvents are
// stored, further events are deleted and no change is signalled.
void CallRecord::StoreEvent(Event* event, bool urgent) {
  KIT_RUN_ON(thread_);
  std::unique_ptr<Event> owned(event);
  if (record_->events_size() >= kMaxEvents)
    return;
  const uint32_t now = talk_base::Time();
  // The first event anchors the record: it sets the wall-clock start and carries no delta, and
  // later events are placed by adding up their deltas.
  if (record_->events_size() == 0) {
    first_event_time_ = now;
    last_event_time_ = now;
    record_->set_ucs_time(UcsTimeNow());
  } else {
    // Events at 1000, 1000 and 1250 ms store no delta, no delta and 250; a missing delta therefore
    // means the same millisecond. The last time moves on in either case.
    int32_t delta = talk_base::TimeDiff(now, last_event_time_);
    if (delta != 0)
      owned->set_ts_delta(delta);
    last_event_time_ = now;
  }
  record_->mutable_events()->AddAllocated(owned.release());
  SignalRecordChanged(*this, urgent);
}

void CallRecord::StoreSimple(Event::EventCode code, bool urgent) { StoreEvent(NewEvent(code), urgent); }

// From here the call has to show progress: the timer runs until a connection state stops it or the
// call is destroyed.
void CallRecord::CallStart() {
  StoreSimple(Event::eCallStart, true);
  RestartDeadlockTimer();
}

void CallRecord::CallAccept() { StoreSimple(Event::eCallAccept, true); }
void CallRecord::CallDecline() { StoreSimple(Event::eCallStop); }

// The closing event is stored before SignalCallTerminated, so listeners see the finished record.
// The timer is stopped in between, or it could later add a second ending with the deadlock reason.
// When the event list is full the closing event is dropped, but the signal still goes out.
void CallRecord::CallDestroyed(voip2::SessionEvent reason) {
  talk_base::scoped_refptr<CallRecord> keep(this);  // the collector may drop its references in the slot
  Event* e = NewEvent(Event::eCallDestroyed);
  e->set_reason(ReasonOf(reason));
  StoreEvent(e, false);
  KillDeadlockTimer();
  SignalCallTerminated(*this);
}

void CallRecord::AllocSent() { StoreSimple(Event::eAllocSent); }
void CallRecord::AllocCompleted(bool failed) { StoreSimple(failed ? Event::eAllocFailed : Event::eAllocReceived); }

// The relay guid is set in either case: an empty one is written as 16 zero bytes, and a longer one
// is cut to its first kMaxRelayGuid bytes, so 40 bytes become 32.
void CallRecord::CounterInviteReceived(const std::vector<uint8_t>& guid) {
  Event* e = NewEvent(Event::eInviteReceived);
  if (guid.empty())
    e->set_relay_guid(std::string(16, '\0'));
  else
    e->set_relay_guid(std::string(guid.begin(), guid.begin() + std::min(guid.size(), kMaxRelayGuid)));
  StoreEvent(e, false);
}

void CallRecord::RingingReceived() { StoreSimple(Event::eRingingRecv); }

void CallRecord::AcceptByMedia(bool video) {
  Event* e = NewEvent(Event::eAcceptByMedia);
  e->set_is_video(video);
  StoreEvent(e, false);
}

// Common end of the ways a call can be created. A caller with extra fields passes its own event,
// and code is then not used; with null the event is made here. Ownership of e goes on to
// StoreEvent. These events are urgent, and each restarts the deadlock timer.
void CallRecord::StoreCreatedBy(Event::EventCode code, const std::string& inviter, unsigned timeout, Event* e) {
  if (!e)
    e = NewEvent(code);
  if (!inviter.empty())
    e->set_inviter(inviter);
  e->set_timeout(timeout);
  StoreEvent(e, true);
  RestartDeadlockTimer();
}

void CallRecord::CreateByAddMe(const std::string& inviter, bool audio, bool video, unsigned timeout) {
  Event* e = NewEvent(Event::eCreateByAddMe);
  e->set_audio_enabled(audio);
  e->set_video_enabled(video);
  StoreCreatedBy(Event::eCreateByAddMe, inviter, timeout, e);
}

void CallRecord::CreateByInvitedPeer(const std::string& inviter, unsigned timeout) {
  StoreCreatedBy(Event::eCreateByInvitedPeer, inviter, timeout, nullptr);
}

void CallRecord::CreateByAcceptKnownParticipant(const std::string& inviter, unsigned timeout) {
  StoreCreatedBy(Event::eCreateByAcceptKnownParticipant, inviter, timeout, nullptr);
}

// The event is stored even when no address is found; it then lacks stun_ip.
void CallRecord::ConfigureStun(const std::string& server) {
  Event* e = NewEvent(Event::eConfigureStun);
  if (uint32_t ip = StunAddressOf(server))
    e->set_stun_ip(ip);
  StoreEvent(e, false);
}

// Records the address of the first port of the first relay. With no relay, or a first relay
// without ports, the event is stored without an address.
void CallRecord::ConfigureRelay(const std::vector<cricket::RelayServerConfig>& relays) {
  Event* e = NewEvent(Event::eConfigureRelay);
  if (!relays.empty() && !relays.front().ports.empty())
    e->set_relay_ip(relays.front().ports.front().address.ip());
  StoreEvent(e, false);
}

void CallRecord::ConfigureProxy(voip::ProxyType type) {
  if (type == voip::ProxyType_None)
    return;
  Event* e = NewEvent(Event::eConfigureProxy);
  e->set_proxy(Event::ProxyType(type));
  StoreEvent(e, false);
}

// Writes just the half that changed: after (true, false) was stored, a report of (true, true)
// gives an event with video_enabled alone.
void CallRecord::IncomingMediaUpdated(bool audio, bool video) {
  if (incoming_audio_.Same(audio) && incoming_video_.Same(video))
    return;
  Event* e = NewEvent(Event::eIncomingMediaUpdated);
  if (!incoming_audio_.Same(audio))
    e->set_audio_enabled(audio);
  if (!incoming_video_.Same(video))
    e->set_video_enabled(video);
  StoreEvent(e, false);
  // Remembered after both comparisons above; set earlier, Same would hold and the changed field
  // would be left out of the event.
  incoming_audio_.Set(audio);
  incoming_video_.Set(video);
}

// Audio and video share one event code here but are reported separately, so the field that is
// present tells which of them changed.
void CallRecord::OutgoingMediaUpdated_Audio(bool enabled) {
  if (outgoing_audio_.Same(enabled))
    return;
  outgoing_audio_.Set(enabled);
  Event* e = NewEvent(Event::eOutgoingMediaUpdated);
  e->set_audio_enabled(enabled);
  StoreEvent(e, false);
}

void CallRecord::OutgoingMediaUpdated_Video(bool enabled) {
  if (outgoing_video_.Same(enabled))
    return;
  outgoing_video_.Set(enabled);
  Event* e = NewEvent(Event::eOutgoingMediaUpdated);
  e->set_video_enabled(enabled);
  StoreEvent(e, false);
}

void CallRecord::ConnectionStateUpdated(voip::ConnectionState audio, const cricket::Candidate& audio_candidate,
                                        voip::ConnectionState video, const cricket::Candidate& video_candidate) {
  // Up to NotConnected the candidate says nothing of use, so its network counts as 0. A leftover
  // candidate then cannot pass for a network change.
  const int audio_network = audio <= voip::ConnectionState_NotConnected ? 0 : audio_candidate.network_type();
  const int video_network = video <= voip::ConnectionState_NotConnected ? 0 : video_candidate.network_type();
  int audio_state = audio, video_state = video;
  // A relay reached through a "turn" candidate is a state of its own, so moving between it and
  // another relay is recorded although the engine reports Relay both times.
  if (audio == voip::ConnectionState_Relay && audio_candidate.type() == "turn")
    audio_state = Event::TURN;
  if (video == voip::ConnectionState_Relay && video_candidate.type() == "turn")
    video_state = Event::TURN;

  if (!(audio_state_.Same(audio_state) && video_state_.Same(video_state) && audio_network_.Same(audio_network) &&
        video_network_.Same(video_network))) {
    Event* e = NewEvent(Event::eConnectionStateUpdated);
    // A medium is written when its state or its network changed, and always with its state, so a
    // move between networks alone repeats the connection. A network of 0 is left out.
    if (!audio_state_.Same(audio_state) || !audio_network_.Same(audio_network)) {
      e->set_audio_connection(Event::ConnectionState(audio_state));
      if (audio_network != 0)
        e->set_audio_network_type(Event::NetworkType(audio_network));
    }
    if (!video_state_.Same(video_state) || !video_network_.Same(video_network)) {
      e->set_video_connection(Event::ConnectionState(video_state));
      if (video_network != 0)
        e->set_video_network_type(Event::NetworkType(video_network));
    }
    StoreEvent(e, false);
    audio_state_.Set(audio_state);
    video_state_.Set(video_state);
    audio_network_.Set(audio_network);
    video_network_.Set(video_network);
  }
  // Decided on every report, changed or not, and from the engine's states rather than the
  // remembered ones. Repeated reports of both media not connected each start the countdown afresh;
  // any other pair of states stops it.
  if (audio == voip::ConnectionState_NotConnected && video == voip::ConnectionState_NotConnected)
    RestartDeadlockTimer();
  else
    KillDeadlockTimer();
}

void CallRecord::QualityLevel(unsigned) {}

// State 2 is stored as Established with sub code 307 in place of the code passed in. Other states
// go through by number, with the code added unless it is 0. Repeated states are not filtered.
void CallRecord::ZrtpStateChanged(int state, int code) {
  Event* e = NewEvent(Event::eZRTP);
  if (state == kZrtpSecureNoHash) {
    e->set_zrtp_state(Event::Established);
    e->set_sub_code(kSubCodeNoHelloHash);
  } else {
    e->set_zrtp_state(Event::ZrtpState(state));
    if (code != 0)
      e->set_sub_code(code);
  }
  StoreEvent(e, false);
}

void CallRecord::CameraStartFailed() { StoreSimple(Event::eCameraStartFailed); }

// A null or empty info still records the crash, without text.
void CallRecord::AppCrashed(const char* info) {
  Event* e = NewEvent(Event::eAppCrash);
  if (info && *info)
    e->set_crash_info(info);
  StoreEvent(e, false);
}

void CallRecord::BandwidthLowForVideo() { StoreSimple(Event::eBandwidthLowForVideo); }

// Type and subtype are compared as a pair, so a new subtype on the same type is recorded too. A
// subtype of 0 is left out of the event.
void CallRecord::ActiveNetworkChanged(voip2::NetworkInfo::NetworkType type, voip2::NetworkInfo::NetworkSubtype subtype) {
  if (network_type_.Same(type) && network_subtype_.Same(subtype))
    return;
  network_type_.Set(type);
  network_subtype_.Set(subtype);
  Event* e = NewEvent(Event::eNetworkChanged);
  e->set_network_type(Event::NetworkType(int32_t(type)));
  if (subtype != 0)
    e->set_network_subtype(Event::NetworkSubtype(int32_t(subtype)));
  StoreEvent(e, false);
}

void CallRecord::SetSendCodecA(const webrtc::VoiceCodec& codec, bool lbm) {
  CodecKey key = CodecInfoAudio(codec, lbm);
  // The key includes lbm, so switching that flag alone is recorded as a codec change.
  if (audio_codec_.Same(key))
    return;
  audio_codec_.Set(key);
  Event* e = NewEvent(Event::eTxCodecA);
  auto* info = e->mutable_codec();
  info->set_pl(Event::CodecInfo::CodecPLType(key.payload_type));
  info->set_srate(key.rate);
  info->set_lbm(lbm);
  StoreEvent(e, false);
}

void CallRecord::SetSendCodecV(const webrtc::VideoCodec& codec, int frame_rate, bool lbm) {
  CodecKey key = CodecInfoVideo(codec, frame_rate, lbm);
  if (video_codec_.Same(key))
    return;
  video_codec_.Set(key);
  Event* e = NewEvent(Event::eTxCodecV);
  auto* info = e->mutable_codec();
  info->set_pl(Event::CodecInfo::CodecPLType(key.payload_type));
  // For video, srate carries the frame rate from the key.
  info->set_srate(key.rate);
  info->set_width(key.width);
  info->set_height(key.height);
  info->set_complexity(key.complexity);
  info->set_lbm(lbm);
  StoreEvent(e, false);
}

// The level alone decides whether an event is stored; background_closed just adds a field to it.
void CallRecord::LowMemoryWarning(int level, bool background_closed) {
  if (low_memory_level_.Same(level))
    return;
  low_memory_level_.Set(level);
  Event* e = NewEvent(Event::eLowMemory);
  e->set_warn_level(level);
  if (background_closed)
    e->set_bg_process_closed(true);
  StoreEvent(e, false);
}

// An empty name means the mask was taken off, whatever loaded says.
void CallRecord::MaskLoadStatusUpdate(const std::string& name, bool loaded) {
  if (name.empty()) {
    StoreSimple(Event::eMaskClear);
    return;
  }
  Event* e = NewEvent(loaded ? Event::eMaskLoad : Event::eMaskFail);
  e->set_mask_name(name);
  StoreEvent(e, false);
}

void CallRecord::MaskEngineTrackerInitFailed() { StoreSimple(Event::eMaskTrackerInitFail); }
void CallRecord::MaskEngineRenderInitFailed() { StoreSimple(Event::eMaskRenderInitFail); }

void CallRecord::ReportHwEncoderError(int code, const std::string& text) {
  Event* e = NewEvent(Event::eHWCodecError);
  e->set_hwc_error_code(code);
  if (!text.empty())
    e->set_hwc_error(text);
  StoreEvent(e, false);
}

// Compares with the newest stored event of the same code instead of a remembered value, so a
// record loaded from storage carries on from its own history. With no such event Granted is
// assumed: a first Granted stores nothing, a following Denied is stored, and so is the next
// Granted.
void CallRecord::Permission(Event::EventCode code, int status) {
  Event::OsPermissionStatus now = PermissionOf(status);
  if (now == findPreviousPermissionEvent(code, record_->events()))
    return;
  Event* e = NewEvent(code);
  e->set_os_permission_status(now);
  StoreEvent(e, false);
}

void CallRecord::MicrophonePermission(int status) { Permission(Event::eMicrophonePermission, status); }
void CallRecord::CameraPermission(int status) { Permission(Event::eCameraPermission, status); }

void CallRecord::VideoDeviceStatus(CallStatInt::VideoCaptureDeviceType type, CallStatInt::VideoCaptureDeviceLocation,
                                   CallStatInt::DeviceStatusCode status) {
  // Indexed by the number of VideoCaptureDeviceType, so the order must follow that enum.
  static const Event::DeviceTypes::VideoDeviceType kTypes[] = {
      Event::DeviceTypes::Camera, Event::DeviceTypes::VirtualCamera, Event::DeviceTypes::DesktopCapture};
  Event* e = NewEvent(Event::eVideoDevStatus);
  const int t = int32_t(type);
  // The range is checked before the table is read; a type outside 0 to 2 is recorded as -1. The
  // location argument is not recorded.
  e->set_video_device_type(t >= 0 && t < 3 ? kTypes[t] : Event::DeviceTypes::VideoDeviceType(-1));
  e->set_device_status(Event::DeviceTypes::DeviceStatus(int32_t(status)));
  StoreEvent(e, false);
}

// Stored on every call, with no comparison to the last status, as are the other device reports
// here.
void CallRecord::AudioDeviceStatus(CallStatInt::DeviceStatusCode status) {
  Event* e = NewEvent(Event::eAudioDevStatus);
  e->set_device_status(Event::DeviceTypes::DeviceStatus(int32_t(status)));
  StoreEvent(e, false);
}

void CallRecord::AudioDevicePath(CallStatInt::AudioDevicePathCode path) {
  Event* e = NewEvent(Event::eAudioDevPath);
  e->set_audio_device_path(Event::DeviceTypes::AudioDevicePath(int32_t(path)));
  StoreEvent(e, false);
}

void CallRecord::AudioDeviceError(const std::string& text) {
  Event* e = NewEvent(Event::eAudioDevError);
  e->set_error_str(text);
  StoreEvent(e, false);
}

void CallRecord::VideoDeviceError(const std::string& text) {
  Event* e = NewEvent(Event::eVideoDevError);
  e->set_error_str(text);
  StoreEvent(e, false);
}

// Text of up to 256 bytes is kept whole. A longer one keeps its first 255 and ends in "$" to mark
// the cut, so 300 bytes also come to 256. Empty text stores the event without the field.
void CallRecord::SetExternalEvent(const std::string& text) {
  Event* e = NewEvent(Event::eExternalEvent);
  if (text.size() > kMaxExternalEvent)
    e->set_external_event(text.substr(0, kMaxExternalEvent - 1) + "$");
  else if (!text.empty())
    e->set_external_event(text);
  StoreEvent(e, false);
}

// Score and survey text belong to the whole call, so they go into the record itself: no event is
// added and SignalRecordChanged is not raised. An empty text leaves an earlier one in place.
void CallRecord::UserRate(int score, const std::string& text) {
  record_->set_score(score);
  if (!text.empty())
    record_->set_survey_data(text);
}

// Empty keys remove the field rather than store an empty string.
void CallRecord::SetAppKeys(const std::string& keys) {
  if (keys.empty())
    record_->clear_app_keys();
  else
    record_->set_app_keys(keys);
}

// Replaces the call's guid and signals the change. An empty guid empties call_guid_ but leaves the
// one in the record.
void CallRecord::AssignGuid(const std::vector<uint8_t>& guid) {
  call_guid_ = guid;
  if (!guid.empty()) {
    const std::string bytes(guid.begin(), guid.end());
    for (Event& e : *record_->mutable_events())
      if (e.event() == Event::eConfigureRelay && e.has_relay_guid() && e.relay_guid() == bytes)
        e.clear_relay_guid();
    record_->set_guid(bytes);
  }
  SignalRecordChanged(*this, false);
}

// StoreEvent gives the first event no delta, so its field is free to hold this offset. Without
// events the call does nothing.
void CallRecord::SetFirstEventOffset(unsigned offset) {
  if (record_->events_size() > 0)
    record_->mutable_events(0)->set_ts_delta(int32_t(offset));
}

// The distance counts both ways: a start further ahead of the clock than kTooOldSeconds is too old
// as well, as after the clock was set back. A record without a start time, such as one with no
// events yet, is not.
bool CallRecord::IsTooOld() const {
  if (!record_->has_ucs_time())
    return false;
  std::tm start = UnpackUcsTime(record_->ucs_time());
  time_t now_seconds = UcsWallClockSeconds();
  std::tm now{};
  gmtime_r(&now_seconds, &now);
  now.tm_isdst = 0;
  start.tm_isdst = 0;
  // Both times pass through mktime with daylight saving off, so the local zone shifts them alike
  // and drops out of the difference.
  const double diff = std::difftime(mktime(&now), mktime(&start));
  return diff > double(kTooOldSeconds) || diff < -double(kTooOldSeconds);
}

bool CallRecord::HasImportantEvents() const {
  for (const Event& e : record_->events())
    for (Event::EventCode code : kImportantEvents)
      if (e.event() == code)
        return true;
  return false;
}

// Clears the pending message before posting, so at most one is waiting and each restart allows the
// full timeout again. A record without a thread, or with the mask preview peer, gets no timer.
void CallRecord::RestartDeadlockTimer() {
  if (contact_id_.peer == kMaskPreviewPeer || !thread_)
    return;
  thread_->Clear(this, kMsgDeadlock);
  thread_->PostDelayed(deadlock_timeout_ms_, this, kMsgDeadlock);
}

void CallRecord::KillDeadlockTimer() {
  if (thread_)
    thread_->Clear(this, kMsgDeadlock);
}

// Ends the call as CallDestroyed does, with a reason that tells an assumed end from a reported
// one. The reference keeps the record alive while slots run. The timer needs no clearing, as its
// message has just been delivered.
void CallRecord::OnDeadlockTimeout() {
  talk_base::scoped_refptr<CallRecord> keep(this);
  Event* e = NewEvent(Event::eCallDestroyed);
  e->set_reason(Event::TR_AssumedDeadlock);
  StoreEvent(e, false);
  SignalCallTerminated(*this);
}

// Receives the message posted by RestartDeadlockTimer; other ids are ignored.
void CallRecord::OnMessage(talk_base::Message* msg) {
  KIT_RUN_ON(thread_);
  if (msg->message_id == kMsgDeadlock)
    OnDeadlockTimeout();
}

}  // namespace call_stat
}  // namespace voip
