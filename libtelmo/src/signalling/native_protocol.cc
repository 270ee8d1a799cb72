#include "signalling/native_protocol.h"

#include <json/value.h>

#include <memory>
#include <vector>

#include "signalling/json_text.h"

namespace voip2 {
namespace {

Json::Value Envelope(const char* type, const std::string& peer) {
  Json::Value message(Json::objectValue);
  message["type"] = type;
  message["user_id"] = peer;
  return message;
}

Json::Value SessionMessage(const char* type, const std::string& peer, const im::SessionGuid& guid,
                           const std::string& signalingData) {
  Json::Value message = Envelope(type, peer);
  message["sessionGuid"] = guid.ToString();
  message["signaling_data"] = signalingData;
  return message;
}

struct IceUrl {
  std::string scheme;
  std::string address;
  std::string transport;
};

// scheme ":" address ["?" key "=" value]. Only a "transport" key means
// anything; the value runs to the end of the text ("&" included).
bool ParseIceUrl(const std::string& url, IceUrl* out) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  out->scheme = url.substr(0, colon);
  const size_t query = url.find('?', colon + 1);
  if (query == std::string::npos) {
    out->address = url.substr(colon + 1);
    out->transport.clear();
    return true;
  }
  out->address = url.substr(colon + 1, query - colon - 1);
  out->transport.clear();
  if (query + 1 >= url.size()) return true;
  const size_t equals = url.find('=', query + 1);
  if (equals == std::string::npos) return true;
  if (equals + 1 == url.size()) return false;
  if (url.compare(query + 1, equals - query - 1, "transport") == 0) out->transport = url.substr(equals + 1);
  return true;
}

}  // namespace

NativeProtocolWriter::NativeProtocolWriter(VoipConnectionInt& connection, const std::string& account)
    : ProtocolWriter(connection, account) {}

void NativeProtocolWriter::Send_SessionAlloc(const std::string& peer, const im::SessionGuid& guid,
                                             bool pstn) const {
  Json::Value message = Envelope("ice_config_request", peer);
  if (!guid.IsGuidZero()) message["sessionGuid"] = guid.ToString();
  Send(peer, guid, VoipOutgoingMsg_Native, WriteCompactJson(message), false);
}

void NativeProtocolWriter::Send_SessionInvite(const std::string& peer, const im::SessionGuid& guid,
                                              const std::string& signalingData,
                                              const im::SessionAllocPrms& allocPrms, bool video) const {
  Json::Value message = SessionMessage("invite", peer, guid, signalingData);
  message["video"] = video;
  Send(peer, guid, VoipOutgoingMsg_Native, WriteCompactJson(message), false);
}

void NativeProtocolWriter::Send_SessionDecline(const std::string& peer, const im::SessionGuid& guid,
                                               const std::string& signalingData, bool busy) const {
  Json::Value message = SessionMessage("decline", peer, guid, signalingData);
  if (busy) message["subtype"] = "busy";
  Send(peer, guid, VoipOutgoingMsg_Native, WriteCompactJson(message), true);
}

void NativeProtocolWriter::Send_SessionAccept(const std::string& peer, const im::SessionGuid& guid,
                                              const std::string& signalingData, bool video) const {
  Json::Value message = SessionMessage("accept", peer, guid, signalingData);
  message["video"] = video;
  Send(peer, guid, VoipOutgoingMsg_Native, WriteCompactJson(message), false);
}

void NativeProtocolWriter::Send_TransportMsg(const std::string& peer, const im::SessionGuid& guid,
                                             const std::string& signalingData) const {
  Send(peer, guid, VoipOutgoingMsg_Native, WriteCompactJson(SessionMessage("transport_msg", peer, guid, signalingData)),
       false);
}

bool NativeReader::Read_Message(int incomingKind, const char* data, unsigned length,
                                ProtocolReaderResults& results) {
  if (data == nullptr || length == 0) return false;
  im::JsonResponseReader document;
  if (!document.Init(data, data + length)) return false;

  const unsigned count = document.GetArraySize();
  if (count > 0) {
    for (unsigned i = 0; i < count; ++i) {
      const im::JsonResponseReader element(*document.GetArrayItem(i));
      auto record = std::make_unique<ProtocolReaderResult>();
      if (read_singleMessage(element, *record) && !RefuseNamelessRecord("native", record->type, record->peer))
        results.push_back(record.release());
    }
    return true;
  }

  auto record = std::make_unique<ProtocolReaderResult>();
  if (!read_singleMessage(document, *record) || RefuseNamelessRecord("native", record->type, record->peer))
    return false;
  results.push_back(record.release());
  return true;
}

bool NativeReader::read_singleMessage(const im::JsonResponseReader& message, ProtocolReaderResult& result) {
  std::string type;
  if (!message.ReadString("type", type)) return false;
  std::string subtype;
  if (!message.ReadString("subtype", subtype)) subtype.clear();

  if (type == "invite") {
    result.type = ProtocolReaderResult::kIncomingOffer;
  } else if (type == "accept") {
    result.type = ProtocolReaderResult::kOutgoingAccepted;
  } else if (type == "decline") {
    result.type = subtype == "missed" ? ProtocolReaderResult::kMissedCall : ProtocolReaderResult::kDeclined;
    if (subtype == "busy") {
      result.declineEx = ProtocolReaderResult::DeclineEx_Busy;
    } else if (subtype == "handled_by_another_instance") {
      result.declineEx = ProtocolReaderResult::DeclineEx_HandledByAnotherInstance;
    } else {
      result.declineEx = ProtocolReaderResult::DeclineEx_Declined;
    }
  } else if (type == "transport_msg") {
    result.type = ProtocolReaderResult::kTransportMsg;
  } else if (type == "ringing") {
    result.type = ProtocolReaderResult::kRinging;
  } else if (type == "ice_configuration") {
    result.type = ProtocolReaderResult::kIceServer;
  }

  if (!message.ReadString("user_id", result.peer)) return false;
  std::string guid;
  if (!message.ReadString("sessionGuid", guid)) return false;
  result.guid.FromString(guid);
  message.ReadString("signaling_data", result.signalingData);

  if (type == "invite" || type == "accept") {
    if (!message.ReadBool("video", result.video)) return false;
  }
  if (type == "ice_configuration") {
    if (!read_iceServers(message, result.allocPrms)) return false;
    result.allocPrms.guid = result.guid;
  }
  return true;
}

bool NativeReader::read_iceServers(const im::JsonResponseReader& message, im::SessionAllocPrms& prms) {
  std::vector<std::string> stun;
  std::vector<std::string> udpRelays;
  std::vector<std::string> tcpRelays;
  std::string username;
  std::string credential;

  // A configuration without "ice_servers" is an empty server list: the
  // transport then falls back to its default STUN server.
  const Json::Value* servers = nullptr;
  if (message.ReadJsonValue("ice_servers", servers) && servers->isArray()) {
    for (const Json::Value& server : *servers) {
      const im::JsonResponseReader entry(server);
      if (!entry.isPathValid("urls")) continue;
      std::vector<std::string> urls;
      const Json::Value* urlsValue = nullptr;
      entry.ReadJsonValue("urls", urlsValue);
      if (urlsValue->isArray() && urlsValue->size() > 0) {
        if (!entry.ReadStringVector("urls", urls)) continue;
      } else {
        std::string url;
        if (!entry.ReadString("urls", url)) continue;
        urls.push_back(url);
      }

      // Every entry that names URLs replaces the user name, also one that
      // is skipped below for its credential type.
      if (!entry.ReadString("username", username)) username.clear();

      std::string credentialType;
      if (entry.ReadString("credentialType", credentialType) && !credentialType.empty()) {
        if (credentialType != "password") continue;
        if (!entry.ReadString("credential", credential)) continue;
      }

      for (const std::string& url : urls) {
        IceUrl parsed;
        if (!ParseIceUrl(url, &parsed)) continue;
        if (parsed.scheme == "stun") {
          stun.push_back(parsed.address);
        } else if (parsed.scheme == "turn") {
          if (parsed.transport == "udp") {
            udpRelays.push_back(parsed.address);
          } else if (parsed.transport == "tcp") {
            tcpRelays.push_back(parsed.address);
          }
        }
      }
    }
  }

  if ((!udpRelays.empty() || !tcpRelays.empty()) && username.empty() && credential.empty()) return false;
  prms.stunAddresses = stun;
  prms.udpRelayAddresses = udpRelays;
  prms.tcpRelayAddresses = tcpRelays;
  prms.iceUsername = username;
  prms.iceCredential = credential;
  return true;
}

}  // namespace voip2
