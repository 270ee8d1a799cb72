// The native JSON signalling of the plug-in's own page (account type 2):
// every message is one JSON object sent and received with kind 30, and
// "user_id" always names the other party.
#ifndef LIBTELMO_SIGNALLING_NATIVE_PROTOCOL_H_
#define LIBTELMO_SIGNALLING_NATIVE_PROTOCOL_H_

#include <string>

#include "signalling/json_response_reader.h"
#include "signalling/protocol_rw.h"

namespace voip2 {

class NativeProtocolWriter : public ProtocolWriter {
 public:
  NativeProtocolWriter(VoipConnectionInt& connection, const std::string& account);

  // Asks the page for an ICE server configuration; the PSTN flag means
  // nothing to this family.
  void Send_SessionAlloc(const std::string& peer, const im::SessionGuid& guid, bool pstn) const override;
  // No server lists travel in native messages: `allocPrms` is not sent.
  void Send_SessionInvite(const std::string& peer, const im::SessionGuid& guid, const std::string& signalingData,
                          const im::SessionAllocPrms& allocPrms, bool video) const override;
  void Send_SessionDecline(const std::string& peer, const im::SessionGuid& guid, const std::string& signalingData,
                           bool busy) const override;
  void Send_SessionAccept(const std::string& peer, const im::SessionGuid& guid, const std::string& signalingData,
                          bool video) const override;
  void Send_TransportMsg(const std::string& peer, const im::SessionGuid& guid,
                         const std::string& signalingData) const override;
};

class NativeReader {
 public:
  // One JSON object, or an array of them. The kind is not looked at. True
  // when a single message decoded, or for any non-empty array.
  static bool Read_Message(int incomingKind, const char* data, unsigned length, ProtocolReaderResults& results);

  // Decodes one message object into `result`.
  static bool read_singleMessage(const im::JsonResponseReader& message, ProtocolReaderResult& result);

 private:
  // "ice_servers" of an "ice_configuration" into `prms`.
  static bool read_iceServers(const im::JsonResponseReader& message, im::SessionAllocPrms& prms);
};

}  // namespace voip2

#endif  // LIBTELMO_SIGNALLING_NATIVE_PROTOCOL_H_
