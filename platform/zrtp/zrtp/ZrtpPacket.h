// The ZRTP packet on the wire: a 12-byte header (0x10, 0x00, sequence number,
// magic cookie "ZRTP", source identifier), the message, and a CRC-32C trailer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrtp {

constexpr uint32_t kMagicCookie = 0x5A525450;  // "ZRTP"
constexpr size_t kHeaderLength = 12;
constexpr size_t kCrcLength = 4;
// Header + the shortest message (three words) + CRC.
constexpr size_t kMinPacketLength = kHeaderLength + 12 + kCrcLength;

// The CRC-32C (Castagnoli) of `data`, in the form ZRTP stores: the value
// whose big-endian bytes form the packet's last four bytes.
uint32_t crc32c(const uint8_t* data, size_t length);

// Frames `message` (messageLength bytes, a whole number of words) into `out`;
// returns the packet length, or 0 when `capacity` is too small.
size_t framePacket(uint16_t sequence, uint32_t ssrc, const uint8_t* message, size_t messageLength,
                   uint8_t* out, size_t capacity);

// True when `packet` is a whole ZRTP packet: long enough, marker, cookie and
// a matching CRC. The message then starts at packet + kHeaderLength.
bool checkPacket(const uint8_t* packet, size_t length);

}  // namespace zrtp
