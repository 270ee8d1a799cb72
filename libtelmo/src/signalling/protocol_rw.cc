#include "signalling/protocol_rw.h"

#include "signalling/native_protocol.h"

namespace voip2 {

bool lorrowMessageLT(const ProtocolReaderResult* a, const ProtocolReaderResult* b) { return a->seqNum < b->seqNum; }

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
    case AccountType_Native:
      return new NativeProtocolWriter(connection, account);
    default:
      // The web and binary families register here once they exist.
      return nullptr;
  }
}

bool ProtocolReader::Read_Message(int accountType, int incomingKind, const char* data, unsigned length,
                                  const char* extra, ProtocolReaderResults& results, std::string& sessionId) {
  switch (accountType) {
    case AccountType_Native:
      return NativeReader::Read_Message(incomingKind, data, length, results);
    default:
      return false;
  }
}

}  // namespace voip2
