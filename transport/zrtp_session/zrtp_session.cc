/*
 * Drives one ZRTP key agreement and gates media on its outcome. The engine never touches the
 * session directly: it calls a receiver object, which frames its messages, runs its timer as a
 * thread message, installs each direction's keys and moves the state. Incoming packets split by
 * first byte, ZRTP going to the engine and media to the SRTP tables once the state is secure. The
 * signalled hello hash may arrive before or after the peer's Hello, so both arrivals compare the
 * two. A reported failure blocks a later secure report.
 */
#include "transport/zrtp_session/zrtp_session.h"

#include <cstring>

#include "ZIDCacheMem.h"
#include "base/helpers.h"
#include "base/logging.h"
#include "base/threadcheck.h"
#include "base/bytereader.h"
#include "transport/packet_mux/rtp_mux.h"
#include "transport/zrtp_session/sas_emoji.h"
#include "zrtp/ZRtp.h"
#include "zrtp/ZrtpCallback.h"
#include "zrtp/ZrtpConfigure.h"
#include "zrtp/ZrtpPacket.h"

namespace voip {
namespace {

// The client identifier our Hello carries (16 characters).
const char kClientId[] = "GNU ZRTP 4.5.0  ";
// Packets this short cannot be RTP or RTCP with an SSRC.
constexpr size_t kMinMediaLength = 12;

#ifdef CORVANE_ZRTP_KEY_EXPORT
// A function-local static, built on first use. Returning a reference lets the setter replace the
// same hook that the key callback reads.
std::function<void(ZrtpSession*, const ZrtpSession::ExportedKeys&)>& keyExportHook() {
  static std::function<void(ZrtpSession*, const ZrtpSession::ExportedKeys&)> hook;
  return hook;
}
#endif

// The SSRC at `offset`; 0 when the packet is too short (callers checked it).
uint32_t readSsrc(const uint8_t* packet, size_t length, size_t offset) {
  talk_base::ByteReader r(packet, length);
  uint32_t ssrc = 0;
  if (!r.Skip(offset) || !r.ReadUInt32(&ssrc))
    return 0;
  return ssrc;
}

}  // namespace

const char ZrtpSession::kPeerNotSupportZrtp[] = "__peer_not_support_zrtp__";

// What the engine calls back; everything runs on the session's thread.
class ZrtpSession::CallbackReceiver : public ZrtpCallback {
 public:
  explicit CallbackReceiver(ZrtpSession* session) : s_(session) {}

  int32_t sendDataZRTP(const uint8_t* data, int32_t length) override {
    if (length < int32_t(zrtp::kCrcLength))
      return 0;
    // The engine's length counts the CRC, but the framer is given only the message before it. The
    // sequence number moves on only after successful framing, and wraps from 65535 to 0.
    size_t n = zrtp::framePacket(s_->sequence_, 0, data, size_t(length) - zrtp::kCrcLength, s_->zrtpBuffer_,
                                 sizeof(s_->zrtpBuffer_));
    if (n == 0)
      return 0;
    s_->sequence_ = static_cast<uint16_t>(s_->sequence_ + 1);
    s_->SignalSendZrtpPacket(s_->zrtpBuffer_, n);
    return 1;
  }
  int32_t activateTimer(int32_t ms) override {
    // Clearing first keeps at most one timer message pending, so a restarted timer cannot also
    // fire at its old time.
    s_->thread_.Clear(s_, kMsgTimer);
    s_->thread_.PostDelayed(ms, s_, kMsgTimer);
    return 1;
  }
  int32_t cancelTimer() override {
    s_->thread_.Clear(s_, kMsgTimer);
    return 1;
  }
  void sendInfo(GnuZrtpCodes::MessageSeverity severity, int32_t subCode) override {
    if (severity == GnuZrtpCodes::Info && subCode == GnuZrtpCodes::InfoHelloReceived)
      s_->CheckPeerHelloHash();
    else if (severity == GnuZrtpCodes::Severe)
      s_->ReportFailure(kZrtpError, kCodeSevereBase + subCode);
  }
  // Runs once for each direction. An initiator's sender part gives true == true and takes the
  // initiator key; its receiver part gives false == true and takes the responder key. A responder
  // gets the reverse, so both ends agree on each direction. Installing keys does not open the
  // media path; that waits for srtpSecretsOn.
  bool srtpSecretsReady(SrtpSecret_t* secrets, EnableSecurity part) override {
    bool sender = part == ForSender;
    bool initiator = secrets->role == Initiator;
    // Each side sends under its own role's key and receives under the other's.
    bool useInitiator = sender == initiator;
    const uint8_t* key = useInitiator ? secrets->keyInitiator : secrets->keyResponder;
    const uint8_t* salt = useInitiator ? secrets->saltInitiator : secrets->saltResponder;
    // The engine gives lengths in bits and the contexts take bytes: a 128-bit key becomes 16, an
    // 80-bit tag 10.
    int32_t keyLength = (useInitiator ? secrets->initKeyLen : secrets->respKeyLen) / 8;
    int32_t saltLength = (useInitiator ? secrets->initSaltLen : secrets->respSaltLen) / 8;
    int32_t ealg = secrets->symEncAlgorithm == Aes ? SrtpEncryptionAESCM : SrtpEncryptionTWOCM;
    bool sha1 = secrets->authAlgorithm == Sha1;
    int32_t aalg = sha1 ? SrtpAuthenticationSha1Hmac : SrtpAuthenticationSkeinHmac;
    int32_t authKeyLength = sha1 ? 20 : 32;
    int32_t tagLength = secrets->srtpAuthTagLen / 8;
    std::unique_ptr<CryptoContext> rtp(new CryptoContext(0, 0, 0, ealg, aalg, key, keyLength, salt, saltLength,
                                                         keyLength, authKeyLength, saltLength, tagLength));
    std::unique_ptr<CryptoContextCtrl> rtcp(new CryptoContextCtrl(0, ealg, aalg, key, keyLength, salt, saltLength,
                                                                  keyLength, authKeyLength, saltLength, tagLength));
    (sender ? s_->outgoing_ : s_->incoming_).setTemplates(std::move(rtp), std::move(rtcp));
#ifdef CORVANE_ZRTP_KEY_EXPORT
    if (keyExportHook()) {
      ExportedKeys k;
      k.sender = sender;
      k.key.assign(key, key + keyLength);
      k.salt.assign(salt, salt + saltLength);
      k.tagLength = tagLength;
      keyExportHook()(s_, k);
    }
#endif
    return true;
  }
  void srtpSecretsOff(EnableSecurity) override {}
  // A failure or "not supported" already reported wins over a late success. The stored state is
  // kZrtpSecure even without a signalled hash; only the reported value differs. reported_ stays
  // false here, so a later failure can still be reported.
  void srtpSecretsOn(std::string /*cipher*/, std::string sas, bool /*verified*/) override {
    if (s_->reported_)
      return;
    s_->state_ = kZrtpSecure;
    s_->sas_ = sas;
    s_->Report(s_->peerHelloHash_.empty() ? kZrtpSecureNoHash : kZrtpSecure, 0);
  }
  void handleGoClear() override {}
  void zrtpNegotiationFailed(GnuZrtpCodes::MessageSeverity severity, int32_t subCode) override {
    s_->ReportFailure(kZrtpError, int(severity) * 100 + subCode);
  }
  void zrtpNotSuppOther() override { s_->ReportFailure(kZrtpNotSupported, 0); }
  void synchEnter() override {}
  void synchLeave() override {}
  void zrtpAskEnrollment(GnuZrtpCodes::InfoEnrollment) override {}
  void zrtpInformEnrollment(GnuZrtpCodes::InfoEnrollment) override {}
  void signSAS(uint8_t*) override {}
  bool checkSASSignature(uint8_t*) override { return true; }

 private:
  // Not owned. The session outlives this receiver and destroys the engine that calls it first.
  ZrtpSession* s_;
};

ZrtpSession::ZrtpSession(talk_base::Thread& thread, const ZrtpConfigure* config, ZIDCache* cache)
    : thread_(thread), callback_(new CallbackReceiver(this)) {
  uint8_t random[2];
  talk_base::BufferFillRandom(random, sizeof(random));
  // Masking off the top bit starts the sequence in 0..32767: bytes 0xFF, 0x01 give 0x7F01, or
  // 32513.
  sequence_ = static_cast<uint16_t>(((random[0] << 8) | random[1]) & 0x7FFF);
  ZrtpConfigure standard;
  standard.setStandardConfig();
  ZIDCache* zids = cache ? cache : getZidCacheInstance();
  uint8_t zid[IDENTIFIER_LEN];
  std::memcpy(zid, zids->getZid(), sizeof(zid));
  // A local copy, so the engine is never handed the caller's const object.
  ZrtpConfigure chosen = config ? *config : standard;
  engine_.reset(new ZRtp(zid, callback_.get(), kClientId, &chosen, false, false, cache));
  // Hello and the commit phase are repeated for as long as the call lasts.
  engine_->setT1Resend(-1);
  engine_->setT1ResendExtend(-1);
  engine_->setT2Resend(-1);
}

ZrtpSession::~ZrtpSession() {
  // Set first so that nothing the engine calls back while being destroyed is reported. The engine
  // goes before the receiver it points to, and the timer is cleared last, catching anything posted
  // on the way.
  reported_ = true;
  engine_.reset();
  callback_.reset();
  incoming_.clear();
  outgoing_.clear();
  SignalSendZrtpPacket.disconnect_all();
  SignalZrtpEvent.disconnect_all();
  thread_.Clear(this, kMsgTimer);
}

void ZrtpSession::CheckThread() const { KIT_RUN_ON(&thread_); }

std::string ZrtpSession::GetHelloHash() {
  CheckThread();
  return engine_->getHelloHash(0);
}

// Leaves state_ and reported_ alone, which is what lets the secure report be repeated.
void ZrtpSession::Report(ZrtpState state, int code) { SignalZrtpEvent(state, code); }

void ZrtpSession::ReportFailure(ZrtpState state, int code) {
  state_ = state;
  if (reported_)
    return;
  reported_ = true;
  LOG(LS_INFO) << "zrtp: state " << state << " code " << code;
  Report(state, code);
}

void ZrtpSession::SetPeerHelloHash(const std::string& hash) {
  CheckThread();
  if (!peerHelloHash_.empty())
    return;
  if (hash.empty()) {
    // The marker makes the stored hash non-empty, so a later call with a real hash is ignored.
    peerHelloHash_ = kPeerNotSupportZrtp;
    state_ = kZrtpNotSupported;
    if (!reported_)
      Report(kZrtpNotSupported, kCodeNoHelloHash);
    reported_ = true;
    engine_->stopZrtp();
    return;
  }
  peerHelloHash_ = hash;
  std::string inBand = engine_->getPeerHelloHash();
  if (inBand.empty())
    return;  // checked when the peer's Hello arrives
  // Keys were already in force without a signalled hash. The match upgrades the earlier
  // kZrtpSecureNoHash report to kZrtpSecure, with no new agreement.
  if (state_ == kZrtpSecure && inBand == hash) {
    Report(kZrtpSecure, 0);
    return;
  }
  if (started_ && inBand != hash)
    RestartAgreement();
}

// The agreement so far ran with someone whose Hello is not the one the peer
// announced: start again; the new Hello is checked when it comes.
void ZrtpSession::RestartAgreement() {
  // OnConnectionChanged returns early unless the state is negotiating and started_ is false, so
  // both are reset before it is called. The saved flag stands in for "connected". The signalled
  // hash is kept for checking the next Hello.
  bool wasStarted = started_;
  engine_->stopZrtp();
  incoming_.clear();
  outgoing_.clear();
  sas_.clear();
  state_ = kZrtpNegotiating;
  started_ = false;
  OnConnectionChanged(wasStarted);
}

// Either hash may still be missing when a Hello arrives. That is not a failure: SetPeerHelloHash
// makes the comparison once signalling brings its hash.
void ZrtpSession::CheckPeerHelloHash() {
  std::string inBand = engine_->getPeerHelloHash();
  if (inBand.empty() || peerHelloHash_.empty() || inBand == peerHelloHash_)
    return;
  ReportFailure(kZrtpError, kCodeHelloHashMismatch);
  // Nothing more is accepted from this path; stop repeating our messages.
  engine_->stopZrtp();
}

void ZrtpSession::OnConnectionChanged(bool connected) {
  CheckThread();
  if (state_ != kZrtpNegotiating || !engine_ || started_ || !connected)
    return;
  // Set before the engine starts, so callbacks made during the start already see it. It stays set
  // when the path drops, so a reconnect does not start the engine again.
  started_ = true;
  engine_->startZrtpEngine();
}

bool ZrtpSession::ProcessOutgoingPacket(uint8_t* packet, size_t length, size_t* new_length, size_t capacity) {
  CheckThread();
  if (state_ == kZrtpNotSupported) {
    *new_length = length;
    return true;
  }
  // Twelve bytes cover the type byte and either SSRC position, since the RTP one fills bytes 8 to
  // 11. Capacity is compared only with the present length; room for the tag is left to protect(),
  // whose failure also counts as a drop. new_length is not written on this path.
  if (state_ != kZrtpSecure || length < kMinMediaLength || capacity < length) {
    ++stats_.outgoingDropped;
    return false;
  }
  bool rtcp = pcap::RtpMux::PaketTypeFromByte1(packet[1], nullptr);
  // RTCP carries the sender's SSRC at byte 4, RTP at byte 8.
  uint32_t ssrc = readSsrc(packet, length, rtcp ? 4 : 8);
  SrtpResult result = outgoing_.protect(rtcp, ssrc, packet, length, capacity, new_length);
  if (result != SrtpResult::kOk) {
    ++stats_.outgoingDropped;
    return false;
  }
  return true;
}

// Returns false even for an accepted packet, because it is consumed here and must not be delivered
// as media.
bool ZrtpSession::HandleZrtpPacket(uint8_t* packet, size_t length) {
  if (length < zrtp::kMinPacketLength || !zrtp::checkPacket(packet, length)) {
    ++stats_.zrtpRejected;
    return false;
  }
  ++stats_.zrtpAccepted;
  zrtpReceived_ = true;
  uint32_t ssrc = readSsrc(packet, length, 8);
  // The engine may call back from inside this call, so the state can differ once it returns.
  engine_->processZrtpMessage(packet + zrtp::kHeaderLength, ssrc, length - zrtp::kHeaderLength);
  return false;
}

void ZrtpSession::CountIncoming(SrtpResult result) {
  switch (result) {
    case SrtpResult::kOk: break;
    case SrtpResult::kMalformed: ++stats_.incomingMalformed; break;
    case SrtpResult::kReplayed: ++stats_.incomingReplayed; break;
    case SrtpResult::kAuthFailed: ++stats_.incomingAuthFailed; break;
    // Shares the no-keys counter; there is no separate one for lack of room.
    case SrtpResult::kNoRoom:
    case SrtpResult::kNoKeys: ++stats_.incomingNoKeys; break;
  }
}

bool ZrtpSession::ProcessIncomingPacket(uint8_t* packet, size_t length, size_t* new_length) {
  CheckThread();
  if (state_ == kZrtpNotSupported) {
    *new_length = length;
    return true;
  }
  // The length test must precede the read of packet[0]. After an error, ZRTP packets are dropped
  // here too, so the engine gets no more input.
  if (state_ == kZrtpError || !started_ || length == 0) {
    ++stats_.incomingNotSecure;
    return false;
  }
  // ZRTP starts with 0x10, giving 1; RTP and RTCP version 2 start at 0x80, giving 8 to 11. This
  // comes before the secure check because these packets are what make the session secure.
  if ((packet[0] >> 4) == 1)
    return HandleZrtpPacket(packet, length);
  if (state_ != kZrtpSecure) {
    ++stats_.incomingNotSecure;
    return false;
  }
  if (length < kMinMediaLength) {
    ++stats_.incomingMalformed;
    return false;
  }
  bool rtcp = pcap::RtpMux::PaketTypeFromByte1(packet[1], nullptr);
  uint32_t ssrc = readSsrc(packet, length, rtcp ? 4 : 8);
  SrtpResult result = incoming_.unprotect(rtcp, ssrc, packet, length, new_length);
  CountIncoming(result);
  return result == SrtpResult::kOk;
}

std::string ZrtpSession::GetSAS() {
  CheckThread();
  return SasToEmoji(sas_);
}

void ZrtpSession::OnMessage(talk_base::Message* msg) {
  CheckThread();
  // Each message is a single shot; the engine asks for the next wait through activateTimer.
  if (msg->message_id == kMsgTimer && engine_)
    engine_->processTimeout();
}

void ZrtpSession::ZrtpSession_DestroyStaticObjects() { destroyZidCacheInstance(); }

#ifdef CORVANE_ZRTP_KEY_EXPORT
// The hook is shared by every session in the process, which is why it receives the session
// pointer. An empty function turns the export off.
void ZrtpSession::SetKeyExportHookForTesting(std::function<void(ZrtpSession*, const ExportedKeys&)> hook) {
  keyExportHook() = std::move(hook);
}
#endif

}  // namespace voip
