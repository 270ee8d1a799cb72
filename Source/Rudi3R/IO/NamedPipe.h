#pragma once

#include "Rudi3R/Core/Object.h"
#include "Rudi3R/IO/Deserializer.h"
#include "Rudi3R/IO/Serializer.h"

namespace Rudi3R
{

/// The directory of the pipes' special files, "/tmp/" by default (ends with '/').
extern String pipePath;

/// A byte stream between two processes of this machine over two FIFOs in pipePath: name + "SR" (the server reads,
/// the client writes) and name + "CR" (the client reads, the server writes). The server makes both (mode 0660) and
/// removes them on Close; a client's Close leaves them. Opens are non-blocking, so an end may be open in one
/// direction only until the other side appears: each direction reopens lazily on its next Read, IsEof or Write.
/// Owns its two descriptors; used by one thread at a time. Names holding '/', "..", NUL or control characters are
/// refused, and a special file is used only when it is a FIFO (never through a symbolic link) owned by this
/// process's user. Opening ignores SIGPIPE for the whole process, so a write to a pipe whose reader left returns 0.
/// Failures log "Failed to create named pipe NAME" or "Failed to connect to named pipe NAME" at ERROR; reads and
/// writes report failure as 0.
class NamedPipe : public Object, public Deserializer, public Serializer
{
    RUDI3R_OBJECT(NamedPipe, Object)

public:
    explicit NamedPipe(Context* context);
    NamedPipe(Context* context, const String& pipeName, bool isServer);
    ~NamedPipe() override;

    /// The bytes one read delivered; 0 when nothing is pending, on failure or when closed.
    unsigned Read(void* dest, unsigned size) override;
    /// No positions: does nothing, 0.
    unsigned Seek(unsigned position) override;
    /// Writes every byte and returns size; 0 on failure (bytes written before stay written) or for size 0. A full
    /// pipe is waited on while its reader drains it; a reader that takes nothing for WRITE_STALL_MSEC fails it.
    unsigned Write(const void* data, unsigned size) override;
    /// True when nothing becomes readable within 1 ms (or no read side can be had).
    bool IsEof() const override;
    const String& GetName() const override { return pipeName_; }

    bool Open(const String& pipeName, bool isServer);
    void Close();
    bool IsOpen() const { return readHandle_ != -1 || writeHandle_ != -1; }
    bool IsServer() const { return isServer_; }

    /// How long a write waits for a reader that takes nothing.
    static const int WRITE_STALL_MSEC = 5000;

private:
    static String FileName(const String& pipeName, const char* suffix) { return pipePath + pipeName + suffix; }
    /// The file this side reads ("SR" for the server) or writes.
    String ReadFileName() const { return FileName(pipeName_, isServer_ ? "SR" : "CR"); }
    String WriteFileName() const { return FileName(pipeName_, isServer_ ? "CR" : "SR"); }
    void EnsureReadHandle() const;
    void EnsureWriteHandle();

    String pipeName_;
    bool isServer_;
    mutable int readHandle_;
    int writeHandle_;
};

}
