/*
 * Gives each SSRC its own SRTP and SRTCP contexts, made from a pair of templates when its first
 * packet comes. protect and unprotect find or create the stream and stamp it from a shared use
 * counter, which decides whom a full table evicts. An outgoing table saves the counters of an
 * evicted stream for its return. Until setTemplates supplies a template, the matching calls return
 * kNoKeys.
 */
#include "transport/zrtp_session/srtp_stream_table.h"

#include <cassert>

namespace voip {

void SrtpStreamTable::setTemplates(std::unique_ptr<CryptoContext> rtp, std::unique_ptr<CryptoContextCtrl> rtcp) {
  // Existing streams and saved positions belong to the old keys, so they go before the new
  // templates arrive.
  clear();
  rtpTemplate_ = std::move(rtp);
  rtcpTemplate_ = std::move(rtcp);
}

void SrtpStreamTable::clear() {
  streams_.clear();
  resume_.clear();
  rtpTemplate_.reset();
  rtcpTemplate_.reset();
}

SrtpStreamTable::SrtpStream SrtpStreamTable::makeStream(uint32_t ssrc) const {
  SrtpStream s;
  if (rtpTemplate_) {
    s.srtp = rtpTemplate_->newCryptoContextForSSRC(ssrc, 0, 0);
    if (s.srtp)
      s.srtp->deriveSrtpKeys(0);
  }
  if (rtcpTemplate_) {
    s.srtcp = rtcpTemplate_->newCryptoContextForSSRC(ssrc);
    if (s.srtcp)
      s.srtcp->deriveSrtcpKeys();
  }
  return s;
}

void SrtpStreamTable::evictLeastRecentlyUsed() {
  // Runs before an insertion: at kMaxStreams entries one leaves, so the new stream brings the
  // table back to kMaxStreams.
  if (streams_.size() < kMaxStreams)
    return;
  auto oldest = streams_.begin();
  for (auto it = streams_.begin(); it != streams_.end(); ++it) {
    if (it->second.lastUse < oldest->second.lastUse)
      oldest = it;
  }
  // A sender that restarted its packet index under the same keys would repeat keystream, so the
  // position outlives the stream. If only RTCP was sent, started stays unset and just the SRTCP
  // index is restored.
  if (!incoming_) {
    Resume r;
    if (oldest->second.srtp && oldest->second.srtp->started()) {
      r.started = true;
      r.roc = oldest->second.srtp->getRoc();
      r.seq = oldest->second.srtp->highestSeq();
    }
    if (oldest->second.srtcp)
      r.srtcpIndex = oldest->second.srtcp->getSrtcpIndex();
    resume_[oldest->first] = r;
  }
  streams_.erase(oldest);
}

SrtpResult SrtpStreamTable::protect(bool rtcp, uint32_t ssrc, uint8_t* packet, size_t length, size_t capacity,
                                    size_t* newLength) {
  assert(!incoming_);
  auto it = streams_.find(ssrc);
  if (it == streams_.end()) {
    evictLeastRecentlyUsed();
    SrtpStream s = makeStream(ssrc);
    auto r = resume_.find(ssrc);
    if (r != resume_.end()) {
      if (s.srtp && r->second.started)
        s.srtp->continueFrom(r->second.roc, r->second.seq);
      if (s.srtcp)
        s.srtcp->setSrtcpIndex(r->second.srtcpIndex);
      // The live context now carries the position; a later eviction saves a newer one.
      resume_.erase(r);
    }
    it = streams_.emplace(ssrc, std::move(s)).first;
  }
  it->second.lastUse = ++useCounter_;
  if (rtcp) {
    if (!it->second.srtcp)
      return SrtpResult::kNoKeys;
    return it->second.srtcp->protect(packet, length, capacity, newLength);
  }
  if (!it->second.srtp)
    return SrtpResult::kNoKeys;
  return it->second.srtp->protect(packet, length, capacity, newLength);
}

SrtpResult SrtpStreamTable::unprotect(bool rtcp, uint32_t ssrc, uint8_t* packet, size_t length,
                                      size_t* newLength) {
  assert(incoming_);
  auto run = [&](SrtpStream& s) {
    if (rtcp)
      return s.srtcp ? s.srtcp->unprotect(packet, length, newLength) : SrtpResult::kNoKeys;
    return s.srtp ? s.srtp->unprotect(packet, length, newLength) : SrtpResult::kNoKeys;
  };
  auto it = streams_.find(ssrc);
  if (it != streams_.end()) {
    SrtpResult result = run(it->second);
    if (result == SrtpResult::kOk)
      it->second.lastUse = ++useCounter_;
    return result;
  }
  // An unknown SSRC is tried on a temporary stream, so a packet that fails neither evicts a
  // working stream nor takes a slot.
  SrtpStream trial = makeStream(ssrc);
  SrtpResult result = run(trial);
  if (result != SrtpResult::kOk)
    return result;
  evictLeastRecentlyUsed();
  trial.lastUse = ++useCounter_;
  streams_.emplace(ssrc, std::move(trial));
  return result;
}

}  // namespace voip
