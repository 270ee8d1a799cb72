// Readers of the numbers and vectors in effect and texture descriptions.
//
// Each reader leaves its target as it was when the value does not hold
// enough numbers, so a description's missing or malformed key keeps the
// caller's default. Pure functions: any thread.
#ifndef MASKS_EFFECTS_EFFECT_JSON_H_
#define MASKS_EFFECTS_EFFECT_JSON_H_

#include "Rudi3R/Math/Vector2.h"
#include "Rudi3R/Math/Vector3.h"
#include "Rudi3R/Math/Vector4.h"
#include "Rudi3R/Resource/JSONValue.h"

namespace mask {

// Up to count numbers of an array into out. The number read (the smaller of
// count and the array size), or 0 when the value is no array or one of those
// elements is no number (the floats stored before it stay in out).
unsigned ReadFloatVector(const Rudi3R::JSONValue& value, float* out, unsigned count);

bool ReadVector2(const Rudi3R::JSONValue& value, Rudi3R::Vector2& out);
// allowTwo: two numbers are enough; z keeps its value.
bool ReadVector3(const Rudi3R::JSONValue& value, Rudi3R::Vector3& out, bool allowTwo);
// allowThree: three numbers are enough; w keeps its value.
bool ReadVector4(const Rudi3R::JSONValue& value, Rudi3R::Vector4& out, bool allowThree);

}  // namespace mask

#endif  // MASKS_EFFECTS_EFFECT_JSON_H_
