// The algorithm lists an engine offers in its Hello, in order of preference.
#pragma once

#include <string>
#include <vector>

class ZrtpConfigure {
 public:
  enum AlgoTypes {
    Invalid = 0,
    HashAlgorithm = 1,
    CipherAlgorithm,
    PubKeyAlgorithm,
    SasType,
    AuthLength
  };

  ZrtpConfigure();

  // S256; AES1; EC25, DH3k; B32; HS32, HS80.
  void setStandardConfig();
  // Only what every ZRTP endpoint must implement: S256, AES1, DH3k, B32, HS32, HS80.
  void setMandatoryOnly();
  void clear();

  // Appends a four-character algorithm name ("EC25", "AES3", ...). Returns
  // false for a name the engine does not implement or a full list.
  bool addAlgo(AlgoTypes type, const std::string& name);
  const std::vector<std::string>& getAlgos(AlgoTypes type) const;
  int getNumConfiguredAlgos(AlgoTypes type) const { return static_cast<int>(getAlgos(type).size()); }

  // A passive endpoint never sends Commit; the peer becomes the initiator.
  void setPassive(bool passive) { passive_ = passive; }
  bool isPassive() const { return passive_; }

  // Every name this engine implements for `type`.
  static const std::vector<std::string>& implemented(AlgoTypes type);

 private:
  std::vector<std::string> lists_[6];
  bool passive_ = false;
};
