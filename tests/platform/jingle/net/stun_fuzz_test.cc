// Runs the STUN and ChannelData decoders over truncated and corrupted
// messages. Each input sits in a heap block of exactly its size, so the
// address sanitizer catches any read past it. Deterministic: a fixed seed.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/stun.h"

namespace cricket {
namespace {

std::vector<std::vector<uint8_t>> Corpus() {
  std::vector<std::vector<uint8_t>> corpus;
  auto add = [&](const StunMessage& m) {
    std::vector<uint8_t> b;
    m.Write(&b);
    corpus.push_back(b);
  };
  StunMessage req;
  req.SetType(TURN_ALLOCATE_REQUEST);
  req.GenerateTransactionID();
  req.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_TRAFFIC_MARK, 0x12345678));
  req.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_REQUESTED_TRANSPORT, 17u << 24));
  req.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, "user"));
  req.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_REALM, "realm.example"));
  req.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_NONCE, "n0nc3"));
  req.AddMessageIntegrity("key");
  req.AddFingerprint();
  add(req);

  StunMessage resp;
  resp.SetType(TURN_ALLOCATE_RESPONSE);
  resp.GenerateTransactionID();
  resp.AddAttribute(std::make_unique<StunXorAddressAttribute>(
      STUN_ATTR_XOR_RELAYED_ADDRESS, talk_base::SocketAddress("127.0.0.1", 50000)));
  resp.AddAttribute(std::make_unique<StunXorAddressAttribute>(
      STUN_ATTR_XOR_MAPPED_ADDRESS, talk_base::SocketAddress("127.0.0.1", 40000)));
  resp.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_LIFETIME, 600));
  resp.AddAttribute(std::make_unique<StunUInt64Attribute>(STUN_ATTR_RESERVATION_TOKEN, 77));
  auto unknown = std::make_unique<StunUInt16ListAttribute>(STUN_ATTR_UNKNOWN_ATTRIBUTES, 0);
  unknown->AddValue(0x0030);
  resp.AddAttribute(std::move(unknown));
  resp.AddMessageIntegrity("key");
  add(resp);

  StunMessage err;
  err.SetType(TURN_ALLOCATE_ERROR_RESPONSE);
  err.GenerateTransactionID();
  err.AddAttribute(std::make_unique<StunErrorCodeAttribute>(401, "Unauthorized"));
  err.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_NONCE, "abc"));
  err.AddFingerprint();
  add(err);

  // An IPv6 XOR address: 20-byte value.
  std::vector<uint8_t> v6 = {0x01, 0x01, 0x00, 0x18, 0x21, 0x12, 0xa4, 0x42, 1, 2, 3, 4, 5, 6,
                             7, 8, 9, 10, 11, 12, 0x00, 0x20, 0x00, 0x14, 0x00, 0x02, 0xa1, 0x47};
  v6.resize(v6.size() + 16, 0x5A);
  corpus.push_back(v6);

  const uint8_t data[] = "relayed payload";
  corpus.push_back(EncodeChannelData(0x4000, data, sizeof(data), true));
  corpus.push_back(EncodeChannelData(0x7FFF, data, 3, false));
  return corpus;
}

// Feeds one input, held in an exact-size heap block, to every decoder.
// Returns whether the STUN decoder accepted it.
bool Exercise(const std::vector<uint8_t>& input) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[input.size() ? input.size() : 1]);
  if (!input.empty()) memcpy(block.get(), input.data(), input.size());
  const uint8_t* p = block.get();
  size_t n = input.size();

  StunMessage msg;
  bool ok = msg.Read(p, n);
  if (ok) {
    // Whatever was accepted must encode and decode to the same thing.
    std::string again = msg.ToBytes();
    StunMessage twice;
    EXPECT_TRUE(twice.Read(again));
    EXPECT_EQ(again, twice.ToBytes());
    for (const auto& a : msg.attributes()) (void)a->length();
    (void)msg.GetErrorCodeValue();
  } else {
    EXPECT_TRUE(msg.attributes().empty());
  }
  StunMessage::ValidateMessageIntegrity(p, n, "key");
  StunMessage::ValidateFingerprint(p, n);
  StunMessage::LooksLikeStun(p, n);
  uint16_t ch;
  const uint8_t* payload;
  size_t payload_size;
  if (DecodeChannelData(p, n, &ch, &payload, &payload_size)) {
    EXPECT_LE(payload + payload_size, p + n);
  }
  long frame = StunStreamFrameSize(p, n);
  EXPECT_GE(frame, -1);
  return ok;
}

TEST(StunFuzzTest, CorpusDecodes) {
  for (const auto& input : Corpus()) {
    if (!IsChannelData(input.data(), input.size())) {
      EXPECT_TRUE(Exercise(input));
    }
  }
}

TEST(StunFuzzTest, EveryTruncationIsRefusedCleanly) {
  for (const auto& input : Corpus()) {
    for (size_t len = 0; len < input.size(); ++len) {
      std::vector<uint8_t> cut(input.begin(), input.begin() + len);
      // A STUN message cut anywhere can never pass: its length field is
      // fixed. (A cut at a ChannelData boundary may still be ChannelData.)
      bool accepted = Exercise(cut);
      if (!IsChannelData(input.data(), input.size())) {
        EXPECT_FALSE(accepted) << len;
      }
    }
  }
}

TEST(StunFuzzTest, SingleByteCorruptionsEverywhere) {
  const uint8_t values[] = {0x00, 0x01, 0x03, 0x04, 0x7F, 0x80, 0xFE, 0xFF};
  for (const auto& input : Corpus()) {
    for (size_t i = 0; i < input.size(); ++i) {
      for (uint8_t v : values) {
        std::vector<uint8_t> t = input;
        t[i] = v;
        Exercise(t);
        t[i] = input[i] ^ v;
        Exercise(t);
      }
    }
  }
}

TEST(StunFuzzTest, RandomMutationsWithLengthTweaks) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<std::vector<uint8_t>> corpus = Corpus();
  size_t accepted = 0;
  for (int iter = 0; iter < 200000; ++iter) {
    std::vector<uint8_t> t = corpus[next() % corpus.size()];
    int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (next() % 5) {
        case 0:  // flip a random byte
          if (!t.empty()) t[next() % t.size()] = static_cast<uint8_t>(next());
          break;
        case 1:  // rewrite an attribute or message length field with a small value
          if (t.size() > 4) {
            size_t at = (next() % (t.size() / 4)) * 4 + 2;
            if (at + 1 < t.size()) {
              uint16_t v = static_cast<uint16_t>(next() % 64);
              t[at] = static_cast<uint8_t>(v >> 8);
              t[at + 1] = static_cast<uint8_t>(v);
            }
          }
          break;
        case 2:  // truncate
          t.resize(next() % (t.size() + 1));
          break;
        case 3:  // append junk, then fix the message length so it frames
          for (int k = static_cast<int>(next() % 12); k > 0; --k) t.push_back(static_cast<uint8_t>(next()));
          if (t.size() >= 20 && (t.size() - 20) < 0x10000) {
            t[2] = static_cast<uint8_t>((t.size() - 20) >> 8);
            t[3] = static_cast<uint8_t>(t.size() - 20);
          }
          break;
        default:  // duplicate a 4-byte-aligned slice (repeats an attribute header)
          if (t.size() >= 24) {
            size_t at = 20 + (next() % ((t.size() - 20) / 4)) * 4;
            t.insert(t.begin() + static_cast<long>(at), t.begin() + static_cast<long>(at),
                     t.begin() + static_cast<long>(at) + 4);
            t[2] = static_cast<uint8_t>((t.size() - 20) >> 8);
            t[3] = static_cast<uint8_t>(t.size() - 20);
          }
          break;
      }
    }
    if (Exercise(t)) ++accepted;
  }
  // Some mutants stay well-formed; most do not. Either way nothing crashed.
  EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace cricket
