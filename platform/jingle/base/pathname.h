// File-system paths as a folder part and a file-name part, and the listing of
// one directory's entries.
//
// Pathname is a plain value; "/" is the only separator. DirectoryIterator
// belongs to the thread that made it; it holds the open directory until it
// is destroyed or iterates another one. Entries come in the file system's
// own order, "." and ".." included.
#ifndef KIT_BASE_PATHNAME_H_
#define KIT_BASE_PATHNAME_H_

#include <dirent.h>

#include <string>

namespace talk_base {

class Pathname {
 public:
  Pathname() = default;
  explicit Pathname(const std::string& pathname) { SetPathname(pathname); }

  // Everything up to the last separator is the folder, the rest the file
  // name ("a/b/" is a folder with no file name).
  void SetPathname(const std::string& pathname);
  std::string pathname() const { return folder_ + filename_; }
  // With its trailing separator; empty for a bare file name.
  const std::string& folder() const { return folder_; }
  const std::string& filename() const { return filename_; }
  // The last named component: the file name, or when there is none the
  // folder's last component ("a/b/" and "a/b" both give "b", "/" gives "").
  std::string BaseName() const;
  bool empty() const { return folder_.empty() && filename_.empty(); }

 private:
  std::string folder_;
  std::string filename_;
};

class DirectoryIterator {
 public:
  DirectoryIterator() = default;
  ~DirectoryIterator();
  DirectoryIterator(const DirectoryIterator&) = delete;
  DirectoryIterator& operator=(const DirectoryIterator&) = delete;

  // Opens the directory the path names (its folder and file name together)
  // and moves to its first entry. False when it cannot be listed or is empty.
  bool Iterate(const Pathname& dir);
  // Moves to the next entry; false at the end of the listing.
  bool Next();

  // The current entry. A link counts as what it points to.
  std::string Name() const;
  bool IsDirectory() const;
  // Whether the entry itself is a symbolic link.
  bool IsLink() const;

 private:
  void Close();

  DIR* dir_ = nullptr;
  dirent* entry_ = nullptr;
  std::string directory_;
};

}  // namespace talk_base

#endif  // KIT_BASE_PATHNAME_H_
