#pragma once

#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/Rect.h"

namespace Rudi3R
{

// Text to math values, as every attribute of XML, JSON and script text is read. Elements are counted by the space
// character only (tabs and line breaks separate nothing); too few elements give the neutral value; numbers are then
// read one after another with strtod / strtol (base 10) in the C locale, so a non-number reads as 0 and so does
// everything after it. Surplus elements are ignored. A null C string counts as empty text.

/// Elements of the text: maximal runs of characters other than ' '.
unsigned CountElements(const char* text);

Vector2 ToVector2(const char* source);
Vector2 ToVector2(const String& source);
Vector3 ToVector3(const char* source);
Vector3 ToVector3(const String& source);
/// With allowMissingCoords, as many of x, y, z, w as present (the rest 0); otherwise four are needed.
Vector4 ToVector4(const char* source, bool allowMissingCoords = false);
Vector4 ToVector4(const String& source, bool allowMissingCoords = false);
IntVector2 ToIntVector2(const char* source);
IntVector2 ToIntVector2(const String& source);
IntRect ToIntRect(const char* source);
IntRect ToIntRect(const String& source);
Rect ToRect(const char* source);
Rect ToRect(const String& source);
/// r g b, alpha too from four elements; white when fewer than three.
Color ToColor(const char* source);
Color ToColor(const String& source);
/// Three elements: Euler angles in degrees; four or more: w x y z; identity when fewer than three.
Quaternion ToQuaternion(const char* source);
Quaternion ToQuaternion(const String& source);
Matrix3 ToMatrix3(const char* source);
Matrix3 ToMatrix3(const String& source);
Matrix3x4 ToMatrix3x4(const char* source);
Matrix3x4 ToMatrix3x4(const String& source);
Matrix4 ToMatrix4(const char* source);
Matrix4 ToMatrix4(const String& source);

}
