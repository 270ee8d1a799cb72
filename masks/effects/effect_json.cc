#include "effects/effect_json.h"

namespace mask {

using Rudi3R::JSONValue;

unsigned ReadFloatVector(const JSONValue& value, float* out, unsigned count) {
  if (!value.IsArray()) return 0;
  const unsigned n = count < value.Size() ? count : value.Size();
  for (unsigned i = 0; i < n; ++i) {
    const JSONValue& item = value[i];
    if (!item.IsNumber()) return 0;
    out[i] = item.GetFloat();
  }
  return n;
}

namespace {

// Reads into a copy so that a short or malformed array leaves the target
// untouched; the copy carries the components a short read may keep.
template <typename V>
bool ReadInto(const JSONValue& value, V& out, unsigned count, unsigned enough) {
  float data[4];
  for (unsigned i = 0; i < count; ++i) data[i] = out.Data()[i];
  const unsigned read = ReadFloatVector(value, data, count);
  if (read != count && !(enough && read == enough)) return false;
  out = V(data);
  return true;
}

}  // namespace

bool ReadVector2(const JSONValue& value, Rudi3R::Vector2& out) { return ReadInto(value, out, 2, 0); }

bool ReadVector3(const JSONValue& value, Rudi3R::Vector3& out, bool allowTwo) {
  return ReadInto(value, out, 3, allowTwo ? 2 : 0);
}

bool ReadVector4(const JSONValue& value, Rudi3R::Vector4& out, bool allowThree) {
  return ReadInto(value, out, 4, allowThree ? 3 : 0);
}

}  // namespace mask
