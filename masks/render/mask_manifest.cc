/*
 * Hashes files with mbedtls and checks a folder tree against a sha256sum list. The check loads the
 * list into a map keyed by canonical path, then walks the folder and looks up each file under its
 * own canonical path, so both sides must be resolved the same way to meet. The first mismatch ends
 * the walk with a reason. The stored manifest path is separate state: the check takes its manifest
 * as an argument.
 */
#include "render/mask_manifest.h"

#include <fcntl.h>
#include <mbedtls/sha256.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "Rudi3R/IO/RegularFile.h"

namespace mask {

namespace {

std::string g_manifest;

// A SHA-256 digest is 32 bytes, written as two digits each.
constexpr size_t kHexDigits = 64;

// Canonical path (links resolved) of an existing file; empty otherwise.
std::string Canonical(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? std::string() : resolved.string();
}

// Canonical path -> hash of every well-formed manifest line whose file exists.
bool ReadManifest(const std::string& manifestFile, std::map<std::string, std::string>& entries) {
  std::ifstream in(manifestFile);
  if (!in)
    return false;
  std::filesystem::path base = std::filesystem::path(manifestFile).parent_path();
  std::string line;
  while (std::getline(in, line)) {
    // "<hash>  <path>" (text mode) or "<hash> *<path>" (binary mode).
    if (line.size() < kHexDigits + 3 || line[kHexDigits] != ' ')
      continue;
    std::string hash = line.substr(0, kHexDigits);
    // Upper-case digits are rejected too, since Sha256OfFile writes lower case and the hashes are
    // compared as text.
    if (hash.find_first_not_of("0123456789abcdef") != std::string::npos)
      continue;
    // Skips the hash and two separator characters, so the path starts at index 66; the length test
    // above leaves it at least one character.
    std::filesystem::path file(line.substr(kHexDigits + 2));
    std::string resolved = Canonical(file.is_absolute() ? file : base / file);
    // A listed file that does not exist is dropped here and never reported. If two lines resolve
    // to the same file, the later hash wins.
    if (!resolved.empty())
      entries[resolved] = hash;
  }
  return true;
}

}  // namespace

void Rudi3RMaskRender_SetMaskManifest(const std::string& manifestFile) { g_manifest = manifestFile; }

const std::string& Rudi3RMaskRender_GetMaskManifest() { return g_manifest; }

std::string Sha256OfFile(const std::string& path) {
  // A FIFO among the mask's files must not hold the check for ever.
  const int fd = Rudi3R::OpenRegularFile(path.c_str(), O_RDONLY, ~0ull, nullptr, nullptr);
  // On success the stream owns the descriptor and fclose closes both; if fdopen fails, the
  // descriptor must be closed by hand.
  FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (!file) {
    if (fd >= 0)
      close(fd);
    return std::string();
  }
  mbedtls_sha256_context sha;
  mbedtls_sha256_init(&sha);
  // The 0 selects SHA-256; 1 would select SHA-224.
  mbedtls_sha256_starts_ret(&sha, 0);
  unsigned char buffer[65536];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
    mbedtls_sha256_update_ret(&sha, buffer, got);
  // fread returns 0 at the end of the file and on an error alike, so the stream must be asked
  // before it is closed.
  bool failed = ferror(file) != 0;
  fclose(file);
  unsigned char digest[32];
  mbedtls_sha256_finish_ret(&sha, digest);
  mbedtls_sha256_free(&sha);
  if (failed)
    return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    // High half first: byte 0xa7 becomes "a7".
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

bool MaskFolderMatchesManifest(const std::string& manifestFile, const std::string& folder, std::string* reason) {
  std::map<std::string, std::string> entries;
  if (!ReadManifest(manifestFile, entries)) {
    *reason = "cannot read the manifest " + manifestFile;
    return false;
  }
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(folder, error), end;
  if (error) {
    *reason = "cannot list " + folder;
    return false;
  }
  for (; it != end; it.increment(error)) {
    if (error) {
      *reason = "cannot list " + folder;
      return false;
    }
    if (it->is_directory(error))
      continue;
    // Anything that is not a plain file (a FIFO, a device, a dangling link)
    // has no hash to match.
    std::string path = Canonical(it->path());
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
      *reason = it->path().string() + " is not a regular file";
      return false;
    }
    auto entry = entries.find(path);
    if (entry == entries.end()) {
      *reason = it->path().string() + " is not in the manifest";
      return false;
    }
    // An unreadable file hashes to an empty string, which never equals a 64-digit entry, so it is
    // refused as a mismatch.
    if (Sha256OfFile(path) != entry->second) {
      *reason = it->path().string() + " does not match the manifest";
      return false;
    }
  }
  return true;
}

}  // namespace mask
