#include "catalogue/mask_enumerator.h"

#include <json/json.h>

#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include "base/pathname.h"

namespace mask {

const char kMaskDeskFileName[] = "mask.json";

namespace {

// The reader accepts what the classic jsoncpp reader accepts (comments, any
// root value, text after the root), without keeping the comments.
bool ParseJson(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["allowComments"] = true;
  builder["strictRoot"] = false;
  builder["failIfExtra"] = false;
  builder["rejectDupKeys"] = false;
  builder["allowSpecialFloats"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), root, &errors);
  } catch (const std::exception&) {
    return false;  // nesting past the reader's depth limit
  }
}

// A scalar as jsoncpp's asString gives it; false for arrays and objects,
// which have no string form.
bool ScalarToString(const Json::Value& v, std::string* out) {
  if (v.isArray() || v.isObject()) return false;
  try {
    *out = v.asString();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// asInt's own rules (null 0, booleans 0 or 1, numbers within the signed
// 32-bit range truncated), with 0 for whatever asInt would refuse.
int32_t ToInt(const Json::Value& v) {
  switch (v.type()) {
    case Json::booleanValue:
      return v.asBool() ? 1 : 0;
    case Json::intValue:
    case Json::uintValue:
      return v.isInt() ? v.asInt() : 0;
    case Json::realValue: {
      const double d = v.asDouble();
      if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) return 0;
      return static_cast<int32_t>(d);
    }
    default:
      return 0;
  }
}

bool IsTrue(const Json::Value& v) { return v.isBool() && v.asBool(); }

// A preview must name a file inside the mask's own folder.
bool StaysInFolder(const std::string& relative) {
  if (relative.empty() || relative[0] == '/') return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (relative.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

void ReadCategories(const Json::Value& category, std::vector<std::string>* out) {
  if (category.isString()) {
    out->push_back(category.asString());
    return;
  }
  if (!category.isArray()) return;
  for (const Json::Value& element : category) {
    std::string text;
    if (ScalarToString(element, &text) && !text.empty()) out->push_back(text);
  }
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

bool ParseMaskDesc(const std::string& text, const std::string& descFolder, MaskDesc* desc) {
  Json::Value parsed;
  if (!ParseJson(text, &parsed) || !parsed.isObject()) return false;
  const Json::Value& root = parsed;  // lookups of absent keys must not add them

  std::string preview;
  if (ScalarToString(root["preview"], &preview) && StaysInFolder(preview)) desc->preview = descFolder + preview;

  const Json::Value& minVersion = root["min_version"];
  desc->version = minVersion.isInt() ? minVersion.asInt() : ToInt(root["version"]);
  ReadCategories(root["category"], &desc->categories);

  const Json::Value& mouse = root["mouse_input"];
  desc->mouse_input = mouse.isBool() && mouse.asBool();
  desc->microphone_effect = root["microphone_effect"].isObject();
  desc->ar = IsTrue(root["ar_obj_enable"]) || IsTrue(root["ar_background_enable"]);
  const Json::Value& hint = root["user_hint"];
  if (hint.isString()) desc->user_hint = hint.asString();
  return true;
}

bool EnumerateMasks(const std::string& root, std::vector<MaskDesc>& masks) {
  masks.clear();
  const talk_base::Pathname rootPath(root);
  talk_base::DirectoryIterator it;
  if (!it.Iterate(rootPath)) return false;
  do {
    const std::string entry = it.Name();
    if (!it.IsDirectory() || entry == "..") continue;
    const std::string folder = root + "/" + entry + "/";
    MaskDesc desc;
    desc.path = folder + kMaskDeskFileName;
    std::string text;
    if (!ReadFile(desc.path, &text) || !ParseMaskDesc(text, folder, &desc)) continue;
    desc.name = entry == "." ? rootPath.BaseName() : entry;
    masks.push_back(std::move(desc));
  } while (it.Next());
  return true;
}

}  // namespace mask
