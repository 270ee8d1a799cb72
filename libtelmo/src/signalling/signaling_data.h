// The signalling data two engines exchange inside their call-signalling
// messages: one small JSON object holding a time-out, the conference roster
// and notices, ICE candidates, user-agent state and versions, the codec
// offer, switches, jitter-buffer bits and the ZRTP hello hash.
//
// Writers and readers are plain values used by one thread at a time.
#ifndef LIBTELMO_SIGNALLING_SIGNALING_DATA_H_
#define LIBTELMO_SIGNALLING_SIGNALING_DATA_H_

#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/candidate.h"
#include "signalling/session_guid.h"

namespace voip2 {

// One conference participant, as "peerList" carries it.
struct ConfPeerInfo {
  std::string email;
  bool supportConf = false;
  bool audio = false;
  bool video = false;
  bool confirmed = false;
  std::string invitedBy;
};

typedef std::map<std::string, ConfPeerInfo> ConfPeers;

struct CodecsConfig {
  std::vector<std::string> audioCodecs;  // preference order
  std::vector<std::string> videoCodecs;  // preference order
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fps = 0;
  // Complexity, -16..-1; 0 when absent.
  int32_t cmpl = 0;
};

class SignalingDataWriter {
 public:
  // An empty document (its text is "null").
  SignalingDataWriter();
  // Starts from earlier signalling-data text so keys can be added to it;
  // parsed exactly as the reader parses it.
  explicit SignalingDataWriter(const std::string& text);
  virtual ~SignalingDataWriter();

  void WriteTag(const std::string& tag);
  void WriteAlreadyInvited(bool alreadyInvited);
  void WriteTimeoutSec(unsigned timeoutSec);
  void WriteConfGuid(const im::ConfGuid& guid);
  void WriteConfParticipants(const std::vector<ConfPeerInfo>& peers);
  void WriteConfAddMe(bool audio, bool video, unsigned timeoutSec);
  void WriteConfRemovePeer(const std::string& email);
  void WriteConfAcceptedPeer(const std::string& email, bool audio, bool video, bool supportConf, unsigned timeoutSec);
  void WriteConfInvitedPeer(const std::string& email, unsigned timeoutSec, bool video);
  // Appends to "candidate"; an empty list writes nothing.
  void WriteIceCandidates(const std::vector<cricket::Candidate>& candidates);
  void WriteUseragentState(unsigned state);
  void WriteUseragentInfo(const std::string& voipVersion, const std::string& agentVersion, unsigned caps);
  void WriteCodecsConfig(const CodecsConfig& config);
  void WriteMinimalBandwithMode(bool on);
  void WriteFastConnectEnabled(bool enabled);
  void WriteJitterBufferFlags(unsigned flags);
  void WriteZrtpHelloHash(const std::string& hash);

  // Compact text with one closing line feed; the writer stays usable.
  std::string Serialize() const;

 private:
  Json::Value document_;
};

class SignalingDataReader {
 public:
  // Parses `text` once. Text that is not a JSON object gives an empty
  // document; members read before a parse error stay.
  explicit SignalingDataReader(const std::string& text);
  virtual ~SignalingDataReader();

  // Each getter is true when its key was present with the expected type;
  // a failed getter leaves its outputs untouched unless said otherwise.
  bool ReadTag(std::string& tag) const;
  bool ReadAlreadyInvited(bool& alreadyInvited) const;
  bool ReadTimeoutSec(unsigned& timeoutSec) const;
  bool ReadConfGuid(im::ConfGuid& guid) const;
  // The multi-member getters test members in order and stop at the first
  // failure; outputs tested before it have been written.
  bool ReadConfAddMe(bool& audio, bool& video, unsigned& timeoutSec) const;
  bool ReadConfRemovePeer(std::string& email) const;
  bool ReadConfAcceptedPeer(std::string& email, bool& audio, bool& video, bool& supportConf,
                            unsigned& timeoutSec) const;
  bool ReadConfInvitedPeer(std::string& email, unsigned& timeoutSec, bool& video) const;
  bool ReadUseragentState(unsigned& state) const;
  bool ReadUseragentInfo(std::string& voipVersion, std::string& agentVersion, unsigned& caps) const;
  // Appends the codec names to the lists of `config`.
  bool ReadCodecsConfig(CodecsConfig& config) const;
  bool ReadMinimalBandwithMode(bool& on) const;
  // `enabled` is set to false first.
  bool ReadFastConnectEnabled(bool& enabled) const;
  // 0 when missing.
  bool ReadJitterBufferFlags(unsigned& flags) const;
  // Empty when missing.
  bool ReadZrtpHelloHash(std::string& hash) const;
  // Replaces `candidates` when "candidate" is a non-empty array. Elements
  // that are not objects, or whose members cannot be read as their types,
  // are skipped; so are candidates whose port is above 65535.
  bool ReadIceCandidates(std::vector<cricket::Candidate>& candidates) const;
  // Adds to `peers` (the last element with an e-mail id wins).
  bool ReadConfParticipants(ConfPeers& peers) const;

 private:
  static bool readString(const Json::Value& value, std::string& out);
  static bool readBool(const Json::Value& value, bool& out);
  static bool readUint(const Json::Value& value, unsigned& out);
  static bool readInt(const Json::Value& value, int& out);

  Json::Value document_;
};

// Parse `text` and read the keys of one message kind in a single call.
bool ReadAcceptSignalingData(const std::string& text, unsigned& timeoutSec);
bool ReadDeclineSignalingData(const std::string& text, bool& alreadyInvited);
bool ReadConfAddMe(const std::string& text, bool& audio, bool& video, unsigned& timeoutSec);
bool ReadConfRemovePeer(const std::string& text, std::string& email);
bool ReadConfAcceptedPeer(const std::string& text, std::string& email, bool& audio, bool& video, bool& supportConf,
                          unsigned& timeoutSec);
bool ReadConfInvitedPeer(const std::string& text, std::string& email, unsigned& timeoutSec, bool& video);
// Time-out (60 and false when missing), roster and fast connect of an invite.
bool ReadInviteSignalingData(const std::string& text, ConfPeers& peers, unsigned& timeoutSec, bool& fastConnect);

}  // namespace voip2

#endif  // LIBTELMO_SIGNALLING_SIGNALING_DATA_H_
