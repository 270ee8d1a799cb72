/*
 * Turns ZRTP messages into bytes and back. Writers start with begin(), append their fields and let
 * finish() patch in the length; readers check the header and then take the fields in the same
 * order. On raw input readMessageType comes first, since it yields the length to which the buffer
 * must be cut for the other readers. The MAC closing Hello, Commit and DHPart is only room here:
 * written as zeros and skipped on reading. Confirm has two layers, an envelope and a body with its
 * own writer and reader, because the body travels encrypted.
 */
#include "zrtp_messages.h"

#include <cstring>

#include "base/bytereader.h"

using talk_base::ByteReader;
using talk_base::ByteWriter;

namespace zrtp {
namespace {

constexpr uint16_t kPreamble = 0x505a;
constexpr size_t kTypeLen = 8;
constexpr size_t kVersionLen = 4;
constexpr size_t kClientIdLen = 16;
constexpr size_t kAlgoLen = 4;
constexpr uint8_t kHelloPassive = 0x10;
constexpr uint8_t kConfirmSasVerified = 0x04;
constexpr size_t kPingVersionAndHash = kVersionLen + 8;

// Order of the algorithm lists in Hello. The count bytes in writeHello and the counts array in
// readHello follow it too, so all three must change together.
const ZrtpConfigure::AlgoTypes kWireOrder[] = {ZrtpConfigure::HashAlgorithm, ZrtpConfigure::CipherAlgorithm,
                                               ZrtpConfigure::AuthLength, ZrtpConfigure::PubKeyAlgorithm,
                                               ZrtpConfigure::SasType};

// Header with the length left open; finish() fills it in.
void begin(ByteWriter& w, const char* type) {
  w.WriteUInt16(kPreamble);
  w.WriteUInt16(0);
  // Copies exactly eight bytes without looking for a terminator, so type must already be padded
  // with spaces to that length.
  w.WriteBytes(reinterpret_cast<const uint8_t*>(type), kTypeLen);
}

Bytes finish(ByteWriter& w) {
  // The length sits at offset 2, behind the preamble, and counts 32-bit words with the header
  // included: a bare message has 2 + 2 + 8 = 12 bytes and gets 3. The division drops a remainder,
  // so the fields must add up to a multiple of four or the readers' size check fails.
  w.OverwriteUInt16(2, static_cast<uint16_t>(w.Length() / 4));
  return w.Take();
}

// Reads the header of `m` and checks its type; the reader then stands at
// the message body.
bool openMessage(ByteReader& r, const char* type) {
  uint16_t preamble, words;
  std::string t;
  // The stated length must equal the whole buffer, not merely fit into it, so a CRC left behind
  // the message makes this fail.
  return r.ReadUInt16(&preamble) && preamble == kPreamble && r.ReadUInt16(&words) &&
         size_t{words} * 4 == r.Size() && r.ReadString(&t, kTypeLen) && t == type;
}

bool readFixed(ByteReader& r, Bytes* out, size_t n) { return r.ReadBytes(out, n); }

// Whole message read, MAC included.
bool closeMessage(ByteReader& r, bool withMac) { return (!withMac || r.Skip(kMacLen)) && r.Remaining() == 0; }

void writePadded(ByteWriter& w, const std::string& s, size_t n) {
  std::string padded = s;
  // resize both pads and cuts: "B32" becomes "B32 ", and a longer name loses its tail. Readers
  // keep the padding, so a name that was read equals only the padded form.
  padded.resize(n, ' ');
  w.WriteString(padded);
}

}  // namespace

bool readMessageType(const uint8_t* msg, size_t available, std::string* type, size_t* length) {
  ByteReader r(msg, available);
  uint16_t preamble, words;
  if (!r.ReadUInt16(&preamble) || preamble != kPreamble || !r.ReadUInt16(&words))
    return false;
  const size_t bytes = size_t{words} * 4;
  // The buffer may be longer than the message: a 16-byte Error message followed by a 4-byte CRC
  // states 4 words while 20 bytes are available. A length beyond the buffer is refused, so callers
  // can cut at *length.
  if (bytes < kMessageHeaderLen || bytes > available)
    return false;
  *length = bytes;
  return r.ReadString(type, kTypeLen);
}

Bytes writeBareMessage(const char* type) {
  ByteWriter w;
  begin(w, type);
  return finish(w);
}

Bytes writeHello(const HelloMessage& hello) {
  ByteWriter w;
  begin(w, "Hello   ");
  writePadded(w, hello.version, kVersionLen);
  writePadded(w, hello.clientId, kClientIdLen);
  w.WriteBytes(hello.h3);
  w.WriteBytes(hello.zid, kZidLen);
  auto count = [&](ZrtpConfigure::AlgoTypes t) { return static_cast<uint8_t>(hello.lists[t].size()); };
  w.WriteUInt8(hello.passive ? kHelloPassive : 0);
  w.WriteUInt8(count(ZrtpConfigure::HashAlgorithm));
  // Two counts share one byte, so each has to stay below 16: two ciphers and one auth length give
  // 0x21.
  w.WriteUInt8(static_cast<uint8_t>((count(ZrtpConfigure::CipherAlgorithm) << 4) | count(ZrtpConfigure::AuthLength)));
  w.WriteUInt8(static_cast<uint8_t>((count(ZrtpConfigure::PubKeyAlgorithm) << 4) | count(ZrtpConfigure::SasType)));
  for (auto t : kWireOrder) {
    for (const auto& name : hello.lists[t])
      writePadded(w, name, kAlgoLen);
  }
  w.WriteZeros(kMacLen);
  return finish(w);
}

bool readHello(const Bytes& m, HelloMessage* out) {
  ByteReader r(m);
  // Fields go into a local that is moved to *out only at the end, so a rejected message leaves the
  // caller's struct as it was. The readers of Commit, DHPart, Confirm and the Confirm body work
  // the same way.
  HelloMessage h;
  uint8_t flags, hc, ca, ks;
  if (!openMessage(r, "Hello   ") || !r.ReadString(&h.version, kVersionLen) ||
      !r.ReadString(&h.clientId, kClientIdLen) || !readFixed(r, &h.h3, kHashLen) || !r.ReadBytes(h.zid, kZidLen) ||
      !r.ReadUInt8(&flags) || !r.ReadUInt8(&hc) || !r.ReadUInt8(&ca) || !r.ReadUInt8(&ks))
    return false;
  // Version 1.1x: the minor digit after it is ours to ignore.
  if (h.version.compare(0, 3, "1.1") != 0)
    return false;
  h.passive = (flags & kHelloPassive) != 0;
  // Same order as kWireOrder. The upper half of hc is not part of the count; a ca of 0x21 means
  // two ciphers and one auth length.
  const int counts[] = {hc & 0x0F, ca >> 4, ca & 0x0F, ks >> 4, ks & 0x0F};
  for (int i = 0; i < 5; ++i) {
    // A nibble can announce up to 15 names. Too many reject the whole Hello instead of shortening
    // the list.
    if (counts[i] > kMaxHelloAlgos)
      return false;
    for (int n = 0; n < counts[i]; ++n) {
      std::string name;
      if (!r.ReadString(&name, kAlgoLen))
        return false;
      h.lists[kWireOrder[i]].push_back(name);
    }
  }
  if (!closeMessage(r, true))
    return false;
  *out = std::move(h);
  return true;
}

Bytes writeCommit(const CommitMessage& commit) {
  ByteWriter w;
  begin(w, "Commit  ");
  w.WriteBytes(commit.h2);
  w.WriteBytes(commit.zid, kZidLen);
  for (const auto& a : commit.algos)
    writePadded(w, a, kAlgoLen);
  w.WriteBytes(commit.hvi);
  w.WriteZeros(kMacLen);
  return finish(w);
}

bool readCommit(const Bytes& m, CommitMessage* out) {
  ByteReader r(m);
  CommitMessage c;
  if (!openMessage(r, "Commit  ") || !readFixed(r, &c.h2, kHashLen) || !r.ReadBytes(c.zid, kZidLen))
    return false;
  // Commit names one algorithm of each kind and carries no counts, so the size of algos alone
  // fixes where hvi starts.
  for (auto& a : c.algos) {
    if (!r.ReadString(&a, kAlgoLen))
      return false;
  }
  if (!readFixed(r, &c.hvi, kHashLen) || !closeMessage(r, true))
    return false;
  *out = std::move(c);
  return true;
}

Bytes writeDhPart(bool part1, const DhPartMessage& dh) {
  ByteWriter w;
  begin(w, part1 ? "DHPart1 " : "DHPart2 ");
  w.WriteBytes(dh.h1);
  for (const Bytes* id : {&dh.rs1Id, &dh.rs2Id, &dh.auxId, &dh.pbxId})
    w.WriteBytes(*id);
  w.WriteBytes(dh.pv);
  w.WriteZeros(kMacLen);
  return finish(w);
}

// The message does not state the size of its public value, so the caller passes it from the
// negotiated agreement: 384 for DH3k, 64 for EC25. A value of another size leaves too few or too
// many bytes and fails in the last check.
bool readDhPart(const Bytes& m, size_t pvLength, DhPartMessage* out) {
  ByteReader r(m);
  DhPartMessage dh;
  std::string type;
  uint16_t preamble, words;
  // Either part: the caller knows which it expects from the dispatch.
  if (!r.ReadUInt16(&preamble) || preamble != kPreamble || !r.ReadUInt16(&words) || size_t{words} * 4 != m.size() ||
      !r.ReadString(&type, kTypeLen) || (type != "DHPart1 " && type != "DHPart2 "))
    return false;
  if (!readFixed(r, &dh.h1, kHashLen))
    return false;
  for (Bytes* id : {&dh.rs1Id, &dh.rs2Id, &dh.auxId, &dh.pbxId}) {
    if (!readFixed(r, id, kIdLen))
      return false;
  }
  if (!readFixed(r, &dh.pv, pvLength) || !closeMessage(r, true))
    return false;
  *out = std::move(dh);
  return true;
}

Bytes writeConfirm(bool one, const ConfirmEnvelope& envelope) {
  ByteWriter w;
  begin(w, one ? "Confirm1" : "Confirm2");
  w.WriteBytes(envelope.mac);
  w.WriteBytes(envelope.iv);
  w.WriteBytes(envelope.encrypted);
  return finish(w);
}

bool readConfirm(const Bytes& m, ConfirmEnvelope* out) {
  ByteReader r(m);
  ConfirmEnvelope c;
  std::string type;
  uint16_t preamble, words;
  if (!r.ReadUInt16(&preamble) || preamble != kPreamble || !r.ReadUInt16(&words) || size_t{words} * 4 != m.size() ||
      !r.ReadString(&type, kTypeLen) || (type != "Confirm1" && type != "Confirm2"))
    return false;
  // The MAC stands first here, and the encrypted part takes whatever is left, so there is no end
  // to check. The && chain runs left to right, which makes Remaining() count only what follows the
  // IV.
  if (!readFixed(r, &c.mac, kMacLen) || !readFixed(r, &c.iv, kConfirmIvLen) ||
      !readFixed(r, &c.encrypted, r.Remaining()))
    return false;
  *out = std::move(c);
  return true;
}

Bytes writeConfirmBody(const ConfirmBody& body) {
  ByteWriter w;
  // No begin() or finish(): the body has no header or length of its own, as the envelope's header
  // already frames it.
  w.WriteBytes(body.h0);
  w.WriteUInt8(0);  // filler
  w.WriteUInt16(0);  // signature length (and its high bit): no signature
  w.WriteUInt8(body.sasVerified ? kConfirmSasVerified : 0);
  w.WriteUInt32(body.cacheExpiry);
  return w.Take();
}

bool readConfirmBody(const Bytes& plain, ConfirmBody* out) {
  ByteReader r(plain);
  ConfirmBody b;
  uint8_t filler, flags;
  uint16_t sig;
  if (!readFixed(r, &b.h0, kHashLen) || !r.ReadUInt8(&filler) || !r.ReadUInt16(&sig) || !r.ReadUInt8(&flags) ||
      !r.ReadUInt32(&b.cacheExpiry))
    return false;
  // Nine bits of signature length in words; the signature itself is skipped.
  const size_t sigBytes = size_t{sig & 0x1FFu} * 4;
  // The size must match exactly: a signature length of 2 words requires eight more bytes after
  // cacheExpiry and nothing behind them.
  if (!r.Skip(sigBytes) || r.Remaining() != 0)
    return false;
  b.sasVerified = (flags & kConfirmSasVerified) != 0;
  *out = std::move(b);
  return true;
}

Bytes writeError(uint32_t code) {
  ByteWriter w;
  begin(w, "Error   ");
  w.WriteUInt32(code);
  return finish(w);
}

bool readError(const Bytes& m, uint32_t* code) {
  ByteReader r(m);
  return openMessage(r, "Error   ") && r.ReadUInt32(code);
}

bool readPing(const Bytes& m, Bytes* endpointHash) {
  ByteReader r(m);
  return openMessage(r, "Ping    ") && r.Skip(kVersionLen) && r.ReadBytes(endpointHash, 8);
}

Bytes writePingAck(const char* version, const uint8_t* ownEndpointHash, const Bytes& peerEndpointHash,
                   uint32_t pingSsrc) {
  ByteWriter w;
  begin(w, "PingACK ");
  writePadded(w, version, kVersionLen);
  w.WriteBytes(ownEndpointHash, 8);
  // Expected to be eight bytes, as readPing delivers. The message then has 12 + 4 + 8 + 8 + 4 = 36
  // bytes, and finish() writes 9 words.
  w.WriteBytes(peerEndpointHash);
  w.WriteUInt32(pingSsrc);
  return finish(w);
}

uint32_t leadingWord(const Bytes& b) {
  ByteReader r(b);
  // Preset so that the result is never indeterminate, even when b holds fewer than four bytes.
  uint32_t v = 0;
  r.ReadUInt32(&v);
  return v;
}

}  // namespace zrtp
