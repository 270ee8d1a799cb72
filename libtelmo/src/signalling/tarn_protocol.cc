/*
 * Builds the bodies of outgoing call packets and turns received bytes into ProtocolReaderResult
 * records. Each sender fills a TarnByteBuffer in wire order and hands its bytes to Send with the
 * message kind; accept, decline and transport messages share Make_mediaAck. On the way in,
 * Read_Message skips an optional header, picks the parser for the message kind and keeps the
 * record only if parsing and the peer check succeed. The parsers' long conditions also move the
 * read position, so their terms must stay in wire order.
 */
#include "signalling/tarn_protocol.h"

#include <cstdlib>
#include <ctime>
#include <memory>

namespace voip2 {
namespace {

constexpr uint32_t kAllocPstn = 9;
// Written after the leading numbers of offers and acknowledgements; both parsers refuse a packet
// that holds another value here.
constexpr uint32_t kFieldEight = 8;
constexpr uint32_t kMediaAudio = 1;
constexpr uint32_t kMediaVideo = 2;
// Codes in entry 2 of an acknowledgement's list. They count only with status 1, where they
// separate an accept from a transport message.
constexpr uint32_t kAckCodeAudio = 1;
constexpr uint32_t kAckCodeVideo = 2;
constexpr uint32_t kAckCodeTransport = 3;

// The service's packet header: marker, 24 bytes, time marker, time, 8 bytes.
constexpr uint32_t kHeaderMarker = 0xDEADBEEF;
constexpr uint32_t kTimeMarker = 0xEFBECEFA;
// 4 + 24 + 4 + 4 + 8 bytes, the exact amount SkipHeader consumes.
constexpr size_t kHeaderSize = 44;

// Gives the four wire bytes as a string, because list entries are strings even when they hold a
// number.
std::string U32(uint32_t value) {
  TarnByteBuffer b;
  b.WriteUInt32(value);
  return std::string(b.Data(), b.Length());
}

std::string GuidBytes(const im::SessionGuid& guid) {
  return std::string(reinterpret_cast<const char*>(guid.data()), im::SessionGuid::kSize);
}

bool ReadGuid(const std::string& bytes, im::SessionGuid& guid) {
  // FromArray gets a bare pointer, so the length has to be checked before the call.
  if (bytes.size() != im::SessionGuid::kSize) return false;
  guid.FromArray(reinterpret_cast<const uint8_t*>(bytes.data()));
  return true;
}

bool ReadU32Entry(const std::string& bytes, uint32_t& value) {
  if (bytes.size() != 4) return false;
  TarnByteBuffer in(bytes.data(), bytes.size());
  return TarnReader::ReadU32(in, value);
}

// A count and that many strings: the server lists inside an offer.
bool ReadInnerList(const std::string& bytes, std::vector<std::string>& entries) {
  TarnByteBuffer in(bytes.data(), bytes.size());
  uint32_t count = 0;
  if (!TarnReader::ReadU32(in, count)) return false;
  entries.clear();
  // The count needs no limit of its own: each entry takes at least its four length bytes, so a
  // count that is too high fails when the bytes run out.
  for (uint32_t i = 0; i < count; ++i) {
    std::string entry;
    if (!TarnReader::ReadString(in, entry)) return false;
    entries.push_back(std::move(entry));
  }
  return true;
}

// Six strings; the fourth server list may be missing.
bool ParseSession(TarnByteBuffer& in, const char* extra, ProtocolReaderResult& r) {
  // The second string is read only to move past it. On a failure part of `r` may already be
  // written; Read_Message then drops the whole record.
  std::string id, unused, stun, udp, tcp, fourth;
  if (!TarnReader::ReadString(in, id) || !ReadGuid(id, r.allocPrms.guid) || !TarnReader::ReadString(in, unused) ||
      !TarnReader::ReadString(in, stun) || !TarnReader::ReadString(in, udp) || !TarnReader::ReadString(in, tcp))
    return false;
  if (!TarnReader::ReadString(in, fourth)) fourth.clear();
  r.type = ProtocolReaderResult::kAllocated;
  r.allocPrms.stunAddresses = SplitAddressList(stun);
  r.allocPrms.udpRelayAddresses = SplitAddressList(udp);
  r.allocPrms.tcpRelayAddresses = SplitAddressList(tcp);
  r.allocPrms.extraAddresses = SplitAddressList(fourth);
  r.allocPrms.pstnPeer = extra ? extra : "";
  return true;
}

bool ParseOffer(TarnByteBuffer& in, ProtocolReaderResult& r) {
  // Outer list: entry 1 is the call's guid, 2 the media number, 3 the packed server list, 4
  // optional signalling text. Inner list: entry 0 is the allocation's guid, 2 to 4 are the STUN,
  // UDP and TCP addresses. Entry 0 of the outer list and entry 1 of the inner one are not looked
  // at. Each size test must come before the entries it guards.
  uint32_t unused = 0, eight = 0, media = 0;
  std::vector<std::string> list, inner;
  if (!TarnReader::ReadString(in, r.peer) || !TarnReader::ReadU32(in, unused) || !TarnReader::ReadU32(in, eight) ||
      eight != kFieldEight || !TarnReader::ReadComplexLSP(in, list) || list.size() < 4 || !ReadGuid(list[1], r.guid) ||
      !ReadU32Entry(list[2], media) || !ReadInnerList(list[3], inner) || inner.size() < 5 ||
      !ReadGuid(inner[0], r.allocPrms.guid))
    return false;
  if (list.size() > 4) r.signalingData = list[4];
  r.allocPrms.stunAddresses = SplitAddressList(inner[2]);
  r.allocPrms.udpRelayAddresses = SplitAddressList(inner[3]);
  r.allocPrms.tcpRelayAddresses = SplitAddressList(inner[4]);
  // Any media number other than 2 is taken as audio and does not fail the offer.
  r.video = media == kMediaVideo;
  r.type = ProtocolReaderResult::kIncomingOffer;
  return true;
}

// Decline reason of each acknowledgement status that declines (0, 2..9).
int DeclineReason(uint32_t status) {
  switch (status) {
    case 0:
      return ProtocolReaderResult::DeclineEx_Declined;
    case 8:
      return ProtocolReaderResult::DeclineEx_Busy;
    case 9:
      return ProtocolReaderResult::DeclineEx_HandledByAnotherInstance;
    case 3:
      return ProtocolReaderResult::DeclineEx_IncompatibleVersion;
    case 4:
      return ProtocolReaderResult::DeclineEx_NoHardware;
    // Statuses 2, 5, 6 and 7 end here. Status 1 does not arrive, since ParseAck handles it first,
    // and ParseAck refuses anything above 9.
    default:
      return ProtocolReaderResult::DeclineEx_Error;
  }
}

bool ParseAck(TarnByteBuffer& in, ProtocolReaderResult& r) {
  uint32_t status = 0, unused = 0, eight = 0;
  std::vector<std::string> list;
  if (!TarnReader::ReadString(in, r.peer) || !TarnReader::ReadU32(in, status) || !TarnReader::ReadU32(in, unused) ||
      !TarnReader::ReadU32(in, eight) || eight != kFieldEight || status > 9 || !TarnReader::ReadComplexLSP(in, list))
    return false;
  if (status == 1) {
    uint32_t code = 0;
    // Four entries are the minimum because a transport message keeps its text in entry 3. An
    // accept has a number there and its text, if any, in entry 4.
    if (list.size() < 4 || !ReadGuid(list[1], r.guid) || !ReadU32Entry(list[2], code)) return false;
    if (code == kAckCodeAudio || code == kAckCodeVideo) {
      r.type = ProtocolReaderResult::kOutgoingAccepted;
      r.video = code == kAckCodeVideo;
      if (list.size() > 4) r.signalingData = list[4];
      return true;
    }
    if (code != kAckCodeTransport) return false;
    r.type = ProtocolReaderResult::kTransportMsg;
    r.signalingData = list[3];
    return true;
  }
  // A decline needs only the guid in entry 1; the code in entry 2 is not read.
  if (list.size() < 2 || !ReadGuid(list[1], r.guid)) return false;
  r.type = ProtocolReaderResult::kDeclined;
  r.declineEx = DeclineReason(status);
  if (list.size() > 4) r.signalingData = list[4];
  return true;
}

// Skips the service's header when the packet carries one; false for a
// marked packet too short to hold it.
bool SkipHeader(TarnByteBuffer& in, ProtocolReaderResult& r) {
  uint32_t marker = 0;
  if (in.Length() < 4) return true;
  // The marker is read from a second buffer, so a packet without a header leaves `in` at its first
  // byte. Each body starts with a string length, and one equal to the marker would announce
  // 3,735,928,559 bytes, so the two do not get mixed up.
  TarnByteBuffer peek(in.Data(), 4);
  if (!TarnReader::ReadU32(peek, marker) || marker != kHeaderMarker) return true;
  if (in.Length() < kHeaderSize) return false;
  uint32_t timeMarker = 0, time = 0;
  std::string skipped;
  if (!TarnReader::ReadU32(in, marker) || !TarnReader::ReadBytes(in, skipped, 24) ||
      !TarnReader::ReadU32(in, timeMarker) || !TarnReader::ReadU32(in, time) || !TarnReader::ReadBytes(in, skipped, 8))
    return false;
  // Without the time marker the local time set by Read_Message stays.
  if (timeMarker == kTimeMarker) r.timestamp = time;
  return true;
}

}  // namespace

TarnProtocolWriter::TarnProtocolWriter(VoipConnectionInt& connection, const std::string& account)
    : ProtocolWriter(connection, account) {}

void TarnProtocolWriter::WriteString(TarnByteBuffer& out, const std::string& bytes) {
  out.WriteUInt32(static_cast<uint32_t>(bytes.size()));
  out.WriteBytes(bytes.data(), bytes.size());
}

void TarnProtocolWriter::WriteComplexLSP(TarnByteBuffer& out, const std::vector<std::string>& entries) {
  // The total length goes first but is known only once the entries are written, hence the scratch
  // buffer. The total covers the count but not itself: "ab" and "" give 4 + 6 + 4 = 14, so 18
  // bytes go out.
  TarnByteBuffer scratch;
  scratch.WriteUInt32(static_cast<uint32_t>(entries.size()));
  for (const std::string& entry : entries) WriteString(scratch, entry);
  out.WriteUInt32(static_cast<uint32_t>(scratch.Length()));
  out.WriteBytes(scratch.Data(), scratch.Length());
}

void TarnProtocolWriter::Send_SessionAlloc(const std::string& peer, const im::SessionGuid& guid, bool pstn) const {
  TarnByteBuffer out;
  if (pstn) {
    out.WriteUInt32(kAllocPstn);
    WriteString(out, peer);
  }
  Send(peer, guid, VoipOutgoingMsg_TarnAlloc, std::string(out.Data(), out.Length()), false);
}

void TarnProtocolWriter::Send_SessionInvite(const std::string& peer, const im::SessionGuid& guid,
                                            const std::string& signalingData, const im::SessionAllocPrms& allocPrms,
                                            bool video) const {
  TarnByteBuffer inner;
  // This list has a count but no total length, unlike WriteComplexLSP, and ReadInnerList expects
  // just that. The number must match the WriteString calls below.
  inner.WriteUInt32(5);
  WriteString(inner, GuidBytes(allocPrms.guid));
  // Empty, but it holds its place: ParseOffer finds the address lists by position, at entries 2 to
  // 4.
  WriteString(inner, "");
  WriteString(inner, JoinAddressList(allocPrms.stunAddresses));
  WriteString(inner, JoinAddressList(allocPrms.udpRelayAddresses));
  WriteString(inner, JoinAddressList(allocPrms.tcpRelayAddresses));

  TarnByteBuffer out;
  WriteString(out, peer);
  // ParseOffer reads this number and ignores it.
  out.WriteUInt32(static_cast<uint32_t>(std::rand()));
  out.WriteUInt32(kFieldEight);
  WriteComplexLSP(out, {U32(1), GuidBytes(guid), U32(video ? kMediaVideo : kMediaAudio),
                        std::string(inner.Data(), inner.Length()), signalingData});
  Send(peer, guid, VoipOutgoingMsg_TarnOffer, std::string(out.Data(), out.Length()), false);
}

void TarnProtocolWriter::Make_mediaAck(const std::string& peer, bool status, const im::SessionGuid& guid,
                                       unsigned code, const std::string& signalingData) const {
  TarnByteBuffer out;
  WriteString(out, peer);
  // The status comes before the random number here; an offer has no status field.
  out.WriteUInt32(status ? 1 : 0);
  out.WriteUInt32(static_cast<uint32_t>(std::rand()));
  out.WriteUInt32(kFieldEight);
  // A transport message has four entries with the text at index 3. The others put a zero there and
  // the text at index 4, which is where ParseAck looks for each.
  if (code == kAckCodeTransport)
    WriteComplexLSP(out, {U32(1), GuidBytes(guid), U32(code), signalingData});
  else
    WriteComplexLSP(out, {U32(1), GuidBytes(guid), U32(code), U32(0), signalingData});
  Send(peer, guid, VoipOutgoingMsg_TarnAck, std::string(out.Data(), out.Length()), false);
}

void TarnProtocolWriter::Send_SessionDecline(const std::string& peer, const im::SessionGuid& guid,
                                             const std::string& signalingData, bool) const {
  // Status false makes this a decline; the audio code only fills its place in the list.
  Make_mediaAck(peer, false, guid, kAckCodeAudio, signalingData);
}

void TarnProtocolWriter::Send_SessionAccept(const std::string& peer, const im::SessionGuid& guid,
                                            const std::string& signalingData, bool video) const {
  Make_mediaAck(peer, true, guid, video ? kAckCodeVideo : kAckCodeAudio, signalingData);
}

void TarnProtocolWriter::Send_TransportMsg(const std::string& peer, const im::SessionGuid& guid,
                                           const std::string& signalingData) const {
  Make_mediaAck(peer, true, guid, kAckCodeTransport, signalingData);
}

bool TarnReader::ReadU32(TarnByteBuffer& in, uint32_t& value) { return in.ReadUInt32(&value); }

bool TarnReader::ReadBytes(TarnByteBuffer& in, std::string& value, size_t count) {
  if (count > in.Length()) return false;
  return in.ReadString(&value, count);
}

bool TarnReader::ReadString(TarnByteBuffer& in, std::string& value) {
  uint32_t length = 0;
  if (!ReadU32(in, length)) return false;
  if (length > in.Length()) {
    // A length beyond the end, such as 10 with 6 bytes left, empties the buffer, so a later read
    // fails too and does not take the leftover bytes for a new field.
    in.Consume(in.Length());
    return false;
  }
  return ReadBytes(in, value, length);
}

bool TarnReader::ReadComplexLSP(TarnByteBuffer& in, std::vector<std::string>& entries) {
  entries.clear();
  uint32_t total = 0;
  // The total must at least hold the four-byte count, and is compared with what remains after the
  // length itself was read.
  if (!ReadU32(in, total) || total > in.Length() || total < 4) return false;
  TarnByteBuffer list(in.Data(), total);
  // The whole list leaves `in` before its entries are parsed, so the next read starts behind it
  // even if the entries do not fill the total.
  in.Consume(total);
  uint32_t count = 0;
  if (!ReadU32(list, count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string entry;
    if (!ReadString(list, entry)) return false;
    entries.push_back(std::move(entry));
  }
  return true;
}

bool TarnReader::Read_Message(int incomingKind, const char* data, unsigned length, const char* extra,
                              ProtocolReaderResults& results) {
  auto record = std::make_unique<ProtocolReaderResult>();
  // Default event time; it must be set before SkipHeader, which may replace it with the header's
  // time.
  record->timestamp = static_cast<uint32_t>(std::time(nullptr));
  if (data == nullptr || length == 0) return false;
  TarnByteBuffer in(data, length);
  if (!SkipHeader(in, *record)) return false;
  bool ok = false;
  switch (incomingKind) {
    case VoipIncomingMsg_TarnAlloc:
      ok = ParseSession(in, extra, *record);
      break;
    case VoipIncomingMsg_TarnOffer:
      ok = ParseOffer(in, *record);
      break;
    case VoipIncomingMsg_TarnAck:
      ok = ParseAck(in, *record);
      break;
    default:
      break;
  }
  if (!ok || RefuseNamelessRecord("tarn", record->type, record->peer)) return false;
  // Until here the unique_ptr frees the record on each failing return; now the pointer goes into
  // `results`.
  results.push_back(record.release());
  return true;
}

}  // namespace voip2
