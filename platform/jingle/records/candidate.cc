/*
 * Converts protocol codes to and from their text, and compares and prints candidates; operator==
 * builds on IsEquivalent and adds the preference, password and related address.
 */
#include "records/candidate.h"

#include <sstream>

namespace cricket {

const char* ProtoToString(ProtocolType proto) {
  switch (proto) {
    case PROTO_UDP:
      return "udp";
    case PROTO_TCP:
      return "tcp";
    case PROTO_SSLTCP:
      return "ssltcp";
  }
  return nullptr;
}

bool StringToProto(const std::string& text, ProtocolType* proto) {
  for (int i = PROTO_UDP; i <= PROTO_LAST; ++i) {
    const auto candidate = static_cast<ProtocolType>(i);
    // ProtoToString gives null outside the enumeration, and comparing a string with null is
    // undefined, so each code up to PROTO_LAST needs its own case there.
    if (text == ProtoToString(candidate)) {
      if (proto) *proto = candidate;
      return true;
    }
  }
  return false;
}

bool Candidate::IsEquivalent(const Candidate& other) const {
  return name_ == other.name_ && protocol_ == other.protocol_ && address_ == other.address_ &&
         username_ == other.username_ && type_ == other.type_ && network_name_ == other.network_name_ &&
         generation_ == other.generation_;
}

// The preference is compared as an exact float, so a NaN there makes a candidate unequal even to
// itself.
bool Candidate::operator==(const Candidate& other) const {
  return IsEquivalent(other) && preference_ == other.preference_ && password_ == other.password_ &&
         related_address_ == other.related_address_;
}

std::string Candidate::ToString() const {
  std::ostringstream out;
  out << "Cand[" << name_ << ":" << type_ << ":" << protocol_ << ":" << address_.ToString() << ":"
      << preference_ << ":" << username_ << ":" << network_name_ << ":" << generation_ << "]";
  return out.str();
}

}  // namespace cricket
