#pragma once

#include "Rudi3R/Container/Str.h"

namespace Rudi3R
{

/// The text form of a math value: each float "%g", separated by single spaces, written in the C locale whatever the
/// process locale is.
String FloatsToString(const float* values, unsigned count);
/// The same for ints ("%d").
String IntsToString(const int* values, unsigned count);

}
