// The short authentication string as the user sees it: each character of
// the base-32 SAS becomes one emoji. Pure function; safe on any thread.
#pragma once

#include <string>

namespace voip {

// Concatenates, without separators, the emoji of each character of `sas`
// (UTF-8); characters outside the base-32 alphabet add nothing.
std::string SasToEmoji(const std::string& sas);

}  // namespace voip
