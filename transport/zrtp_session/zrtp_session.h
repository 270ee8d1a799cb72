// The ZRTP session of one peer: runs the key agreement in-band on the peer's
// media path, binds it to the hello hash that came through call signalling,
// and protects and unprotects every RTP and RTCP packet with SRTP/SRTCP under
// the agreed keys. The short authentication string is offered as emoji.
//
// Owns: the ZRTP engine, its callback receiver, the SRTP/SRTCP stream tables
// of both directions, and the buffer ZRTP packets are framed in.
// Thread: lives on the media thread given to the constructor (the peer
// transport's "network" thread); every call, every signal, the engine's
// callbacks and its timer (a delayed message on that thread) run there.
// Checked in the builds with thread checks.
// Lifetime: owned by the peer transport; destroying it reports nothing more
// and drops its pending timer.
//
// States and the codes reported with them (SignalZrtpEvent):
//   kZrtpNegotiating  initial; no media leaves or enters
//   kZrtpSecure, 0    keys in force, the signalled hello hash was checked
//   kZrtpSecureNoHash, 0  reported instead when signalling brought no hash
//                     yet (never stored; a matching hash later reports
//                     kZrtpSecure)
//   kZrtpNotSupported, 154 (kCodeNoHelloHash) or 0  the peer has no ZRTP:
//                     media passes unprotected both ways
//   kZrtpError        kCodeHelloHashMismatch (350); 300 + a severe engine
//                     code; severity * 100 + subcode of a failed agreement.
//                     Media is dropped.
// Failures and "not supported" are reported once; the secure report may be
// repeated when a matching signalled hash arrives late.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/messagehandler.h"
#include "base/sigslot.h"
#include "base/thread.h"
#include "transport/zrtp_session/srtp_stream_table.h"

#ifdef CORVANE_ZRTP_KEY_EXPORT
#include <functional>
#include <vector>
#endif

class ZRtp;
class ZIDCache;
class ZrtpConfigure;

namespace voip {

class ZrtpSession : public sigslot::has_slots<sigslot::single_threaded>, public talk_base::MessageHandler {
 public:
  enum ZrtpState {
    kZrtpNegotiating = 0,
    kZrtpSecure = 1,
    kZrtpSecureNoHash = 2,
    kZrtpNotSupported = 10,
    kZrtpError = 11,
  };
  static constexpr int kCodeNoHelloHash = 154;
  static constexpr int kCodeHelloHashMismatch = 350;
  static constexpr int kCodeSevereBase = 300;
  // Stands for the peer's hello hash when signalling brought none.
  static const char kPeerNotSupportZrtp[];
  static constexpr size_t kZrtpPacketBufferSize = 3072;

  // Why packets were dropped, for diagnostics and statistics.
  struct Stats {
    uint64_t outgoingDropped = 0;      // not secure yet, too short, no room, no keys
    uint64_t incomingNotSecure = 0;    // media before keys, or after an error
    uint64_t incomingMalformed = 0;
    uint64_t incomingReplayed = 0;
    uint64_t incomingAuthFailed = 0;   // damaged, forged, or under another key
    uint64_t incomingNoKeys = 0;
    uint64_t zrtpRejected = 0;         // ZRTP packets with a bad length, cookie or CRC
    uint64_t zrtpAccepted = 0;
  };

  // `config` null: the standard configuration. `cache` null: the process's
  // in-memory ZID cache (tests give two sessions of one process their own).
  explicit ZrtpSession(talk_base::Thread& thread, const ZrtpConfigure* config = nullptr,
                       ZIDCache* cache = nullptr);
  ~ZrtpSession() override;
  ZrtpSession(const ZrtpSession&) = delete;
  ZrtpSession& operator=(const ZrtpSession&) = delete;

  // Our hello hash, for the transport message ("zrtp-hash").
  std::string GetHelloHash();
  // The peer's hello hash from its transport message; empty: the peer does
  // not support ZRTP. Only the first call counts.
  void SetPeerHelloHash(const std::string& hash);
  // The engine starts once the media path first connects.
  void OnConnectionChanged(bool connected);

  // The longest tag SRTP appends to a packet under the keys this session
  // agrees (the 80-bit one).
  static constexpr size_t kLongestSrtpTag = 10;

  // Protects in place; false: drop the packet. `capacity` is the room of the
  // buffer behind `packet` (SRTP adds the tag, SRTCP 4 bytes and the tag).
  bool ProcessOutgoingPacket(uint8_t* packet, size_t length, size_t* new_length, size_t capacity);
  // True: media to deliver, unprotected in place to `new_length`. False: a
  // ZRTP packet (consumed) or a packet to drop.
  bool ProcessIncomingPacket(uint8_t* packet, size_t length, size_t* new_length);

  // The SAS as emoji; empty until secure.
  std::string GetSAS();
  ZrtpState state() const { return static_cast<ZrtpState>(state_); }
  const Stats& stats() const { return stats_; }

  void OnMessage(talk_base::Message* msg) override;

  // Frees the process-wide ZID cache; the next session gets a new ZID. Called
  // when the call engine is destroyed, after every session is gone.
  static void ZrtpSession_DestroyStaticObjects();

  // Each framed ZRTP packet to send on the media path.
  sigslot::signal2<const unsigned char*, unsigned long, sigslot::single_threaded> SignalSendZrtpPacket;
  // (state, code) as listed above.
  sigslot::signal2<ZrtpState, int, sigslot::single_threaded> SignalZrtpEvent;

#ifdef CORVANE_ZRTP_KEY_EXPORT
  // Test builds only (never in the plug-ins): the master key and salt of
  // each direction as they are put in force, so outside tools can check the
  // protected packets.
  struct ExportedKeys {
    bool sender = false;
    std::vector<uint8_t> key, salt;
    int tagLength = 0;
  };
  static void SetKeyExportHookForTesting(std::function<void(ZrtpSession*, const ExportedKeys&)> hook);
#endif

 private:
  class CallbackReceiver;
  friend class CallbackReceiver;
  enum { kMsgTimer = 1 };

  void CheckThread() const;
  void Report(ZrtpState state, int code);
  void ReportFailure(ZrtpState state, int code);
  void CheckPeerHelloHash();
  bool HandleZrtpPacket(uint8_t* packet, size_t length);
  void RestartAgreement();
  void CountIncoming(SrtpResult result);

  talk_base::Thread& thread_;
  std::unique_ptr<CallbackReceiver> callback_;
  std::unique_ptr<ZRtp> engine_;
  int state_ = kZrtpNegotiating;
  bool started_ = false;
  bool reported_ = false;
  bool zrtpReceived_ = false;
  std::string peerHelloHash_;
  std::string sas_;
  uint16_t sequence_ = 0;
  SrtpStreamTable incoming_{true};
  SrtpStreamTable outgoing_{false};
  uint8_t zrtpBuffer_[kZrtpPacketBufferSize];
  Stats stats_;
};

}  // namespace voip
