/*
 * Builds and reads the JSON document that carries call and conference data between peers. The
 * writer starts empty or from an existing text, its Write methods set or extend top-level members
 * of the shared document_, and Serialize turns the current state into compact text. The reader
 * parses once in its constructor; its getters then look members up in that document and check the
 * JSON type before copying a value out. What a failed getter leaves in its outputs differs from
 * one to the next. The free functions at the end wrap a temporary reader for callers that hold
 * only the text.
 */
#include "signalling/signaling_data.h"

#include <cctype>
#include <cstdint>

#include "signalling/json_text.h"

namespace voip2 {
namespace {

// Reported by ReadInviteSignalingData when an invite carries no usable "timeoutSec".
constexpr unsigned kDefaultInviteTimeoutSec = 60;
// The value that stands for "enabled" in "fast_connect"; the reader takes any other number, 1
// included, as disabled.
constexpr int kFastConnectEnabled = 2;
// Lower end of the accepted "cmpl" range; ReadCodecsConfig keeps -16 to -1 and turns the rest into
// 0.
constexpr int kMinComplexity = -16;

// The null value returned for a non-object suits both users: the writer's first assignment by key
// turns it into an object, and the reader finds no members in it. An array kept here would break
// access by key.
Json::Value ParseDocument(const std::string& text) {
  Json::Value parsed;
  ParseJson(text.data(), text.data() + text.size(), &parsed);
  // A broken text keeps the members read before the break, but only an
  // object is a signalling-data document.
  if (!parsed.isObject()) return Json::Value();
  return parsed;
}

// Returns a pointer into the document, valid only as long as that document lives unchanged. Null
// means the key is absent; a member that is present with a JSON null gives a non-null pointer, so
// callers still check the type.
const Json::Value* Member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  return object.find(key, key + std::char_traits<char>::length(key));
}

// The lenient text of a candidate member: null is empty, numbers and
// booleans give their JSON text; containers do not convert.
bool CandidateText(const Json::Value& candidate, const char* key, std::string& out) {
  const Json::Value* v = Member(candidate, key);
  if (v == nullptr || v->isNull()) {
    // ReadCandidate passes the same string for one member after another. Without the clear, a
    // candidate lacking "type" would take over the text just read for "proto".
    out.clear();
    return true;
  }
  if (!v->isConvertibleTo(Json::stringValue)) return false;
  out = v->asString();
  return true;
}

// Reads the port the way a formatted stream reads an integer: leading blanks,
// an optional sign, digits up to the first other character; no digits is 0.
// Anything outside 0..65535 is refused rather than cut to 16 bits, which
// would point the transport at an address the peer never named.
bool CandidatePort(const std::string& text, uint16_t* port) {
  // Worked cases: " 80x" gives 80, "+443" gives 443, "-0" gives 0, while "-5" and "70000" are
  // refused.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    // Checking after each digit also rules out overflow: the value before a step is at most 65535,
    // so the step gives at most 655359, which fits in 32 bits however long the digit run is.
    if (value > 65535) return false;
  }
  if (negative && digits && value != 0) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Fills a local candidate and copies it to the output only at the end, so a refusal halfway leaves
// the output alone. An absent "generation" or "priority" keeps the candidate's own default,
// whereas absent text members are set to empty. One member that cannot be converted refuses the
// whole candidate.
bool ReadCandidate(const Json::Value& object, cricket::Candidate* out) {
  cricket::Candidate candidate;
  std::string text;

  const Json::Value* generation = Member(object, "generation");
  if (generation != nullptr && !generation->isNull()) {
    if (!generation->isConvertibleTo(Json::uintValue)) return false;
    candidate.set_generation(generation->asUInt());
  }
  const Json::Value* priority = Member(object, "priority");
  if (priority != nullptr && !priority->isNull()) {
    if (!priority->isConvertibleTo(Json::realValue)) return false;
    candidate.set_preference(priority->asFloat());
  }

  if (!CandidateText(object, "proto", text)) return false;
  candidate.set_protocol(text);
  if (!CandidateText(object, "type", text)) return false;
  candidate.set_type(text);
  if (!CandidateText(object, "name", text)) return false;
  candidate.set_name(text);
  if (!CandidateText(object, "username", text)) return false;
  candidate.set_username(text);
  if (!CandidateText(object, "password", text)) return false;
  candidate.set_password(text);
  if (!CandidateText(object, "network_name", text)) return false;
  candidate.set_network_name(text);

  // The port goes through text because WriteIceCandidates sends it as a string; a JSON number is
  // accepted as well, since CandidateText converts it to its digits first.
  std::string port_text;
  uint16_t port = 0;
  if (!CandidateText(object, "port", port_text) || !CandidatePort(port_text, &port)) return false;
  std::string ip;
  if (!CandidateText(object, "ip", ip)) return false;
  candidate.set_address(talk_base::SocketAddress(ip, port));

  *out = candidate;
  return true;
}

}  // namespace

// ---- writer ----

SignalingDataWriter::SignalingDataWriter() = default;

// Starting from an existing text lets a caller add to or replace parts of a received document;
// members that no Write call touches stay in it and are serialized again.
SignalingDataWriter::SignalingDataWriter(const std::string& text) {
  if (!text.empty()) document_ = ParseDocument(text);
}

SignalingDataWriter::~SignalingDataWriter() = default;

void SignalingDataWriter::WriteTag(const std::string& tag) { document_["tag"] = tag; }

void SignalingDataWriter::WriteAlreadyInvited(bool alreadyInvited) { document_["already_invited"] = alreadyInvited; }

void SignalingDataWriter::WriteTimeoutSec(unsigned timeoutSec) { document_["timeoutSec"] = Json::UInt(timeoutSec); }

void SignalingDataWriter::WriteConfGuid(const im::ConfGuid& guid) { document_["confGUID"] = guid.ToString(); }

// Replaces a "peerList" already in the document. An empty vector still writes an empty array,
// which ReadConfParticipants accepts as a list without peers.
void SignalingDataWriter::WriteConfParticipants(const std::vector<ConfPeerInfo>& peers) {
  Json::Value list(Json::arrayValue);
  for (const ConfPeerInfo& peer : peers) {
    Json::Value entry(Json::objectValue);
    entry["email"] = peer.email;
    entry["confirmed"] = peer.confirmed;
    entry["invited_by"] = peer.invitedBy;
    // The three capability flags are sent only for confirmed peers. ReadConfParticipants follows
    // the same condition: it demands them when "confirmed" is true and does not look at them
    // otherwise.
    if (peer.confirmed) {
      entry["support_conf"] = peer.supportConf;
      entry["audio"] = peer.audio;
      entry["video"] = peer.video;
    }
    list.append(entry);
  }
  document_["peerList"] = list;
}

void SignalingDataWriter::WriteConfAddMe(bool audio, bool video, unsigned timeoutSec) {
  Json::Value entry(Json::objectValue);
  entry["audio"] = audio;
  entry["video"] = video;
  entry["timeoutSec"] = Json::UInt(timeoutSec);
  document_["addMe"] = entry;
}

void SignalingDataWriter::WriteConfRemovePeer(const std::string& email) {
  Json::Value entry(Json::objectValue);
  entry["email"] = email;
  document_["removePeer"] = entry;
}

// ReadConfAcceptedPeer requires these five members, so leaving one out here would make the reader
// reject the whole entry.
void SignalingDataWriter::WriteConfAcceptedPeer(const std::string& email, bool audio, bool video, bool supportConf,
                                                unsigned timeoutSec) {
  Json::Value entry(Json::objectValue);
  entry["email"] = email;
  entry["audio"] = audio;
  entry["video"] = video;
  entry["support_conf"] = supportConf;
  entry["timeoutSec"] = Json::UInt(timeoutSec);
  document_["acceptedPeer"] = entry;
}

void SignalingDataWriter::WriteConfInvitedPeer(const std::string& email, unsigned timeoutSec, bool video) {
  Json::Value entry(Json::objectValue);
  entry["email"] = email;
  entry["timeoutSec"] = Json::UInt(timeoutSec);
  entry["video"] = video;
  document_["invitedPeer"] = entry;
}

void SignalingDataWriter::WriteIceCandidates(const std::vector<cricket::Candidate>& candidates) {
  // Returning early keeps "candidate" out of the document, where the lookup below would otherwise
  // create it.
  if (candidates.empty()) return;
  // Candidates are appended to a list already present, so repeated calls accumulate and a repeated
  // candidate appears twice. The reference points into document_, and a member of another type is
  // replaced by an array first, because append needs one.
  Json::Value& list = document_["candidate"];
  if (!list.isArray()) list = Json::Value(Json::arrayValue);
  for (const cricket::Candidate& c : candidates) {
    Json::Value entry(Json::objectValue);
    entry["name"] = c.name();
    entry["proto"] = c.protocol();
    entry["ip"] = c.address().IPAsString();
    entry["port"] = c.address().PortAsString();
    entry["priority"] = static_cast<double>(c.preference());
    entry["type"] = c.type();
    entry["username"] = c.username();
    entry["password"] = c.password();
    // Written only when set; the reader turns an absent name back into an empty one.
    if (!c.network_name().empty()) entry["network_name"] = c.network_name();
    entry["generation"] = Json::UInt(c.generation());
    list.append(entry);
  }
}

// Shares the "useragent" object with WriteUseragentInfo. Each of the two creates the object only
// if it is not there yet and sets its own keys, so they can be called in either order without
// erasing each other's values.
void SignalingDataWriter::WriteUseragentState(unsigned state) {
  Json::Value& useragent = document_["useragent"];
  if (!useragent.isObject()) useragent = Json::Value(Json::objectValue);
  useragent["state"] = Json::UInt(state);
}

void SignalingDataWriter::WriteUseragentInfo(const std::string& voipVersion, const std::string& agentVersion,
                                             unsigned caps) {
  Json::Value& useragent = document_["useragent"];
  if (!useragent.isObject()) useragent = Json::Value(Json::objectValue);
  useragent["voip_ver"] = voipVersion;
  useragent["ua_ver"] = agentVersion;
  useragent["caps"] = Json::UInt(caps);
}

void SignalingDataWriter::WriteCodecsConfig(const CodecsConfig& config) {
  // Starts as null rather than as an object, so without audio codecs "audio" is written as null;
  // ReadCodecsConfig then skips it and adds no names.
  Json::Value audio;
  for (const std::string& name : config.audioCodecs) audio["codecs"].append(name);
  document_["audio"] = audio;

  Json::Value video(Json::objectValue);
  // With no video codecs the loop creates no "codecs" array, and ReadCodecsConfig returns false
  // for such a document although "cap" is present.
  for (const std::string& name : config.videoCodecs) video["codecs"].append(name);
  Json::Value& cap = video["cap"];
  cap["width"] = Json::UInt(config.width);
  cap["height"] = Json::UInt(config.height);
  cap["fps"] = Json::UInt(config.fps);
  cap["cmpl"] = Json::Int(config.cmpl);
  document_["video"] = video;
}

void SignalingDataWriter::WriteMinimalBandwithMode(bool on) { document_["mbm"] = Json::UInt(on ? 1 : 0); }

void SignalingDataWriter::WriteFastConnectEnabled(bool enabled) {
  document_["fast_connect"] = Json::Int(enabled ? kFastConnectEnabled : 0);
}

void SignalingDataWriter::WriteJitterBufferFlags(unsigned flags) { document_["jb_flags"] = Json::UInt(flags); }

void SignalingDataWriter::WriteZrtpHelloHash(const std::string& hash) { document_["zrtp-hash"] = hash; }

// Leaves the document as it is, so further Write calls and another Serialize may follow.
std::string SignalingDataWriter::Serialize() const { return WriteCompactJson(document_); }

// ---- reader ----

SignalingDataReader::SignalingDataReader(const std::string& text) : document_(ParseDocument(text)) {}

SignalingDataReader::~SignalingDataReader() = default;

// Strict, unlike CandidateText: a number or null is not turned into text. The output changes only
// on success, as in the three helpers below, and callers rely on this to keep or reset their
// values.
bool SignalingDataReader::readString(const Json::Value& value, std::string& out) {
  if (!value.isString()) return false;
  out = value.asString();
  return true;
}

bool SignalingDataReader::readBool(const Json::Value& value, bool& out) {
  if (!value.isBool()) return false;
  out = value.asBool();
  return true;
}

// Booleans are refused by name so that true cannot pass as 1. The isUInt test comes before asUInt
// because jsoncpp throws on a value out of range; -1, for example, gives false here instead of an
// exception.
bool SignalingDataReader::readUint(const Json::Value& value, unsigned& out) {
  if (!value.isNumeric() || value.isBool() || !value.isUInt()) return false;
  out = value.asUInt();
  return true;
}

bool SignalingDataReader::readInt(const Json::Value& value, int& out) {
  if (!value.isNumeric() || value.isBool() || !value.isInt()) return false;
  out = value.asInt();
  return true;
}

bool SignalingDataReader::ReadTag(std::string& tag) const {
  const Json::Value* v = Member(document_, "tag");
  return v != nullptr && readString(*v, tag);
}

bool SignalingDataReader::ReadAlreadyInvited(bool& alreadyInvited) const {
  const Json::Value* v = Member(document_, "already_invited");
  return v != nullptr && readBool(*v, alreadyInvited);
}

bool SignalingDataReader::ReadTimeoutSec(unsigned& timeoutSec) const {
  const Json::Value* v = Member(document_, "timeoutSec");
  return v != nullptr && readUint(*v, timeoutSec);
}

bool SignalingDataReader::ReadConfGuid(im::ConfGuid& guid) const {
  const Json::Value* v = Member(document_, "confGUID");
  std::string text;
  if (v == nullptr || !readString(*v, text)) return false;
  // FromString keeps the bytes it completed before a bad digit; a failed
  // getter must leave the caller's GUID as it was.
  im::ConfGuid parsed;
  if (!parsed.FromString(text)) return false;
  guid = parsed;
  return true;
}

bool SignalingDataReader::ReadConfAddMe(bool& audio, bool& video, unsigned& timeoutSec) const {
  const Json::Value* v = Member(document_, "addMe");
  if (v == nullptr || !v->isObject()) return false;
  // An absent key reads as JSON null from a const value, which the helpers refuse, so no separate
  // presence test is needed. The chain stops at the first failure: with a bad "timeoutSec" the
  // result is false, yet audio and video already hold new values.
  return readBool((*v)["audio"], audio) && readBool((*v)["video"], video) && readUint((*v)["timeoutSec"], timeoutSec);
}

bool SignalingDataReader::ReadConfRemovePeer(std::string& email) const {
  const Json::Value* v = Member(document_, "removePeer");
  if (v == nullptr || !v->isObject()) return false;
  return readString((*v)["email"], email);
}

bool SignalingDataReader::ReadConfAcceptedPeer(std::string& email, bool& audio, bool& video, bool& supportConf,
                                               unsigned& timeoutSec) const {
  const Json::Value* v = Member(document_, "acceptedPeer");
  if (v == nullptr || !v->isObject()) return false;
  return readString((*v)["email"], email) && readBool((*v)["audio"], audio) && readBool((*v)["video"], video) &&
         readBool((*v)["support_conf"], supportConf) && readUint((*v)["timeoutSec"], timeoutSec);
}

bool SignalingDataReader::ReadConfInvitedPeer(std::string& email, unsigned& timeoutSec, bool& video) const {
  const Json::Value* v = Member(document_, "invitedPeer");
  if (v == nullptr || !v->isObject()) return false;
  if (!readString((*v)["email"], email) || !readUint((*v)["timeoutSec"], timeoutSec)) return false;
  // Only "video" is optional here: a missing or mistyped one counts as false, while the email and
  // the timeout remain required.
  if (!readBool((*v)["video"], video)) video = false;
  return true;
}

bool SignalingDataReader::ReadUseragentState(unsigned& state) const {
  const Json::Value* v = Member(document_, "useragent");
  if (v == nullptr || !v->isObject()) return false;
  return readUint((*v)["state"], state);
}

bool SignalingDataReader::ReadUseragentInfo(std::string& voipVersion, std::string& agentVersion,
                                            unsigned& caps) const {
  const Json::Value* v = Member(document_, "useragent");
  if (v == nullptr || !v->isObject()) return false;
  // "caps" is the one required member and is checked before any output is written, so a false
  // return leaves the caller's three values unchanged. The version strings are optional and become
  // empty when absent.
  unsigned readCaps = 0;
  if (!readUint((*v)["caps"], readCaps)) return false;
  caps = readCaps;
  if (!readString((*v)["voip_ver"], voipVersion)) voipVersion.clear();
  if (!readString((*v)["ua_ver"], agentVersion)) agentVersion.clear();
  return true;
}

// Names are appended, so the caller should pass empty lists unless it wants them extended. Audio
// is optional and handled first, which means its names may have been added even when missing video
// codecs make the result false. Elements that are not strings are skipped.
bool SignalingDataReader::ReadCodecsConfig(CodecsConfig& config) const {
  const Json::Value* audio = Member(document_, "audio");
  if (audio != nullptr && audio->isObject() && (*audio)["codecs"].isArray()) {
    for (const Json::Value& name : (*audio)["codecs"]) {
      if (name.isString()) config.audioCodecs.push_back(name.asString());
    }
  }

  const Json::Value* video = Member(document_, "video");
  if (video == nullptr || !video->isObject() || !(*video)["codecs"].isArray()) return false;
  for (const Json::Value& name : (*video)["codecs"]) {
    if (name.isString()) config.videoCodecs.push_back(name.asString());
  }

  // The limits are optional one by one: a bad "fps" becomes 0 without affecting the width or
  // height, and a missing "cap" leaves the four at 0.
  unsigned width = 0, height = 0, fps = 0;
  int cmpl = 0;
  const Json::Value& cap = (*video)["cap"];
  if (cap.isObject()) {
    if (!readUint(cap["width"], width)) width = 0;
    if (!readUint(cap["height"], height)) height = 0;
    if (!readUint(cap["fps"], fps)) fps = 0;
    if (!readInt(cap["cmpl"], cmpl)) cmpl = 0;
  }
  // Keeps -16 to -1 only: -5 stays -5, while -17 and 3 both become 0.
  if (cmpl < kMinComplexity || cmpl > -1) cmpl = 0;
  config.width = width;
  config.height = height;
  config.fps = fps;
  config.cmpl = cmpl;
  return true;
}

bool SignalingDataReader::ReadMinimalBandwithMode(bool& on) const {
  const Json::Value* v = Member(document_, "mbm");
  unsigned value = 0;
  if (v == nullptr || !readUint(*v, value)) return false;
  // The writer sends 1 or 0, but any non-zero number switches the mode on.
  on = value != 0;
  return true;
}

// The return value says whether a number was present, the output whether it means enabled. So 2
// gives true and enabled, 0 or 1 gives true and disabled, and a missing member gives false and
// disabled.
bool SignalingDataReader::ReadFastConnectEnabled(bool& enabled) const {
  enabled = false;
  const Json::Value* v = Member(document_, "fast_connect");
  int value = 0;
  if (v == nullptr || !readInt(*v, value)) return false;
  enabled = value == kFastConnectEnabled;
  return true;
}

bool SignalingDataReader::ReadJitterBufferFlags(unsigned& flags) const {
  const Json::Value* v = Member(document_, "jb_flags");
  if (v != nullptr && readUint(*v, flags)) return true;
  // Unlike ReadTag or ReadTimeoutSec, a failed read resets the output, so a caller that ignores
  // the result gets 0 rather than a stale value.
  flags = 0;
  return false;
}

bool SignalingDataReader::ReadZrtpHelloHash(std::string& hash) const {
  const Json::Value* v = Member(document_, "zrtp-hash");
  if (v != nullptr && readString(*v, hash)) return true;
  hash.clear();
  return false;
}

// Returns true once a non-empty array is found, even if every element turns out unusable, so the
// caller may receive an empty vector with true. On false the vector keeps its earlier contents,
// because the clear comes after the check.
bool SignalingDataReader::ReadIceCandidates(std::vector<cricket::Candidate>& candidates) const {
  const Json::Value* list = Member(document_, "candidate");
  if (list == nullptr || !list->isArray() || list->empty()) return false;
  candidates.clear();
  for (const Json::Value& element : *list) {
    if (!element.isObject()) continue;
    cricket::Candidate candidate;
    // The jsoncpp conversions report a value they cannot represent by throwing. Catching inside
    // the loop costs that one candidate and lets the rest of the list through.
    try {
      if (!ReadCandidate(element, &candidate)) continue;
    } catch (const std::exception&) {
      continue;
    }
    candidates.push_back(candidate);
  }
  return true;
}

// An absent, null or empty list is a success that adds no peers, as in a call between two parties.
// Entries are merged into the map without clearing it first, and a later entry with the same email
// replaces the earlier one.
bool SignalingDataReader::ReadConfParticipants(ConfPeers& peers) const {
  const Json::Value* list = Member(document_, "peerList");
  if (list == nullptr || list->empty()) return true;
  if (!list->isArray()) return false;
  for (const Json::Value& element : *list) {
    // In contrast to ReadIceCandidates, one bad element fails the whole list; peers stored before
    // it remain in the map.
    if (!element.isObject()) return false;
    ConfPeerInfo peer;
    if (!readString(element["email"], peer.email) || !readString(element["invited_by"], peer.invitedBy) ||
        !readBool(element["confirmed"], peer.confirmed)) {
      return false;
    }
    if (peer.confirmed) {
      if (!readBool(element["support_conf"], peer.supportConf) || !readBool(element["audio"], peer.audio) ||
          !readBool(element["video"], peer.video)) {
        return false;
      }
    }
    peers[peer.email] = peer;
  }
  return true;
}

// ---- one-call readers ----

bool ReadAcceptSignalingData(const std::string& text, unsigned& timeoutSec) {
  // Each of these wrappers parses the text again. To take several members from one text, build a
  // single reader and query it, as ReadInviteSignalingData does.
  return SignalingDataReader(text).ReadTimeoutSec(timeoutSec);
}

bool ReadDeclineSignalingData(const std::string& text, bool& alreadyInvited) {
  return SignalingDataReader(text).ReadAlreadyInvited(alreadyInvited);
}

bool ReadConfAddMe(const std::string& text, bool& audio, bool& video, unsigned& timeoutSec) {
  return SignalingDataReader(text).ReadConfAddMe(audio, video, timeoutSec);
}

bool ReadConfRemovePeer(const std::string& text, std::string& email) {
  return SignalingDataReader(text).ReadConfRemovePeer(email);
}

bool ReadConfAcceptedPeer(const std::string& text, std::string& email, bool& audio, bool& video, bool& supportConf,
                          unsigned& timeoutSec) {
  return SignalingDataReader(text).ReadConfAcceptedPeer(email, audio, video, supportConf, timeoutSec);
}

bool ReadConfInvitedPeer(const std::string& text, std::string& email, unsigned& timeoutSec, bool& video) {
  return SignalingDataReader(text).ReadConfInvitedPeer(email, timeoutSec, video);
}

bool ReadInviteSignalingData(const std::string& text, ConfPeers& peers, unsigned& timeoutSec, bool& fastConnect) {
  const SignalingDataReader reader(text);
  // Set before the first return so that the flag is defined on failure too.
  fastConnect = false;
  // The timeout is required and checked first: without it the caller gets 60 seconds and false,
  // and the participants are not read.
  if (!reader.ReadTimeoutSec(timeoutSec)) {
    timeoutSec = kDefaultInviteTimeoutSec;
    return false;
  }
  if (!reader.ReadConfParticipants(peers)) return false;
  // The outcome is ignored because the member is optional; the getter sets the flag to false when
  // it is absent.
  reader.ReadFastConnectEnabled(fastConnect);
  return true;
}

}  // namespace voip2
