// Two ZRTP sessions on one thread in virtual time, joined by a wire that
// carries each ZRTP packet as a posted message: the states and codes each
// side reports, the hello-hash binding, the pass and drop rules per state,
// and media both ways once secure.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <vector>

#include "ZIDCacheMem.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "transport/zrtp_session/sas_emoji.h"
#include "transport/zrtp_session/zrtp_session.h"
#include "zrtp/ZrtpPacket.h"

namespace voip {
namespace {

using Bytes = std::vector<uint8_t>;
using Event = std::pair<int, int>;

// One end of the wire. Whatever its session sends is posted to the thread with this Peer as
// handler, and OnMessage later hands it to the other side's session. The detour through the queue
// keeps one session's send from running the other session's receive code inside the same call.
class Peer : public sigslot::has_slots<>, public talk_base::MessageHandler {
 public:
  Peer(talk_base::Thread& thread, ZIDCache* cache) : thread_(thread), session(new ZrtpSession(thread, nullptr, cache)) {
    session->SignalSendZrtpPacket.connect(this, &Peer::OnSend);
    session->SignalZrtpEvent.connect(this, &Peer::OnEvent);
  }
  // Counts a packet before the filter sees it, so dropped packets still show in zrtpSent. The
  // filter gets a copy and may alter it; without a filter everything passes, and without another
  // peer nothing is posted.
  void OnSend(const unsigned char* data, unsigned long length) {
    ++zrtpSent;
    Bytes p(data, data + length);
    if (filter && !filter(&p))
      return;
    if (other)
      thread_.Post(this, 0, new talk_base::TypedMessageData<Bytes>(p));
  }
  void OnEvent(ZrtpSession::ZrtpState state, int code) { events.emplace_back(state, code); }
  void OnMessage(talk_base::Message* msg) override {
    auto* d = static_cast<talk_base::TypedMessageData<Bytes>*>(msg->pdata);
    size_t n = 0;
    other->session->ProcessIncomingPacket(d->data().data(), d->data().size(), &n);
    // The handler owns the posted data, so it is freed here once the session has processed the
    // bytes in place.
    delete d;
  }

  talk_base::Thread& thread_;
  std::unique_ptr<ZrtpSession> session;
  // Not owned. The fixture sets it once both peers exist; a Peer used alone leaves it null.
  Peer* other = nullptr;
  std::vector<Event> events;
  std::function<bool(Bytes*)> filter;  // false drops the packet
  int zrtpSent = 0;
};

Bytes rtp(uint16_t seq, uint32_t ssrc, size_t payload) {
  Bytes p = {0x80, 0x6f, uint8_t(seq >> 8), uint8_t(seq), 0, 0, 1, 0,
             uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
  for (size_t i = 0; i < payload; ++i)
    p.push_back(uint8_t(i * 7 + seq));
  return p;
}

// A 32-byte receiver report: the length field 7 counts 32-bit words minus one, and (7 + 1) * 4 = 8
// header bytes + 24 body bytes.
Bytes rtcp(uint32_t ssrc) {
  Bytes p = {0x81, 0xc9, 0x00, 0x07, uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
  for (int i = 0; i < 24; ++i)
    p.push_back(uint8_t(i));
  return p;
}

class ZrtpSessionTest : public ::testing::Test {
 protected:
  ZrtpSessionTest() : a_(thread_, &cacheA_), b_(thread_, &cacheB_) {
    a_.other = &b_;
    b_.other = &a_;
  }
  // Moves virtual time on in 10 ms steps and handles what is due after each, so timers and replies
  // take turns as they would in real time. Run(2000) makes 200 steps.
  void Run(int ms) {
    for (int t = 0; t < ms; t += 10) {
      clock_.AdvanceTimeMillis(10);
      thread_.ProcessMessages(0);
    }
  }
  // Call before Connect to have the agreement bound to the hashes from the start; without it the
  // sessions report kZrtpSecureNoHash.
  void ExchangeHashes() {
    a_.session->SetPeerHelloHash(b_.session->GetHelloHash());
    b_.session->SetPeerHelloHash(a_.session->GetHelloHash());
  }
  // Anything the first session sends on starting is only queued, so both sides have started before
  // Run delivers the first packet.
  void Connect() {
    a_.session->OnConnectionChanged(true);
    b_.session->OnConnectionChanged(true);
    Run(2000);
  }
  // Sends `p` from one session to the other; returns what arrives (empty
  // when either side drops it).
  static Bytes Carry(Peer& from, Peer& to, Bytes p) {
    size_t n = 0;
    size_t length = p.size();
    // Protection happens in place and lengthens the packet, so the buffer gets spare room while
    // the true length goes in separately. A 172-byte packet is offered 236 bytes of capacity and
    // is then cut to the returned size.
    p.resize(length + 64);
    if (!from.session->ProcessOutgoingPacket(p.data(), length, &n, p.size()))
      return Bytes();
    p.resize(n);
    if (!to.session->ProcessIncomingPacket(p.data(), p.size(), &n))
      return Bytes();
    p.resize(n);
    return p;
  }

  // Order matters: the clock comes first so that the thread lives in virtual time, and the peers
  // come last because they hold references to the thread and pointers to the caches, and so must
  // be destroyed first.
  talk_base::ScopedFakeClock clock_;
  talk_base::AutoThread thread_;
  ZIDCacheMem cacheA_, cacheB_;
  Peer a_, b_;
};

TEST_F(ZrtpSessionTest, AgreesAndCarriesMediaBothWays) {
  ExchangeHashes();
  Connect();
  // Exactly one entry: passing through negotiation raises no event.
  EXPECT_EQ(a_.events, (std::vector<Event>{{ZrtpSession::kZrtpSecure, 0}}));
  EXPECT_EQ(b_.events, (std::vector<Event>{{ZrtpSession::kZrtpSecure, 0}}));
  std::string sas = a_.session->GetSAS();
  EXPECT_EQ(sas, b_.session->GetSAS());
  EXPECT_GE(sas.size(), 4u * 3);  // four emoji, three or four UTF-8 bytes each
  for (uint16_t s = 0; s < 50; ++s) {
    Bytes p = rtp(s, 0x1111, 160);
    Bytes q = rtp(s, 0x2222, 1000);
    EXPECT_EQ(Carry(a_, b_, p), p);
    EXPECT_EQ(Carry(b_, a_, q), q);
  }
  Bytes c = rtcp(0x1111);
  EXPECT_EQ(Carry(a_, b_, c), c);
  EXPECT_EQ(Carry(b_, a_, c), c);
  // The wire really carries ciphertext.
  Bytes p = rtp(99, 0x1111, 160), wire = p;
  size_t n = 0;
  wire.resize(p.size() + 16);
  ASSERT_TRUE(a_.session->ProcessOutgoingPacket(wire.data(), p.size(), &n, wire.size()));
  EXPECT_EQ(n, p.size() + 4);  // standard configuration: HS32
  // Compared from byte 12 on, since SRTP leaves the RTP header in the clear and only the payload
  // is encrypted.
  EXPECT_FALSE(std::equal(p.begin() + 12, p.end(), wire.begin() + 12));
}

TEST_F(ZrtpSessionTest, SecureWithoutHashThenLateMatchingHash) {
  Connect();
  // The missing hash shows only in the event; state() reports plain kZrtpSecure.
  EXPECT_EQ(a_.events, (std::vector<Event>{{ZrtpSession::kZrtpSecureNoHash, 0}}));
  EXPECT_EQ(a_.session->state(), ZrtpSession::kZrtpSecure);
  a_.session->SetPeerHelloHash(b_.session->GetHelloHash());
  EXPECT_EQ(a_.events.back(), Event(ZrtpSession::kZrtpSecure, 0));
  a_.session->SetPeerHelloHash("ignored: only the first hash counts");
  EXPECT_EQ(a_.events.size(), 2u);
}

TEST_F(ZrtpSessionTest, SignalledHashMismatchIsAnErrorOnceAndDropsMedia) {
  a_.session->SetPeerHelloHash("1.10 " + std::string(64, '0'));
  b_.session->SetPeerHelloHash(a_.session->GetHelloHash());
  Connect();
  EXPECT_EQ(a_.events, (std::vector<Event>{{ZrtpSession::kZrtpError, ZrtpSession::kCodeHelloHashMismatch}}));
  EXPECT_EQ(a_.session->state(), ZrtpSession::kZrtpError);
  Bytes p = rtp(1, 5, 100);
  // Both directions pass through the failed session. Carry returns empty whichever side refuses,
  // so this does not tell which one did.
  EXPECT_TRUE(Carry(a_, b_, p).empty());
  EXPECT_TRUE(Carry(b_, a_, p).empty());
}

// The peer, already secure, ignores our new Hello: we stay negotiating,
// and no media flows under the keys of the unconfirmed agreement.
TEST_F(ZrtpSessionTest, LateDifferingHashRestartsTheAgreement) {
  Connect();
  ASSERT_EQ(a_.session->state(), ZrtpSession::kZrtpSecure);
  a_.session->SetPeerHelloHash("1.10 " + std::string(64, 'f'));
  EXPECT_EQ(a_.session->state(), ZrtpSession::kZrtpNegotiating);
  EXPECT_TRUE(a_.session->GetSAS().empty());
  Bytes p = rtp(1, 5, 100);
  EXPECT_TRUE(Carry(a_, b_, p).empty()) << "no media leaves while renegotiating";
  // Read after the restart, so that only packets sent during the following Run count as the new
  // Hello.
  int sent = a_.zrtpSent;
  Run(2000);
  EXPECT_GT(a_.zrtpSent, sent) << "the restarted engine says Hello again";
  EXPECT_EQ(a_.session->state(), ZrtpSession::kZrtpNegotiating);
  // Still the first event alone: falling back to negotiating is visible through state() but is not
  // signalled.
  EXPECT_EQ(a_.events, (std::vector<Event>{{ZrtpSession::kZrtpSecureNoHash, 0}}));
  EXPECT_TRUE(Carry(a_, b_, p).empty());
}

TEST_F(ZrtpSessionTest, PeerWithoutZrtpPassesMediaUnprotected) {
  a_.session->SetPeerHelloHash("");
  // The repeated call must not report a second time; the event list below holds one entry.
  a_.session->SetPeerHelloHash("");
  int sentBefore = a_.zrtpSent;
  Connect();
  EXPECT_EQ(a_.events, (std::vector<Event>{{ZrtpSession::kZrtpNotSupported, ZrtpSession::kCodeNoHelloHash}}));
  EXPECT_EQ(a_.zrtpSent, sentBefore) << "the engine was stopped";
  Bytes p = rtp(1, 5, 100);
  size_t n = 0;
  Bytes copy = p;
  // The capacity equals the length, leaving no room for a tag: an unprotected packet must pass
  // without growing.
  EXPECT_TRUE(a_.session->ProcessOutgoingPacket(copy.data(), copy.size(), &n, copy.size()));
  EXPECT_EQ(copy, p);
  EXPECT_TRUE(a_.session->ProcessIncomingPacket(copy.data(), copy.size(), &n));
  EXPECT_EQ(n, p.size());
  EXPECT_EQ(copy, p);
}

TEST_F(ZrtpSessionTest, NothingPassesBeforeKeys) {
  Bytes p = rtp(1, 5, 100);
  size_t n = 0;
  // Twenty spare bytes are offered, so the refusal cannot come from a lack of room.
  EXPECT_FALSE(a_.session->ProcessOutgoingPacket(p.data(), p.size(), &n, p.size() + 20));
  EXPECT_FALSE(a_.session->ProcessIncomingPacket(p.data(), p.size(), &n)) << "not started";
  a_.session->OnConnectionChanged(true);
  EXPECT_FALSE(a_.session->ProcessIncomingPacket(p.data(), p.size(), &n)) << "negotiating";
  EXPECT_GE(a_.session->stats().incomingNotSecure, 2u);
  EXPECT_EQ(a_.session->stats().outgoingDropped, 1u);
}

// Damaged ZRTP packets never reach the engine; damaged, replayed and
// foreign media is counted and never delivered.
TEST_F(ZrtpSessionTest, RefusesBadPackets) {
  std::vector<Bytes> bHellos;
  // Records b's outgoing packets and returns true, so the agreement still completes. Only the
  // first one recorded is used below.
  b_.filter = [&](Bytes* p) {
    bHellos.push_back(*p);
    return true;
  };
  ExchangeHashes();
  Connect();
  ASSERT_EQ(a_.session->state(), ZrtpSession::kZrtpSecure);
  ASSERT_FALSE(bHellos.empty());
  const Bytes hello = bHellos.front();
  struct Bad {
    const char* what;
    std::function<void(Bytes*)> damage;
  } bads[] = {
      {"27 bytes", [](Bytes* p) { p->resize(27); }},
      {"bad CRC", [](Bytes* p) { p->back() ^= 1; }},
      {"bad cookie", [](Bytes* p) { (*p)[5] ^= 1; }},
      {"body changed", [](Bytes* p) { (*p)[20] ^= 1; }},
  };
  for (const Bad& bad : bads) {
    Bytes p = hello;
    bad.damage(&p);
    uint64_t accepted = a_.session->stats().zrtpAccepted;
    size_t n = 0;
    EXPECT_FALSE(a_.session->ProcessIncomingPacket(p.data(), p.size(), &n));
    EXPECT_EQ(a_.session->stats().zrtpAccepted, accepted) << bad.what;
  }
  Bytes p = rtp(1, 0x77, 200), wire = p;
  size_t n = 0;
  wire.resize(p.size() + 16);
  ASSERT_TRUE(b_.session->ProcessOutgoingPacket(wire.data(), p.size(), &n, wire.size()));
  wire.resize(n);
  // The damaged copy goes in before the genuine one on purpose: a packet that fails authentication
  // must not mark its sequence number as seen, or the good packet would then be refused as a
  // replay.
  Bytes damaged = wire;
  damaged[30] ^= 0x40;
  EXPECT_FALSE(a_.session->ProcessIncomingPacket(damaged.data(), damaged.size(), &n));
  Bytes good = wire;
  EXPECT_TRUE(a_.session->ProcessIncomingPacket(good.data(), good.size(), &n));
  // A fresh copy of the ciphertext is needed, because the accepted packet was decrypted in its own
  // buffer.
  Bytes replay = wire;
  EXPECT_FALSE(a_.session->ProcessIncomingPacket(replay.data(), replay.size(), &n));
  // One byte less than the fixed RTP header.
  Bytes tiny(11, 0x80);
  EXPECT_FALSE(a_.session->ProcessIncomingPacket(tiny.data(), tiny.size(), &n));
  // The exact counts are checked before the random flood, which would change them.
  const ZrtpSession::Stats& s = a_.session->stats();
  EXPECT_EQ(s.incomingAuthFailed, 1u);
  EXPECT_EQ(s.incomingReplayed, 1u);
  EXPECT_EQ(s.incomingMalformed, 1u);
  EXPECT_EQ(s.zrtpRejected, 4u);  // a changed body breaks the CRC too
  // A random flood of bytes is refused without harm (run under ASan).
  std::mt19937 rng(1);
  for (int i = 0; i < 5000; ++i) {
    Bytes junk(rng() % 300);
    for (auto& x : junk)
      x = uint8_t(rng());
    // Packets with a leading nibble of 1 keep their ZRTP look; the rest get RTP version 2, so 0xC5
    // becomes 0x85. Both kinds thus get past a first look at the leading byte.
    if (!junk.empty() && (junk[0] >> 4) != 1)
      junk[0] = (junk[0] & 0x3f) | 0x80;
    EXPECT_FALSE(a_.session->ProcessIncomingPacket(junk.data(), junk.size(), &n));
  }
  EXPECT_EQ(a_.session->state(), ZrtpSession::kZrtpSecure);
}

// Sessions made without a cache of their own use the process's: their Hello
// carries its ZID, and once the engine's static objects are destroyed the
// next session has a new one.
TEST(ZrtpSessionZidTest, ProcessCacheZidAndItsRenewal) {
  talk_base::ScopedFakeClock clock;
  talk_base::AutoThread thread;
  // Runs a short-lived session with no cache and returns the ZID from the first packet it sends,
  // or empty bytes if that packet is missing or too short. The Peer is gone when the lambda
  // returns.
  auto helloZid = [&]() {
    Peer p(thread, nullptr);
    Bytes hello;
    p.filter = [&](Bytes* packet) {
      if (hello.empty())
        hello = *packet;
      // The packet is recorded and then dropped, as there is no other side.
      return false;
    };
    // The Hello has to leave during this call, since nothing here runs the thread's queue.
    p.session->OnConnectionChanged(true);
    // Packet header 12 bytes, then the Hello: its ZID at byte 64.
    return hello.size() >= 12 + 76 ? Bytes(hello.begin() + 12 + 64, hello.begin() + 12 + 76) : Bytes();
  };
  Bytes first = helloZid();
  ASSERT_EQ(first.size(), 12u);
  EXPECT_EQ(first, Bytes(getZidCacheInstance()->getZid(), getZidCacheInstance()->getZid() + 12));
  // A second session shows the same ZID, so the renewal below comes from destroying the static
  // objects and not merely from making a new session.
  EXPECT_EQ(helloZid(), first);
  // No session is alive at this point, so none can still be using the shared cache.
  ZrtpSession::ZrtpSession_DestroyStaticObjects();
  Bytes renewed = helloZid();
  EXPECT_EQ(renewed.size(), 12u);
  EXPECT_NE(renewed, first);
}

TEST(SasEmojiTest, EachCharacterBecomesItsEmoji) {
  EXPECT_EQ(SasToEmoji("ybnd"), "💀😺👄❤");
  // A character outside the alphabet, here the space, adds nothing: three characters give two
  // emoji.
  EXPECT_EQ(SasToEmoji("9 a"), "🚗⚽");
  EXPECT_EQ(SasToEmoji(""), "");
  // All 32 characters of the alphabet have an emoji, none twice.
  const std::string alphabet = "ybndrfg8ejkmcpqxot1uwisza345h769";
  std::set<std::string> seen;
  for (char c : alphabet) {
    std::string e = SasToEmoji(std::string(1, c));
    EXPECT_FALSE(e.empty()) << c;
    seen.insert(e);
  }
  EXPECT_EQ(seen.size(), 32u);
}

}  // namespace
}  // namespace voip
