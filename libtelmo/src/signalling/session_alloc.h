// The JSON answer to an allocation request of the web and Fennet families:
// resources for a new call, or new servers for a running session.
#ifndef LIBTELMO_SIGNALLING_SESSION_ALLOC_H_
#define LIBTELMO_SIGNALLING_SESSION_ALLOC_H_

#include "signalling/protocol_rw.h"

namespace voip2 {

// Fills `result` with type 0 (new call) or 7 (a reply naming an existing
// session in "guidSession"). False, with nothing stored, unless the status
// is 200 and all six data strings are present.
bool parseSessionAlloc(const char* data, unsigned length, ProtocolReaderResult& result);

}  // namespace voip2

#endif  // LIBTELMO_SIGNALLING_SESSION_ALLOC_H_
