// The per-direction stream tables: eviction of the least recently used
// stream, and the two rules that keep it harmless (incoming streams only
// after authentication, outgoing indexes never reused), checked with
// libsrtp2 on the other end.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "libsrtp_oracle.h"
#include "transport/zrtp_session/srtp_stream_table.h"

namespace voip {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes rtp(uint16_t seq, uint32_t ssrc) {
  Bytes p = {0x80, 0x00, uint8_t(seq >> 8), uint8_t(seq), 0, 0, 0, 0,
             uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
  for (int i = 0; i < 40; ++i)
    p.push_back(uint8_t(i ^ seq));
  return p;
}

Bytes rtcp(uint32_t ssrc) {
  Bytes p = {0x80, 0xc8, 0x00, 0x06, uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
  p.resize(28, 0x55);
  return p;
}

class StreamTableTest : public ::testing::Test {
 protected:
  StreamTableTest() {
    std::mt19937 rng(4);
    key_.resize(16);
    salt_.resize(14);
    for (auto& x : key_)
      x = uint8_t(rng());
    for (auto& x : salt_)
      x = uint8_t(rng());
  }
  void Key(SrtpStreamTable* t) {
    t->setTemplates(std::unique_ptr<CryptoContext>(new CryptoContext(
                        0, 0, 0, SrtpEncryptionAESCM, SrtpAuthenticationSha1Hmac, key_.data(), 16, salt_.data(), 14,
                        16, 20, 14, 10)),
                    std::unique_ptr<CryptoContextCtrl>(
                        new CryptoContextCtrl(0, SrtpEncryptionAESCM, SrtpAuthenticationSha1Hmac, key_.data(), 16,
                                              salt_.data(), 14, 16, 20, 14, 10)));
  }
  SrtpResult Protect(SrtpStreamTable& t, bool isRtcp, Bytes* p) {
    uint32_t ssrc = isRtcp ? ((*p)[4] << 24 | (*p)[5] << 16 | (*p)[6] << 8 | (*p)[7])
                           : ((*p)[8] << 24 | (*p)[9] << 16 | (*p)[10] << 8 | (*p)[11]);
    size_t len = p->size(), n = 0;
    p->resize(len + 32);
    SrtpResult r = t.protect(isRtcp, ssrc, p->data(), len, p->size(), &n);
    p->resize(r == SrtpResult::kOk ? n : len);
    return r;
  }
  SrtpResult Unprotect(SrtpStreamTable& t, uint32_t ssrc, Bytes* p) {
    size_t n = 0;
    SrtpResult r = t.unprotect(false, ssrc, p->data(), p->size(), &n);
    if (r == SrtpResult::kOk)
      p->resize(n);
    return r;
  }

  Bytes key_, salt_;
};

// Twenty real streams fill the table; 25 forged packets with new SSRCs
// come in; the live stream is still there and keeps authenticating across
// its roll-over.
TEST_F(StreamTableTest, ForgedSsrcsDoNotEvictLiveIncomingStream) {
  SrtpStreamTable in(true);
  Key(&in);
  LibSrtp tx(true, key_, salt_, 10);
  const uint32_t live = 1;
  for (uint32_t ssrc = live; ssrc < live + 20; ++ssrc) {
    Bytes p = rtp(ssrc == live ? 65500 : 10, ssrc);
    ASSERT_TRUE(tx.protect(&p, false));
    ASSERT_EQ(Unprotect(in, ssrc, &p), SrtpResult::kOk);
  }
  ASSERT_EQ(in.size(), SrtpStreamTable::kMaxStreams);
  std::mt19937 rng(8);
  for (uint32_t forged = 1000; forged < 1025; ++forged) {
    Bytes p = rtp(7, forged);
    for (int i = 0; i < 10; ++i)
      p.push_back(uint8_t(rng()));
    EXPECT_EQ(Unprotect(in, forged, &p), SrtpResult::kAuthFailed);
  }
  EXPECT_TRUE(in.contains(live));
  EXPECT_EQ(in.size(), SrtpStreamTable::kMaxStreams);
  for (uint32_t s = 65501; s < 65536 + 100; ++s) {
    Bytes p = rtp(uint16_t(s), live), clear = p;
    ASSERT_TRUE(tx.protect(&p, false));
    ASSERT_EQ(Unprotect(in, live, &p), SrtpResult::kOk) << "seq " << s;
    EXPECT_EQ(p, clear);
  }
  // A genuine new stream still gets in, in place of the least recently used.
  Bytes p = rtp(3, 5000);
  ASSERT_TRUE(tx.protect(&p, false));
  EXPECT_EQ(Unprotect(in, 5000, &p), SrtpResult::kOk);
  EXPECT_TRUE(in.contains(5000));
  EXPECT_TRUE(in.contains(live));
  EXPECT_FALSE(in.contains(2));
}

// The 21st outgoing SSRC evicts the least recently used one; when the
// evicted SSRC sends again it continues its SRTP roll-over counter and its
// SRTCP index: libsrtp2, which never forgot the stream, still decrypts, and
// would refuse a repeated SRTCP index as a replay.
TEST_F(StreamTableTest, EvictedOutgoingStreamContinuesItsIndex) {
  SrtpStreamTable out(false);
  Key(&out);
  LibSrtp rx(false, key_, salt_, 10);
  const uint32_t evicted = 1;
  for (uint32_t s = 65530; s < 65536 + 4; ++s) {
    Bytes p = rtp(uint16_t(s), evicted);
    ASSERT_EQ(Protect(out, false, &p), SrtpResult::kOk);
    ASSERT_TRUE(rx.unprotect(&p, false));
  }
  for (int i = 0; i < 3; ++i) {
    Bytes c = rtcp(evicted);
    ASSERT_EQ(Protect(out, true, &c), SrtpResult::kOk);
    ASSERT_TRUE(rx.unprotect(&c, true));
  }
  // SSRC 0 is created after 1 but used again last, so 1 goes first.
  for (uint32_t ssrc = 0; ssrc < 21; ++ssrc) {
    if (ssrc == evicted)
      continue;
    Bytes p = rtp(100, ssrc);
    ASSERT_EQ(Protect(out, false, &p), SrtpResult::kOk);
    ASSERT_TRUE(rx.unprotect(&p, false));
    if (ssrc == 0) {
      Bytes again = rtp(101, 0);
      ASSERT_EQ(Protect(out, false, &again), SrtpResult::kOk);
      ASSERT_TRUE(rx.unprotect(&again, false));
    }
  }
  EXPECT_EQ(out.size(), SrtpStreamTable::kMaxStreams);
  EXPECT_FALSE(out.contains(evicted));
  EXPECT_TRUE(out.contains(0));
  Bytes p = rtp(4, evicted), clear = p;
  ASSERT_EQ(Protect(out, false, &p), SrtpResult::kOk);
  ASSERT_TRUE(rx.unprotect(&p, false)) << "libsrtp2 error " << rx.lastError();
  EXPECT_EQ(p, clear);
  Bytes c = rtcp(evicted);
  ASSERT_EQ(Protect(out, true, &c), SrtpResult::kOk);
  EXPECT_TRUE(rx.unprotect(&c, true)) << "SRTCP index repeated: libsrtp2 error " << rx.lastError();
}

TEST_F(StreamTableTest, NoTemplatesNoStreams) {
  SrtpStreamTable out(false), in(true);
  Bytes p = rtp(1, 1);
  EXPECT_EQ(Protect(out, false, &p), SrtpResult::kNoKeys);
  EXPECT_EQ(Unprotect(in, 1, &p), SrtpResult::kNoKeys);
  EXPECT_EQ(in.size(), 0u);
}

}  // namespace
}  // namespace voip
