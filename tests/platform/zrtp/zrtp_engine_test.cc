// Two engines joined by an in-memory link in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "null_zrtp_callback.h"
#include "zrtp_internal.h"
#include "ZIDCacheMem.h"
#include "zrtp/ZRtp.h"
#include "zrtp/ZrtpPacket.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Endpoint : NullZrtpCallback {
  std::string name;
  ZIDCacheMem cache;
  ZrtpConfigure config;
  std::unique_ptr<ZRtp> engine;
  std::deque<Bytes> outbox;  // framed packets
  uint16_t seq = 1;
  int64_t timerAt = -1;
  int64_t* now = nullptr;
  bool secure = false;
  bool verified = false;
  std::string sas;
  Bytes rxKey, rxSalt, txKey, txSalt;
  std::vector<int> failures;  // severity * 100 + code
  bool notSupported = false;
  int rsMatches = 0;
  std::vector<int> infos;

  void create(int64_t* clock, bool passive = false, const char* pk = nullptr) {
    now = clock;
    config.setStandardConfig();
    if (pk) {
      config.clear();
      config.addAlgo(ZrtpConfigure::PubKeyAlgorithm, pk);
      config.addAlgo(ZrtpConfigure::HashAlgorithm, "S256");
      config.addAlgo(ZrtpConfigure::CipherAlgorithm, "AES1");
      config.addAlgo(ZrtpConfigure::AuthLength, "HS32");
      config.addAlgo(ZrtpConfigure::SasType, "B32");
    }
    config.setPassive(passive);
    newEngine();
  }
  void newEngine() {
    engine.reset(new ZRtp(const_cast<uint8_t*>(cache.getZid()), this, "corvane test", &config, false, false, &cache));
    engine->setT1Resend(-1);
    engine->setT1ResendExtend(-1);
    engine->setT2Resend(-1);
    secure = false;
    sas.clear();
  }

  int32_t sendDataZRTP(const uint8_t* data, int32_t length) override {
    Bytes p(length + zrtp::kHeaderLength);
    size_t n = zrtp::framePacket(seq++, 0x1234, data, length - 4, p.data(), p.size());
    EXPECT_EQ(n, p.size());
    outbox.push_back(p);
    return 1;
  }
  int32_t activateTimer(int32_t ms) override {
    timerAt = *now + ms;
    return 1;
  }
  int32_t cancelTimer() override {
    timerAt = -1;
    return 1;
  }
  void sendInfo(GnuZrtpCodes::MessageSeverity s, int32_t code) override {
    infos.push_back(s * 100 + code);
    if (s == GnuZrtpCodes::Info && code == GnuZrtpCodes::InfoRSMatchFound)
      ++rsMatches;
  }
  bool srtpSecretsReady(SrtpSecret_t* s, EnableSecurity part) override {
    bool weInit = s->role == Initiator;
    if (part == ForSender) {
      txKey.assign(weInit ? s->keyInitiator : s->keyResponder,
                   (weInit ? s->keyInitiator : s->keyResponder) + s->initKeyLen / 8);
      txSalt.assign(weInit ? s->saltInitiator : s->saltResponder,
                    (weInit ? s->saltInitiator : s->saltResponder) + s->initSaltLen / 8);
    } else {
      rxKey.assign(weInit ? s->keyResponder : s->keyInitiator,
                   (weInit ? s->keyResponder : s->keyInitiator) + s->respKeyLen / 8);
      rxSalt.assign(weInit ? s->saltResponder : s->saltInitiator,
                    (weInit ? s->saltResponder : s->saltInitiator) + s->respSaltLen / 8);
    }
    return true;
  }
  void srtpSecretsOn(std::string, std::string s, bool v) override {
    secure = true;
    verified = v;
    sas = s;
  }
  void zrtpNegotiationFailed(GnuZrtpCodes::MessageSeverity s, int32_t code) override {
    failures.push_back(s * 100 + code);
  }
  void zrtpNotSuppOther() override { notSupported = true; }
};

// Hands packets over one at a time; a hook may drop, alter or duplicate them.
struct Link {
  int64_t now = 0;
  Endpoint a, b;
  std::function<bool(Endpoint& to, Bytes& packet)> filter;  // false drops

  void deliver(Endpoint& from, Endpoint& to) {
    Bytes p = from.outbox.front();
    from.outbox.pop_front();
    if (filter && !filter(to, p))
      return;
    if (!zrtp::checkPacket(p.data(), p.size()))
      return;
    to.engine->processZrtpMessage(p.data() + zrtp::kHeaderLength, 0x1234, p.size() - zrtp::kHeaderLength);
  }

  // Delivers everything both sides have queued at once, so messages cross.
  bool crossing = false;
  int contentionCommits = 0;

  // Runs until both are secure (or failed) or `limitMs` of virtual time pass.
  void run(int64_t limitMs = 20000) {
    while (now <= limitMs) {
      if (a.secure && b.secure && a.outbox.empty() && b.outbox.empty())
        return;
      if (crossing && (!a.outbox.empty() || !b.outbox.empty())) {
        std::deque<Bytes> fromA, fromB;
        fromA.swap(a.outbox);
        fromB.swap(b.outbox);
        int commits = 0;
        for (auto* q : {&fromA, &fromB})
          for (const Bytes& p : *q)
            if (p.size() > 24 && std::memcmp(&p[16], "Commit  ", 8) == 0) {
              ++commits;
              break;
            }
        if (commits == 2)
          ++contentionCommits;
        for (Bytes& p : fromA) {
          a.outbox.push_front(p);
          deliver(a, b);
        }
        for (Bytes& p : fromB) {
          b.outbox.push_front(p);
          deliver(b, a);
        }
        continue;
      }
      if (!a.outbox.empty()) {
        deliver(a, b);
        continue;
      }
      if (!b.outbox.empty()) {
        deliver(b, a);
        continue;
      }
      int64_t next = -1;
      for (Endpoint* e : {&a, &b})
        if (e->timerAt >= 0 && (next < 0 || e->timerAt < next))
          next = e->timerAt;
      if (next < 0)
        return;
      now = next;
      for (Endpoint* e : {&a, &b}) {
        if (e->timerAt == now) {
          e->timerAt = -1;
          e->engine->processTimeout();
        }
      }
    }
  }

  void expectAgreement() {
    ASSERT_TRUE(a.secure);
    ASSERT_TRUE(b.secure);
    EXPECT_EQ(a.sas.size(), 4u);
    EXPECT_EQ(a.sas, b.sas);
    EXPECT_EQ(a.txKey, b.rxKey);
    EXPECT_EQ(a.txSalt, b.rxSalt);
    EXPECT_EQ(b.txKey, a.rxKey);
    EXPECT_EQ(b.txSalt, a.rxSalt);
    EXPECT_EQ(a.txSalt.size(), 14u);
    EXPECT_NE(a.txKey, a.rxKey);
    EXPECT_NE(a.engine->isInitiator(), b.engine->isInitiator());
  }
};

TEST(ZrtpPacket, Crc32cMatchesTheCastagnoliCheckValue) {
  const char* text = "123456789";
  // 0xE3069283 is the CRC-32C check value; ZRTP sends it low byte first.
  EXPECT_EQ(zrtp::crc32c(reinterpret_cast<const uint8_t*>(text), 9), 0x839206E3u);
}

TEST(ZrtpPacket, FramingRoundTripsAndRejectsDamage) {
  uint8_t msg[12] = {0x50, 0x5a, 0, 3, 'H', 'e', 'l', 'l', 'o', 'A', 'C', 'K'};
  uint8_t pkt[64];
  size_t n = zrtp::framePacket(7, 0xdeadbeef, msg, sizeof(msg), pkt, sizeof(pkt));
  ASSERT_EQ(n, 28u);
  EXPECT_TRUE(zrtp::checkPacket(pkt, n));
  EXPECT_FALSE(zrtp::checkPacket(pkt, n - 1));
  EXPECT_EQ(zrtp::framePacket(7, 0, msg, sizeof(msg), pkt, 27), 0u);
  for (size_t i = 0; i < n; ++i) {
    uint8_t copy[64];
    std::memcpy(copy, pkt, n);
    copy[i] ^= 0x01;
    EXPECT_FALSE(zrtp::checkPacket(copy, n)) << "flipped byte " << i;
  }
}

struct KaCase {
  const char* pk;
  bool passiveB;
};

class ZrtpAgreement : public ::testing::TestWithParam<KaCase> {};

TEST_P(ZrtpAgreement, ReachesSecureWithEqualKeysAndUsesTheRetainedSecretNextTime) {
  Link link;
  link.a.create(&link.now, false, GetParam().pk);
  link.b.create(&link.now, GetParam().passiveB, GetParam().pk);
  link.a.engine->startZrtpEngine();
  link.b.engine->startZrtpEngine();
  link.run();
  link.expectAgreement();
  EXPECT_FALSE(link.a.engine->retainedSecretMatched());
  EXPECT_EQ(link.a.engine->getAlgorithmsInUse().substr(15, 4), GetParam().pk);
  if (GetParam().passiveB) {
    EXPECT_TRUE(link.a.engine->isInitiator());
  }
  EXPECT_EQ(link.a.engine->getPeerHelloHash(), link.b.engine->getHelloHash(0));
  EXPECT_EQ(link.a.engine->getHelloHash(0).size(), 69u);
  std::string firstSas = link.a.sas;
  Bytes firstKey = link.a.txKey;

  // Second call between the same ZIDs: both sides use rs1.
  link.a.newEngine();
  link.b.newEngine();
  link.a.engine->startZrtpEngine();
  link.b.engine->startZrtpEngine();
  link.run(link.now + 20000);
  link.expectAgreement();
  EXPECT_TRUE(link.a.engine->retainedSecretMatched());
  EXPECT_TRUE(link.b.engine->retainedSecretMatched());
  EXPECT_EQ(link.a.rsMatches, 1);
  EXPECT_EQ(link.b.rsMatches, 1);
  EXPECT_NE(link.a.txKey, firstKey);
  EXPECT_TRUE(link.a.failures.empty());
  EXPECT_TRUE(link.b.failures.empty());
}

INSTANTIATE_TEST_SUITE_P(KeyAgreements, ZrtpAgreement,
                         ::testing::Values(KaCase{"EC25", false}, KaCase{"DH3k", false}, KaCase{"EC25", true},
                                           KaCase{"DH3k", true}));

// A verified SAS vouches for the retained secret it was compared with. When
// a later call finds a cached secret that the peer cannot match (a lost
// cache, or someone else presenting the peer's ZID), the old verification
// must not carry over to the new secret: otherwise the next call with that
// party would report itself verified without anyone comparing its SAS.
TEST(ZrtpEngine, CacheMismatchClearsTheVerifiedSas) {
  Link link;
  link.a.create(&link.now);
  link.b.create(&link.now);
  auto call = [&link] {
    link.a.newEngine();
    link.b.newEngine();
    link.a.verified = link.b.verified = false;
    link.a.engine->startZrtpEngine();
    link.b.engine->startZrtpEngine();
    link.run(link.now + 20000);
    link.expectAgreement();
  };
  call();
  link.a.engine->SASVerified();
  link.b.engine->SASVerified();
  call();
  ASSERT_TRUE(link.a.verified && link.b.verified);  // the verification is remembered

  // Side a loses the secret it shares with b: both of its slots now hold
  // secrets b never had.
  uint8_t peerZid[IDENTIFIER_LEN];
  ASSERT_EQ(link.a.engine->getPeerZid(peerZid), IDENTIFIER_LEN);
  std::unique_ptr<ZIDRecord> record(link.a.cache.getRecord(peerZid));
  uint8_t junk[RS_LENGTH];
  for (uint8_t fill : {0x11, 0x22}) {
    std::memset(junk, fill, sizeof(junk));
    record->setNewRs1(junk);
  }
  link.a.cache.saveRecord(record.get());

  link.a.infos.clear();
  call();
  EXPECT_FALSE(link.a.engine->retainedSecretMatched());
  EXPECT_NE(std::find(link.a.infos.begin(), link.a.infos.end(),
                      GnuZrtpCodes::Warning * 100 + GnuZrtpCodes::WarningNoExpectedRSMatch),
            link.a.infos.end());
  EXPECT_FALSE(link.a.verified);
  EXPECT_FALSE(link.b.verified);

  // The next call matches the secret of the mismatched call, but nobody has
  // compared a SAS since.
  call();
  EXPECT_TRUE(link.a.engine->retainedSecretMatched());
  EXPECT_TRUE(link.b.engine->retainedSecretMatched());
  EXPECT_FALSE(link.a.verified);
  EXPECT_FALSE(link.b.verified);
}

// Both sides commit at the same moment; the larger hvi stays initiator and
// the other side answers as responder to that Commit.
TEST(ZrtpEngine, CommitContentionIsResolvedToOneInitiator) {
  for (int i = 0; i < 4; ++i) {
    Link link;
    link.crossing = true;
    link.a.create(&link.now);
    link.b.create(&link.now);
    link.a.engine->startZrtpEngine();
    link.b.engine->startZrtpEngine();
    link.run();
    EXPECT_GE(link.contentionCommits, 1);
    link.expectAgreement();
  }
}

TEST(ZrtpEngine, Aes256IsUsedWhenBothOfferIt) {
  Link link;
  link.a.create(&link.now);
  link.b.create(&link.now);
  for (Endpoint* e : {&link.a, &link.b}) {
    e->config.clear();
    e->config.addAlgo(ZrtpConfigure::CipherAlgorithm, "AES3");
    e->config.addAlgo(ZrtpConfigure::PubKeyAlgorithm, "EC25");
    e->newEngine();
  }
  link.a.engine->startZrtpEngine();
  link.b.engine->startZrtpEngine();
  link.run();
  link.expectAgreement();
  EXPECT_EQ(link.a.txKey.size(), 32u);
  // Lists left empty fall back to what every endpoint must support.
  EXPECT_EQ(link.a.engine->getAlgorithmsInUse(), "S256 AES3 HS32 EC25 B32 ");
}

TEST(ZrtpEngine, SurvivesLossOfEveryThirdPacketThroughRetransmission) {
  Link link;
  link.a.create(&link.now);
  link.b.create(&link.now);
  int count = 0;
  link.filter = [&](Endpoint&, Bytes&) { return ++count % 3 != 0; };
  link.a.engine->startZrtpEngine();
  link.b.engine->startZrtpEngine();
  link.run();
  link.expectAgreement();
}

// Random loss of 30% in both directions, crossing or in turn, with either
// side free to commit: every run must still agree (no state where both wait).
TEST(ZrtpEngine, RandomLossNeverDeadlocks) {
  for (int seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    Link link;
    link.crossing = seed % 2 == 0;
    link.a.create(&link.now, false);
    link.b.create(&link.now, seed % 3 == 0);
    link.filter = [&](Endpoint&, Bytes&) { return rng() % 10 >= 3; };
    link.a.engine->startZrtpEngine();
    link.b.engine->startZrtpEngine();
    link.run(120000);
    SCOPED_TRACE(seed);
    link.expectAgreement();
  }
}

TEST(ZrtpEngine, PeerThatNeverAnswersIsReportedAsNotSupported) {
  Link link;
  link.a.create(&link.now);
  link.b.create(&link.now);
  link.a.engine->setT1Resend(5);
  link.a.engine->setT1ResendExtend(0);
  link.filter = [](Endpoint&, Bytes&) { return false; };
  link.a.engine->startZrtpEngine();
  link.run();
  EXPECT_TRUE(link.a.notSupported);
  EXPECT_FALSE(link.a.secure);
}

// With a retry limit, a Commit that is never answered ends in a Severe
// "too many retries" report after exactly that many repetitions.
TEST(ZrtpEngine, UnansweredCommitGivesUpAfterTheT2Limit) {
  Link link;
  link.a.create(&link.now);
  link.b.create(&link.now, true);
  link.a.engine->setT2Resend(3);
  int commitsSent = 0;
  link.filter = [&](Endpoint& to, Bytes& p) {
    bool commit = std::memcmp(&p[16], "Commit  ", 8) == 0;
    if (commit)
      ++commitsSent;
    return !commit;
  };
  link.a.engine->startZrtpEngine();
  link.b.engine->startZrtpEngine();
  link.run();
  EXPECT_EQ(commitsSent, 4);  // the first and three repetitions
  ASSERT_EQ(link.a.failures.size(), 1u);
  EXPECT_EQ(link.a.failures[0], GnuZrtpCodes::Severe * 100 + GnuZrtpCodes::SevereTooMuchRetries);
  // Repetitions back off: 150, 300, 600 ms, then 1200 ms before giving up.
  EXPECT_EQ(link.now, 150 + 300 + 600 + 1200);
}

TEST(ZrtpEngine, HelloHashIsStableAndPeerHashAppearsOnlyAfterItsHello) {
  int64_t now = 0;
  Endpoint e;
  e.create(&now);
  std::string h = e.engine->getHelloHash(0);
  EXPECT_EQ(h.substr(0, 5), "1.10 ");
  EXPECT_EQ(e.engine->getPeerHelloHash(), "");
  e.engine->startZrtpEngine();
  EXPECT_EQ(e.engine->getHelloHash(0), h);
  e.engine->stopZrtp();
  e.engine->startZrtpEngine();
  EXPECT_EQ(e.engine->getHelloHash(0), h);
}

TEST(ZrtpEngine, SameZidOnBothSidesIsRefused) {
  Link link;
  link.a.create(&link.now);
  link.b.config.setStandardConfig();
  link.b.now = &link.now;
  link.b.engine.reset(new ZRtp(const_cast<uint8_t*>(link.a.cache.getZid()), &link.b, "x", &link.b.config, false,
                               false, &link.b.cache));
  link.a.engine->startZrtpEngine();
  link.b.engine->startZrtpEngine();
  link.run(3000);
  EXPECT_FALSE(link.a.secure);
  EXPECT_FALSE(link.b.secure);
  ASSERT_FALSE(link.b.failures.empty());
  EXPECT_EQ(link.b.failures[0], GnuZrtpCodes::ZrtpError * 100 + GnuZrtpCodes::EqualZIDHello);
}

std::vector<Bytes> recordExchange() {
  Link rec;
  rec.a.create(&rec.now);
  rec.b.create(&rec.now);
  std::vector<Bytes> seen;
  rec.filter = [&](Endpoint&, Bytes& p) {
    seen.push_back(p);
    return true;
  };
  rec.a.engine->startZrtpEngine();
  rec.b.engine->startZrtpEngine();
  rec.run();
  rec.expectAgreement();
  return seen;
}

void fixCrc(Bytes& p) {
  uint32_t crc = zrtp::crc32c(p.data(), p.size() - 4);
  for (int i = 0; i < 4; ++i)
    p[p.size() - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// Damaged and truncated packets (as the network would damage them) stop at
// the CRC; replays of another call's packets and duplicates of this call's
// reach the engine and are ignored. The genuine exchange must still agree.
TEST(ZrtpEngine, DamagedTruncatedAndReplayedPacketsAreDropped) {
  std::vector<Bytes> other = recordExchange();
  ASSERT_GE(other.size(), 8u);
  std::mt19937 rng(12345);
  for (int round = 0; round < 4; ++round) {
    Link link;
    link.a.create(&link.now);
    link.b.create(&link.now);
    int reachedEngine = 0;
    link.filter = [&](Endpoint& to, Bytes& p) {
      // A forged first Hello can always spoil a call (Hello is authenticated
      // only later; the signalled hello hash is what catches it), so junk
      // starts once the genuine Hello is in.
      for (int k = 0; k < 6 && !to.engine->getPeerHelloHash().empty(); ++k) {
        Bytes junk = rng() % 3 ? other[rng() % other.size()] : p;
        switch (rng() % 4) {
          case 0: junk.resize(rng() % junk.size()); break;
          case 1: junk[rng() % junk.size()] ^= static_cast<uint8_t>(1 << (rng() % 8)); break;
          default: break;  // replay or duplicate as is
        }
        if (!zrtp::checkPacket(junk.data(), junk.size()))
          continue;
        ++reachedEngine;
        to.engine->processZrtpMessage(junk.data() + zrtp::kHeaderLength, 1, junk.size() - zrtp::kHeaderLength);
      }
      return true;
    };
    link.a.engine->startZrtpEngine();
    link.b.engine->startZrtpEngine();
    link.run();
    link.expectAgreement();
    EXPECT_GT(reachedEngine, 0);
    EXPECT_TRUE(link.a.failures.empty()) << ::testing::PrintToString(link.a.failures);
    EXPECT_TRUE(link.b.failures.empty()) << ::testing::PrintToString(link.b.failures);
  }
}

// Someone on the path alters a message but keeps its hash-chain value, so
// the message passes for the peer's until the next one reveals the key of
// its MAC. That is proof of tampering: the engine must stop and say so
// (a Severe report naming the message) instead of dropping the genuine
// messages that follow, which would leave the call negotiating for ever.
TEST(ZrtpEngine, TamperedHelloOrCommitIsReportedOnceItsMacKeyIsRevealed) {
  struct Case {
    const char* type;
    size_t offset;  // into the message: outside the hash-chain value
    int report;
  };
  const Case cases[] = {
      {"Hello   ", 16, GnuZrtpCodes::SevereHelloHMACFailed},   // client identifier
      {"Commit  ", 100, GnuZrtpCodes::SevereCommitHMACFailed},  // inside hvi
  };
  for (const Case& c : cases) {
    for (bool aPassive : {false, true}) {
      SCOPED_TRACE(std::string(c.type) + (aPassive ? " a passive" : " b passive"));
      Link link;
      link.a.create(&link.now, aPassive);
      link.b.create(&link.now, !aPassive);
      Endpoint& victim = std::strcmp(c.type, "Hello   ") == 0 || aPassive ? link.a : link.b;
      link.filter = [&](Endpoint& to, Bytes& p) {
        if (&to == &victim && std::memcmp(&p[zrtp::kHeaderLength + 4], c.type, 8) == 0) {
          p[zrtp::kHeaderLength + c.offset] ^= 0x01;
          fixCrc(p);
        }
        return true;
      };
      link.a.engine->startZrtpEngine();
      link.b.engine->startZrtpEngine();
      link.run(10000);
      EXPECT_FALSE(victim.secure);
      EXPECT_EQ(std::count(victim.infos.begin(), victim.infos.end(), GnuZrtpCodes::Severe * 100 + c.report), 1)
          << ::testing::PrintToString(victim.infos);
      EXPECT_FALSE(victim.engine->isSecure());
    }
  }
}

// An attacker who fixes up the CRC gets altered messages into the engine.
// The engine must never crash and never end secure with keys that differ:
// the hash chain, MACs and Confirm catch the change, or the call agrees.
TEST(ZrtpEngine, AlteredMessagesWithValidCrcNeverYieldDifferentKeys) {
  std::mt19937 rng(99);
  int agreed = 0, refused = 0;
  for (int round = 0; round < 40; ++round) {
    Link link;
    link.a.create(&link.now, false, round % 2 ? "DH3k" : "EC25");
    link.b.create(&link.now, false, round % 2 ? "DH3k" : "EC25");
    int target = static_cast<int>(rng() % 10), count = 0;
    link.filter = [&](Endpoint&, Bytes& p) {
      if (count++ != target)
        return true;
      switch (rng() % 3) {
        case 0: p.resize(zrtp::kHeaderLength + 4 + rng() % (p.size() - zrtp::kHeaderLength - 4)); break;
        case 1: p[zrtp::kHeaderLength + rng() % (p.size() - zrtp::kHeaderLength - 4)] ^= static_cast<uint8_t>(1 << (rng() % 8)); break;
        case 2: p[zrtp::kHeaderLength + 2] = static_cast<uint8_t>(rng()); break;  // length field
      }
      fixCrc(p);
      return true;
    };
    link.a.engine->startZrtpEngine();
    link.b.engine->startZrtpEngine();
    link.run(30000);
    if (link.a.secure && link.b.secure) {
      link.expectAgreement();
      ++agreed;
    } else {
      ++refused;
    }
  }
  EXPECT_GT(agreed, 0);
  EXPECT_GT(refused, 0);
}

// RFC 6189 5.16: the PingACK echoes the Ping's endpoint hash and carries the
// SSRC of the packet the Ping came in.
TEST(ZrtpEngine, PingAckCarriesThePingSsrc) {
  int64_t now = 0;
  Endpoint e;
  e.create(&now);
  e.engine->startZrtpEngine();
  e.outbox.clear();
  Bytes ping = {0x50, 0x5a, 0x00, 0x06, 'P', 'i', 'n', 'g', ' ', ' ', ' ', ' ', '1', '.', '1', '0',
                1, 2, 3, 4, 5, 6, 7, 8};
  e.engine->processZrtpMessage(ping.data(), 0xA1B2C3D4, ping.size());
  ASSERT_EQ(e.outbox.size(), 1u);
  const Bytes& p = e.outbox.front();
  ASSERT_EQ(p.size(), zrtp::kHeaderLength + 36 + zrtp::kCrcLength);
  const uint8_t* m = p.data() + zrtp::kHeaderLength;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m + 4), 8), "PingACK ");
  EXPECT_TRUE(std::equal(ping.begin() + 16, ping.end(), m + 24)) << "echoed endpoint hash";
  EXPECT_EQ(Bytes(m + 32, m + 36), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST(ZrtpEngine, ArbitraryBytesNeverCrashTheEngine) {
  int64_t now = 0;
  Endpoint e;
  e.create(&now);
  e.engine->startZrtpEngine();
  std::mt19937 rng(7);
  const char* types[] = {"Hello   ", "HelloACK", "Commit  ", "DHPart1 ", "DHPart2 ", "Confirm1",
                         "Confirm2", "Conf2ACK", "Error   ", "ErrorACK", "Ping    ", "GoClear "};
  for (int i = 0; i < 20000; ++i) {
    Bytes m(rng() % 600);
    for (auto& c : m)
      c = static_cast<uint8_t>(rng());
    if (m.size() >= 12) {
      m[0] = 0x50;
      m[1] = 0x5a;
      uint16_t words = static_cast<uint16_t>(rng() % 2 ? m.size() / 4 : rng() % 200);
      m[2] = static_cast<uint8_t>(words >> 8);
      m[3] = static_cast<uint8_t>(words);
      std::memcpy(&m[4], types[rng() % 12], 8);
    }
    e.engine->processZrtpMessage(m.empty() ? nullptr : m.data(), 1, m.size());
  }
  EXPECT_FALSE(e.secure);
}

// Both ends of an EC25 agreement reach one secret; a peer value that is not
// a point of the curve (one bit of Y changed, the zero point, coordinates
// beyond the field) or has the wrong length is refused and leaves the
// secret as it was. (The check is the partial one, enough on a curve of
// cofactor 1; the key agreement itself no longer repeats it.)
TEST(ZrtpKeyAgreement, Ec25AgreesAndRefusesPointsOffTheCurve) {
  auto a = zrtp::KeyAgreement::create("EC25");
  auto b = zrtp::KeyAgreement::create("EC25");
  ASSERT_EQ(a->publicValue().size(), 64u);
  zrtp::Bytes sa, sb;
  ASSERT_TRUE(a->computeShared(b->publicValue().data(), 64, &sa));
  ASSERT_TRUE(b->computeShared(a->publicValue().data(), 64, &sb));
  EXPECT_EQ(sa.size(), 32u);
  EXPECT_EQ(sa, sb);
  zrtp::Bytes bent = b->publicValue();
  bent[63] ^= 1;
  const zrtp::Bytes zero(64, 0), beyond(64, 0xFF);
  zrtp::Bytes kept = {7};
  EXPECT_FALSE(a->computeShared(bent.data(), 64, &kept));
  EXPECT_FALSE(a->computeShared(zero.data(), 64, &kept));
  EXPECT_FALSE(a->computeShared(beyond.data(), 64, &kept));
  EXPECT_FALSE(a->computeShared(b->publicValue().data(), 63, &kept));
  EXPECT_EQ(kept, zrtp::Bytes({7}));
}

}  // namespace
