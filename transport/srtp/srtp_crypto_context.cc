/*
 * Encrypts, tags, checks and decrypts RTP and RTCP packets in their own buffers. The shared base
 * screens the parameters, keeps the master key, derives session keys and offers the cipher and tag
 * steps; the two derived contexts add the packet layout and the index that feeds the IV. Keys must
 * be derived before the first packet, or each call answers kNoKeys. Sending encrypts first and
 * tags the ciphertext; receiving checks replay and tag first, decrypts, and only then moves the
 * replay window.
 */
#include "transport/srtp/srtp_crypto_context.h"

#include <cstring>

#include <mbedtls/platform_util.h>

#include "base/bytereader.h"

namespace {

constexpr size_t kRtpFixedHeader = 12;
// The first 8 bytes, up to and including the sender SSRC, stay in clear; SRTCP encryption starts
// behind them.
constexpr size_t kRtcpHeader = 8;
constexpr size_t kSrtcpWord = 4;
// Top bit of the word appended to each SRTCP packet; the lower 31 bits carry the index.
constexpr uint32_t kSrtcpEncrypted = 0x80000000u;
// A tag is a prefix of the SHA-1 digest, so a longer one would read past the digest buffer.
constexpr size_t kMaxTag = srtp::kSha1Length;

struct RtpHeader {
  uint16_t seq = 0;
  uint32_t ssrc = 0;
  size_t length = 0;  // fixed header, CSRC list and extension
};

// Version 2, the CSRC list and, with the X bit, the extension are skipped.
bool parseRtpHeader(const uint8_t* packet, size_t length, RtpHeader* h) {
  talk_base::ByteReader r(packet, length);
  uint8_t b0, b1;
  uint32_t timestamp;
  if (!r.ReadUInt8(&b0) || !r.ReadUInt8(&b1) || !r.ReadUInt16(&h->seq) || !r.ReadUInt32(&timestamp) || !r.ReadUInt32(&h->ssrc))
    return false;
  if ((b0 >> 6) != 2)
    return false;
  // The low four bits count 4-byte CSRC entries. With b0 = 0x92 (version 2, X bit, two CSRCs) 8
  // bytes are skipped; an extension of one word then adds 4 + 4, so the payload starts at 12 + 8 +
  // 8 = 28.
  if (!r.Skip(4 * size_t(b0 & 0x0F)))
    return false;
  if (b0 & 0x10) {
    uint16_t profile, words;
    if (!r.ReadUInt16(&profile) || !r.ReadUInt16(&words) || !r.Skip(4 * size_t(words)))
      return false;
  }
  h->length = r.Position();
  return true;
}

// Success proves that 8 bytes are present, which is what keeps `length - kRtcpHeader` in protect
// from going below zero.
bool readRtcpSsrc(const uint8_t* packet, size_t length, uint32_t* ssrc) {
  talk_base::ByteReader r(packet, length);
  uint8_t b0, b1;
  uint16_t words;
  return r.ReadUInt8(&b0) && r.ReadUInt8(&b1) && r.ReadUInt16(&words) && r.ReadUInt32(ssrc);
}

// Big-endian whatever the host order, since both the roll-over counter under the tag and the SRTCP
// word must have the same bytes at both ends.
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// These limits carry the fixed buffers further down: deriveKeys has 64 bytes for a session key and
// computeTag cuts tags from one SHA-1 digest. A tag length of zero is accepted only with null
// authentication, so `tagLength > 0` later implies that the HMAC key is set.
bool paramsSupported(const SrtpParams& p, int32_t masterKeyLength, int32_t masterSaltLength) {
  bool cipherOk = p.ealg == SrtpEncryptionNull ||
                  (p.ealg == SrtpEncryptionAESCM && (p.encKeyLength == 16 || p.encKeyLength == 32) &&
                   masterKeyLength == p.encKeyLength);
  bool authOk = (p.aalg == SrtpAuthenticationNull && p.tagLength == 0) ||
                (p.aalg == SrtpAuthenticationSha1Hmac && p.tagLength > 0 && size_t(p.tagLength) <= kMaxTag &&
                 p.authKeyLength > 0 && p.authKeyLength <= 64);
  return cipherOk && authOk && masterSaltLength >= int32_t(srtp::kSaltLength) && masterKeyLength > 0 &&
         masterKeyLength <= 32;
}

}  // namespace

const char* SrtpResultName(SrtpResult result) {
  switch (result) {
    case SrtpResult::kOk: return "ok";
    case SrtpResult::kMalformed: return "malformed";
    case SrtpResult::kReplayed: return "replayed";
    case SrtpResult::kAuthFailed: return "auth-failed";
    case SrtpResult::kNoRoom: return "no-room";
    case SrtpResult::kNoKeys: return "no-keys";
  }
  return "?";
}

SrtpContextBase::SrtpContextBase(uint32_t ssrc, const uint8_t* masterKey, int32_t masterKeyLength,
                                 const uint8_t* masterSalt, int32_t masterSaltLength, const SrtpParams& params)
    : ssrc_(ssrc), params_(params) {
  // A refused context keeps its master key empty. deriveKeys and newCryptoContextForSSRC test
  // exactly that, so keysReady_ stays false and no packet is processed.
  if (!paramsSupported(params, masterKeyLength, masterSaltLength)) {
    params_.ealg = -1;  // never usable
    return;
  }
  masterKey_.assign(masterKey, masterKey + masterKeyLength);
  // A longer salt is accepted, but only its first kSaltLength bytes are used.
  masterSalt_.assign(masterSalt, masterSalt + srtp::kSaltLength);
}

SrtpContextBase::~SrtpContextBase() {
  // Plain memset before the memory is released could be optimised away, hence the mbedtls call.
  if (!masterKey_.empty())
    mbedtls_platform_zeroize(masterKey_.data(), masterKey_.size());
  if (!masterSalt_.empty())
    mbedtls_platform_zeroize(masterSalt_.data(), masterSalt_.size());
  mbedtls_platform_zeroize(salt_, sizeof(salt_));
}

void SrtpContextBase::deriveKeys(uint8_t firstLabel) {
  // Cleared first, so a derivation that fails halfway leaves the context refusing packets rather
  // than running on a mix of keys.
  keysReady_ = false;
  if (masterKey_.empty())
    return;
  // Large enough for both uses: paramsSupported caps the cipher key at 32 bytes and the HMAC key
  // at 64.
  uint8_t key[64];
  if (params_.ealg == SrtpEncryptionAESCM) {
    if (!srtp::deriveSessionKey(masterKey_.data(), masterKey_.size(), masterSalt_.data(), firstLabel, key,
                                params_.encKeyLength) ||
        !cipher_.setKey(key, params_.encKeyLength))
      return;
  }
  // Labels are fixed by purpose: with null authentication firstLabel + 1 goes unused and the salt
  // still takes firstLabel + 2.
  if (params_.aalg == SrtpAuthenticationSha1Hmac) {
    if (!srtp::deriveSessionKey(masterKey_.data(), masterKey_.size(), masterSalt_.data(), firstLabel + 1, key,
                                params_.authKeyLength))
      return;
    mac_.setKey(key, params_.authKeyLength);
  }
  if (!srtp::deriveSessionKey(masterKey_.data(), masterKey_.size(), masterSalt_.data(), firstLabel + 2, salt_,
                              srtp::kSaltLength))
    return;
  mbedtls_platform_zeroize(key, sizeof(key));
  keysReady_ = true;
}

void SrtpContextBase::encrypt(uint32_t ssrc, uint64_t index, uint8_t* data, size_t length) {
  if (params_.ealg != SrtpEncryptionAESCM)
    return;
  uint8_t iv[16];
  // Callers pass the SSRC read from the packet, not ssrc_. Together with the index it makes the
  // IV, so both ends must agree on both values.
  srtp::packetIv(salt_, ssrc, index, iv);
  cipher_.apply(iv, data, length);
}

void SrtpContextBase::computeTag(const uint8_t* data, size_t length, const uint8_t* suffix, size_t suffixLength,
                                 uint8_t* tag) const {
  mbedtls_sha1_context inner;
  mbedtls_sha1_init(&inner);
  mac_.begin(&inner);
  mbedtls_sha1_update_ret(&inner, data, length);
  if (suffix)
    mbedtls_sha1_update_ret(&inner, suffix, suffixLength);
  // The HMAC yields the whole digest while the caller reserved only tagLength bytes, so it goes
  // through a local buffer.
  uint8_t full[srtp::kSha1Length];
  mac_.finish(inner, full);
  std::memcpy(tag, full, params_.tagLength);
  mbedtls_sha1_free(&inner);
}

// --- SRTP -------------------------------------------------------------------

CryptoContext::CryptoContext(uint32_t ssrc, int32_t roc, int64_t /*keyDerivRate*/, int32_t ealg, int32_t aalg,
                             const uint8_t* masterKey, int32_t masterKeyLength, const uint8_t* masterSalt,
                             int32_t masterSaltLength, int32_t ekeyl, int32_t akeyl, int32_t skeyl,
                             int32_t tagLength)
    : SrtpContextBase(ssrc, masterKey, masterKeyLength, masterSalt, masterSaltLength,
                      SrtpParams{ealg, aalg, ekeyl, akeyl, skeyl, tagLength}),
      roc_(static_cast<uint32_t>(roc)) {}

// Copies keys and parameters but no stream state: the new context starts at the given roll-over
// counter with no sequence number and an empty replay window. Returns null if this context's
// parameters were refused.
std::unique_ptr<CryptoContext> CryptoContext::newCryptoContextForSSRC(uint32_t ssrc, int32_t roc,
                                                                      int64_t keyDerivRate) const {
  if (masterKey_.empty())
    return nullptr;
  return std::unique_ptr<CryptoContext>(new CryptoContext(
      ssrc, roc, keyDerivRate, params_.ealg, params_.aalg, masterKey_.data(), int32_t(masterKey_.size()),
      masterSalt_.data(), int32_t(masterSalt_.size()), params_.encKeyLength, params_.authKeyLength,
      params_.saltLength, params_.tagLength));
}

// SRTP takes labels 0 to 2 and SRTCP 3 to 5, so one master key gives the two protocols different
// session keys.
void CryptoContext::deriveSrtpKeys(uint64_t /*index*/) { deriveKeys(0); }

void CryptoContext::continueFrom(uint32_t roc, uint16_t highestSeq) {
  roc_ = roc;
  seq_ = highestSeq;
  // Makes the next guess relative to `highestSeq`; without it a wrap right after the handover
  // would not advance the counter.
  started_ = true;
}

// RFC 3711 appendix A: the roll-over counter that puts `seq` closest to the
// highest sequence number seen.
uint64_t CryptoContext::guessIndex(uint16_t seq) const {
  int64_t v = roc_;
  if (started_) {
    // In the lower half only a jump of more than 32768 upwards means a late packet from before the
    // wrap: seq_ 10 and seq 65000 give roc - 1. In the upper half the reverse holds: roc 5, seq_
    // 65530 and seq 3 give roc 6, index 6 * 65536 + 3 = 393219.
    if (seq_ < 32768) {
      if (int32_t(seq) - int32_t(seq_) > 32768)
        v = int64_t(roc_) - 1;
    } else if (int32_t(seq_) - 32768 > int32_t(seq)) {
      v = int64_t(roc_) + 1;
    }
  }
  // Keeps the counter within 32 bits; a negative value would turn into a huge index in the cast
  // below.
  if (v < 0)
    v = 0;
  if (v > 0xFFFFFFFFll)
    v = 0xFFFFFFFFll;
  return (uint64_t(v) << 16) | seq;
}

void CryptoContext::updateIndex(uint64_t index) {
  uint64_t current = (uint64_t(roc_) << 16) | seq_;
  // The index only moves forward, so a late packet cannot pull later guesses back. The first
  // packet is taken whatever its number.
  if (started_ && index <= current)
    return;
  roc_ = static_cast<uint32_t>(index >> 16);
  seq_ = static_cast<uint16_t>(index);
  started_ = true;
}

SrtpResult CryptoContext::protect(uint8_t* packet, size_t length, size_t capacity, size_t* newLength) {
  if (!keysReady_)
    return SrtpResult::kNoKeys;
  RtpHeader h;
  if (!parseRtpHeader(packet, length, &h))
    return SrtpResult::kMalformed;
  size_t tagLength = size_t(params_.tagLength);
  // The first test guards the second, whose unsigned subtraction would wrap. All refusals come
  // before the first write to the packet.
  if (capacity < length || capacity - length < tagLength)
    return SrtpResult::kNoRoom;
  // The sender follows its own sequence numbers the way a receiver does, so
  // a wrap whose packet 65535 never came through here still moves the
  // roll-over counter: an index never repeats under one key.
  uint64_t index = guessIndex(h.seq);
  // The RTP header stays readable, but the tag below covers it too.
  encrypt(h.ssrc, index, packet + h.length, length - h.length);
  if (tagLength > 0) {
    // The roll-over counter is authenticated without being sent, so a receiver with another
    // counter gets a different tag.
    uint8_t roc[4];
    put32(roc, static_cast<uint32_t>(index >> 16));
    computeTag(packet, length, roc, sizeof(roc), packet + length);
  }
  updateIndex(index);
  *newLength = length + tagLength;
  return SrtpResult::kOk;
}

SrtpResult CryptoContext::unprotect(uint8_t* packet, size_t length, size_t* newLength) {
  if (!keysReady_)
    return SrtpResult::kNoKeys;
  RtpHeader h;
  size_t tagLength = size_t(params_.tagLength);
  // The order matters: a parsed header is no longer than the packet, so the subtraction cannot
  // wrap.
  if (!parseRtpHeader(packet, length, &h) || length - h.length < tagLength)
    return SrtpResult::kMalformed;
  size_t authLength = length - tagLength;
  uint64_t index = guessIndex(h.seq);
  // Refuses a repeat of the guessed index before any hashing; the search below may settle on
  // another index, which is checked again.
  if (!replay_.check(index))
    return SrtpResult::kReplayed;
  if (tagLength > 0) {
    // The packet is hashed once and each trial continues from a clone, so up to 11 counters cost
    // only their four bytes and the final HMAC step.
    mbedtls_sha1_context inner;
    mbedtls_sha1_init(&inner);
    mac_.begin(&inner);
    mbedtls_sha1_update_ret(&inner, packet, authLength);
    const int64_t guessedRoc = int64_t(index >> 16);
    bool matched = false;
    // The guess first, then ever further on both sides: a peer that lost
    // track of a few wraps (or we of its) is found again.
    for (int step = 0; step <= 2 * kRocSearch && !matched; ++step) {
      // With a guess of 7 the order is 7, 6, 8, 5, 9 and so on to 2 and 12. Odd steps go down,
      // even steps go up.
      int64_t roc = guessedRoc + (step == 0 ? 0 : (step % 2 ? -(step + 1) / 2 : step / 2));
      // Skips rather than stops, since the other side may still be valid: from a guess of 0, -1 is
      // passed over and 1 is tried.
      if (roc < 0 || roc > 0xFFFFFFFFll)
        continue;
      mbedtls_sha1_context trial;
      mbedtls_sha1_init(&trial);
      mbedtls_sha1_clone(&trial, &inner);
      uint8_t rocBytes[4];
      put32(rocBytes, static_cast<uint32_t>(roc));
      mbedtls_sha1_update_ret(&trial, rocBytes, sizeof(rocBytes));
      uint8_t full[srtp::kSha1Length];
      mac_.finish(trial, full);
      mbedtls_sha1_free(&trial);
      if (srtp::macEqual(full, packet + authLength, tagLength)) {
        matched = true;
        // Decryption needs the counter that matched, because the IV is built from the full index.
        index = (uint64_t(roc) << 16) | h.seq;
      }
    }
    mbedtls_sha1_free(&inner);
    if (!matched)
      return SrtpResult::kAuthFailed;
    if (!replay_.check(index))
      return SrtpResult::kReplayed;
  }
  encrypt(h.ssrc, index, packet + h.length, authLength - h.length);
  // Moved only after the tag matched, so a damaged sequence number does not shift the guesses for
  // the packets that follow.
  replay_.update(index);
  updateIndex(index);
  *newLength = authLength;
  return SrtpResult::kOk;
}

// --- SRTCP ------------------------------------------------------------------

CryptoContextCtrl::CryptoContextCtrl(uint32_t ssrc, int32_t ealg, int32_t aalg, const uint8_t* masterKey,
                                     int32_t masterKeyLength, const uint8_t* masterSalt, int32_t masterSaltLength,
                                     int32_t ekeyl, int32_t akeyl, int32_t skeyl, int32_t tagLength)
    : SrtpContextBase(ssrc, masterKey, masterKeyLength, masterSalt, masterSaltLength,
                      SrtpParams{ealg, aalg, ekeyl, akeyl, skeyl, tagLength}) {}

std::unique_ptr<CryptoContextCtrl> CryptoContextCtrl::newCryptoContextForSSRC(uint32_t ssrc) const {
  if (masterKey_.empty())
    return nullptr;
  return std::unique_ptr<CryptoContextCtrl>(new CryptoContextCtrl(
      ssrc, params_.ealg, params_.aalg, masterKey_.data(), int32_t(masterKey_.size()), masterSalt_.data(),
      int32_t(masterSalt_.size()), params_.encKeyLength, params_.authKeyLength, params_.saltLength,
      params_.tagLength));
}

void CryptoContextCtrl::deriveSrtcpKeys() { deriveKeys(3); }

SrtpResult CryptoContextCtrl::protect(uint8_t* packet, size_t length, size_t capacity, size_t* newLength) {
  if (!keysReady_)
    return SrtpResult::kNoKeys;
  uint32_t ssrc;
  if (!readRtcpSsrc(packet, length, &ssrc))
    return SrtpResult::kMalformed;
  size_t tagLength = size_t(params_.tagLength);
  if (capacity < length || capacity - length < kSrtcpWord + tagLength)
    return SrtpResult::kNoRoom;
  // The word travels in the packet, so unlike SRTP the receiver has no index to guess. A 28-byte
  // packet with a 10-byte tag grows to 28 + 4 + 10 = 42.
  uint32_t word = index_;
  if (params_.ealg == SrtpEncryptionAESCM) {
    encrypt(ssrc, index_, packet + kRtcpHeader, length - kRtcpHeader);
    word |= kSrtcpEncrypted;
  }
  put32(packet + length, word);
  // No suffix is needed: the word already lies behind the payload, and the tag covers it there.
  if (tagLength > 0)
    computeTag(packet, length + kSrtcpWord, nullptr, 0, packet + length + kSrtcpWord);
  // Wraps within 31 bits to keep the top bit free for the encryption flag.
  index_ = (index_ + 1) & 0x7FFFFFFF;
  *newLength = length + kSrtcpWord + tagLength;
  return SrtpResult::kOk;
}

SrtpResult CryptoContextCtrl::unprotect(uint8_t* packet, size_t length, size_t* newLength) {
  if (!keysReady_)
    return SrtpResult::kNoKeys;
  size_t tagLength = size_t(params_.tagLength);
  uint32_t ssrc;
  // Also guarantees wordAt >= kRtcpHeader, so the length of the encrypted part cannot go below
  // zero.
  if (length < kRtcpHeader + kSrtcpWord + tagLength || !readRtcpSsrc(packet, length, &ssrc))
    return SrtpResult::kMalformed;
  size_t wordAt = length - tagLength - kSrtcpWord;
  talk_base::ByteReader r(packet + wordAt, kSrtcpWord);
  uint32_t word = 0;
  r.ReadUInt32(&word);
  uint32_t index = word & 0x7FFFFFFF;
  if (!replay_.check(index))
    return SrtpResult::kReplayed;
  if (tagLength > 0) {
    uint8_t tag[kMaxTag];
    computeTag(packet, wordAt + kSrtcpWord, nullptr, 0, tag);
    if (!srtp::macEqual(tag, packet + wordAt + kSrtcpWord, tagLength))
      return SrtpResult::kAuthFailed;
  }
  // The flag decides per packet: without it the payload is passed on as it came, and with it a
  // context lacking the cipher must refuse.
  if (word & kSrtcpEncrypted) {
    if (params_.ealg != SrtpEncryptionAESCM)
      return SrtpResult::kNoKeys;
    encrypt(ssrc, index, packet + kRtcpHeader, wordAt - kRtcpHeader);
  }
  replay_.update(index);
  *newLength = wordAt;
  return SrtpResult::kOk;
}
