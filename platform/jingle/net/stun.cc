#include "net/stun.h"

#include "base/helpers.h"

#include <cstring>

#include <mbedtls/md.h>
#include <mbedtls/md5.h>

namespace cricket {

const char STUN_ERROR_REASON_BAD_REQUEST[] = "BAD REQUEST";
const char STUN_ERROR_REASON_UNAUTHORIZED[] = "UNAUTHORIZED";
const char STUN_ERROR_REASON_UNKNOWN_ATTRIBUTE[] = "UNKNOWN ATTRIBUTE";
const char STUN_ERROR_REASON_STALE_CREDENTIALS[] = "STALE CREDENTIALS";
const char STUN_ERROR_REASON_SERVER_ERROR[] = "SERVER ERROR";

namespace {

// Message type bits C1 (0x0100) and C0 (0x0010) give the class.
const int kStunClassMask = 0x0110;

// Reason phrases are short UTF-8 texts; RFC 5389 caps them at 128 characters,
// which in UTF-8 may take up to 763 bytes.
const size_t kMaxReasonBytes = 763;

}  // namespace

bool IsStunRequestType(int type) { return (type & kStunClassMask) == 0x0000; }
bool IsStunIndicationType(int type) { return (type & kStunClassMask) == 0x0010; }
bool IsStunSuccessResponseType(int type) { return (type & kStunClassMask) == 0x0100; }
bool IsStunErrorResponseType(int type) { return (type & kStunClassMask) == 0x0110; }
int GetStunSuccessResponseType(int request_type) { return (request_type & ~kStunClassMask) | 0x0100; }
int GetStunErrorResponseType(int request_type) { return (request_type & ~kStunClassMask) | 0x0110; }

const char* StunMessageTypeName(int type) {
  switch (type) {
    case STUN_BINDING_REQUEST: return "BINDING REQUEST";
    case STUN_BINDING_INDICATION: return "BINDING INDICATION";
    case STUN_BINDING_RESPONSE: return "BINDING RESPONSE";
    case STUN_BINDING_ERROR_RESPONSE: return "BINDING ERROR RESPONSE";
    case TURN_ALLOCATE_REQUEST: return "ALLOCATE REQUEST";
    case TURN_ALLOCATE_RESPONSE: return "ALLOCATE RESPONSE";
    case TURN_ALLOCATE_ERROR_RESPONSE: return "ALLOCATE ERROR RESPONSE";
    case TURN_REFRESH_REQUEST: return "REFRESH REQUEST";
    case TURN_REFRESH_RESPONSE: return "REFRESH RESPONSE";
    case TURN_REFRESH_ERROR_RESPONSE: return "REFRESH ERROR RESPONSE";
    case TURN_SEND_INDICATION: return "SEND INDICATION";
    case TURN_DATA_INDICATION: return "DATA INDICATION";
    case TURN_CREATE_PERMISSION_REQUEST: return "CREATE PERMISSION REQUEST";
    case TURN_CREATE_PERMISSION_RESPONSE: return "CREATE PERMISSION RESPONSE";
    case TURN_CREATE_PERMISSION_ERROR_RESPONSE: return "CREATE PERMISSION ERROR RESPONSE";
    case TURN_CHANNEL_BIND_REQUEST: return "CHANNEL BIND REQUEST";
    case TURN_CHANNEL_BIND_RESPONSE: return "CHANNEL BIND RESPONSE";
    case TURN_CHANNEL_BIND_ERROR_RESPONSE: return "CHANNEL BIND ERROR RESPONSE";
    default: return "UNKNOWN";
  }
}

// ---------------------------------------------------------------------------
// Attributes

bool IsKnownStunAttribute(uint16_t type) {
  switch (type) {
    case STUN_ATTR_MAPPED_ADDRESS:
    case STUN_ATTR_USERNAME:
    case STUN_ATTR_MESSAGE_INTEGRITY:
    case STUN_ATTR_ERROR_CODE:
    case STUN_ATTR_UNKNOWN_ATTRIBUTES:
    case STUN_ATTR_CHANNEL_NUMBER:
    case STUN_ATTR_LIFETIME:
    case STUN_ATTR_XOR_PEER_ADDRESS:
    case STUN_ATTR_DATA:
    case STUN_ATTR_REALM:
    case STUN_ATTR_NONCE:
    case STUN_ATTR_XOR_RELAYED_ADDRESS:
    case STUN_ATTR_EVEN_PORT:
    case STUN_ATTR_REQUESTED_TRANSPORT:
    case STUN_ATTR_DONT_FRAGMENT:
    case STUN_ATTR_XOR_MAPPED_ADDRESS:
    case STUN_ATTR_RESERVATION_TOKEN:
    case STUN_ATTR_PRIORITY:
    case STUN_ATTR_USE_CANDIDATE:
    case STUN_ATTR_TRAFFIC_MARK:
    case STUN_ATTR_SOFTWARE:
    case STUN_ATTR_ALTERNATE_SERVER:
    case STUN_ATTR_FINGERPRINT:
    case STUN_ATTR_ICE_CONTROLLED:
    case STUN_ATTR_ICE_CONTROLLING:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<StunAttribute> StunAttribute::Create(uint16_t type, uint16_t length) {
  switch (type) {
    case STUN_ATTR_MAPPED_ADDRESS:
    case STUN_ATTR_ALTERNATE_SERVER:
      return std::make_unique<StunAddressAttribute>(type, length);
    case STUN_ATTR_XOR_MAPPED_ADDRESS:
    case STUN_ATTR_XOR_PEER_ADDRESS:
    case STUN_ATTR_XOR_RELAYED_ADDRESS:
      return std::make_unique<StunXorAddressAttribute>(type, length);
    case STUN_ATTR_FINGERPRINT:
    case STUN_ATTR_LIFETIME:
    case STUN_ATTR_TRAFFIC_MARK:
    case STUN_ATTR_REQUESTED_TRANSPORT:
      if (length != 4) return nullptr;
      return std::make_unique<StunUInt32Attribute>(type);
    case STUN_ATTR_CHANNEL_NUMBER:
      if (length != 4) return nullptr;
      return std::make_unique<StunUInt32Attribute>(type);
    case STUN_ATTR_PRIORITY:
      if (length != 4) return nullptr;
      return std::make_unique<StunUInt32Attribute>(type);
    case STUN_ATTR_USE_CANDIDATE:
      if (length != 0) return nullptr;
      return std::make_unique<StunByteStringAttribute>(type, length);
    case STUN_ATTR_ICE_CONTROLLED:
    case STUN_ATTR_ICE_CONTROLLING:
    case STUN_ATTR_RESERVATION_TOKEN:
      if (length != 8) return nullptr;
      return std::make_unique<StunUInt64Attribute>(type);
    case STUN_ATTR_MESSAGE_INTEGRITY:
      if (length != kStunMessageIntegritySize) return nullptr;
      return std::make_unique<StunByteStringAttribute>(type, length);
    case STUN_ATTR_ERROR_CODE:
      return std::make_unique<StunErrorCodeAttribute>(length);
    case STUN_ATTR_UNKNOWN_ATTRIBUTES:
      return std::make_unique<StunUInt16ListAttribute>(type, length);
    default:
      return std::make_unique<StunByteStringAttribute>(type, length);
  }
}

StunAddressAttribute::StunAddressAttribute(uint16_t type, const talk_base::SocketAddress& address)
    : StunAttribute(type, 8) {
  SetAddress(address);
}

StunAddressAttribute::StunAddressAttribute(uint16_t type, uint16_t length)
    : StunAttribute(type, length) {}

talk_base::SocketAddress StunAddressAttribute::GetAddress() const {
  if (family_ != STUN_ADDRESS_IPV4) return talk_base::SocketAddress();
  return talk_base::SocketAddress(ipv4_, port_);
}

void StunAddressAttribute::SetAddress(const talk_base::SocketAddress& address) {
  family_ = STUN_ADDRESS_IPV4;
  ipv4_ = address.ip();
  port_ = address.port();
  memset(ipv6_, 0, sizeof(ipv6_));
  SetLength(8);
}

bool StunAddressAttribute::Read(StunByteReader* reader, const StunMessage* owner) {
  uint8_t reserved, family;
  if (!reader->ReadUInt8(&reserved) || !reader->ReadUInt8(&family) || !reader->ReadUInt16(&port_))
    return false;
  if (family == STUN_ADDRESS_IPV4) {
    if (length() != 8) return false;
    family_ = STUN_ADDRESS_IPV4;
    return reader->ReadUInt32(&ipv4_);
  }
  if (family == STUN_ADDRESS_IPV6) {
    if (length() != 20) return false;
    family_ = STUN_ADDRESS_IPV6;
    return reader->ReadBytes(ipv6_, 16);
  }
  return false;
}

void StunAddressAttribute::Write(StunByteWriter* writer, const StunMessage* owner) const {
  writer->WriteUInt8(0);
  writer->WriteUInt8(static_cast<uint8_t>(family_));
  writer->WriteUInt16(port_);
  if (family_ == STUN_ADDRESS_IPV6)
    writer->WriteBytes(ipv6_, 16);
  else
    writer->WriteUInt32(ipv4_);
}

std::unique_ptr<StunAttribute> StunAddressAttribute::Clone() const {
  return std::make_unique<StunAddressAttribute>(*this);
}

namespace {

// The XOR pad of an IPv6 address: cookie then transaction id.
void XorIpv6(uint8_t* ip, const StunMessage* owner) {
  uint8_t pad[16] = {0x21, 0x12, 0xA4, 0x42};
  if (owner && owner->transaction_id().size() == kStunTransactionIdLength)
    memcpy(pad + 4, owner->transaction_id().data(), kStunTransactionIdLength);
  for (int i = 0; i < 16; ++i) ip[i] ^= pad[i];
}

}  // namespace

bool StunXorAddressAttribute::Read(StunByteReader* reader, const StunMessage* owner) {
  if (!StunAddressAttribute::Read(reader, owner)) return false;
  port_ ^= static_cast<uint16_t>(kStunMagicCookie >> 16);
  if (family_ == STUN_ADDRESS_IPV4)
    ipv4_ ^= kStunMagicCookie;
  else
    XorIpv6(ipv6_, owner);
  return true;
}

void StunXorAddressAttribute::Write(StunByteWriter* writer, const StunMessage* owner) const {
  writer->WriteUInt8(0);
  writer->WriteUInt8(static_cast<uint8_t>(family_));
  writer->WriteUInt16(port_ ^ static_cast<uint16_t>(kStunMagicCookie >> 16));
  if (family_ == STUN_ADDRESS_IPV6) {
    uint8_t ip[16];
    memcpy(ip, ipv6_, 16);
    XorIpv6(ip, owner);
    writer->WriteBytes(ip, 16);
  } else {
    writer->WriteUInt32(ipv4_ ^ kStunMagicCookie);
  }
}

std::unique_ptr<StunAttribute> StunXorAddressAttribute::Clone() const {
  return std::make_unique<StunXorAddressAttribute>(*this);
}

bool StunUInt32Attribute::Read(StunByteReader* reader, const StunMessage* owner) {
  return length() == 4 && reader->ReadUInt32(&value_);
}

void StunUInt32Attribute::Write(StunByteWriter* writer, const StunMessage* owner) const {
  writer->WriteUInt32(value_);
}

std::unique_ptr<StunAttribute> StunUInt32Attribute::Clone() const {
  return std::make_unique<StunUInt32Attribute>(*this);
}

bool StunUInt64Attribute::Read(StunByteReader* reader, const StunMessage* owner) {
  return length() == 8 && reader->ReadUInt64(&value_);
}

void StunUInt64Attribute::Write(StunByteWriter* writer, const StunMessage* owner) const {
  writer->WriteUInt64(value_);
}

std::unique_ptr<StunAttribute> StunUInt64Attribute::Clone() const {
  return std::make_unique<StunUInt64Attribute>(*this);
}

StunByteStringAttribute::StunByteStringAttribute(uint16_t type, const std::string& bytes)
    : StunAttribute(type, 0) {
  CopyBytes(bytes);
}

void StunByteStringAttribute::CopyBytes(const std::string& bytes) {
  // A value longer than the 16-bit length field cannot be sent; cut it rather
  // than write a length that disagrees with the bytes.
  bytes_ = bytes.substr(0, 0xFFFF - 3);
  SetLength(static_cast<uint16_t>(bytes_.size()));
}

bool StunByteStringAttribute::Read(StunByteReader* reader, const StunMessage* owner) {
  if (reader->Remaining() < length()) return false;
  bytes_.assign(reinterpret_cast<const char*>(reader->Current()), length());
  return reader->Skip(length());
}

void StunByteStringAttribute::Write(StunByteWriter* writer, const StunMessage* owner) const {
  writer->WriteBytes(bytes(), bytes_.size());
}

std::unique_ptr<StunAttribute> StunByteStringAttribute::Clone() const {
  return std::make_unique<StunByteStringAttribute>(*this);
}

StunErrorCodeAttribute::StunErrorCodeAttribute(int code, const std::string& reason)
    : StunAttribute(STUN_ATTR_ERROR_CODE, 0),
      error_class_(static_cast<uint8_t>(code / 100)),
      number_(static_cast<uint8_t>(code % 100)),
      reason_(reason.substr(0, kMaxReasonBytes)) {
  SetLength(static_cast<uint16_t>(4 + reason_.size()));
}

bool StunErrorCodeAttribute::Read(StunByteReader* reader, const StunMessage* owner) {
  uint32_t word;
  if (length() < 4 || size_t{length()} - 4 > kMaxReasonBytes || !reader->ReadUInt32(&word)) return false;
  error_class_ = (word >> 8) & 0x7;
  number_ = word & 0xFF;
  if (error_class_ < 3 || error_class_ > 6 || number_ > 99) return false;
  size_t n = length() - 4u;
  if (reader->Remaining() < n) return false;
  reason_.assign(reinterpret_cast<const char*>(reader->Current()), n);
  return reader->Skip(n);
}

void StunErrorCodeAttribute::Write(StunByteWriter* writer, const StunMessage* owner) const {
  writer->WriteUInt32((uint32_t{error_class_} << 8) | number_);
  writer->WriteBytes(reinterpret_cast<const uint8_t*>(reason_.data()), reason_.size());
}

std::unique_ptr<StunAttribute> StunErrorCodeAttribute::Clone() const {
  return std::make_unique<StunErrorCodeAttribute>(*this);
}

void StunUInt16ListAttribute::AddValue(uint16_t value) {
  values_.push_back(value);
  SetLength(static_cast<uint16_t>(values_.size() * 2));
}

bool StunUInt16ListAttribute::Read(StunByteReader* reader, const StunMessage* owner) {
  if (length() % 2) return false;
  values_.clear();
  for (size_t i = 0; i < length() / 2u; ++i) {
    uint16_t v;
    if (!reader->ReadUInt16(&v)) return false;
    values_.push_back(v);
  }
  return true;
}

void StunUInt16ListAttribute::Write(StunByteWriter* writer, const StunMessage* owner) const {
  for (uint16_t v : values_) writer->WriteUInt16(v);
}

std::unique_ptr<StunAttribute> StunUInt16ListAttribute::Clone() const {
  return std::make_unique<StunUInt16ListAttribute>(*this);
}

// ---------------------------------------------------------------------------
// Message

StunMessage::StunMessage() : transaction_id_(kStunTransactionIdLength, '\0') {}

StunMessage::StunMessage(const StunMessage& other)
    : type_(other.type_), transaction_id_(other.transaction_id_) {
  for (const auto& a : other.attrs_) attrs_.push_back(a->Clone());
}

StunMessage& StunMessage::operator=(const StunMessage& other) {
  if (this == &other) return *this;
  StunMessage copy(other);
  *this = std::move(copy);
  return *this;
}

void StunMessage::Clear() {
  type_ = 0;
  transaction_id_.assign(kStunTransactionIdLength, '\0');
  attrs_.clear();
}

size_t StunMessage::length() const {
  size_t n = 0;
  for (const auto& a : attrs_) n += kStunAttributeHeaderSize + ((a->length() + 3u) & ~3u);
  return n;
}

bool StunMessage::SetTransactionID(const std::string& id) {
  if (id.size() != kStunTransactionIdLength) return false;
  transaction_id_ = id;
  return true;
}

void StunMessage::GenerateTransactionID() {
  char id[kStunTransactionIdLength];
  // A kernel that refuses randomness leaves zeros, which no server confuses
  // with a live transaction for long; the process cannot do better.
  talk_base::BufferFillRandom(id, sizeof(id));
  transaction_id_.assign(id, sizeof(id));
}

const StunAttribute* StunMessage::GetAttribute(uint16_t type) const {
  for (const auto& a : attrs_)
    if (a->type() == type) return a.get();
  return nullptr;
}

const StunAddressAttribute* StunMessage::GetAddress(uint16_t type) const {
  const StunAttribute* a = GetAttribute(type);
  if (!a || (a->value_type() != STUN_VALUE_ADDRESS && a->value_type() != STUN_VALUE_XOR_ADDRESS))
    return nullptr;
  return static_cast<const StunAddressAttribute*>(a);
}

const StunUInt32Attribute* StunMessage::GetUInt32(uint16_t type) const {
  const StunAttribute* a = GetAttribute(type);
  if (!a || a->value_type() != STUN_VALUE_UINT32) return nullptr;
  return static_cast<const StunUInt32Attribute*>(a);
}

const StunByteStringAttribute* StunMessage::GetByteString(uint16_t type) const {
  const StunAttribute* a = GetAttribute(type);
  if (!a || a->value_type() != STUN_VALUE_BYTE_STRING) return nullptr;
  return static_cast<const StunByteStringAttribute*>(a);
}

const StunErrorCodeAttribute* StunMessage::GetErrorCode() const {
  const StunAttribute* a = GetAttribute(STUN_ATTR_ERROR_CODE);
  if (!a || a->value_type() != STUN_VALUE_ERROR_CODE) return nullptr;
  return static_cast<const StunErrorCodeAttribute*>(a);
}

int StunMessage::GetErrorCodeValue() const {
  const StunErrorCodeAttribute* e = GetErrorCode();
  return e ? e->code() : 0;
}

std::vector<uint16_t> StunMessage::GetUnknownComprehensionRequired() const {
  std::vector<uint16_t> unknown;
  for (const auto& a : attrs_) {
    uint16_t t = a->type();
    if (!IsComprehensionRequired(t) || IsKnownStunAttribute(t)) continue;
    bool seen = false;
    for (uint16_t u : unknown) seen = seen || u == t;
    if (!seen) unknown.push_back(t);
  }
  return unknown;
}

void StunMessage::AddAttribute(std::unique_ptr<StunAttribute> attr) {
  attrs_.push_back(std::move(attr));
}

void StunMessage::AddMessageIntegrity(const std::string& key) {
  // The HMAC covers the header with a length that already counts the
  // integrity attribute, and every attribute before it.
  std::vector<uint8_t> bytes;
  if (!Write(&bytes)) return;
  size_t with_mi = bytes.size() - kStunHeaderSize + kStunAttributeHeaderSize + kStunMessageIntegritySize;
  bytes[2] = static_cast<uint8_t>(with_mi >> 8);
  bytes[3] = static_cast<uint8_t>(with_mi);
  std::string mac = ComputeHmacSha1(key, bytes.data(), bytes.size());
  AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_MESSAGE_INTEGRITY, mac));
}

void StunMessage::AddFingerprint() {
  std::vector<uint8_t> bytes;
  if (!Write(&bytes)) return;
  size_t with_fp = bytes.size() - kStunHeaderSize + kStunAttributeHeaderSize + 4;
  bytes[2] = static_cast<uint8_t>(with_fp >> 8);
  bytes[3] = static_cast<uint8_t>(with_fp);
  uint32_t crc = ComputeStunCrc32(bytes.data(), bytes.size()) ^ kStunFingerprintXorValue;
  AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_FINGERPRINT, crc));
}

bool StunMessage::LooksLikeStun(const uint8_t* data, size_t size) {
  if (!data || size < kStunHeaderSize) return false;
  if (data[0] & 0xC0) return false;
  size_t len = (size_t{data[2]} << 8) | data[3];
  if (len % 4 || len + kStunHeaderSize != size) return false;
  uint32_t cookie = (uint32_t{data[4]} << 24) | (uint32_t{data[5]} << 16) | (uint32_t{data[6]} << 8) | data[7];
  return cookie == kStunMagicCookie;
}

bool StunMessage::Read(const uint8_t* data, size_t size) {
  Clear();
  if (!LooksLikeStun(data, size)) return false;
  StunByteReader reader(data, size);
  uint16_t type, len;
  uint32_t cookie;
  reader.ReadUInt16(&type);
  reader.ReadUInt16(&len);
  reader.ReadUInt32(&cookie);
  transaction_id_.assign(reinterpret_cast<const char*>(reader.Current()), kStunTransactionIdLength);
  reader.Skip(kStunTransactionIdLength);
  type_ = type;

  bool after_integrity = false;
  bool after_fingerprint = false;
  while (reader.Remaining() > 0) {
    uint16_t attr_type, attr_len;
    if (after_fingerprint || !reader.ReadUInt16(&attr_type) || !reader.ReadUInt16(&attr_len)) {
      Clear();
      return false;
    }
    size_t padded = (attr_len + 3u) & ~3u;
    if (reader.Remaining() < padded) {
      Clear();
      return false;
    }
    if (after_integrity && attr_type != STUN_ATTR_FINGERPRINT) {
      reader.Skip(padded);
      continue;
    }
    std::unique_ptr<StunAttribute> attr = StunAttribute::Create(attr_type, attr_len);
    // Each attribute reads from a window of exactly its own length, so a
    // wrong inner length can never reach the next attribute's bytes.
    StunByteReader window(reader.Current(), attr_len);
    if (!attr || !attr->Read(&window, this) || window.Remaining() != 0) {
      Clear();
      return false;
    }
    reader.Skip(padded);
    if (attr_type == STUN_ATTR_MESSAGE_INTEGRITY) after_integrity = true;
    if (attr_type == STUN_ATTR_FINGERPRINT) after_fingerprint = true;
    attrs_.push_back(std::move(attr));
  }
  return true;
}

bool StunMessage::Write(std::vector<uint8_t>* out) const {
  out->clear();
  // The 16-bit length field cannot describe more: such a message is never
  // written at all rather than written with a wrong length.
  if (length() > kStunMaxAttributesLength) return false;
  StunByteWriter w;
  w.WriteUInt16(type_);
  w.WriteUInt16(static_cast<uint16_t>(length()));
  w.WriteUInt32(kStunMagicCookie);
  w.WriteBytes(reinterpret_cast<const uint8_t*>(transaction_id_.data()), transaction_id_.size());
  for (const auto& a : attrs_) {
    w.WriteUInt16(a->type());
    w.WriteUInt16(a->length());
    a->Write(&w, this);
    w.WritePadding(a->length());
  }
  *out = std::move(w.bytes());
  return true;
}

std::string StunMessage::ToBytes() const {
  std::vector<uint8_t> bytes;
  Write(&bytes);
  return std::string(bytes.begin(), bytes.end());
}

namespace {

// Walks the attribute headers of a message already known to be framed
// correctly; returns the offset of the first attribute of `type`, or 0.
size_t FindAttributeOffset(const uint8_t* data, size_t size, uint16_t type) {
  size_t pos = kStunHeaderSize;
  while (pos + kStunAttributeHeaderSize <= size) {
    uint16_t t = static_cast<uint16_t>((data[pos] << 8) | data[pos + 1]);
    size_t len = (size_t{data[pos + 2]} << 8) | data[pos + 3];
    if (t == type) return pos;
    pos += kStunAttributeHeaderSize + ((len + 3) & ~size_t{3});
  }
  return 0;
}

}  // namespace

bool StunMessage::ValidateMessageIntegrity(const uint8_t* data, size_t size, const std::string& key) {
  if (!LooksLikeStun(data, size)) return false;
  size_t mi = FindAttributeOffset(data, size, STUN_ATTR_MESSAGE_INTEGRITY);
  if (!mi) return false;
  size_t mi_len = (size_t{data[mi + 2]} << 8) | data[mi + 3];
  if (mi_len != kStunMessageIntegritySize ||
      mi + kStunAttributeHeaderSize + kStunMessageIntegritySize > size)
    return false;
  std::vector<uint8_t> covered(data, data + mi);
  size_t len = mi + kStunAttributeHeaderSize + kStunMessageIntegritySize - kStunHeaderSize;
  covered[2] = static_cast<uint8_t>(len >> 8);
  covered[3] = static_cast<uint8_t>(len);
  std::string mac = ComputeHmacSha1(key, covered.data(), covered.size());
  const uint8_t* got = data + mi + kStunAttributeHeaderSize;
  uint8_t diff = 0;
  for (size_t i = 0; i < kStunMessageIntegritySize; ++i)
    diff |= static_cast<uint8_t>(static_cast<uint8_t>(mac[i]) ^ got[i]);
  return diff == 0;
}

bool StunMessage::ValidateFingerprint(const uint8_t* data, size_t size) {
  if (!LooksLikeStun(data, size) || size < kStunHeaderSize + 8) return false;
  const uint8_t* fp = data + size - 8;
  uint16_t t = static_cast<uint16_t>((fp[0] << 8) | fp[1]);
  uint16_t len = static_cast<uint16_t>((fp[2] << 8) | fp[3]);
  if (t != STUN_ATTR_FINGERPRINT || len != 4) return false;
  uint32_t got = (uint32_t{fp[4]} << 24) | (uint32_t{fp[5]} << 16) | (uint32_t{fp[6]} << 8) | fp[7];
  return got == (ComputeStunCrc32(data, size - 8) ^ kStunFingerprintXorValue);
}

StunMessage MakeStunResponse(const StunMessage& request, const talk_base::SocketAddress& mapped,
                             const std::string& key) {
  StunMessage resp;
  resp.SetType(GetStunSuccessResponseType(request.type()));
  resp.SetTransactionID(request.transaction_id());
  if (!mapped.IsNil())
    resp.AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_MAPPED_ADDRESS, mapped));
  if (!key.empty()) resp.AddMessageIntegrity(key);
  resp.AddFingerprint();
  return resp;
}

StunMessage MakeStunErrorResponse(const StunMessage& request, int code, const std::string& reason,
                                  const std::string& key) {
  StunMessage resp;
  resp.SetType(GetStunErrorResponseType(request.type()));
  resp.SetTransactionID(request.transaction_id());
  resp.AddAttribute(std::make_unique<StunErrorCodeAttribute>(code, reason));
  if (!key.empty()) resp.AddMessageIntegrity(key);
  resp.AddFingerprint();
  return resp;
}

StunMessage MakeStunUnknownAttributesResponse(const StunMessage& request,
                                              const std::vector<uint16_t>& unknown,
                                              const std::string& key) {
  StunMessage resp;
  resp.SetType(GetStunErrorResponseType(request.type()));
  resp.SetTransactionID(request.transaction_id());
  resp.AddAttribute(std::make_unique<StunErrorCodeAttribute>(STUN_ERROR_UNKNOWN_ATTRIBUTE,
                                                             STUN_ERROR_REASON_UNKNOWN_ATTRIBUTE));
  auto list = std::make_unique<StunUInt16ListAttribute>(STUN_ATTR_UNKNOWN_ATTRIBUTES, 0);
  for (uint16_t type : unknown) list->AddValue(type);
  resp.AddAttribute(std::move(list));
  if (!key.empty()) resp.AddMessageIntegrity(key);
  resp.AddFingerprint();
  return resp;
}

// ---------------------------------------------------------------------------
// Crypto helpers

std::string ComputeStunLongTermKey(const std::string& username, const std::string& realm,
                                   const std::string& password) {
  std::string input = username + ":" + realm + ":" + password;
  unsigned char digest[16];
  mbedtls_md5_ret(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  // The input holds the password: wipe it before the memory is freed.
  volatile char* p = &input[0];
  for (size_t i = 0; i < input.size(); ++i) p[i] = 0;
  return std::string(reinterpret_cast<char*>(digest), sizeof(digest));
}

std::string ComputeHmacSha1(const std::string& key, const uint8_t* data, size_t size) {
  unsigned char mac[20];
  mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA1),
                  reinterpret_cast<const unsigned char*>(key.data()), key.size(), data, size, mac);
  return std::string(reinterpret_cast<char*>(mac), sizeof(mac));
}

uint32_t ComputeStunCrc32(const uint8_t* data, size_t size) {
  static const struct Table {
    uint32_t v[256];
    Table() {
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        v[i] = c;
      }
    }
  } table;
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table.v[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------
// ChannelData

bool IsChannelData(const uint8_t* data, size_t size) {
  return data && size >= kChannelDataHeaderSize && (data[0] & 0xC0) == 0x40;
}

std::vector<uint8_t> EncodeChannelData(uint16_t channel, const uint8_t* data, size_t size,
                                       bool pad_for_stream) {
  if (size > 0xFFFF) return std::vector<uint8_t>();
  StunByteWriter w;
  w.WriteUInt16(channel);
  w.WriteUInt16(static_cast<uint16_t>(size));
  w.WriteBytes(data, size);
  if (pad_for_stream) w.WritePadding(size);
  return std::move(w.bytes());
}

bool DecodeChannelData(const uint8_t* data, size_t size, uint16_t* channel,
                       const uint8_t** payload, size_t* payload_size) {
  if (!IsChannelData(data, size)) return false;
  uint16_t ch = static_cast<uint16_t>((data[0] << 8) | data[1]);
  size_t len = (size_t{data[2]} << 8) | data[3];
  if (ch < kMinTurnChannelNumber || ch > kMaxTurnChannelNumber) return false;
  if (len > size - kChannelDataHeaderSize) return false;
  *channel = ch;
  *payload = data + kChannelDataHeaderSize;
  *payload_size = len;
  return true;
}

long StunStreamFrameSize(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t len = (size_t{data[2]} << 8) | data[3];
  if ((data[0] & 0xC0) == 0x00) {
    if (len % 4) return -1;
    return static_cast<long>(kStunHeaderSize + len);
  }
  if ((data[0] & 0xC0) == 0x40) return static_cast<long>(kChannelDataHeaderSize + ((len + 3) & ~size_t{3}));
  return -1;
}

}  // namespace cricket
