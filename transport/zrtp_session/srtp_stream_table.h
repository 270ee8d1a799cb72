// The SRTP/SRTCP streams of one direction of a ZRTP session, by SSRC, made
// from the direction's template contexts (the ZRTP master key and salt).
//
// At most kMaxStreams streams are kept; a new one evicts the least recently
// used. Two rules keep that eviction harmless:
//  - incoming: a new SSRC is kept only once its first packet authenticates
//    (it is tried on a temporary stream), so forged packets with made-up
//    SSRCs cannot push a live stream out and restart its replay window and
//    roll-over counter;
//  - outgoing: an evicted SSRC's packet index is remembered, and its next
//    stream continues from there, so no index is used twice under one key.
//
// Owned by the ZRTP session and used on its thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "transport/srtp/srtp_crypto_context.h"

namespace voip {

class SrtpStreamTable {
 public:
  static constexpr size_t kMaxStreams = 20;

  explicit SrtpStreamTable(bool incoming) : incoming_(incoming) {}

  // New keys: drops every stream (and remembered index) made under the old.
  void setTemplates(std::unique_ptr<CryptoContext> rtp, std::unique_ptr<CryptoContextCtrl> rtcp);
  void clear();
  bool hasTemplates() const { return rtpTemplate_ || rtcpTemplate_; }

  // Outgoing table only.
  SrtpResult protect(bool rtcp, uint32_t ssrc, uint8_t* packet, size_t length, size_t capacity,
                     size_t* newLength);
  // Incoming table only.
  SrtpResult unprotect(bool rtcp, uint32_t ssrc, uint8_t* packet, size_t length, size_t* newLength);

  size_t size() const { return streams_.size(); }
  bool contains(uint32_t ssrc) const { return streams_.count(ssrc) != 0; }

 private:
  struct SrtpStream {
    std::unique_ptr<CryptoContext> srtp;
    std::unique_ptr<CryptoContextCtrl> srtcp;
    uint64_t lastUse = 0;
  };
  // Where an evicted outgoing stream stopped.
  struct Resume {
    bool started = false;
    uint32_t roc = 0;
    uint16_t seq = 0;
    uint32_t srtcpIndex = 0;
  };

  SrtpStream makeStream(uint32_t ssrc) const;
  // Makes room for one more stream.
  void evictLeastRecentlyUsed();

  const bool incoming_;
  std::unique_ptr<CryptoContext> rtpTemplate_;
  std::unique_ptr<CryptoContextCtrl> rtcpTemplate_;
  std::map<uint32_t, SrtpStream> streams_;
  // Our own SSRCs only (a handful per call), so this stays small.
  std::map<uint32_t, Resume> resume_;
  uint64_t useCounter_ = 0;
};

}  // namespace voip
