// The mask catalogue: one entry for every sub-folder of a root folder that
// holds a readable, well-formed "mask.json". Only the description file is
// read; loading a mask is the renderer's.
//
// Stateless and lock-free; runs on the caller's thread. A folder without a
// description, or with a malformed one, is left out without a word; values
// of the wrong type take their defaults. Masks are downloaded: a mask folder
// that is a link, and a description that is no regular file, lies outside
// its folder once links are resolved or is larger than a description may
// be, are left out with a warning saying why.
#ifndef MASKS_CATALOGUE_MASK_ENUMERATOR_H_
#define MASKS_CATALOGUE_MASK_ENUMERATOR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/mask_files.h"

namespace mask {

extern const char kMaskDeskFileName[];  // "mask.json"

struct MaskDesc {
  // The mask's folder name (for a description directly in the root, the
  // root folder's own name); the description's "name" plays no part.
  std::string name;
  // root + "/" + folder + "/" + "mask.json".
  std::string path;
  // The description's folder followed by its "preview"; empty when there is
  // none, or when it is absolute, climbs out with "..", resolves outside
  // the mask's folder through a link or names something not a regular file.
  std::string preview;
  // "min_version" when it is an integer, else "version" as an integer.
  int32_t version = 0;
  std::vector<std::string> categories;
  bool mouse_input = false;
  // "microphone_effect" is an object.
  bool microphone_effect = false;
  // "ar_obj_enable" or "ar_background_enable" is the boolean true.
  bool ar = false;
  std::string user_hint;
};

// Empties `masks`, then appends one entry per mask in the order the root's
// listing yields them. False only when the root cannot be listed.
bool EnumerateMasks(const std::string& root, std::vector<MaskDesc>& masks);

// Fills the fields a description gives (name and path are the caller's);
// false when the text is not a JSON object. Exposed for the parser's tests.
bool ParseMaskDesc(const std::string& text, const std::string& descFolder, MaskDesc* desc);

}  // namespace mask

#endif  // MASKS_CATALOGUE_MASK_ENUMERATOR_H_
