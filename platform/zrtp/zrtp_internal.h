// Crypto and byte helpers shared by the engine's source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zrtp {

using Bytes = std::vector<uint8_t>;

int rngForMbedtls(void*, unsigned char* out, size_t len);

void wipe(Bytes& b);
Bytes sha256(const uint8_t* data, size_t len);
inline Bytes sha256(const Bytes& b) { return sha256(b.data(), b.size()); }
Bytes hmacSha256(const uint8_t* key, size_t keyLen, const uint8_t* data, size_t len);
// The ZRTP KDF: HMAC(KI, 1 || Label || 0x00 || Context || L), cut to `bits`.
Bytes kdf(const Bytes& ki, const char* label, const Bytes& context, uint32_t bits);
bool aesCfb(bool encrypt, const uint8_t* key, size_t keyLen, const uint8_t* iv, uint8_t* data, size_t len);
bool constantTimeEqual(const uint8_t* a, const uint8_t* b, size_t len);

// One side of a Diffie-Hellman exchange (DH3k or EC25).
class KeyAgreement {
 public:
  virtual ~KeyAgreement() {}
  static std::unique_ptr<KeyAgreement> create(const std::string& name);
  virtual size_t publicLength() const = 0;
  virtual const Bytes& publicValue() const = 0;
  // False for a public value that is not acceptable (out of range, not on
  // the curve); `shared` then stays untouched.
  virtual bool computeShared(const uint8_t* peer, size_t len, Bytes* shared) = 0;
};

inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace zrtp
