// Text from a page or a peer as it may appear in a log line: control
// characters (a line break above all, which would let the text forge a
// line of its own) come out escaped; other bytes, UTF-8 included, stay.
#pragma once

#include <string>

namespace voip2 {

std::string PrintableText(const std::string& text);

}  // namespace voip2
