// The binary protocol of account type 1: little-endian u32 numbers, strings
// with a u32 length, lists with a total length and a count. The writer makes
// one packet body per operation (kind 10 allocation, 11 offer, 12
// acknowledgement); incoming packets may still carry the service's 44-byte
// header, which the reader skips (taking the event time from it when marked).
//
// Writers and readers run on the engine worker ("voip.w") only.
#ifndef LIBTELMO_SIGNALLING_TARN_PROTOCOL_H_
#define LIBTELMO_SIGNALLING_TARN_PROTOCOL_H_

#include <string>
#include <vector>

#include "signalling/protocol_rw.h"

namespace voip2 {

class TarnProtocolWriter : public ProtocolWriter {
 public:
  TarnProtocolWriter(VoipConnectionInt& connection, const std::string& account);

  // A telephone call sends u32 9 and the number; any other call no bytes.
  void Send_SessionAlloc(const std::string& peer, const im::SessionGuid& guid, bool pstn) const override;
  void Send_SessionInvite(const std::string& peer, const im::SessionGuid& guid, const std::string& signalingData,
                          const im::SessionAllocPrms& allocPrms, bool video) const override;
  // Status 0 whether busy or not: the family has no busy decline.
  void Send_SessionDecline(const std::string& peer, const im::SessionGuid& guid, const std::string& signalingData,
                           bool busy) const override;
  void Send_SessionAccept(const std::string& peer, const im::SessionGuid& guid, const std::string& signalingData,
                          bool video) const override;
  void Send_TransportMsg(const std::string& peer, const im::SessionGuid& guid,
                         const std::string& signalingData) const override;

  // One kind-12 packet: status true for an accept or a transport message;
  // code 1 or 2 (accept without or with video, also decline) or 3
  // (transport message).
  void Make_mediaAck(const std::string& peer, bool status, const im::SessionGuid& guid, unsigned code,
                     const std::string& signalingData) const;

  // u32 length and the bytes.
  static void WriteString(TarnByteBuffer& out, const std::string& bytes);
  // u32 total length, u32 count, the entries as strings.
  static void WriteComplexLSP(TarnByteBuffer& out, const std::vector<std::string>& entries);
};

class TarnReader {
 public:
  // Kind 10 allocation reply (`extra`: the telephone peer, may be null), 11
  // offer, 12 acknowledgement; any other kind fails.
  static bool Read_Message(int incomingKind, const char* data, unsigned length, const char* extra,
                           ProtocolReaderResults& results);

  // Each fails without reading past the end of `in`.
  static bool ReadU32(TarnByteBuffer& in, uint32_t& value);
  static bool ReadString(TarnByteBuffer& in, std::string& value);
  static bool ReadBytes(TarnByteBuffer& in, std::string& value, size_t count);
  // A list; only its own T bytes are read, and what follows it in `in` is
  // left there.
  static bool ReadComplexLSP(TarnByteBuffer& in, std::vector<std::string>& entries);
};

}  // namespace voip2

#endif  // LIBTELMO_SIGNALLING_TARN_PROTOCOL_H_
