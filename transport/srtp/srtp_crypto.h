// The primitives under SRTP and SRTCP (RFC 3711): the AES counter-mode
// keystream, HMAC-SHA1 with the keyed pads computed once per key, the key
// derivation, and the replay window. Internal to the crypto contexts.
//
// Plain value types: no threads, no locks. Keys are wiped when they go.
#pragma once

#include <cstddef>
#include <cstdint>

#include <mbedtls/aes.h>
#include <mbedtls/sha1.h>

namespace srtp {

constexpr size_t kSaltLength = 14;
constexpr size_t kSha1Length = 20;

// AES in counter mode as SRTP uses it: the 16-byte counter block is the IV
// with the block number added in its last two bytes.
class AesCounterMode {
 public:
  AesCounterMode();
  ~AesCounterMode();
  AesCounterMode(const AesCounterMode&) = delete;
  AesCounterMode& operator=(const AesCounterMode&) = delete;

  // Key of 16 or 32 bytes; false for any other length.
  bool setKey(const uint8_t* key, size_t length);
  // XORs the keystream that starts at `iv` into `data`.
  void apply(const uint8_t iv[16], uint8_t* data, size_t length);

 private:
  mbedtls_aes_context aes_;
};

// HMAC-SHA1 whose inner and outer key pads are hashed once per key.
class HmacSha1 {
 public:
  HmacSha1();
  ~HmacSha1();
  HmacSha1(const HmacSha1&) = delete;
  HmacSha1& operator=(const HmacSha1&) = delete;

  void setKey(const uint8_t* key, size_t length);
  // The inner hash after the pad, for feeding message parts.
  void begin(mbedtls_sha1_context* inner) const;
  // Finishes `inner` (left untouched: it is copied) into the 20-byte MAC.
  void finish(const mbedtls_sha1_context& inner, uint8_t mac[kSha1Length]) const;

 private:
  mbedtls_sha1_context inner_;
  mbedtls_sha1_context outer_;
};

// The SRTP key derivation with a derivation rate of 0: the keystream of
// AES-CM under the master key at IV = (master salt XOR label << 48) << 16.
bool deriveSessionKey(const uint8_t* masterKey, size_t masterKeyLength, const uint8_t* masterSalt,
                      uint8_t label, uint8_t* out, size_t outLength);

// The IV of one packet: (salt << 16) XOR (ssrc << 64) XOR (index << 16).
void packetIv(const uint8_t salt[kSaltLength], uint32_t ssrc, uint64_t index, uint8_t iv[16]);

// Which recent indexes were seen: the highest one and the 64 below it.
class ReplayWindow {
 public:
  // True when `index` is new: above the window, or inside it and unseen.
  bool check(uint64_t index) const;
  // Records `index` (which check() accepted).
  void update(uint64_t index);
  bool started() const { return started_; }
  uint64_t highest() const { return highest_; }

 private:
  bool started_ = false;
  uint64_t highest_ = 0;
  uint64_t bits_ = 0;  // bit n: highest - n was seen
};

// Constant-time comparison of two MACs.
bool macEqual(const uint8_t* a, const uint8_t* b, size_t length);

}  // namespace srtp
