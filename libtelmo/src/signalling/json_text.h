// The one place that turns JSON values into text and back, so every
// signalling format prints and parses the same way.
#ifndef LIBTELMO_SIGNALLING_JSON_TEXT_H_
#define LIBTELMO_SIGNALLING_JSON_TEXT_H_

#include <json/value.h>

#include <string>

namespace voip2 {

// Compact form: no blanks, members in ascending byte order of their names,
// numbers with a fraction printed with 17 significant digits, one line feed
// after the value.
std::string WriteCompactJson(const Json::Value& value);

// Four-space indentation.
std::string WriteStyledJson(const Json::Value& value);

// Parses [begin, end) with comments allowed into `out`. On a parse error
// `out` keeps whatever was read before the error and the result is false.
// Never throws.
bool ParseJson(const char* begin, const char* end, Json::Value* out);

}  // namespace voip2

#endif  // LIBTELMO_SIGNALLING_JSON_TEXT_H_
