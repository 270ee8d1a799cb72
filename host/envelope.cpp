#include "host/envelope.h"

namespace pphost {
namespace {

// nlohmann's default objects are std::map, so dumping a parsed text gives the
// compact, key-sorted form; a text that differs from it was not written so.
bool canonical(const std::string& text, const nlohmann::json& parsed) { return parsed.dump() == text; }

Envelope refuse(Envelope e, std::string why) {
  e.ok = false;
  e.error = std::move(why);
  return e;
}

}  // namespace

Envelope checkEnvelope(const std::string& raw) {
  Envelope e;
  nlohmann::json array;
  try {
    array = nlohmann::json::parse(raw);
  } catch (const std::exception& ex) {
    return refuse(e, std::string("envelope is not JSON (") + ex.what() + ")");
  }
  if (!array.is_array() || array.size() != 3) return refuse(e, "envelope is not a three-element array");
  if (!array[0].is_number_integer() || !array[1].is_number_integer() || !array[2].is_string())
    return refuse(e, "envelope elements are not [integer, integer, string]");
  e.type = array[0].get<int>();
  e.seq = array[1].get<long long>();
  if (e.type < 0 || e.type > 2) return refuse(e, "call type outside 0..2");
  // The page numbers its calls 0..65536; a reply carries whatever number
  // the request it answers had, which the plug-in may reuse freely.
  if (e.type != kEnvelopeReply && (e.seq < 0 || e.seq > 65536)) return refuse(e, "sequence number outside 0..65536");
  if (!canonical(raw, array)) return refuse(e, "envelope is not compact JSON");
  const std::string text = array[2].get<std::string>();
  nlohmann::json payload;
  try {
    payload = nlohmann::json::parse(text);
  } catch (const std::exception& ex) {
    return refuse(e, std::string("payload is not JSON (") + ex.what() + ")");
  }
  // A reply may be a list (the device list of "voip_enumDevices"); every
  // other payload is an object.
  if (!payload.is_object() && !(e.type == kEnvelopeReply && payload.is_array()))
    return refuse(e, e.type == kEnvelopeReply ? "reply is neither an object nor an array" : "payload is not an object");
  e.payload = payload;
  if (!canonical(text, payload)) return refuse(e, "payload is not compact with sorted keys");
  e.ok = true;
  return e;
}

std::string makeEnvelope(int type, long long seq, const nlohmann::json& payload) {
  return nlohmann::json::array({type, seq, payload.dump()}).dump();
}

}  // namespace pphost
