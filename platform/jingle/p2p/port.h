// ICE ports and their connections. A port is one local transport address
// (a host UDP socket, a STUN-mapped socket, a TCP listener or a TURN
// allocation) with the candidate it offers; a connection is the path from a
// port to one remote candidate, checked and kept alive with STUN Binding
// requests.
//
// Connectivity checks, as both ends of this system speak them:
// - every port has its own user name fragment and password, which its
//   candidates carry in the signalling data;
// - a check from local candidate L to remote candidate R carries USERNAME
//   "R.username:L.username", ICE-CONTROLLING or ICE-CONTROLLED with the
//   sender's tie-breaker, USE-CANDIDATE when the controlling side nominates,
//   MESSAGE-INTEGRITY keyed with R's password, and FINGERPRINT;
// - the answer carries XOR-MAPPED-ADDRESS (the source of the check),
//   MESSAGE-INTEGRITY keyed with the same password, and FINGERPRINT.
// A port answers or hands on a check only when it carries FINGERPRINT, its
// user name starts with the port's own fragment and its integrity is good
// under the port's own password; anything else gets 401 (or 400 without a
// user name) and changes nothing.
//
// Time-outs that decide a connection's fate (a lost connection is declared
// from these; see the constants below):
// - a writable connection is kept alive with a check every 2500 ms, and
//   checked every 500 ms once a check goes unanswered;
// - it stops being writable when at least 5 checks went unanswered and the
//   oldest of them is 5000 ms old: at most 7.5 s after the path breaks;
// - it times out for writing 15000 ms after its last answer, and for reading
//   30000 ms after the last check it received; a connection timed out both
//   ways is destroyed.
//
// Lives on the thread given at construction (the transport's network
// thread): every call, timer and signal happens there, checked in debug
// builds. A port owns its connections; destroying the port destroys them
// (each says so with SignalDestroyed first).
#ifndef PLATFORM_JINGLE_P2P_PORT_H_
#define PLATFORM_JINGLE_P2P_PORT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/messagehandler.h"
#include "base/sigslot.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "net/asyncpacketsocket.h"
#include "net/stun.h"
#include "net/stunrequest.h"
#include "records/candidate.h"

namespace cricket {

// Candidate types as the signalling data names them.
extern const char LOCAL_PORT_TYPE[];       // "local": a host address
extern const char STUN_PORT_TYPE[];        // "stun": the address a STUN server saw
extern const char RELAY_PORT_TYPE[];       // "relay": a legacy relay (never made here)
extern const char TURN_PORT_TYPE[];        // "turn": a TURN relayed address
extern const char RELAYPEER_PORT_TYPE[];   // "relaypeer"
extern const char RELAYPSTN_PORT_TYPE[];   // "relaypstn": the PSTN relay's synthetic candidates
extern const char UDP_PROTOCOL_NAME[];     // "udp"
extern const char TCP_PROTOCOL_NAME[];     // "tcp"
extern const char SSLTCP_PROTOCOL_NAME[];  // "ssltcp"

// Marks every virtual remote candidate (and so every connection made to
// one): a fast-connect candidate invented for a check that came before the
// peer's candidates. A real candidate never carries it.
extern const char kVirtualRemoteCandidatePassword[];  // "<rapidattach>"

// Length of the random user name fragments and passwords of ports.
const size_t kIceUfragLength = 16;
const size_t kIcePwdLength = 24;

// Connection timing (milliseconds); see the file comment.
const int kPingIntervalMs = 500;              // not (or no longer surely) writable
const int kWritablePingIntervalMs = 2500;     // keep-alive of a writable connection
const int kConnectionWriteConnectFailures = 5;
const int kConnectionWriteConnectTimeoutMs = 5000;
const int kConnectionWriteTimeoutMs = 15000;
const int kConnectionReadTimeoutMs = 30000;

// Where a remote candidate for a new connection came from.
enum CandidateOrigin {
  ORIGIN_THIS_PORT,   // a check that arrived on this port
  ORIGIN_OTHER_PORT,  // a check that arrived on another port of the channel
  ORIGIN_MESSAGE,     // the peer's signalling
};

class Connection;

class Port : public sigslot::has_slots<> {
 public:
  Port(talk_base::Thread* thread, const std::string& type, const std::string& protocol,
       const std::string& network_name, uint32_t ip, const std::string& username,
       const std::string& password);
  // Destroys every connection (SignalDestroyed of each first), then says
  // SignalDestroyed itself.
  ~Port() override;

  talk_base::Thread* thread() const { return thread_; }
  const std::string& type() const { return type_; }
  const std::string& protocol() const { return protocol_; }
  const std::string& network_name() const { return network_name_; }
  uint32_t ip() const { return ip_; }
  const std::string& username_fragment() const { return username_; }
  const std::string& password() const { return password_; }

  // The channel this port gathers for, and the generation of its
  // candidates; both go into every candidate it makes.
  const std::string& name() const { return name_; }
  void set_name(const std::string& name) { name_ = name; }
  uint32_t generation() const { return generation_; }
  void set_generation(uint32_t generation) { generation_ = generation; }
  float preference() const { return preference_; }
  void set_preference(float preference) { preference_ = preference; }

  // Starts getting the port's address; SignalAddressReady (with the
  // candidates filled in) or SignalAddressError follow.
  virtual void PrepareAddress() = 0;
  const std::vector<Candidate>& candidates() const { return candidates_; }

  // A connection to `remote`, or null when this kind of port does not talk
  // to such a candidate (see each port's rules).
  virtual Connection* CreateConnection(const Candidate& remote, CandidateOrigin origin) = 0;
  Connection* GetConnection(const talk_base::SocketAddress& remote) const;
  const std::map<talk_base::SocketAddress, Connection*>& connections() const { return connections_; }

  // Sends a datagram to `addr` (for a check, `payload` is false). -1 when it
  // cannot go out now.
  virtual int SendTo(const void* data, size_t size, const talk_base::SocketAddress& addr,
                     bool payload) = 0;
  virtual int SetOption(talk_base::AsyncPacketSocket::Option opt, int value) = 0;
  // Whether datagrams from peers the port has not let in yet reach it at all
  // (only relayed ports keep such peers out by themselves).
  virtual void set_accept_unknown_peers(bool accept) {}

  // Answers to checks: the success answer, and refusals. Refusals of
  // checks that did not authenticate carry no integrity.
  void SendBindingResponse(const StunMessage& request, const talk_base::SocketAddress& addr);
  void SendBindingErrorResponse(const StunMessage& request, const talk_base::SocketAddress& addr,
                                int code, const std::string& reason);

  // A check from an address no connection of this port knows, already
  // authenticated: the port, the source, the request and the sender's user
  // name fragment.
  sigslot::signal4<Port*, const talk_base::SocketAddress&, const StunMessage&, const std::string&>
      SignalUnknownAddress;
  sigslot::signal1<Port*> SignalAddressReady;
  sigslot::signal1<Port*> SignalAddressError;
  sigslot::signal1<Port*> SignalDestroyed;
  // Counts of checks refused (tests and diagnostics): 400, 401, 420.
  int refused_checks() const { return refused_checks_; }

 protected:
  // Adds a candidate of this port with `address`.
  void AddAddress(const talk_base::SocketAddress& address, const talk_base::SocketAddress& related);
  void AddConnection(Connection* conn);
  // Hands a datagram from `addr` to the connection it belongs to, or when
  // it is a check from an unknown address, on to SignalUnknownAddress.
  void OnReadPacket(const char* data, size_t size, const talk_base::SocketAddress& addr);

 private:
  friend class Connection;
  void OnConnectionDestroyed(Connection* conn);
  // Authenticates a Binding request; on failure it has been answered.
  // Sets the sender's user name fragment.
  bool ValidateRequest(const uint8_t* data, size_t size, const StunMessage& msg,
                       const talk_base::SocketAddress& addr, std::string* remote_username);

  talk_base::Thread* thread_;
  std::string type_;
  std::string protocol_;
  std::string network_name_;
  uint32_t ip_;
  std::string username_;
  std::string password_;
  std::string name_;
  uint32_t generation_ = 0;
  float preference_ = 1.0f;
  std::vector<Candidate> candidates_;
  std::map<talk_base::SocketAddress, Connection*> connections_;
  int refused_checks_ = 0;
  bool destroying_ = false;
};

// The ICE role of a channel: the controlling side nominates.
struct IceRole {
  bool controlling = true;
  uint64_t tie_breaker = 0;
};

class Connection : public sigslot::has_slots<> {
 public:
  enum WriteState {
    STATE_WRITE_INIT,        // no answer yet
    STATE_WRITABLE,          // checks are answered
    STATE_WRITE_UNRELIABLE,  // several checks in a row went unanswered
    STATE_WRITE_TIMEOUT,     // no answer for kConnectionWriteTimeoutMs
  };
  enum ReadState {
    STATE_READ_INIT,
    STATE_READABLE,
    STATE_READ_TIMEOUT,
  };

  Connection(Port* port, const Candidate& remote);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Port* port() const { return port_; }
  const Candidate& local_candidate() const { return port_->candidates().front(); }
  const Candidate& remote_candidate() const { return remote_candidate_; }
  // Takes every field of `remote` (same address): how a connection made for
  // a virtual candidate becomes an ordinary one.
  void AdoptRemoteCandidate(const Candidate& remote) { remote_candidate_ = remote; }
  // The remote candidate was invented for a check that arrived before the
  // peer's candidates (its password is the virtual one).
  bool remote_is_virtual() const;

  WriteState write_state() const { return write_state_; }
  ReadState read_state() const { return read_state_; }
  bool writable() const { return write_state_ == STATE_WRITABLE; }
  bool readable() const { return read_state_ == STATE_READABLE; }
  bool nominated() const { return nominated_; }
  int rtt_ms() const { return rtt_ms_; }
  bool pinged() const { return pinged_; }
  uint32_t last_ping_sent() const { return last_ping_sent_; }
  bool has_unanswered_pings() const { return !pings_since_last_response_.empty(); }

  // Role of the channel, put into every check.
  void set_role(const IceRole* role) { role_ = role; }
  // The controlling side asks for nomination in its next checks.
  void set_nominating(bool nominating) { nominating_ = nominating; }
  bool nominating() const { return nominating_; }

  // Sends media; -1 unless the connection is writable or unreliable.
  int Send(const void* data, size_t size);
  // Sends one connectivity check now.
  void Ping(uint32_t now);
  // Whether a check is due at `now`.
  bool PingDue(uint32_t now) const;
  // Applies the time-outs; may destroy the connection (then returns false).
  bool UpdateState(uint32_t now);
  // Marks the connection as having received a check (made from one).
  void ReceivedPing();
  // Takes an authenticated check from the peer: its role and nomination,
  // readable, the answer, and a check of ours back when not yet writable.
  void HandleBindingRequest(const StunMessage& request, const talk_base::SocketAddress& from);
  // Says SignalDestroyed, leaves the port and is deleted later on the
  // port's thread (safe from inside the connection's own signals).
  void Destroy();

  // The channel learns of write/read changes, nomination and data.
  sigslot::signal1<Connection*> SignalStateChange;
  sigslot::signal1<Connection*> SignalNominated;
  // The peer's check said it is controlling (true) or controlled, with its
  // tie-breaker.
  sigslot::signal3<Connection*, bool, uint64_t> SignalPeerRole;
  sigslot::signal3<Connection*, const char*, size_t> SignalReadPacket;
  sigslot::signal1<Connection*> SignalDestroyed;

 private:
  friend class Port;
  class PingRequest;
  void OnReadPacket(const char* data, size_t size);
  void OnStunResponse(const uint8_t* data, size_t size) { requests_.CheckResponse(data, size); }
  void OnSendStunPacket(const void* data, size_t size, StunRequest* req);
  void OnPingResponse(uint32_t sent, bool nominating);
  void set_write_state(WriteState state);
  void set_read_state(ReadState state);

  Port* port_;
  Candidate remote_candidate_;
  StunRequestManager requests_;
  const IceRole* role_ = nullptr;
  WriteState write_state_ = STATE_WRITE_INIT;
  ReadState read_state_ = STATE_READ_INIT;
  bool nominating_ = false;
  bool nominated_ = false;
  int rtt_ms_ = 3000;
  uint32_t created_;
  uint32_t last_ping_sent_ = 0;
  bool pinged_ = false;
  uint32_t last_ping_received_;
  uint32_t last_ping_response_received_;
  std::vector<uint32_t> pings_since_last_response_;
  bool destroyed_ = false;
};

}  // namespace cricket

#endif  // PLATFORM_JINGLE_P2P_PORT_H_
