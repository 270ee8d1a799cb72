#include "zrtp/ZrtpPacket.h"

#include <cstring>

#include "zrtp_internal.h"

namespace zrtp {
namespace {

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

}  // namespace

uint32_t crc32c(const uint8_t* data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i)
    crc = kTable.t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  crc = ~crc;
  // The checksum goes out least significant byte first, as in SCTP.
  return ((crc & 0xFF) << 24) | ((crc & 0xFF00) << 8) | ((crc >> 8) & 0xFF00) | (crc >> 24);
}

size_t framePacket(uint16_t sequence, uint32_t ssrc, const uint8_t* message, size_t messageLength,
                   uint8_t* out, size_t capacity) {
  size_t total = kHeaderLength + messageLength + kCrcLength;
  if (total > capacity)
    return 0;
  out[0] = 0x10;
  out[1] = 0x00;
  out[2] = static_cast<uint8_t>(sequence >> 8);
  out[3] = static_cast<uint8_t>(sequence);
  put32(out + 4, kMagicCookie);
  put32(out + 8, ssrc);
  std::memmove(out + kHeaderLength, message, messageLength);
  put32(out + kHeaderLength + messageLength, crc32c(out, kHeaderLength + messageLength));
  return total;
}

bool checkPacket(const uint8_t* packet, size_t length) {
  if (packet == nullptr || length < kMinPacketLength)
    return false;
  if ((packet[0] & 0xF0) != 0x10)
    return false;
  if (get32(packet + 4) != kMagicCookie)
    return false;
  return crc32c(packet, length - kCrcLength) == get32(packet + length - kCrcLength);
}

}  // namespace zrtp
