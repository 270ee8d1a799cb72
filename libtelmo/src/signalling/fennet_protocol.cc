/*
 * Turns call-signalling steps into binary packets and parses the packets and allocation replies
 * that arrive. On the way out, each packet method picks a kind and its TLVs, and SendPacket builds
 * the whole packet in one buffer before passing it to Send; allocation requests go out as text
 * instead. On the way in, Read_Message picks a parser by the incoming kind and keeps the record
 * only if parsing succeeds and the record is not refused as nameless. The two layouts differ after
 * the peer id, so a packet written here cannot be fed to Read_WebrtcMsg unchanged.
 */
#include "signalling/fennet_protocol.h"

#include <cstring>
#include <memory>

#include "log/engine_log.h"
#include "signalling/lorrow_protocol.h"
#include "signalling/session_alloc.h"

namespace voip2 {

// The two identifiers differ only in their fourth byte, so a comparison must reach at least that
// far.
const uint8_t WebRtc_Video_Capability[16] = {0x09, 0x46, 0x13, 0x51, 0x4C, 0x7F, 0x11, 0xD1,
                                             0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
const uint8_t WebRtc_Audio_Capability[16] = {0x09, 0x46, 0x13, 0x50, 0x4C, 0x7F, 0x11, 0xD1,
                                             0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};

namespace {

enum TlvType : uint16_t { kTlvStun = 1, kTlvUdpRelays = 2, kTlvTcpRelays = 3, kTlvSignalingData = 4 };

constexpr size_t kMaxPeerId = 0xFF;
constexpr size_t kMaxTlvValue = 0xFFFF;
constexpr size_t kCapabilitySize = sizeof(WebRtc_Video_Capability);

// The value of a server-list TLV ends at its first zero byte.
std::vector<std::string> ServerList(const std::string& value) {
  // Without a zero byte, find returns npos and substr keeps the whole value.
  return SplitAddressList(value.substr(0, value.find('\0')));
}

// Checks the count against the unread bytes first, so a length field larger than the packet fails
// here.
bool ReadBlock(FennetByteBuffer& in, std::string& out, size_t count) {
  return count <= in.Length() && in.ReadString(&out, count);
}

}  // namespace

FennetProtocolWriter::FennetProtocolWriter(VoipConnectionInt& connection, const std::string& account)
    : ProtocolWriter(connection, account) {}

bool FennetProtocolWriter::prepareWebRtcPacket(FennetByteBuffer& out, const std::string& peer,
                                               const im::SessionGuid& guid, bool video) {
  // Checked before anything is written, so a refusal leaves the buffer as it was. A 256-byte id
  // would otherwise get the length byte 0.
  if (peer.size() > kMaxPeerId) return false;
  out.WriteUInt8(static_cast<uint8_t>(peer.size()));
  out.WriteBytes(peer.data(), peer.size());
  out.WriteUInt32(1);
  out.WriteBytes(reinterpret_cast<const char*>(video ? WebRtc_Video_Capability : WebRtc_Audio_Capability),
                 kCapabilitySize);
  out.WriteBytes(reinterpret_cast<const char*>(guid.data()), im::SessionGuid::kSize);
  return true;
}

void FennetProtocolWriter::SendPacket(const std::string& peer, const im::SessionGuid& guid, bool video, Kind kind,
                                      const std::vector<std::pair<uint16_t, std::string>>& tlvs, bool lastMsg) const {
  FennetByteBuffer out;
  if (!prepareWebRtcPacket(out, peer, guid, video)) {
    TLOG(LS_ERROR) << "packet of kind " << kind << " not sent: the peer id has " << peer.size()
                  << " bytes, more than one length byte carries";
    return;
  }
  out.WriteUInt32(kind);
  for (const auto& [type, value] : tlvs) {
    // An accept without signalling data therefore ends right after its kind. Read_WebrtcMsg takes
    // an accept or decline in that form but refuses a transport message.
    if (value.empty()) continue;
    // Nothing has been sent at this point: the half-built buffer is local and goes away with the
    // return.
    if (value.size() > kMaxTlvValue) {
      TLOG(LS_ERROR) << "packet of kind " << kind << " not sent: its TLV " << type << " has " << value.size()
                    << " bytes, more than a length field carries";
      return;
    }
    out.WriteUInt16(type);
    out.WriteUInt16(static_cast<uint16_t>(value.size()));
    out.WriteBytes(value.data(), value.size());
  }
  // Built from pointer and length because the packet holds zero bytes, which would end a C string
  // early.
  Send(peer, guid, VoipOutgoingMsg_FennetPacket, std::string(out.Data(), out.Length()), lastMsg);
}

void FennetProtocolWriter::Send_SessionAlloc(const std::string& peer, const im::SessionGuid& guid, bool pstn) const {
  std::string text;
  // The request is the one LorrowProtocolWriter builds, so changing its parameters there changes
  // this protocol as well.
  LorrowProtocolWriter::AllocRequest(peer, guid, pstn).GetEncodedString(text);
  Send(peer, guid, pstn ? VoipOutgoingMsg_FennetAllocPstn : VoipOutgoingMsg_FennetAlloc, text, false);
}

void FennetProtocolWriter::Send_SessionInvite(const std::string& peer, const im::SessionGuid& guid,
                                              const std::string& signalingData,
                                              const im::SessionAllocPrms& allocPrms, bool video) const {
  // Read_Invite goes by the type of each TLV and does not depend on this order.
  SendPacket(peer, guid, video, kInvite,
             {{kTlvStun, JoinAddressList(allocPrms.stunAddresses)},
              {kTlvUdpRelays, JoinAddressList(allocPrms.udpRelayAddresses)},
              {kTlvTcpRelays, JoinAddressList(allocPrms.tcpRelayAddresses)},
              {kTlvSignalingData, signalingData}},
             false);
}

void FennetProtocolWriter::Send_SessionDecline(const std::string& peer, const im::SessionGuid& guid,
                                               const std::string& signalingData, bool busy) const {
  // Declines, accepts and transport messages carry the video capability whatever the call is; only
  // an invite states the real choice. A decline is also the only message sent here with lastMsg
  // set.
  SendPacket(peer, guid, true, busy ? kDeclineBusy : kDecline, {{kTlvSignalingData, signalingData}}, true);
}

void FennetProtocolWriter::Send_SessionAccept(const std::string& peer, const im::SessionGuid& guid,
                                              const std::string& signalingData, bool) const {
  SendPacket(peer, guid, true, kAccept, {{kTlvSignalingData, signalingData}}, false);
}

void FennetProtocolWriter::Send_TransportMsg(const std::string& peer, const im::SessionGuid& guid,
                                             const std::string& signalingData) const {
  SendPacket(peer, guid, true, kTransport, {{kTlvSignalingData, signalingData}}, false);
}

bool FennetReader::Read_Message(int incomingKind, const char* data, unsigned length, const char* extra,
                                ProtocolReaderResults& results) {
  // The unique_ptr frees the record on both refusal paths, until release passes it to the results.
  auto record = std::make_unique<ProtocolReaderResult>();
  bool ok = false;
  if (incomingKind == VoipIncomingMsg_FennetAlloc)
    ok = Read_SessionAlloc(data, length, extra, *record);
  else if (incomingKind == VoipIncomingMsg_FennetPacket)
    ok = Read_WebrtcMsg(data, length, *record);
  // RefuseNamelessRecord is reached only after a successful parse, when the parser has filled the
  // record.
  if (!ok || RefuseNamelessRecord("fennet", record->type, record->peer)) return false;
  results.push_back(record.release());
  return true;
}

bool FennetReader::Read_SessionAlloc(const char* data, unsigned length, const char*, ProtocolReaderResult& result) {
  return parseSessionAlloc(data, length, result);
}

bool FennetReader::Read_WebrtcMsg(const char* data, unsigned length, ProtocolReaderResult& result) {
  if (data == nullptr || length == 0) return false;
  FennetByteBuffer in(data, length);
  uint8_t idLength = 0;
  uint16_t unused16 = 0, tlvCount = 0;
  // The order of these terms is the wire order: each read consumes bytes, so swapping two would
  // shift the fields after them. A sender id of length 0 is refused.
  if (!in.ReadUInt8(&idLength) || idLength == 0 || !ReadBlock(in, result.peer, idLength) ||
      !in.ReadUInt16(&unused16) || !in.ReadUInt16(&tlvCount))
    return false;
  // Skips the sender's TLVs by their size: one of size 3 takes 4 header bytes and 3 value bytes.
  // The count needs no limit of its own, since a count of 65535 in a short packet fails at the
  // first header that cannot be read.
  for (uint16_t i = 0; i < tlvCount; ++i) {
    uint16_t type = 0, size = 0;
    if (!in.ReadUInt16(&type) || !in.ReadUInt16(&size) || size > in.Length()) return false;
    in.Consume(size);
  }
  uint32_t unused32 = 0, kind = 0;
  std::string capability, guid;
  if (!in.ReadUInt32(&unused32) || !ReadBlock(in, capability, kCapabilitySize) ||
      !ReadBlock(in, guid, im::SessionGuid::kSize) || !in.ReadUInt32(&kind))
    return false;
  // Any capability other than the video one counts as audio only, unknown ones included.
  result.video = std::memcmp(capability.data(), WebRtc_Video_Capability, kCapabilitySize) == 0;
  // Must be set before the switch, because Read_Invite copies it into the allocation parameters.
  result.guid.FromArray(reinterpret_cast<const uint8_t*>(guid.data()));

  // Points into the buffer's own storage, so the buffer must stay alive and unchanged while the
  // parsers below run.
  const char* rest = in.Data();
  const unsigned restLength = static_cast<unsigned>(in.Length());
  switch (kind) {
    case FennetProtocolWriter::kInvite:
      return Read_Invite(rest, restLength, result);
    case FennetProtocolWriter::kAccept:
      result.type = ProtocolReaderResult::kOutgoingAccepted;
      break;
    case FennetProtocolWriter::kDecline:
      result.type = ProtocolReaderResult::kDeclined;
      result.declineEx = ProtocolReaderResult::DeclineEx_Declined;
      break;
    case FennetProtocolWriter::kDeclineBusy:
      result.type = ProtocolReaderResult::kDeclined;
      result.declineEx = ProtocolReaderResult::DeclineEx_Busy;
      break;
    case FennetProtocolWriter::kHandledElsewhere:
      result.type = ProtocolReaderResult::kDeclined;
      result.declineEx = ProtocolReaderResult::DeclineEx_HandledByAnotherInstance;
      break;
    case FennetProtocolWriter::kTransport:
      result.type = ProtocolReaderResult::kTransportMsg;
      // Unlike an accept or a decline, a transport message is refused as a whole when its data
      // cannot be read.
      return Read_SignalingData(rest, restLength, result);
    default:
      return false;
  }
  // Accepts and declines decode also without readable signalling data.
  if (!Read_SignalingData(rest, restLength, result)) result.signalingData.clear();
  return true;
}

bool FennetReader::Read_SignalingData(const char* data, unsigned length, ProtocolReaderResult& result) {
  FennetByteBuffer in(data ? data : "", data ? length : 0);
  uint16_t type = 0, size = 0;
  // Looks at the first TLV only: another type in front makes this fail, and whatever follows the
  // value is ignored.
  if (!in.ReadUInt16(&type) || type != kTlvSignalingData || !in.ReadUInt16(&size)) return false;
  std::string value;
  if (!ReadBlock(in, value, size)) return false;
  // Set only after a complete read, so a failure leaves the earlier signalling data in place.
  result.signalingData = std::move(value);
  return true;
}

bool FennetReader::Read_Invite(const char* data, unsigned length, ProtocolReaderResult& result) {
  // Null data reads as an empty buffer, which yields a valid offer with no servers and no
  // signalling data.
  FennetByteBuffer in(data ? data : "", data ? length : 0);
  std::vector<std::string> stun, udp, tcp;
  std::string signalingData;
  // One leftover byte is too short for a type and is ignored, but two or three fail the invite
  // because the size cannot be read.
  while (in.Length() >= 2) {
    uint16_t type = 0, size = 0;
    std::string value;
    if (!in.ReadUInt16(&type) || !in.ReadUInt16(&size) || !ReadBlock(in, value, size)) return false;
    // A repeated type replaces the earlier value. An unknown type does no harm to later ones, as
    // its value has already been consumed.
    switch (type) {
      case kTlvStun:
        stun = ServerList(value);
        break;
      case kTlvUdpRelays:
        udp = ServerList(value);
        break;
      case kTlvTcpRelays:
        tcp = ServerList(value);
        break;
      case kTlvSignalingData:
        signalingData = std::move(value);
        break;
      default:
        break;
    }
  }
  // The record is touched only once all TLVs have been read, so a broken invite leaves no partial
  // offer in it.
  result.type = ProtocolReaderResult::kIncomingOffer;
  result.signalingData = std::move(signalingData);
  result.allocPrms.guid = result.guid;
  result.allocPrms.stunAddresses = std::move(stun);
  result.allocPrms.udpRelayAddresses = std::move(udp);
  result.allocPrms.tcpRelayAddresses = std::move(tcp);
  return true;
}

}  // namespace voip2
