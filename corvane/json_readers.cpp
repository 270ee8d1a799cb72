/*
 * Reads single values out of a JSON object, sharing one lookup that gives null for an absent key
 * or a non-object. The typed readers check the stored type before converting, so a mismatch yields
 * a default instead of the JSON library's exception. Unsigned, signed and floating numbers take
 * separate branches, because each converts differently.
 */
#include "corvane/json_readers.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The pointer refers into the object, so it holds only while the object lives unchanged.
const json* member(const json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string numberText(const json& v) {
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  double d = v.get<double>();
  // The largest double prints 309 integral digits, so 400 leaves room for a sign and the
  // terminator.
  char buf[400];
  if (std::isfinite(d) && d == std::trunc(d))
    std::snprintf(buf, sizeof buf, "%.0f", d);
  else
    std::snprintf(buf, sizeof buf, "%f", d);
  return buf;
}

}  // namespace

bool jsonExists(const json& object, const std::string& key) { return member(object, key) != nullptr; }

std::string jsonGetString(const json& object, const std::string& key) {
  const json* v = member(object, key);
  if (!v) return std::string();
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return numberText(*v);
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  return std::string();
}

int64_t jsonGetLong(const json& object, const std::string& key) {
  const json* v = member(object, key);
  if (!v || !v->is_number()) return 0;
  // Tested first: is_number_integer is true for unsigned values too, and reading 2^63 as signed
  // would turn it negative.
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                          : static_cast<int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  // A page can send 1e300: converting that to an integer is undefined, so
  // out-of-range values saturate.
  double d = std::trunc(v->get<double>());
  // The literal rounds to 2^63, one past the largest int64_t, hence >= and not >.
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

double jsonGetDouble(const json& object, const std::string& key) {
  const json* v = member(object, key);
  return v && v->is_number() ? v->get<double>() : 0.0;
}

bool jsonGetBool(const json& object, const std::string& key) {
  const json* v = member(object, key);
  return v && v->is_boolean() && v->get<bool>();
}
