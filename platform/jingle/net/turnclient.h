// TURN client (RFC 5766) over UDP, TCP or TLS: allocates a relayed address with
// the long-term credential handshake, keeps it alive, installs permissions
// and channels for peers, and relays data both ways (Send/Data indications,
// ChannelData once a channel is bound). The ICE TURN port is built on it.
//
// Lives on the thread given at construction: every call, timer and signal
// happens there (checked by KIT_RUN_ON where the thread checks are built). Do not delete it from inside one of its own signals (its
// socket is still delivering); hand it to the thread's Dispose instead. The relay password is held in memory only to derive the
// key and never written to any log.
#ifndef PLATFORM_JINGLE_NET_TURNCLIENT_H_
#define PLATFORM_JINGLE_NET_TURNCLIENT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/messagehandler.h"
#include "base/sigslot.h"
#include "net/asyncpacketsocket.h"
#include "net/stunrequest.h"
#include "records/relayserverconfig.h"

namespace talk_base {
class AsyncResolver;
class Thread;
}  // namespace talk_base

namespace cricket {

class TurnClient : public talk_base::MessageHandler, public sigslot::has_slots<> {
 public:
  enum State {
    STATE_IDLE,
    STATE_RESOLVING,
    STATE_CONNECTING,
    STATE_ALLOCATING,
    STATE_READY,
    STATE_FAILED,
    STATE_RELEASED,
  };

  // Error codes of SignalError besides the server's STUN error codes.
  static const int kErrorTimeout = -1;     // the server never answered
  static const int kErrorTransport = -2;   // socket could not be made or broke
  static const int kErrorResolve = -3;     // the server name did not resolve
  static const int kErrorProtocol = -4;    // the server's answer made no sense
  // How many 300 (Try Alternate) answers are followed before giving up.
  static const size_t kMaxRedirects = 3;

  // Refresh timing: the allocation is refreshed this long before it expires;
  // permissions last 5 minutes on the server, and a channel binding, which
  // lasts 10, is what refreshes its permission, so both are renewed at 4.
  static const int kAllocationRefreshMarginSec = 60;
  // The lifetime every Allocate and refresh asks for (the standard one): a
  // server that grants less only when asked tells its own limit this way.
  static constexpr int kRequestedLifetimeSec = 600;
  static const int kPermissionRefreshMs = 240 * 1000;
  static const int kChannelRefreshMs = 240 * 1000;

  // `server.proto` is PROTO_UDP, PROTO_TCP or PROTO_SSLTCP (TLS, the server
  // checked against the name the relay was given by). The socket is made by
  // `factory` from `local` when Start runs.
  TurnClient(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
             const ProtocolAddress& server, const RelayCredentials& credentials,
             const talk_base::SocketAddress& local = talk_base::SocketAddress());
  // Uses `socket` (taken over) instead of making one; the server address
  // must be resolved. For tests and for ports that share one socket.
  TurnClient(talk_base::Thread* thread, talk_base::AsyncPacketSocket* socket,
             const ProtocolAddress& server, const RelayCredentials& credentials);
  // Gives the allocation back (Refresh with lifetime 0, not waited for).
  ~TurnClient() override;

  // Resolves the server, connects (TCP) and allocates. SignalReady or
  // SignalError tells the outcome.
  void Start();
  // Deletes the allocation on the server; the client is unusable after.
  void Release();

  // Installs (and keeps refreshing) a permission for the peer's IP. False
  // before the allocation is ready. When the server refuses it (at first or
  // on a refresh) SignalPermissionError tells, the peer counts as without a
  // permission, and calling again asks the server again.
  bool CreatePermission(const talk_base::SocketAddress& peer);
  // Binds a channel to the peer (which also installs its permission) and
  // returns its number, or -1 before the allocation is ready or when the
  // channel numbers are used up. A peer that has one keeps it; after a
  // failed binding, calling again asks the server again with that number.
  int BindChannel(const talk_base::SocketAddress& peer);
  // Relays a datagram to the peer: as ChannelData once its channel is bound,
  // else in a Send indication. -1 without a permission for the peer or
  // before the allocation is ready.
  int SendTo(const void* data, size_t size, const talk_base::SocketAddress& peer);

  // Data indications from peers without a permission are normally dropped;
  // an ICE port that accepts connectivity checks from peers it does not know
  // yet (fast connect, on a server that relays without permissions) lets
  // them through and authenticates them itself.
  void set_accept_unknown_peers(bool accept) { accept_unknown_peers_ = accept; }

  State state() const { return state_; }
  const talk_base::SocketAddress& relayed_address() const { return relayed_address_; }
  const talk_base::SocketAddress& mapped_address() const { return mapped_address_; }
  const talk_base::SocketAddress& server_address() const { return server_.address; }
  ProtocolType protocol() const { return server_.proto; }
  int lifetime_sec() const { return lifetime_sec_; }
  const std::string& realm() const { return realm_; }
  talk_base::AsyncPacketSocket* socket() const { return socket_.get(); }
  StunRequestManager& requests() { return requests_; }
  bool HasPermission(const talk_base::SocketAddress& peer) const;
  // The bound channel of the peer, or 0.
  uint16_t ChannelOf(const talk_base::SocketAddress& peer) const;

  sigslot::signal1<TurnClient*> SignalReady;
  sigslot::signal3<TurnClient*, int, const std::string&> SignalError;
  sigslot::signal2<TurnClient*, const talk_base::SocketAddress&> SignalPermissionCreated;
  sigslot::signal3<TurnClient*, const talk_base::SocketAddress&, int> SignalPermissionError;
  sigslot::signal3<TurnClient*, const talk_base::SocketAddress&, int> SignalChannelBound;
  // The server refused or never answered a binding (or its refresh): data
  // to the peer goes in Send indications again while a permission holds.
  sigslot::signal3<TurnClient*, const talk_base::SocketAddress&, int> SignalChannelBindError;
  // A datagram a peer sent to the relayed address.
  sigslot::signal4<TurnClient*, const char*, size_t, const talk_base::SocketAddress&> SignalReadPacket;

  void OnMessage(talk_base::Message* msg) override;

 private:
  class TurnRequest;
  class AllocateRequest;
  class RefreshRequest;
  class CreatePermissionRequest;
  class ChannelBindRequest;

  struct PeerEntry {
    bool permission = false;
    // A CreatePermission of our own is on its way or being refreshed.
    bool permission_requested = false;
    uint16_t channel = 0;
    bool channel_requested = false;
    bool channel_bound = false;
  };

  void OnPermissionFailed(const talk_base::SocketAddress& peer, int code);
  void OnChannelBindFailed(const talk_base::SocketAddress& peer, uint16_t channel, int code);

  void OnResolved(talk_base::AsyncResolver* resolver);
  void CreateSocket();
  void ConnectSocketSignals();
  void SendAllocate();
  void OnSocketConnect(talk_base::AsyncPacketSocket* socket);
  void OnSocketClose(talk_base::AsyncPacketSocket* socket, int error);
  void OnReadPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                    const talk_base::SocketAddress& from);
  void OnSendPacket(const void* data, size_t size, StunRequest* request);
  void HandleDataIndication(const StunMessage& msg);
  void Fail(int code, const std::string& reason);

  // Long-term credentials: USERNAME, REALM, NONCE and MESSAGE-INTEGRITY,
  // plus FINGERPRINT; for requests sent before the realm is known only the
  // fingerprint.
  void AddAuthentication(StunMessage* msg) const;
  // Takes REALM and NONCE from a 401 or 438 answer. False when missing.
  bool UpdateRealmAndNonce(const StunMessage& error_response);

  // Follows a 300 (Try Alternate) answer to an Allocate: false when it has
  // no usable ALTERNATE-SERVER, or would loop or go on too long.
  bool TryAlternate(const StunMessage& response);
  void Redirect(const talk_base::SocketAddress& next);
  void OnAllocateSuccess(const StunMessage& response);
  void OnAllocateError(const StunMessage& response, bool authenticated, int retries);
  void ScheduleRefresh();

  talk_base::Thread* thread_;
  talk_base::PacketSocketFactory* factory_ = nullptr;
  ProtocolAddress server_;
  RelayCredentials credentials_;
  talk_base::SocketAddress local_;
  std::unique_ptr<talk_base::AsyncPacketSocket> socket_;
  std::unique_ptr<talk_base::AsyncResolver> resolver_;
  StunRequestManager requests_;
  State state_ = STATE_IDLE;

  std::string realm_;
  std::string nonce_;
  std::string key_;  // MD5(username:realm:password), once the realm is known
  talk_base::SocketAddress relayed_address_;
  talk_base::SocketAddress mapped_address_;
  int lifetime_sec_ = 0;

  std::map<talk_base::SocketAddress, PeerEntry> peers_;
  // Servers that redirected us, so that a redirect loop ends.
  std::vector<talk_base::SocketAddress> visited_;
  uint16_t next_channel_ = kMinTurnChannelNumber;
  bool accept_unknown_peers_ = false;
};

}  // namespace cricket

#endif  // PLATFORM_JINGLE_NET_TURNCLIENT_H_
