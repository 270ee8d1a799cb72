/*
 * Reads mask files and judges their names, holding both to regular files inside the mask's folder.
 * A name's extension selects a kind, and the kind selects the size cap used when the file is
 * opened and while it is read. Plain names take a short path that follows no link; names with a
 * slash and names that turn out to be links are resolved first and compared with the resolved
 * folder. Refusals come back as a false result with a readable reason.
 */
#include "files/mask_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cerrno>

#include "Rudi3R/Container/Str.h"
#include "Rudi3R/IO/RegularFile.h"

namespace mask {

namespace {

struct ExtensionKind {
  const char* extension;
  MaskFileKind kind;
};

const ExtensionKind kExtensionKinds[] = {
    {".json", MaskFileKind::kDescription}, {".pak", MaskFileKind::kPackage},  {".as", MaskFileKind::kScript},
    {".bin", MaskFileKind::kFaceMesh},     {".png", MaskFileKind::kImage},    {".jpg", MaskFileKind::kImage},
    {".jpeg", MaskFileKind::kImage},       {".tga", MaskFileKind::kImage},    {".bmp", MaskFileKind::kImage},
    {".dds", MaskFileKind::kImage},        {".ktx", MaskFileKind::kImage},    {".pvr", MaskFileKind::kImage},
    {".hdr", MaskFileKind::kImage},        {".gif", MaskFileKind::kImage},    {".psd", MaskFileKind::kImage},
    {".webp", MaskFileKind::kImage},       {".mdl", MaskFileKind::kModel},    {".ani", MaskFileKind::kModel},
};

std::string Join(const std::string& folder, const std::string& relative) {
  if (folder.empty())
    return relative;
  return folder.back() == '/' ? folder + relative : folder + "/" + relative;
}

// The folder and the file with links resolved, the file inside the folder.
bool ResolveInside(const std::string& folder, const std::string& relative, std::string* resolved, std::string* why) {
  // The folder is resolved first and the name joined to that result, so both sides of the inside
  // check are link-free paths and a folder that is itself reached through a link still matches.
  std::string realFolder;
  if (!Rudi3R::ResolveLinks(folder.empty() ? "." : folder, realFolder)) {
    *why = "the mask folder cannot be resolved";
    return false;
  }
  if (!Rudi3R::ResolveLinks(Join(realFolder, relative), *resolved)) {
    *why = "a link on its way points nowhere";
    return false;
  }
  // The folder itself is refused as well, which is where a relative name such as "." ends up.
  if (!Rudi3R::IsInsideFolder(realFolder, *resolved) || *resolved == realFolder) {
    *why = "it lies outside the mask folder (" + *resolved + ")";
    return false;
  }
  return true;
}

// A name directly in the folder, no link: inside it without resolving anything.
bool IsPlainName(const std::string& relative) {
  return !relative.empty() && relative != "." && relative != ".." && relative.find('/') == std::string::npos;
}

// Reads errno for a failed open, so it must be called before anything else can change errno.
std::string Refusal(Rudi3R::RegularFileError error, MaskFileKind kind, unsigned long long size) {
  const MaskFileCap& cap = CapOf(kind);
  switch (error) {
    case Rudi3R::REGULAR_FILE_TOO_LARGE:
      return std::to_string(size) + " bytes, larger than the " + std::to_string(cap.bytes) + " bytes a " + cap.what +
             " may have";
    case Rudi3R::REGULAR_FILE_CANNOT_OPEN:
      return std::string("it cannot be opened: ") + strerror(errno);
    default:
      return Rudi3R::RegularFileErrorText(error);
  }
}

}  // namespace

MaskFileKind MaskFileKindOf(const std::string& name) {
  // Searching for either a dot or a slash keeps a dot in a folder name from counting:
  // "set.png/readme" stops at the slash and is kOther, while "a.b.PNG" gives ".png".
  const size_t dot = name.find_last_of("./");
  if (dot == std::string::npos || name[dot] != '.')
    return MaskFileKind::kOther;
  std::string extension = name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const ExtensionKind& entry : kExtensionKinds)
    if (extension == entry.extension)
      return entry.kind;
  return MaskFileKind::kOther;
}

unsigned long long MaskFileSizeLimit(const Rudi3R::String& name) {
  return CapOf(MaskFileKindOf(name.CString())).bytes;
}

bool ReadMaskFile(const std::string& folder, const std::string& relative, MaskFileKind kind, std::string* bytes,
                  std::string* why) {
  bytes->clear();
  const uint64_t cap = CapOf(kind).bytes;
  unsigned long long size = 0;
  Rudi3R::RegularFileError error = Rudi3R::REGULAR_FILE_OK;
  // Most names are plain files in the folder: opened without following a link, they need no resolving. A link
  // (ELOOP) is resolved and must stay inside.
  int fd = -1;
  if (IsPlainName(relative))
    fd = Rudi3R::OpenRegularFile(Join(folder, relative).c_str(), O_RDONLY | O_NOFOLLOW, cap, &size, &error);
  // For a plain name only ELOOP leads to a second attempt; a file that is too large, not regular
  // or missing is refused on the first result.
  if (fd < 0 && (!IsPlainName(relative) || (error == Rudi3R::REGULAR_FILE_CANNOT_OPEN && errno == ELOOP))) {
    std::string path;
    if (!ResolveInside(folder, relative, &path, why))
      return false;
    fd = Rudi3R::OpenRegularFile(path.c_str(), O_RDONLY, cap, &size, &error);
  }
  if (fd < 0) {
    *why = Refusal(error, kind, size);
    return false;
  }
  // One byte more than the size: a file that grew since shows in one read.
  bytes->resize(static_cast<size_t>(size) + 1);
  size_t have = 0;
  bool ok = true;
  while (true) {
    // The buffer is full, so the file has outgrown its reported size. Growth doubles but stops at
    // cap + 1: a description reported as 1000 bytes starts with 1001, then 2002, and is refused
    // once byte 1048577 has been read.
    if (have == bytes->size()) {
      if (have > cap) {
        ok = false;
        *why = Refusal(Rudi3R::REGULAR_FILE_TOO_LARGE, kind, have);
        break;
      }
      bytes->resize(static_cast<size_t>(std::min<uint64_t>(bytes->size() * 2, cap + 1)));
    }
    const ssize_t n = read(fd, &(*bytes)[have], bytes->size() - have);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      ok = false;
      *why = std::string("it cannot be read: ") + strerror(errno);
    }
    if (n <= 0)
      break;
    have += static_cast<size_t>(n);
  }
  close(fd);
  // Cuts off the spare byte and unused growth; after a failure no partial content is left for the
  // caller.
  bytes->resize(ok ? have : 0);
  return ok;
}

bool MaskFileNameAllowed(const std::string& folder, const std::string& relative, std::string* why) {
  std::string path = Join(folder, relative);
  // lstat looks at the name itself, so a link shows as a link here instead of as the file it
  // points to.
  struct stat st;
  bool there = lstat(path.c_str(), &st) == 0;
  if (!IsPlainName(relative) || (there && S_ISLNK(st.st_mode))) {
    if (!ResolveInside(folder, relative, &path, why))
      return false;
    // The path now holds the resolved file, so the type check below applies to the link's target.
    there = lstat(path.c_str(), &st) == 0;
  }
  if (!there)
    return true;
  if (!S_ISREG(st.st_mode)) {
    *why = Rudi3R::RegularFileErrorText(Rudi3R::REGULAR_FILE_NOT_REGULAR);
    return false;
  }
  return true;
}

}  // namespace mask
