// The files of a mask. Masks are downloaded, so every byte of a mask folder
// is untrusted: a mask file is read only when it is a regular file (a FIFO,
// device or socket would block the reader for ever or never end), only
// when it lies inside the mask's folder once every link is resolved, and
// only up to the cap of its kind of file, checked before anything is
// allocated for it. The caps are generous for real masks (the shipped
// ones hold files of a few kilobytes) and live in the table below.
//
// The renderer reads through the 3D engine's files, which refuse
// non-regular files and hold every open to the mask's folder; it installs
// MaskFileSizeLimit as the engine's size limit. The catalogue reads
// through ReadMaskFile. The call statistics read no mask file: they get
// the name the renderer's load read.
//
// Pure functions over the file system; callers on any thread.
#ifndef MASKS_FILES_MASK_FILES_H_
#define MASKS_FILES_MASK_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace Rudi3R {
class String;
}

namespace mask {

enum class MaskFileKind {
  kDescription,  // "mask.json" and the other JSON documents of a mask
  kPackage,      // "mask.pak" (and the renderer's own "main.pak")
  kScript,       // script sources and the files they include
  kFaceMesh,     // face-mesh texture coordinates and index files
  kImage,
  kModel,        // models and their animations
  kOther,        // materials, render paths, shaders, a File a script opens...
};

struct MaskFileCap {
  MaskFileKind kind;
  const char* what;  // for log lines: "mask description", "image"...
  uint64_t bytes;
};

constexpr uint64_t kMiB = 1 << 20;
constexpr MaskFileCap kMaskFileCaps[] = {
    {MaskFileKind::kDescription, "mask description", 1 * kMiB},
    {MaskFileKind::kPackage, "mask package", 256 * kMiB},
    {MaskFileKind::kScript, "script", 4 * kMiB},
    // 65,535 vertices' coordinates take 512 KiB; a million triangles' indices 6 MiB.
    {MaskFileKind::kFaceMesh, "face-mesh file", 8 * kMiB},
    {MaskFileKind::kImage, "image", 64 * kMiB},
    {MaskFileKind::kModel, "model", 64 * kMiB},
    {MaskFileKind::kOther, "mask file", 16 * kMiB},
};

constexpr const MaskFileCap& CapOf(MaskFileKind kind) { return kMaskFileCaps[static_cast<size_t>(kind)]; }
static_assert(CapOf(MaskFileKind::kOther).kind == MaskFileKind::kOther, "the caps table is in the enum's order");

// The description is also what the catalogue holds in memory per mask.
constexpr size_t kMaxMaskDescBytes = CapOf(MaskFileKind::kDescription).bytes;

// The kind a file name shows by its extension (case-insensitive); kOther
// for anything unknown.
MaskFileKind MaskFileKindOf(const std::string& name);

// The cap for the kind the name shows: the engine's file-size limit while
// a mask renderer runs.
unsigned long long MaskFileSizeLimit(const Rudi3R::String& name);

// Reads folder + "/" + relative whole into *bytes when it is a regular file
// that resolves inside the folder (itself resolved) and holds at most the
// cap of its kind. Otherwise false, *bytes empty and *why a clear reason
// ("links outside the mask folder", "not a regular file", "larger than the
// 1048576 bytes a mask description may have"...). Never blocks on the file.
bool ReadMaskFile(const std::string& folder, const std::string& relative, MaskFileKind kind, std::string* bytes,
                  std::string* why);

// Whether folder + "/" + relative resolves inside the folder and, when
// something is there, is a regular file (a missing file passes: the name
// may be listed before the file comes). *why as for ReadMaskFile.
bool MaskFileNameAllowed(const std::string& folder, const std::string& relative, std::string* why);

}  // namespace mask

#endif  // MASKS_FILES_MASK_FILES_H_
