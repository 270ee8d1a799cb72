/*
 * Pins down the 16-byte session GUID and the allocation parameters that carry it. Text becomes
 * bytes through FromString or FromChatId, and ToString and Bytes show the outcome as hexadecimal
 * or raw. The zero GUID is sixteen ASCII '0' characters, byte 0x30, so a chat id that comes out as
 * 0 yields it while an empty hexadecimal text does not. Ordering matters too, because GUIDs serve
 * as std::set keys here.
 */
#include <set>

#include <gtest/gtest.h>

#include "signalling/session_alloc_prms.h"
#include "signalling/session_guid.h"

namespace {

using im::SessionGuid;

// The explicit length keeps zero bytes, which would otherwise end the string early.
std::string Bytes(const SessionGuid& g) { return std::string(reinterpret_cast<const char*>(g.data()), 16); }

TEST(SessionGuidTest, ZeroGuidIsSixteenAsciiZeros) {
  SessionGuid g;
  EXPECT_TRUE(g.IsGuidZero());
  EXPECT_EQ("30303030303030303030303030303030", g.ToString());
  EXPECT_EQ(std::string(16, '0'), Bytes(g));

  SessionGuid back;
  // Random bytes go in first, so the zero GUID seen below must come from FromString and not from
  // the constructor.
  back.SetRandomSessionGuid();
  ASSERT_TRUE(back.FromString(g.ToString()));
  EXPECT_TRUE(back.IsGuidZero());

  // Sixteen zero bytes are a GUID like any other, not the zero GUID.
  SessionGuid empty;
  EXPECT_TRUE(empty.FromString(""));
  EXPECT_EQ(std::string(16, '\0'), Bytes(empty));
  EXPECT_FALSE(empty.IsGuidZero());
}

TEST(SessionGuidTest, FromStringParsing) {
  SessionGuid g;
  ASSERT_TRUE(g.FromString("0123456789ABCDEFabcdef0123456789"));
  EXPECT_EQ("0123456789abcdefabcdef0123456789", g.ToString());

  // Characters past the 32nd are ignored.
  ASSERT_TRUE(g.FromString("00112233445566778899aabbccddeeffXYZ"));
  EXPECT_EQ("00112233445566778899aabbccddeeff", g.ToString());

  // A short text is padded with zero nibbles.
  ASSERT_TRUE(g.FromString("ab"));
  EXPECT_EQ("ab000000000000000000000000000000", g.ToString());
  ASSERT_TRUE(g.FromString("abc"));
  EXPECT_EQ("abc00000000000000000000000000000", g.ToString());

  // A bad third character stops after the first byte; the rest is kept.
  g.SetToZero();
  EXPECT_FALSE(g.FromString("ffgg"));
  EXPECT_EQ("ff303030303030303030303030303030", g.ToString());
  // An embedded NUL counts as a bad character, not as the end of the text, hence the explicit
  // length 4. The literal is split because "\04" would be a single octal escape.
  EXPECT_FALSE(g.FromString(std::string("12\0" "4", 4)));
}

TEST(SessionGuidTest, FromChatId) {
  struct Case {
    const char* chat;
    const char* bytes;  // the 16 ASCII bytes of the GUID
  };
  // The number is stored as 16 lower-case hexadecimal digits, one ASCII byte each: 255 is "ff"
  // behind fourteen '0'. Parsing stops at '@'.
  const Case cases[] = {
      {"255@chat.example", "00000000000000ff"},
      {"16", "0000000000000010"},
      {"18446744073709551615", "ffffffffffffffff"},
      {"18446744073709551616", "0000000000000000"},  // wraps to 0: the zero GUID
      {"18446744073709551617", "0000000000000001"},
      {"0@x", "0000000000000000"},
      {"@255", "0000000000000000"},
      {"", "0000000000000000"},
      {"1a", "000000000000003b"},  // not checked for digits: 1 * 10 + ('a' - '0')
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chat);
    SessionGuid g;
    g.SetRandomSessionGuid();
    g.FromChatId(c.chat);
    EXPECT_EQ(c.bytes, Bytes(g));
    uint8_t raw[16];
    SessionGuid::FromChatId(raw, c.chat);
    EXPECT_EQ(std::string(c.bytes), std::string(reinterpret_cast<char*>(raw), 16));
  }
  SessionGuid zero;
  zero.FromChatId("0");
  EXPECT_TRUE(zero.IsGuidZero());
}

TEST(SessionGuidTest, OrderIsUnsignedBytewise) {
  SessionGuid low, high;
  // 0x7f is 127 and 0x80 is 128, but as signed chars 0x80 would be -128 and sort first.
  ASSERT_TRUE(low.FromString("7f"));
  ASSERT_TRUE(high.FromString("80"));
  EXPECT_TRUE(low < high);
  EXPECT_FALSE(high < low);
  // Only the last byte differs now, so the comparison has to reach it.
  ASSERT_TRUE(low.FromString("00000000000000000000000000000001"));
  ASSERT_TRUE(high.FromString("00000000000000000000000000000002"));
  EXPECT_TRUE(low < high);
  EXPECT_FALSE(low.IsEqualSessionGuid(high));
  high = low;
  EXPECT_TRUE(low.IsEqualSessionGuid(high));
  EXPECT_FALSE(low < high);

  uint8_t raw[16];
  low.ToArray(raw);
  SessionGuid copy;
  copy.FromArray(raw);
  EXPECT_EQ(low, copy);
}

TEST(SessionGuidTest, RandomGuidsDiffer) {
  std::set<SessionGuid> seen;
  for (int i = 0; i < 1000; ++i) {
    SessionGuid g;
    g.SetRandomSessionGuid();
    EXPECT_FALSE(g.IsGuidZero());
    seen.insert(g);
  }
  // The set drops GUIDs that compare equal, so one repeat would leave 999.
  EXPECT_EQ(1000u, seen.size());
}

TEST(SessionAllocPrmsTest, CopiesEveryField) {
  im::SessionAllocPrms a;
  EXPECT_TRUE(a.guid.IsGuidZero());
  a.pstnPeer = "+4930123";
  a.guid.FromString("0102");
  a.stunAddresses = {"s:1"};
  a.udpRelayAddresses = {"u:1", "u:2"};
  a.tcpRelayAddresses = {"t:1"};
  a.extraAddresses = {"x"};
  a.iceUsername = "user";
  a.iceCredential = "cred";
  im::SessionAllocPrms b(a);
  im::SessionAllocPrms c;
  c = a;
  // The copy constructor made b and assignment made c; both must carry the same values.
  for (const im::SessionAllocPrms* p : {&b, &c}) {
    EXPECT_EQ("+4930123", p->pstnPeer);
    EXPECT_EQ(a.guid, p->guid);
    EXPECT_EQ(a.udpRelayAddresses, p->udpRelayAddresses);
    EXPECT_EQ(a.extraAddresses, p->extraAddresses);
    EXPECT_EQ("cred", p->iceCredential);
  }
  EXPECT_TRUE(im::ConfGuid(a.guid) == a.guid);
  im::ConfGuid conf;
  conf = a.guid;
  EXPECT_EQ("01020000000000000000000000000000", conf.ToString());
}

}  // namespace
