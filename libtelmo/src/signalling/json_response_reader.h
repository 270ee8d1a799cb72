// Typed reads over a parsed JSON document by '/'-separated key paths. Every
// JSON signalling reader goes through it. Conversions are lenient: numbers
// and booleans written as strings are accepted.
//
// Used by one thread at a time; owns no threads and takes no locks.
#ifndef LIBTELMO_SIGNALLING_JSON_RESPONSE_READER_H_
#define LIBTELMO_SIGNALLING_JSON_RESPONSE_READER_H_

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace im {

// The value at `path` below `root`, or null. Empty segments are dropped;
// no segment or the single segment "." names the root. Only object members
// can be addressed.
const Json::Value* traverse(const std::string& path, const Json::Value* root);

class JsonResponseReader {
 public:
  // No document: every read fails until Init succeeds.
  JsonResponseReader();
  // Reads `root` in place without owning it; the caller keeps it alive.
  explicit JsonResponseReader(const Json::Value& root);
  // Same, and ReplaceString may change `root`.
  explicit JsonResponseReader(Json::Value* root);
  virtual ~JsonResponseReader();

  JsonResponseReader(const JsonResponseReader&) = delete;
  JsonResponseReader& operator=(const JsonResponseReader&) = delete;

  // Parses [begin, end) into a new document the reader owns (comments
  // allowed). False on a parse error and for a null document or an empty
  // array or object.
  bool Init(const char* begin, const char* end);

  // Each read is false when the path leads nowhere or the value does not
  // convert; the output is then untouched, except that ReadInt and ReadUInt
  // write the parsed number of a string even when it fails the range check.
  bool ReadBool(const std::string& path, bool& out) const;
  bool ReadInt(const std::string& path, int32_t& out) const;
  bool ReadUInt(const std::string& path, uint32_t& out) const;
  bool ReadUInt64(const std::string& path, uint64_t& out) const;
  bool ReadDouble(const std::string& path, double& out) const;
  bool ReadString(const std::string& path, std::string& out) const;
  // Clears `out`, then appends the array's strings in order; the first
  // element that is not a string ends the read with false.
  bool ReadStringVector(const std::string& path, std::vector<std::string>& out) const;
  // Appends only the characters 0-9, '+' and ',' of the value's text; true
  // when `out` is not empty afterwards (it is not cleared first).
  bool ReadPhoneNumber(const std::string& path, std::string& out) const;
  // Points `out` at the value inside the document (no copy).
  bool ReadJsonValue(const std::string& path, const Json::Value*& out) const;

  // Replaces a string value in place; false for any other value, a missing
  // path or a document the reader may not change.
  bool ReplaceString(const std::string& path, const std::string& text);

  bool isPathValid(const std::string& path) const;
  // Styled: four-space indentation, replaces `out`. Compact: appended.
  bool DumpToString(const std::string& path, std::string& out, bool styled) const;
  // Compact text of the whole document with its closing line feed.
  std::string Serialize() const;

  unsigned GetArraySize() const;
  // Callers pass only indices below GetArraySize(); others give null.
  const Json::Value* GetArrayItem(unsigned index) const;

  const Json::Value* root() const { return root_; }

 private:
  void Reset();

  const Json::Value* root_ = nullptr;
  Json::Value* mutable_root_ = nullptr;
  bool owned_ = false;
};

}  // namespace im

#endif  // LIBTELMO_SIGNALLING_JSON_RESPONSE_READER_H_
