#include "signalling/json_text.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <sstream>

// The compact writer is the format peers already parse byte for byte (sorted
// members, 17-digit numbers, closing line feed); the newer builder differs
// in details, so the classic writer stays.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace voip2 {

std::string WriteCompactJson(const Json::Value& value) {
  Json::FastWriter writer;
  return writer.write(value);
}

std::string WriteStyledJson(const Json::Value& value) {
  std::ostringstream out;
  Json::StyledStreamWriter writer("    ");
  writer.write(out, value);
  return out.str();
}

bool ParseJson(const char* begin, const char* end, Json::Value* out) {
  if (begin == nullptr || end == nullptr || end < begin) return false;
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(begin, end, out, &errors);
  } catch (const std::exception&) {
    // Nesting beyond the reader's depth limit throws; treat it as any other
    // malformed text.
    return false;
  }
}

}  // namespace voip2

#pragma GCC diagnostic pop
