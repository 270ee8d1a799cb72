/*
 * Splits paths at the last slash and walks one directory's entries: Iterate opens the stream and
 * takes the first entry through Next, and the queries read whichever entry Next stored last.
 */
#include "base/pathname.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace talk_base {

void Pathname::SetPathname(const std::string& pathname) {
  const size_t slash = pathname.rfind('/');
  if (slash == std::string::npos) {
    folder_.clear();
    filename_ = pathname;
    return;
  }
  // The slash stays with the folder, so joining both parts restores the input: "/usr/lib" gives
  // "/usr/" and "lib".
  folder_ = pathname.substr(0, slash + 1);
  filename_ = pathname.substr(slash + 1);
}

std::string Pathname::BaseName() const {
  if (!filename_.empty()) return filename_;
  std::string folder = folder_;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder.substr(folder.rfind('/') + 1);  // npos + 1 is 0: a folder of one component
}

DirectoryIterator::~DirectoryIterator() { Close(); }

void DirectoryIterator::Close() {
  if (dir_) closedir(dir_);
  dir_ = nullptr;
  // The entry lives in storage owned by the stream, so it must not outlive closedir.
  entry_ = nullptr;
}

bool DirectoryIterator::Iterate(const Pathname& dir) {
  Close();
  directory_ = dir.pathname();
  if (directory_.empty()) return false;
  dir_ = opendir(directory_.c_str());
  if (!dir_) return false;
  return Next();
}

bool DirectoryIterator::Next() {
  if (!dir_) return false;
  entry_ = readdir(dir_);
  return entry_ != nullptr;
}

std::string DirectoryIterator::Name() const { return entry_ ? std::string(entry_->d_name) : std::string(); }

bool DirectoryIterator::IsDirectory() const {
  if (!entry_) return false;
  if (entry_->d_type == DT_DIR) return true;
  if (entry_->d_type != DT_LNK && entry_->d_type != DT_UNKNOWN) return false;
  struct stat st;
  // Flag 0 follows links, so a dangling link fails here and counts as no directory.
  if (fstatat(dirfd(dir_), entry_->d_name, &st, 0) != 0) return false;
  return S_ISDIR(st.st_mode);
}

bool DirectoryIterator::IsLink() const {
  if (!entry_) return false;
  if (entry_->d_type != DT_UNKNOWN) return entry_->d_type == DT_LNK;
  struct stat st;
  // Following the link would report its target's type, and S_ISLNK could never hold.
  return fstatat(dirfd(dir_), entry_->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace talk_base
