// The optional integrity check of installed masks: a manifest in the form
// sha256sum writes ("<64 hex digits>  <path>" per line, paths relative to
// the manifest's folder or absolute). With a manifest set, a mask folder
// loads only when every regular file below it is listed with a matching
// SHA-256; a changed, added or unreadable file refuses the whole mask. Off
// (no manifest) by default: mask shaders and scripts are code, and a build
// that installs masks itself can pin them this way.
//
// Pure functions over the file system; callers on any thread.
#ifndef MASKS_RENDER_MASK_MANIFEST_H_
#define MASKS_RENDER_MASK_MANIFEST_H_

#include <string>

namespace mask {

// The manifest for renderers' loads from now on; empty switches the check
// off.
void Rudi3RMaskRender_SetMaskManifest(const std::string& manifestFile);
const std::string& Rudi3RMaskRender_GetMaskManifest();

// Whether the folder's files all match the manifest; the first mismatch is
// described in *reason.
bool MaskFolderMatchesManifest(const std::string& manifestFile, const std::string& folder, std::string* reason);

// Lower-case hex SHA-256 of a file; empty when it cannot be read.
std::string Sha256OfFile(const std::string& path);

}  // namespace mask

#endif  // MASKS_RENDER_MASK_MANIFEST_H_
