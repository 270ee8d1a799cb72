// What the call engine and the signalling families share: the numbering that
// crosses the page bridge, the decoded-event record, the writer interface
// with its factory and the reader entry point.
//
// Writers and readers run on the engine worker ("voip.w") only; nothing here
// takes a lock.
#ifndef LIBTELMO_SIGNALLING_PROTOCOL_RW_H_
#define LIBTELMO_SIGNALLING_PROTOCOL_RW_H_

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "records/bytebuffer.h"
#include "signalling/session_alloc_prms.h"
#include "signalling/session_guid.h"

namespace voip2 {

// Selects both the writer and the reader of an engine; set by the page with
// the account.
enum AccountType {
  AccountType_Lorrow = 0,
  AccountType_Tarn = 1,
  AccountType_Native = 2,
  AccountType_Fennet = 3,
};

// Kind of every outgoing message; the application sends the bytes the way
// the kind calls for. The numbers cross the page bridge.
enum VoipOutgoingMsg {
  VoipOutgoingMsg_LorrowAlloc = 0,
  VoipOutgoingMsg_LorrowPeer = 1,
  VoipOutgoingMsg_LorrowChat = 2,
  VoipOutgoingMsg_TarnAlloc = 10,
  VoipOutgoingMsg_TarnOffer = 11,
  VoipOutgoingMsg_TarnAck = 12,
  VoipOutgoingMsg_FennetAlloc = 20,
  VoipOutgoingMsg_FennetAllocPstn = 21,
  VoipOutgoingMsg_FennetPacket = 22,
  VoipOutgoingMsg_Native = 30,
};

// Kind the application states for every incoming message.
enum VoipIncomingMsg {
  VoipIncomingMsg_LorrowEvents = 0,
  VoipIncomingMsg_LorrowAlloc = 1,
  VoipIncomingMsg_TarnAlloc = 10,
  VoipIncomingMsg_TarnOffer = 11,
  VoipIncomingMsg_TarnAck = 12,
  VoipIncomingMsg_FennetAlloc = 20,
  VoipIncomingMsg_FennetPacket = 21,
  VoipIncomingMsg_Native = 30,
};

// One decoded incoming event. Readers fill only the fields their message
// carries; the rest keep these initial values.
struct ProtocolReaderResult {
  enum Type {
    kNothing = -1,
    kAllocated = 0,
    kIncomingOffer = 1,
    kOutgoingAccepted = 2,
    kDeclined = 3,
    kRinging = 4,
    kTransportMsg = 5,
    kMissedCall = 6,
    kIceServer = 7,
  };

  enum DeclineEx {
    DeclineEx_NotSet = -1,
    DeclineEx_Declined = 0,
    DeclineEx_HandledByAnotherInstance = 1,
    DeclineEx_Busy = 2,
    DeclineEx_IncompatibleVersion = 3,
    DeclineEx_NoHardware = 4,
    DeclineEx_Error = 5,
  };

  int32_t type = kNothing;
  // Set only when the offer came from a push notification.
  bool fromPush = false;
  // Account id of the other party (for chat events: the chat id).
  std::string peer;
  im::SessionGuid guid;
  im::SessionAllocPrms allocPrms;
  bool video = false;
  // Seconds since 1970.
  uint32_t timestamp = 0;
  uint32_t seqNum = 0;
  // Opaque signalling-data text.
  std::string signalingData;
  int32_t declineEx = DeclineEx_NotSet;
};

// Message buffers of the two binary families: one little-endian (host order
// on every target), one in network order.
class TarnByteBuffer : public talk_base::ByteBuffer {
 public:
  TarnByteBuffer() : ByteBuffer(ORDER_HOST) {}
  TarnByteBuffer(const char* bytes, size_t len) : ByteBuffer(bytes, len, ORDER_HOST) {}
  ~TarnByteBuffer() override = default;
};

class FennetByteBuffer : public talk_base::ByteBuffer {
 public:
  FennetByteBuffer() : ByteBuffer(ORDER_NETWORK) {}
  FennetByteBuffer(const char* bytes, size_t len) : ByteBuffer(bytes, len, ORDER_NETWORK) {}
  ~FennetByteBuffer() override = default;
};

// Key/value pairs of a URL-encoded request, in ascending byte order of keys.
class HttpHash : public std::map<std::string, std::string> {
 public:
  using std::map<std::string, std::string>::map;

  // Appends key=value pairs joined by '&' in key order. Keys go as they
  // are; each value, up to its first zero byte, keeps letters, digits and
  // -_.!~*'() , turns a space into '+' and every other byte into %XX.
  void GetEncodedString(std::string& out) const;
};

// Server lists travel as one text with the entries joined by ';'. Empty text
// is the empty list; a trailing ';' gives an empty last entry.
std::string JoinAddressList(const std::vector<std::string>& list);
std::vector<std::string> SplitAddressList(const std::string& text);

// A peer id holding the group-chat suffix (a setting that must begin with
// '@'; anything else would match ordinary account ids) names a chat.
bool IsGroupChatPeer(const std::string& peer, const std::string& suffix);
// The same, with the engine's configured suffix.
bool IsGroupChatPeer(const std::string& peer);

// Every record but an allocation and a relay-server list comes from a peer
// and names it.
bool NamesItsSender(int type);

// Why a record of such a kind with an empty peer, or a push of an invite
// without its caller, is refused by every reader and the push writer: it
// names nobody, so it could only act on no call or on the wrong one.
extern const char kNamesNoPeer[];  // "it names no peer"

// True, after one warning with `reader` and kNamesNoPeer, when a record of
// `type` names no peer.
bool RefuseNamelessRecord(const char* reader, int type, const std::string& peer);

// Readers append newly created records; the caller owns and deletes them.
typedef std::list<ProtocolReaderResult*> ProtocolReaderResults;

// Orders event records by sequence number (unsigned); used with a stable
// sort so records with equal numbers keep their arrival order.
bool lorrowMessageLT(const ProtocolReaderResult* a, const ProtocolReaderResult* b);

// The engine's send interface: every writer operation ends in exactly one
// call of it.
class VoipConnectionInt {
 public:
  virtual void SendVoipMsgInt(const std::string& account, const std::string& peer, const im::SessionGuid& guid,
                              VoipOutgoingMsg type, const char* data, unsigned length, bool lastMsg) = 0;

 protected:
  virtual ~VoipConnectionInt() = default;
};

class ProtocolWriter {
 public:
  // A writer of the family of `accountType`, or null when there is none.
  // The caller owns the result.
  static ProtocolWriter* CreateProtocolWriter(int accountType, VoipConnectionInt& connection,
                                              const std::string& account);

  virtual ~ProtocolWriter();

  virtual void Send_SessionAlloc(const std::string& peer, const im::SessionGuid& guid, bool pstn) const = 0;
  virtual void Send_SessionInvite(const std::string& peer, const im::SessionGuid& guid,
                                  const std::string& signalingData, const im::SessionAllocPrms& allocPrms,
                                  bool video) const = 0;
  virtual void Send_SessionDecline(const std::string& peer, const im::SessionGuid& guid,
                                   const std::string& signalingData, bool busy) const = 0;
  virtual void Send_SessionAccept(const std::string& peer, const im::SessionGuid& guid,
                                  const std::string& signalingData, bool video) const = 0;
  virtual void Send_TransportMsg(const std::string& peer, const im::SessionGuid& guid,
                                 const std::string& signalingData) const = 0;

 protected:
  ProtocolWriter(VoipConnectionInt& connection, const std::string& account);

  // Hands one finished message to the engine.
  void Send(const std::string& peer, const im::SessionGuid& guid, VoipOutgoingMsg type, const std::string& bytes,
            bool lastMsg) const;

  VoipConnectionInt& connection_;
  const std::string account_;
};

class ProtocolReader {
 public:
  // Decodes one incoming message of the account's family and appends one
  // record per decoded event to `results`. `extra` (may be null) and
  // `sessionId` are used only by the families that need them. The result
  // tells whether the message was understood.
  static bool Read_Message(int accountType, int incomingKind, const char* data, unsigned length, const char* extra,
                           ProtocolReaderResults& results, std::string& sessionId);

  // Decodes a push payload (any account type) into `result`.
  static bool Read_Push(const char* data, unsigned length, ProtocolReaderResult& result);
};

}  // namespace voip2

#endif  // LIBTELMO_SIGNALLING_PROTOCOL_RW_H_
