/*
 * Parses JSON text, or wraps an existing tree, and reads typed values from it by slash-separated
 * path. The path readers find their value with traverse, then check its type or convert it, and
 * return false when that fails; numbers and booleans may also be written as strings. Reads go
 * through root_, changes through mutable_root_, and owned_ marks a tree made by Init that Reset
 * must delete. Pointers handed out by ReadJsonValue and GetArrayItem lead into the tree and are
 * valid no longer than it.
 */
#include "signalling/json_response_reader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "signalling/json_text.h"

namespace im {
namespace {

// Empty segments are dropped: "/a//b/" gives "a" and "b". A key that is empty or contains a slash
// therefore cannot be reached by path.
std::vector<std::string> PathSegments(const std::string& path) {
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

// strtol and friends accept what they consume; the whole text must be a
// number and they must have consumed at least one character.
bool ConsumedAll(const char* begin, const char* end) { return end != begin && *end == '\0'; }

// The strto functions stop at the first zero byte, so "12" followed by a zero byte and more text
// would otherwise pass ConsumedAll.
bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

const Json::Value* traverse(const std::string& path, const Json::Value* root) {
  if (root == nullptr) return nullptr;
  const std::vector<std::string> segments = PathSegments(path);
  // "", "/" and "." all mean the root itself. Within a longer path "." is an ordinary key.
  if (segments.empty() || (segments.size() == 1 && segments[0] == ".")) return root;
  const Json::Value* current = root;
  for (const std::string& segment : segments) {
    // Paths step through objects only, never into arrays by index. The membership test is needed
    // because the const operator[] answers a missing key with a null value, which would look like
    // a find.
    if (!current->isObject() || !current->isMember(segment)) return nullptr;
    current = &(*current)[segment];
  }
  return current;
}

JsonResponseReader::JsonResponseReader() = default;

// Keeps only the address, so the caller's value must outlive the reader.
JsonResponseReader::JsonResponseReader(const Json::Value& root) : root_(&root) {}

JsonResponseReader::JsonResponseReader(Json::Value* root) : root_(root), mutable_root_(root) {}

JsonResponseReader::~JsonResponseReader() { Reset(); }

void JsonResponseReader::Reset() {
  if (owned_) delete mutable_root_;
  // Clearing the fields lets Reset run again, as it does in the destructor, without a second
  // delete.
  root_ = nullptr;
  mutable_root_ = nullptr;
  owned_ = false;
}

bool JsonResponseReader::Init(const char* begin, const char* end) {
  Reset();
  mutable_root_ = new Json::Value();
  root_ = mutable_root_;
  owned_ = true;
  if (!voip2::ParseJson(begin, end, mutable_root_)) return false;
  // Null, [] and {} parse correctly but count as empty, so Init returns false for them. The new
  // tree stays in place after a failure, and the former one is gone.
  return !root_->empty();
}

bool JsonResponseReader::ReadBool(const std::string& path, bool& out) const {
  const Json::Value* v = traverse(path, root_);
  if (v == nullptr) return false;
  if (v->isString()) {
    const std::string& s = v->asString();
    // Only these exact spellings count: the strings "True" and "1" are refused, while the number 1
    // reads as true below.
    if (s == "true" || s == "false") {
      out = s == "true";
      return true;
    }
    return false;
  }
  if (!v->isConvertibleTo(Json::booleanValue)) return false;
  out = v->asBool();
  return true;
}

bool JsonResponseReader::ReadInt(const std::string& path, int32_t& out) const {
  const Json::Value* v = traverse(path, root_);
  if (v == nullptr) return false;
  if (v->isString()) {
    const std::string s = v->asString();
    char* end = nullptr;
    // strtol sets errno on failure but does not clear it on success, so an old ERANGE would refuse
    // a good number.
    errno = 0;
    const long n = std::strtol(s.c_str(), &end, 10);
    // Where long has 64 bits, 3000000000 raises no ERANGE and only the comparison refuses it;
    // where it has 32, ERANGE does.
    const bool ok = !HasNul(s) && ConsumedAll(s.c_str(), end) && errno != ERANGE && n >= INT32_MIN && n <= INT32_MAX;
    // Stored before the verdict is returned, so "12x" leaves 12 in out along with a false result.
    out = static_cast<int32_t>(n);
    return ok;
  }
  // Conversion is generous: null reads as 0, true as 1 and 3.7 as 3. Values outside the int range
  // are stopped here, before asInt would reject them.
  if (!v->isConvertibleTo(Json::intValue)) return false;
  out = v->asInt();
  return true;
}

bool JsonResponseReader::ReadUInt(const std::string& path, uint32_t& out) const {
  const Json::Value* v = traverse(path, root_);
  if (v == nullptr) return false;
  if (v->isString()) {
    const std::string s = v->asString();
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(s.c_str(), &end, 10);
    const bool ok = !HasNul(s) && ConsumedAll(s.c_str(), end) && errno != ERANGE && n <= UINT32_MAX;
    out = static_cast<uint32_t>(n);
    return ok;
  }
  if (!v->isConvertibleTo(Json::uintValue)) return false;
  out = v->asUInt();
  return true;
}

bool JsonResponseReader::ReadUInt64(const std::string& path, uint64_t& out) const {
  const Json::Value* v = traverse(path, root_);
  if (v == nullptr) return false;
  if (v->isString()) {
    const std::string s = v->asString();
    // strtoull quietly negates "-1" into 2^64 - 1; a sign is no unsigned number.
    if (HasNul(s) || s.find('-') != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(s.c_str(), &end, 10);
    if (!ConsumedAll(s.c_str(), end) || errno == ERANGE) return false;
    out = static_cast<uint64_t>(n);
    return true;
  }
  // Stricter than the 32-bit readers: null and booleans are refused here.
  if (!v->isUInt64()) return false;
  out = v->asUInt64();
  return true;
}

bool JsonResponseReader::ReadDouble(const std::string& path, double& out) const {
  const Json::Value* v = traverse(path, root_);
  if (v == nullptr) return false;
  if (v->isString()) {
    const std::string s = v->asString();
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(s.c_str(), &end);
    // ERANGE catches text beyond the range of a double, such as "1e999".
    if (HasNul(s) || !ConsumedAll(s.c_str(), end) || errno == ERANGE) return false;
    out = d;
    return true;
  }
  if (!v->isConvertibleTo(Json::realValue)) return false;
  out = v->asDouble();
  return true;
}

bool JsonResponseReader::ReadString(const std::string& path, std::string& out) const {
  const Json::Value* v = traverse(path, root_);
  if (v == nullptr) return false;
  std::ostringstream text;
  switch (v->type()) {
    case Json::stringValue:
      out = v->asString();
      return true;
    case Json::booleanValue:
      out = v->asBool() ? "true" : "false";
      return true;
    case Json::intValue:
      text << v->asLargestInt();
      break;
    case Json::uintValue:
      text << v->asLargestUInt();
      break;
    case Json::realValue:
      // A stream prints six significant digits by default, so 0.1234567 becomes "0.123457".
      text << v->asDouble();
      break;
    default:
      // Null, arrays and objects have no text form here, and out keeps its value.
      return false;
  }
  out = text.str();
  return true;
}

bool JsonResponseReader::ReadStringVector(const std::string& path, std::vector<std::string>& out) const {
  out.clear();
  const Json::Value* v = traverse(path, root_);
  if (v == nullptr || !v->isArray()) return false;
  for (const Json::Value& item : *v) {
    // Items before the first non-string stay in out: ["a", 1] returns false and leaves "a".
    if (!item.isString()) return false;
    out.push_back(item.asString());
  }
  return true;
}

bool JsonResponseReader::ReadPhoneNumber(const std::string& path, std::string& out) const {
  std::string text;
  // Going through ReadString also admits a phone number given as a JSON number.
  if (!ReadString(path, text)) return false;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '+' || c == ',') out.push_back(c);
  }
  return !out.empty();
}

bool JsonResponseReader::ReadJsonValue(const std::string& path, const Json::Value*& out) const {
  const Json::Value* v = traverse(path, root_);
  if (v == nullptr) return false;
  out = v;
  return true;
}

bool JsonResponseReader::ReplaceString(const std::string& path, const std::string& text) {
  if (mutable_root_ == nullptr) return false;
  // traverse only reads; the value it finds lies inside our mutable root.
  auto* v = const_cast<Json::Value*>(traverse(path, mutable_root_));
  // Replaces existing strings only; it neither adds a missing key nor changes a value's type.
  if (v == nullptr || !v->isString()) return false;
  *v = text;
  return true;
}

bool JsonResponseReader::isPathValid(const std::string& path) const { return traverse(path, root_) != nullptr; }

bool JsonResponseReader::DumpToString(const std::string& path, std::string& out, bool styled) const {
  const Json::Value* v = traverse(path, root_);
  if (v == nullptr) return false;
  if (styled) {
    out = voip2::WriteStyledJson(*v);
  } else {
    // Appends to what out already holds, while the styled form replaces it.
    out += voip2::WriteCompactJson(*v);
  }
  return true;
}

std::string JsonResponseReader::Serialize() const {
  // Without a root, a null value is written instead.
  return voip2::WriteCompactJson(root_ != nullptr ? *root_ : Json::Value());
}

unsigned JsonResponseReader::GetArraySize() const {
  if (root_ == nullptr || !root_->isArray()) return 0;
  return root_->size();
}

const Json::Value* JsonResponseReader::GetArrayItem(unsigned index) const {
  // The size is 0 for a missing root or a non-array, so this one test covers those cases too.
  if (index >= GetArraySize()) return nullptr;
  return &(*root_)[index];
}

}  // namespace im
