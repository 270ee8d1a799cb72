#include "signalling/push_rw.h"

#include <json/value.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "records/candidate.h"
#include "records/socketaddress.h"
#include "signalling/json_response_reader.h"
#include "signalling/json_text.h"
#include "signalling/lorrow_protocol.h"
#include "signalling/signaling_data.h"

namespace voip2 {
namespace {

// Codec codes of the compact form: the position in these tables.
const char* const kAudioCodecCodes[] = {"pcma", "pcmu", "g729", "isac", "isac-uwb", "opus-uwb",
                                        "opus", "speex-wb", "speex", "g722", "ilbc"};
const char* const kVideoCodecCodes[] = {"vp8", "h264"};

// Compact push members.
const char kVersion[] = "0";
const char kPeer[] = "1";
const char kGuid[] = "2";
const char kTimeout[] = "3";
const char kAudio[] = "4";
const char kVideo[] = "5";
const char kCapability[] = "6";
const char kAddresses[] = "7";
const char kStun[] = "8";
const char kUdpRelays[] = "9";
const char kTcpRelays[] = "10";
const char kNames[] = "11";
const char kProtocols[] = "12";
const char kTypes[] = "13";
const char kCredentials[] = "14";
const char kCandidates[] = "15";
const char kRoster[] = "16";
const char kFlags[] = "17";

// Members of a candidate object.
const char kCandName[] = "0";
const char kCandUser[] = "1";
const char kCandPassword[] = "2";
const char kCandProtocol[] = "3";
const char kCandType[] = "4";
const char kCandGeneration[] = "5";
const char kCandPreference[] = "6";
const char kCandAddress[] = "7";

constexpr unsigned kFlagVideo = 1;
constexpr unsigned kFlagFastConnect = 2;

constexpr unsigned kPeerConfirmed = 1;
constexpr unsigned kPeerSupportsConf = 2;
constexpr unsigned kPeerAudio = 4;
constexpr unsigned kPeerVideo = 8;

constexpr size_t kGuidTextLength = 32;
constexpr unsigned kMaxPort = 65535;

const Json::Value* Member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  return object.find(key, key + std::strlen(key));
}

template <size_t N>
const char* CodecName(const char* const (&table)[N], const Json::Value& element) {
  if (!element.isUInt()) return nullptr;
  const unsigned code = element.asUInt();
  return code < N ? table[code] : nullptr;
}

template <size_t N>
void ReadCodecs(const Json::Value& object, const char* key, const char* const (&table)[N],
                std::vector<std::string>& out) {
  const Json::Value* list = Member(object, key);
  if (list == nullptr || !list->isArray()) return;
  for (const Json::Value& element : *list) {
    if (const char* name = CodecName(table, element)) {
      out.push_back(name);
    } else if (element.isString()) {
      out.push_back(element.asString());
    }
  }
}

std::vector<std::string> ReadTextTable(const Json::Value& object, const char* key) {
  std::vector<std::string> table;
  const Json::Value* list = Member(object, key);
  if (list == nullptr || !list->isArray()) return table;
  for (const Json::Value& element : *list) table.push_back(element.isString() ? element.asString() : std::string());
  return table;
}

// The text at `index`, or empty for an index outside the table.
std::string TableText(const std::vector<std::string>& table, const Json::Value* index) {
  if (index == nullptr || !index->isUInt() || index->asUInt() >= table.size()) return std::string();
  return table[index->asUInt()];
}

bool ReadPort(const Json::Value& value, uint16_t& port) {
  if (!value.isUInt() || value.asUInt() > kMaxPort) return false;
  port = static_cast<uint16_t>(value.asUInt());
  return true;
}

std::vector<std::string> ReadServers(const Json::Value& object, const char* key, const std::vector<uint32_t>& ips) {
  std::vector<std::string> servers;
  const Json::Value* pairs = Member(object, key);
  if (pairs == nullptr || !pairs->isArray() || pairs->size() % 2 != 0) return servers;
  for (Json::ArrayIndex i = 0; i < pairs->size(); i += 2) {
    const Json::Value& index = (*pairs)[i];
    uint16_t port = 0;
    if (!index.isUInt() || index.asUInt() >= ips.size() || !ReadPort((*pairs)[i + 1], port)) continue;
    servers.push_back(talk_base::SocketAddress(ips[index.asUInt()], port).ToString());
  }
  return servers;
}

std::vector<cricket::Candidate> ReadCandidates(const Json::Value& object, const std::vector<uint32_t>& ips) {
  std::vector<cricket::Candidate> candidates;
  const Json::Value* list = Member(object, kCandidates);
  if (list == nullptr || !list->isArray()) return candidates;
  const std::vector<std::string> names = ReadTextTable(object, kNames);
  const std::vector<std::string> protocols = ReadTextTable(object, kProtocols);
  const std::vector<std::string> types = ReadTextTable(object, kTypes);
  const std::vector<std::string> credentials = ReadTextTable(object, kCredentials);
  for (const Json::Value& element : *list) {
    if (!element.isObject()) continue;
    cricket::Candidate c;
    c.set_name(TableText(names, Member(element, kCandName)));
    c.set_username(TableText(credentials, Member(element, kCandUser)));
    c.set_password(TableText(credentials, Member(element, kCandPassword)));
    c.set_protocol(TableText(protocols, Member(element, kCandProtocol)));
    c.set_type(TableText(types, Member(element, kCandType)));
    if (const Json::Value* generation = Member(element, kCandGeneration); generation && generation->isUInt())
      c.set_generation(generation->asUInt());
    if (const Json::Value* preference = Member(element, kCandPreference); preference && preference->isNumeric())
      c.set_preference(static_cast<float>(preference->asDouble()));
    const Json::Value* address = Member(element, kCandAddress);
    uint16_t port = 0;
    if (address && address->isArray() && address->size() == 2 && (*address)[0].isUInt() &&
        (*address)[0].asUInt() < ips.size() && ReadPort((*address)[1], port))
      c.set_address(talk_base::SocketAddress(ips[(*address)[0].asUInt()], port));
    if (c.name().empty() || c.protocol().empty() || c.type().empty() || c.address().ip() == 0 ||
        c.address().port() == 0)
      continue;
    candidates.push_back(c);
  }
  return candidates;
}

// Triples of (peer id, flags, invited-by); a malformed roster is dropped
// whole.
std::vector<ConfPeerInfo> ReadRoster(const Json::Value& object, const std::string& caller) {
  std::vector<ConfPeerInfo> roster;
  const Json::Value* list = Member(object, kRoster);
  if (list == nullptr || !list->isArray() || list->size() % 3 != 0) return roster;
  std::vector<unsigned> invitedBy;
  for (Json::ArrayIndex i = 0; i < list->size(); i += 3) {
    const Json::Value& id = (*list)[i];
    const Json::Value& flags = (*list)[i + 1];
    const Json::Value& inviter = (*list)[i + 2];
    if (!id.isString() || !flags.isUInt() || !inviter.isUInt()) return {};
    ConfPeerInfo peer;
    peer.email = id.asString();
    peer.confirmed = flags.asUInt() & kPeerConfirmed;
    peer.supportConf = flags.asUInt() & kPeerSupportsConf;
    peer.audio = flags.asUInt() & kPeerAudio;
    peer.video = flags.asUInt() & kPeerVideo;
    roster.push_back(peer);
    invitedBy.push_back(inviter.asUInt());
  }
  const size_t n = roster.size();
  for (size_t k = 0; k < n; ++k) {
    const unsigned by = invitedBy[k];
    if (by >= 1 && by <= n)
      roster[k].invitedBy = roster[by - 1].email;
    else if (by == n + 1)
      roster[k].invitedBy = caller;
  }
  return roster;
}

std::vector<uint32_t> ReadAddressTable(const Json::Value& object) {
  std::vector<uint32_t> ips;
  const Json::Value* list = Member(object, kAddresses);
  if (list == nullptr || !list->isArray()) return ips;
  for (const Json::Value& element : *list) {
    uint32_t ip = 0;
    if (element.isUInt()) {
      ip = element.asUInt();
    } else if (element.isString() && !talk_base::SocketAddress::StringToIP(element.asString(), &ip)) {
      ip = 0;
    }
    ips.push_back(ip);
  }
  return ips;
}

// ---- writing ----

// Gives each distinct entry the next index at its first appearance.
template <typename T>
class IndexTable {
 public:
  unsigned Add(const T& value) {
    auto [it, added] = index_.emplace(value, static_cast<unsigned>(order_.size()));
    if (added) order_.push_back(value);
    return it->second;
  }
  const std::vector<T>& order() const { return order_; }

 private:
  std::map<T, unsigned> index_;
  std::vector<T> order_;
};

template <size_t N>
Json::Value CodecsToJson(const std::vector<std::string>& codecs, const char* const (&table)[N]) {
  if (codecs.empty()) return Json::Value();
  Json::Value list(Json::arrayValue);
  for (const std::string& name : codecs) {
    const auto* code = std::find_if(std::begin(table), std::end(table), [&](const char* t) { return name == t; });
    if (code != std::end(table))
      list.append(Json::UInt(code - std::begin(table)));
    else
      list.append(name);
  }
  return list;
}

Json::Value TextTableToJson(const std::vector<std::string>& table) {
  if (table.empty()) return Json::Value();
  Json::Value list(Json::arrayValue);
  for (const std::string& text : table) list.append(text);
  return list;
}

// Server texts as (address index, port) pairs; entries that are not
// host:port with a port up to 65535 are left out.
Json::Value ServersToJson(const std::vector<std::string>& servers, IndexTable<uint32_t>& ips) {
  Json::Value pairs(Json::arrayValue);
  for (const std::string& text : servers) {
    talk_base::SocketAddress address;
    if (!address.FromString(text)) continue;
    pairs.append(Json::UInt(ips.Add(address.ip())));
    pairs.append(Json::UInt(address.port()));
  }
  return pairs;
}

double CutPreference(float preference) {
  const double scaled = static_cast<double>(preference) * 10000.0;
  if (!(scaled >= 0)) return 0;
  if (scaled >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
    return std::numeric_limits<uint32_t>::max() / 10000.0;
  return static_cast<uint32_t>(scaled) / 10000.0;
}

// Of the caller's candidates, those a push carries: relay candidates go
// when a TURN candidate stands beside them, and within each name, protocol
// and type only the newest generation stays.
std::vector<cricket::Candidate> SelectCandidates(std::vector<cricket::Candidate> candidates) {
  auto isType = [](const char* type) { return [type](const cricket::Candidate& c) { return c.type() == type; }; };
  if (std::any_of(candidates.begin(), candidates.end(), isType("turn")))
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), isType("relay")), candidates.end());
  std::map<std::string, uint32_t> newest;
  auto group = [](const cricket::Candidate& c) { return c.name() + "_" + c.protocol() + "_" + c.type(); };
  for (const cricket::Candidate& c : candidates) {
    uint32_t& g = newest[group(c)];
    g = std::max(g, c.generation());
  }
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [&](const cricket::Candidate& c) { return c.generation() < newest[group(c)]; }),
                   candidates.end());
  return candidates;
}

}  // namespace

bool ReadPush(const std::string& payload, ProtocolReaderResult& result) {
  if (payload.empty()) return false;
  im::JsonResponseReader push;
  if (!push.Init(payload.data(), payload.data() + payload.size()) || !push.root()->isObject()) return false;
  const Json::Value& root = *push.root();

  result.type = ProtocolReaderResult::kIncomingOffer;
  result.fromPush = true;
  result.timestamp = 0;
  result.seqNum = 0;

  uint32_t version = 1;
  if (!push.ReadUInt(kVersion, version) || version != 0) return false;
  if (!push.ReadString(kPeer, result.peer) ||
      RefuseNamelessRecord("push", ProtocolReaderResult::kIncomingOffer, result.peer))
    return false;
  std::string guid;
  if (!push.ReadString(kGuid, guid)) return false;
  result.guid.FromString(guid);
  if (guid.size() != kGuidTextLength) return false;
  uint32_t timeoutSec = 0;
  if (!push.ReadUInt(kTimeout, timeoutSec)) return false;
  uint32_t flags = 0;
  if (!push.ReadUInt(kFlags, flags)) return false;
  result.video = flags & kFlagVideo;
  const bool fastConnect = flags & kFlagFastConnect;

  CodecsConfig codecs;
  ReadCodecs(root, kAudio, kAudioCodecCodes, codecs.audioCodecs);
  ReadCodecs(root, kVideo, kVideoCodecCodes, codecs.videoCodecs);
  if (const Json::Value* cap = Member(root, kCapability); cap && cap->isArray()) {
    for (Json::ArrayIndex i = 0; i < cap->size() && i < 4; ++i) {
      const Json::Value& v = (*cap)[i];
      if (!v.isInt()) continue;
      const int32_t n = v.asInt();
      if (i == 0) codecs.width = static_cast<uint32_t>(n);
      if (i == 1) codecs.height = static_cast<uint32_t>(n);
      if (i == 2) codecs.fps = static_cast<uint32_t>(n);
      if (i == 3) codecs.cmpl = n;
    }
  }
  if (codecs.cmpl < -16 || codecs.cmpl > -1) codecs.cmpl = 0;

  const std::vector<uint32_t> ips = ReadAddressTable(root);
  result.allocPrms.guid = result.guid;
  result.allocPrms.stunAddresses = ReadServers(root, kStun, ips);
  result.allocPrms.udpRelayAddresses = ReadServers(root, kUdpRelays, ips);
  result.allocPrms.tcpRelayAddresses = ReadServers(root, kTcpRelays, ips);

  SignalingDataWriter data;
  data.WriteTimeoutSec(timeoutSec);
  data.WriteConfParticipants(ReadRoster(root, result.peer));
  data.WriteIceCandidates(ReadCandidates(root, ips));
  data.WriteCodecsConfig(codecs);
  data.WriteFastConnectEnabled(fastConnect);
  result.signalingData = data.Serialize();
  return true;
}

unsigned InviteToPush(const char* event, char* out, unsigned& capacity) {
  if (event == nullptr) return 0;
  im::JsonResponseReader invite;
  if (!invite.Init(event, event + std::strlen(event))) return 0;
  std::string signalingData, caller;
  invite.ReadString("signalling_json", signalingData);
  if (!invite.ReadString("source/kelId", caller) ||
      RefuseNamelessRecord("invite for a push", ProtocolReaderResult::kIncomingOffer, caller))
    return 0;
  ProtocolReaderResult offer;
  if (!ReadLorrowInviteFromEventData(invite, offer)) return 0;

  const SignalingDataReader reader(signalingData);
  std::vector<cricket::Candidate> candidates;
  reader.ReadIceCandidates(candidates);
  CodecsConfig codecs;
  const bool hasVideoCodecs = reader.ReadCodecsConfig(codecs);
  ConfPeers roster;
  unsigned timeoutSec = 60;
  bool fastConnect = false;
  ReadInviteSignalingData(signalingData, roster, timeoutSec, fastConnect);

  candidates = SelectCandidates(std::move(candidates));

  IndexTable<uint32_t> ips;
  Json::Value push(Json::objectValue);
  push[kStun] = ServersToJson(offer.allocPrms.stunAddresses, ips);
  push[kUdpRelays] = ServersToJson(offer.allocPrms.udpRelayAddresses, ips);
  push[kTcpRelays] = ServersToJson(offer.allocPrms.tcpRelayAddresses, ips);
  for (const cricket::Candidate& c : candidates) ips.Add(c.address().ip());

  IndexTable<std::string> names, protocols, types, credentials;
  Json::Value list(Json::arrayValue);
  for (const cricket::Candidate& c : candidates) {
    if (c.type() == "relay") continue;
    Json::Value entry(Json::objectValue);
    entry[kCandName] = names.Add(c.name());
    entry[kCandProtocol] = protocols.Add(c.protocol());
    entry[kCandType] = types.Add(c.type());
    entry[kCandUser] = credentials.Add(c.username());
    entry[kCandPassword] = credentials.Add(c.password());
    entry[kCandGeneration] = Json::UInt(c.generation());
    entry[kCandPreference] = CutPreference(c.preference());
    Json::Value address(Json::arrayValue);
    address.append(ips.Add(c.address().ip()));
    address.append(Json::UInt(c.address().port()));
    entry[kCandAddress] = address;
    list.append(entry);
  }

  push[kVersion] = 0;
  push[kPeer] = caller;
  push[kGuid] = offer.guid.ToString();
  push[kTimeout] = Json::UInt(timeoutSec);
  push[kAudio] = CodecsToJson(codecs.audioCodecs, kAudioCodecCodes);
  push[kVideo] = CodecsToJson(codecs.videoCodecs, kVideoCodecCodes);
  Json::Value cap(Json::arrayValue);
  cap.append(Json::UInt(hasVideoCodecs ? codecs.width : 0));
  cap.append(Json::UInt(hasVideoCodecs ? codecs.height : 0));
  cap.append(Json::UInt(hasVideoCodecs ? codecs.fps : 0));
  cap.append(Json::Int(hasVideoCodecs ? codecs.cmpl : 0));
  push[kCapability] = cap;
  push[kFlags] = Json::UInt((offer.video ? kFlagVideo : 0) | (fastConnect ? kFlagFastConnect : 0));
  Json::Value addresses(Json::arrayValue);
  for (uint32_t ip : ips.order()) addresses.append(talk_base::SocketAddress::IPToString(ip));
  push[kAddresses] = addresses;
  push[kNames] = TextTableToJson(names.order());
  push[kProtocols] = TextTableToJson(protocols.order());
  push[kTypes] = TextTableToJson(types.order());
  push[kCredentials] = TextTableToJson(credentials.order());
  push[kCandidates] = list;

  // Triples in the order of the peer ids; invited-by is 1 + the inviter's
  // position, n + 1 for the caller, 0 for none or a stranger.
  std::map<std::string, unsigned> position;
  for (const auto& [id, peer] : roster) position.emplace(id, static_cast<unsigned>(position.size()) + 1);
  Json::Value triples(Json::arrayValue);
  for (const auto& [id, peer] : roster) {
    unsigned flags = 0;
    if (peer.confirmed) {
      flags = kPeerConfirmed | (peer.supportConf ? kPeerSupportsConf : 0) | (peer.audio ? kPeerAudio : 0) |
              (peer.video ? kPeerVideo : 0);
    }
    unsigned by = 0;
    if (!peer.invitedBy.empty()) {
      if (peer.invitedBy == caller)
        by = static_cast<unsigned>(roster.size()) + 1;
      else if (auto it = position.find(peer.invitedBy); it != position.end())
        by = it->second;
    }
    triples.append(id);
    triples.append(Json::UInt(flags));
    triples.append(Json::UInt(by));
  }
  push[kRoster] = triples;

  const std::string text = WriteCompactJson(push);
  if (out == nullptr || text.size() > capacity) return 0;
  std::memcpy(out, text.data(), text.size());
  return static_cast<unsigned>(text.size());
}

bool Read_PushWp8(const char* data, unsigned length, ProtocolReaderResult& result) {
  if (data == nullptr || length == 0) return false;
  im::JsonResponseReader push;
  if (!push.Init(data, data + length)) return false;
  std::string guid, stuns, tcps, udps, type, contact, relayGuid;
  uint32_t isVideo = 0;
  if (!push.ReadString("guid", guid) || !push.ReadString("stuns", stuns) || !push.ReadString("relayTcps", tcps) ||
      !push.ReadString("relayUdps", udps) || !push.ReadUInt("isVideo", isVideo) || !push.ReadString("type", type) ||
      !push.ReadString("contactId", contact))
    return false;
  if (RefuseNamelessRecord("verbose push", ProtocolReaderResult::kIncomingOffer, contact)) return false;
  std::string signalingData;
  push.ReadString("signaling_data", signalingData);

  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  im::SessionGuid sessionGuid;
  sessionGuid.FromString(guid);
  im::SessionAllocPrms prms;
  if (type == "tarn") {
    if (!push.ReadString("relayGuid", relayGuid)) return false;
    prms.guid.FromString(relayGuid);
  } else if (type == "lorrow") {
    prms.guid = sessionGuid;
  } else {
    return false;
  }
  prms.stunAddresses = SplitAddressList(stuns);
  prms.udpRelayAddresses = SplitAddressList(udps);
  prms.tcpRelayAddresses = SplitAddressList(tcps);

  result.type = ProtocolReaderResult::kIncomingOffer;
  result.fromPush = true;
  result.peer = contact;
  result.guid = sessionGuid;
  result.allocPrms = prms;
  result.video = isVideo != 0;
  result.signalingData = signalingData;
  return true;
}

}  // namespace voip2
