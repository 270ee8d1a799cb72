/*
 * Negotiates SRTP keys with a peer over the media path using ZRTP, and hands keys, the short
 * authentication string (SAS) and errors to the host through callbacks. Received packets go
 * through dispatch to one handler per message type, and timer expiries go to timeout; both act on
 * the single state field in Impl. Sending a Commit makes this side the initiator, accepting one
 * makes it the responder. During the exchange the initiator repeats its messages on a timer, while
 * the responder only answers repeats from lastResponse. Packets and timeouts are ignored until
 * startZrtpEngine has run.
 */
#include "zrtp/ZRtp.h"

#include <algorithm>
#include <cstring>

#include "base/bytereader.h"
#include "base/threadcheck.h"
#include "zrtp_internal.h"
#include "zrtp_messages.h"

using namespace GnuZrtpCodes;

namespace zrtp {
namespace {

const char kVersion[] = "1.10";
// Each 5-bit group of the SAS picks one of these 32 symbols. Both ends need the same order, or
// users would read different strings from equal keys.
const char kB32Alphabet[] = "ybndrfg8ejkmcpqxot1uwisza345h769";

// Timer T1 (Hello) and T2 (Commit, DHPart2, Confirm2, Error) in ms.
constexpr int kT1Start = 50;
constexpr int kT1Cap = 200;
constexpr int kT2Start = 150;
constexpr int kT2Cap = 1200;
constexpr int kMaxBadConfirms = 5;

// Retained secrets never expire on our side.
constexpr uint32_t kCacheForever = 0xFFFFFFFFu;

// The initiator passes through Detect, CommitSent, WaitConfirm1, WaitConfAck and Secure; the
// responder through Detect, WaitDHPart2, WaitConfirm2 and Secure. A side that loses a Commit clash
// moves from CommitSent to WaitDHPart2.
enum State {
  Initial,
  Detect,          // Hello going out, waiting for the peer's Hello and our ack
  CommitSent,      // initiator
  WaitDHPart2,     // responder
  WaitConfirm1,    // initiator
  WaitConfirm2,    // responder
  WaitConfAck,     // initiator
  Secure,
  WaitErrorAck,
  Failed,
  Stopped
};

// One host timer serves both purposes, so this tells timeout what the expiry is for. With NoTimer
// a late expiry does nothing.
enum TimerUse { NoTimer, HelloTimer, ResendTimer };

using HelloInfo = HelloMessage;

Bytes truncMac(const Bytes& key, const uint8_t* data, size_t len) {
  Bytes mac = hmacSha256(key.data(), key.size(), data, len);
  mac.resize(kMacLen);
  return mac;
}

// The trailing 64-bit MAC of a message, keyed with `key`.
void sealMessage(Bytes& m, const Bytes& key) {
  // The MAC covers everything before its own field, so the message must be completely filled in,
  // with at least kMacLen bytes reserved at its end.
  Bytes mac = truncMac(key, m.data(), m.size() - kMacLen);
  std::memcpy(&m[m.size() - kMacLen], mac.data(), kMacLen);
}

// The key is a hash-chain value that the peer reveals in a later message, so a message can be
// checked only some steps after it arrived.
bool messageMacValid(const Bytes& m, const Bytes& key) {
  if (m.size() < kMacLen)
    return false;
  Bytes mac = truncMac(key, m.data(), m.size() - kMacLen);
  return constantTimeEqual(mac.data(), &m[m.size() - kMacLen], kMacLen);
}

std::string hex(const Bytes& b) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

bool contains(const std::vector<std::string>& l, const std::string& n) {
  return std::find(l.begin(), l.end(), n) != l.end();
}

// What every endpoint supports even when its Hello does not list it.
const std::vector<std::string>& mandatory(ZrtpConfigure::AlgoTypes t) {
  // Names are padded to four characters, as in "B32 ", because they are compared as whole strings
  // with the configured and received lists. The first entry is also the fallback in choose.
  static const std::vector<std::string> hash = {"S256"}, cipher = {"AES1"}, pk = {"DH3k"}, sas = {"B32 "},
                                        auth = {"HS32", "HS80"}, none;
  switch (t) {
    case ZrtpConfigure::HashAlgorithm: return hash;
    case ZrtpConfigure::CipherAlgorithm: return cipher;
    case ZrtpConfigure::PubKeyAlgorithm: return pk;
    case ZrtpConfigure::SasType: return sas;
    case ZrtpConfigure::AuthLength: return auth;
    default: return none;
  }
}

}  // namespace
}  // namespace zrtp

using namespace zrtp;

// State of one engine. The hash chain and our Hello are made once in the constructor and survive a
// restart, while resetAgreement clears what belongs to a single peer and call.
struct ZRtp::Impl {
  ZrtpCallback* cb;
  ZIDCache* cache;
  // Bound to the thread that starts the engine; everything after runs there.
  talk_base::ThreadChecker thread;
  ZrtpConfigure config;
  uint8_t zid[kZidLen];
  std::string clientId;

  // Each value is the SHA-256 of the one before it, and they are revealed backwards: Hello carries
  // h3, Commit h2, DHPart h1 and Confirm h0. Each revealed value lets the peer check the MAC of an
  // earlier message, since Hello is keyed with h2, Commit with h1 and DHPart with h0.
  Bytes h0, h1, h2, h3;
  Bytes hello;       // our Hello as sent
  Bytes helloHash;

  State state = Initial;
  bool ourHelloAcked = false;
  bool haveIncomingHello = false;
  Bytes peerHello;
  HelloInfo peer;

  // The agreement.
  bool initiator = false;
  std::string hashAlgo, cipherAlgo, authAlgo, pkAlgo, sasAlgo;
  std::unique_ptr<KeyAgreement> ka;
  // The exact bytes are kept because they enter the total hash and the later MAC checks; a message
  // written anew would not do.
  Bytes commit, dhPart1, dhPart2;     // as exchanged
  Bytes ownDhPart2;                   // prepared with our Commit
  Bytes ownCommit;
  Bytes ownHvi, peerHvi;              // the hvi of our Commit, of the peer's
  Bytes peerH2, peerH1;               // revealed hash-chain values
  std::unique_ptr<ZIDRecord> record;
  Bytes rs1, rs2;                     // valid retained secrets, empty if none
  bool rsMatched = false;
  bool cacheHadSecret = false;
  Bytes s0, kdfContext;
  Bytes srtpKeyI, srtpSaltI, srtpKeyR, srtpSaltR, macKeyI, macKeyR, zrtpKeyI, zrtpKeyR, newRs1;
  std::string sas;
  uint32_t peerCacheExpiry = kCacheForever;
  bool peerVerified = false;
  Bytes lastResponse;                 // what a repeated peer message gets again

  // Timer.
  TimerUse timerUse = NoTimer;
  Bytes resendMessage;
  int timerInterval = 0;
  int timerCount = 0;
  int t1Resend = 20, t1ResendExtend = 60, t2Resend = 10;
  uint8_t ownEndpointHash[8];

  Impl(const uint8_t* myZid, ZrtpCallback* c, const std::string& id, ZrtpConfigure* cfg, ZIDCache* zc)
      : cb(c), cache(zc) {
    std::memcpy(zid, myZid, kZidLen);
    clientId = id;
    // The client id has a fixed width of 16 characters: a shorter one is filled with spaces, a
    // longer one is cut.
    clientId.resize(16, ' ');
    if (cfg)
      config = *cfg;
    else
      config.setStandardConfig();
    h0.resize(kHashLen);
    randomZRTP(h0.data(), h0.size());
    h1 = sha256(h0);
    h2 = sha256(h1);
    h3 = sha256(h2);
    buildHello();
    Bytes e = sha256(zid, kZidLen);
    std::memcpy(ownEndpointHash, e.data(), 8);
  }

  ~Impl() { clearSecrets(); }

  void clearSecrets() {
    for (Bytes* b : {&s0, &srtpKeyI, &srtpSaltI, &srtpKeyR, &srtpSaltR, &macKeyI, &macKeyR, &zrtpKeyI,
                     &zrtpKeyR, &newRs1, &rs1, &rs2})
      wipe(*b);
  }

  // The result may still be null, so callers test it and carry on without stored secrets.
  ZIDCache* zidCache() { return cache ? cache : getZidCacheInstance(); }

  void buildHello() {
    HelloMessage m;
    m.version = kVersion;
    m.clientId = clientId;
    m.h3 = h3;
    std::memcpy(m.zid, zid, kZidLen);
    m.passive = config.isPassive();
    // Relies on the algorithm types having consecutive values from HashAlgorithm to AuthLength.
    for (int t = ZrtpConfigure::HashAlgorithm; t <= ZrtpConfigure::AuthLength; ++t)
      m.lists[t] = config.getAlgos(static_cast<ZrtpConfigure::AlgoTypes>(t));
    hello = writeHello(m);
    // Sealing comes before hashing, because helloHash has to cover the message as sent, including
    // its MAC.
    sealMessage(hello, h2);
    helloHash = sha256(hello);
  }

  // --- sending and timers -------------------------------------------------

  // The length handed over counts the CRC the host appends; four spare
  // bytes stay readable behind the message for hosts that copy it whole.
  void send(const Bytes& m) {
    sendBuffer.assign(m.begin(), m.end());
    sendBuffer.resize(m.size() + 4, 0);
    cb->sendDataZRTP(sendBuffer.data(), static_cast<int32_t>(sendBuffer.size()));
  }
  // Being a member, it keeps the bytes handed to the host in place until the next send.
  Bytes sendBuffer;

  void stopTimer() {
    if (timerUse != NoTimer)
      cb->cancelTimer();
    timerUse = NoTimer;
    resendMessage.clear();
  }

  void startHelloTimer() {
    timerUse = HelloTimer;
    timerInterval = kT1Start;
    timerCount = 0;
    cb->activateTimer(timerInterval);
  }

  void sendWithRetry(const Bytes& m) {
    // Clears resendMessage, so m must not refer to that member. It also ends the Hello timer or
    // the repeats of the previous message.
    stopTimer();
    send(m);
    resendMessage = m;
    timerUse = ResendTimer;
    timerInterval = kT2Start;
    timerCount = 0;
    cb->activateTimer(timerInterval);
  }

  void timeout() {
    if (timerUse == HelloTimer) {
      // The Hello timer has no work once discovery is over; it is not armed again.
      if (state != Detect) {
        timerUse = NoTimer;
        return;
      }
      // A peer whose Hello has arrived is known to speak ZRTP, so it gets more time: with the
      // initial values the limit rises from 20 repeats to 80. A negative t1Resend removes the
      // limit.
      int limit = t1Resend < 0 ? -1 : t1Resend + (t1ResendExtend > 0 && haveIncomingHello ? t1ResendExtend : 0);
      if (limit >= 0 && timerCount >= limit) {
        timerUse = NoTimer;
        state = Failed;
        cb->zrtpNotSuppOther();
        return;
      }
      ++timerCount;
      send(hello);
      // The waits run 50, 100, 200 and then stay at 200 ms.
      timerInterval = std::min(timerInterval * 2, kT1Cap);
      cb->activateTimer(timerInterval);
      return;
    }
    if (timerUse == ResendTimer) {
      // With the initial limit of 10, the waits are 150, 300, 600 and then eight times 1200 ms, so
      // the eleventh expiry gives up after 10650 ms. A negative limit repeats without end.
      if (t2Resend >= 0 && timerCount >= t2Resend) {
        timerUse = NoTimer;
        // An Error that nobody acknowledged was already reported by fail, so the host is not told
        // a second time.
        bool wasError = state == WaitErrorAck;
        state = Failed;
        if (!wasError)
          cb->zrtpNegotiationFailed(Severe, SevereTooMuchRetries);
        return;
      }
      ++timerCount;
      send(resendMessage);
      timerInterval = std::min(timerInterval * 2, kT2Cap);
      cb->activateTimer(timerInterval);
    }
  }

  void fail(ZrtpErrorCodes code) {
    sendWithRetry(writeError(static_cast<uint32_t>(code)));
    state = WaitErrorAck;
    clearSecrets();
    // The callback comes last because the host may stop or restart the engine from inside it.
    // Callers return right after fail for the same reason.
    cb->zrtpNegotiationFailed(ZrtpError, code);
  }

  // A revealed hash-chain value belongs to the peer, yet the MAC it keys
  // does not fit the message we hold: that message was altered on the way.
  // Nothing that follows can be trusted; stop and tell the host.
  void tampered(SevereCodes code) {
    stopTimer();
    state = Failed;
    clearSecrets();
    cb->sendInfo(Severe, code);
  }

  // --- negotiation helpers ------------------------------------------------

  std::string choose(ZrtpConfigure::AlgoTypes t) {
    const auto& mine = config.getAlgos(t);
    const auto& theirs = peer.lists[t];
    // Our order of preference decides, not the peer's. If we list AES1 before AES3 and the peer
    // lists only AES3, AES1 still wins, because it is mandatory and so implied.
    for (const auto& n : mine)
      if (contains(theirs, n) || contains(mandatory(t), n))
        return n;
    // Our list may be empty for a type; the mandatory algorithm is implied.
    return mandatory(t).front();
  }

  // Judges an algorithm named in the peer's Commit. A mandatory one is accepted even if our
  // configuration leaves it out: DH3k passes although we list only EC25.
  bool offered(ZrtpConfigure::AlgoTypes t, const std::string& n) {
    if (!contains(ZrtpConfigure::implemented(t), n))
      return false;
    return contains(config.getAlgos(t), n) || contains(mandatory(t), n);
  }

  size_t cipherKeyBytes() const { return cipherAlgo == "AES3" ? 32 : 16; }

  // The label holds the role of the sender, so the two ends send different ids for the same
  // secret. A missing secret gets a random id, which does not reveal that we have none.
  Bytes secretId(const Bytes& secret, const char* label) {
    Bytes id(kIdLen);
    if (secret.empty()) {
      randomZRTP(id.data(), id.size());
      return id;
    }
    Bytes mac = hmacSha256(secret.data(), secret.size(), reinterpret_cast<const uint8_t*>(label), strlen(label));
    std::memcpy(id.data(), mac.data(), kIdLen);
    return id;
  }

  void loadRetainedSecrets() {
    rs1.clear();
    rs2.clear();
    ZIDCache* zc = zidCache();
    // The record is owned here until the next reset. Without one, both secrets stay empty and the
    // negotiation goes on as with an unknown peer.
    record.reset(zc ? zc->getRecord(peer.zid) : nullptr);
    if (!record)
      return;
    if (record->isRs1Valid() && record->isRs1NotExpired())
      rs1.assign(record->getRs1(), record->getRs1() + RS_LENGTH);
    if (record->isRs2Valid() && record->isRs2NotExpired())
      rs2.assign(record->getRs2(), record->getRs2() + RS_LENGTH);
    // Expired or invalid secrets do not count, so they cause no mismatch warning in deriveKeys.
    cacheHadSecret = !rs1.empty() || !rs2.empty();
  }

  // Needs ka created and the retained secrets loaded, since the ids and the public value come from
  // them.
  Bytes buildDhPart(bool part1, const Bytes& hashH1) {
    const char* label = part1 ? "Responder" : "Initiator";
    DhPartMessage dh;
    dh.h1 = hashH1;
    dh.rs1Id = secretId(rs1, label);
    dh.rs2Id = secretId(rs2, label);
    // Auxiliary and PBX secrets are not used, so their ids are random; deriveKeys enters both with
    // length zero to match.
    dh.auxId.resize(kIdLen);
    dh.pbxId.resize(kIdLen);
    randomZRTP(dh.auxId.data(), dh.auxId.size());
    randomZRTP(dh.pbxId.data(), dh.pbxId.size());
    dh.pv = ka->publicValue();
    Bytes m = writeDhPart(part1, dh);
    // The MAC can be checked once our Confirm has revealed h0.
    sealMessage(m, h0);
    return m;
  }

  // Picks s1 from the peer's retained-secret ids. Both sides walk the pairs
  // in the same order, seen from the initiator's secrets, so they agree even
  // when more than one pair matches.
  Bytes selectS1(const DhPartMessage& peerDhPart) {
    const uint8_t* peerIds[2] = {peerDhPart.rs1Id.data(), peerDhPart.rs2Id.data()};
    // The peer built its ids with the label of its own role, so ours are computed with that label
    // for the comparison.
    const char* peerLabel = initiator ? "Responder" : "Initiator";
    const Bytes* mine[2] = {&rs1, &rs2};
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        // Index a always counts the initiator's secrets and b the responder's. Suppose the
        // initiator's rs1 equals the responder's rs2, and its rs2 the responder's rs1: both sides
        // then stop at a=0, b=1 and pick the same secret.
        const Bytes& secret = initiator ? *mine[a] : *mine[b];
        const uint8_t* id = initiator ? peerIds[b] : peerIds[a];
        if (secret.empty())
          continue;
        Bytes expect = secretId(secret, peerLabel);
        if (constantTimeEqual(expect.data(), id, kIdLen))
          return secret;
      }
    }
    // Empty means no shared secret; the agreement continues on the Diffie-Hellman result alone.
    return Bytes();
  }

  void deriveKeys(const Bytes& dhResult, const Bytes& s1) {
    // Both ends must feed the same bytes in the same order, so everything is arranged by role and
    // not by "ours" and "theirs".
    const uint8_t* zidI = initiator ? zid : peer.zid;
    const uint8_t* zidR = initiator ? peer.zid : zid;
    // The total hash takes in the responder's Hello. The initiator's needs no place here, as each
    // side has its own way to check it through the hash chain.
    const Bytes& responderHello = initiator ? peerHello : hello;
    Bytes all;
    for (const Bytes* b : std::initializer_list<const Bytes*>{&responderHello, &commit, &dhPart1, &dhPart2})
      all.insert(all.end(), b->begin(), b->end());
    Bytes totalHash = sha256(all);
    kdfContext.assign(zidI, zidI + kZidLen);
    kdfContext.insert(kdfContext.end(), zidR, zidR + kZidLen);
    kdfContext.insert(kdfContext.end(), totalHash.begin(), totalHash.end());

    talk_base::ByteWriter in;
    in.WriteUInt32(1);
    in.WriteBytes(dhResult);
    in.WriteString("ZRTP-HMAC-KDF");
    in.WriteBytes(kdfContext);
    // Without a retained secret this is a zero length followed by no bytes, the same form as the
    // two unused secrets below.
    in.WriteUInt32(static_cast<uint32_t>(s1.size()));
    in.WriteBytes(s1);
    in.WriteUInt32(0);  // no auxiliary secret
    in.WriteUInt32(0);  // no PBX secret
    s0 = sha256(in.bytes());
    // The buffer holds the Diffie-Hellman result and the retained secret in clear.
    wipe(in.bytes());

    // 128 bits for AES1 and 256 for AES3. The salts are 112 bits for both ciphers.
    uint32_t keyBits = static_cast<uint32_t>(cipherKeyBytes() * 8);
    srtpKeyI = kdf(s0, "Initiator SRTP master key", kdfContext, keyBits);
    srtpSaltI = kdf(s0, "Initiator SRTP master salt", kdfContext, 112);
    srtpKeyR = kdf(s0, "Responder SRTP master key", kdfContext, keyBits);
    srtpSaltR = kdf(s0, "Responder SRTP master salt", kdfContext, 112);
    macKeyI = kdf(s0, "Initiator HMAC key", kdfContext, 256);
    macKeyR = kdf(s0, "Responder HMAC key", kdfContext, 256);
    zrtpKeyI = kdf(s0, "Initiator ZRTP key", kdfContext, keyBits);
    zrtpKeyR = kdf(s0, "Responder ZRTP key", kdfContext, keyBits);
    newRs1 = kdf(s0, "retained secret", kdfContext, 256);
    Bytes sasHash = kdf(s0, "SAS", kdfContext, 256);
    uint32_t v = leadingWord(sasHash);
    sas.clear();
    // Takes the top 20 bits in groups of five, with shifts of 27, 22, 17 and 12. For example, v =
    // 0x08000000 gives the indexes 1, 0, 0, 0 and the string "byyy".
    for (int i = 0; i < 4; ++i)
      sas += kB32Alphabet[(v >> (27 - 5 * i)) & 31];
    // With no match and no usable secret in the cache, as on a first call, neither message is
    // sent.
    rsMatched = !s1.empty();
    if (rsMatched) {
      cb->sendInfo(Info, InfoRSMatchFound);
    } else if (cacheHadSecret) {
      cb->sendInfo(Warning, WarningNoExpectedRSMatch);
      // The SAS the user compared belongs to the secret the peer could not
      // show. Whoever is at the other end now has not been verified, and
      // the secret this call leaves behind must not inherit that claim, nor
      // may our Confirm announce it.
      if (record)
        record->resetSasVerified();
    }
  }

  Bytes buildConfirm(bool one) {
    ConfirmBody body;
    body.h0 = h0;
    // Read after deriveKeys has run, which may have cleared the flag because of a cache mismatch.
    body.sasVerified = record && record->isSasVerified();
    body.cacheExpiry = kCacheForever;
    ConfirmEnvelope envelope;
    envelope.iv.resize(kConfirmIvLen);
    randomZRTP(envelope.iv.data(), envelope.iv.size());
    envelope.encrypted = writeConfirmBody(body);
    // Confirm1 comes from the responder and Confirm2 from the initiator, so the message number
    // selects whose keys apply; openConfirm uses the same rule.
    const Bytes& key = one ? zrtpKeyR : zrtpKeyI;
    const Bytes& macKey = one ? macKeyR : macKeyI;
    aesCfb(true, key.data(), key.size(), envelope.iv.data(), envelope.encrypted.data(), envelope.encrypted.size());
    // Computed over the encrypted body, which lets the receiver check it before decrypting
    // anything.
    envelope.mac = truncMac(macKey, envelope.encrypted.data(), envelope.encrypted.size());
    return writeConfirm(one, envelope);
  }

  // Checks and opens the peer's Confirm; returns the revealed H0 (empty when
  // the message is not authentic).
  Bytes openConfirm(const Bytes& m, bool one) {
    ConfirmEnvelope envelope;
    if (!readConfirm(m, &envelope))
      return Bytes();
    const Bytes& key = one ? zrtpKeyR : zrtpKeyI;
    const Bytes& macKey = one ? macKeyR : macKeyI;
    Bytes mac = truncMac(macKey, envelope.encrypted.data(), envelope.encrypted.size());
    if (!constantTimeEqual(mac.data(), envelope.mac.data(), kMacLen))
      return Bytes();
    Bytes plain = envelope.encrypted;
    aesCfb(false, key.data(), key.size(), envelope.iv.data(), plain.data(), plain.size());
    ConfirmBody body;
    const bool ok = readConfirmBody(plain, &body);
    wipe(plain);
    if (!ok)
      return Bytes();
    peerVerified = body.sasVerified;
    peerCacheExpiry = body.cacheExpiry;
    // The caller still has to tie this H0 to the hash chain and to the DHPart received earlier.
    return body.h0;
  }

  // The pointers refer to the key members, so they are good only while those buffers stay
  // unchanged. Lengths are in bits: a 16-byte key is reported as 128.
  SrtpSecret_t secrets() {
    SrtpSecret_t s;
    s.symEncAlgorithm = Aes;
    s.keyInitiator = srtpKeyI.data();
    s.initKeyLen = static_cast<int32_t>(srtpKeyI.size() * 8);
    s.saltInitiator = srtpSaltI.data();
    s.initSaltLen = static_cast<int32_t>(srtpSaltI.size() * 8);
    s.keyResponder = srtpKeyR.data();
    s.respKeyLen = static_cast<int32_t>(srtpKeyR.size() * 8);
    s.saltResponder = srtpSaltR.data();
    s.respSaltLen = static_cast<int32_t>(srtpSaltR.size() * 8);
    s.authAlgorithm = Sha1;
    s.srtpAuthTagLen = authAlgo == "HS80" ? 80 : 32;
    s.sas = sas;
    s.role = initiator ? Initiator : Responder;
    return s;
  }

  void secretsReady(EnableSecurity part) {
    SrtpSecret_t s = secrets();
    cb->srtpSecretsReady(&s, part);
  }

  // Also stores a verification cleared by a cache mismatch when the peer
  // asks us not to keep the new secret.
  void saveRetainedSecret() {
    if (!record)
      return;
    // Zero asks us not to keep the secret. The forever value becomes -1, which setNewRs1 takes as
    // no expiry, and larger values are capped: 0x80000000 seconds turns into 0x7fffffff instead of
    // a negative number.
    if (peerCacheExpiry != 0) {
      int32_t expire = peerCacheExpiry == kCacheForever
                           ? -1
                           : static_cast<int32_t>(std::min<uint32_t>(peerCacheExpiry, 0x7fffffff));
      record->setNewRs1(newRs1.data(), expire);
    }
    if (ZIDCache* zc = zidCache())
      zc->saveRecord(record.get());
  }

  // Must follow saveRetainedSecret, because newRs1 is wiped here. The SRTP keys are left in place,
  // as the host was given pointers to them.
  void goSecure() {
    stopTimer();
    state = Secure;
    std::string cipher = (cipherAlgo == "AES3" ? "AES-CM-256/" : "AES-CM-128/") + authAlgo;
    // All conditions are needed: continuity through a retained secret, our own stored
    // verification, and the peer's claim in its Confirm.
    bool verified = rsMatched && record && record->isSasVerified() && peerVerified;
    cb->sendInfo(Info, InfoSecureStateOn);
    cb->srtpSecretsOn(cipher, sas, verified);
    // Key material not needed any more.
    for (Bytes* b : {&s0, &macKeyI, &macKeyR, &zrtpKeyI, &zrtpKeyR, &newRs1, &rs1, &rs2})
      wipe(*b);
  }

  // --- message handlers ---------------------------------------------------

  void onHello(const Bytes& m) {
    if (state == CommitSent && m == peerHello) {
      // The peer is still discovering, so it may never have seen our Hello
      // (the HelloACK we took as proof is not authenticated). Our Commit
      // keeps repeating on its own timer.
      send(hello);
      return;
    }
    if (state != Detect)
      return;
    if (haveIncomingHello) {
      if (m != peerHello)
        return;  // only the first Hello counts
    } else {
      HelloInfo info;
      if (!readHello(m, &info))
        return;
      if (std::memcmp(info.zid, zid, kZidLen) == 0) {
        fail(EqualZIDHello);
        return;
      }
      // Set before the secrets are loaded, since the cache lookup uses the peer's ZID.
      peer = info;
      peerHello = m;
      haveIncomingHello = true;
      loadRetainedSecrets();
      cb->sendInfo(Info, InfoHelloReceived);
      if (state != Detect)
        return;  // the host stopped or restarted us from the callback
    }
    // A passive endpoint skips this and stays in Detect until the peer commits.
    if (ourHelloAcked && !config.isPassive()) {
      sendCommit();  // stands in for HelloACK
      return;
    }
    // Repeated Hellos get here too, so a lost HelloACK is replaced by the next one.
    send(writeBareMessage("HelloACK"));
  }

  void onHelloAck() {
    if (state != Detect || ourHelloAcked)
      return;
    ourHelloAcked = true;
    if (haveIncomingHello && !config.isPassive()) {
      sendCommit();
      return;
    }
    // Wait for the peer's Hello without repeating ours.
    stopTimer();
  }

  void sendCommit() {
    initiator = true;
    hashAlgo = choose(ZrtpConfigure::HashAlgorithm);
    cipherAlgo = choose(ZrtpConfigure::CipherAlgorithm);
    authAlgo = choose(ZrtpConfigure::AuthLength);
    pkAlgo = choose(ZrtpConfigure::PubKeyAlgorithm);
    sasAlgo = choose(ZrtpConfigure::SasType);
    ka = KeyAgreement::create(pkAlgo);
    if (!ka) {
      fail(UnsuppPKExchange);
      return;
    }
    // DHPart2 is finished before the Commit goes out, because hvi is the hash of this message
    // followed by the peer's Hello. The same bytes must be sent later, or the responder rejects
    // them.
    ownDhPart2 = buildDhPart(false, h1);
    Bytes hviInput = ownDhPart2;
    hviInput.insert(hviInput.end(), peerHello.begin(), peerHello.end());
    Bytes hvi = sha256(hviInput);
    CommitMessage commitMessage;
    commitMessage.h2 = h2;
    std::memcpy(commitMessage.zid, zid, kZidLen);
    commitMessage.algos[0] = hashAlgo;
    commitMessage.algos[1] = cipherAlgo;
    commitMessage.algos[2] = authAlgo;
    commitMessage.algos[3] = pkAlgo;
    commitMessage.algos[4] = sasAlgo;
    commitMessage.hvi = hvi;
    ownHvi = hvi;
    Bytes c = writeCommit(commitMessage);
    sealMessage(c, h1);
    ownCommit = c;
    commit = c;
    // Set before the callback and the sending, so that whatever follows meets the new state.
    state = CommitSent;
    cb->sendInfo(Info, InfoCommitDHGenerated);
    sendWithRetry(c);
  }

  void onCommit(const Bytes& m) {
    if (state == WaitDHPart2 && m == commit) {
      send(lastResponse);  // our DHPart1 was lost
      return;
    }
    // A Commit is also taken while ours is under way, since both sides may commit at once.
    if (state != Detect && state != CommitSent)
      return;
    CommitMessage received;
    if (!haveIncomingHello || !readCommit(m, &received))
      return;
    // The Commit reveals H2: it must hash to the H3 of the peer's Hello and
    // key that Hello's MAC, or it is not from the peer we heard.
    const Bytes& h2p = received.h2;
    if (sha256(h2p) != peer.h3 || std::memcmp(received.zid, peer.zid, kZidLen) != 0)
      return;
    if (!messageMacValid(peerHello, h2p)) {
      tampered(SevereHelloHMACFailed);
      return;
    }
    // If our hvi is larger, the peer's Commit is dropped and ours keeps repeating. Otherwise we
    // fall through, give up our Commit and answer as responder.
    if (state == CommitSent) {
      // Both sides committed: the larger hvi stays initiator.
      if (std::memcmp(ownHvi.data(), received.hvi.data(), kHashLen) > 0)
        return;
    }
    // The positions are hash, cipher, authentication tag, public key and SAS, as sendCommit fills
    // them. The checks below follow that order, so each failure gives its own error code.
    const std::string* algos = received.algos;
    struct Check { ZrtpConfigure::AlgoTypes t; ZrtpErrorCodes e; } checks[] = {
        {ZrtpConfigure::HashAlgorithm, UnsuppHashType}, {ZrtpConfigure::CipherAlgorithm, UnsuppCiphertype},
        {ZrtpConfigure::AuthLength, UnsuppSRTPAuthTag}, {ZrtpConfigure::PubKeyAlgorithm, UnsuppPKExchange},
        {ZrtpConfigure::SasType, UnsuppSASScheme}};
    for (int i = 0; i < 5; ++i) {
      if (!offered(checks[i].t, algos[i])) {
        stopTimer();
        fail(checks[i].e);
        return;
      }
    }
    stopTimer();
    initiator = false;
    ownCommit.clear();
    ownDhPart2.clear();
    hashAlgo = algos[0];
    cipherAlgo = algos[1];
    authAlgo = algos[2];
    pkAlgo = algos[3];
    sasAlgo = algos[4];
    // Replaces any object made for our own Commit, whose key type may differ from the one the peer
    // chose.
    ka = KeyAgreement::create(pkAlgo);
    if (!ka) {
      fail(UnsuppPKExchange);
      return;
    }
    // Kept for onDhPart2, where H1 must hash to this value and the DHPart2 must match the hvi.
    peerH2 = h2p;
    peerHvi = received.hvi;
    commit = m;
    ourHelloAcked = true;
    cb->sendInfo(Info, InfoRespCommitReceived);
    dhPart1 = buildDhPart(true, h1);
    // No timer runs on this side. If DHPart1 is lost, the repeated Commit fetches it from here.
    lastResponse = dhPart1;
    state = WaitDHPart2;
    cb->sendInfo(Info, InfoDH1DHGenerated);
    send(dhPart1);
  }

  // The length of the public value depends on the agreed key type, so a DHPart cannot be read
  // before ka exists.
  bool readPeerDhPart(const Bytes& m, DhPartMessage* out) { return ka && readDhPart(m, ka->publicLength(), out); }

  void onDhPart1(const Bytes& m) {
    DhPartMessage received;
    if (state != CommitSent || !readPeerDhPart(m, &received))
      return;
    const Bytes& h1p = received.h1;
    // The responder sent no Commit to reveal H2, so it is computed from H1; one more hash must
    // give the H3 of its Hello.
    Bytes h2p = sha256(h1p);
    if (sha256(h2p) != peer.h3)
      return;
    if (!messageMacValid(peerHello, h2p)) {
      tampered(SevereHelloHMACFailed);
      return;
    }
    Bytes dhResult;
    if (!ka->computeShared(received.pv.data(), received.pv.size(), &dhResult)) {
      stopTimer();
      fail(DHErrorWrongPV);
      return;
    }
    cb->sendInfo(Info, InfoInitDH1Received);
    peerH1 = h1p;
    dhPart1 = m;
    // All exchanged messages must be in place before deriveKeys hashes them, including our own
    // DHPart2, which has not been sent yet.
    dhPart2 = ownDhPart2;
    deriveKeys(dhResult, selectS1(received));
    wipe(dhResult);
    state = WaitConfirm1;
    // Takes over the timer from the Commit. Confirm1 is the answer that ends these repeats.
    sendWithRetry(dhPart2);
  }

  void onDhPart2(const Bytes& m) {
    if (state == WaitConfirm2 && m == dhPart2) {
      send(lastResponse);  // our Confirm1 was lost
      return;
    }
    DhPartMessage received;
    if (state != WaitDHPart2 || !readPeerDhPart(m, &received))
      return;
    const Bytes& h1p = received.h1;
    if (sha256(h1p) != peerH2)
      return;
    if (!messageMacValid(commit, h1p)) {
      tampered(SevereCommitHMACFailed);
      return;
    }
    // The initiator fixed its DHPart2 through hvi before it saw our public value. Without this
    // check it could try values until the short SAS came out as it liked.
    Bytes hviInput = m;
    hviInput.insert(hviInput.end(), hello.begin(), hello.end());
    if (sha256(hviInput) != peerHvi) {
      fail(DHErrorWrongHVI);
      return;
    }
    Bytes dhResult;
    if (!ka->computeShared(received.pv.data(), received.pv.size(), &dhResult)) {
      fail(DHErrorWrongPV);
      return;
    }
    cb->sendInfo(Info, InfoRespDH2Received);
    peerH1 = h1p;
    dhPart2 = m;
    deriveKeys(dhResult, selectS1(received));
    wipe(dhResult);
    // Receiving is enabled before Confirm1 goes out, because the initiator may send protected
    // media as soon as it has accepted that message.
    secretsReady(ForReceiver);
    lastResponse = buildConfirm(true);
    state = WaitConfirm2;
    send(lastResponse);
  }

  // A Confirm that does not authenticate may be a replay or forgery (drop
  // it, the genuine one is repeated) or the sign of a man in the middle,
  // whose Confirms keep failing: give up after a few.
  int badConfirms = 0;
  void badConfirm() {
    if (++badConfirms < kMaxBadConfirms)
      return;
    stopTimer();
    fail(ConfirmHMACWrong);
  }

  void onConfirm1(const Bytes& m) {
    if (state != WaitConfirm1)
      return;
    Bytes h0p = openConfirm(m, true);
    // Three links are tested: the Confirm opens with the new keys, its H0 hashes to the H1 seen
    // before, and H0 keys the MAC of the stored DHPart1.
    if (h0p.empty() || sha256(h0p) != peerH1 || !messageMacValid(dhPart1, h0p)) {
      badConfirm();
      return;
    }
    cb->sendInfo(Info, InfoInitConf1Received);
    secretsReady(ForReceiver);
    secretsReady(ForSender);
    saveRetainedSecret();
    state = WaitConfAck;
    sendWithRetry(buildConfirm(false));
  }

  void onConfirm2(const Bytes& m) {
    // goSecure has wiped the keys that could open a Confirm2, so a repeat is recognised by its
    // bytes alone. It means that our Conf2ACK was lost.
    if (state == Secure && !initiator && m == lastConfirm2) {
      send(writeBareMessage("Conf2ACK"));
      return;
    }
    if (state != WaitConfirm2)
      return;
    Bytes h0p = openConfirm(m, false);
    if (h0p.empty() || sha256(h0p) != peerH1 || !messageMacValid(dhPart2, h0p)) {
      badConfirm();
      return;
    }
    cb->sendInfo(Info, InfoRespConf2Received);
    lastConfirm2 = m;
    send(writeBareMessage("Conf2ACK"));
    // Sending waits until now, when Confirm2 has shown that the initiator holds the same keys.
    secretsReady(ForSender);
    saveRetainedSecret();
    goSecure();
  }
  Bytes lastConfirm2;

  // Only ends the repeats of Confirm2; the keys were handed over and the retained secret saved in
  // onConfirm1.
  void onConf2Ack() {
    if (state != WaitConfAck)
      return;
    goSecure();
  }

  void onError(const Bytes& m) {
    uint32_t code = 0;
    if (!readError(m, &code) || state == Initial || state == Stopped)
      return;
    // Acknowledged even after a failure, so that the peer stops repeating, but the host is told
    // only once.
    send(writeBareMessage("ErrorACK"));
    if (state == Failed || state == WaitErrorAck)
      return;
    stopTimer();
    state = Failed;
    clearSecrets();
    cb->zrtpNegotiationFailed(ZrtpError, static_cast<int32_t>(code));
  }

  void onErrorAck() {
    if (state != WaitErrorAck)
      return;
    stopTimer();
    state = Failed;
  }

  // The PingACK names the SSRC the Ping came with, so the pinging side can
  // tell which of its streams reached us.
  void onPing(const Bytes& m, uint32_t pingSsrc) {
    Bytes peerEndpointHash;
    if (!readPing(m, &peerEndpointHash))
      return;
    send(writePingAck(kVersion, ownEndpointHash, peerEndpointHash, pingSsrc));
  }

  void dispatch(const uint8_t* msg, size_t length, uint32_t ssrc) {
    std::string type;
    size_t mlen = 0;
    if (!readMessageType(msg, length, &type, &mlen))
      return;
    // Only the message part of the packet is copied, since handlers compare whole messages to
    // recognise repeats.
    Bytes m(msg, msg + mlen);
    if (type == "Hello   ")
      onHello(m);
    else if (type == "HelloACK")
      onHelloAck();
    else if (type == "Commit  ")
      onCommit(m);
    else if (type == "DHPart1 ")
      onDhPart1(m);
    else if (type == "DHPart2 ")
      onDhPart2(m);
    else if (type == "Confirm1")
      onConfirm1(m);
    else if (type == "Confirm2")
      onConfirm2(m);
    else if (type == "Conf2ACK")
      onConf2Ack();
    else if (type == "Error   ")
      onError(m);
    else if (type == "ErrorACK")
      onErrorAck();
    else if (type == "Ping    ")
      onPing(m, ssrc);
    // GoClear, SASrelay and the rest are not offered; ignoring them keeps
    // the media protected.
  }

  // Must run before each start, or a Hello and secrets from the last peer would leak into the new
  // negotiation.
  void resetAgreement() {
    ourHelloAcked = false;
    haveIncomingHello = false;
    peerHello.clear();
    peer = HelloInfo();
    initiator = false;
    ka.reset();
    for (Bytes* b : {&commit, &dhPart1, &dhPart2, &ownDhPart2, &ownCommit, &ownHvi, &peerHvi, &peerH2, &peerH1,
                     &lastResponse, &lastConfirm2, &kdfContext})
      b->clear();
    record.reset();
    rsMatched = false;
    badConfirms = 0;
    cacheHadSecret = false;
    peerVerified = false;
    peerCacheExpiry = kCacheForever;
    sas.clear();
    clearSecrets();
  }
};

ZRtp::ZRtp(uint8_t* myZid, ZrtpCallback* cb, std::string id, ZrtpConfigure* config, bool /*mitmm*/,
           bool /*sasSignSupport*/, ZIDCache* cache)
    : d_(new Impl(myZid, cb, id, config, cache)) {}

ZRtp::~ZRtp() {}

void ZRtp::startZrtpEngine() {
  KIT_CHECK_THREAD(d_->thread);
  // A running, failed or secure engine ignores a start; stopZrtp has to come first.
  if (d_->state != Initial && d_->state != Stopped)
    return;
  d_->resetAgreement();
  d_->state = Detect;
  // The first Hello goes out at once, so the timer counts repeats only.
  d_->send(d_->hello);
  d_->startHelloTimer();
}

void ZRtp::stopZrtp() {
  KIT_CHECK_THREAD(d_->thread);
  if (d_->state == Initial || d_->state == Stopped)
    return;
  d_->stopTimer();
  d_->state = Stopped;
  d_->clearSecrets();
}

void ZRtp::processZrtpMessage(uint8_t* message, uint32_t pSSRC, size_t length) {
  KIT_CHECK_THREAD(d_->thread);
  if (message == nullptr || d_->state == Initial || d_->state == Stopped)
    return;
  d_->dispatch(message, length, pSSRC);
}

void ZRtp::processTimeout() {
  KIT_CHECK_THREAD(d_->thread);
  if (d_->state == Initial || d_->state == Stopped)
    return;
  d_->timeout();
}

// Usable before the engine starts, as the Hello is built in the constructor. The result is the
// version, a space and 64 hex digits.
std::string ZRtp::getHelloHash(int32_t /*index*/) { return std::string(kVersion) + " " + hex(d_->helloHash); }

std::string ZRtp::getPeerHelloHash() {
  if (!d_->haveIncomingHello)
    return std::string();
  return std::string(kVersion) + " " + hex(sha256(d_->peerHello));
}

// A new limit applies from the next expiry, also to a timer already running.
void ZRtp::setT1Resend(int32_t counter) { d_->t1Resend = counter; }
void ZRtp::setT1ResendExtend(int32_t counter) { d_->t1ResendExtend = counter; }
void ZRtp::setT2Resend(int32_t counter) { d_->t2Resend = counter; }

void ZRtp::SASVerified() {
  // The SAS exists for comparison only in a secure call, and without a record there is nowhere to
  // keep the result.
  if (!d_->record || d_->state != Secure)
    return;
  d_->record->setSasVerified();
  if (ZIDCache* zc = d_->zidCache())
    zc->saveRecord(d_->record.get());
}

void ZRtp::resetSASVerified() {
  if (!d_->record)
    return;
  d_->record->resetSasVerified();
  if (ZIDCache* zc = d_->zidCache())
    zc->saveRecord(d_->record.get());
}

bool ZRtp::isSecure() const { return d_->state == Secure; }
bool ZRtp::isInitiator() const { return d_->initiator; }
bool ZRtp::retainedSecretMatched() const { return d_->rsMatched; }

// Returns the number of bytes written, or 0 before a Hello was accepted; data needs room for
// kZidLen bytes.
int32_t ZRtp::getPeerZid(uint8_t* data) const {
  if (!d_->haveIncomingHello)
    return 0;
  std::memcpy(data, d_->peer.zid, kZidLen);
  return static_cast<int32_t>(kZidLen);
}

std::string ZRtp::getAlgorithmsInUse() const {
  if (d_->pkAlgo.empty())
    return std::string();
  return d_->hashAlgo + " " + d_->cipherAlgo + " " + d_->authAlgo + " " + d_->pkAlgo + " " + d_->sasAlgo;
}
