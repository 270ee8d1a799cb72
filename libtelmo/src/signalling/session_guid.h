// The 16-byte identifier of a call session (and of its resource allocation),
// and the conference identifier built on it.
//
// Plain value type, used by one thread at a time (the engine worker).
#ifndef LIBTELMO_SIGNALLING_SESSION_GUID_H_
#define LIBTELMO_SIGNALLING_SESSION_GUID_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace im {

class SessionGuid {
 public:
  static constexpr size_t kSize = 16;

  // The zero GUID.
  SessionGuid();

  // Fills the bytes from the kernel's CSPRNG: these identifiers decide which
  // declines and transport messages apply to a call, so they must not be
  // guessable.
  void SetRandomSessionGuid();

  // The zero GUID is sixteen '0' characters (0x30), not sixteen zero bytes;
  // peers compare against that value.
  void SetToZero();
  bool IsGuidZero() const;

  bool IsEqualSessionGuid(const SessionGuid& other) const;
  bool operator==(const SessionGuid& other) const { return IsEqualSessionGuid(other); }
  bool operator!=(const SessionGuid& other) const { return !IsEqualSessionGuid(other); }
  // Unsigned byte-wise order, so GUIDs can key ordered maps.
  bool operator<(const SessionGuid& other) const;

  void FromArray(const uint8_t bytes[kSize]);
  void ToArray(uint8_t bytes[kSize]) const;
  const uint8_t* data() const { return bytes_; }

  // 32 lowercase hexadecimal digits, high nibble first.
  std::string ToString() const;

  // Reads up to 32 hexadecimal digits (either case). A short text is padded
  // with zero nibbles, so the empty text gives sixteen zero bytes (not the
  // zero GUID). A non-digit stops the parse with false; the bytes completed
  // before it stay written and the rest keep their old value. Characters
  // after the 32nd are ignored.
  bool FromString(const std::string& text);

  // The GUID every member of a group chat derives from the chat id: the
  // decimal number before '@' (accumulated modulo 2^64, characters not
  // checked) written as 16 lowercase hex digits; a number of 0 gives the
  // zero GUID.
  void FromChatId(const std::string& chat_id);
  static void FromChatId(uint8_t out[kSize], const std::string& chat_id);

 private:
  uint8_t bytes_[kSize];
};

// Identifies a conference; travels as "confGUID" in the signalling data.
class ConfGuid : public SessionGuid {
 public:
  ConfGuid() = default;
  explicit ConfGuid(const SessionGuid& guid) : SessionGuid(guid) {}
  // A call's session GUID often becomes its conference GUID.
  ConfGuid& operator=(const SessionGuid& guid) {
    SessionGuid::operator=(guid);
    return *this;
  }
};

}  // namespace im

#endif  // LIBTELMO_SIGNALLING_SESSION_GUID_H_
