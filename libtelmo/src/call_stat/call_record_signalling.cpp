// The summaries of the signalling data that calls send and receive, and the
// six record operations that store a signalling event with one.
#include <algorithm>
#include <memory>

#include "call_stat/call_record.h"
#include "signalling/signaling_data.h"

namespace voip {
namespace call_stat {
namespace {

using voip_stat_proto::Event;
using MsgInfo = voip_stat_proto::Event_TransportMsgInfo;

// The longest peer application version a summary keeps, counting the "$" that marks a cut.
constexpr size_t kMaxAppVersion = 64;
const char kPstnSuffix[] = "@pstn";

// Creates the summary on first use, so a pointer that is still null after the analysis means
// nothing was found. The caller owns the message.
MsgInfo* lazyCreateMsgInfo(MsgInfo** info) {
  if (!*info)
    *info = new MsgInfo;
  return *info;
}

// Candidate type (and protocol, for local ones) to its summary bit.
struct CandidateBit {
  const char* type;
  const char* protocol;  // null: any
  uint32_t bit;
};
// The first matching row wins. A local candidate over a protocol other than udp or tcp matches no
// row, and both relay types share one bit.
const CandidateBit kCandidateBits[] = {
    {"local", "udp", MsgInfo::HasCand_UDP}, {"local", "tcp", MsgInfo::HasCand_TCP},
    {"stun", nullptr, MsgInfo::HasCand_STUN}, {"relay", nullptr, MsgInfo::HasCand_RELAY},
    {"relaypeer", nullptr, MsgInfo::HasCand_RELAY}, {"turn", nullptr, MsgInfo::HasCand_TURN},
};

// Gives 0 for a candidate without a row, which leaves the caller's bits unchanged when it is or-ed
// in.
uint32_t BitOf(const cricket::Candidate& c) {
  for (const CandidateBit& b : kCandidateBits)
    if (c.type() == b.type && (!b.protocol || c.protocol() == b.protocol))
      return b.bit;
  return 0;
}

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  // The length is tested first because size() - n would wrap around for a text shorter than the
  // suffix.
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

// Puts each question to the reader in turn and adds what it answers to one summary. The result is
// null when no answer added anything, and otherwise belongs to the caller.
MsgInfo* CallRecord::AnalyzeTransportJSON(const std::string& json, bool read_useragent) {
  MsgInfo* info = nullptr;
  voip2::SignalingDataReader reader(json);

  std::string voip_ver, ua_ver;
  unsigned caps = 0;
  if (read_useragent && reader.ReadUseragentInfo(voip_ver, ua_ver, caps)) {
    // Everything from "date:" on is cut: "7.2 date:x" is kept as "7.2 ", and a version that starts
    // with "date:" becomes empty and is not stored.
    const size_t date = voip_ver.find("date:");
    if (date != std::string::npos)
      voip_ver.erase(date);
    if (!voip_ver.empty())
      lazyCreateMsgInfo(&info)->set_peer_voip_ver(voip_ver);
    // A version of 70 bytes becomes its first 63 plus "$", 64 in all; one of exactly 64 bytes
    // stays whole.
    if (ua_ver.size() > kMaxAppVersion)
      ua_ver = ua_ver.substr(0, kMaxAppVersion - 1) + "$";
    if (!ua_ver.empty())
      lazyCreateMsgInfo(&info)->set_peer_app_ver(ua_ver);
  }

  std::vector<cricket::Candidate> candidates;
  if (reader.ReadIceCandidates(candidates)) {
    // Made as soon as the candidates are read, so a message whose candidates set no bit still has
    // a summary.
    MsgInfo* m = lazyCreateMsgInfo(&info);
    // Stays -1 when no candidate raises it, so generation 0 can be told from none and is stored.
    int64_t generation = -1;
    uint32_t audio_bits = 0, video_bits = 0;
    // The highest generation wins. A candidate whose name lacks "audio" counts towards video.
    for (const cricket::Candidate& c : candidates) {
      generation = std::max<int64_t>(generation, c.generation());
      (c.name().find("audio") != std::string::npos ? audio_bits : video_bits) |= BitOf(c);
    }
    voip2::CodecsConfig codecs;
    // Codecs are looked at only in a message that also gave candidates; they add HasParams to the
    // medium they belong to.
    if (reader.ReadCodecsConfig(codecs)) {
      if (!codecs.audioCodecs.empty())
        audio_bits |= MsgInfo::HasParams;
      if (!codecs.videoCodecs.empty())
        video_bits |= MsgInfo::HasParams;
    }
    if (generation >= 0)
      m->set_generation(int32_t(generation));
    if (audio_bits)
      m->set_audio_bits(audio_bits);
    if (video_bits)
      m->set_video_bits(video_bits);
  }

  bool flag = false;
  if (reader.ReadAlreadyInvited(flag))
    lazyCreateMsgInfo(&info)->set_already_invited(flag);

  voip2::ConfPeers participants;
  // A missing or empty roster reads as success with no one in it: it adds
  // nothing, so it makes no summary either.
  if (reader.ReadConfParticipants(participants)) {
    for (const auto& [email, p] : participants) {  // ascending e-mail order
      auto* peer = lazyCreateMsgInfo(&info)->add_peers();
      peer->set_user(email);
      // For a participant who is not confirmed only the name is kept, and the media fields stay
      // unset.
      if (p.confirmed) {
        peer->set_audio(p.audio);
        peer->set_video(p.video);
        peer->set_has_conf(p.supportConf);
      }
    }
  }

  // These variables are shared by several reads below; each value is used only after the read that
  // fills it has succeeded.
  bool audio = false, video = false, supports_conf = false;
  unsigned timeout = 0;
  if (reader.ReadConfAddMe(audio, video, timeout)) {
    auto* add_me = lazyCreateMsgInfo(&info)->mutable_add_me();
    add_me->Clear();
    add_me->set_audio(audio);
    add_me->set_video(video);
  }
  std::string user;
  if (reader.ReadConfRemovePeer(user))
    lazyCreateMsgInfo(&info)->add_remove()->set_user(user);
  if (reader.ReadConfAcceptedPeer(user, audio, video, supports_conf, timeout)) {
    auto* accepted = lazyCreateMsgInfo(&info)->add_accepted();
    accepted->set_user(user);
    accepted->set_audio(audio);
    accepted->set_video(video);
    accepted->set_has_conf(supports_conf);
  }
  if (reader.ReadConfInvitedPeer(user, timeout, video))
    lazyCreateMsgInfo(&info)->add_invited()->set_user(user);
  if (reader.ReadFastConnectEnabled(flag))
    lazyCreateMsgInfo(&info)->set_fast_connect(flag);
  if (reader.ReadMinimalBandwithMode(flag))
    lazyCreateMsgInfo(&info)->set_lbm(flag);
  return info;
}

// Takes ownership of the event, or makes one when it is null. If the summary is required but
// missing, the early return frees the event and nothing is stored.
void CallRecord::StoreSignalling(Event::EventCode code, const std::string& json, bool received, Event* event,
                                 bool only_with_summary) {
  std::unique_ptr<Event> e(event ? event : new Event);
  e->set_event(code);
  // The peer's versions are asked for only in received messages, and only until one of them has
  // named the voip version.
  std::unique_ptr<MsgInfo> info(AnalyzeTransportJSON(json, received && !peer_version_seen_));
  if (!info && only_with_summary)
    return;
  if (info) {
    // A message with just the application version does not set the flag, so the next received one
    // is read for versions again.
    if (received && info->has_peer_voip_ver())
      peer_version_seen_ = true;
    e->set_allocated_transport_msg_info(info.release());
  }
  StoreEvent(e.release(), false);
}

void CallRecord::InviteSent(bool video, const std::string& json) {
  auto* e = new Event;
  e->set_is_video(video);
  StoreSignalling(Event::eInviteSent, json, false, e, false);
}

void CallRecord::InviteReceived(bool video, const std::string& json, bool push) {
  auto* e = new Event;
  e->set_is_video(video);
  if (push)
    e->set_push(true);
  StoreSignalling(Event::eInviteReceived, json, true, e, false);
  RestartDeadlockTimer();
}

void CallRecord::AnswerOrHangupSent(AnswerCode code, bool video, const std::string& json) {
  auto* e = new Event;
  e->set_is_video(video);
  e->set_answer_code(Event::AnswerCode(int32_t(code)));
  StoreSignalling(Event::eAnswerOrHangupSent, json, false, e, false);
}

void CallRecord::AnswerOrHangupReceived(AnswerCode code, bool video, const std::string& json) {
  // For these peers an answer that repeats the code of the latest stored answer is dropped. Codes
  // 1, 1 store one event, while 1, 2, 1 store three.
  if (EndsWith(contact_id_.peer, kPstnSuffix)) {
    const auto& events = record_->events();
    for (int i = events.size() - 1; i >= 0; --i) {
      if (events.Get(i).event() != Event::eAnswerOrHangupReceived)
        continue;
      if (events.Get(i).has_answer_code() && int32_t(events.Get(i).answer_code()) == int32_t(code))
        return;
      // Only the newest answer event is compared; older ones do not matter.
      break;
    }
  }
  auto* e = new Event;
  e->set_is_video(video);
  e->set_answer_code(Event::AnswerCode(int32_t(code)));
  StoreSignalling(Event::eAnswerOrHangupReceived, json, true, e, false);
}

// Passes no event and requires a summary, so a transport message with nothing to summarise leaves
// no trace in the record. Received ones are treated the same way.
void CallRecord::TransportMsgSent(const std::string& json) {
  StoreSignalling(Event::eTransportMsgSent, json, false, nullptr, true);
}

void CallRecord::TransportMsgReceived(const std::string& json) {
  StoreSignalling(Event::eTransportMsgReceived, json, true, nullptr, true);
}

}  // namespace call_stat
}  // namespace voip
