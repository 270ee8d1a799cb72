/*
 * Holds 16 raw bytes and converts them to and from hex text, byte arrays and chat ids. Comparisons
 * look at the bytes alone, whatever source they came from. ToString and FromString use two digits
 * per byte, while FromChatId stores hex characters themselves as the bytes, like the '0'-filled
 * zero GUID. ToString of such a GUID therefore shows character codes, "30" for each '0'.
 */
#include "signalling/session_guid.h"

#include <cstdlib>
#include <cstring>

#include "base/helpers.h"

namespace im {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

SessionGuid::SessionGuid() { SetToZero(); }

void SessionGuid::SetRandomSessionGuid() {
  if (talk_base::BufferFillRandom(bytes_, kSize)) return;
  // Without any kernel randomness a predictable GUID would let others end
  // or join our calls; refusing to run is the only safe answer.
  std::abort();
}

void SessionGuid::SetToZero() { std::memset(bytes_, '0', kSize); }

bool SessionGuid::IsGuidZero() const {
  for (uint8_t b : bytes_) {
    if (b != '0') return false;
  }
  return true;
}

bool SessionGuid::IsEqualSessionGuid(const SessionGuid& other) const {
  return std::memcmp(bytes_, other.bytes_, kSize) == 0;
}

bool SessionGuid::operator<(const SessionGuid& other) const {
  return std::memcmp(bytes_, other.bytes_, kSize) < 0;
}

void SessionGuid::FromArray(const uint8_t bytes[kSize]) { std::memcpy(bytes_, bytes, kSize); }

void SessionGuid::ToArray(uint8_t bytes[kSize]) const { std::memcpy(bytes, bytes_, kSize); }

std::string SessionGuid::ToString() const {
  std::string text(2 * kSize, '0');
  for (size_t i = 0; i < kSize; ++i) {
    text[2 * i] = kHexDigits[bytes_[i] >> 4];
    text[2 * i + 1] = kHexDigits[bytes_[i] & 0x0f];
  }
  return text;
}

bool SessionGuid::FromString(const std::string& text) {
  int high = 0;
  for (size_t j = 0; j < 2 * kSize; ++j) {
    // Past the end of the text the digit counts as 0, so "a" sets the first byte to 0xa0 and the
    // other fifteen to 0.
    const int digit = j < text.size() ? HexValue(text[j]) : 0;
    if (digit < 0) return false;
    if (j % 2 == 0) {
      high = digit;
    } else {
      bytes_[j / 2] = static_cast<uint8_t>(high * 16 + digit);
    }
  }
  return true;
}

void SessionGuid::FromChatId(const std::string& chat_id) { FromChatId(bytes_, chat_id); }

void SessionGuid::FromChatId(uint8_t out[kSize], const std::string& chat_id) {
  uint64_t value = 0;
  for (char c : chat_id) {
    if (c == '@') break;
    // Unsigned arithmetic: wraps modulo 2^64 like every member's engine does.
    value = value * 10 + static_cast<uint64_t>(static_cast<unsigned char>(c)) - static_cast<uint64_t>('0');
  }
  if (value == 0) {
    std::memset(out, '0', kSize);
    return;
  }
  // The highest nibble goes first: "12@g" accumulates to 12, which becomes fifteen '0' characters
  // followed by 'c'.
  for (size_t i = 0; i < kSize; ++i) {
    out[i] = static_cast<uint8_t>(kHexDigits[(value >> (4 * (kSize - 1 - i))) & 0x0f]);
  }
}

}  // namespace im
