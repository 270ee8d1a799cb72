// Our SRTP/SRTCP contexts against libsrtp2: byte-identical protection,
// decryption both ways across a roll-over, every profile our agreement can
// pick, and refusal of damaged, replayed, foreign and truncated packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "libsrtp_oracle.h"
#include "transport/srtp/srtp_crypto_context.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Profile {
  const char* name;
  size_t keyLength;
  int tagLength;
};
const Profile kProfiles[] = {
    {"AES1/HS32", 16, 4}, {"AES1/HS80", 16, 10}, {"AES3/HS32", 32, 4}, {"AES3/HS80", 32, 10}};

Bytes randomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b)
    x = static_cast<uint8_t>(rng());
  return b;
}

// An RTP packet; `shape` 0 plain, 1 with two CSRCs, 2 with CSRC and extension.
Bytes rtpPacket(uint16_t seq, uint32_t ssrc, size_t payload, int shape, std::mt19937& rng) {
  Bytes p = {0x80, 0x6f, uint8_t(seq >> 8), uint8_t(seq), 0, 0, 0x12, 0x34,
             uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
  if (shape >= 1) {
    p[0] |= 0x02;
    Bytes csrc = randomBytes(rng, 8);
    p.insert(p.end(), csrc.begin(), csrc.end());
  }
  if (shape == 2) {
    p[0] |= 0x10;
    Bytes ext = {0xbe, 0xde, 0x00, 0x02, 1, 2, 3, 4, 5, 6, 7, 8};
    p.insert(p.end(), ext.begin(), ext.end());
  }
  Bytes body = randomBytes(rng, payload);
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

Bytes rtcpPacket(uint32_t ssrc, size_t extra, std::mt19937& rng) {
  Bytes p = {0x80, 0xc8, 0x00, 0x06, uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
  Bytes body = randomBytes(rng, 20 + extra);
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

struct Keys {
  Bytes key, salt;
  int tag;
};

std::unique_ptr<CryptoContext> ourRtp(const Keys& k, uint32_t ssrc) {
  CryptoContext tmpl(0, 0, 0, SrtpEncryptionAESCM, SrtpAuthenticationSha1Hmac, k.key.data(), int(k.key.size()),
                     k.salt.data(), int(k.salt.size()), int(k.key.size()), 20, 14, k.tag);
  auto c = tmpl.newCryptoContextForSSRC(ssrc, 0, 0);
  c->deriveSrtpKeys(0);
  return c;
}

std::unique_ptr<CryptoContextCtrl> ourRtcp(const Keys& k, uint32_t ssrc) {
  CryptoContextCtrl tmpl(0, SrtpEncryptionAESCM, SrtpAuthenticationSha1Hmac, k.key.data(), int(k.key.size()),
                         k.salt.data(), int(k.salt.size()), int(k.key.size()), 20, 14, k.tag);
  auto c = tmpl.newCryptoContextForSSRC(ssrc);
  c->deriveSrtcpKeys();
  return c;
}

SrtpResult protect(CryptoContext& c, Bytes* p) {
  size_t n = 0, len = p->size();
  p->resize(len + 32);
  SrtpResult r = c.protect(p->data(), len, p->size(), &n);
  p->resize(r == SrtpResult::kOk ? n : len);
  return r;
}
SrtpResult protect(CryptoContextCtrl& c, Bytes* p) {
  size_t n = 0, len = p->size();
  p->resize(len + 32);
  SrtpResult r = c.protect(p->data(), len, p->size(), &n);
  p->resize(r == SrtpResult::kOk ? n : len);
  return r;
}
template <class C>
SrtpResult unprotect(C& c, Bytes* p) {
  size_t n = 0;
  SrtpResult r = c.unprotect(p->data(), p->size(), &n);
  if (r == SrtpResult::kOk)
    p->resize(n);
  return r;
}

class SrtpProfileTest : public ::testing::TestWithParam<Profile> {};

// Across a roll-over, every header shape and size: our SRTP output is
// byte for byte libsrtp2's, each decrypts the other's, and SRTCP goes both
// ways too.
TEST_P(SrtpProfileTest, MatchesLibsrtpBothWaysAcrossRollOver) {
  std::mt19937 rng(7);
  const Profile& pr = GetParam();
  Keys k{randomBytes(rng, pr.keyLength), randomBytes(rng, 14), pr.tagLength};
  const uint32_t ssrc = 0xCAFE0001;
  auto ourTx = ourRtp(k, ssrc), ourRx = ourRtp(k, ssrc);
  auto ourTxC = ourRtcp(k, ssrc), ourRxC = ourRtcp(k, ssrc);
  LibSrtp libTx(true, k.key, k.salt, k.tag), libRx(false, k.key, k.salt, k.tag);
  ASSERT_TRUE(libTx.ok() && libRx.ok());
  uint16_t seq = 65400;
  for (int i = 0; i < 300; ++i, ++seq) {
    Bytes clear = rtpPacket(seq, ssrc, 1 + (i * 37) % 1200, i % 3, rng);
    Bytes ours = clear, theirs = clear;
    ASSERT_EQ(protect(*ourTx, &ours), SrtpResult::kOk);
    ASSERT_TRUE(libTx.protect(&theirs, false)) << libTx.lastError();
    ASSERT_EQ(ours, theirs) << pr.name << " packet " << i;
    ASSERT_TRUE(libRx.unprotect(&ours, false)) << "libsrtp2 refused our packet " << i;
    ASSERT_EQ(ours, clear);
    ASSERT_EQ(unprotect(*ourRx, &theirs), SrtpResult::kOk) << "we refused libsrtp2's packet " << i;
    ASSERT_EQ(theirs, clear);

    Bytes rtcp = rtcpPacket(ssrc, i % 50, rng);
    Bytes a = rtcp, b = rtcp;
    ASSERT_EQ(protect(*ourTxC, &a), SrtpResult::kOk);
    ASSERT_TRUE(libRx.unprotect(&a, true)) << "libsrtp2 refused our SRTCP " << i;
    ASSERT_EQ(a, rtcp);
    ASSERT_TRUE(libTx.protect(&b, true));
    ASSERT_EQ(unprotect(*ourRxC, &b), SrtpResult::kOk) << "we refused libsrtp2's SRTCP " << i;
    ASSERT_EQ(b, rtcp);
  }
  EXPECT_EQ(ourRx->getRoc(), 1u);
  EXPECT_EQ(ourTx->getRoc(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Profiles, SrtpProfileTest, ::testing::ValuesIn(kProfiles),
                         [](const ::testing::TestParamInfo<Profile>& i) {
                           std::string n = i.param.name;
                           n.erase(std::remove(n.begin(), n.end(), '/'), n.end());
                           return n;
                         });

// Damaged, replayed, too old, foreign-key and truncated packets are refused
// with their reason and leave the stream working.
TEST(SrtpContextTest, RefusesBadPacketsAndKeepsWorking) {
  std::mt19937 rng(11);
  Keys k{randomBytes(rng, 16), randomBytes(rng, 14), 10};
  Keys other{randomBytes(rng, 16), k.salt, 10};
  const uint32_t ssrc = 42;
  auto tx = ourRtp(k, ssrc), rx = ourRtp(k, ssrc), stranger = ourRtp(other, ssrc);
  std::vector<Bytes> sent;
  for (uint16_t s = 100; s < 200; ++s) {
    Bytes p = rtpPacket(s, ssrc, 160, s % 3, rng);
    ASSERT_EQ(protect(*tx, &p), SrtpResult::kOk);
    sent.push_back(p);
  }
  Bytes firstCopy = sent[0];
  ASSERT_EQ(unprotect(*rx, &firstCopy), SrtpResult::kOk);
  // A flipped bit anywhere: header (seq changes the guessed index) or body.
  for (size_t pos = 0; pos < sent[1].size(); ++pos) {
    Bytes bad = sent[1];
    bad[pos] ^= 0x01;
    SrtpResult r = unprotect(*rx, &bad);
    EXPECT_NE(r, SrtpResult::kOk) << "flip at " << pos;
  }
  Bytes good = sent[1];
  EXPECT_EQ(unprotect(*rx, &good), SrtpResult::kOk);
  Bytes again = sent[1];
  EXPECT_EQ(unprotect(*rx, &again), SrtpResult::kReplayed);
  Bytes foreign = sent[2];
  EXPECT_EQ(unprotect(*stranger, &foreign), SrtpResult::kAuthFailed);
  for (size_t n = 0; n < sent[3].size(); ++n) {
    Bytes cut(sent[3].begin(), sent[3].begin() + n);
    EXPECT_NE(unprotect(*rx, &cut), SrtpResult::kOk) << "cut to " << n;
  }
  // Jump ahead past the 64-packet window, then an old one is too old.
  Bytes late = sent[99];
  EXPECT_EQ(unprotect(*rx, &late), SrtpResult::kOk);
  Bytes old = sent[3];
  EXPECT_EQ(unprotect(*rx, &old), SrtpResult::kReplayed);
  Bytes recent = sent[60];
  EXPECT_EQ(unprotect(*rx, &recent), SrtpResult::kOk);

  // No room for the tag: refused before anything is changed.
  Bytes p = rtpPacket(300, ssrc, 50, 0, rng);
  Bytes before = p;
  size_t n = 0;
  p.resize(p.size() + 9);
  EXPECT_EQ(tx->protect(p.data(), before.size(), p.size(), &n), SrtpResult::kNoRoom);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), p.begin()));
}

// A receiver that missed whole roll-overs finds the sender's counter within
// five steps of its guess (never below 0); beyond that it cannot.
TEST(SrtpContextTest, RollOverSearchFindsCounterUpToFiveAway) {
  std::mt19937 rng(3);
  Keys k{randomBytes(rng, 16), randomBytes(rng, 14), 4};
  const uint32_t ssrc = 7;
  struct Case {
    uint32_t senderRoc;
    bool found;
  } cases[] = {{1, true}, {3, true}, {5, true}, {6, false}};
  for (const Case& c : cases) {
    LibSrtp tx(true, k.key, k.salt, k.tag);
    Bytes first = rtpPacket(10, ssrc, 100, 0, rng);
    ASSERT_TRUE(tx.protect(&first, false));
    ASSERT_TRUE(tx.setRoc(ssrc, c.senderRoc));
    auto rx = ourRtp(k, ssrc);
    Bytes p = rtpPacket(11, ssrc, 100, 0, rng), clear = p;
    ASSERT_TRUE(tx.protect(&p, false));
    SrtpResult r = unprotect(*rx, &p);
    EXPECT_EQ(r == SrtpResult::kOk, c.found) << "sender roc " << c.senderRoc;
    if (c.found) {
      EXPECT_EQ(p, clear);
      EXPECT_EQ(rx->getRoc(), c.senderRoc);
    }
  }
}

// A sender whose packet 65535 never passed through it still starts a new
// roll-over, so no index repeats (libsrtp2 decrypts what follows).
TEST(SrtpContextTest, SenderCountsWrapWithoutSeeingLastSequence) {
  std::mt19937 rng(5);
  Keys k{randomBytes(rng, 16), randomBytes(rng, 14), 10};
  auto tx = ourRtp(k, 9);
  LibSrtp rx(false, k.key, k.salt, k.tag);
  for (uint16_t s : {65530, 65533, 2, 5}) {
    Bytes p = rtpPacket(s, 9, 80, 0, rng), clear = p;
    ASSERT_EQ(protect(*tx, &p), SrtpResult::kOk);
    ASSERT_TRUE(rx.unprotect(&p, false)) << s;
    EXPECT_EQ(p, clear);
  }
  EXPECT_EQ(tx->getRoc(), 1u);
}

// Random corruption of SRTP and SRTCP never yields a delivered packet and
// never reads or writes outside the packet (run under ASan).
TEST(SrtpContextTest, FuzzedPacketsAreRefused) {
  std::mt19937 rng(99);
  Keys k{randomBytes(rng, 16), randomBytes(rng, 14), 10};
  auto tx = ourRtp(k, 5), rx = ourRtp(k, 5);
  auto txc = ourRtcp(k, 5), rxc = ourRtcp(k, 5);
  for (int i = 0; i < 3000; ++i) {
    bool rtcp = i % 2;
    Bytes p = rtcp ? rtcpPacket(5, i % 40, rng) : rtpPacket(uint16_t(1000 + i), 5, i % 300, i % 3, rng);
    ASSERT_EQ(rtcp ? protect(*txc, &p) : protect(*tx, &p), SrtpResult::kOk);
    int flips = 1 + rng() % 4;
    for (int f = 0; f < flips; ++f)
      p[rng() % p.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    if (rng() % 3 == 0)
      p.resize(rng() % p.size());
    Bytes heap(p.begin(), p.end());
    SrtpResult r = rtcp ? unprotect(*rxc, &heap) : unprotect(*rx, &heap);
    EXPECT_NE(r, SrtpResult::kOk) << "mutation " << i;
  }
}

// Algorithms we do not implement give a context that protects nothing.
TEST(SrtpContextTest, UnsupportedAlgorithmsGiveNoKeys) {
  uint8_t key[16] = {1}, salt[14] = {2};
  CryptoContext twofish(0, 0, 0, SrtpEncryptionTWOCM, SrtpAuthenticationSha1Hmac, key, 16, salt, 14, 16, 20, 14,
                        10);
  EXPECT_EQ(twofish.newCryptoContextForSSRC(1, 0, 0), nullptr);
  CryptoContextCtrl skein(0, SrtpEncryptionAESCM, SrtpAuthenticationSkeinHmac, key, 16, salt, 14, 16, 32, 14, 10);
  EXPECT_EQ(skein.newCryptoContextForSSRC(1), nullptr);
  uint8_t packet[64] = {0x80, 0, 0, 1};
  size_t n = 0;
  EXPECT_EQ(twofish.protect(packet, 20, sizeof(packet), &n), SrtpResult::kNoKeys);
}

}  // namespace
