// signalling_tool: writes and reads the signalling formats.
//
//   native-write, lorrow-write, tarn-write or fennet-write
//       TYPE --peer P --guid HEX [--video true|false] [--data TEXT]
//                [--busy] [--account A] [--pstn]
//       TYPE: alloc, invite, decline, accept, transport. Prints the message
//       bytes exactly as handed to the engine; kind, last-message flag and
//       length go to stderr as one JSON line.
//   native-read            message bytes on stdin; prints the decoded records.
//   guid --from-string T | --chat ID | --random N
//   relay TEXT USER PASS   prints the relay server entries.
//   sd-write               a JSON description of writer calls on stdin;
//                          prints the signalling-data text.
//   sd-read                signalling-data text on stdin; prints every getter.
//   push-write             a web invite event on stdin; prints its compact
//                          push (exit status 1 when it makes none).
#include <json/value.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "signalling/json_text.h"
#include "signalling/native_protocol.h"
#include "signalling/protocol_rw.h"
#include "signalling/push_rw.h"
#include "signalling/relay_config.h"
#include "signalling/session_guid.h"
#include "signalling/signaling_data.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: signalling_tool native-write TYPE --peer P --guid HEX [--video B] [--data T] [--busy]\n"
               "       signalling_tool native-read < message\n"
               "       signalling_tool guid --from-string T | --chat ID | --random N\n"
               "       signalling_tool relay TEXT USER PASS\n"
               "       signalling_tool sd-write < calls.json\n"
               "       signalling_tool sd-read < data\n"
               "       signalling_tool push-write < event.json\n");
  return 2;
}

std::string ReadStdin() {
  std::cin >> std::noskipws;
  return std::string(std::istream_iterator<char>(std::cin), std::istream_iterator<char>());
}

void Print(const Json::Value& value) { std::cout << voip2::WriteCompactJson(value); }

Json::Value StringList(const std::vector<std::string>& list) {
  Json::Value out(Json::arrayValue);
  for (const std::string& s : list) out.append(s);
  return out;
}

// Captures what a writer hands to the engine.
class Capture : public voip2::VoipConnectionInt {
 public:
  void SendVoipMsgInt(const std::string& account, const std::string& peer, const im::SessionGuid& guid,
                      voip2::VoipOutgoingMsg type, const char* data, unsigned length, bool lastMsg) override {
    ++calls;
    meta["account"] = account;
    meta["peer"] = peer;
    meta["guid"] = guid.ToString();
    meta["kind"] = static_cast<int>(type);
    meta["last"] = lastMsg;
    meta["length"] = length;
    bytes.assign(data != nullptr ? data : "", length);
  }
  int calls = 0;
  Json::Value meta;
  std::string bytes;
};

int Write(int argc, char** argv, voip2::AccountType family) {
  if (argc < 1) return Usage();
  const std::string type = argv[0];
  std::string peer, account = "me", data;
  im::SessionGuid guid;
  bool video = false, busy = false, pstn = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--peer" && has_value) {
      peer = argv[++i];
    } else if (arg == "--account" && has_value) {
      account = argv[++i];
    } else if (arg == "--guid" && has_value) {
      if (!guid.FromString(argv[++i])) {
        std::fprintf(stderr, "bad guid\n");
        return 2;
      }
    } else if (arg == "--video" && has_value) {
      video = std::strcmp(argv[++i], "true") == 0;
    } else if (arg == "--data" && has_value) {
      data = argv[++i];
    } else if (arg == "--busy") {
      busy = true;
    } else if (arg == "--pstn") {
      pstn = true;
    } else {
      return Usage();
    }
  }
  Capture capture;
  std::unique_ptr<voip2::ProtocolWriter> writer(
      voip2::ProtocolWriter::CreateProtocolWriter(family, capture, account));
  if (type == "alloc") {
    writer->Send_SessionAlloc(peer, guid, pstn);
  } else if (type == "invite") {
    writer->Send_SessionInvite(peer, guid, data, im::SessionAllocPrms(), video);
  } else if (type == "decline") {
    writer->Send_SessionDecline(peer, guid, data, busy);
  } else if (type == "accept") {
    writer->Send_SessionAccept(peer, guid, data, video);
  } else if (type == "transport") {
    writer->Send_TransportMsg(peer, guid, data);
  } else {
    return Usage();
  }
  capture.meta["calls"] = capture.calls;
  std::cerr << voip2::WriteCompactJson(capture.meta);
  std::cout << capture.bytes;
  return 0;
}

int NativeRead() {
  const std::string input = ReadStdin();
  voip2::ProtocolReaderResults results;
  std::string session_id;
  const bool ok = voip2::ProtocolReader::Read_Message(voip2::AccountType_Native, voip2::VoipIncomingMsg_Native,
                                                      input.data(), static_cast<unsigned>(input.size()), nullptr,
                                                      results, session_id);
  Json::Value out(Json::objectValue);
  out["ok"] = ok;
  out["records"] = Json::Value(Json::arrayValue);
  for (voip2::ProtocolReaderResult* r : results) {
    Json::Value rec(Json::objectValue);
    rec["type"] = r->type;
    rec["peer"] = r->peer;
    rec["guid"] = r->guid.ToString();
    rec["video"] = r->video;
    rec["signalingData"] = r->signalingData;
    rec["declineEx"] = r->declineEx;
    rec["allocGuid"] = r->allocPrms.guid.ToString();
    rec["stun"] = StringList(r->allocPrms.stunAddresses);
    rec["udpRelays"] = StringList(r->allocPrms.udpRelayAddresses);
    rec["tcpRelays"] = StringList(r->allocPrms.tcpRelayAddresses);
    rec["iceUsername"] = r->allocPrms.iceUsername;
    rec["iceCredential"] = r->allocPrms.iceCredential;
    out["records"].append(rec);
    delete r;
  }
  Print(out);
  return 0;
}

int Guid(int argc, char** argv) {
  if (argc != 2) return Usage();
  const std::string mode = argv[0];
  Json::Value out(Json::objectValue);
  im::SessionGuid guid;
  if (mode == "--from-string") {
    out["ok"] = guid.FromString(argv[1]);
  } else if (mode == "--chat") {
    guid.FromChatId(argv[1]);
  } else if (mode == "--random") {
    Json::Value list(Json::arrayValue);
    const long n = std::strtol(argv[1], nullptr, 10);
    for (long i = 0; i < n && i < 100000; ++i) {
      im::SessionGuid g;
      g.SetRandomSessionGuid();
      list.append(g.ToString());
    }
    out["random"] = list;
  } else {
    return Usage();
  }
  out["hex"] = guid.ToString();
  out["zero"] = guid.IsGuidZero();
  Print(out);
  return 0;
}

int Relay(int argc, char** argv) {
  if (argc != 3) return Usage();
  Json::Value out(Json::arrayValue);
  for (const cricket::RelayServerConfig& entry : voip2::ParseRelayConfigStringVeld(argv[0], argv[1], argv[2])) {
    Json::Value e(Json::objectValue);
    e["username"] = entry.credentials.username;
    e["password"] = entry.credentials.password;
    e["ports"] = Json::Value(Json::arrayValue);
    for (const cricket::ProtocolAddress& p : entry.ports) {
      Json::Value a(Json::objectValue);
      a["proto"] = static_cast<int>(p.proto);
      a["host"] = p.address.hostname();
      a["ip"] = p.address.ip() != 0 ? talk_base::SocketAddress::IPToString(p.address.ip()) : "";
      a["port"] = p.address.port();
      e["ports"].append(a);
    }
    out.append(e);
  }
  Print(out);
  return 0;
}

bool Bool(const Json::Value& v, const char* key) { return v.isObject() && v[key].isBool() && v[key].asBool(); }
unsigned UInt(const Json::Value& v, const char* key) { return v.isObject() && v[key].isUInt() ? v[key].asUInt() : 0; }
std::string Text(const Json::Value& v, const char* key) {
  return v.isObject() && v[key].isString() ? v[key].asString() : std::string();
}
std::vector<std::string> Texts(const Json::Value& v, const char* key) {
  std::vector<std::string> out;
  if (v.isObject() && v[key].isArray()) {
    for (const Json::Value& s : v[key]) {
      if (s.isString()) out.push_back(s.asString());
    }
  }
  return out;
}

int SdWrite() {
  const std::string input = ReadStdin();
  Json::Value calls;
  if (!voip2::ParseJson(input.data(), input.data() + input.size(), &calls) || !calls.isObject()) {
    std::fprintf(stderr, "sd-write: input is not a JSON object\n");
    return 2;
  }
  std::unique_ptr<voip2::SignalingDataWriter> writer(calls.isMember("base")
                                                         ? new voip2::SignalingDataWriter(Text(calls, "base"))
                                                         : new voip2::SignalingDataWriter());
  if (calls.isMember("tag")) writer->WriteTag(Text(calls, "tag"));
  if (calls.isMember("already_invited")) writer->WriteAlreadyInvited(Bool(calls, "already_invited"));
  if (calls.isMember("timeoutSec")) writer->WriteTimeoutSec(UInt(calls, "timeoutSec"));
  if (calls.isMember("confGUID")) {
    im::ConfGuid guid;
    guid.FromString(Text(calls, "confGUID"));
    writer->WriteConfGuid(guid);
  }
  if (calls.isMember("peerList")) {
    std::vector<voip2::ConfPeerInfo> peers;
    for (const Json::Value& p : calls["peerList"]) {
      voip2::ConfPeerInfo info;
      info.email = Text(p, "email");
      info.supportConf = Bool(p, "supportConf");
      info.audio = Bool(p, "audio");
      info.video = Bool(p, "video");
      info.confirmed = Bool(p, "confirmed");
      info.invitedBy = Text(p, "invitedBy");
      peers.push_back(info);
    }
    writer->WriteConfParticipants(peers);
  }
  const Json::Value& addMe = calls["addMe"];
  if (addMe.isObject()) writer->WriteConfAddMe(Bool(addMe, "audio"), Bool(addMe, "video"), UInt(addMe, "timeoutSec"));
  if (calls.isMember("removePeer")) writer->WriteConfRemovePeer(Text(calls, "removePeer"));
  const Json::Value& accepted = calls["acceptedPeer"];
  if (accepted.isObject()) {
    writer->WriteConfAcceptedPeer(Text(accepted, "email"), Bool(accepted, "audio"), Bool(accepted, "video"),
                                  Bool(accepted, "supportConf"), UInt(accepted, "timeoutSec"));
  }
  const Json::Value& invited = calls["invitedPeer"];
  if (invited.isObject()) {
    writer->WriteConfInvitedPeer(Text(invited, "email"), UInt(invited, "timeoutSec"), Bool(invited, "video"));
  }
  // "candidates" may be given several times as a list of batches.
  for (const Json::Value& batch : calls["candidateBatches"]) {
    std::vector<cricket::Candidate> list;
    for (const Json::Value& c : batch) {
      cricket::Candidate cand;
      cand.set_name(Text(c, "name"));
      cand.set_protocol(Text(c, "proto"));
      cand.set_address(talk_base::SocketAddress(Text(c, "ip"), static_cast<uint16_t>(UInt(c, "port"))));
      cand.set_preference(c["priority"].isNumeric() ? c["priority"].asFloat() : 0.0f);
      cand.set_type(Text(c, "type"));
      cand.set_username(Text(c, "username"));
      cand.set_password(Text(c, "password"));
      cand.set_network_name(Text(c, "network_name"));
      cand.set_generation(UInt(c, "generation"));
      list.push_back(cand);
    }
    writer->WriteIceCandidates(list);
  }
  if (calls.isMember("useragentState")) writer->WriteUseragentState(UInt(calls, "useragentState"));
  const Json::Value& info = calls["useragentInfo"];
  if (info.isObject()) writer->WriteUseragentInfo(Text(info, "voip_ver"), Text(info, "ua_ver"), UInt(info, "caps"));
  const Json::Value& codecs = calls["codecs"];
  if (codecs.isObject()) {
    voip2::CodecsConfig config;
    config.audioCodecs = Texts(codecs, "audio");
    config.videoCodecs = Texts(codecs, "video");
    config.width = UInt(codecs, "width");
    config.height = UInt(codecs, "height");
    config.fps = UInt(codecs, "fps");
    config.cmpl = codecs["cmpl"].isInt() ? codecs["cmpl"].asInt() : 0;
    writer->WriteCodecsConfig(config);
  }
  if (calls.isMember("mbm")) writer->WriteMinimalBandwithMode(Bool(calls, "mbm"));
  if (calls.isMember("fast_connect")) writer->WriteFastConnectEnabled(Bool(calls, "fast_connect"));
  if (calls.isMember("jb_flags")) writer->WriteJitterBufferFlags(UInt(calls, "jb_flags"));
  if (calls.isMember("zrtp-hash")) writer->WriteZrtpHelloHash(Text(calls, "zrtp-hash"));
  std::cout << writer->Serialize();
  return 0;
}

Json::Value Got(bool ok) {
  Json::Value v(Json::objectValue);
  v["ok"] = ok;
  return v;
}

int SdRead() {
  const std::string text = ReadStdin();
  const voip2::SignalingDataReader reader(text);
  Json::Value out(Json::objectValue);
  {
    std::string s;
    Json::Value v = Got(reader.ReadTag(s));
    v["value"] = s;
    out["tag"] = v;
  }
  {
    bool b = false;
    Json::Value v = Got(reader.ReadAlreadyInvited(b));
    v["value"] = b;
    out["already_invited"] = v;
  }
  {
    unsigned n = 0;
    Json::Value v = Got(reader.ReadTimeoutSec(n));
    v["value"] = n;
    out["timeoutSec"] = v;
  }
  {
    im::ConfGuid g;
    Json::Value v = Got(reader.ReadConfGuid(g));
    v["value"] = g.ToString();
    out["confGUID"] = v;
  }
  {
    voip2::ConfPeers peers;
    Json::Value v = Got(reader.ReadConfParticipants(peers));
    v["value"] = Json::Value(Json::objectValue);
    for (const auto& p : peers) {
      Json::Value e(Json::objectValue);
      e["email"] = p.second.email;
      e["supportConf"] = p.second.supportConf;
      e["audio"] = p.second.audio;
      e["video"] = p.second.video;
      e["confirmed"] = p.second.confirmed;
      e["invitedBy"] = p.second.invitedBy;
      v["value"][p.first] = e;
    }
    out["peerList"] = v;
  }
  {
    bool audio = false, video = false;
    unsigned t = 0;
    Json::Value v = Got(reader.ReadConfAddMe(audio, video, t));
    v["audio"] = audio;
    v["video"] = video;
    v["timeoutSec"] = t;
    out["addMe"] = v;
  }
  {
    std::string email;
    Json::Value v = Got(reader.ReadConfRemovePeer(email));
    v["email"] = email;
    out["removePeer"] = v;
  }
  {
    std::string email;
    bool audio = false, video = false, support = false;
    unsigned t = 0;
    Json::Value v = Got(reader.ReadConfAcceptedPeer(email, audio, video, support, t));
    v["email"] = email;
    v["audio"] = audio;
    v["video"] = video;
    v["supportConf"] = support;
    v["timeoutSec"] = t;
    out["acceptedPeer"] = v;
  }
  {
    std::string email;
    unsigned t = 0;
    bool video = false;
    Json::Value v = Got(reader.ReadConfInvitedPeer(email, t, video));
    v["email"] = email;
    v["timeoutSec"] = t;
    v["video"] = video;
    out["invitedPeer"] = v;
  }
  {
    std::vector<cricket::Candidate> list;
    Json::Value v = Got(reader.ReadIceCandidates(list));
    v["value"] = Json::Value(Json::arrayValue);
    for (const cricket::Candidate& c : list) {
      Json::Value e(Json::objectValue);
      e["name"] = c.name();
      e["proto"] = c.protocol();
      e["ip"] = c.address().IPAsString();
      e["port"] = c.address().port();
      e["priority"] = static_cast<double>(c.preference());
      e["type"] = c.type();
      e["username"] = c.username();
      e["password"] = c.password();
      e["network_name"] = c.network_name();
      e["generation"] = c.generation();
      v["value"].append(e);
    }
    out["candidates"] = v;
  }
  {
    unsigned state = 0;
    Json::Value v = Got(reader.ReadUseragentState(state));
    v["value"] = state;
    out["useragentState"] = v;
  }
  {
    std::string voip, ua;
    unsigned caps = 0;
    Json::Value v = Got(reader.ReadUseragentInfo(voip, ua, caps));
    v["voip_ver"] = voip;
    v["ua_ver"] = ua;
    v["caps"] = caps;
    out["useragentInfo"] = v;
  }
  {
    voip2::CodecsConfig config;
    Json::Value v = Got(reader.ReadCodecsConfig(config));
    v["audio"] = StringList(config.audioCodecs);
    v["video"] = StringList(config.videoCodecs);
    v["width"] = config.width;
    v["height"] = config.height;
    v["fps"] = config.fps;
    v["cmpl"] = config.cmpl;
    out["codecs"] = v;
  }
  {
    bool on = false;
    Json::Value v = Got(reader.ReadMinimalBandwithMode(on));
    v["value"] = on;
    out["mbm"] = v;
  }
  {
    bool on = true;
    Json::Value v = Got(reader.ReadFastConnectEnabled(on));
    v["value"] = on;
    out["fast_connect"] = v;
  }
  {
    unsigned flags = 12345;
    Json::Value v = Got(reader.ReadJitterBufferFlags(flags));
    v["value"] = flags;
    out["jb_flags"] = v;
  }
  {
    std::string hash = "unchanged";
    Json::Value v = Got(reader.ReadZrtpHelloHash(hash));
    v["value"] = hash;
    out["zrtp-hash"] = v;
  }
  {
    voip2::ConfPeers peers;
    unsigned t = 0;
    bool fast = true;
    Json::Value v = Got(voip2::ReadInviteSignalingData(text, peers, t, fast));
    v["timeoutSec"] = t;
    v["fastConnect"] = fast;
    v["peers"] = static_cast<unsigned>(peers.size());
    out["invite"] = v;
  }
  Print(out);
  return 0;
}

}  // namespace

int PushWrite() {
  const std::string event = ReadStdin();
  std::vector<char> out(1 << 16);
  unsigned capacity = static_cast<unsigned>(out.size());
  const unsigned n = voip2::InviteToPush(event.c_str(), out.data(), capacity);
  if (n == 0) return 1;
  std::cout.write(out.data(), n);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "native-write") return Write(argc - 2, argv + 2, voip2::AccountType_Native);
  if (command == "lorrow-write") return Write(argc - 2, argv + 2, voip2::AccountType_Lorrow);
  if (command == "tarn-write") return Write(argc - 2, argv + 2, voip2::AccountType_Tarn);
  if (command == "fennet-write") return Write(argc - 2, argv + 2, voip2::AccountType_Fennet);
  if (command == "native-read") return NativeRead();
  if (command == "guid") return Guid(argc - 2, argv + 2);
  if (command == "relay") return Relay(argc - 2, argv + 2);
  if (command == "sd-write") return SdWrite();
  if (command == "sd-read") return SdRead();
  if (command == "push-write") return PushWrite();
  return Usage();
}
