// The messenger's web API signalling (account type 0). The writer produces
// the URL-encoded parameters of one API request (kind 0 allocation, kind 1
// message to one peer, kind 2 event to a chat); the reader takes the API's
// answers: allocation replies (kind 1) and fetched event lists (kind 0).
//
// Writers and readers run on the engine worker ("voip.w") only.
#ifndef LIBTELMO_SIGNALLING_LORROW_PROTOCOL_H_
#define LIBTELMO_SIGNALLING_LORROW_PROTOCOL_H_

#include <string>

#include "signalling/json_response_reader.h"
#include "signalling/protocol_rw.h"

namespace voip2 {

// "uuidCapability" of a video call and of an audio-only call.
extern const char kLorrowVideoCapability[];
extern const char kLorrowAudioCapability[];

class LorrowProtocolWriter : public ProtocolWriter {
 public:
  LorrowProtocolWriter(VoipConnectionInt& connection, const std::string& account);

  void Send_SessionAlloc(const std::string& peer, const im::SessionGuid& guid, bool pstn) const override;
  void Send_SessionInvite(const std::string& peer, const im::SessionGuid& guid, const std::string& signalingData,
                          const im::SessionAllocPrms& allocPrms, bool video) const override;
  void Send_SessionDecline(const std::string& peer, const im::SessionGuid& guid, const std::string& signalingData,
                           bool busy) const override;
  void Send_SessionAccept(const std::string& peer, const im::SessionGuid& guid, const std::string& signalingData,
                          bool video) const override;
  void Send_TransportMsg(const std::string& peer, const im::SessionGuid& guid,
                         const std::string& signalingData) const override;

  // The parameters of an allocation request; the Fennet family asks the
  // same way.
  static HttpHash AllocRequest(const std::string& peer, const im::SessionGuid& guid, bool pstn);

 private:
  // "signalling_json", "t" and "version": what every message request holds.
  static HttpHash MessageRequest(const std::string& peer, const std::string& signalingData);
  // Adds the GUID and `subtype` and sends to a single peer (kind 1), or
  // `chatSubtype` to a chat (kind 2).
  void SendToPeerOrChat(const std::string& peer, const im::SessionGuid& guid, HttpHash request, const char* subtype,
                        const char* chatSubtype, bool lastMsg) const;
  void SendRequest(const std::string& peer, const im::SessionGuid& guid, VoipOutgoingMsg kind, const HttpHash& request,
                   bool lastMsg) const;
};

class LorrowReader {
 public:
  // Kind 1: an allocation reply; kind 0: an event list (Read_WebrtcMsg);
  // any other kind: false. `extra` is not used.
  static bool Read_Message(int incomingKind, const char* data, unsigned length, const char* extra,
                           ProtocolReaderResults& results, std::string& sessionId);

  // Appends every call event of the list, then sorts the whole output by
  // sequence number (stable). True when the fetch URL carries "kelsid",
  // whose value then goes to `sessionId`.
  static bool Read_WebrtcMsg(const char* data, unsigned length, ProtocolReaderResults& results,
                             std::string& sessionId);

  static bool Read_SessionAlloc(const char* data, unsigned length, const char* extra, ProtocolReaderResult& result);

  // The "kelsid" query attribute of an http(s) URL.
  static bool FetchSessionId(const std::string& url, std::string& sessionId);
};

// The members of an "INVITE" event: GUID, server lists and capability.
// Stores nothing unless all five are present.
bool ReadLorrowInviteFromEventData(const im::JsonResponseReader& eventData, ProtocolReaderResult& result);

}  // namespace voip2

#endif  // LIBTELMO_SIGNALLING_LORROW_PROTOCOL_H_
