// What the page checks in every message the plug-in posts: a string holding
// the compact JSON array [type 0..2, sequence number, payload text], where the
// payload text is a compact JSON object with keys in ascending byte order,
// all valid UTF-8.
#ifndef CORVANE_HOST_ENVELOPE_H_
#define CORVANE_HOST_ENVELOPE_H_

#include <nlohmann/json.hpp>
#include <string>

namespace pphost {

// The first element of an envelope.
enum EnvelopeType : int {
  kEnvelopeMessage = 0,  // one way: nobody answers it
  kEnvelopeRequest = 1,  // asks for a reply of the same sequence number
  kEnvelopeReply = 2,    // answers the request of its sequence number
};

struct Envelope {
  bool ok = false;
  std::string error;  // why the envelope is refused
  int type = -1;  // an EnvelopeType once ok
  long long seq = -1;
  nlohmann::json payload;  // null when the payload is malformed; an object, or an array in a reply
};

Envelope checkEnvelope(const std::string& raw);

// Builds the text the page sends: [type, seq, compact payload text].
std::string makeEnvelope(int type, long long seq, const nlohmann::json& payload);

}  // namespace pphost

#endif
