/*
 * Supplies the keystream, authentication, key derivation and replay steps that SRTP contexts
 * combine. A cipher or HMAC object needs setKey before use; after that, an HMAC runs from begin
 * through the caller's updates to finish. The replay window is split into a check that changes
 * nothing and an update that records.
 */
#include "transport/srtp/srtp_crypto.h"

#include <cstring>

#include <mbedtls/platform_util.h>

namespace srtp {

AesCounterMode::AesCounterMode() { mbedtls_aes_init(&aes_); }

AesCounterMode::~AesCounterMode() { mbedtls_aes_free(&aes_); }

bool AesCounterMode::setKey(const uint8_t* key, size_t length) {
  if (length != 16 && length != 32)
    return false;
  return mbedtls_aes_setkey_enc(&aes_, key, static_cast<unsigned>(length * 8)) == 0;
}

// The library advances the counter as it goes, so it works on a copy and `iv` stays as it was.
// Applying the same IV twice restores the data.
void AesCounterMode::apply(const uint8_t iv[16], uint8_t* data, size_t length) {
  uint8_t counter[16], block[16];
  std::memcpy(counter, iv, 16);
  size_t offset = 0;
  mbedtls_aes_crypt_ctr(&aes_, length, &offset, counter, block, data, data);
  mbedtls_platform_zeroize(block, sizeof(block));
}

HmacSha1::HmacSha1() {
  mbedtls_sha1_init(&inner_);
  mbedtls_sha1_init(&outer_);
}

HmacSha1::~HmacSha1() {
  mbedtls_sha1_free(&inner_);
  mbedtls_sha1_free(&outer_);
}

void HmacSha1::setKey(const uint8_t* key, size_t length) {
  uint8_t k[64] = {0};
  // HMAC works on a 64-byte key block: a longer key is replaced by its 20-byte hash, a shorter one
  // is padded with zeros.
  if (length > sizeof(k)) {
    mbedtls_sha1_ret(key, length, k);
  } else {
    std::memcpy(k, key, length);
  }
  uint8_t pad[64];
  for (size_t i = 0; i < 64; ++i)
    pad[i] = k[i] ^ 0x36;
  mbedtls_sha1_starts_ret(&inner_);
  mbedtls_sha1_update_ret(&inner_, pad, 64);
  for (size_t i = 0; i < 64; ++i)
    pad[i] = k[i] ^ 0x5c;
  mbedtls_sha1_starts_ret(&outer_);
  mbedtls_sha1_update_ret(&outer_, pad, 64);
  mbedtls_platform_zeroize(k, sizeof(k));
  mbedtls_platform_zeroize(pad, sizeof(pad));
}

void HmacSha1::begin(mbedtls_sha1_context* inner) const { mbedtls_sha1_clone(inner, &inner_); }

void HmacSha1::finish(const mbedtls_sha1_context& inner, uint8_t mac[kSha1Length]) const {
  mbedtls_sha1_context ctx;
  mbedtls_sha1_init(&ctx);
  // Working on a copy lets a caller finish, add more data to `inner` and finish again.
  mbedtls_sha1_clone(&ctx, &inner);
  uint8_t innerHash[kSha1Length];
  mbedtls_sha1_finish_ret(&ctx, innerHash);
  mbedtls_sha1_clone(&ctx, &outer_);
  mbedtls_sha1_update_ret(&ctx, innerHash, sizeof(innerHash));
  mbedtls_sha1_finish_ret(&ctx, mac);
  mbedtls_sha1_free(&ctx);
}

bool deriveSessionKey(const uint8_t* masterKey, size_t masterKeyLength, const uint8_t* masterSalt,
                      uint8_t label, uint8_t* out, size_t outLength) {
  AesCounterMode prf;
  if (!prf.setKey(masterKey, masterKeyLength))
    return false;
  uint8_t iv[16] = {0};
  std::memcpy(iv, masterSalt, kSaltLength);
  iv[7] ^= label;
  // XOR into zeros leaves the bare keystream, which is the derived key.
  std::memset(out, 0, outLength);
  prf.apply(iv, out, outLength);
  return true;
}

// The SSRC lands on bytes 4 to 7 and the low 48 bits of the index on bytes 8 to 13; the last two
// stay zero for the block counter.
void packetIv(const uint8_t salt[kSaltLength], uint32_t ssrc, uint64_t index, uint8_t iv[16]) {
  std::memcpy(iv, salt, kSaltLength);
  iv[14] = iv[15] = 0;
  for (int i = 0; i < 4; ++i)
    iv[4 + i] ^= static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  for (int i = 0; i < 6; ++i)
    iv[8 + i] ^= static_cast<uint8_t>(index >> (40 - 8 * i));
}

bool ReplayWindow::check(uint64_t index) const {
  if (!started_ || index > highest_)
    return true;
  uint64_t behind = highest_ - index;
  // With 100 as the highest, 37 is still looked up in the bitmap, while 36 is too old to judge and
  // is refused.
  if (behind >= 64)
    return false;
  return ((bits_ >> behind) & 1) == 0;
}

void ReplayWindow::update(uint64_t index) {
  if (!started_) {
    started_ = true;
    highest_ = index;
    bits_ = 1;
    return;
  }
  if (index > highest_) {
    uint64_t ahead = index - highest_;
    // Shifting a 64-bit value by 64 or more is undefined, so a long jump clears the map instead.
    // Going from 100 to 103 moves the bit for 100 to position 3.
    bits_ = ahead >= 64 ? 0 : bits_ << ahead;
    bits_ |= 1;
    highest_ = index;
    return;
  }
  uint64_t behind = highest_ - index;
  if (behind < 64)
    bits_ |= uint64_t(1) << behind;
}

// Differences are gathered over the full length with no early exit, so the time does not show
// where the first mismatch is.
bool macEqual(const uint8_t* a, const uint8_t* b, size_t length) {
  uint8_t diff = 0;
  for (size_t i = 0; i < length; ++i)
    diff |= a[i] ^ b[i];
  return diff == 0;
}

}  // namespace srtp
