// The line reader of the face kit's small text files (model descriptions,
// the face model): "keyword value ..." lines, '#' to the end of a line is a
// comment, blank lines are skipped. The whole file is read at once and must
// stay below a size limit; every number is read strictly (the whole token,
// finite, in range), so a corrupt or truncated file gives a clear failure and
// never a half-read model.
#ifndef PLATFORM_FACEKIT_DESC_READER_H_
#define PLATFORM_FACEKIT_DESC_READER_H_

#include <cstddef>
#include <string>
#include <vector>

namespace vl {

class DescReader {
 public:
  // False when the file is missing, unreadable, larger than maxBytes or
  // holds a NUL byte (not a text file).
  bool Open(const std::string& path, size_t maxBytes);
  // Reads from text already in memory.
  void SetText(std::string text);

  // The next non-empty line split at blanks; false at the end.
  bool Next(std::vector<std::string>* tokens);
  // 1-based number of the line Next returned last.
  int line() const { return line_; }

 private:
  std::string text_;
  size_t pos_ = 0;
  int line_ = 0;
};

// Whole-token, finite numbers only.
bool ParseFloat(const std::string& token, float* value);
bool ParseInt(const std::string& token, long min, long max, long* value);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);
// A file named by a description: a bare file name in the description's own
// folder. Names with a separator or that are "." or ".." are refused (empty
// result), so a description cannot reach outside its folder.
std::string FileBeside(const std::string& descPath, const std::string& name);

}  // namespace vl

#endif  // PLATFORM_FACEKIT_DESC_READER_H_
