// STUN messages (RFC 5389) with the TURN additions (RFC 5766): the message
// and attribute model, the wire codec, MESSAGE-INTEGRITY (HMAC-SHA1) and
// FINGERPRINT (CRC-32), and ChannelData framing.
//
// The decoder takes bytes straight off the network: every read is checked
// against the buffer first, and anything malformed is refused as a whole
// (Read returns false, the message is left empty).
//
// Plain value types: no threads, no locks.
#ifndef PLATFORM_JINGLE_NET_STUN_H_
#define PLATFORM_JINGLE_NET_STUN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bytereader.h"
#include "records/socketaddress.h"

namespace cricket {

enum StunMessageType {
  STUN_BINDING_REQUEST = 0x0001,
  STUN_BINDING_INDICATION = 0x0011,
  STUN_BINDING_RESPONSE = 0x0101,
  STUN_BINDING_ERROR_RESPONSE = 0x0111,

  TURN_ALLOCATE_REQUEST = 0x0003,
  TURN_ALLOCATE_RESPONSE = 0x0103,
  TURN_ALLOCATE_ERROR_RESPONSE = 0x0113,
  TURN_REFRESH_REQUEST = 0x0004,
  TURN_REFRESH_RESPONSE = 0x0104,
  TURN_REFRESH_ERROR_RESPONSE = 0x0114,
  TURN_SEND_INDICATION = 0x0016,
  TURN_DATA_INDICATION = 0x0017,
  TURN_CREATE_PERMISSION_REQUEST = 0x0008,
  TURN_CREATE_PERMISSION_RESPONSE = 0x0108,
  TURN_CREATE_PERMISSION_ERROR_RESPONSE = 0x0118,
  TURN_CHANNEL_BIND_REQUEST = 0x0009,
  TURN_CHANNEL_BIND_RESPONSE = 0x0109,
  TURN_CHANNEL_BIND_ERROR_RESPONSE = 0x0119,
};

enum StunAttributeType {
  STUN_ATTR_MAPPED_ADDRESS = 0x0001,
  STUN_ATTR_USERNAME = 0x0006,
  STUN_ATTR_MESSAGE_INTEGRITY = 0x0008,
  STUN_ATTR_ERROR_CODE = 0x0009,
  STUN_ATTR_UNKNOWN_ATTRIBUTES = 0x000A,
  STUN_ATTR_CHANNEL_NUMBER = 0x000C,
  STUN_ATTR_LIFETIME = 0x000D,
  STUN_ATTR_XOR_PEER_ADDRESS = 0x0012,
  STUN_ATTR_DATA = 0x0013,
  STUN_ATTR_REALM = 0x0014,
  STUN_ATTR_NONCE = 0x0015,
  STUN_ATTR_XOR_RELAYED_ADDRESS = 0x0016,
  STUN_ATTR_EVEN_PORT = 0x0018,
  STUN_ATTR_REQUESTED_TRANSPORT = 0x0019,
  STUN_ATTR_DONT_FRAGMENT = 0x001A,
  STUN_ATTR_XOR_MAPPED_ADDRESS = 0x0020,
  STUN_ATTR_RESERVATION_TOKEN = 0x0022,
  // ICE connectivity checks (RFC 8445).
  STUN_ATTR_PRIORITY = 0x0024,
  STUN_ATTR_USE_CANDIDATE = 0x0025,
  // The deployment's traffic mark: a 32-bit value placed before every other
  // attribute of a request (see StunRequest).
  STUN_ATTR_TRAFFIC_MARK = 0x8003,
  STUN_ATTR_SOFTWARE = 0x8022,
  STUN_ATTR_ALTERNATE_SERVER = 0x8023,
  STUN_ATTR_FINGERPRINT = 0x8028,
  STUN_ATTR_ICE_CONTROLLED = 0x8029,
  STUN_ATTR_ICE_CONTROLLING = 0x802A,
};

// Attribute types below 0x8000 must be understood by whoever reads the
// message (RFC 5389 section 15): a request carrying one we do not know is
// refused with 420, a response or indication carrying one is discarded.
// True for the types of StunAttributeType.
bool IsKnownStunAttribute(uint16_t type);
inline bool IsComprehensionRequired(uint16_t type) { return type < 0x8000; }

enum StunAddressFamily {
  STUN_ADDRESS_UNDEF = 0,
  STUN_ADDRESS_IPV4 = 1,
  STUN_ADDRESS_IPV6 = 2,
};

enum StunErrorCode {
  STUN_ERROR_TRY_ALTERNATE = 300,
  STUN_ERROR_BAD_REQUEST = 400,
  STUN_ERROR_UNAUTHORIZED = 401,
  STUN_ERROR_FORBIDDEN = 403,
  STUN_ERROR_UNKNOWN_ATTRIBUTE = 420,
  STUN_ERROR_STALE_CREDENTIALS = 430,
  STUN_ERROR_ALLOCATION_MISMATCH = 437,
  STUN_ERROR_STALE_NONCE = 438,
  STUN_ERROR_WRONG_CREDENTIALS = 441,
  STUN_ERROR_UNSUPPORTED_PROTOCOL = 442,
  STUN_ERROR_ALLOCATION_QUOTA = 486,
  STUN_ERROR_SERVER_ERROR = 500,
  STUN_ERROR_INSUFFICIENT_CAPACITY = 508,
};

extern const char STUN_ERROR_REASON_BAD_REQUEST[];
extern const char STUN_ERROR_REASON_UNAUTHORIZED[];
extern const char STUN_ERROR_REASON_UNKNOWN_ATTRIBUTE[];
extern const char STUN_ERROR_REASON_STALE_CREDENTIALS[];  // "STALE CREDENTIALS"
extern const char STUN_ERROR_REASON_SERVER_ERROR[];       // "SERVER ERROR"

const uint32_t kStunMagicCookie = 0x2112A442;
const size_t kStunHeaderSize = 20;
const size_t kStunAttributeHeaderSize = 4;
const size_t kStunTransactionIdLength = 12;
const size_t kStunMessageIntegritySize = 20;
const uint32_t kStunFingerprintXorValue = 0x5354554E;
// Most attribute bytes a message can carry (its 16-bit length field, kept a
// multiple of 4).
const size_t kStunMaxAttributesLength = 0xFFFC;
// IANA protocol number of UDP, the only transport REQUESTED-TRANSPORT asks for.
const uint8_t kTurnTransportUdp = 17;
const size_t kChannelDataHeaderSize = 4;
// The most a Send or Data indication adds around an IPv4 peer's datagram:
// the header, XOR-PEER-ADDRESS and the DATA attribute's header and padding.
const size_t kTurnIndicationFramingSize = kStunHeaderSize + kStunAttributeHeaderSize + 8 + kStunAttributeHeaderSize + 3;
const uint16_t kMinTurnChannelNumber = 0x4000;
const uint16_t kMaxTurnChannelNumber = 0x7FFF;

// The class bits of a message type (RFC 5389 section 6).
bool IsStunRequestType(int type);
bool IsStunIndicationType(int type);
bool IsStunSuccessResponseType(int type);
bool IsStunErrorResponseType(int type);
// The success and error response types that answer a request type.
int GetStunSuccessResponseType(int request_type);
int GetStunErrorResponseType(int request_type);

// Name of a message type for logs ("BINDING REQUEST", ...); "UNKNOWN" otherwise.
const char* StunMessageTypeName(int type);

enum StunAttributeValueType {
  STUN_VALUE_UNKNOWN,
  STUN_VALUE_ADDRESS,
  STUN_VALUE_XOR_ADDRESS,
  STUN_VALUE_UINT32,
  STUN_VALUE_UINT64,
  STUN_VALUE_BYTE_STRING,
  STUN_VALUE_ERROR_CODE,
  STUN_VALUE_UINT16_LIST,
};

class StunMessage;

// Bounds-checked big-endian reader over a byte range; every Read* fails
// (returns false, reads nothing) when the bytes are not there.
// STUN reads and writes through the kit's bounds-checked byte reader.
using StunByteReader = talk_base::ByteReader;

class StunByteWriter : public talk_base::ByteWriter {
 public:
  // Zeros after a value of `value_length` bytes up to the next 4-byte line.
  void WritePadding(size_t value_length) { WriteZeros((4 - value_length % 4) % 4); }
};

class StunAttribute {
 public:
  virtual ~StunAttribute() = default;

  uint16_t type() const { return type_; }
  // Length of the value on the wire, without padding.
  uint16_t length() const { return length_; }
  virtual StunAttributeValueType value_type() const = 0;

  // Reads exactly `length()` value bytes. The owner is given because the
  // XOR address forms need the transaction id.
  virtual bool Read(StunByteReader* reader, const StunMessage* owner) = 0;
  virtual void Write(StunByteWriter* writer, const StunMessage* owner) const = 0;
  virtual std::unique_ptr<StunAttribute> Clone() const = 0;

  // An attribute of the right value class for a known type, else a byte
  // string; `length` is the value length from the wire.
  static std::unique_ptr<StunAttribute> Create(uint16_t type, uint16_t length);

 protected:
  StunAttribute(uint16_t type, uint16_t length) : type_(type), length_(length) {}
  void SetLength(uint16_t length) { length_ = length; }

 private:
  uint16_t type_;
  uint16_t length_;
};

class StunAddressAttribute : public StunAttribute {
 public:
  StunAddressAttribute(uint16_t type, const talk_base::SocketAddress& address);
  StunAddressAttribute(uint16_t type, uint16_t length);

  StunAttributeValueType value_type() const override { return STUN_VALUE_ADDRESS; }
  StunAddressFamily family() const { return family_; }
  uint16_t port() const { return port_; }
  // IPv4 in host order; 0 for IPv6.
  uint32_t ipv4() const { return ipv4_; }
  const uint8_t* ipv6() const { return ipv6_; }
  // The IPv4 address and port; nil for an IPv6 address, which the kit's
  // addresses cannot carry.
  talk_base::SocketAddress GetAddress() const;
  void SetAddress(const talk_base::SocketAddress& address);

  bool Read(StunByteReader* reader, const StunMessage* owner) override;
  void Write(StunByteWriter* writer, const StunMessage* owner) const override;
  std::unique_ptr<StunAttribute> Clone() const override;

 protected:
  StunAddressFamily family_ = STUN_ADDRESS_UNDEF;
  uint16_t port_ = 0;
  uint32_t ipv4_ = 0;
  uint8_t ipv6_[16] = {};
};

// XOR-MAPPED-ADDRESS and the TURN XOR-PEER/RELAYED-ADDRESS: stored in clear,
// obfuscated with the magic cookie (and, for IPv6, the transaction id) on the
// wire.
class StunXorAddressAttribute : public StunAddressAttribute {
 public:
  StunXorAddressAttribute(uint16_t type, const talk_base::SocketAddress& address)
      : StunAddressAttribute(type, address) {}
  StunXorAddressAttribute(uint16_t type, uint16_t length) : StunAddressAttribute(type, length) {}

  StunAttributeValueType value_type() const override { return STUN_VALUE_XOR_ADDRESS; }
  bool Read(StunByteReader* reader, const StunMessage* owner) override;
  void Write(StunByteWriter* writer, const StunMessage* owner) const override;
  std::unique_ptr<StunAttribute> Clone() const override;
};

class StunUInt32Attribute : public StunAttribute {
 public:
  StunUInt32Attribute(uint16_t type, uint32_t value) : StunAttribute(type, 4), value_(value) {}
  explicit StunUInt32Attribute(uint16_t type) : StunAttribute(type, 4) {}

  StunAttributeValueType value_type() const override { return STUN_VALUE_UINT32; }
  uint32_t value() const { return value_; }
  void SetValue(uint32_t value) { value_ = value; }

  bool Read(StunByteReader* reader, const StunMessage* owner) override;
  void Write(StunByteWriter* writer, const StunMessage* owner) const override;
  std::unique_ptr<StunAttribute> Clone() const override;

 private:
  uint32_t value_ = 0;
};

class StunUInt64Attribute : public StunAttribute {
 public:
  StunUInt64Attribute(uint16_t type, uint64_t value) : StunAttribute(type, 8), value_(value) {}
  explicit StunUInt64Attribute(uint16_t type) : StunAttribute(type, 8) {}

  StunAttributeValueType value_type() const override { return STUN_VALUE_UINT64; }
  uint64_t value() const { return value_; }

  bool Read(StunByteReader* reader, const StunMessage* owner) override;
  void Write(StunByteWriter* writer, const StunMessage* owner) const override;
  std::unique_ptr<StunAttribute> Clone() const override;

 private:
  uint64_t value_ = 0;
};

class StunByteStringAttribute : public StunAttribute {
 public:
  StunByteStringAttribute(uint16_t type, const std::string& bytes);
  StunByteStringAttribute(uint16_t type, uint16_t length) : StunAttribute(type, length) {}

  StunAttributeValueType value_type() const override { return STUN_VALUE_BYTE_STRING; }
  const std::string& GetString() const { return bytes_; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(bytes_.data()); }
  void CopyBytes(const std::string& bytes);

  bool Read(StunByteReader* reader, const StunMessage* owner) override;
  void Write(StunByteWriter* writer, const StunMessage* owner) const override;
  std::unique_ptr<StunAttribute> Clone() const override;

 private:
  std::string bytes_;
};

class StunErrorCodeAttribute : public StunAttribute {
 public:
  StunErrorCodeAttribute(int code, const std::string& reason);
  explicit StunErrorCodeAttribute(uint16_t length) : StunAttribute(STUN_ATTR_ERROR_CODE, length) {}

  StunAttributeValueType value_type() const override { return STUN_VALUE_ERROR_CODE; }
  // Class × 100 + number (300..699 after a successful read).
  int code() const { return error_class_ * 100 + number_; }
  const std::string& reason() const { return reason_; }

  bool Read(StunByteReader* reader, const StunMessage* owner) override;
  void Write(StunByteWriter* writer, const StunMessage* owner) const override;
  std::unique_ptr<StunAttribute> Clone() const override;

 private:
  uint8_t error_class_ = 0;
  uint8_t number_ = 0;
  std::string reason_;
};

class StunUInt16ListAttribute : public StunAttribute {
 public:
  StunUInt16ListAttribute(uint16_t type, uint16_t length) : StunAttribute(type, length) {}

  StunAttributeValueType value_type() const override { return STUN_VALUE_UINT16_LIST; }
  const std::vector<uint16_t>& values() const { return values_; }
  void AddValue(uint16_t value);

  bool Read(StunByteReader* reader, const StunMessage* owner) override;
  void Write(StunByteWriter* writer, const StunMessage* owner) const override;
  std::unique_ptr<StunAttribute> Clone() const override;

 private:
  std::vector<uint16_t> values_;
};

class StunMessage {
 public:
  StunMessage();
  StunMessage(const StunMessage& other);
  StunMessage& operator=(const StunMessage& other);
  StunMessage(StunMessage&&) = default;
  StunMessage& operator=(StunMessage&&) = default;

  int type() const { return type_; }
  void SetType(int type) { type_ = static_cast<uint16_t>(type); }
  // Length of the attribute section as it will be (or was) on the wire.
  size_t length() const;
  // The 12 transaction id bytes.
  const std::string& transaction_id() const { return transaction_id_; }
  bool SetTransactionID(const std::string& id);
  // A new random transaction id.
  void GenerateTransactionID();

  const std::vector<std::unique_ptr<StunAttribute>>& attributes() const { return attrs_; }
  // First attribute of the type, or null.
  const StunAttribute* GetAttribute(uint16_t type) const;
  const StunAddressAttribute* GetAddress(uint16_t type) const;
  const StunUInt32Attribute* GetUInt32(uint16_t type) const;
  const StunByteStringAttribute* GetByteString(uint16_t type) const;
  const StunErrorCodeAttribute* GetErrorCode() const;
  // The error code, or 0 when the message carries none.
  int GetErrorCodeValue() const;
  // Comprehension-required attribute types of the message this code does
  // not know, each once, in the order they came.
  std::vector<uint16_t> GetUnknownComprehensionRequired() const;

  void AddAttribute(std::unique_ptr<StunAttribute> attr);
  // Adds MESSAGE-INTEGRITY keyed with `key` over everything added so far.
  // Nothing but FINGERPRINT may follow it. Neither is added to a message
  // already too long to be written.
  void AddMessageIntegrity(const std::string& key);
  // Adds FINGERPRINT; it must be the last attribute.
  void AddFingerprint();

  // Decodes one whole message. Refuses (false, message cleared) anything
  // that is not exactly one well-formed RFC 5389 message: a wrong size,
  // cookie or top bits, an attribute running past the end or with a value
  // of the wrong size for its type, or attributes after FINGERPRINT.
  // Attributes after MESSAGE-INTEGRITY other than FINGERPRINT are ignored.
  bool Read(const uint8_t* data, size_t size);
  bool Read(const std::string& bytes) {
    return Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // False (and nothing written) when the attributes would be longer than
  // the length field can say; ToBytes then gives an empty string.
  bool Write(std::vector<uint8_t>* out) const;
  std::string ToBytes() const;

  // Checks MESSAGE-INTEGRITY of raw message bytes against `key` (constant
  // time). False when the message has none or it does not match.
  static bool ValidateMessageIntegrity(const uint8_t* data, size_t size, const std::string& key);
  // Checks FINGERPRINT when the raw bytes end with one; false otherwise.
  static bool ValidateFingerprint(const uint8_t* data, size_t size);
  // Quick look: the first two bits are 0, the cookie is there and the size
  // field agrees with `size`.
  static bool LooksLikeStun(const uint8_t* data, size_t size);

 private:
  void Clear();

  uint16_t type_ = 0;
  std::string transaction_id_;
  std::vector<std::unique_ptr<StunAttribute>> attrs_;
};

// Answers to a request, with the request's transaction id: a success
// response of the matching type carrying XOR-MAPPED-ADDRESS `mapped` (when
// not nil), or an error response with the code and reason. With a key the
// answer gets MESSAGE-INTEGRITY under it; FINGERPRINT always closes it.
StunMessage MakeStunResponse(const StunMessage& request, const talk_base::SocketAddress& mapped,
                             const std::string& key);
StunMessage MakeStunErrorResponse(const StunMessage& request, int code, const std::string& reason,
                                  const std::string& key);
// The 420 answer to a request with comprehension-required attributes we do
// not know, listing them in UNKNOWN-ATTRIBUTES.
StunMessage MakeStunUnknownAttributesResponse(const StunMessage& request,
                                              const std::vector<uint16_t>& unknown,
                                              const std::string& key);

// The long-term credential key (RFC 5389 section 15.4): MD5 of
// "username:realm:password".
std::string ComputeStunLongTermKey(const std::string& username, const std::string& realm,
                                   const std::string& password);
// CRC-32 (ISO 3309, the zlib polynomial) as FINGERPRINT uses it.
uint32_t ComputeStunCrc32(const uint8_t* data, size_t size);
// HMAC-SHA1 of `data` under `key` (20 bytes).
std::string ComputeHmacSha1(const std::string& key, const uint8_t* data, size_t size);

// TURN ChannelData (RFC 5766 section 11.4).
bool IsChannelData(const uint8_t* data, size_t size);
// Encodes channel data; over TCP the frame is padded to 4 bytes. Empty when
// the data is longer than the 16-bit length field can say.
std::vector<uint8_t> EncodeChannelData(uint16_t channel, const uint8_t* data, size_t size,
                                       bool pad_for_stream);
// Decodes one ChannelData frame; false when the length field runs past the
// buffer or the channel number is out of range. Padding after the data is
// accepted and ignored.
bool DecodeChannelData(const uint8_t* data, size_t size, uint16_t* channel,
                       const uint8_t** payload, size_t* payload_size);

// Size of the first STUN message or ChannelData frame at the start of a
// stream buffer (including ChannelData padding), 0 when not enough bytes are
// there to tell, or -1 when the bytes are neither.
long StunStreamFrameSize(const uint8_t* data, size_t size);

}  // namespace cricket

#endif  // PLATFORM_JINGLE_NET_STUN_H_
