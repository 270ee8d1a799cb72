#include "catalogue/mask_enumerator.h"

#include <json/json.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <limits>
#include <memory>

#include "base/logging.h"
#include "base/pathname.h"
#include "files/mask_files.h"

namespace mask {

const char kMaskDeskFileName[] = "mask.json";

namespace {

// The reader accepts what the classic jsoncpp reader accepts (comments, any
// root value, text after the root), without keeping the comments. One reader
// serves a whole listing.
std::unique_ptr<Json::CharReader> NewReader() {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["allowComments"] = true;
  builder["strictRoot"] = false;
  builder["failIfExtra"] = false;
  builder["rejectDupKeys"] = false;
  builder["allowSpecialFloats"] = false;
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

bool ParseJson(Json::CharReader* reader, const std::string& text, Json::Value* root) {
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

// Why a folder's description was not read; empty when there is simply none
// (a folder without a mask is no news).
std::string ReadDescription(const std::string& folder, std::string* text) {
  std::string why;
  if (ReadMaskFile(folder, kMaskDeskFileName, MaskFileKind::kDescription, text, &why)) return std::string();
  struct stat st;
  if (lstat((folder + kMaskDeskFileName).c_str(), &st) != 0 && errno == ENOENT) return std::string();
  return why.empty() ? "cannot be read" : why;
}

bool FillFromText(Json::CharReader* reader, const std::string& text, const std::string& descFolder, MaskDesc* desc);

}  // namespace

bool ParseMaskDesc(const std::string& text, const std::string& descFolder, MaskDesc* desc) {
  return FillFromText(NewReader().get(), text, descFolder, desc);
}

namespace {

bool FillFromText(Json::CharReader* reader, const std::string& text, const std::string& descFolder, MaskDesc* desc) {
  Json::Value parsed;
  if (!ParseJson(reader, text, &parsed) || !parsed.isObject()) return false;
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

}  // namespace

bool EnumerateMasks(const std::string& root, std::vector<MaskDesc>& masks) {
  masks.clear();
  const talk_base::Pathname rootPath(root);
  talk_base::DirectoryIterator it;
  if (!it.Iterate(rootPath)) return false;
  const std::unique_ptr<Json::CharReader> reader = NewReader();
  std::string text;
  do {
    const std::string entry = it.Name();
    if (!it.IsDirectory() || entry == "..") continue;
    const std::string folder = root + "/" + entry + "/";
    // A mask folder that is a link would list whatever it points at as installed.
    if (entry != "." && it.IsLink()) {
      LOG(LS_WARNING) << "Mask catalogue: " << folder << " left out: the folder is a link";
      continue;
    }
    MaskDesc desc;
    desc.path = folder + kMaskDeskFileName;
    const std::string refused = ReadDescription(folder, &text);
    if (!refused.empty()) {
      LOG(LS_WARNING) << "Mask catalogue: " << desc.path << " left out: " << refused;
      continue;
    }
    if (!FillFromText(reader.get(), text, folder, &desc)) continue;
    std::string why;
    if (!desc.preview.empty() && !MaskFileNameAllowed(folder, desc.preview.substr(folder.size()), &why)) {
      LOG(LS_WARNING) << "Mask catalogue: preview " << desc.preview << " left out: " << why;
      desc.preview.clear();
    }
    desc.name = entry == "." ? rootPath.BaseName() : entry;
    masks.push_back(std::move(desc));
  } while (it.Next());
  return true;
}

}  // namespace mask
