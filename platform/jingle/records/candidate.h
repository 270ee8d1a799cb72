// An ICE candidate as the signalling data carries it and the transport uses
// it: which channel it belongs to, how to reach it and with what credentials.
//
// Plain value type: no threads, no locks; copy it freely.
#ifndef PLATFORM_JINGLE_RECORDS_CANDIDATE_H_
#define PLATFORM_JINGLE_RECORDS_CANDIDATE_H_

#include <cstdint>
#include <string>

#include "records/socketaddress.h"

namespace cricket {

// Transport protocol codes; the numbers travel in relay configurations.
enum ProtocolType {
  PROTO_UDP = 0,
  PROTO_TCP = 1,
  PROTO_SSLTCP = 2,
  PROTO_LAST = PROTO_SSLTCP,
};

// "udp", "tcp", "ssltcp"; null for a value outside the enumeration.
const char* ProtoToString(ProtocolType proto);
// The reverse of ProtoToString; false for any other text.
bool StringToProto(const std::string& text, ProtocolType* proto);

class Candidate {
 public:
  Candidate() = default;

  // Channel name ("audio_rtp", "video_rtcp", ...).
  const std::string& name() const { return name_; }
  void set_name(const std::string& name) { name_ = name; }

  // Protocol name as text ("udp", "tcp", "ssltcp").
  const std::string& protocol() const { return protocol_; }
  void set_protocol(const std::string& protocol) { protocol_ = protocol; }

  const talk_base::SocketAddress& address() const { return address_; }
  void set_address(const talk_base::SocketAddress& address) { address_ = address; }

  float preference() const { return preference_; }
  void set_preference(float preference) { preference_ = preference; }

  const std::string& username() const { return username_; }
  void set_username(const std::string& username) { username_ = username; }

  const std::string& password() const { return password_; }
  void set_password(const std::string& password) { password_ = password; }

  // "local", "stun", "relay", "turn", ...
  const std::string& type() const { return type_; }
  void set_type(const std::string& type) { type_ = type; }

  const std::string& network_name() const { return network_name_; }
  void set_network_name(const std::string& network_name) { network_name_ = network_name; }

  uint32_t generation() const { return generation_; }
  void set_generation(uint32_t generation) { generation_ = generation; }

  // Type of the network the candidate's interface belongs to, numbered as
  // the engine's network types; 0 when not known (always so for candidates
  // read from signalling). Not compared, not carried in the signalling data.
  int network_type() const { return network_type_; }
  void set_network_type(int type) { network_type_ = type; }

  // The base address a reflexive or relayed candidate was derived from;
  // nil for host candidates. Not carried in the signalling data.
  const talk_base::SocketAddress& related_address() const { return related_address_; }
  void set_related_address(const talk_base::SocketAddress& address) { related_address_ = address; }

  // Same channel, protocol, address, user name, type, network and
  // generation: the same candidate sent again, whatever its preference or
  // password.
  bool IsEquivalent(const Candidate& other) const;

  // Every field equal.
  bool operator==(const Candidate& other) const;
  bool operator!=(const Candidate& other) const { return !(*this == other); }

  // Short description for logs; leaves the password out.
  std::string ToString() const;

 private:
  std::string name_;
  std::string protocol_;
  talk_base::SocketAddress address_;
  float preference_ = 0.0f;
  std::string username_;
  std::string password_;
  std::string type_;
  std::string network_name_;
  uint32_t generation_ = 0;
  talk_base::SocketAddress related_address_;
  int network_type_ = 0;
};

}  // namespace cricket

#endif  // PLATFORM_JINGLE_RECORDS_CANDIDATE_H_
