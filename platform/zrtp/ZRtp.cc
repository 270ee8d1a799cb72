#include "zrtp/ZRtp.h"

#include <algorithm>
#include <cstring>

#include "zrtp_internal.h"

using namespace GnuZrtpCodes;

namespace zrtp {
namespace {

constexpr size_t kZidLen = 12;
constexpr size_t kHashLen = 32;
constexpr size_t kMacLen = 8;
constexpr size_t kIdLen = 8;
const char kVersion[] = "1.10";
const char kB32Alphabet[] = "ybndrfg8ejkmcpqxot1uwisza345h769";

// Message sizes in bytes (fixed ones) and field offsets.
constexpr size_t kHelloFixed = 80;  // up to the algorithm lists
constexpr size_t kCommitLen = 116;
constexpr size_t kDhFixed = 76;     // up to pv
constexpr size_t kConfirmLen = 76;
constexpr size_t kConfirmEncOffset = 36;

// Timer T1 (Hello) and T2 (Commit, DHPart2, Confirm2, Error) in ms.
constexpr int kT1Start = 50;
constexpr int kT1Cap = 200;
constexpr int kT2Start = 150;
constexpr int kT2Cap = 1200;
constexpr int kMaxBadConfirms = 5;

// Retained secrets never expire on our side.
constexpr uint32_t kCacheForever = 0xFFFFFFFFu;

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

enum TimerUse { NoTimer, HelloTimer, ResendTimer };

struct HelloInfo {
  Bytes h3;
  uint8_t zid[kZidLen] = {};
  bool passive = false;
  std::vector<std::string> lists[6];
};

Bytes startMessage(const char* type, size_t length) {
  Bytes m(length, 0);
  m[0] = 0x50;
  m[1] = 0x5a;
  put16(&m[2], static_cast<uint16_t>(length / 4));
  std::memcpy(&m[4], type, 8);
  return m;
}

Bytes truncMac(const Bytes& key, const uint8_t* data, size_t len) {
  Bytes mac = hmacSha256(key.data(), key.size(), data, len);
  mac.resize(kMacLen);
  return mac;
}

// The trailing 64-bit MAC of a message, keyed with `key`.
void sealMessage(Bytes& m, const Bytes& key) {
  Bytes mac = truncMac(key, m.data(), m.size() - kMacLen);
  std::memcpy(&m[m.size() - kMacLen], mac.data(), kMacLen);
}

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

struct ZRtp::Impl {
  ZrtpCallback* cb;
  ZIDCache* cache;
  ZrtpConfigure config;
  uint8_t zid[kZidLen];
  std::string clientId;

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
  Bytes commit, dhPart1, dhPart2;     // as exchanged
  Bytes ownDhPart2;                   // prepared with our Commit
  Bytes ownCommit;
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

  ZIDCache* zidCache() { return cache ? cache : getZidCacheInstance(); }

  void buildHello() {
    size_t n = 0;
    for (int t = ZrtpConfigure::HashAlgorithm; t <= ZrtpConfigure::AuthLength; ++t)
      n += config.getAlgos(static_cast<ZrtpConfigure::AlgoTypes>(t)).size();
    hello = startMessage("Hello   ", kHelloFixed + 4 * n + kMacLen);
    std::memcpy(&hello[12], kVersion, 4);
    std::memcpy(&hello[16], clientId.data(), 16);
    std::memcpy(&hello[32], h3.data(), kHashLen);
    std::memcpy(&hello[64], zid, kZidLen);
    auto count = [&](ZrtpConfigure::AlgoTypes t) {
      return static_cast<uint8_t>(config.getAlgos(t).size());
    };
    hello[76] = config.isPassive() ? 0x10 : 0x00;
    hello[77] = count(ZrtpConfigure::HashAlgorithm);
    hello[78] = static_cast<uint8_t>((count(ZrtpConfigure::CipherAlgorithm) << 4) | count(ZrtpConfigure::AuthLength));
    hello[79] = static_cast<uint8_t>((count(ZrtpConfigure::PubKeyAlgorithm) << 4) | count(ZrtpConfigure::SasType));
    size_t off = kHelloFixed;
    // Wire order: hash, cipher, auth tag, key agreement, SAS.
    for (auto t : {ZrtpConfigure::HashAlgorithm, ZrtpConfigure::CipherAlgorithm, ZrtpConfigure::AuthLength,
                   ZrtpConfigure::PubKeyAlgorithm, ZrtpConfigure::SasType}) {
      for (const auto& name : config.getAlgos(t)) {
        std::memcpy(&hello[off], name.data(), 4);
        off += 4;
      }
    }
    sealMessage(hello, h2);
    helloHash = sha256(hello);
  }

  bool parseHello(const Bytes& m, HelloInfo* out) {
    if (m.size() < kHelloFixed + kMacLen)
      return false;
    if (std::memcmp(&m[12], "1.1", 3) != 0)
      return false;
    out->h3.assign(&m[32], &m[32] + kHashLen);
    std::memcpy(out->zid, &m[64], kZidLen);
    out->passive = (m[76] & 0x10) != 0;
    int hc = m[77] & 0x0F, cc = m[78] >> 4, ac = m[78] & 0x0F, kc = m[79] >> 4, sc = m[79] & 0x0F;
    if (hc > 7 || cc > 7 || ac > 7 || kc > 7 || sc > 7)
      return false;
    size_t need = kHelloFixed + 4 * size_t(hc + cc + ac + kc + sc) + kMacLen;
    if (need != m.size())
      return false;
    size_t off = kHelloFixed;
    std::pair<ZrtpConfigure::AlgoTypes, int> order[] = {{ZrtpConfigure::HashAlgorithm, hc},
                                                         {ZrtpConfigure::CipherAlgorithm, cc},
                                                         {ZrtpConfigure::AuthLength, ac},
                                                         {ZrtpConfigure::PubKeyAlgorithm, kc},
                                                         {ZrtpConfigure::SasType, sc}};
    for (auto& o : order) {
      for (int i = 0; i < o.second; ++i) {
        out->lists[o.first].emplace_back(reinterpret_cast<const char*>(&m[off]), 4);
        off += 4;
      }
    }
    return true;
  }

  // --- sending and timers -------------------------------------------------

  // The length handed over counts the CRC the host appends; four spare
  // bytes stay readable behind the message for hosts that copy it whole.
  void send(const Bytes& m) {
    sendBuffer.assign(m.begin(), m.end());
    sendBuffer.resize(m.size() + 4, 0);
    cb->sendDataZRTP(sendBuffer.data(), static_cast<int32_t>(sendBuffer.size()));
  }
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
      if (state != Detect) {
        timerUse = NoTimer;
        return;
      }
      int limit = t1Resend < 0 ? -1 : t1Resend + (t1ResendExtend > 0 && haveIncomingHello ? t1ResendExtend : 0);
      if (limit >= 0 && timerCount >= limit) {
        timerUse = NoTimer;
        state = Failed;
        cb->zrtpNotSuppOther();
        return;
      }
      ++timerCount;
      send(hello);
      timerInterval = std::min(timerInterval * 2, kT1Cap);
      cb->activateTimer(timerInterval);
      return;
    }
    if (timerUse == ResendTimer) {
      if (t2Resend >= 0 && timerCount >= t2Resend) {
        timerUse = NoTimer;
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
    Bytes e = startMessage("Error   ", 16);
    put32(&e[12], static_cast<uint32_t>(code));
    sendWithRetry(e);
    state = WaitErrorAck;
    clearSecrets();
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
    for (const auto& n : mine)
      if (contains(theirs, n) || contains(mandatory(t), n))
        return n;
    // Our list may be empty for a type; the mandatory algorithm is implied.
    return mandatory(t).front();
  }

  bool offered(ZrtpConfigure::AlgoTypes t, const std::string& n) {
    if (!contains(ZrtpConfigure::implemented(t), n))
      return false;
    return contains(config.getAlgos(t), n) || contains(mandatory(t), n);
  }

  size_t cipherKeyBytes() const { return cipherAlgo == "AES3" ? 32 : 16; }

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
    record.reset(zc ? zc->getRecord(peer.zid) : nullptr);
    if (!record)
      return;
    if (record->isRs1Valid() && record->isRs1NotExpired())
      rs1.assign(record->getRs1(), record->getRs1() + RS_LENGTH);
    if (record->isRs2Valid() && record->isRs2NotExpired())
      rs2.assign(record->getRs2(), record->getRs2() + RS_LENGTH);
    cacheHadSecret = !rs1.empty() || !rs2.empty();
  }

  Bytes buildDhPart(bool part1, const Bytes& hashH1) {
    const char* label = part1 ? "Responder" : "Initiator";
    size_t pvLen = ka->publicLength();
    Bytes m = startMessage(part1 ? "DHPart1 " : "DHPart2 ", kDhFixed + pvLen + kMacLen);
    std::memcpy(&m[12], hashH1.data(), kHashLen);
    Bytes id1 = secretId(rs1, label), id2 = secretId(rs2, label), aux(kIdLen), pbx(kIdLen);
    randomZRTP(aux.data(), aux.size());
    randomZRTP(pbx.data(), pbx.size());
    std::memcpy(&m[44], id1.data(), kIdLen);
    std::memcpy(&m[52], id2.data(), kIdLen);
    std::memcpy(&m[60], aux.data(), kIdLen);
    std::memcpy(&m[68], pbx.data(), kIdLen);
    std::memcpy(&m[kDhFixed], ka->publicValue().data(), pvLen);
    sealMessage(m, h0);
    return m;
  }

  // Picks s1 from the peer's retained-secret ids. Both sides walk the pairs
  // in the same order, seen from the initiator's secrets, so they agree even
  // when more than one pair matches.
  Bytes selectS1(const Bytes& peerDhPart) {
    const uint8_t* peerIds[2] = {&peerDhPart[44], &peerDhPart[52]};
    const char* peerLabel = initiator ? "Responder" : "Initiator";
    const Bytes* mine[2] = {&rs1, &rs2};
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        const Bytes& secret = initiator ? *mine[a] : *mine[b];
        const uint8_t* id = initiator ? peerIds[b] : peerIds[a];
        if (secret.empty())
          continue;
        Bytes expect = secretId(secret, peerLabel);
        if (constantTimeEqual(expect.data(), id, kIdLen))
          return secret;
      }
    }
    return Bytes();
  }

  void deriveKeys(const Bytes& dhResult, const Bytes& s1) {
    const uint8_t* zidI = initiator ? zid : peer.zid;
    const uint8_t* zidR = initiator ? peer.zid : zid;
    const Bytes& responderHello = initiator ? peerHello : hello;
    Bytes all;
    for (const Bytes* b : std::initializer_list<const Bytes*>{&responderHello, &commit, &dhPart1, &dhPart2})
      all.insert(all.end(), b->begin(), b->end());
    Bytes totalHash = sha256(all);
    kdfContext.assign(zidI, zidI + kZidLen);
    kdfContext.insert(kdfContext.end(), zidR, zidR + kZidLen);
    kdfContext.insert(kdfContext.end(), totalHash.begin(), totalHash.end());

    Bytes in;
    uint8_t word[4];
    put32(word, 1);
    in.insert(in.end(), word, word + 4);
    in.insert(in.end(), dhResult.begin(), dhResult.end());
    static const char kKdfLabel[] = "ZRTP-HMAC-KDF";
    in.insert(in.end(), kKdfLabel, kKdfLabel + sizeof(kKdfLabel) - 1);
    in.insert(in.end(), kdfContext.begin(), kdfContext.end());
    put32(word, static_cast<uint32_t>(s1.size()));
    in.insert(in.end(), word, word + 4);
    in.insert(in.end(), s1.begin(), s1.end());
    put32(word, 0);  // no auxiliary secret
    in.insert(in.end(), word, word + 4);
    in.insert(in.end(), word, word + 4);  // no PBX secret
    s0 = sha256(in);
    wipe(in);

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
    uint32_t v = get32(sasHash.data());
    sas.clear();
    for (int i = 0; i < 4; ++i)
      sas += kB32Alphabet[(v >> (27 - 5 * i)) & 31];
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
    Bytes m = startMessage(one ? "Confirm1" : "Confirm2", kConfirmLen);
    randomZRTP(&m[20], 16);
    std::memcpy(&m[36], h0.data(), kHashLen);
    uint8_t flags = 0;
    if (record && record->isSasVerified())
      flags |= 0x04;
    m[71] = flags;
    put32(&m[72], kCacheForever);
    const Bytes& key = one ? zrtpKeyR : zrtpKeyI;
    const Bytes& macKey = one ? macKeyR : macKeyI;
    aesCfb(true, key.data(), key.size(), &m[20], &m[kConfirmEncOffset], kConfirmLen - kConfirmEncOffset);
    Bytes mac = truncMac(macKey, &m[kConfirmEncOffset], kConfirmLen - kConfirmEncOffset);
    std::memcpy(&m[12], mac.data(), kMacLen);
    return m;
  }

  // Checks and opens the peer's Confirm; returns the revealed H0 (empty when
  // the message is not authentic).
  Bytes openConfirm(const Bytes& m, bool one) {
    if (m.size() < kConfirmLen)
      return Bytes();
    const Bytes& key = one ? zrtpKeyR : zrtpKeyI;
    const Bytes& macKey = one ? macKeyR : macKeyI;
    size_t encLen = m.size() - kConfirmEncOffset;
    Bytes mac = truncMac(macKey, &m[kConfirmEncOffset], encLen);
    if (!constantTimeEqual(mac.data(), &m[12], kMacLen))
      return Bytes();
    Bytes plain(m.begin() + kConfirmEncOffset, m.end());
    aesCfb(false, key.data(), key.size(), &m[20], plain.data(), plain.size());
    size_t sigWords = ((plain[33] & 1) << 8) | plain[34];
    if (40 + sigWords * 4 != plain.size())
      return Bytes();
    peerVerified = (plain[35] & 0x04) != 0;
    peerCacheExpiry = get32(&plain[36]);
    return Bytes(plain.begin(), plain.begin() + kHashLen);
  }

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
    if (peerCacheExpiry != 0) {
      int32_t expire = peerCacheExpiry == kCacheForever
                           ? -1
                           : static_cast<int32_t>(std::min<uint32_t>(peerCacheExpiry, 0x7fffffff));
      record->setNewRs1(newRs1.data(), expire);
    }
    if (ZIDCache* zc = zidCache())
      zc->saveRecord(record.get());
  }

  void goSecure() {
    stopTimer();
    state = Secure;
    std::string cipher = (cipherAlgo == "AES3" ? "AES-CM-256/" : "AES-CM-128/") + authAlgo;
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
      if (!parseHello(m, &info))
        return;
      if (std::memcmp(info.zid, zid, kZidLen) == 0) {
        fail(EqualZIDHello);
        return;
      }
      peer = info;
      peerHello = m;
      haveIncomingHello = true;
      loadRetainedSecrets();
      cb->sendInfo(Info, InfoHelloReceived);
      if (state != Detect)
        return;  // the host stopped or restarted us from the callback
    }
    if (ourHelloAcked && !config.isPassive()) {
      sendCommit();  // stands in for HelloACK
      return;
    }
    send(startMessage("HelloACK", 12));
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
    ownDhPart2 = buildDhPart(false, h1);
    Bytes hviInput = ownDhPart2;
    hviInput.insert(hviInput.end(), peerHello.begin(), peerHello.end());
    Bytes hvi = sha256(hviInput);
    Bytes c = startMessage("Commit  ", kCommitLen);
    std::memcpy(&c[12], h2.data(), kHashLen);
    std::memcpy(&c[44], zid, kZidLen);
    std::memcpy(&c[56], hashAlgo.data(), 4);
    std::memcpy(&c[60], cipherAlgo.data(), 4);
    std::memcpy(&c[64], authAlgo.data(), 4);
    std::memcpy(&c[68], pkAlgo.data(), 4);
    std::memcpy(&c[72], sasAlgo.data(), 4);
    std::memcpy(&c[76], hvi.data(), kHashLen);
    sealMessage(c, h1);
    ownCommit = c;
    commit = c;
    state = CommitSent;
    cb->sendInfo(Info, InfoCommitDHGenerated);
    sendWithRetry(c);
  }

  void onCommit(const Bytes& m) {
    if (state == WaitDHPart2 && m == commit) {
      send(lastResponse);  // our DHPart1 was lost
      return;
    }
    if (state != Detect && state != CommitSent)
      return;
    if (!haveIncomingHello || m.size() != kCommitLen)
      return;
    // The Commit reveals H2: it must hash to the H3 of the peer's Hello and
    // key that Hello's MAC, or it is not from the peer we heard.
    Bytes h2p(m.begin() + 12, m.begin() + 44);
    if (sha256(h2p) != peer.h3 || std::memcmp(&m[44], peer.zid, kZidLen) != 0)
      return;
    if (!messageMacValid(peerHello, h2p)) {
      tampered(SevereHelloHMACFailed);
      return;
    }
    if (state == CommitSent) {
      // Both sides committed: the larger hvi stays initiator.
      if (std::memcmp(&ownCommit[76], &m[76], kHashLen) > 0)
        return;
    }
    std::string algos[5];
    for (int i = 0; i < 5; ++i)
      algos[i].assign(reinterpret_cast<const char*>(&m[56 + 4 * i]), 4);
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
    ka = KeyAgreement::create(pkAlgo);
    if (!ka) {
      fail(UnsuppPKExchange);
      return;
    }
    peerH2 = h2p;
    commit = m;
    ourHelloAcked = true;
    cb->sendInfo(Info, InfoRespCommitReceived);
    dhPart1 = buildDhPart(true, h1);
    lastResponse = dhPart1;
    state = WaitDHPart2;
    cb->sendInfo(Info, InfoDH1DHGenerated);
    send(dhPart1);
  }

  bool dhPartShapeOk(const Bytes& m) { return ka && m.size() == kDhFixed + ka->publicLength() + kMacLen; }

  void onDhPart1(const Bytes& m) {
    if (state != CommitSent || !dhPartShapeOk(m))
      return;
    Bytes h1p(m.begin() + 12, m.begin() + 44);
    Bytes h2p = sha256(h1p);
    if (sha256(h2p) != peer.h3)
      return;
    if (!messageMacValid(peerHello, h2p)) {
      tampered(SevereHelloHMACFailed);
      return;
    }
    Bytes dhResult;
    if (!ka->computeShared(&m[kDhFixed], ka->publicLength(), &dhResult)) {
      stopTimer();
      fail(DHErrorWrongPV);
      return;
    }
    cb->sendInfo(Info, InfoInitDH1Received);
    peerH1 = h1p;
    dhPart1 = m;
    dhPart2 = ownDhPart2;
    deriveKeys(dhResult, selectS1(m));
    wipe(dhResult);
    state = WaitConfirm1;
    sendWithRetry(dhPart2);
  }

  void onDhPart2(const Bytes& m) {
    if (state == WaitConfirm2 && m == dhPart2) {
      send(lastResponse);  // our Confirm1 was lost
      return;
    }
    if (state != WaitDHPart2 || !dhPartShapeOk(m))
      return;
    Bytes h1p(m.begin() + 12, m.begin() + 44);
    if (sha256(h1p) != peerH2)
      return;
    if (!messageMacValid(commit, h1p)) {
      tampered(SevereCommitHMACFailed);
      return;
    }
    Bytes hviInput = m;
    hviInput.insert(hviInput.end(), hello.begin(), hello.end());
    if (sha256(hviInput) != Bytes(commit.begin() + 76, commit.begin() + 108)) {
      fail(DHErrorWrongHVI);
      return;
    }
    Bytes dhResult;
    if (!ka->computeShared(&m[kDhFixed], ka->publicLength(), &dhResult)) {
      fail(DHErrorWrongPV);
      return;
    }
    cb->sendInfo(Info, InfoRespDH2Received);
    peerH1 = h1p;
    dhPart2 = m;
    deriveKeys(dhResult, selectS1(m));
    wipe(dhResult);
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
    if (state == Secure && !initiator && m == lastConfirm2) {
      send(startMessage("Conf2ACK", 12));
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
    send(startMessage("Conf2ACK", 12));
    secretsReady(ForSender);
    saveRetainedSecret();
    goSecure();
  }
  Bytes lastConfirm2;

  void onConf2Ack() {
    if (state != WaitConfAck)
      return;
    goSecure();
  }

  void onError(const Bytes& m) {
    if (m.size() < 16 || state == Initial || state == Stopped)
      return;
    send(startMessage("ErrorACK", 12));
    if (state == Failed || state == WaitErrorAck)
      return;
    stopTimer();
    state = Failed;
    clearSecrets();
    cb->zrtpNegotiationFailed(ZrtpError, static_cast<int32_t>(get32(&m[12])));
  }

  void onErrorAck() {
    if (state != WaitErrorAck)
      return;
    stopTimer();
    state = Failed;
  }

  void onPing(const Bytes& m) {
    if (m.size() < 24)
      return;
    Bytes a = startMessage("PingACK ", 36);
    std::memcpy(&a[12], kVersion, 4);
    std::memcpy(&a[16], ownEndpointHash, 8);
    std::memcpy(&a[24], &m[16], 8);
    send(a);
  }

  void dispatch(const uint8_t* msg, size_t length) {
    if (length < 12 || msg[0] != 0x50 || msg[1] != 0x5a)
      return;
    size_t mlen = size_t(get16(msg + 2)) * 4;
    if (mlen < 12 || mlen > length)
      return;
    Bytes m(msg, msg + mlen);
    std::string type(reinterpret_cast<const char*>(msg + 4), 8);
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
      onPing(m);
    // GoClear, SASrelay and the rest are not offered; ignoring them keeps
    // the media protected.
  }

  void resetAgreement() {
    ourHelloAcked = false;
    haveIncomingHello = false;
    peerHello.clear();
    peer = HelloInfo();
    initiator = false;
    ka.reset();
    for (Bytes* b : {&commit, &dhPart1, &dhPart2, &ownDhPart2, &ownCommit, &peerH2, &peerH1, &lastResponse,
                     &lastConfirm2, &kdfContext})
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
  if (d_->state != Initial && d_->state != Stopped)
    return;
  d_->resetAgreement();
  d_->state = Detect;
  d_->send(d_->hello);
  d_->startHelloTimer();
}

void ZRtp::stopZrtp() {
  if (d_->state == Initial || d_->state == Stopped)
    return;
  d_->stopTimer();
  d_->state = Stopped;
  d_->clearSecrets();
}

void ZRtp::processZrtpMessage(uint8_t* message, uint32_t /*pSSRC*/, size_t length) {
  if (message == nullptr || d_->state == Initial || d_->state == Stopped)
    return;
  d_->dispatch(message, length);
}

void ZRtp::processTimeout() {
  if (d_->state == Initial || d_->state == Stopped)
    return;
  d_->timeout();
}

std::string ZRtp::getHelloHash(int32_t /*index*/) { return std::string(kVersion) + " " + hex(d_->helloHash); }

std::string ZRtp::getPeerHelloHash() {
  if (!d_->haveIncomingHello)
    return std::string();
  return std::string(kVersion) + " " + hex(sha256(d_->peerHello));
}

void ZRtp::setT1Resend(int32_t counter) { d_->t1Resend = counter; }
void ZRtp::setT1ResendExtend(int32_t counter) { d_->t1ResendExtend = counter; }
void ZRtp::setT2Resend(int32_t counter) { d_->t2Resend = counter; }

void ZRtp::SASVerified() {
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
