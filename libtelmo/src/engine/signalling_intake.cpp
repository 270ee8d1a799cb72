// Every signalling message, push notice and delivery report the application
// hands the engine enters here: decoded by the account type's reader on
// "voip.w", stale web events filtered out, each record handed to its handler.
#include <memory>

#include "log/engine_log.h"
#include "engine/signalling_intake.h"
#include "engine/voip2_impl_internal.h"
#include "engine/printable.h"

namespace voip2 {

// A single pass: `last` starts from the stored number for the same session and from 0 for another
// one, since a new session numbers its events afresh. With 5 stored for this session, records 0,
// 5, 6, 6, 7 leave 0, 6, 7, and 7 is stored.
void FilterStaleFetchEvents(ProtocolReaderResults& results, const std::string& sessionId,
                            std::string& lastSessionId, uint32_t& lastSeqNum) {
  uint32_t last = sessionId == lastSessionId ? lastSeqNum : 0;
  for (auto it = results.begin(); it != results.end();) {
    const uint32_t seq = (*it)->seqNum;
    if (seq == 0) {
      ++it;
    } else if (seq > last) {
      last = seq;
      ++it;
    } else {
      // The list holds plain pointers, so erasing an entry alone would leak its record; the
      // iterator comes from erase because the old one is invalid afterwards.
      delete *it;
      it = results.erase(it);
    }
  }
  // Stored even when nothing was kept: an empty message from a new session puts the number back to
  // 0.
  lastSessionId = sessionId;
  lastSeqNum = last;
}

// Called off the worker, this posts itself there with its arguments; the account type and the
// filter's state are then touched on one thread only.
void Voip2Impl::onAppReadVoipMsg(VoipIncomingMsg type, const std::vector<uint8_t>& data, const std::string& text) {
  ON_WORKER_OR_POST(kMsgReadVoipMsg, &Voip2Impl::onAppReadVoipMsg, type, data, text);
  trace("onAppReadVoipMsg", type, std::string(data.begin(), data.end()), text);

  ProtocolReaderResults results;
  std::string sessionId;
  const char* bytes = data.empty() ? nullptr : reinterpret_cast<const char*>(data.data());
  // A refusal is logged but does not end the method: records the reader had added before it gave
  // up are still filtered and handled below.
  if (!ProtocolReader::Read_Message(accountType_, type, bytes, static_cast<unsigned>(data.size()), text.c_str(),
                                    results, sessionId))
    TLOG(LS_WARNING) << "signalling message of kind " << type << " (" << data.size() << " bytes) not understood";

  // An empty session id leaves the stored session and number as they were, so the next message
  // that has one is still compared with them.
  if (accountType_ == AccountType_Lorrow && !sessionId.empty())
    FilterStaleFetchEvents(results, sessionId, lastFetchSessionId, lastFetchSeqNum);

  while (!results.empty()) {
    // The record is owned before its entry leaves the list, so it is freed after its handler has
    // run, on whatever path the handler returns.
    std::unique_ptr<ProtocolReaderResult> record(results.front());
    results.pop_front();
    processVoipMsg(*record);
  }
}

// A push yields one record, and unlike a message an unreadable one is dropped whole. No
// stale-event filter runs here.
void Voip2Impl::onAppReadVoipPush(const std::vector<uint8_t>& data, const std::string& text) {
  ON_WORKER_OR_POST(kMsgReadVoipPush, &Voip2Impl::onAppReadVoipPush, data, text);
  trace("onAppReadVoipPush", std::string(data.begin(), data.end()), text);
  ProtocolReaderResult record;
  const char* bytes = data.empty() ? nullptr : reinterpret_cast<const char*>(data.data());
  if (!ProtocolReader::Read_Push(bytes, static_cast<unsigned>(data.size()), record)) {
    TLOG(LS_WARNING) << "push notice of " << data.size() << " bytes dropped: not understood";
    return;
  }
  processVoipMsg(record);
}

// The queue exists only between the worker's initialisation and its release of the parts; a report
// outside that span has nothing to confirm and is ignored.
void Voip2Impl::onAppReadVoipAck(unsigned msgIndex, bool delivered) {
  ON_WORKER_OR_POST(kMsgReadVoipAck, &Voip2Impl::onAppReadVoipAck, msgIndex, delivered);
  trace("onAppReadVoipAck", msgIndex, delivered);
  if (msgQueue_)
    msgQueue_->MsgDeliveryConfirmed(msgIndex, delivered);
}

void Voip2Impl::processVoipMsg(const ProtocolReaderResult& r) {
  // An empty peer names nobody, no peer is the local mask preview, and none
  // holds a zero byte: such an id would act on no call, on the preview, or
  // ring as whatever stands before the zero.
  if (NamesItsSender(r.type) &&
      (r.peer.empty() || IsZambrelPeer(r.peer) || r.peer.find('\0') != std::string::npos)) {
    TLOG(LS_WARNING) << "signalling record of type " << r.type << " from \"" << PrintableText(r.peer)
                    << "\" refused: not a peer";
    return;
  }
  switch (r.type) {
    case ProtocolReaderResult::kAllocated:
      onImOutgoingAllocated(r.allocPrms);
      break;
    case ProtocolReaderResult::kIncomingOffer:
      onImIncomingOffered(r.peer, r.guid, r.signalingData, r.allocPrms, r.video, r.fromPush);
      break;
    case ProtocolReaderResult::kOutgoingAccepted:
      onImOutgoingAccepted(r.peer, r.guid, r.signalingData, r.video);
      break;
    case ProtocolReaderResult::kDeclined:
      onImOutgoingDeclined(r.peer, r.timestamp, r.guid, r.signalingData, r.declineEx);
      break;
    case ProtocolReaderResult::kRinging:
      onImRinging(r.peer, r.guid, r.signalingData);
      break;
    case ProtocolReaderResult::kTransportMsg:
      onImTransportMsgReceived(r.peer, r.guid, r.signalingData);
      break;
    case ProtocolReaderResult::kMissedCall:
      onImMissedCallReceived(r.peer, r.timestamp, r.guid, r.declineEx);
      break;
    case ProtocolReaderResult::kIceServer:
      onImIceServer(r.peer, r.guid, r.allocPrms);
      break;
    default:
      TLOG(LS_WARNING) << "signalling record of unknown type " << r.type << " dropped";
      break;
  }
}

}  // namespace voip2
