// One libsrtp2 session for one direction: every SSRC, one master key and
// salt, AES-CM-128 or -256 with an HMAC-SHA1 tag of 4 or 10 bytes for both
// SRTP and SRTCP (as our sessions use one tag length for both).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct srtp_ctx_t_;

class LibSrtp {
 public:
  // `sender`: protects (any outbound SSRC) or unprotects (any inbound).
  LibSrtp(bool sender, const std::vector<uint8_t>& key, const std::vector<uint8_t>& salt, int tagLength);
  ~LibSrtp();
  LibSrtp(const LibSrtp&) = delete;
  LibSrtp& operator=(const LibSrtp&) = delete;
  bool ok() const { return session_ != nullptr; }

  // In place, on a vector that grows or shrinks; false when libsrtp refuses.
  bool protect(std::vector<uint8_t>* packet, bool rtcp);
  bool unprotect(std::vector<uint8_t>* packet, bool rtcp);
  // Raw form for benchmarks: `buffer` has room for the trailer.
  bool protect(uint8_t* buffer, int* length, bool rtcp);
  bool unprotect(uint8_t* buffer, int* length, bool rtcp);
  bool setRoc(uint32_t ssrc, uint32_t roc);
  // The last libsrtp status code.
  int lastError() const { return last_; }

 private:
  srtp_ctx_t_* session_ = nullptr;
  int last_ = 0;
};
