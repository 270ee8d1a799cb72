// The part of the signalling intake that stands on its own: the web family's
// stale-event filter.
#pragma once

#include <cstdint>
#include <string>

#include "signalling/protocol_rw.h"

namespace voip2 {

// The web family re-delivers the events of a fetch session. Keeps the records
// of `results` (sorted by sequence number) that are new to the fetch session
// `sessionId` and deletes the others; records numbered 0 (allocation replies)
// always stay. `lastSessionId` and `lastSeqNum` carry the filter from one
// message to the next.
void FilterStaleFetchEvents(ProtocolReaderResults& results, const std::string& sessionId,
                            std::string& lastSessionId, uint32_t& lastSeqNum);

}  // namespace voip2
