// Crypto helpers shared by the engine's source files. Bytes are read and
// written through the kit's byte reader and writer (base/bytereader.h).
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

}  // namespace zrtp
