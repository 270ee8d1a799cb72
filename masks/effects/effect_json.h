// Readers of the numbers and vectors in effect and texture descriptions.
//
// Each reader leaves its target as it was when the value does not hold
// enough numbers, so a description's missing or malformed key keeps the
// caller's default. Pure functions: any thread.
#ifndef MASKS_EFFECTS_EFFECT_JSON_H_
#define MASKS_EFFECTS_EFFECT_JSON_H_

#include "Rudi3R/Core/Variant.h"
#include "Rudi3R/Math/Vector2.h"
#include "Rudi3R/Math/Vector3.h"
#include "Rudi3R/Math/Vector4.h"
#include "Rudi3R/Resource/JSONValue.h"

namespace mask {

// An event parameter or global as the engine's usual casts read it: an int
// as is, a float or double truncated (narrowed), anything else 0.
int VariantInt(const Rudi3R::Variant& value);
float VariantFloat(const Rudi3R::Variant& value);

// Up to count numbers of an array into out. The number read (the smaller of
// count and the array size), or 0 when the value is no array or one of those
// elements is no number (the floats stored before it stay in out).
unsigned ReadFloatVector(const Rudi3R::JSONValue& value, float* out, unsigned count);

bool ReadVector2(const Rudi3R::JSONValue& value, Rudi3R::Vector2& out);
// allowTwo: two numbers are enough; z keeps its value.
bool ReadVector3(const Rudi3R::JSONValue& value, Rudi3R::Vector3& out, bool allowTwo);
// allowThree: three numbers are enough; w keeps its value.
bool ReadVector4(const Rudi3R::JSONValue& value, Rudi3R::Vector4& out, bool allowThree);

// One coordinate of a patch as a sum over a reference size (W, H):
// pix + w * W + h * H + min * min(W, H) + max * max(W, H).
struct BillboardPosition {
  float pix = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
};

float PositionValue(const BillboardPosition& position, const Rudi3R::Vector2& reference);

// A number sets pix only; an object sets every term from its keys (0 when a
// key is absent or no number). Anything else: false, nothing written.
bool ReadPositionValue(const Rudi3R::JSONValue& value, BillboardPosition& position);
// An array of at least two position values; y is read only when x was. The
// result is that of the last read.
bool ReadPosition2D(const Rudi3R::JSONValue& value, BillboardPosition& x, BillboardPosition& y);
// ReadPosition2D, then a third element, when present, into z (which a
// two-element array leaves as it was). `flag` changes nothing; callers pass
// true.
bool ReadPosition3D(const Rudi3R::JSONValue& value, BillboardPosition& x, BillboardPosition& y,
                    BillboardPosition& z, bool flag);

// A script name or a model point of the face's point-of-interest table,
// exactly as written there.
bool IsValidPointOfInterestName(const Rudi3R::String& name);

}  // namespace mask

#endif  // MASKS_EFFECTS_EFFECT_JSON_H_
