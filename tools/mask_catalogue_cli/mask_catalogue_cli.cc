// Prints the mask catalogue of a root folder, one JSON object per mask and
// line, in the order the catalogue lists them:
//
//   mask_catalogue_cli ROOT
//
// Keys: name, path, preview, version, categories, mouse_input,
// microphone_effect, ar, user_hint. Exits 1 when ROOT cannot be listed.
#include <json/json.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "catalogue/mask_enumerator.h"

namespace {

const char kUsage[] = "usage: mask_catalogue_cli ROOT\n";

Json::Value ToJson(const mask::MaskDesc& desc) {
  Json::Value v(Json::objectValue);
  v["name"] = desc.name;
  v["path"] = desc.path;
  v["preview"] = desc.preview;
  v["version"] = desc.version;
  Json::Value categories(Json::arrayValue);
  for (const std::string& c : desc.categories) categories.append(c);
  v["categories"] = categories;
  v["mouse_input"] = desc.mouse_input;
  v["microphone_effect"] = desc.microphone_effect;
  v["ar"] = desc.ar;
  v["user_hint"] = desc.user_hint;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<mask::MaskDesc> masks;
  if (!mask::EnumerateMasks(argv[1], masks)) {
    std::fprintf(stderr, "mask_catalogue_cli: cannot list %s\n", argv[1]);
    return 1;
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  for (const mask::MaskDesc& desc : masks) {
    std::ostringstream line;
    writer->write(ToJson(desc), &line);
    std::printf("%s\n", line.str().c_str());
  }
  return 0;
}
