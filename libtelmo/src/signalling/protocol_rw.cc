#include "signalling/protocol_rw.h"

#include <string_view>

#include "config/config.h"
#include "log/engine_log.h"
#include "signalling/fennet_protocol.h"
#include "signalling/lorrow_protocol.h"
#include "signalling/native_protocol.h"
#include "signalling/push_rw.h"
#include "signalling/tarn_protocol.h"

namespace voip2 {

bool lorrowMessageLT(const ProtocolReaderResult* a, const ProtocolReaderResult* b) { return a->seqNum < b->seqNum; }

void HttpHash::GetEncodedString(std::string& out) const {
  static const char kHex[] = "0123456789ABCDEF";
  bool first = true;
  for (const auto& [key, value] : *this) {
    if (!first) out += '&';
    first = false;
    out += key;
    out += '=';
    for (const char c : value) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if (byte == 0) break;
      if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
          std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
        out += c;
      } else if (byte == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0f];
      }
    }
  }
}

std::string JoinAddressList(const std::vector<std::string>& list) {
  std::string text;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) text += ';';
    text += list[i];
  }
  return text;
}

std::vector<std::string> SplitAddressList(const std::string& text) {
  std::vector<std::string> list;
  if (text.empty()) return list;
  size_t from = 0;
  for (;;) {
    const size_t semi = text.find(';', from);
    if (semi == std::string::npos) {
      list.push_back(text.substr(from));
      return list;
    }
    list.push_back(text.substr(from, semi - from));
    from = semi + 1;
  }
}

bool IsGroupChatPeer(const std::string& peer, const std::string& suffix) {
  if (suffix.size() < 2 || suffix[0] != '@') return false;
  return peer.find(suffix) != std::string::npos;
}

bool IsGroupChatPeer(const std::string& peer) {
  return IsGroupChatPeer(peer, config::current()->callGroupChatSuffix.value());
}

ProtocolWriter::ProtocolWriter(VoipConnectionInt& connection, const std::string& account)
    : connection_(connection), account_(account) {}

ProtocolWriter::~ProtocolWriter() = default;

void ProtocolWriter::Send(const std::string& peer, const im::SessionGuid& guid, VoipOutgoingMsg type,
                          const std::string& bytes, bool lastMsg) const {
  connection_.SendVoipMsgInt(account_, peer, guid, type, bytes.empty() ? nullptr : bytes.data(),
                             static_cast<unsigned>(bytes.size()), lastMsg);
}

ProtocolWriter* ProtocolWriter::CreateProtocolWriter(int accountType, VoipConnectionInt& connection,
                                                     const std::string& account) {
  switch (accountType) {
    case AccountType_Lorrow:
      return new LorrowProtocolWriter(connection, account);
    case AccountType_Tarn:
      return new TarnProtocolWriter(connection, account);
    case AccountType_Native:
      return new NativeProtocolWriter(connection, account);
    case AccountType_Fennet:
      return new FennetProtocolWriter(connection, account);
    default:
      return nullptr;
  }
}

const char kNamesNoPeer[] = "it names no peer";

bool NamesItsSender(int type) {
  return type != ProtocolReaderResult::kAllocated && type != ProtocolReaderResult::kIceServer;
}

bool RefuseNamelessRecord(const char* reader, int type, const std::string& peer) {
  if (!NamesItsSender(type) || !peer.empty()) return false;
  TLOG(LS_WARNING) << reader << " record of type " << type << " refused: " << kNamesNoPeer;
  return true;
}

bool ProtocolReader::Read_Message(int accountType, int incomingKind, const char* data, unsigned length,
                                  const char* extra, ProtocolReaderResults& results, std::string& sessionId) {
  if (data == nullptr) length = 0;
  switch (accountType) {
    case AccountType_Lorrow:
      return LorrowReader::Read_Message(incomingKind, data, length, extra, results, sessionId);
    case AccountType_Tarn:
      return TarnReader::Read_Message(incomingKind, data, length, extra, results);
    case AccountType_Native:
      return NativeReader::Read_Message(incomingKind, data, length, results);
    case AccountType_Fennet:
      return FennetReader::Read_Message(incomingKind, data, length, extra, results);
    default:
      return false;
  }
}

bool ProtocolReader::Read_Push(const char* data, unsigned length, ProtocolReaderResult& result) {
  if (data == nullptr || length == 0) return false;
  return ReadPush(std::string(data, length), result);
}

}  // namespace voip2
