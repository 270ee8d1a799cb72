/*
 * Holds, for each algorithm type, an ordered list of names that the engine announces in its Hello
 * and searches from the front when it commits. addAlgo pads each name and refuses those that are
 * not implemented or already listed. Queries with an invalid type get a shared empty list.
 */
#include "zrtp/ZrtpConfigure.h"

#include <algorithm>

namespace {
const std::vector<std::string> kNone;
const std::vector<std::string> kHash = {"S256"};
const std::vector<std::string> kCipher = {"AES1", "AES3"};
const std::vector<std::string> kPubKey = {"EC25", "DH3k"};
const std::vector<std::string> kSas = {"B32 "};
const std::vector<std::string> kAuth = {"HS32", "HS80"};
constexpr size_t kMaxPerType = 7;
}  // namespace

ZrtpConfigure::ZrtpConfigure() {}

const std::vector<std::string>& ZrtpConfigure::implemented(AlgoTypes type) {
  switch (type) {
    case HashAlgorithm: return kHash;
    case CipherAlgorithm: return kCipher;
    case PubKeyAlgorithm: return kPubKey;
    case SasType: return kSas;
    case AuthLength: return kAuth;
    default: return kNone;
  }
}

void ZrtpConfigure::clear() {
  for (auto& l : lists_)
    l.clear();
}

void ZrtpConfigure::setStandardConfig() {
  clear();
  addAlgo(HashAlgorithm, "S256");
  addAlgo(CipherAlgorithm, "AES1");
  // Listed ahead of DH3k, so the elliptic curve is preferred when the peer offers it too.
  addAlgo(PubKeyAlgorithm, "EC25");
  addAlgo(PubKeyAlgorithm, "DH3k");
  addAlgo(SasType, "B32 ");
  addAlgo(AuthLength, "HS32");
  addAlgo(AuthLength, "HS80");
}

void ZrtpConfigure::setMandatoryOnly() {
  clear();
  addAlgo(HashAlgorithm, "S256");
  addAlgo(CipherAlgorithm, "AES1");
  addAlgo(PubKeyAlgorithm, "DH3k");
  addAlgo(SasType, "B32 ");
  addAlgo(AuthLength, "HS32");
  addAlgo(AuthLength, "HS80");
}

bool ZrtpConfigure::addAlgo(AlgoTypes type, const std::string& name) {
  if (type <= Invalid || type > AuthLength)
    return false;
  std::string n = name;
  // Names are compared as four characters, so "B32" becomes "B32 " before the lookup.
  n.resize(4, ' ');
  const auto& known = implemented(type);
  if (std::find(known.begin(), known.end(), n) == known.end())
    return false;
  auto& list = lists_[type];
  // A full or repeated entry leaves the list and its order unchanged.
  if (list.size() >= kMaxPerType || std::find(list.begin(), list.end(), n) != list.end())
    return false;
  list.push_back(n);
  return true;
}

const std::vector<std::string>& ZrtpConfigure::getAlgos(AlgoTypes type) const {
  if (type <= Invalid || type > AuthLength)
    return kNone;
  return lists_[type];
}
