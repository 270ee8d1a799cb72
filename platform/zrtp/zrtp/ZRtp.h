// A ZRTP (RFC 6189) key agreement engine for one media stream in DH mode:
// Hello discovery, Commit (with contention), DHPart1/2 over DH3k or EC25,
// Confirm1/2 and Conf2ACK, retained secrets through a ZIDCache, and SRTP
// master keys and a B32 SAS handed to the host through ZrtpCallback.
//
// Not thread-safe: create it, feed it messages and time-outs, and destroy it
// on one thread (checked from the first start on, where the thread checks
// are built). It keeps no clock of its own; time passes only through the
// callback's timer and processTimeout().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zrtp/ZIDCache.h"
#include "zrtp/ZrtpCallback.h"
#include "zrtp/ZrtpConfigure.h"

class ZRtp {
 public:
  // `myZid` is 12 bytes. `id` is the client identifier put into Hello (cut or
  // padded to 16 characters). `cache` null means getZidCacheInstance().
  ZRtp(uint8_t* myZid, ZrtpCallback* cb, std::string id, ZrtpConfigure* config, bool mitmm = false,
       bool sasSignSupport = false, ZIDCache* cache = nullptr);
  ~ZRtp();
  ZRtp(const ZRtp&) = delete;
  ZRtp& operator=(const ZRtp&) = delete;

  // Starts (or, after stopZrtp, restarts with fresh key material) the
  // discovery: Hello goes out at once and is repeated on the timer.
  void startZrtpEngine();
  // Stops all sending and the timer; received messages are then ignored.
  void stopZrtp();

  // `message` points at the ZRTP message (after the 12-byte packet header);
  // `length` is the number of bytes readable from there (the CRC may be
  // included). Messages that are malformed, out of place, repeated or fail
  // their hash-chain checks are dropped without side effects. A message
  // whose hash-chain value is the peer's but whose earlier Hello or Commit
  // then fails its MAC proves tampering: the engine stops and reports
  // sendInfo(Severe, SevereHelloHMACFailed or SevereCommitHMACFailed).
  void processZrtpMessage(uint8_t* message, uint32_t pSSRC, size_t length);
  void processTimeout();

  // "1.10 " followed by the hex SHA-256 of our Hello; stable for the life of
  // the engine, so it can go through signalling before the engine starts.
  std::string getHelloHash(int32_t index);
  // The same form for the peer's Hello; empty until it arrived.
  std::string getPeerHelloHash();

  // Maximum number of repetitions; -1 repeats without limit.
  void setT1Resend(int32_t counter);
  void setT1ResendExtend(int32_t counter);
  void setT2Resend(int32_t counter);

  // The user compared the SAS: remembered with the peer's retained secret,
  // so the next call that matches it reports itself verified.
  void SASVerified();
  void resetSASVerified();

  bool isSecure() const;
  bool isInitiator() const;
  // True when this agreement used a retained secret shared with the peer.
  bool retainedSecretMatched() const;
  // Copies the peer's ZID into `data` (12 bytes); returns 12, or 0 before
  // the peer's Hello.
  int32_t getPeerZid(uint8_t* data) const;
  // The negotiated algorithm names, e.g. "S256 AES1 HS32 EC25 B32 ".
  std::string getAlgorithmsInUse() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
