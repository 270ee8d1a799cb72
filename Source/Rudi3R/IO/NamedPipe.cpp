#include "Rudi3R/IO/NamedPipe.h"

#include "Rudi3R/IO/Log.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Rudi3R
{

String pipePath("/tmp/");

namespace
{

// A name stays inside the pipe directory and prints cleanly: no '/', no "..", no NUL or control characters.
bool IsSafeName(const String& name)
{
    if (strlen(name.CString()) != name.Length() || name.Contains('/') || name.Contains(".."))
        return false;
    for (unsigned i = 0; i < name.Length(); ++i)
    {
        unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool IsOwnFifo(const struct stat& status)
{
    return S_ISFIFO(status.st_mode) && status.st_uid == geteuid();
}

// Opens a special file non-blocking without following a link; anything but a FIFO of this user is refused.
int OpenFifo(const String& fileName, int access)
{
    int handle = open(fileName.CString(), access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (handle == -1)
        return -1;
    struct stat status;
    if (fstat(handle, &status) != 0 || !IsOwnFifo(status))
    {
        close(handle);
        return -1;
    }
    return handle;
}

// Removes a special file this process's user made; anything else under the name is left alone.
void RemoveFifo(const String& fileName)
{
    struct stat status;
    if (lstat(fileName.CString(), &status) == 0 && IsOwnFifo(status))
        unlink(fileName.CString());
}

void CloseHandle(int& handle)
{
    if (handle != -1)
    {
        close(handle);
        handle = -1;
    }
}

}

NamedPipe::NamedPipe(Context* context) : Object(context), isServer_(false), readHandle_(-1), writeHandle_(-1)
{
}

NamedPipe::NamedPipe(Context* context, const String& pipeName, bool isServer)
    : Object(context), isServer_(false), readHandle_(-1), writeHandle_(-1)
{
    Open(pipeName, isServer);
}

NamedPipe::~NamedPipe()
{
    Close();
}

bool NamedPipe::Open(const String& pipeName, bool isServer)
{
    Close();
    isServer_ = false;
    const char* failure = isServer ? "Failed to create named pipe " : "Failed to connect to named pipe ";
    if (!IsSafeName(pipeName))
    {
        Log::Write(LOG_ERROR, failure + pipeName);
        return false;
    }

    String serverReads = FileName(pipeName, "SR");
    String clientReads = FileName(pipeName, "CR");
    signal(SIGPIPE, SIG_IGN);

    if (isServer)
    {
        mkfifo(serverReads.CString(), 0660);
        mkfifo(clientReads.CString(), 0660);
        readHandle_ = OpenFifo(serverReads, O_RDONLY);
        writeHandle_ = OpenFifo(clientReads, O_WRONLY);
        if (!IsOpen())
        {
            Log::Write(LOG_ERROR, failure + pipeName);
            RemoveFifo(serverReads);
            RemoveFifo(clientReads);
            return false;
        }
        Log::Write(LOG_DEBUG, "Created named pipe " + pipeName);
        pipeName_ = pipeName;
        isServer_ = true;
        return true;
    }

    readHandle_ = OpenFifo(clientReads, O_RDONLY);
    writeHandle_ = OpenFifo(serverReads, O_WRONLY);
    if (!IsOpen())
    {
        Log::Write(LOG_ERROR, failure + pipeName);
        return false;
    }
    Log::Write(LOG_DEBUG, "Connected to named pipe " + pipeName);
    pipeName_ = pipeName;
    return true;
}

void NamedPipe::Close()
{
    if (!IsOpen())
        return;
    CloseHandle(readHandle_);
    CloseHandle(writeHandle_);
    if (isServer_)
    {
        RemoveFifo(FileName(pipeName_, "SR"));
        RemoveFifo(FileName(pipeName_, "CR"));
        isServer_ = false;
    }
    pipeName_.Clear();
}

void NamedPipe::EnsureReadHandle() const
{
    if (readHandle_ == -1 && writeHandle_ != -1)
        readHandle_ = OpenFifo(ReadFileName(), O_RDONLY);
}

void NamedPipe::EnsureWriteHandle()
{
    if (writeHandle_ == -1 && readHandle_ != -1)
        writeHandle_ = OpenFifo(WriteFileName(), O_WRONLY);
}

unsigned NamedPipe::Read(void* dest, unsigned size)
{
    EnsureReadHandle();
    if (readHandle_ == -1 || !size)
        return 0;
    ssize_t got;
    do
        got = read(readHandle_, dest, size);
    while (got < 0 && errno == EINTR);
    return got > 0 ? (unsigned)got : 0;
}

unsigned NamedPipe::Seek(unsigned position)
{
    return 0;
}

unsigned NamedPipe::Write(const void* data, unsigned size)
{
    EnsureWriteHandle();
    if (writeHandle_ == -1 || !size)
        return 0;

    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    unsigned written = 0;
    while (written < size)
    {
        ssize_t result = write(writeHandle_, bytes + written, size - written);
        if (result > 0)
        {
            written += (unsigned)result;
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return 0;
        // The pipe is full: wait for the reader to take some.
        pollfd wait = {writeHandle_, POLLOUT, 0};
        int ready;
        do
            ready = poll(&wait, 1, WRITE_STALL_MSEC);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0 || (wait.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return 0;
    }
    return size;
}

bool NamedPipe::IsEof() const
{
    EnsureReadHandle();
    if (readHandle_ == -1)
        return true;
    // Readable (data, or the writer left) within a millisecond; poll has no limit on descriptor numbers.
    pollfd wait = {readHandle_, POLLIN, 0};
    int ready = poll(&wait, 1, 1);
    return ready <= 0 || !(wait.revents & (POLLIN | POLLHUP | POLLERR));
}

}
