/*
 * Copies text with control bytes spelled as visible escapes, so a newline becomes \x0a while UTF-8
 * bytes pass unchanged.
 */
#include "engine/printable.h"

#include <cstdio>

namespace voip2 {

std::string PrintableText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof(esc), "\\x%02x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace voip2
