#include "net/stun.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cricket {
namespace {

// The IPv4 sample response of RFC 5769 (section 2.2): a message made by
// someone else, with integrity under "VOkJxbRl1RmTxUk/WvJxBt" and a
// fingerprint.
const uint8_t kRfc5769Response[] = {
    0x01, 0x01, 0x00, 0x3c, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34,
    0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74,
    0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20, 0x00, 0x20, 0x00, 0x08, 0x00, 0x01,
    0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43, 0x00, 0x08, 0x00, 0x14, 0x2b, 0x91, 0xf5, 0x99,
    0xfd, 0x9e, 0x90, 0xc3, 0x8c, 0x74, 0x89, 0xf9, 0x2a, 0xf9, 0xba, 0x53, 0xf0, 0x6b,
    0xe7, 0xd7, 0x80, 0x28, 0x00, 0x04, 0xc0, 0x7d, 0x4c, 0x96};
const char kRfc5769Password[] = "VOkJxbRl1RmTxUk/WvJxBt";

TEST(StunMessageTest, DecodesForeignResponseAndChecksIntegrityAndFingerprint) {
  StunMessage msg;
  ASSERT_TRUE(msg.Read(kRfc5769Response, sizeof(kRfc5769Response)));
  EXPECT_EQ(STUN_BINDING_RESPONSE, msg.type());
  const StunAddressAttribute* mapped = msg.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
  ASSERT_NE(nullptr, mapped);
  EXPECT_EQ("192.0.2.1:32853", mapped->GetAddress().ToString());
  ASSERT_NE(nullptr, msg.GetByteString(STUN_ATTR_SOFTWARE));
  EXPECT_EQ("test vector", msg.GetByteString(STUN_ATTR_SOFTWARE)->GetString());

  EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(kRfc5769Response, sizeof(kRfc5769Response),
                                                    kRfc5769Password));
  EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(kRfc5769Response, sizeof(kRfc5769Response),
                                                     "VOkJxbRl1RmTxUk/WvJxBT"));
  EXPECT_TRUE(StunMessage::ValidateFingerprint(kRfc5769Response, sizeof(kRfc5769Response)));

  // Encoding what was decoded gives back the same bytes (padding of the
  // SOFTWARE value aside, which we write as zeros).
  std::string again = msg.ToBytes();
  ASSERT_EQ(sizeof(kRfc5769Response), again.size());
  std::string expected(reinterpret_cast<const char*>(kRfc5769Response), sizeof(kRfc5769Response));
  expected[35] = 0;
  again[35] = 0;
  EXPECT_EQ(expected.substr(0, 36), again.substr(0, 36));
}

TEST(StunMessageTest, OurHmacAndCrcGiveThePublishedValues) {
  // HMAC input: the header with the length counting up to MESSAGE-INTEGRITY,
  // then the attributes before it.
  std::vector<uint8_t> covered(kRfc5769Response, kRfc5769Response + 48);
  covered[3] = 48 - 20 + 24;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kRfc5769Response) + 52, 20),
            ComputeHmacSha1(kRfc5769Password, covered.data(), covered.size()));
  EXPECT_EQ(0xc07d4c96u, ComputeStunCrc32(kRfc5769Response, sizeof(kRfc5769Response) - 8) ^
                             kStunFingerprintXorValue);
}

TEST(StunMessageTest, IntegrityAndFingerprintRoundTripAndDetectTampering) {
  StunMessage msg;
  msg.SetType(TURN_ALLOCATE_REQUEST);
  msg.GenerateTransactionID();
  msg.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_REQUESTED_TRANSPORT, kTurnTransportUdp << 24));
  msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, "alice"));
  msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_REALM, "example.org"));
  msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_NONCE, "abcdef0123"));
  std::string key = ComputeStunLongTermKey("alice", "example.org", "s3cret");
  msg.AddMessageIntegrity(key);
  msg.AddFingerprint();
  std::vector<uint8_t> bytes;
  msg.Write(&bytes);

  EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(bytes.data(), bytes.size(), key));
  EXPECT_TRUE(StunMessage::ValidateFingerprint(bytes.data(), bytes.size()));
  // Every covered byte matters to integrity; every byte matters to the
  // fingerprint.
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::vector<uint8_t> t = bytes;
    t[i] ^= 0x01;
    if (i < bytes.size() - 8 && (i < 2 || i > 3)) {
      EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(t.data(), t.size(), key)) << i;
    }
    EXPECT_FALSE(StunMessage::ValidateFingerprint(t.data(), t.size())) << i;
  }
}

TEST(StunMessageTest, LongTermKeyAndHmacMatchIndependentValues) {
  // Values from Python's hashlib and hmac.
  std::string key = ComputeStunLongTermKey("alice", "example.org", "s3cret");
  const uint8_t md5[] = {0x8b, 0x83, 0xb4, 0x0c, 0x22, 0x90, 0x6c, 0x0c,
                         0x67, 0xa3, 0xc5, 0xbc, 0xc4, 0x91, 0xbc, 0x14};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(md5), 16), key);
  const char text[] = "The quick brown fox";
  std::string mac = ComputeHmacSha1("key", reinterpret_cast<const uint8_t*>(text), strlen(text));
  const uint8_t sha[] = {0x22, 0xf9, 0xe0, 0x77, 0xa3, 0xce, 0xbd, 0x09, 0x24, 0x81,
                         0x54, 0xf8, 0x5d, 0x9a, 0x56, 0xc7, 0x99, 0x41, 0xfd, 0x96};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sha), 20), mac);
}

TEST(StunMessageTest, EveryAttributeKindRoundTrips) {
  StunMessage msg;
  msg.SetType(TURN_CHANNEL_BIND_REQUEST);
  msg.GenerateTransactionID();
  msg.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_TRAFFIC_MARK, 0xA1B2C3D4));
  msg.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_CHANNEL_NUMBER, 0x40010000));
  msg.AddAttribute(std::make_unique<StunXorAddressAttribute>(
      STUN_ATTR_XOR_PEER_ADDRESS, talk_base::SocketAddress("10.1.2.3", 5000)));
  msg.AddAttribute(std::make_unique<StunAddressAttribute>(
      STUN_ATTR_MAPPED_ADDRESS, talk_base::SocketAddress("127.0.0.1", 1)));
  msg.AddAttribute(std::make_unique<StunUInt64Attribute>(STUN_ATTR_RESERVATION_TOKEN, 0x0102030405060708ull));
  msg.AddAttribute(std::make_unique<StunErrorCodeAttribute>(438, "Stale Nonce"));
  auto unknown = std::make_unique<StunUInt16ListAttribute>(STUN_ATTR_UNKNOWN_ATTRIBUTES, 0);
  unknown->AddValue(0x1234);
  unknown->AddValue(0x8001);
  msg.AddAttribute(std::move(unknown));
  msg.AddAttribute(std::make_unique<StunByteStringAttribute>(0x7777, "odd"));  // unknown type, odd length

  StunMessage out;
  std::string bytes = msg.ToBytes();
  ASSERT_EQ(0u, bytes.size() % 4);
  ASSERT_TRUE(out.Read(bytes));
  EXPECT_EQ(TURN_CHANNEL_BIND_REQUEST, out.type());
  EXPECT_EQ(msg.transaction_id(), out.transaction_id());
  ASSERT_EQ(8u, out.attributes().size());
  EXPECT_EQ(STUN_ATTR_TRAFFIC_MARK, out.attributes()[0]->type());
  EXPECT_EQ(0xA1B2C3D4u, out.GetUInt32(STUN_ATTR_TRAFFIC_MARK)->value());
  EXPECT_EQ(0x40010000u, out.GetUInt32(STUN_ATTR_CHANNEL_NUMBER)->value());
  EXPECT_EQ("10.1.2.3:5000", out.GetAddress(STUN_ATTR_XOR_PEER_ADDRESS)->GetAddress().ToString());
  EXPECT_EQ("127.0.0.1:1", out.GetAddress(STUN_ATTR_MAPPED_ADDRESS)->GetAddress().ToString());
  EXPECT_EQ(438, out.GetErrorCodeValue());
  EXPECT_EQ("Stale Nonce", out.GetErrorCode()->reason());
  EXPECT_EQ("odd", out.GetByteString(0x7777)->GetString());
  EXPECT_EQ(bytes, out.ToBytes());
  // On the wire the peer address is obfuscated: its plain bytes never appear.
  const char plain[] = {10, 1, 2, 3};
  EXPECT_EQ(std::string::npos, bytes.find(std::string(plain, 4)));
}

TEST(StunMessageTest, XorAddressIpv6UsesTransactionId) {
  // XOR-MAPPED-ADDRESS for 2001:db8:1234:5678:11:2233:4455:6677 port 32853
  // from RFC 5769 section 2.3, decoded against its transaction id.
  const uint8_t msg_bytes[] = {
      0x01, 0x01, 0x00, 0x18, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34,
      0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae, 0x00, 0x20, 0x00, 0x14, 0x00, 0x02, 0xa1, 0x47,
      0x01, 0x13, 0xa9, 0xfa, 0xa5, 0xd3, 0xf1, 0x79, 0xbc, 0x25, 0xf4, 0xb5, 0xbe, 0xd2,
      0xb9, 0xd9};
  StunMessage msg;
  ASSERT_TRUE(msg.Read(msg_bytes, sizeof(msg_bytes)));
  const StunAddressAttribute* a = msg.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(STUN_ADDRESS_IPV6, a->family());
  EXPECT_EQ(32853, a->port());
  const uint8_t ip[16] = {0x20, 0x01, 0x0d, 0xb8, 0x12, 0x34, 0x56, 0x78,
                          0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  EXPECT_EQ(0, memcmp(ip, a->ipv6(), 16));
  EXPECT_TRUE(a->GetAddress().IsNil());  // the kit's addresses are IPv4 only
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg_bytes), sizeof(msg_bytes)), msg.ToBytes());
}

std::vector<uint8_t> Header(uint16_t type, uint16_t len) {
  std::vector<uint8_t> b = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                            static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len),
                            0x21, 0x12, 0xA4, 0x42};
  for (int i = 0; i < 12; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

std::vector<uint8_t> WithAttr(std::vector<uint8_t> b, uint16_t type, std::vector<uint8_t> value,
                              uint16_t claimed_len) {
  b.push_back(static_cast<uint8_t>(type >> 8));
  b.push_back(static_cast<uint8_t>(type));
  b.push_back(static_cast<uint8_t>(claimed_len >> 8));
  b.push_back(static_cast<uint8_t>(claimed_len));
  b.insert(b.end(), value.begin(), value.end());
  size_t len = b.size() - 20;
  b[2] = static_cast<uint8_t>(len >> 8);
  b[3] = static_cast<uint8_t>(len);
  return b;
}

TEST(StunMessageTest, DecoderRefusesMalformedMessages) {
  std::vector<uint8_t> ok = Header(STUN_BINDING_REQUEST, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> bad_cookie = ok;
  bad_cookie[4] = 0x22;
  std::vector<uint8_t> top_bits = ok;
  top_bits[0] = 0x40;
  std::vector<uint8_t> short_header(ok.begin(), ok.begin() + 19);
  std::vector<uint8_t> long_len = ok;
  long_len[3] = 4;
  std::vector<uint8_t> trailing = ok;
  trailing.insert(trailing.end(), {0, 0, 0, 0});
  std::vector<uint8_t> after_fp = WithAttr(WithAttr(ok, STUN_ATTR_FINGERPRINT, {1, 2, 3, 4}, 4),
                                           STUN_ATTR_USERNAME, {'a', 'b', 'c', 'd'}, 4);
  const Case cases[] = {
      {"cookie", bad_cookie},
      {"top bits", top_bits},
      {"short header", short_header},
      {"length past end", long_len},
      {"bytes past length", trailing},
      {"attribute past end", WithAttr(ok, STUN_ATTR_USERNAME, {'a', 'b', 'c', 'd'}, 8)},
      {"ipv4 address of 12 bytes", WithAttr(ok, STUN_ATTR_XOR_MAPPED_ADDRESS, std::vector<uint8_t>(12, 0x01), 12)},
      {"address family 3", WithAttr(ok, STUN_ATTR_MAPPED_ADDRESS, {0, 3, 0, 1, 1, 2, 3, 4}, 8)},
      {"uint32 of 8 bytes", WithAttr(ok, STUN_ATTR_LIFETIME, std::vector<uint8_t>(8, 0), 8)},
      {"integrity of 16 bytes", WithAttr(ok, STUN_ATTR_MESSAGE_INTEGRITY, std::vector<uint8_t>(16, 0), 16)},
      {"error class 2", WithAttr(ok, STUN_ATTR_ERROR_CODE, {0, 0, 2, 0}, 4)},
      {"error number 100", WithAttr(ok, STUN_ATTR_ERROR_CODE, {0, 0, 4, 100}, 4)},
      {"error code of 2 bytes", WithAttr(ok, STUN_ATTR_ERROR_CODE, {0, 0, 0, 0}, 2)},
      {"odd uint16 list", WithAttr(ok, STUN_ATTR_UNKNOWN_ATTRIBUTES, {0, 1, 0, 0}, 3)},
      {"attribute after fingerprint", after_fp},
  };
  StunMessage good;
  ASSERT_TRUE(good.Read(ok.data(), ok.size()));
  for (const Case& c : cases) {
    StunMessage msg;
    EXPECT_FALSE(msg.Read(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_TRUE(msg.attributes().empty()) << c.what;
  }
}

TEST(StunMessageTest, TooLongMessagesAreNeverWrittenWithAWrongLength) {
  StunMessage msg;
  msg.SetType(TURN_SEND_INDICATION);
  msg.AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_PEER_ADDRESS,
                                                             talk_base::SocketAddress("10.0.0.1", 1)));
  msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_DATA, std::string(0xFFF0, 'x')));
  std::vector<uint8_t> out(3, 1);
  EXPECT_FALSE(msg.Write(&out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(msg.ToBytes().empty());
  msg.AddMessageIntegrity("k");
  msg.AddFingerprint();
  EXPECT_EQ(nullptr, msg.GetAttribute(STUN_ATTR_MESSAGE_INTEGRITY));
  EXPECT_EQ(nullptr, msg.GetAttribute(STUN_ATTR_FINGERPRINT));
  // Just under the limit still goes out, with the right length.
  StunMessage fits;
  fits.SetType(TURN_SEND_INDICATION);
  fits.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_DATA, std::string(0xFFF8, 'x')));
  std::string bytes = fits.ToBytes();
  ASSERT_EQ(20u + 0xFFFC, bytes.size());
  StunMessage back;
  EXPECT_TRUE(back.Read(bytes));
  EXPECT_TRUE(EncodeChannelData(0x4000, reinterpret_cast<const uint8_t*>(bytes.data()), 0x10000, false).empty());
}

TEST(StunMessageTest, AttributesAfterIntegrityAreIgnored) {
  StunMessage msg;
  msg.SetType(STUN_BINDING_REQUEST);
  msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, "u"));
  msg.AddMessageIntegrity("k");
  std::vector<uint8_t> b;
  msg.Write(&b);
  b = WithAttr(b, STUN_ATTR_REALM, {'r', 0, 0, 0}, 1);
  StunMessage out;
  ASSERT_TRUE(out.Read(b.data(), b.size()));
  EXPECT_EQ(nullptr, out.GetAttribute(STUN_ATTR_REALM));
  EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(b.data(), b.size(), "k"));
}

TEST(StunMessageTest, MessageClassesAndResponseTypes) {
  EXPECT_TRUE(IsStunRequestType(TURN_ALLOCATE_REQUEST));
  EXPECT_TRUE(IsStunIndicationType(TURN_SEND_INDICATION));
  EXPECT_TRUE(IsStunSuccessResponseType(TURN_CHANNEL_BIND_RESPONSE));
  EXPECT_TRUE(IsStunErrorResponseType(TURN_REFRESH_ERROR_RESPONSE));
  EXPECT_EQ(TURN_CREATE_PERMISSION_RESPONSE, GetStunSuccessResponseType(TURN_CREATE_PERMISSION_REQUEST));
  EXPECT_EQ(STUN_BINDING_ERROR_RESPONSE, GetStunErrorResponseType(STUN_BINDING_REQUEST));
  EXPECT_STREQ("STALE CREDENTIALS", STUN_ERROR_REASON_STALE_CREDENTIALS);
  EXPECT_STREQ("SERVER ERROR", STUN_ERROR_REASON_SERVER_ERROR);
}

TEST(StunMessageTest, ResponsesAnswerTheRequest) {
  StunMessage req;
  req.SetType(STUN_BINDING_REQUEST);
  req.GenerateTransactionID();
  struct Case {
    StunMessage msg;
    int type;
    int code;
    std::string key;
  } cases[] = {
      {MakeStunResponse(req, talk_base::SocketAddress("10.0.0.5", 999), "pw"), STUN_BINDING_RESPONSE, 0, "pw"},
      {MakeStunErrorResponse(req, STUN_ERROR_STALE_CREDENTIALS, STUN_ERROR_REASON_STALE_CREDENTIALS, ""),
       STUN_BINDING_ERROR_RESPONSE, 430, ""},
      {MakeStunErrorResponse(req, STUN_ERROR_SERVER_ERROR, STUN_ERROR_REASON_SERVER_ERROR, "pw"),
       STUN_BINDING_ERROR_RESPONSE, 500, "pw"},
  };
  for (const Case& c : cases) {
    std::string bytes = c.msg.ToBytes();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    StunMessage out;
    ASSERT_TRUE(out.Read(bytes));
    EXPECT_EQ(c.type, out.type());
    EXPECT_EQ(req.transaction_id(), out.transaction_id());
    EXPECT_EQ(c.code, out.GetErrorCodeValue());
    EXPECT_TRUE(StunMessage::ValidateFingerprint(p, bytes.size()));
    EXPECT_EQ(!c.key.empty(), StunMessage::ValidateMessageIntegrity(p, bytes.size(), c.key));
  }
  EXPECT_EQ("STALE CREDENTIALS", cases[1].msg.GetErrorCode()->reason());
  EXPECT_EQ("10.0.0.5:999", cases[0].msg.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS)->GetAddress().ToString());
}

TEST(StunMessageTest, UnknownComprehensionRequiredAttributesAreListedAndRefused) {
  StunMessage req;
  req.SetType(STUN_BINDING_REQUEST);
  req.GenerateTransactionID();
  for (uint16_t type : {uint16_t(0x7F31), uint16_t(0xC001), uint16_t(STUN_ATTR_PRIORITY), uint16_t(0x0003),
                        uint16_t(0x7F31)}) {
    req.AddAttribute(std::make_unique<StunByteStringAttribute>(type, "abcd"));
  }
  req.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, "a:b"));
  StunMessage read;
  ASSERT_TRUE(read.Read(req.ToBytes()));
  // Each unknown type below 0x8000 once, in order; known and optional ones
  // are not listed.
  EXPECT_EQ((std::vector<uint16_t>{0x7F31, 0x0003}), read.GetUnknownComprehensionRequired());

  StunMessage answer;
  ASSERT_TRUE(answer.Read(MakeStunUnknownAttributesResponse(read, read.GetUnknownComprehensionRequired(), "key").ToBytes()));
  EXPECT_EQ(STUN_BINDING_ERROR_RESPONSE, answer.type());
  EXPECT_EQ(STUN_ERROR_UNKNOWN_ATTRIBUTE, answer.GetErrorCodeValue());
  EXPECT_EQ(req.transaction_id(), answer.transaction_id());
  auto* list = static_cast<const StunUInt16ListAttribute*>(answer.GetAttribute(STUN_ATTR_UNKNOWN_ATTRIBUTES));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ((std::vector<uint16_t>{0x7F31, 0x0003}), list->values());
  std::string bytes = answer.ToBytes();
  EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "key"));
  // The ICE attributes are known, and only in their fixed sizes.
  EXPECT_TRUE(IsKnownStunAttribute(STUN_ATTR_USE_CANDIDATE));
  StunMessage ice;
  ice.SetType(STUN_BINDING_REQUEST);
  ice.GenerateTransactionID();
  ice.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USE_CANDIDATE, "x"));
  EXPECT_FALSE(read.Read(ice.ToBytes()));
}

TEST(ChannelDataTest, EncodeDecodeAndStreamFraming) {
  const uint8_t payload[] = {1, 2, 3, 4, 5};
  std::vector<uint8_t> dgram = EncodeChannelData(0x4001, payload, sizeof(payload), false);
  std::vector<uint8_t> stream = EncodeChannelData(0x4001, payload, sizeof(payload), true);
  EXPECT_EQ(9u, dgram.size());
  EXPECT_EQ(12u, stream.size());
  for (const auto* frame : {&dgram, &stream}) {
    uint16_t ch;
    const uint8_t* p;
    size_t n;
    ASSERT_TRUE(DecodeChannelData(frame->data(), frame->size(), &ch, &p, &n));
    EXPECT_EQ(0x4001, ch);
    EXPECT_EQ(std::string("\1\2\3\4\5"), std::string(reinterpret_cast<const char*>(p), n));
  }
  uint16_t ch;
  const uint8_t* p;
  size_t n;
  EXPECT_FALSE(DecodeChannelData(dgram.data(), dgram.size() - 1, &ch, &p, &n));  // short
  std::vector<uint8_t> low = dgram;
  low[0] = 0x00;
  EXPECT_FALSE(DecodeChannelData(low.data(), low.size(), &ch, &p, &n));

  EXPECT_EQ(12, StunStreamFrameSize(stream.data(), 3 + 1));
  EXPECT_EQ(0, StunStreamFrameSize(stream.data(), 3));
  std::vector<uint8_t> stun = Header(STUN_BINDING_REQUEST, 8);
  EXPECT_EQ(28, StunStreamFrameSize(stun.data(), stun.size()));
  stun[3] = 7;
  EXPECT_EQ(-1, StunStreamFrameSize(stun.data(), stun.size()));
  const uint8_t junk[] = {0xC0, 0, 0, 0};
  EXPECT_EQ(-1, StunStreamFrameSize(junk, 4));
}

}  // namespace
}  // namespace cricket
