// The ZRTP messages in their wire form: each is built with the kit's byte
// writer and read back with its bounds-checked reader, field by field, so no
// code elsewhere in the engine indexes a message by offset. Readers accept
// exactly one well-formed message (length included) or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zrtp/ZrtpConfigure.h"
#include "zrtp_internal.h"

namespace zrtp {

constexpr size_t kZidLen = 12;
constexpr size_t kHashLen = 32;
constexpr size_t kMacLen = 8;
constexpr size_t kIdLen = 8;
constexpr size_t kMessageHeaderLen = 12;  // preamble, length in words, type
constexpr size_t kConfirmIvLen = 16;
// Most algorithms of one kind a Hello may list (the count is a nibble).
constexpr int kMaxHelloAlgos = 7;

// The preamble and type of any message; `length` in bytes from the words
// the message states, never beyond `available`.
bool readMessageType(const uint8_t* msg, size_t available, std::string* type, size_t* length);

// A message with only its header (HelloACK, Conf2ACK, ErrorACK).
Bytes writeBareMessage(const char* type);

struct HelloMessage {
  std::string version;   // 4 characters
  std::string clientId;  // 16 characters
  Bytes h3;
  uint8_t zid[kZidLen] = {};
  bool passive = false;
  // By ZrtpConfigure::AlgoTypes; listed in wire order hash, cipher, auth
  // tag, key agreement, SAS.
  std::vector<std::string> lists[6];
};
// The Hello with a zero MAC; the caller seals it.
Bytes writeHello(const HelloMessage& hello);
bool readHello(const Bytes& m, HelloMessage* out);

struct CommitMessage {
  Bytes h2;
  uint8_t zid[kZidLen] = {};
  std::string algos[5];  // hash, cipher, auth tag, key agreement, SAS
  Bytes hvi;
};
Bytes writeCommit(const CommitMessage& commit);
bool readCommit(const Bytes& m, CommitMessage* out);

struct DhPartMessage {
  Bytes h1;
  Bytes rs1Id, rs2Id, auxId, pbxId;  // kIdLen each
  Bytes pv;
};
Bytes writeDhPart(bool part1, const DhPartMessage& dh);
// `pvLength`: the public value length of the agreed key agreement.
bool readDhPart(const Bytes& m, size_t pvLength, DhPartMessage* out);

// A Confirm as it travels: MAC and IV in the clear, the rest encrypted.
struct ConfirmEnvelope {
  Bytes mac;        // kMacLen
  Bytes iv;         // kConfirmIvLen
  Bytes encrypted;  // the confirm body below
};
Bytes writeConfirm(bool one, const ConfirmEnvelope& envelope);
bool readConfirm(const Bytes& m, ConfirmEnvelope* out);

// The decrypted Confirm body: H0, signature length, flags, cache expiry
// (and a signature, which is never sent and not kept).
struct ConfirmBody {
  Bytes h0;
  bool sasVerified = false;
  uint32_t cacheExpiry = 0;
};
Bytes writeConfirmBody(const ConfirmBody& body);
bool readConfirmBody(const Bytes& plain, ConfirmBody* out);

Bytes writeError(uint32_t code);
bool readError(const Bytes& m, uint32_t* code);

// The peer's endpoint hash of a Ping.
bool readPing(const Bytes& m, Bytes* endpointHash);
Bytes writePingAck(const char* version, const uint8_t* ownEndpointHash, const Bytes& peerEndpointHash,
                   uint32_t pingSsrc);

// The big-endian 32-bit word a hash starts with (the SAS value).
uint32_t leadingWord(const Bytes& b);

}  // namespace zrtp
