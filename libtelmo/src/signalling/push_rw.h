// Call invites carried by push notifications. The compact form is one JSON
// object keyed "0".."17" with codec codes and tables of repeated texts;
// InviteToPush makes it from a web invite event, ReadPush reads it back.
// Read_PushWp8 reads the verbose form with named members.
//
// Plain functions; no state, no threads.
#ifndef LIBTELMO_SIGNALLING_PUSH_RW_H_
#define LIBTELMO_SIGNALLING_PUSH_RW_H_

#include <string>

#include "signalling/protocol_rw.h"

namespace voip2 {

// An incoming offer (type 1, `fromPush` set) from a compact push. False only
// for a payload that is not a JSON object or lacks a required member ("0"
// must be 0, "1" a peer, "2" a 32-character GUID, "3" and "17"); malformed
// optional members are skipped. An empty "1" names no peer: refused with
// kNamesNoPeer.
bool ReadPush(const std::string& payload, ProtocolReaderResult& result);

// The compact push of one web "INVITE" event (NUL-terminated JSON text).
// Copies it to `out` when it fits in `capacity` bytes and returns its
// length; 0 when the event lacks the caller (or names an empty one, refused
// with kNamesNoPeer) or the invite members, or when the text does not fit
// (nothing is copied then).
unsigned InviteToPush(const char* event, char* out, unsigned& capacity);

// An incoming offer from a verbose push of `length` bytes; false without a
// non-empty "contactId".
bool Read_PushWp8(const char* data, unsigned length, ProtocolReaderResult& result);

}  // namespace voip2

#endif  // LIBTELMO_SIGNALLING_PUSH_RW_H_
