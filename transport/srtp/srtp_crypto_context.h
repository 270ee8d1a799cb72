// One SRTP stream (CryptoContext) or SRTCP stream (CryptoContextCtrl) in one
// direction: its session keys, its packet index, and for incoming streams its
// replay window. A context made from master keys with SSRC 0 serves as the
// template from which the context of each SSRC is made
// (newCryptoContextForSSRC, then deriveSrtpKeys / deriveSrtcpKeys).
//
// Packets are protected and unprotected in place; headers are read through
// one bounds-checked reader, so no input can make a context read or write
// outside the packet or the caller's capacity.
//
// Not thread-safe: each context belongs to the thread of its owner (the ZRTP
// session's "network" thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "transport/srtp/srtp_crypto.h"

// Algorithm numbers of the crypto contexts.
enum SrtpEncryptionAlgorithm {
  SrtpEncryptionNull = 0,
  SrtpEncryptionAESCM = 1,
  SrtpEncryptionAESF8 = 2,
  SrtpEncryptionTWOCM = 3,
  SrtpEncryptionTWOF8 = 4,
};
enum SrtpAuthenticationAlgorithm {
  SrtpAuthenticationNull = 0,
  SrtpAuthenticationSha1Hmac = 1,
  SrtpAuthenticationSkeinHmac = 2,
};

// Why an incoming packet was refused (the caller counts these).
enum class SrtpResult {
  kOk = 0,
  kMalformed,   // too short or not an RTP/RTCP packet
  kReplayed,    // its index was already seen, or is too old to tell
  kAuthFailed,  // the tag does not match (damaged, forged or another key)
  kNoRoom,      // protect: the caller's buffer cannot hold the tag
  kNoKeys,      // the context has no usable keys (an algorithm we lack)
};

const char* SrtpResultName(SrtpResult result);

// The parameters a master key comes with. Lengths in bytes.
struct SrtpParams {
  int32_t ealg = SrtpEncryptionAESCM;
  int32_t aalg = SrtpAuthenticationSha1Hmac;
  int32_t encKeyLength = 16;
  int32_t authKeyLength = 20;
  int32_t saltLength = 14;
  int32_t tagLength = 10;
};

class SrtpContextBase {
 public:
  SrtpContextBase(uint32_t ssrc, const uint8_t* masterKey, int32_t masterKeyLength, const uint8_t* masterSalt,
                  int32_t masterSaltLength, const SrtpParams& params);
  virtual ~SrtpContextBase();
  SrtpContextBase(const SrtpContextBase&) = delete;
  SrtpContextBase& operator=(const SrtpContextBase&) = delete;

  uint32_t getSsrc() const { return ssrc_; }
  int32_t getTagLength() const { return params_.tagLength; }
  int32_t getMkiLength() const { return 0; }
  // Keys were derived and every algorithm is one we implement.
  bool usable() const { return keysReady_; }

 protected:
  // Derives the session cipher, authentication and salt keys with the
  // labels `firstLabel`, +1, +2.
  void deriveKeys(uint8_t firstLabel);
  // XORs the keystream of packet (`ssrc`, `index`) into `data` (counter
  // mode: the same call encrypts and decrypts); nothing with null encryption.
  void encrypt(uint32_t ssrc, uint64_t index, uint8_t* data, size_t length);
  // Tag over `data` followed by `suffix` (may be null), cut to the tag length.
  void computeTag(const uint8_t* data, size_t length, const uint8_t* suffix, size_t suffixLength,
                  uint8_t* tag) const;

  uint32_t ssrc_;
  SrtpParams params_;
  std::vector<uint8_t> masterKey_;
  std::vector<uint8_t> masterSalt_;
  bool keysReady_ = false;
  srtp::AesCounterMode cipher_;
  srtp::HmacSha1 mac_;
  uint8_t salt_[srtp::kSaltLength] = {};
};

class CryptoContext : public SrtpContextBase {
 public:
  // `roc` is the roll-over counter to start from. Only a key derivation
  // rate of 0 (derive once) is supported; keyDerivRate is kept for the
  // interface's sake.
  CryptoContext(uint32_t ssrc, int32_t roc, int64_t keyDerivRate, int32_t ealg, int32_t aalg,
                const uint8_t* masterKey, int32_t masterKeyLength, const uint8_t* masterSalt,
                int32_t masterSaltLength, int32_t ekeyl, int32_t akeyl, int32_t skeyl, int32_t tagLength);

  // A context for `ssrc` with this one's master key and parameters; its
  // keys still need deriveSrtpKeys().
  std::unique_ptr<CryptoContext> newCryptoContextForSSRC(uint32_t ssrc, int32_t roc, int64_t keyDerivRate) const;
  void deriveSrtpKeys(uint64_t index);

  // Outgoing: encrypts the payload and appends the tag. `capacity` is the
  // room of the buffer behind `packet`.
  SrtpResult protect(uint8_t* packet, size_t length, size_t capacity, size_t* newLength);
  // Incoming: checks index, replay and tag, decrypts, and gives the length
  // without the tag. On failure the packet and the context are unchanged.
  SrtpResult unprotect(uint8_t* packet, size_t length, size_t* newLength);

  uint32_t getRoc() const { return roc_; }
  // Continues an outgoing stream from an earlier context of the same SSRC:
  // its roll-over counter and highest sequence number.
  void continueFrom(uint32_t roc, uint16_t highestSeq);
  uint16_t highestSeq() const { return seq_; }
  bool started() const { return started_; }

  // How far from the guessed roll-over counter an incoming tag is searched
  // (guessed -1, +1, -2, +2, ...).
  static constexpr int kRocSearch = 5;

 private:
  uint64_t guessIndex(uint16_t seq) const;
  void updateIndex(uint64_t index);

  uint32_t roc_;
  uint16_t seq_ = 0;      // highest sequence number of the current roc
  bool started_ = false;  // seq_ holds a real packet's number
  srtp::ReplayWindow replay_;
};

class CryptoContextCtrl : public SrtpContextBase {
 public:
  CryptoContextCtrl(uint32_t ssrc, int32_t ealg, int32_t aalg, const uint8_t* masterKey, int32_t masterKeyLength,
                    const uint8_t* masterSalt, int32_t masterSaltLength, int32_t ekeyl, int32_t akeyl,
                    int32_t skeyl, int32_t tagLength);

  std::unique_ptr<CryptoContextCtrl> newCryptoContextForSSRC(uint32_t ssrc) const;
  void deriveSrtcpKeys();

  SrtpResult protect(uint8_t* packet, size_t length, size_t capacity, size_t* newLength);
  SrtpResult unprotect(uint8_t* packet, size_t length, size_t* newLength);

  // The index the next protected packet gets (31 bits).
  uint32_t getSrtcpIndex() const { return index_; }
  void setSrtcpIndex(uint32_t index) { index_ = index & 0x7FFFFFFF; }

 private:
  uint32_t index_ = 0;
  srtp::ReplayWindow replay_;
};
