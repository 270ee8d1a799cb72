/*
 * Checks the in-memory ZID cache both as the process-wide instance and as separate ZIDCacheMem
 * objects. The first two tests share the global instance, so each destroys it at its end and
 * leaves a fresh start for the next; the others keep a cache on the stack. The ZID is compared
 * directly and as it appears in the Hello that an engine sends. The record tests fetch a record,
 * change it, store it with saveRecord and fetch it again, holding each fetched record in a
 * unique_ptr because the caller owns it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "null_zrtp_callback.h"
#include "ZIDCacheMem.h"
#include "zrtp/ZRtp.h"

namespace {

std::string zidOf(ZIDCache* c) { return std::string(reinterpret_cast<const char*>(c->getZid()), IDENTIFIER_LEN); }

TEST(ZIDCacheMem, OneZidPerInstanceUntilDestroyed) {
  ZIDCache* first = getZidCacheInstance();
  std::string zid = zidOf(first);
  EXPECT_EQ(getZidCacheInstance(), first);  // every session sees the same ZID
  EXPECT_EQ(zidOf(getZidCacheInstance()), zid);
  destroyZidCacheInstance();
  std::string next = zidOf(getZidCacheInstance());
  EXPECT_NE(next, zid);
  destroyZidCacheInstance();
}

// Keeps the first message an engine sends (its Hello).
struct FirstMessage : NullZrtpCallback {
  std::string hello;
  int32_t sendDataZRTP(const uint8_t* d, int32_t n) override {
    // Only the first message is kept, without its last 4 bytes, which are the place of the CRC
    // that ends a ZRTP packet.
    if (hello.empty())
      hello.assign(reinterpret_cast<const char*>(d), n - 4);
    return 1;
  }
};

std::string helloZid(FirstMessage& cb) {
  ZrtpConfigure config;
  config.setStandardConfig();
  ZRtp engine(const_cast<unsigned char*>(getZidCacheInstance()->getZid()), &cb, "GNU ZRTP 4.5.0  ", &config);
  engine.startZrtpEngine();
  // Preamble and length take 4 bytes, the message type 8, the version 4, the client id 16 and the
  // H3 hash 32, so the ZID starts at 64.
  return cb.hello.substr(64, IDENTIFIER_LEN);  // the ZID field of Hello
}

TEST(ZIDCacheMem, SessionsOfOneProcessShowOneZidAndANewEngineANewOne) {
  FirstMessage one, two, three;
  // Each call builds a new engine, so equal ZIDs can only come from the shared cache instance.
  std::string a = helloZid(one), b = helloZid(two);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, zidOf(getZidCacheInstance()));
  destroyZidCacheInstance();
  EXPECT_NE(helloZid(three), a);
  destroyZidCacheInstance();
}

TEST(ZIDCacheMem, OwnRecordIsMarkedAndInterfaceStubsAnswerAsExpected) {
  ZIDCacheMem cache;
  std::unique_ptr<ZIDRecord> own(cache.getRecord(const_cast<unsigned char*>(cache.getZid())));
  auto* file = dynamic_cast<ZIDRecordFile*>(own.get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->getFlags(), 0x20);
  EXPECT_EQ(file->getVersion(), 2);
  EXPECT_EQ(std::memcmp(file->getIdentifier(), cache.getZid(), IDENTIFIER_LEN), 0);
  EXPECT_EQ(cache.open(nullptr), 1);
  EXPECT_TRUE(cache.isOpen());
  std::string name;
  EXPECT_EQ(cache.getPeerName(cache.getZid(), &name), 0);
  EXPECT_EQ(cache.prepareReadAll(), nullptr);
  EXPECT_EQ(cache.readNextRecord(nullptr, &name), nullptr);
}

TEST(ZIDCacheMem, UnknownPeerGetsAnEntryAndSavedContentsComeBackAsCopies) {
  ZIDCacheMem cache;
  unsigned char peer[IDENTIFIER_LEN];
  for (int i = 0; i < IDENTIFIER_LEN; ++i)
    peer[i] = static_cast<unsigned char>(0xA0 + i);
  std::unique_ptr<ZIDRecord> r(cache.getRecord(peer));
  // The lookup itself added the peer; the other entry is the cache's own record.
  EXPECT_EQ(cache.recordCount(), 2u);
  EXPECT_FALSE(r->isRs1Valid());
  EXPECT_EQ(std::memcmp(r->getIdentifier(), peer, IDENTIFIER_LEN), 0);

  unsigned char rs[RS_LENGTH];
  std::memset(rs, 0x5C, sizeof(rs));
  r->setNewRs1(rs);
  r->setSasVerified();
  EXPECT_EQ(cache.saveRecord(r.get()), 1u);
  // Still two, because saving a known peer updates its entry and adds none.
  EXPECT_EQ(cache.recordCount(), 2u);

  // Changing the caller's record afterwards does not reach the cache.
  r->resetSasVerified();
  std::unique_ptr<ZIDRecord> again(cache.getRecord(peer));
  EXPECT_TRUE(again->isRs1Valid());
  EXPECT_TRUE(again->isRs1NotExpired());
  EXPECT_FALSE(again->isRs2Valid());
  EXPECT_TRUE(again->isSasVerified());
  EXPECT_EQ(std::memcmp(again->getRs1(), rs, RS_LENGTH), 0);

  // A second secret moves the first to rs2.
  unsigned char rs2[RS_LENGTH];
  std::memset(rs2, 0x11, sizeof(rs2));
  again->setNewRs1(rs2);
  cache.saveRecord(again.get());
  std::unique_ptr<ZIDRecord> third(cache.getRecord(peer));
  EXPECT_TRUE(third->isRs2Valid());
  EXPECT_EQ(std::memcmp(third->getRs2(), rs, RS_LENGTH), 0);
  EXPECT_EQ(std::memcmp(third->getRs1(), rs2, RS_LENGTH), 0);
}

TEST(ZIDCacheMem, SavingARecordOfAnUnseenPeerCreatesItsEntry) {
  ZIDCacheMem cache;
  ZIDRecordFile r;
  unsigned char peer[IDENTIFIER_LEN] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  r.setZid(peer);
  r.setSasVerified();
  EXPECT_EQ(cache.saveRecord(&r), 1u);
  EXPECT_EQ(cache.recordCount(), 2u);
  std::unique_ptr<ZIDRecord> back(cache.getRecord(peer));
  // The flag shows that the saved contents came back and not just a blank entry.
  EXPECT_TRUE(back->isSasVerified());
}

}  // namespace
