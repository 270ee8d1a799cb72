#include "Rudi3R/IO/RegularFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Rudi3R
{

namespace
{

void CloseKeepingErrno(int fd)
{
    int saved = errno;
    close(fd);
    errno = saved;
}

}

const char* RegularFileErrorText(RegularFileError error)
{
    switch (error)
    {
    case REGULAR_FILE_OK:
        return "ok";
    case REGULAR_FILE_CANNOT_OPEN:
        return "cannot be opened";
    case REGULAR_FILE_NOT_REGULAR:
        return "not a regular file";
    case REGULAR_FILE_TOO_LARGE:
        return "too large";
    }
    return "refused";
}

int OpenRegularFile(const char* path, int accessFlags, unsigned long long maxSize, unsigned long long* size,
    RegularFileError* error)
{
    RegularFileError ignored;
    RegularFileError& why = error ? *error : ignored;
    why = REGULAR_FILE_CANNOT_OPEN;
    // Truncating waits for the regular-file check: it must not reach a device.
    const bool truncate = (accessFlags & O_TRUNC) != 0;
    int fd;
    do
        fd = open(path, (accessFlags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0)
    {
        CloseKeepingErrno(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode))
    {
        why = REGULAR_FILE_NOT_REGULAR;
        close(fd);
        errno = EINVAL;
        return -1;
    }
    if (size)
        *size = (unsigned long long)st.st_size;
    if ((accessFlags & O_ACCMODE) != O_WRONLY && (unsigned long long)st.st_size > maxSize)
    {
        why = REGULAR_FILE_TOO_LARGE;
        close(fd);
        errno = EFBIG;
        return -1;
    }
    // O_NONBLOCK changes nothing for a regular file's reads and writes, so the descriptor keeps it.
    if (truncate && ftruncate(fd, 0) != 0)
    {
        CloseKeepingErrno(fd);
        return -1;
    }
    if (size && truncate)
        *size = 0;
    why = REGULAR_FILE_OK;
    return fd;
}

bool ResolveLinks(const std::string& path, std::string& resolved)
{
    std::string text(path);
    if (text.empty() || text[0] != '/')
    {
        char* cwd = getcwd(nullptr, 0);
        if (!cwd)
            return false;
        text = std::string(cwd) + "/" + text;
        free(cwd);
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }

    size_t existing = parts.size();
    std::string real;
    for (;; --existing)
    {
        std::string prefix = "/";
        for (size_t i = 0; i < existing; ++i)
            prefix += (i ? "/" : "") + parts[i];
        char* result = realpath(prefix.c_str(), nullptr);
        if (result)
        {
            real = result;
            free(result);
            break;
        }
        struct stat st;
        if (lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return false;
        if (!existing)
            return false;
    }
    for (size_t i = existing; i < parts.size(); ++i)
        real += (real.size() > 1 ? "/" : "") + parts[i];
    resolved = real;
    return true;
}

bool IsInsideFolder(const std::string& resolvedFolder, const std::string& resolvedPath)
{
    if (resolvedFolder == "/")
        return !resolvedPath.empty() && resolvedPath[0] == '/';
    return resolvedPath.compare(0, resolvedFolder.size(), resolvedFolder) == 0 &&
        (resolvedPath.size() == resolvedFolder.size() || resolvedPath[resolvedFolder.size()] == '/');
}

}
