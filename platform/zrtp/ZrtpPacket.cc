/*
 * Wraps a ZRTP message into a packet and checks received packets. framePacket puts a 12-byte
 * header before the message and a CRC32c over both behind it; checkPacket tests the marker, the
 * cookie and that CRC but hands back no fields.
 */
#include "zrtp/ZrtpPacket.h"

#include <cstring>

#include "base/bytereader.h"
#include "zrtp_internal.h"

namespace zrtp {
namespace {

// Entry i is the CRC of one byte, worked lowest bit first with the reflected Castagnoli
// polynomial, so crc32c needs one lookup per byte. For i = 128, seven shifts give 1 and the eighth
// step gives 0x82F63B78.
struct Crc32cTable {
  uint32_t t[256];
  Crc32cTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      t[i] = c;
    }
  }
};

const Crc32cTable kTable;
// The top nibble of a ZRTP packet's first byte (version 0 of the extension).
constexpr uint8_t kPacketMarker = 0x10;

}  // namespace

uint32_t crc32c(const uint8_t* data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i)
    crc = kTable.t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  // An inverted value of 0x11223344 is returned as 0x44332211.
  crc = ~crc;
  // The checksum goes out least significant byte first, as in SCTP.
  return ((crc & 0xFF) << 24) | ((crc & 0xFF00) << 8) | ((crc >> 8) & 0xFF00) | (crc >> 24);
}

size_t framePacket(uint16_t sequence, uint32_t ssrc, const uint8_t* message, size_t messageLength,
                   uint8_t* out, size_t capacity) {
  talk_base::ByteWriter w;
  w.WriteUInt8(kPacketMarker);
  w.WriteUInt8(0);
  w.WriteUInt16(sequence);
  w.WriteUInt32(kMagicCookie);
  w.WriteUInt32(ssrc);
  w.WriteBytes(message, messageLength);
  // The arguments are evaluated before the CRC is appended, so it covers just the header and
  // message.
  w.WriteUInt32(crc32c(w.bytes().data(), w.Length()));
  if (w.Length() > capacity)
    return 0;
  std::memcpy(out, w.bytes().data(), w.Length());
  return w.Length();
}

bool checkPacket(const uint8_t* packet, size_t length) {
  // Must come first: the trailer reader starts kCrcLength bytes before the end.
  if (packet == nullptr || length < kMinPacketLength)
    return false;
  talk_base::ByteReader r(packet, length);
  uint8_t marker;
  uint32_t cookie, crc;
  talk_base::ByteReader trailer(packet + length - kCrcLength, kCrcLength);
  if (!r.ReadUInt8(&marker) || (marker & 0xF0) != kPacketMarker || !r.Skip(3) || !r.ReadUInt32(&cookie) ||
      cookie != kMagicCookie || !trailer.ReadUInt32(&crc))
    return false;
  return crc32c(packet, length - kCrcLength) == crc;
}

}  // namespace zrtp
