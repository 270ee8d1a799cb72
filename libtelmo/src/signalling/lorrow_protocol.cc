#include "signalling/lorrow_protocol.h"

#include <json/value.h>

#include <cctype>
#include <memory>

#include "signalling/session_alloc.h"

namespace voip2 {

const char kLorrowVideoCapability[] = "094613514c7f11d18222444553540000";
const char kLorrowAudioCapability[] = "094613504c7f11d18222444553540000";

namespace {

const char* Capability(bool video) { return video ? kLorrowVideoCapability : kLorrowAudioCapability; }

// What an event subtype needs besides the common members, and what it gives.
enum class Needs { kNothing, kGuid, kGuidAndCapability, kInvite };

struct Subtype {
  const char* name;
  Needs needs;
  int type;
  int declineEx;
  // Chat events name the chat, whose GUID every member derives from its id.
  bool chat;
};

const Subtype kSubtypes[] = {
    {"INVITE", Needs::kInvite, ProtocolReaderResult::kIncomingOffer, ProtocolReaderResult::DeclineEx_NotSet, false},
    {"ACCEPT", Needs::kGuidAndCapability, ProtocolReaderResult::kOutgoingAccepted,
     ProtocolReaderResult::DeclineEx_NotSet, false},
    {"RINGING", Needs::kGuid, ProtocolReaderResult::kRinging, ProtocolReaderResult::DeclineEx_NotSet, false},
    {"DECLINE", Needs::kGuid, ProtocolReaderResult::kDeclined, ProtocolReaderResult::DeclineEx_Declined, false},
    {"BUSY", Needs::kGuid, ProtocolReaderResult::kDeclined, ProtocolReaderResult::DeclineEx_Busy, false},
    {"HANDLED_BY_ANOTHER_INSTANCE", Needs::kGuid, ProtocolReaderResult::kDeclined,
     ProtocolReaderResult::DeclineEx_HandledByAnotherInstance, false},
    {"INCOMPATIBLE_VERSION", Needs::kGuid, ProtocolReaderResult::kDeclined,
     ProtocolReaderResult::DeclineEx_IncompatibleVersion, false},
    {"NO_HARDWARE", Needs::kGuid, ProtocolReaderResult::kDeclined, ProtocolReaderResult::DeclineEx_NoHardware, false},
    {"ERROR", Needs::kGuid, ProtocolReaderResult::kDeclined, ProtocolReaderResult::DeclineEx_Error, false},
    {"SIGNALLING_DATA", Needs::kGuid, ProtocolReaderResult::kTransportMsg, ProtocolReaderResult::DeclineEx_NotSet,
     false},
    {"VCHAT_ACCEPT", Needs::kNothing, ProtocolReaderResult::kOutgoingAccepted, ProtocolReaderResult::DeclineEx_NotSet,
     true},
    {"VCHAT_DECLINE", Needs::kNothing, ProtocolReaderResult::kDeclined, ProtocolReaderResult::DeclineEx_NotSet, true},
    {"VCHAT_SIGNALLING_DATA", Needs::kNothing, ProtocolReaderResult::kTransportMsg,
     ProtocolReaderResult::DeclineEx_NotSet, true},
};

const Subtype* FindSubtype(const std::string& name) {
  for (const Subtype& s : kSubtypes) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

// The subtype's own members into `result` (common members already stored).
bool ReadSubtype(const Subtype& subtype, const im::JsonResponseReader& eventData, ProtocolReaderResult& result) {
  switch (subtype.needs) {
    case Needs::kInvite:
      if (!ReadLorrowInviteFromEventData(eventData, result)) return false;
      break;
    case Needs::kGuidAndCapability: {
      std::string guid, capability;
      if (!eventData.ReadString("guidSession", guid) || !eventData.ReadString("uuidCapability", capability))
        return false;
      result.guid.FromString(guid);
      result.video = capability == kLorrowVideoCapability;
      break;
    }
    case Needs::kGuid: {
      std::string guid;
      if (!eventData.ReadString("guidSession", guid)) return false;
      result.guid.FromString(guid);
      break;
    }
    case Needs::kNothing:
      break;
  }
  if (subtype.chat) result.guid.FromChatId(result.peer);
  result.type = subtype.type;
  result.declineEx = subtype.declineEx;
  if (subtype.type == ProtocolReaderResult::kDeclined && !subtype.chat) {
    std::string subtypeEx;
    if (eventData.ReadString("subtypeEx", subtypeEx) && subtypeEx == "MISSED_CALL")
      result.type = ProtocolReaderResult::kMissedCall;
  }
  return true;
}

// One element of "events" into `result`; false skips the element.
bool ReadEvent(const Json::Value& element, ProtocolReaderResult& result) {
  if (!element.isObject()) return false;
  const im::JsonResponseReader event(element);
  uint32_t seqNum = 0;
  std::string type;
  const Json::Value* data = nullptr;
  if (!event.ReadUInt("seqNum", seqNum) || !event.ReadString("type", type) ||
      !event.ReadJsonValue("eventData", data) || type != "webrtcMsg" || !data->isObject())
    return false;

  const im::JsonResponseReader eventData(*data);
  std::string subtypeName, peer;
  uint32_t timestamp = 0;
  if (!eventData.isPathValid("source") || !eventData.ReadString("subtype", subtypeName) ||
      !eventData.ReadString("source/kelId", peer) || !eventData.ReadUInt("timestamp", timestamp))
    return false;
  if (!eventData.ReadString("signalling_json", result.signalingData)) result.signalingData.clear();
  result.peer = peer;
  result.timestamp = timestamp;
  result.seqNum = seqNum;

  const Subtype* subtype = FindSubtype(subtypeName);
  return subtype != nullptr && ReadSubtype(*subtype, eventData, result);
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool ReadLorrowInviteFromEventData(const im::JsonResponseReader& eventData, ProtocolReaderResult& result) {
  std::string guid, stun, tcp, udp, capability;
  if (!eventData.ReadString("guidSession", guid) || !eventData.ReadString("stun_ip_list", stun) ||
      !eventData.ReadString("tcp_relay_ip_list", tcp) || !eventData.ReadString("udp_relay_ip_list", udp) ||
      !eventData.ReadString("uuidCapability", capability))
    return false;
  result.guid.FromString(guid);
  result.allocPrms.guid = result.guid;
  result.allocPrms.stunAddresses = SplitAddressList(stun);
  result.allocPrms.udpRelayAddresses = SplitAddressList(udp);
  result.allocPrms.tcpRelayAddresses = SplitAddressList(tcp);
  result.video = capability == kLorrowVideoCapability;
  return true;
}

LorrowProtocolWriter::LorrowProtocolWriter(VoipConnectionInt& connection, const std::string& account)
    : ProtocolWriter(connection, account) {}

HttpHash LorrowProtocolWriter::AllocRequest(const std::string& peer, const im::SessionGuid& guid, bool pstn) {
  HttpHash request;
  if (!guid.IsGuidZero()) request["guidSession"] = guid.ToString();
  request["t"] = peer;
  request["type"] = pstn ? "pstn" : "voip";
  return request;
}

void LorrowProtocolWriter::SendRequest(const std::string& peer, const im::SessionGuid& guid, VoipOutgoingMsg kind,
                                       const HttpHash& request, bool lastMsg) const {
  std::string text;
  request.GetEncodedString(text);
  Send(peer, guid, kind, text, lastMsg);
}

void LorrowProtocolWriter::Send_SessionAlloc(const std::string& peer, const im::SessionGuid& guid, bool pstn) const {
  SendRequest(peer, guid, VoipOutgoingMsg_LorrowAlloc, AllocRequest(peer, guid, pstn), false);
}

HttpHash LorrowProtocolWriter::MessageRequest(const std::string& peer, const std::string& signalingData) {
  HttpHash request;
  request["signalling_json"] = signalingData;
  request["t"] = peer;
  request["version"] = "1";
  return request;
}

void LorrowProtocolWriter::SendToPeerOrChat(const std::string& peer, const im::SessionGuid& guid, HttpHash request,
                                            const char* subtype, const char* chatSubtype, bool lastMsg) const {
  if (IsGroupChatPeer(peer)) {
    // A chat event carries no GUID: every member derives it from the chat id.
    request["subtype"] = chatSubtype;
    SendRequest(peer, guid, VoipOutgoingMsg_LorrowChat, request, lastMsg);
    return;
  }
  request["guidSession"] = guid.ToString();
  request["subtype"] = subtype;
  SendRequest(peer, guid, VoipOutgoingMsg_LorrowPeer, request, lastMsg);
}

void LorrowProtocolWriter::Send_SessionInvite(const std::string& peer, const im::SessionGuid& guid,
                                              const std::string& signalingData,
                                              const im::SessionAllocPrms& allocPrms, bool video) const {
  HttpHash request = MessageRequest(peer, signalingData);
  if (!IsGroupChatPeer(peer)) {
    request["stun_ip_list"] = JoinAddressList(allocPrms.stunAddresses);
    request["tcp_relay_ip_list"] = JoinAddressList(allocPrms.tcpRelayAddresses);
    request["udp_relay_ip_list"] = JoinAddressList(allocPrms.udpRelayAddresses);
    request["uuidCapability"] = Capability(video);
  }
  SendToPeerOrChat(peer, guid, std::move(request), "INVITE", "VCHAT_INVITE", false);
}

void LorrowProtocolWriter::Send_SessionDecline(const std::string& peer, const im::SessionGuid& guid,
                                               const std::string& signalingData, bool busy) const {
  HttpHash request = MessageRequest(peer, signalingData);
  // Always the video capability, whatever the call offered.
  if (!IsGroupChatPeer(peer)) request["uuidCapability"] = kLorrowVideoCapability;
  SendToPeerOrChat(peer, guid, std::move(request), busy ? "BUSY" : "DECLINE", "VCHAT_DECLINE", true);
}

void LorrowProtocolWriter::Send_SessionAccept(const std::string& peer, const im::SessionGuid& guid,
                                              const std::string& signalingData, bool video) const {
  // A chat is accepted like a single peer.
  HttpHash request = MessageRequest(peer, signalingData);
  request["guidSession"] = guid.ToString();
  request["subtype"] = "ACCEPT";
  request["uuidCapability"] = Capability(video);
  SendRequest(peer, guid, VoipOutgoingMsg_LorrowPeer, request, false);
}

void LorrowProtocolWriter::Send_TransportMsg(const std::string& peer, const im::SessionGuid& guid,
                                             const std::string& signalingData) const {
  HttpHash request = MessageRequest(peer, signalingData);
  if (!IsGroupChatPeer(peer)) request["uuidCapability"] = kLorrowVideoCapability;
  SendToPeerOrChat(peer, guid, std::move(request), "SIGNALLING_DATA", "VCHAT_SIGNALLING_DATA", false);
}

bool LorrowReader::Read_Message(int incomingKind, const char* data, unsigned length, const char* extra,
                                ProtocolReaderResults& results, std::string& sessionId) {
  switch (incomingKind) {
    case VoipIncomingMsg_LorrowAlloc: {
      auto record = std::make_unique<ProtocolReaderResult>();
      if (!Read_SessionAlloc(data, length, extra, *record)) return false;
      results.push_back(record.release());
      return true;
    }
    case VoipIncomingMsg_LorrowEvents:
      return Read_WebrtcMsg(data, length, results, sessionId);
    default:
      return false;
  }
}

bool LorrowReader::Read_SessionAlloc(const char* data, unsigned length, const char*, ProtocolReaderResult& result) {
  result.seqNum = 0;
  return parseSessionAlloc(data, length, result);
}

bool LorrowReader::Read_WebrtcMsg(const char* data, unsigned length, ProtocolReaderResults& results,
                                  std::string& sessionId) {
  if (data == nullptr || length == 0) return false;
  im::JsonResponseReader list;
  if (!list.Init(data, data + length)) return false;
  uint32_t status = 0;
  std::string fetchUrl;
  const Json::Value* events = nullptr;
  if (!list.ReadUInt("response/statusCode", status) || status != 200 || !list.isPathValid("response/data") ||
      !list.ReadString("response/data/fetchBaseURL", fetchUrl) || !list.ReadJsonValue("response/data/events", events) ||
      !events->isArray())
    return false;

  for (const Json::Value& element : *events) {
    // A fresh record per event: nothing of a skipped event can leak into
    // the next one.
    auto record = std::make_unique<ProtocolReaderResult>();
    if (ReadEvent(element, *record) && !RefuseNamelessRecord("web event", record->type, record->peer))
      results.push_back(record.release());
  }
  results.sort(lorrowMessageLT);  // std::list::sort is stable
  return FetchSessionId(fetchUrl, sessionId);
}

bool LorrowReader::FetchSessionId(const std::string& url, std::string& sessionId) {
  size_t hostStart;
  if (StartsWithNoCase(url, "http://"))
    hostStart = 7;
  else if (StartsWithNoCase(url, "https://"))
    hostStart = 8;
  else
    return false;
  const size_t path = url.find('/', hostStart);
  if (path == std::string::npos) return false;
  const size_t query = url.find('?', path);
  if (query == std::string::npos) return false;
  static const std::string kKey = "kelsid=";
  for (size_t at = query + 1; at <= url.size();) {
    const size_t end = std::min(url.find('&', at), url.size());
    if (url.compare(at, kKey.size(), kKey) == 0 && end - at >= kKey.size()) {
      sessionId = url.substr(at + kKey.size(), end - at - kKey.size());
      return true;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace voip2
