/*
 * Writes one run of values in both byte orders with a ByteWriter, then reads it back with a
 * ByteReader. The bytes carry no type marks, so the reads have to follow the writes in order and
 * width. A second test gives the reader too few bytes and checks that a refused read changes
 * neither its position nor the caller's output.
 */
#include "base/bytereader.h"

#include <gtest/gtest.h>

#include <vector>

namespace talk_base {
namespace {

TEST(ByteReaderTest, ReadsBothByteOrdersAndRoundTripsTheWriter) {
  ByteWriter w;
  w.WriteUInt8(0x01);
  w.WriteUInt16(0x0203);
  w.WriteUInt24(0x040506);
  w.WriteUInt32(0x0708090A);
  w.WriteUInt64(0x0B0C0D0E0F101112ull);
  w.WriteUInt16LE(0x1314);
  w.WriteUInt32LE(0x15161718);
  w.WriteUInt64LE(0x191A1B1C1D1E1F20ull);
  w.WriteString("ab");
  w.WriteZeros(2);
  // The terms follow the writes one by one and add up to 36 bytes.
  ASSERT_EQ(1u + 2 + 3 + 4 + 8 + 2 + 4 + 8 + 2 + 2, w.Length());
  // Offset 18 is 1+2+3+4+8, the first byte of the 16-bit value 0x1314.
  EXPECT_EQ(0x14, w.bytes()[18]) << "little-endian: low byte first";

  ByteReader r(w.bytes());
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  uint64_t u64;
  std::string s;
  ASSERT_TRUE(r.ReadUInt8(&u8));
  EXPECT_EQ(0x01, u8);
  ASSERT_TRUE(r.ReadUInt16(&u16));
  EXPECT_EQ(0x0203, u16);
  ASSERT_TRUE(r.ReadUInt24(&u32));
  EXPECT_EQ(0x040506u, u32);
  ASSERT_TRUE(r.ReadUInt32(&u32));
  EXPECT_EQ(0x0708090Au, u32);
  ASSERT_TRUE(r.ReadUInt64(&u64));
  EXPECT_EQ(0x0B0C0D0E0F101112ull, u64);
  ASSERT_TRUE(r.ReadUInt16LE(&u16));
  EXPECT_EQ(0x1314, u16);
  ASSERT_TRUE(r.ReadUInt32LE(&u32));
  EXPECT_EQ(0x15161718u, u32);
  ASSERT_TRUE(r.ReadUInt64LE(&u64));
  EXPECT_EQ(0x191A1B1C1D1E1F20ull, u64);
  ASSERT_TRUE(r.ReadString(&s, 2));
  EXPECT_EQ("ab", s);
  EXPECT_EQ(2u, r.Remaining());
  EXPECT_TRUE(w.OverwriteUInt16(0, 0xBEEF));
  // Four bytes from offset 33 would end at 36, but the last written byte is at 35.
  EXPECT_FALSE(w.OverwriteUInt32(w.Length() - 3, 1)) << "past the written bytes";
}

// Short input: every read fails whole, consumes nothing and leaves its
// output alone, however few bytes are missing.
TEST(ByteReaderTest, ShortReadsConsumeNothing) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7};
  // With 0 to 6 bytes the 8-byte read is short on each pass, while the 4-byte reads are short only
  // below 4, hence the guard.
  for (size_t have = 0; have < bytes.size(); ++have) {
    ByteReader r(bytes.data(), have);
    uint32_t u32 = 0xAAAAAAAA;
    uint64_t u64 = 0xBB;
    std::vector<uint8_t> out = {9};
    ByteReader sub(nullptr, 0);
    if (have < 4) {
      EXPECT_FALSE(r.ReadUInt32(&u32));
      EXPECT_FALSE(r.ReadUInt32LE(&u32));
      EXPECT_EQ(0xAAAAAAAAu, u32);
    }
    EXPECT_FALSE(r.ReadUInt64(&u64));
    EXPECT_EQ(0xBBu, u64);
    EXPECT_FALSE(r.ReadBytes(&out, have + 1));
    EXPECT_EQ(std::vector<uint8_t>{9}, out);
    EXPECT_FALSE(r.Skip(have + 1));
    EXPECT_FALSE(r.ReadReader(have + 1, &sub));
    EXPECT_EQ(0u, r.Position());
    // Asking for exactly what is left succeeds, even for 0 bytes.
    EXPECT_TRUE(r.ReadReader(have, &sub));
    EXPECT_EQ(have, sub.Remaining());
  }
  ByteReader none(nullptr, 5);  // a null buffer has no bytes, whatever its size
  EXPECT_EQ(0u, none.Remaining());
}

}  // namespace
}  // namespace talk_base
