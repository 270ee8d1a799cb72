/*
 * Converts loosely typed engine variants and JSON values into numbers, vectors and patch
 * coordinates. The vector readers share ReadInto, which works on a copy and assigns it only after
 * ReadFloatVector has delivered enough numbers. Patch coordinates are read as a set of weights
 * first and resolved later, when PositionValue gets the reference size.
 */
#include "effects/effect_json.h"

#include <algorithm>

#include "face/face_nodes.h"

namespace mask {

using Rudi3R::JSONValue;

int VariantInt(const Rudi3R::Variant& value) {
  switch (value.GetType()) {
    case Rudi3R::VAR_INT:
      return value.GetInt();
    case Rudi3R::VAR_FLOAT:
      // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
      return static_cast<int>(value.GetFloat());
    case Rudi3R::VAR_DOUBLE:
      return static_cast<int>(value.GetDouble());
    default:
      return 0;
  }
}

float VariantFloat(const Rudi3R::Variant& value) {
  switch (value.GetType()) {
    case Rudi3R::VAR_FLOAT:
      return value.GetFloat();
    case Rudi3R::VAR_DOUBLE:
      return static_cast<float>(value.GetDouble());
    case Rudi3R::VAR_INT:
      return static_cast<float>(value.GetInt());
    default:
      return 0.0f;
  }
}

unsigned ReadFloatVector(const JSONValue& value, float* out, unsigned count) {
  if (!value.IsArray()) return 0;
  // Surplus elements are ignored: with count 3, an array of five numbers returns 3 and the last
  // two are not looked at.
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
  // Sized for Vector4, the largest target, so count must not exceed 4.
  float data[4];
  for (unsigned i = 0; i < count; ++i) data[i] = out.Data()[i];
  const unsigned read = ReadFloatVector(value, data, count);
  // An enough of 0 means that all components are required. With count 4 and enough 3, [1, 0, 0]
  // read over (1, 1, 1, 1) gives (1, 0, 0, 1).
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

float PositionValue(const BillboardPosition& p, const Rudi3R::Vector2& reference) {
  const float w = reference.x_, h = reference.y_;
  // With pix 10, w 0.5, min 0.1 and the rest 0, a 720 by 1280 reference gives 10 + 360 + 72 = 442.
  return p.pix + p.w * w + p.h * h + p.min * std::min(w, h) + p.max * std::max(w, h);
}

bool ReadPositionValue(const JSONValue& value, BillboardPosition& position) {
  if (value.IsNumber()) {
    // The other weights keep their values, so a caller wanting a pure pixel position starts from a
    // default BillboardPosition.
    position.pix = value.GetFloat();
    return true;
  }
  if (!value.IsObject()) return false;
  struct Term {
    const char* key;
    float BillboardPosition::*field;
  };
  static const Term kTerms[] = {{"pix", &BillboardPosition::pix},
                                {"w", &BillboardPosition::w},
                                {"h", &BillboardPosition::h},
                                {"min", &BillboardPosition::min},
                                {"max", &BillboardPosition::max}};
  for (const Term& term : kTerms) {
    const JSONValue& item = value.Get(term.key);
    // Absent keys are zeroed, so weights from an earlier read do not linger.
    position.*term.field = item.IsNumber() ? item.GetFloat() : 0.0f;
  }
  return true;
}

bool ReadPosition2D(const JSONValue& value, BillboardPosition& x, BillboardPosition& y) {
  if (!value.IsArray() || value.Size() < 2) return false;
  // A failure on y leaves x already overwritten.
  return ReadPositionValue(value[0], x) && ReadPositionValue(value[1], y);
}

bool ReadPosition3D(const JSONValue& value, BillboardPosition& x, BillboardPosition& y, BillboardPosition& z, bool) {
  if (!ReadPosition2D(value, x, y)) return false;
  return value.Size() > 2 ? ReadPositionValue(value[2], z) : true;
}

bool IsValidPointOfInterestName(const Rudi3R::String& name) {
  for (const PoiIndex& row : poiIndexes)
    for (const char* text : {row.name, row.first, row.second})
      if (text && name == text) return true;
  return false;
}

}  // namespace mask
