// Runs ZRTP key agreements between two endpoints, each either our engine or
// an independent implementation (libbzrtp), over an in-memory link in
// virtual time or over UDP on loopback, and reports what each side agreed.
//
//   zrtp_interop --a ours|bzrtp --b ours|bzrtp [--link mem|udp] [--pk EC25|DH3k]
//                [--calls N] [--pcap file] [--cipher AES1|AES3] [--auth HS32|HS80]
//                [--roles a-initiates|both-active|b-initiates]
//                [--zid-a HEX24] [--zid-b HEX24]
//
// Roles: by default side a is meant to be the initiator: it starts first, and
// our engine on side b is passive (never commits). both-active: neither of
// our engines is passive, so both may commit (contention). b-initiates: our
// engine on side a is passive instead. libbzrtp is always active.
// --zid-a/--zid-b give our engine on that side its ZID (12 bytes in hex).
//
// One line per side and call, then one verdict line per call. Keys are never
// printed; only whether both directions match.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <bzrtp/bzrtp.h>
}

#include "ZIDCacheMem.h"
#include "zrtp/ZRtp.h"
#include "zrtp/ZrtpPacket.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Classic pcap with Ethernet/IPv4/UDP framing around each ZRTP packet.
class PcapWriter {
 public:
  // Starts the file with the pcap global header, which gives version 2.4, a 65535-byte capture
  // limit and link type 1, Ethernet. The words go out in host byte order, which a reader tells
  // from the magic.
  bool open(const std::string& path) {
    f_ = std::fopen(path.c_str(), "wb");
    if (!f_)
      return false;
    uint32_t hdr[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 1};
    std::fwrite(hdr, sizeof(hdr), 1, f_);
    return true;
  }
  ~PcapWriter() {
    if (f_)
      std::fclose(f_);
  }
  // Does nothing without an open file, so the link drivers call it whether or not a capture was
  // asked for.
  void write(uint16_t srcPort, uint16_t dstPort, const Bytes& payload, int64_t ms) {
    if (!f_)
      return;
    // Ethernet, IPv4 and UDP headers take 14, 20 and 8 bytes. The buffer starts as zeros, so the
    // MAC addresses and the UDP checksum stay zero; over IPv4 a zero UDP checksum means not
    // computed.
    Bytes frame(14 + 20 + 8 + payload.size(), 0);
    frame[12] = 0x08;  // IPv4
    uint8_t* ip = &frame[14];
    ip[0] = 0x45;
    uint16_t total = static_cast<uint16_t>(20 + 8 + payload.size());
    ip[2] = total >> 8;
    ip[3] = total & 0xff;
    ip[8] = 64;
    ip[9] = 17;
    ip[12] = 127, ip[15] = 1, ip[16] = 127, ip[19] = 1;
    // The IPv4 header checksum is the inverted ones' complement sum of its 16-bit words, so it
    // comes after the other header fields, while its own bytes are still zero. For a 100-byte
    // payload the words add up to 0x18393, the carry folds in to give 0x8394, and 0x7c6b is
    // stored.
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2)
      sum += (ip[i] << 8) | ip[i + 1];
    while (sum >> 16)
      sum = (sum & 0xffff) + (sum >> 16);
    ip[10] = static_cast<uint8_t>(~sum >> 8);
    ip[11] = static_cast<uint8_t>(~sum);
    uint8_t* udp = ip + 20;
    udp[0] = srcPort >> 8, udp[1] = srcPort & 0xff, udp[2] = dstPort >> 8, udp[3] = dstPort & 0xff;
    uint16_t ulen = static_cast<uint16_t>(8 + payload.size());
    udp[4] = ulen >> 8, udp[5] = ulen & 0xff;
    std::memcpy(udp + 8, payload.data(), payload.size());
    // A record header holds seconds, microseconds, and the stored and original lengths. At ms 1250
    // the first two are 1700000001 and 250000.
    uint32_t rec[4] = {static_cast<uint32_t>(1700000000 + ms / 1000), static_cast<uint32_t>((ms % 1000) * 1000),
                       static_cast<uint32_t>(frame.size()), static_cast<uint32_t>(frame.size())};
    std::fwrite(rec, sizeof(rec), 1, f_);
    std::fwrite(frame.data(), frame.size(), 1, f_);
  }

 private:
  FILE* f_ = nullptr;
};

// What one side reports about one call. startCall clears it, callbacks fill it while packets move,
// and main reads it before endCall.
struct Result {
  bool secure = false;
  bool initiator = false;
  bool rsMatched = false;  // the side's own statement that a retained secret was used
  bool verified = false;
  std::string sas, algos;
  Bytes txKey, txSalt, rxKey, rxSalt;
  int tagBits = 0;
  std::vector<std::string> failures;
};

// Common face of both implementations. A side never touches the link: it queues packets in outbox,
// the link driver carries them to the peer's receive, and time reaches it through advance.
class Side {
 public:
  virtual ~Side() {}
  virtual void startCall(bool last) = 0;
  virtual void endCall() = 0;
  virtual void receive(const Bytes& packet) = 0;
  virtual void advance(int64_t nowMs) = 0;
  virtual const char* kind() const = 0;
  std::deque<Bytes> outbox;
  Result result;
};

// The object is also the engine's callback, so work done in receive, advance or startCall comes
// back into it to queue packets, set the timer and fill result. Cache and configuration outlive
// the engine, which is new for each call; this lets a later call find the secret retained from an
// earlier one.
class OursSide : public Side, public ZrtpCallback {
 public:
  OursSide(const std::string& pk, bool passive, const std::string& cipher, const std::string& auth, const Bytes& zid) {
    config_.setStandardConfig();
    config_.clear();
    config_.addAlgo(ZrtpConfigure::HashAlgorithm, "S256");
    config_.addAlgo(ZrtpConfigure::CipherAlgorithm, cipher);
    config_.addAlgo(ZrtpConfigure::PubKeyAlgorithm, pk);
    config_.addAlgo(ZrtpConfigure::SasType, "B32");
    if (auth.empty()) {
      config_.addAlgo(ZrtpConfigure::AuthLength, "HS32");
      config_.addAlgo(ZrtpConfigure::AuthLength, "HS80");
    } else {
      config_.addAlgo(ZrtpConfigure::AuthLength, auth);
    }
    config_.setPassive(passive);
    // A ZID that is not 12 bytes long, such as the empty default, gives way to the cache's own.
    zid_ = zid.size() == 12 ? zid : Bytes(cache_.getZid(), cache_.getZid() + 12);
  }
  const char* kind() const override { return "ours"; }
  void startCall(bool) override {
    result = Result();
    engine_.reset(new ZRtp(zid_.data(), this, "GNU ZRTP 4.5.0  ", &config_, false, false, &cache_));
    // A count of -1 means resending without limit, so the link driver's deadline is what ends a
    // stalled call.
    engine_->setT1Resend(-1);
    engine_->setT1ResendExtend(-1);
    engine_->setT2Resend(-1);
    engine_->startZrtpEngine();
  }
  // The SAS has to be marked verified while the engine still exists; a later call can then report
  // it as verified.
  void endCall() override {
    if (engine_ && engine_->isSecure())
      engine_->SASVerified();
    engine_.reset();
  }
  void receive(const Bytes& p) override {
    // The host's checks: whole packet, cookie, CRC.
    if (!zrtp::checkPacket(p.data(), p.size()))
      return;
    uint32_t ssrc = (uint32_t(p[8]) << 24) | (uint32_t(p[9]) << 16) | (uint32_t(p[10]) << 8) | p[11];
    Bytes copy = p;
    engine_->processZrtpMessage(copy.data() + zrtp::kHeaderLength, ssrc, copy.size() - zrtp::kHeaderLength);
  }
  void advance(int64_t now) override {
    // The time is stored before processTimeout runs, because that may call activateTimer, which
    // adds to now_. timerAt_ is cleared first too, so a timer set from inside is kept.
    now_ = now;
    if (timerAt_ >= 0 && now >= timerAt_) {
      timerAt_ = -1;
      engine_->processTimeout();
    }
  }

  // length includes four bytes for the CRC, so framePacket is given length - 4 bytes of message
  // and room for the header plus the full length.
  int32_t sendDataZRTP(const uint8_t* data, int32_t length) override {
    Bytes p(zrtp::kHeaderLength + length);
    zrtp::framePacket(seq_++, 0, data, length - 4, p.data(), p.size());
    outbox.push_back(p);
    return 1;
  }
  // There is one timer, and a new one replaces the old. Set for 50 ms at time 1000, it fires at
  // the first advance that reaches 1050.
  int32_t activateTimer(int32_t ms) override {
    timerAt_ = now_ + ms;
    return 1;
  }
  int32_t cancelTimer() override {
    timerAt_ = -1;
    return 1;
  }
  void sendInfo(GnuZrtpCodes::MessageSeverity s, int32_t code) override {
    if (s == GnuZrtpCodes::Info && code == GnuZrtpCodes::InfoRSMatchFound)
      result.rsMatched = true;
  }
  // Handles one direction per call. Each side sends with the key of its own role and receives with
  // the other's: for a responder, ForSender gives true == false, which picks keyResponder, and
  // ForReceiver gives false == false, which picks keyInitiator. Lengths come in bits, so 128
  // becomes 16 bytes.
  bool srtpSecretsReady(SrtpSecret_t* s, EnableSecurity part) override {
    bool init = s->role == Initiator;
    const uint8_t* key = (part == ForSender) == init ? s->keyInitiator : s->keyResponder;
    const uint8_t* salt = (part == ForSender) == init ? s->saltInitiator : s->saltResponder;
    Bytes k(key, key + s->initKeyLen / 8), sa(salt, salt + s->initSaltLen / 8);
    if (part == ForSender) {
      result.txKey = k;
      result.txSalt = sa;
    } else {
      result.rxKey = k;
      result.rxSalt = sa;
    }
    result.initiator = init;
    result.tagBits = s->srtpAuthTagLen;
    return true;
  }
  void srtpSecretsOff(EnableSecurity) override {}
  void srtpSecretsOn(std::string, std::string sas, bool verified) override {
    result.secure = true;
    result.sas = sas;
    result.verified = verified;
    result.algos = engine_->getAlgorithmsInUse();
  }
  void handleGoClear() override {}
  void zrtpNegotiationFailed(GnuZrtpCodes::MessageSeverity s, int32_t code) override {
    result.failures.push_back(std::to_string(s * 100 + code));
  }
  void zrtpNotSuppOther() override { result.failures.push_back("not-supported"); }
  void synchEnter() override {}
  void synchLeave() override {}
  void zrtpAskEnrollment(GnuZrtpCodes::InfoEnrollment) override {}
  void zrtpInformEnrollment(GnuZrtpCodes::InfoEnrollment) override {}
  void signSAS(uint8_t*) override {}
  bool checkSASSignature(uint8_t*) override { return true; }

 private:
  ZIDCacheMem cache_;
  ZrtpConfigure config_;
  Bytes zid_;
  // Declared after the cache and configuration it was given pointers to, so it is destroyed before
  // them.
  std::unique_ptr<ZRtp> engine_;
  uint16_t seq_ = 1;
  int64_t now_ = 0;
  int64_t timerAt_ = -1;
};

// The library calls back through static functions, which get this object as client data. The ZID
// cache is an in-memory database owned by the side, so retained secrets last from call to call but
// not beyond the process.
class BzrtpSide : public Side {
 public:
  BzrtpSide(const std::string& pk, const std::string& cipher, const std::string& auth, const char* self,
            const char* peer)
      : self_(self), peer_(peer) {
    pk_ = pk == "DH3k" ? ZRTP_KEYAGREEMENT_DH3k : ZRTP_KEYAGREEMENT_EC25;
    cipher_ = cipher == "AES3" ? ZRTP_CIPHER_AES3 : ZRTP_CIPHER_AES1;
    if (auth == "HS32")
      auth_ = {ZRTP_AUTHTAG_HS32};
    else if (auth == "HS80")
      auth_ = {ZRTP_AUTHTAG_HS80};
    sqlite3_open(":memory:", &db_);
    bzrtp_initCache_lock(db_, nullptr);
  }
  ~BzrtpSide() override {
    // The context was given db_, so it has to go before the database is closed.
    endCall();
    sqlite3_close(db_);
  }
  const char* kind() const override { return "bzrtp"; }
  void startCall(bool) override {
    result = Result();
    ctx_ = bzrtp_createBzrtpContext();
    bzrtpCallbacks_t cbs;
    std::memset(&cbs, 0, sizeof(cbs));
    cbs.bzrtp_sendData = &BzrtpSide::sendData;
    cbs.bzrtp_srtpSecretsAvailable = &BzrtpSide::secretsAvailable;
    cbs.bzrtp_startSrtpSession = &BzrtpSide::startSrtp;
    bzrtp_setCallbacks(ctx_, &cbs);
    bzrtp_setZIDCache_lock(ctx_, db_, self_, peer_, nullptr);
    bzrtp_initBzrtpContext(ctx_, kSsrc);
    // Client data is attached to the channel named by kSsrc, so it follows the init call for that
    // channel. The engine starts last, when callbacks, cache and algorithm lists are set.
    bzrtp_setClientData(ctx_, kSsrc, this);
    uint8_t hash[] = {ZRTP_HASH_S256}, cipher[] = {cipher_}, ka[] = {pk_}, sas[] = {ZRTP_SAS_B32};
    bzrtp_setSupportedCryptoTypes(ctx_, ZRTP_HASH_TYPE, hash, 1);
    bzrtp_setSupportedCryptoTypes(ctx_, ZRTP_CIPHERBLOCK_TYPE, cipher, 1);
    bzrtp_setSupportedCryptoTypes(ctx_, ZRTP_KEYAGREEMENT_TYPE, ka, 1);
    bzrtp_setSupportedCryptoTypes(ctx_, ZRTP_SAS_TYPE, sas, 1);
    bzrtp_setSupportedCryptoTypes(ctx_, ZRTP_AUTHTAG_TYPE, auth_.data(), uint8_t(auth_.size()));
    bzrtp_startChannelEngine(ctx_, kSsrc);
  }
  // The null check makes a second call harmless, which the destructor relies on after main has
  // already ended the call.
  void endCall() override {
    if (!ctx_)
      return;
    if (result.secure)
      bzrtp_SASVerified(ctx_);
    bzrtp_destroyBzrtpContext(ctx_, kSsrc);
    ctx_ = nullptr;
  }
  void receive(const Bytes& p) override {
    Bytes copy = p;
    bzrtp_processMessage(ctx_, kSsrc, copy.data(), static_cast<uint16_t>(copy.size()));
  }
  void advance(int64_t now) override { bzrtp_iterate(ctx_, kSsrc, static_cast<uint64_t>(now)); }

 private:
  static constexpr uint32_t kSsrc = 0x0BADCAFE;

  static int sendData(void* client, const uint8_t* packet, uint16_t length) {
    static_cast<BzrtpSide*>(client)->outbox.emplace_back(packet, packet + length);
    return 0;
  }
  static int secretsAvailable(void* client, const bzrtpSrtpSecrets_t* s, uint8_t part) {
    Result& r = static_cast<BzrtpSide*>(client)->result;
    r.tagBits = s->authTagAlgo == ZRTP_AUTHTAG_HS80 ? 80 : 32;
    // part is a bit mask, so one callback can deliver either direction or both. Self keys are for
    // sending, peer keys for receiving.
    if (part & ZRTP_SRTP_SECRETS_FOR_SENDER) {
      r.txKey.assign(s->selfSrtpKey, s->selfSrtpKey + s->selfSrtpKeyLength);
      r.txSalt.assign(s->selfSrtpSalt, s->selfSrtpSalt + s->selfSrtpSaltLength);
    }
    if (part & ZRTP_SRTP_SECRETS_FOR_RECEIVER) {
      r.rxKey.assign(s->peerSrtpKey, s->peerSrtpKey + s->peerSrtpKeyLength);
      r.rxSalt.assign(s->peerSrtpSalt, s->peerSrtpSalt + s->peerSrtpSaltLength);
    }
    return 0;
  }
  static int startSrtp(void* client, const bzrtpSrtpSecrets_t* s, int32_t verified) {
    BzrtpSide* self = static_cast<BzrtpSide*>(client);
    Result& r = self->result;
    r.secure = true;
    r.sas = s->sas ? s->sas : "";
    r.verified = verified != 0;
    // bzrtp reports a verified SAS only when the retained secret of the
    // earlier, verified call matched.
    r.rsMatched = verified != 0 && !s->cacheMismatch;
    // The role is not taken from the callback's data; settleRoles fills it in from the peer when
    // that is our engine.
    r.initiator = false;
    if (s->cacheMismatch)
      r.failures.push_back("cache-mismatch");
    r.algos = std::string(s->keyAgreementAlgo == ZRTP_KEYAGREEMENT_DH3k ? "DH3k" : "EC25");
    return 0;
  }

  const char* self_;
  const char* peer_;
  uint8_t pk_;
  uint8_t cipher_;
  std::vector<uint8_t> auth_ = {ZRTP_AUTHTAG_HS32, ZRTP_AUTHTAG_HS80};
  sqlite3* db_ = nullptr;
  bzrtpContext_t* ctx_ = nullptr;
};

struct Options {
  std::string a = "ours", b = "ours", link = "mem", pk = "EC25", pcap, cipher = "AES1", auth,
              roles = "a-initiates";
  Bytes zidA, zidB;
  // With two calls, the second can match the secret retained from the first.
  int calls = 2;
};

std::unique_ptr<Side> makeSide(const std::string& kind, const Options& o, bool passive, const Bytes& zid,
                               const char* self, const char* peer) {
  if (kind == "ours")
    return std::unique_ptr<Side>(new OursSide(o.pk, passive, o.cipher, o.auth, zid));
  if (kind == "bzrtp")
    return std::unique_ptr<Side>(new BzrtpSide(o.pk, o.cipher, o.auth, self, peer));
  return nullptr;
}

// Needs 24 characters and reads them in pairs: 4a0f at the start gives the bytes 0x4a and 0x0f. On
// failure out may be partly filled, and main exits.
bool parseZid(const std::string& hex, Bytes* out) {
  if (hex.size() != 24)
    return false;
  out->clear();
  for (size_t i = 0; i < 24; i += 2) {
    unsigned v;
    if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1)
      return false;
    out->push_back(uint8_t(v));
  }
  return true;
}

// Our role is only known to our engine; bzrtp's is implied by its peer.
void settleRoles(Side& a, Side& b) {
  if (std::string(a.kind()) == "ours")
    b.result.initiator = !a.result.initiator;
  else if (std::string(b.kind()) == "ours")
    a.result.initiator = !b.result.initiator;
}

// Carries packets in virtual time. Each delivery may queue an answer, so both outboxes are drained
// before the clock moves on by 10 ms, which lets resend timers fire. The limit is 30000 virtual
// ms, and clock is the caller's, so time goes on from one call to the next.
bool runMem(Side& a, Side& b, PcapWriter& pcap, int64_t& clock) {
  int64_t deadline = clock + 30000;
  while (clock < deadline) {
    bool moved = false;
    while (!a.outbox.empty() || !b.outbox.empty()) {
      moved = true;
      if (!a.outbox.empty()) {
        Bytes p = a.outbox.front();
        a.outbox.pop_front();
        pcap.write(5004, 5006, p, clock);
        b.receive(p);
      }
      if (!b.outbox.empty()) {
        Bytes p = b.outbox.front();
        b.outbox.pop_front();
        pcap.write(5006, 5004, p, clock);
        a.receive(p);
      }
    }
    // Success needs both sides secure and a round with nothing to deliver; a round that moved
    // packets is followed by at least one more tick.
    if (a.result.secure && b.result.secure && !moved)
      return true;
    clock += 10;
    a.advance(clock);
    b.advance(clock);
  }
  return false;
}

int udpSocket(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // several people test on this machine: take a free port
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    return -1;
  // Binding to port 0 lets the system choose, and getsockname tells which port it took.
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

bool runUdp(Side& a, Side& b, PcapWriter& pcap, int64_t& clock) {
  uint16_t pa = 0, pb = 0;
  int fa = udpSocket(&pa), fb = udpSocket(&pb);
  if (fa < 0 || fb < 0)
    return false;
  std::printf("udp ports a=%u b=%u\n", pa, pb);
  auto start = std::chrono::steady_clock::now();
  // Adds the real time since start to the clock handed in, so the sides see time go on from the
  // last call. clock must stay unchanged until the loop ends, or the time would be counted twice.
  auto elapsed = [&] {
    return clock + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                       .count();
  };
  auto sendTo = [](int fd, uint16_t port, const Bytes& p) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  };
  bool ok = false;
  int64_t startMs = elapsed();
  // Counts polls of 5 ms without a packet while both sides are secure with empty outboxes. The
  // 21st ends the run, after some 105 ms of quiet, which leaves time for late packets; an arriving
  // packet sets it back to zero.
  int quietRounds = 0;
  while (elapsed() - startMs < 15000) {
    while (!a.outbox.empty()) {
      pcap.write(pa, pb, a.outbox.front(), elapsed());
      sendTo(fa, pb, a.outbox.front());
      a.outbox.pop_front();
    }
    while (!b.outbox.empty()) {
      pcap.write(pb, pa, b.outbox.front(), elapsed());
      sendTo(fb, pa, b.outbox.front());
      b.outbox.pop_front();
    }
    pollfd fds[2] = {{fa, POLLIN, 0}, {fb, POLLIN, 0}};
    int n = poll(fds, 2, 5);
    uint8_t buf[3000];
    if (n > 0) {
      quietRounds = 0;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents & POLLIN) {
          ssize_t got = recv(fds[i].fd, buf, sizeof(buf), 0);
          if (got > 0)
            (i == 0 ? a : b).receive(Bytes(buf, buf + got));
        }
      }
    } else if (a.result.secure && b.result.secure && a.outbox.empty() && b.outbox.empty() && ++quietRounds > 20) {
      ok = true;
      break;
    }
    a.advance(elapsed());
    b.advance(elapsed());
  }
  clock = elapsed();
  close(fa);
  close(fb);
  return ok;
}

}  // namespace

// Exit status 0 means that every call passed, 1 that at least one failed, and 2 that the options
// were wrong or the capture file could not be opened.
int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i past the value it takes. After the last argument it gives an empty string, which
    // turns --calls into 0 and so into an error, while an empty --auth or --pcap counts as not
    // given.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (arg == "--a") o.a = value();
    else if (arg == "--b") o.b = value();
    else if (arg == "--link") o.link = value();
    else if (arg == "--pk") o.pk = value();
    else if (arg == "--calls") o.calls = std::atoi(value().c_str());
    else if (arg == "--pcap") o.pcap = value();
    else if (arg == "--cipher") o.cipher = value();
    else if (arg == "--auth") o.auth = value();
    else if (arg == "--roles") o.roles = value();
    else if (arg == "--zid-a") {
      if (!parseZid(value(), &o.zidA)) {
        std::fprintf(stderr, "a ZID is 24 hex digits\n");
        return 2;
      }
    } else if (arg == "--zid-b") {
      if (!parseZid(value(), &o.zidB)) {
        std::fprintf(stderr, "a ZID is 24 hex digits\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  if ((o.pk != "EC25" && o.pk != "DH3k") || (o.link != "mem" && o.link != "udp") || o.calls < 1 ||
      (o.cipher != "AES1" && o.cipher != "AES3") || (!o.auth.empty() && o.auth != "HS32" && o.auth != "HS80") ||
      (o.roles != "a-initiates" && o.roles != "both-active" && o.roles != "b-initiates")) {
    std::fprintf(stderr, "bad options\n");
    return 2;
  }
  std::unique_ptr<Side> a =
      makeSide(o.a, o, o.roles == "b-initiates", o.zidA, "sip:a@corvane.test", "sip:b@corvane.test");
  std::unique_ptr<Side> b =
      makeSide(o.b, o, o.roles == "a-initiates", o.zidB, "sip:b@corvane.test", "sip:a@corvane.test");
  if (!a || !b) {
    std::fprintf(stderr, "sides are ours or bzrtp\n");
    return 2;
  }
  PcapWriter pcap;
  if (!o.pcap.empty() && !pcap.open(o.pcap)) {
    std::fprintf(stderr, "cannot write %s\n", o.pcap.c_str());
    return 2;
  }
  int64_t clock = 0;
  bool allOk = true;
  for (int call = 1; call <= o.calls; ++call) {
    a->startCall(call == o.calls);
    b->startCall(call == o.calls);
    bool done = o.link == "mem" ? runMem(*a, *b, pcap, clock) : runUdp(*a, *b, pcap, clock);
    settleRoles(*a, *b);
    for (Side* s : {a.get(), b.get()}) {
      const Result& r = s->result;
      std::string fails;
      for (const auto& f : r.failures)
        fails += (fails.empty() ? "" : ",") + f;
      std::printf("call=%d side=%s impl=%s secure=%d role=%s sas=%s rs_match=%d verified=%d algos=%s failures=%s\n",
                  call, s == a.get() ? "a" : "b", s->kind(), r.secure, r.initiator ? "initiator" : "responder",
                  r.sas.c_str(), r.rsMatched, r.verified, r.algos.c_str(), fails.empty() ? "none" : fails.c_str());
    }
    const Result& ra = a->result;
    const Result& rb = b->result;
    // Each side's sending key and salt must equal the other's receiving ones, and the two
    // directions must use different keys. Sizes are checked too: a 14-byte salt, and 32 key bytes
    // for AES3 or 16 for AES1.
    bool keys = !ra.txKey.empty() && ra.txKey == rb.rxKey && ra.txSalt == rb.rxSalt && rb.txKey == ra.rxKey &&
                rb.txSalt == ra.rxSalt && ra.txKey != ra.rxKey && ra.txSalt.size() == 14 &&
                ra.txKey.size() == (o.cipher == "AES3" ? 32u : 16u);
    // done is false when the link driver ran out of time, even if both sides got their keys. A B32
    // SAS has four characters.
    bool ok = done && ra.secure && rb.secure && ra.sas.size() == 4 && ra.sas == rb.sas && keys;
    std::printf("call=%d verdict=%s sas_equal=%d keys_equal=%d key_bits=%zu tag_bits=%d\n", call,
                ok ? "ok" : "FAIL", ra.sas == rb.sas, keys, ra.txKey.size() * 8, ra.tagBits);
    allOk = allOk && ok;
    a->endCall();
    b->endCall();
  }
  return allOk ? 0 : 1;
}
