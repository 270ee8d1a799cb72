#include <cstring>

#include <mbedtls/aes.h>
#include <mbedtls/bignum.h>
#include <mbedtls/dhm.h>
#include <mbedtls/md.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "base/bytereader.h"
#include "zrtp_internal.h"

namespace zrtp {

void wipe(Bytes& b) {
  if (!b.empty())
    mbedtls_platform_zeroize(b.data(), b.size());
  b.clear();
}

Bytes sha256(const uint8_t* data, size_t len) {
  Bytes out(32);
  mbedtls_sha256_ret(data, len, out.data(), 0);
  return out;
}

Bytes hmacSha256(const uint8_t* key, size_t keyLen, const uint8_t* data, size_t len) {
  Bytes out(32);
  mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), key, keyLen, data, len, out.data());
  return out;
}

Bytes kdf(const Bytes& ki, const char* label, const Bytes& context, uint32_t bits) {
  talk_base::ByteWriter w;
  w.WriteUInt32(1);
  w.WriteString(label);
  w.WriteUInt8(0);
  w.WriteBytes(context);
  w.WriteUInt32(bits);
  const Bytes& input = w.bytes();
  Bytes out = hmacSha256(ki.data(), ki.size(), input.data(), input.size());
  out.resize(bits / 8);
  return out;
}

bool aesCfb(bool encrypt, const uint8_t* key, size_t keyLen, const uint8_t* iv, uint8_t* data, size_t len) {
  mbedtls_aes_context ctx;
  mbedtls_aes_init(&ctx);
  uint8_t ivCopy[16];
  std::memcpy(ivCopy, iv, 16);
  size_t offset = 0;
  bool ok = mbedtls_aes_setkey_enc(&ctx, key, static_cast<unsigned>(keyLen * 8)) == 0 &&
            mbedtls_aes_crypt_cfb128(&ctx, encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, len, &offset,
                                     ivCopy, data, data) == 0;
  mbedtls_aes_free(&ctx);
  return ok;
}

bool constantTimeEqual(const uint8_t* a, const uint8_t* b, size_t len) {
  uint8_t diff = 0;
  for (size_t i = 0; i < len; ++i)
    diff |= a[i] ^ b[i];
  return diff == 0;
}

namespace {

// The 3072-bit MODP group of RFC 3526 with the Montgomery constant
// R^2 mod p, made once per process and only read afterwards (agreements may
// run on several threads).
struct Dh3kGroup {
  mbedtls_mpi p, g, pMinus1, rr;
  Dh3kGroup() {
    mbedtls_mpi_init(&p);
    mbedtls_mpi_init(&g);
    mbedtls_mpi_init(&pMinus1);
    mbedtls_mpi_init(&rr);
    static const unsigned char prime[] = MBEDTLS_DHM_RFC3526_MODP_3072_P_BIN;
    mbedtls_mpi_read_binary(&p, prime, sizeof(prime));
    mbedtls_mpi_lset(&g, 2);
    mbedtls_mpi_sub_int(&pMinus1, &p, 1);
    // The first exponentiation with an empty rr stores R^2 mod p in it.
    mbedtls_mpi one, x;
    mbedtls_mpi_init(&one);
    mbedtls_mpi_init(&x);
    mbedtls_mpi_lset(&one, 1);
    mbedtls_mpi_exp_mod(&x, &g, &one, &p, &rr);
    mbedtls_mpi_free(&one);
    mbedtls_mpi_free(&x);
  }
  ~Dh3kGroup() {
    for (mbedtls_mpi* m : {&p, &g, &pMinus1, &rr})
      mbedtls_mpi_free(m);
  }
  static const Dh3kGroup& get() {
    static const Dh3kGroup group;  // thread-safe initialisation
    return group;
  }
};

// Finite-field Diffie-Hellman in that group. The exponent has 256 bits:
// twice the group's strength of about 128 bits (RFC 3526), so a longer one
// would cost time without adding security, whichever cipher follows.
class Dh3k : public KeyAgreement {
 public:
  static constexpr size_t kExponentBytes = 32;

  Dh3k() : group_(Dh3kGroup::get()) {
    mbedtls_mpi_init(&secret_);
    mbedtls_mpi_fill_random(&secret_, kExponentBytes, rngForMbedtls, nullptr);
    mbedtls_mpi pv;
    mbedtls_mpi_init(&pv);
    mbedtls_mpi_exp_mod(&pv, &group_.g, &secret_, &group_.p, rr());
    public_.resize(384);
    mbedtls_mpi_write_binary(&pv, public_.data(), public_.size());
    mbedtls_mpi_free(&pv);
  }
  ~Dh3k() override { mbedtls_mpi_free(&secret_); }
  size_t publicLength() const override { return 384; }
  const Bytes& publicValue() const override { return public_; }
  bool computeShared(const uint8_t* peer, size_t len, Bytes* shared) override {
    if (len != 384)
      return false;
    mbedtls_mpi y, z;
    mbedtls_mpi_init(&y);
    mbedtls_mpi_init(&z);
    bool ok = mbedtls_mpi_read_binary(&y, peer, len) == 0 && mbedtls_mpi_cmp_int(&y, 1) > 0 &&
              mbedtls_mpi_cmp_mpi(&y, &group_.pMinus1) < 0 &&
              mbedtls_mpi_exp_mod(&z, &y, &secret_, &group_.p, rr()) == 0;
    if (ok) {
      shared->assign(384, 0);
      ok = mbedtls_mpi_write_binary(&z, shared->data(), shared->size()) == 0;
    }
    mbedtls_mpi_free(&y);
    mbedtls_mpi_free(&z);
    return ok;
  }

 private:
  // mbedtls only reads a filled-in constant; the cast is for its signature.
  mbedtls_mpi* rr() const { return const_cast<mbedtls_mpi*>(&group_.rr); }

  const Dh3kGroup& group_;
  mbedtls_mpi secret_;
  Bytes public_;
};

// ECDH on NIST P-256; the public value is X || Y, the shared secret X. The
// curve arithmetic is libcrypto's (its constant-time P-256 code is several
// times faster than the generic one of mbed TLS, and call set-up waits for
// it); the peer's point is checked to lie on the curve before it is used
// (the cofactor is 1, so that is the whole check).
class Ec25 : public KeyAgreement {
 public:
  Ec25() {
    EVP_PKEY_CTX* gen = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    if (gen && EVP_PKEY_keygen_init(gen) > 0 && EVP_PKEY_CTX_set_group_name(gen, "P-256") > 0)
      EVP_PKEY_keygen(gen, &key_);
    EVP_PKEY_CTX_free(gen);
    uint8_t point[65];
    size_t len = 0;
    public_.assign(64, 0);
    if (key_ &&
        EVP_PKEY_get_octet_string_param(key_, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point), &len) == 1 &&
        len == 65 && point[0] == 0x04)
      std::memcpy(public_.data(), point + 1, 64);
  }
  ~Ec25() override { EVP_PKEY_free(key_); }
  size_t publicLength() const override { return 64; }
  const Bytes& publicValue() const override { return public_; }
  bool computeShared(const uint8_t* peer, size_t len, Bytes* shared) override {
    if (len != 64 || !key_)
      return false;
    EVP_PKEY* theirs = peerKey(peer);
    if (!theirs)
      return false;
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, theirs, nullptr);
    EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr);
    Bytes secret(32, 0);
    size_t n = secret.size();
    // The quick check (coordinates in range, on the curve, not infinity) is
    // the whole validation on a curve of cofactor 1; the peer's own check
    // in set_peer would add n x Q, a third point multiplication.
    bool ok = check && derive && EVP_PKEY_public_check_quick(check) == 1 && EVP_PKEY_derive_init(derive) > 0 &&
              EVP_PKEY_derive_set_peer_ex(derive, theirs, 0) > 0 && EVP_PKEY_derive(derive, secret.data(), &n) > 0 &&
              n == 32;
    EVP_PKEY_CTX_free(check);
    EVP_PKEY_CTX_free(derive);
    EVP_PKEY_free(theirs);
    if (ok)
      shared->swap(secret);
    wipe(secret);
    return ok;
  }

 private:
  // The peer's X || Y as a P-256 public key; null when it is not a point.
  static EVP_PKEY* peerKey(const uint8_t* xy) {
    uint8_t point[65];
    point[0] = 0x04;
    std::memcpy(point + 1, xy, 64);
    char group[] = "P-256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point)),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx) <= 0 || EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) <= 0)
      key = nullptr;
    EVP_PKEY_CTX_free(ctx);
    return key;
  }

  EVP_PKEY* key_ = nullptr;
  Bytes public_;
};

}  // namespace

std::unique_ptr<KeyAgreement> KeyAgreement::create(const std::string& name) {
  if (name == "DH3k")
    return std::unique_ptr<KeyAgreement>(new Dh3k());
  if (name == "EC25")
    return std::unique_ptr<KeyAgreement>(new Ec25());
  return nullptr;
}

}  // namespace zrtp
