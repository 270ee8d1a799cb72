// Two peers, each on its own "network" thread with its own UDP socket on
// loopback, agree keys with ZRTP and pump RTP and RTCP both ways through
// their sessions, the way two peer transports would.
//
//   zrtp_pair [--b ours|bzrtp] [--b-sender session|libsrtp2] [--packets N]
//             [--port-a P] [--port-b P] [--keys-out FILE]
//             [--cipher AES1|AES3] [--auth HS32|HS80] [--attacks]
//
// Side a is always our ZrtpSession. Side b is our session too, or libbzrtp
// with libsrtp2 doing its SRTP. With --b-sender libsrtp2 side b's session
// agrees the keys but its media is protected by libsrtp2 under the exported
// key, so our side a unprotects what an independent SRTP wrote.
// --attacks: side b also sends damaged, replayed, wrong-key and forged-SSRC
// packets to side a; side a, once its main stream wrapped, sends on 20 more
// SSRCs so its main stream's outgoing context is evicted and made again.
//
// Prints one line per side, one per check; --keys-out writes the master
// keys (test builds only: this tool links the session's key-export hook).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern "C" {
#include <bzrtp/bzrtp.h>
}
#include <sqlite3.h>

#include "ZIDCacheMem.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "libsrtp_oracle.h"
#include "media_pattern.h"
#include "net/asyncsockets.h"
#include "transport/zrtp_session/sas_emoji.h"
#include "transport/zrtp_session/zrtp_session.h"
#include "zrtp/ZrtpConfigure.h"

namespace {

using Bytes = std::vector<uint8_t>;
using voip::ZrtpSession;

struct Options {
  std::string b = "ours", bSender = "session", keysOut, cipher = "AES1", auth = "HS32";
  // Each side's two streams share this number: 70000 gives 35000 packets per stream, well past
  // side a's sequence wrap after 12000 and side b's after 20000.
  int packets = 70000;
  // Port 0 lets the system pick a free port; main prints the ports actually bound.
  int portA = 0, portB = 0;
  bool attacks = false;
};

// Runs a function on a kit thread and waits for it.
class Runner : public talk_base::MessageHandler {
 public:
  struct Call : talk_base::MessageData {
    std::function<void()> fn;
  };
  void run(talk_base::Thread& t, std::function<void()> fn) {
    Call c;
    c.fn = std::move(fn);
    // Send returns only after OnMessage has run on the other thread, so the call can live on this
    // stack and callers may capture their locals by reference.
    t.Send(this, 0, &c);
  }
  void OnMessage(talk_base::Message* msg) override { static_cast<Call*>(msg->pdata)->fn(); }
};

// The exported keys, by session (the hook runs on the sessions' threads).
struct KeyBook {
  std::mutex lock;
  // The inner key is the direction: true for the keys a session sends with, false for those it
  // receives with. The session pointer only serves as a lookup key here.
  std::map<const ZrtpSession*, std::map<bool, ZrtpSession::ExportedKeys>> keys;
} g_keys;

struct Keys {
  Bytes key, salt;
  int tag = 0;
};

class Endpoint {
 public:
  virtual ~Endpoint() = default;
  // Side::setup fills this in before any agreement starts; endpoints call it to put their ZRTP
  // messages on the side's socket.
  std::function<void(const uint8_t*, size_t)> sendZrtp;
  virtual std::string helloHash() = 0;
  virtual void setPeerHelloHash(const std::string& h) = 0;
  virtual void connected() = 0;
  virtual void tick() {}
  virtual bool secure() = 0;
  virtual std::string sas() = 0;  // as emoji
  virtual Keys txKeys() = 0;
  // In place; `capacity` is the room behind `p`.
  virtual bool protect(uint8_t* p, size_t length, size_t* out, size_t capacity) = 0;
  // True only when `p` now holds `*out` bytes of cleartext media. Every datagram comes through
  // here, ZRTP messages included, and a message that was only consumed by the agreement gives
  // false.
  virtual bool unprotect(uint8_t* p, size_t length, size_t* out) = 0;
  virtual std::string report() = 0;
};

class OursEndpoint : public Endpoint, public sigslot::has_slots<> {
 public:
  OursEndpoint(talk_base::Thread& t, const ZrtpConfigure& config, bool libsrtpSender)
      : session_(new ZrtpSession(t, &config, &cache_)), libsrtpSender_(libsrtpSender) {
    session_->SignalSendZrtpPacket.connect(this, &OursEndpoint::onSend);
    session_->SignalZrtpEvent.connect(this, &OursEndpoint::onEvent);
  }
  void onSend(const unsigned char* d, unsigned long n) { sendZrtp(d, n); }
  void onEvent(ZrtpSession::ZrtpState s, int code) { events_ += std::to_string(s) + "/" + std::to_string(code) + ","; }
  std::string helloHash() override { return session_->GetHelloHash(); }
  void setPeerHelloHash(const std::string& h) override { session_->SetPeerHelloHash(h); }
  void connected() override { session_->OnConnectionChanged(true); }
  bool secure() override { return session_->state() == ZrtpSession::kZrtpSecure; }
  std::string sas() override { return session_->GetSAS(); }
  // The lock is needed because the hook may be writing the other session's keys from the other
  // thread. Asking before the hook has run for this session inserts a default entry instead of
  // failing.
  Keys keys(bool sender) {
    std::lock_guard<std::mutex> l(g_keys.lock);
    const ZrtpSession::ExportedKeys& k = g_keys.keys[session_.get()][sender];
    return Keys{k.key, k.salt, k.tagLength};
  }
  Keys txKeys() override { return keys(true); }
  bool protect(uint8_t* p, size_t length, size_t* out, size_t capacity) override {
    if (!libsrtpSender_)
      return session_->ProcessOutgoingPacket(p, length, out, capacity);
    if (!secure())
      return false;
    // Built on the first packet after the session is secure, because the keys come out of the
    // agreement. Later packets reuse the context, which carries each stream's roll-over count; a
    // new one per packet would lose it at the wrap.
    if (!lib_) {
      Keys k = txKeys();
      lib_.reset(new LibSrtp(true, k.key, k.salt, k.tag));
    }
    // The length goes in and comes back through `n`: protecting in place makes the packet longer,
    // so the buffer needs the spare room that Side::sendMedia adds.
    int n = int(length);
    bool ok = lib_->protect(p, &n, media_pattern::isRtcp(p[1]));
    *out = size_t(n);
    return ok;
  }
  bool unprotect(uint8_t* p, size_t length, size_t* out) override {
    return session_->ProcessIncomingPacket(p, length, out);
  }
  std::string report() override {
    const ZrtpSession::Stats& s = session_->stats();
    char buf[400];
    std::snprintf(buf, sizeof(buf),
                  "state=%d events=%s out_dropped=%llu in_not_secure=%llu in_malformed=%llu in_replayed=%llu "
                  "in_auth_failed=%llu in_no_keys=%llu zrtp_rejected=%llu",
                  int(session_->state()), events_.empty() ? "none" : events_.c_str(),
                  (unsigned long long)s.outgoingDropped, (unsigned long long)s.incomingNotSecure,
                  (unsigned long long)s.incomingMalformed, (unsigned long long)s.incomingReplayed,
                  (unsigned long long)s.incomingAuthFailed, (unsigned long long)s.incomingNoKeys,
                  (unsigned long long)s.zrtpRejected);
    return buf;
  }

 private:
  ZIDCacheMem cache_;  // two peers in one process need two ZIDs
  // Declared after cache_, whose address it receives, so it is built later and destroyed earlier
  // than the cache.
  std::unique_ptr<ZrtpSession> session_;
  bool libsrtpSender_;
  std::unique_ptr<LibSrtp> lib_;
  std::string events_;
};

// libbzrtp agreeing the keys, libsrtp2 using them.
class BzrtpEndpoint : public Endpoint {
 public:
  // The ZID cache is an in-memory database, so no run inherits retained secrets from an earlier
  // one. Callbacks and cache are registered before the context is initialised, and the crypto
  // choices are set before connected() starts the channel.
  BzrtpEndpoint(const Options& o) {
    sqlite3_open(":memory:", &db_);
    bzrtp_initCache_lock(db_, nullptr);
    ctx_ = bzrtp_createBzrtpContext();
    bzrtpCallbacks_t cbs;
    std::memset(&cbs, 0, sizeof(cbs));
    cbs.bzrtp_sendData = &BzrtpEndpoint::sendData;
    cbs.bzrtp_srtpSecretsAvailable = &BzrtpEndpoint::secretsAvailable;
    cbs.bzrtp_startSrtpSession = &BzrtpEndpoint::startSrtp;
    bzrtp_setCallbacks(ctx_, &cbs);
    bzrtp_setZIDCache_lock(ctx_, db_, "sip:b@corvane.test", "sip:a@corvane.test", nullptr);
    bzrtp_initBzrtpContext(ctx_, kSsrc);
    bzrtp_setClientData(ctx_, kSsrc, this);
    // Hash, key agreement and SAS type are fixed; only the cipher and the tag length follow the
    // command line.
    uint8_t hash[] = {ZRTP_HASH_S256}, ka[] = {ZRTP_KEYAGREEMENT_DH3k}, sas[] = {ZRTP_SAS_B32};
    uint8_t cipher[] = {uint8_t(o.cipher == "AES3" ? ZRTP_CIPHER_AES3 : ZRTP_CIPHER_AES1)};
    uint8_t auth[] = {uint8_t(o.auth == "HS80" ? ZRTP_AUTHTAG_HS80 : ZRTP_AUTHTAG_HS32)};
    bzrtp_setSupportedCryptoTypes(ctx_, ZRTP_HASH_TYPE, hash, 1);
    bzrtp_setSupportedCryptoTypes(ctx_, ZRTP_CIPHERBLOCK_TYPE, cipher, 1);
    bzrtp_setSupportedCryptoTypes(ctx_, ZRTP_KEYAGREEMENT_TYPE, ka, 1);
    bzrtp_setSupportedCryptoTypes(ctx_, ZRTP_SAS_TYPE, sas, 1);
    bzrtp_setSupportedCryptoTypes(ctx_, ZRTP_AUTHTAG_TYPE, auth, 1);
  }
  ~BzrtpEndpoint() override {
    // The context was given db_ as its cache, so it has to go before the database is closed.
    bzrtp_destroyBzrtpContext(ctx_, kSsrc);
    sqlite3_close(db_);
  }
  std::string helloHash() override {
    // Zero-filled so that the text read back is terminated, and empty if nothing was written.
    uint8_t out[128] = {0};
    bzrtp_getSelfHelloHash(ctx_, kSsrc, out, sizeof(out));
    return reinterpret_cast<char*>(out);
  }
  void setPeerHelloHash(const std::string& h) override {
    // The library takes a pointer to non-const bytes, hence the copy. The result is kept for
    // report(); -1 there means this was not called or returned -1.
    std::string copy = h;
    hashResult_ = bzrtp_setPeerHelloHash(ctx_, kSsrc, reinterpret_cast<uint8_t*>(&copy[0]), copy.size());
  }
  void connected() override {
    bzrtp_startChannelEngine(ctx_, kSsrc);
    started_ = true;
  }
  void tick() override {
    // libbzrtp has no timer of its own and resends only when it is handed the current time, so the
    // side's 10 ms tick drives it once the channel has started.
    if (started_)
      bzrtp_iterate(ctx_, kSsrc, uint64_t(talk_base::TimeMillis64()));
  }
  bool secure() override { return secure_; }
  // Converted to emoji so that main can compare it directly with the string from our session.
  std::string sas() override { return voip::SasToEmoji(sas_); }
  Keys txKeys() override { return tx_; }
  bool protect(uint8_t* p, size_t length, size_t* out, size_t) override {
    if (!txLib_)
      return false;
    int n = int(length);
    bool ok = txLib_->protect(p, &n, media_pattern::isRtcp(p[1]));
    *out = size_t(n);
    return ok;
  }
  bool unprotect(uint8_t* p, size_t length, size_t* out) override {
    // RTP and RTCP carry version 2 in their top two bits, so their first byte has a high nibble of
    // 8 to 11; a ZRTP packet starts with nibble 1. Processing the message may call the static
    // callbacks below before it returns, and false tells onRead that there is no media to count.
    if (length > 0 && (p[0] >> 4) == 1) {
      bzrtp_processMessage(ctx_, kSsrc, p, uint16_t(length));
      return false;
    }
    if (!rxLib_)
      return false;
    int n = int(length);
    bool ok = rxLib_->unprotect(p, &n, media_pattern::isRtcp(p[1]));
    *out = size_t(n);
    return ok;
  }
  std::string report() override {
    return std::string("state=") + (secure_ ? "1" : "0") + " set_peer_hash_result=" + std::to_string(hashResult_);
  }

 private:
  static constexpr uint32_t kSsrc = 0x0BADCAFE;
  // `client` is the pointer registered with bzrtp_setClientData, which is how these static
  // callbacks get back to their object.
  static int sendData(void* client, const uint8_t* packet, uint16_t length) {
    static_cast<BzrtpEndpoint*>(client)->sendZrtp(packet, length);
    return 0;
  }
  static int secretsAvailable(void* client, const bzrtpSrtpSecrets_t* s, uint8_t part) {
    BzrtpEndpoint* self = static_cast<BzrtpEndpoint*>(client);
    // HS80 is a tag of 80 bits, 10 bytes; anything else is taken as HS32, 32 bits or 4 bytes.
    int tag = s->authTagAlgo == ZRTP_AUTHTAG_HS80 ? 10 : 4;
    // `part` is a bit mask that can name one direction or both, so the two are tested separately.
    // The key bytes are copied because the sending keys are needed again for attack() and the key
    // file.
    if (part & ZRTP_SRTP_SECRETS_FOR_SENDER) {
      self->tx_ = Keys{Bytes(s->selfSrtpKey, s->selfSrtpKey + s->selfSrtpKeyLength),
                       Bytes(s->selfSrtpSalt, s->selfSrtpSalt + s->selfSrtpSaltLength), tag};
      self->txLib_.reset(new LibSrtp(true, self->tx_.key, self->tx_.salt, tag));
    }
    if (part & ZRTP_SRTP_SECRETS_FOR_RECEIVER) {
      self->rxLib_.reset(new LibSrtp(false, Bytes(s->peerSrtpKey, s->peerSrtpKey + s->peerSrtpKeyLength),
                                     Bytes(s->peerSrtpSalt, s->peerSrtpSalt + s->peerSrtpSaltLength), tag));
    }
    return 0;
  }
  static int startSrtp(void* client, const bzrtpSrtpSecrets_t* s, int32_t) {
    BzrtpEndpoint* self = static_cast<BzrtpEndpoint*>(client);
    // Set here and not when the secrets arrive, so secure() turns true only once the library says
    // SRTP may start. A missing SAS becomes an empty string, which main does not accept as a
    // match.
    self->secure_ = true;
    self->sas_ = s->sas ? s->sas : "";
    return 0;
  }

  sqlite3* db_ = nullptr;
  bzrtpContext_t* ctx_ = nullptr;
  bool started_ = false, secure_ = false;
  int hashResult_ = -1;
  std::string sas_;
  Keys tx_;
  std::unique_ptr<LibSrtp> txLib_, rxLib_;
};

// One peer: its thread, socket, endpoint and media pump.
class Side : public sigslot::has_slots<>, public talk_base::MessageHandler {
 public:
  enum { kMsgTick = 1, kMsgPump };
  // After each batch the pump yields for a millisecond, so that incoming packets, ticks and the
  // calls main makes through Runner get their turn on the same thread.
  static constexpr int kBatch = 20;

  Side(char name, uint32_t ssrcBase, uint16_t seqStart) : name_(name), ssrc_(ssrcBase), seqStart_(seqStart) {
    thread.SetName("network", this);
    thread.Start();
  }
  // Stopped before the members go away, so no handler can run on a half-destroyed object.
  ~Side() override { thread.Stop(); }

  // On the thread.
  bool setup(int port, std::unique_ptr<Endpoint> e) {
    endpoint = std::move(e);
    endpoint->sendZrtp = [this](const uint8_t* d, size_t n) { sendRaw(d, n); };
    socket.reset(talk_base::AsyncUDPSocket::Create(talk_base::SocketAddress("127.0.0.1", uint16_t(port))));
    if (!socket)
      return false;
    // 8 << 20 is 8 MiB. UDP drops packets without notice when a buffer is full, and both sides
    // send in bursts, so small buffers would lose media even on loopback.
    socket->SetOption(talk_base::AsyncPacketSocket::OPT_RCVBUF, 8 << 20);
    socket->SetOption(talk_base::AsyncPacketSocket::OPT_SNDBUF, 8 << 20);
    socket->SignalReadPacket.connect(this, &Side::onRead);
    thread.PostDelayed(10, this, kMsgTick);
    return true;
  }
  // Must run on the side's thread. Pending ticks and pumps are cleared first since they use the
  // endpoint, and the endpoint goes before the socket that its sendZrtp writes to.
  void teardown() {
    thread.Clear(this);
    endpoint.reset();
    socket.reset();
  }
  void sendRaw(const uint8_t* d, size_t n) {
    if (socket)
      socket->SendTo(d, n, peer);
  }
  void onRead(talk_base::AsyncPacketSocket*, const char* data, size_t size, const talk_base::SocketAddress&) {
    if (size > 2048)
      return;
    // The incoming data is const while unprotect works in place, so it is copied; larger datagrams
    // than this buffer were turned away above.
    uint8_t buf[2048];
    std::memcpy(buf, data, size);
    size_t n = 0;
    if (!endpoint->unprotect(buf, size, &n))
      return;
    // Counts whatever the endpoint accepted, before the contents are checked, so an accepted
    // forgery shows up here and usually in `wrong` too. Main also watches this number to see when
    // traffic has stopped.
    ++delivered;
    if (!media_pattern::genuine(buf, n)) {
      ++wrong;
      return;
    }
    bool rtcp = media_pattern::isRtcp(buf[1]);
    // The SSRC sits at byte 8 of an RTP header and byte 4 of an RTCP header. The counter is read
    // from the four bytes that follow: from 12 for RTP, from 8 for RTCP.
    uint32_t ssrc = media_pattern::get32(buf + (rtcp ? 4 : 8));
    uint32_t counter = media_pattern::get32(buf + (rtcp ? 8 : 12));
    // The RTCP flag is part of the key because sendOne gives an RTCP packet the same SSRC and
    // counter as the RTP packet before it. A replay that got through would find its key present
    // and count as a duplicate.
    if (!seen.insert(std::make_tuple(rtcp, ssrc, counter)).second)
      ++duplicates;
    (rtcp ? rtcpIn : rtpIn)++;
  }

  // The total is stored before the message is posted, so the pump finds it set. With a total of 0
  // the first pump message just sets `done`.
  void startPump(int total) {
    total_ = total;
    thread.Post(this, kMsgPump);
  }

  void OnMessage(talk_base::Message* msg) override {
    if (msg->message_id == kMsgTick) {
      if (endpoint)
        endpoint->tick();
      // Each tick posts the next one, so the chain runs until teardown clears it.
      thread.PostDelayed(10, this, kMsgTick);
      return;
    }
    if (msg->message_id == kMsgPump) {
      for (int i = 0; i < kBatch && sent_ < total_; ++i)
        sendOne();
      if (sent_ < total_)
        thread.PostDelayed(1, this, kMsgPump);
      else
        done = true;
    }
  }

  void sendMedia(Bytes p) {
    size_t length = p.size(), n = 0;
    // Room for what protection appends: the tag of 4 or 10 bytes, and for RTCP also the 4-byte
    // SRTCP index.
    p.resize(length + 64);
    if (!endpoint->protect(p.data(), length, &n, p.size())) {
      ++protectFailed;
      return;
    }
    p.resize(n);
    sendRaw(p.data(), p.size());
    lastProtected = p;
  }

  void sendOne() {
    uint32_t c = uint32_t(sent_);
    // Audio and video streams take turns; both cross a roll-over.
    bool video = c % 2 == 1;
    // For example, packet 5 is video on ssrc_ + 1 with n = 2 and sequence number seqStart_ + 2;
    // packet 4 is its audio partner on ssrc_ with the same n.
    uint32_t ssrc = ssrc_ + (video ? 1 : 0);
    uint32_t n = c / 2;
    // The cast makes the wrap: side a starts at 65536 - 12000 = 53536, so n = 12000, reached at c
    // = 24000, gets sequence number 0.
    uint16_t seq = uint16_t(seqStart_ + n);
    sendMedia(media_pattern::rtp(ssrc, video, n, seq));
    ++rtpOut;
    // Multiples of 100 are even, so RTCP goes out on the audio SSRC only, with n = 0, 50, 100 and
    // so on.
    if (c % 100 == 0) {
      sendMedia(media_pattern::rtcp(ssrc, video, n));
      ++rtcpOut;
    }
    if (attacks && name_ == 'b' && c == 2000)
      attack();
    // For side a this is 2 * 12000 + 1000 = 25000, which is 500 packets per stream after the wrap.
    // A run needs more than 25000 packets to get here.
    if (attacks && name_ == 'a' && c == uint32_t(2 * (65536 - seqStart_) + 1000))
      evictOwnStreams();
    ++sent_;
  }

  // Sends to the peer what must never be delivered: damaged copies of a
  // packet not yet received, that packet itself (delivered), replays of it,
  // packets under a wrong key, and packets of 25 made-up SSRCs; then the
  // genuine packet once more, which is refused only if its stream (and its
  // replay window) survived the flood of new SSRCs.
  void attack() {
    // The pump uses only ssrc_ and ssrc_ + 1, so this stream carries nothing but the packets sent
    // here.
    Bytes clear = media_pattern::rtp(ssrc_ + 2, false, 0, 1);
    size_t length = clear.size(), n = 0;
    Bytes genuine = clear;
    genuine.resize(length + 64);
    if (!endpoint->protect(genuine.data(), length, &n, genuine.size())) {
      ++protectFailed;
      return;
    }
    genuine.resize(n);
    // The fixed seed makes each run damage and forge the same bytes.
    std::mt19937 rng(12);
    for (int i = 0; i < 5; ++i) {
      Bytes d = genuine;
      // Starting at byte 12 leaves the RTP header whole, so the copy still names the right stream
      // and sequence number. The mask is 1 to 255 and never 0, so the byte is sure to change.
      d[12 + rng() % (d.size() - 12)] ^= uint8_t(1 + rng() % 255);
      sendRaw(d.data(), d.size());
      ++injectedAuth;
    }
    // Sent after the damaged copies on purpose: it must still be delivered, which fails if a
    // rejected copy had already marked its sequence number as seen.
    sendRaw(genuine.data(), genuine.size());
    ++rtpOut;
    for (int i = 0; i < 5; ++i) {
      sendRaw(genuine.data(), genuine.size());
      ++injectedReplay;
    }
    Bytes wrongKey(16), wrongSalt(14);
    for (auto& x : wrongKey)
      x = uint8_t(rng());
    for (auto& x : wrongSalt)
      x = uint8_t(rng());
    Keys real = endpoint->txKeys();
    // Uses the real tag length, so these packets have the right size and differ only in the key.
    LibSrtp stranger(true, wrongKey, wrongSalt, real.tag);
    for (int i = 0; i < 5; ++i) {
      // sent_ is still 2000 here, so side b gets 45536 + 1000 + 5000 = 51536 and up. That is ahead
      // of the live stream, which means the refusal cannot come from the replay check.
      Bytes p = media_pattern::rtp(ssrc_, false, 900000 + i, uint16_t(seqStart_ + sent_ / 2 + 5000 + i));
      stranger.protect(&p, false);
      sendRaw(p.data(), p.size());
      ++injectedAuth;
    }
    for (uint32_t i = 0; i < 25; ++i) {
      Bytes p = media_pattern::rtp(0x0F000000 + i, false, i, uint16_t(i));
      for (int t = 0; t < real.tag; ++t)
        p.push_back(uint8_t(rng()));
      // The first 16 bytes stay readable, header and SSRC included, so the receiver sees a
      // plausible new stream; the rest, with the made-up tag, is scrambled.
      for (size_t k = 16; k < p.size(); ++k)
        p[k] ^= uint8_t(rng());
      sendRaw(p.data(), p.size());
      ++injectedAuth;
    }
    sendRaw(genuine.data(), genuine.size());
    // A full round thus adds 5 + 5 + 25 = 35 to injectedAuth and 5 + 1 = 6 to injectedReplay, to
    // be set against the peer's own counts.
    ++injectedReplay;
  }

  // One packet on each of 20 new SSRCs evicts our two live outgoing
  // streams, which then continue where they were.
  void evictOwnStreams() {
    for (uint32_t i = 0; i < 20; ++i) {
      sendMedia(media_pattern::rtp(ssrc_ + 0x100 + i, false, 0, uint16_t(i * 1000)));
      ++rtpOut;
    }
    evicted = true;
  }

  const char name_;
  talk_base::Thread thread;
  std::unique_ptr<talk_base::AsyncUDPSocket> socket;
  talk_base::SocketAddress peer;
  std::unique_ptr<Endpoint> endpoint;
  // The base of a small range: +0 is audio, +1 video, +2 the stream of attack(), and +0x100 to
  // +0x113 the streams of evictOwnStreams().
  const uint32_t ssrc_;
  const uint16_t seqStart_;
  bool attacks = false;
  // Atomic because main polls it directly, without going through the side's thread.
  std::atomic<bool> done{false};
  int total_ = 0, sent_ = 0;
  Bytes lastProtected;
  // Counters (read after the thread has finished with them).
  uint64_t delivered = 0, wrong = 0, duplicates = 0, rtpIn = 0, rtcpIn = 0;
  uint64_t rtpOut = 0, rtcpOut = 0, protectFailed = 0, injectedAuth = 0, injectedReplay = 0;
  bool evicted = false;
  std::set<std::tuple<bool, uint32_t, uint32_t>> seen;
};

std::string hex(const Bytes& b) {
  std::string s;
  char x[3];
  for (uint8_t c : b) {
    std::snprintf(x, sizeof(x), "%02x", c);
    s += x;
  }
  return s;
}

// Polls about every 20 ms and returns as soon as the condition holds. The last call after the
// deadline catches a change made during the final sleep. The condition runs many times, so it may
// keep state between calls, as the quiet check in main does.
bool waitFor(std::function<bool()> cond, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

}  // namespace

// Binds both sides, swaps hello hashes, starts the agreement, pumps media until it settles, then
// prints, writes the keys and tears down. Endpoints are touched only on their own side's thread,
// through the runner. Exit status 2 means bad arguments, 1 a failed bind, agreement or key file.
// Status 0 speaks for the agreement alone, so media results have to be read from the printed
// counters.
int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A missing value becomes an empty string: the checks below refuse it for the named choices,
    // while a number turns into 0.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (arg == "--b") o.b = value();
    else if (arg == "--b-sender") o.bSender = value();
    else if (arg == "--packets") o.packets = std::atoi(value().c_str());
    else if (arg == "--port-a") o.portA = std::atoi(value().c_str());
    else if (arg == "--port-b") o.portB = std::atoi(value().c_str());
    else if (arg == "--keys-out") o.keysOut = value();
    else if (arg == "--cipher") o.cipher = value();
    else if (arg == "--auth") o.auth = value();
    else if (arg == "--attacks") o.attacks = true;
    else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  if ((o.b != "ours" && o.b != "bzrtp") || (o.bSender != "session" && o.bSender != "libsrtp2") ||
      (o.cipher != "AES1" && o.cipher != "AES3") || (o.auth != "HS32" && o.auth != "HS80") || o.packets < 0) {
    std::fprintf(stderr, "bad options\n");
    return 2;
  }
  // Installed before any session exists so that no key export is missed; it runs on the session's
  // thread, hence the lock.
  ZrtpSession::SetKeyExportHookForTesting([](ZrtpSession* s, const ZrtpSession::ExportedKeys& k) {
    std::lock_guard<std::mutex> l(g_keys.lock);
    g_keys.keys[s][k.sender] = k;
  });
  ZrtpConfigure config;
  config.setStandardConfig();
  if (o.cipher != "AES1" || o.auth != "HS32") {
    // Clearing removes the standard lists, so each algorithm type has to be filled again. DH3k
    // stays beside EC25 because it is what BzrtpEndpoint asks for.
    config.clear();
    config.addAlgo(ZrtpConfigure::HashAlgorithm, "S256");
    config.addAlgo(ZrtpConfigure::CipherAlgorithm, o.cipher);
    config.addAlgo(ZrtpConfigure::PubKeyAlgorithm, "EC25");
    config.addAlgo(ZrtpConfigure::PubKeyAlgorithm, "DH3k");
    config.addAlgo(ZrtpConfigure::SasType, "B32 ");
    config.addAlgo(ZrtpConfigure::AuthLength, o.auth);
  }

  Runner runner;
  // Side a's streams wrap early enough for the eviction round after it.
  Side a('a', 0xA0000000, uint16_t(65536 - 12000)), b('b', 0xB0000000, uint16_t(65536 - 20000));
  a.attacks = b.attacks = o.attacks;
  bool ok = true;
  runner.run(a.thread, [&] {
    ok = a.setup(o.portA, std::unique_ptr<Endpoint>(new OursEndpoint(a.thread, config, false))) && ok;
  });
  runner.run(b.thread, [&] {
    std::unique_ptr<Endpoint> e;
    if (o.b == "bzrtp")
      e.reset(new BzrtpEndpoint(o));
    else
      e.reset(new OursEndpoint(b.thread, config, o.bSender == "libsrtp2"));
    // setup stands before `&& ok`, so side b is set up even if side a failed.
    ok = b.setup(o.portB, std::move(e)) && ok;
  });
  if (!ok) {
    std::fprintf(stderr, "cannot bind the UDP sockets\n");
    return 1;
  }
  // With port 0 the real addresses are known only after both sockets are bound, and they must be
  // in place before the first ZRTP message goes out.
  runner.run(a.thread, [&] { a.peer = b.socket ? b.socket->GetLocalAddress() : talk_base::SocketAddress(); });
  runner.run(b.thread, [&] { b.peer = a.socket->GetLocalAddress(); });
  std::printf("udp ports a=%u b=%u\n", a.socket->GetLocalAddress().port(), b.socket->GetLocalAddress().port());

  // The signalling step: each side's hello hash goes to the other.
  std::string hashA, hashB;
  runner.run(a.thread, [&] { hashA = a.endpoint->helloHash(); });
  runner.run(b.thread, [&] { hashB = b.endpoint->helloHash(); });
  runner.run(a.thread, [&] { a.endpoint->setPeerHelloHash(hashB); });
  runner.run(b.thread, [&] { b.endpoint->setPeerHelloHash(hashA); });
  // Both hashes are in place before either side starts, so each can check the first Hello it
  // receives.
  runner.run(b.thread, [&] { b.endpoint->connected(); });
  runner.run(a.thread, [&] { a.endpoint->connected(); });

  auto secure = [&](Side& s) {
    bool v = false;
    runner.run(s.thread, [&] { v = s.endpoint->secure(); });
    return v;
  };
  auto t0 = std::chrono::steady_clock::now();
  bool agreed = waitFor([&] { return secure(a) && secure(b); }, 20000);
  long agreeMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                          .count());
  std::string sasA, sasB;
  runner.run(a.thread, [&] { sasA = a.endpoint->sas(); });
  runner.run(b.thread, [&] { sasB = b.endpoint->sas(); });
  // Two empty strings would compare equal, so a match also needs an agreement and a non-empty SAS.
  std::printf("agreement secure=%d ms=%ld sas_a=%s sas_b=%s sas_equal=%d\n", agreed, agreeMs, sasA.c_str(),
              sasB.c_str(), agreed && !sasA.empty() && sasA == sasB);

  if (agreed) {
    a.startPump(o.packets);
    b.startPump(o.packets);
    waitFor([&] { return a.done && b.done; }, 600000);
    // Let the last packets land.
    uint64_t last = ~0ull;
    // `last` starts at a value no count reaches, so the first poll cannot match. Traffic counts as
    // settled when two polls, about 20 ms apart, give the same total; after 10 seconds the run
    // goes on regardless.
    waitFor([&] {
      uint64_t now = 0;
      runner.run(a.thread, [&] { now += a.delivered; });
      runner.run(b.thread, [&] { now += b.delivered; });
      bool still = now == last;
      last = now;
      return still;
    }, 10000);
  }

  for (Side* s : {&a, &b}) {
    // Printed on the side's thread, where the counters are written, so they are read without a
    // lock.
    runner.run(s->thread, [&] {
      std::printf("side=%c rtp_out=%llu rtcp_out=%llu protect_failed=%llu rtp_in=%llu rtcp_in=%llu delivered=%llu "
                  "wrong=%llu duplicates=%llu injected_auth=%llu injected_replay=%llu evicted=%d %s\n",
                  s->name_, (unsigned long long)s->rtpOut, (unsigned long long)s->rtcpOut,
                  (unsigned long long)s->protectFailed, (unsigned long long)s->rtpIn,
                  (unsigned long long)s->rtcpIn, (unsigned long long)s->delivered, (unsigned long long)s->wrong,
                  (unsigned long long)s->duplicates, (unsigned long long)s->injectedAuth,
                  (unsigned long long)s->injectedReplay, s->evicted, s->endpoint->report().c_str());
    });
  }
  if (!o.keysOut.empty()) {
    FILE* f = std::fopen(o.keysOut.c_str(), "w");
    if (!f)
      return 1;
    for (Side* s : {&a, &b}) {
      Keys k;
      runner.run(s->thread, [&] { k = s->endpoint->txKeys(); });
      // The local port is the source port of this side's packets, which is how the capture checker
      // finds the key for each datagram.
      std::fprintf(f, "%c %u %s %s %d\n", s->name_, s->socket->GetLocalAddress().port(), hex(k.key).c_str(),
                   hex(k.salt).c_str(), k.tag);
    }
    std::fclose(f);
  }
  // The endpoints and sockets were made on these threads and are released there too, before the
  // Side destructors stop them.
  runner.run(a.thread, [&] { a.teardown(); });
  runner.run(b.thread, [&] { b.teardown(); });
  return agreed ? 0 : 1;
}
