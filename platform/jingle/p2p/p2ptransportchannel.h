// One ICE channel to the peer: the local ports gathered for it, the peer's
// candidates, a connection per (port, remote candidate) pair that the port
// accepts, connectivity checks on a schedule, the choice of the best
// connection (writable first, then the nominated one on the controlled side,
// then preference and round trip) and nomination by the controlling side.
//
// Fast connect: with unknown TURN connections enabled, an authenticated
// check from a peer whose candidates have not arrived yet, reaching one of
// the channel's TURN ports, makes a virtual remote candidate (password
// kVirtualRemoteCandidatePassword) and a connection to it; the peer's real
// candidate later takes that connection over (password and generation
// included). Switching the mode off removes every virtual candidate and the
// connections still tied to one.
//
// When a channel that was writable stops being writable it gathers again
// (a new generation of candidates), up to kMaxAutomaticGenerations times.
//
// Lives on the allocator's network thread: every call, timer and signal
// happens there (checked in builds with thread checks). Owns its allocator sessions and
// so its ports and connections.
#ifndef PLATFORM_JINGLE_P2P_P2PTRANSPORTCHANNEL_H_
#define PLATFORM_JINGLE_P2P_P2PTRANSPORTCHANNEL_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/messagehandler.h"
#include "base/sigslot.h"
#include "p2p/port.h"
#include "p2p/portallocator.h"

namespace cricket {

class P2PTransportChannel;

class TransportChannel : public sigslot::has_slots<> {
 public:
  explicit TransportChannel(const std::string& name) : name_(name) {}
  ~TransportChannel() override = default;

  const std::string& name() const { return name_; }
  bool writable() const { return writable_; }
  bool readable() const { return readable_; }

  // Starts gathering; called again, gathers a new generation.
  virtual void Connect() = 0;
  virtual void OnRemoteCandidate(const Candidate& candidate) = 0;
  // Sends on the best connection; -1 when there is none that can carry it.
  virtual int SendPacket(const char* data, size_t size) = 0;
  virtual int SetOption(talk_base::AsyncPacketSocket::Option opt, int value) = 0;

  // Fast connect (see P2PTransportChannel); nothing here.
  virtual void enable_unknown_turn_connections(bool enable) {}
  virtual P2PTransportChannel* GetP2PChannel() { return nullptr; }

  sigslot::signal1<TransportChannel*> SignalWritableState;
  sigslot::signal1<TransportChannel*> SignalReadableState;
  sigslot::signal3<TransportChannel*, const char*, size_t> SignalReadPacket;
  sigslot::signal2<TransportChannel*, const std::vector<Candidate>&> SignalCandidatesReady;
  // The best connection changed (null: none left).
  sigslot::signal2<TransportChannel*, Connection*> SignalRouteChange;

 protected:
  void set_writable(bool writable);
  void set_readable(bool readable);

 private:
  std::string name_;
  bool writable_ = false;
  bool readable_ = false;
};

class P2PTransportChannel : public TransportChannel, public talk_base::MessageHandler {
 public:
  // The allocator outlives the channel.
  P2PTransportChannel(const std::string& name, BasicPortAllocator* allocator);
  ~P2PTransportChannel() override;

  void Connect() override;
  void OnRemoteCandidate(const Candidate& candidate) override;
  int SendPacket(const char* data, size_t size) override;
  int SetOption(talk_base::AsyncPacketSocket::Option opt, int value) override;
  void enable_unknown_turn_connections(bool enable) override;
  P2PTransportChannel* GetP2PChannel() override { return this; }
  bool unknown_turn_connections_enabled() const { return unknown_turn_connections_; }

  // A port got an authenticated check from an address none of its
  // connections knows.
  void OnUnknownAddress(Port* port, const talk_base::SocketAddress& address, const StunMessage& request,
                        const std::string& remote_username);
  // Makes (or reuses, or hands over) the connection of `port` to `remote`.
  // `origin_port` is the port a check for it arrived on (null: the peer's
  // signalling); `readable` marks it as having received a check.
  bool CreateConnection(Port* port, const Candidate& remote, Port* origin_port, bool readable);

  // Refuse connections for candidates from the peer's signalling.
  void set_incoming_only(bool incoming_only) { incoming_only_ = incoming_only; }

  Connection* best_connection() const { return best_connection_; }
  const std::vector<Connection*>& connections() const { return connections_; }
  const std::vector<Candidate>& remote_candidates() const { return remote_candidates_; }
  const std::vector<Port*>& ports() const { return ports_; }
  bool was_writable() const { return was_writable_; }
  const IceRole& role() const { return role_; }
  // When the channel sent its first scheduled check (Time()), and whether
  // it has; a triggered check only ever answers the peer's first one.
  bool checked() const { return checked_; }
  uint32_t first_check_time() const { return first_check_time_; }
  // Gathering generations started so far.
  size_t generations() const { return sessions_.size(); }

  // Remote candidates kept per channel; the peer's further ones are dropped.
  static const size_t kMaxRemoteCandidates = 64;
  // Generations gathered on the channel's own account (after losing a
  // path); a flapping network does not pile up sockets beyond this.
  static const size_t kMaxAutomaticGenerations = 8;
  // The check schedule's tick: at most one check per tick.
  static const int kPingTickMs = 50;

  void OnMessage(talk_base::Message* msg) override;

 private:
  void OnPortReady(BasicPortAllocatorSession* session, Port* port);
  void OnCandidatesReady(BasicPortAllocatorSession* session, const std::vector<Candidate>& candidates);
  void OnPortDestroyed(Port* port);
  void AddConnection(Connection* conn);
  void OnConnectionStateChange(Connection* conn);
  void OnConnectionDestroyed(Connection* conn);
  void OnConnectionReadPacket(Connection* conn, const char* data, size_t size);
  void OnNominated(Connection* conn);
  void OnPeerRole(Connection* conn, bool peer_controlling, uint64_t peer_tie_breaker);
  void SortConnections();
  void UpdateChannelState();
  void SchedulePing();
  void PingNext(uint32_t now);
  void ApplyUnknownPeers(Port* port);

  talk_base::Thread* thread_;
  BasicPortAllocator* allocator_;
  std::vector<std::unique_ptr<BasicPortAllocatorSession>> sessions_;
  std::vector<Port*> ports_;
  std::vector<Connection*> connections_;
  std::vector<Candidate> remote_candidates_;
  Connection* best_connection_ = nullptr;
  std::map<talk_base::AsyncPacketSocket::Option, int> options_;
  IceRole role_;
  bool unknown_turn_connections_ = false;
  bool incoming_only_ = false;
  bool was_writable_ = false;
  bool ping_scheduled_ = false;
  bool checked_ = false;
  uint32_t first_check_time_ = 0;
  bool destroying_ = false;
};

}  // namespace cricket

#endif  // PLATFORM_JINGLE_P2P_P2PTRANSPORTCHANNEL_H_
