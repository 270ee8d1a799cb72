/*
 * Turns the JSON answer to an allocation request into a ProtocolReaderResult. The status and the
 * required strings are read into locals first, so the result is written only once no check can
 * fail any more. The address texts are then split into lists.
 */
#include "signalling/session_alloc.h"

#include "signalling/json_response_reader.h"

namespace voip2 {

bool parseSessionAlloc(const char* data, unsigned length, ProtocolReaderResult& result) {
  if (data == nullptr || length == 0) return false;
  im::JsonResponseReader reply;
  if (!reply.Init(data, data + length)) return false;
  uint32_t status = 0;
  if (!reply.ReadUInt("response/statusCode", status) || status != 200) return false;
  if (!reply.isPathValid("response/data")) return false;

  std::string guid, stun, udp, tcp, to, type, session;
  if (!reply.ReadString("response/data/guid", guid) || !reply.ReadString("response/data/stun_addresses", stun) ||
      !reply.ReadString("response/data/relay_udp_addresses", udp) ||
      !reply.ReadString("response/data/relay_tcp_addresses", tcp) || !reply.ReadString("response/data/to", to) ||
      !reply.ReadString("response/data/type", type))
    return false;
  // The outcome is ignored, so a reply without this member still passes; an empty session selects
  // the new-call branch.
  reply.ReadString("response/data/guidSession", session);

  if (!session.empty()) {
    result.type = ProtocolReaderResult::kIceServer;
    result.guid.FromString(session);
  } else {
    result.type = ProtocolReaderResult::kAllocated;
    result.guid.SetToZero();
  }
  result.allocPrms.guid.FromString(guid);
  result.allocPrms.stunAddresses = SplitAddressList(stun);
  result.allocPrms.udpRelayAddresses = SplitAddressList(udp);
  result.allocPrms.tcpRelayAddresses = SplitAddressList(tcp);
  // "to" is required in every reply but kept only for "PSTN"; otherwise a reused result loses its
  // old number.
  result.allocPrms.pstnPeer = type == "PSTN" ? to : std::string();
  return true;
}

}  // namespace voip2
