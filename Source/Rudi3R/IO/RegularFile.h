#pragma once

// Opening a file named by downloaded content without ever waiting on it. A FIFO named like a file blocks open()
// until a writer comes, and a read of a FIFO, device or socket may never end; so the name is opened non-blocking,
// the descriptor is checked with fstat, and anything but a regular file is refused before a byte is read. Plain
// functions over the file system, callable on any thread; no engine object is needed, so the mask catalogue uses them
// too.

#include <string>

namespace Rudi3R
{

/// Why OpenRegularFile refused a name.
enum RegularFileError
{
    REGULAR_FILE_OK = 0,
    /// Nothing of that name could be opened (missing, no permission, a FIFO opened for writing with no reader).
    REGULAR_FILE_CANNOT_OPEN,
    /// A folder, FIFO, device or socket.
    REGULAR_FILE_NOT_REGULAR,
    /// Larger than the cap the caller gave.
    REGULAR_FILE_TOO_LARGE,
};

/// Text for a log line: "not a regular file" and the like.
const char* RegularFileErrorText(RegularFileError error);

/// A descriptor on the regular file at path, or -1 with *error set. accessFlags are open(2)'s (O_RDONLY,
/// O_WRONLY, O_RDWR, with O_CREAT to create); O_TRUNC is applied only once the file is known to be regular. A file
/// opened to read (O_RDONLY, O_RDWR) larger than maxSize bytes is refused. *size receives the size at opening, also when
/// too large. The descriptor is close-on-exec.
int OpenRegularFile(const char* path, int accessFlags, unsigned long long maxSize, unsigned long long* size,
    RegularFileError* error);

/// The absolute path with every symbolic link resolved: the longest prefix that exists goes through realpath, the
/// rest is appended as written (so a file about to be created resolves too). False when it cannot be resolved: no
/// working folder, or a link on the way that points nowhere (a later create would land wherever it points).
bool ResolveLinks(const std::string& path, std::string& resolved);

/// Whether the resolved path is the folder (resolved, without trailing slash) or lies below it.
bool IsInsideFolder(const std::string& resolvedFolder, const std::string& resolvedPath);

}
