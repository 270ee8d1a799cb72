/*
 * Reads small text files into memory and hands them out as token lists, one meaningful line at a
 * time. Open or SetText loads the text and rewinds, then Next is called until it returns false.
 * The parse functions turn single tokens into numbers, and the path functions find files next to a
 * description.
 */
#include "facekit/desc_reader.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vl {

bool DescReader::Open(const std::string& path, size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text;
  char chunk[4096];
  // The last, partial chunk makes read fail yet still has bytes to append, hence the gcount test.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<size_t>(in.gcount()));
    // Checked per chunk, so an oversized file is given up at most 4096 bytes past the limit.
    if (text.size() > maxBytes) return false;
  }
  if (in.bad()) return false;
  if (text.find('\0') != std::string::npos) return false;
  SetText(std::move(text));
  return true;
}

void DescReader::SetText(std::string text) {
  text_ = std::move(text);
  pos_ = 0;
  line_ = 0;
}

bool DescReader::Next(std::vector<std::string>* tokens) {
  tokens->clear();
  while (pos_ < text_.size()) {
    size_t end = text_.find('\n', pos_);
    if (end == std::string::npos) end = text_.size();
    std::string row = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    // Blank and comment lines count too, so line() matches the file's own numbering.
    ++line_;
    const size_t hash = row.find('#');
    if (hash != std::string::npos) row.resize(hash);
    size_t i = 0;
    while (i < row.size()) {
      while (i < row.size() && (row[i] == ' ' || row[i] == '\t' || row[i] == '\r')) ++i;
      size_t start = i;
      while (i < row.size() && row[i] != ' ' && row[i] != '\t' && row[i] != '\r') ++i;
      if (i > start) tokens->push_back(row.substr(start, i - start));
    }
    if (!tokens->empty()) return true;
  }
  return false;
}

bool ParseFloat(const std::string& token, float* value) {
  if (token.empty() || std::isspace(static_cast<unsigned char>(token[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(token.c_str(), &end);
  // The end test rejects trailing characters such as "1.5x"; errno catches overflow, and isfinite
  // the "inf" and "nan" that strtof accepts. *value is untouched on failure.
  if (errno != 0 || end != token.c_str() + token.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool ParseInt(const std::string& token, long min, long max, long* value) {
  if (token.empty() || std::isspace(static_cast<unsigned char>(token[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(token.c_str(), &end, 10);
  // errno is needed because strtol clamps an overflowing number to the limits of long, which could
  // pass the range test.
  if (errno != 0 || end != token.c_str() + token.size() || v < min || v > max) return false;
  *value = v;
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // Keeps the root: "/a.txt" gives "/", where cutting at the slash would leave an empty string.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileBeside(const std::string& descPath, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
  return FolderOf(descPath) + "/" + name;
}

}  // namespace vl
