// What one statistics upload carries: the request id, the system description
// and the "data" parameter made from the serialised request.
//
// The payload key is the SHA-256 of the request id written five times, and
// the id travels in clear beside the data: this hides the records from a
// casual look, it does not protect them (the endpoint derives the key the
// same way). Plain functions, any thread.
#pragma once

#include <string>

#include "call_stat/pb/publish_req.pb.h"

namespace voip {
namespace call_stat {

// Used as the request id only when no random bytes can be had.
extern const char kFallbackRequestId[];

// 16 lowercase hexadecimal digits from the kernel's random source, or
// `fallback` when it fails.
std::string MakeRequestId(const std::string& fallback = kFallbackRequestId);

// PKCS#7 padding to 16 bytes, AES-256-CBC with a zero IV keyed by SHA-256 of
// `id` five times, then URL-safe Base64 without '='. False when the crypto
// library refuses (nothing is written to `data` then).
bool EncodeUploadPayload(const std::string& id, const std::string& serialized, std::string* data);

// This machine's description, found once per process; `client` set only when
// not empty.
voip_stat_proto::SystemInfo MakeSystemInfo(const std::string& client);

// The device name as sent: more than 40 characters become the first 39 and "$".
std::string DeviceNameForUpload(const std::string& name);

}  // namespace call_stat
}  // namespace voip
