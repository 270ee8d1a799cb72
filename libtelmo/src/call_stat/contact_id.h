// The two ends of a call as the statistics know them: the own account id,
// the peer id, and the key made of both (account, one blank, peer). Two
// contact ids are the same contact when their keys are equal.
#pragma once

#include <string>

namespace voip {
namespace call_stat {

struct ContactId {
  ContactId() = default;
  ContactId(const std::string& account_id, const std::string& peer_id)
      : account(account_id), peer(peer_id), key(account_id + " " + peer_id) {}

  bool operator==(const ContactId& other) const { return key == other.key; }
  bool operator!=(const ContactId& other) const { return key != other.key; }

  std::string account;
  std::string peer;
  std::string key;
};

}  // namespace call_stat
}  // namespace voip
