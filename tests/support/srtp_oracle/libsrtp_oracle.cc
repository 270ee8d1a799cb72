/*
 * Wraps libsrtp so that tests can protect and unprotect packets with it. The constructor builds
 * one policy from key, salt and tag length and creates the session; the vector methods size the
 * buffer and pass it to the raw ones, which make the library call. Each library call made on the
 * session leaves its status in last_. Callers check ok() first, since the other methods use the
 * session without testing it.
 */
#include "libsrtp_oracle.h"

#include <cstring>

extern "C" {
#include <srtp2/srtp.h>
}

namespace {
bool initLibrary() {
  // A function-local static, so srtp_init runs once per process and later sessions reuse its
  // result.
  static bool done = srtp_init() == srtp_err_status_ok;
  return done;
}

// Picks the cipher by key length in bytes and the HMAC-SHA1 variant by tag length: 16 and 10 give
// AES-128 with an 80-bit tag. Other pairs return false, and the constructor then leaves session_
// null.
bool setPolicy(srtp_crypto_policy_t* p, size_t keyLength, int tagLength) {
  if (keyLength == 16 && tagLength == 10)
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(p);
  else if (keyLength == 16 && tagLength == 4)
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(p);
  else if (keyLength == 32 && tagLength == 10)
    srtp_crypto_policy_set_aes_cm_256_hmac_sha1_80(p);
  else if (keyLength == 32 && tagLength == 4)
    srtp_crypto_policy_set_aes_cm_256_hmac_sha1_32(p);
  else
    return false;
  return true;
}
}  // namespace

LibSrtp::LibSrtp(bool sender, const std::vector<uint8_t>& key, const std::vector<uint8_t>& salt, int tagLength) {
  if (!initLibrary())
    return;
  srtp_policy_t policy;
  // Zeroing also leaves the policy's next pointer null, which ends the list after this one entry.
  std::memset(&policy, 0, sizeof(policy));
  if (!setPolicy(&policy.rtp, key.size(), tagLength) || !setPolicy(&policy.rtcp, key.size(), tagLength))
    return;
  std::vector<uint8_t> material(key);
  // libsrtp takes the master key and salt as one block, key first. It is held in a local that
  // lasts past srtp_create.
  material.insert(material.end(), salt.begin(), salt.end());
  policy.key = material.data();
  policy.ssrc.type = sender ? ssrc_any_outbound : ssrc_any_inbound;
  policy.window_size = 128;
  policy.allow_repeat_tx = 0;
  srtp_t s = nullptr;
  last_ = srtp_create(&s, &policy);
  if (last_ == srtp_err_status_ok)
    session_ = s;
}

LibSrtp::~LibSrtp() {
  if (session_)
    srtp_dealloc(session_);
}

bool LibSrtp::protect(uint8_t* buffer, int* length, bool rtcp) {
  last_ = rtcp ? srtp_protect_rtcp(session_, buffer, length) : srtp_protect(session_, buffer, length);
  return last_ == srtp_err_status_ok;
}

bool LibSrtp::unprotect(uint8_t* buffer, int* length, bool rtcp) {
  last_ = rtcp ? srtp_unprotect_rtcp(session_, buffer, length) : srtp_unprotect(session_, buffer, length);
  return last_ == srtp_err_status_ok;
}

bool LibSrtp::protect(std::vector<uint8_t>* packet, bool rtcp) {
  int length = static_cast<int>(packet->size());
  // libsrtp appends the tag in place, so room must exist beforehand; the 4 extra bytes are for the
  // index word SRTCP adds.
  packet->resize(packet->size() + SRTP_MAX_TRAILER_LEN + 4);
  bool ok = protect(packet->data(), &length, rtcp);
  // On failure the size at this point is the enlarged one, so taking off the same amount restores
  // the original length.
  packet->resize(ok ? size_t(length) : packet->size() - SRTP_MAX_TRAILER_LEN - 4);
  return ok;
}

bool LibSrtp::unprotect(std::vector<uint8_t>* packet, bool rtcp) {
  int length = static_cast<int>(packet->size());
  bool ok = unprotect(packet->data(), &length, rtcp);
  // A refused packet keeps its size, though its bytes may already have been changed in place.
  if (ok)
    packet->resize(size_t(length));
  return ok;
}

bool LibSrtp::setRoc(uint32_t ssrc, uint32_t roc) {
  last_ = srtp_set_stream_roc(session_, ssrc, roc);
  return last_ == srtp_err_status_ok;
}
