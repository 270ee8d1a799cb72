// The binary protocol of account type 3 (network byte order). Call
// signalling travels as WebRTC packets the service relays (kind 22 out, 21
// in): a sent packet begins with the recipient's id, a delivered one with a
// sender block (the sender's id, two bytes and a list of TLVs to skip).
// Resources are asked for with the web family's URL-encoded parameters
// (kind 20, 21 for a telephone call) and granted with its JSON allocation
// reply (kind 20 in).
//
// Writers and readers run on the engine worker ("voip.w") only.
#ifndef LIBTELMO_SIGNALLING_FENNET_PROTOCOL_H_
#define LIBTELMO_SIGNALLING_FENNET_PROTOCOL_H_

#include <string>

#include "signalling/protocol_rw.h"

namespace voip2 {

// Capability identifiers of a video call and of an audio-only call.
extern const uint8_t WebRtc_Video_Capability[16];
extern const uint8_t WebRtc_Audio_Capability[16];

class FennetProtocolWriter : public ProtocolWriter {
 public:
  // Message kinds of a WebRTC packet.
  enum Kind { kInvite = 1, kAccept = 2, kDecline = 3, kDeclineBusy = 7, kTransport = 8, kHandledElsewhere = 9 };

  FennetProtocolWriter(VoipConnectionInt& connection, const std::string& account);

  void Send_SessionAlloc(const std::string& peer, const im::SessionGuid& guid, bool pstn) const override;
  void Send_SessionInvite(const std::string& peer, const im::SessionGuid& guid, const std::string& signalingData,
                          const im::SessionAllocPrms& allocPrms, bool video) const override;
  void Send_SessionDecline(const std::string& peer, const im::SessionGuid& guid, const std::string& signalingData,
                           bool busy) const override;
  void Send_SessionAccept(const std::string& peer, const im::SessionGuid& guid, const std::string& signalingData,
                          bool video) const override;
  void Send_TransportMsg(const std::string& peer, const im::SessionGuid& guid,
                         const std::string& signalingData) const override;

  // The recipient's id (one length byte), u32 1, the capability and the
  // session GUID. False for an id the length byte cannot carry.
  static bool prepareWebRtcPacket(FennetByteBuffer& out, const std::string& peer, const im::SessionGuid& guid,
                                  bool video);

 private:
  // Writes and sends one packet: the TLVs are (type, value) in type order,
  // empty values left out. A peer id over 255 bytes or a value over 65535
  // bytes cannot be carried: such a packet is refused with a log line and
  // nothing is sent (a cut id could address someone else).
  void SendPacket(const std::string& peer, const im::SessionGuid& guid, bool video, Kind kind,
                  const std::vector<std::pair<uint16_t, std::string>>& tlvs, bool lastMsg) const;
};

class FennetReader {
 public:
  // Kind 20: allocation reply; kind 21: WebRTC packet; other kinds: false.
  static bool Read_Message(int incomingKind, const char* data, unsigned length, const char* extra,
                           ProtocolReaderResults& results);

  static bool Read_WebrtcMsg(const char* data, unsigned length, ProtocolReaderResult& result);
  // The TLVs of an invite: server lists and signalling data.
  static bool Read_Invite(const char* data, unsigned length, ProtocolReaderResult& result);
  // One TLV of type 4.
  static bool Read_SignalingData(const char* data, unsigned length, ProtocolReaderResult& result);
  static bool Read_SessionAlloc(const char* data, unsigned length, const char* extra, ProtocolReaderResult& result);
};

}  // namespace voip2

#endif  // LIBTELMO_SIGNALLING_FENNET_PROTOCOL_H_
