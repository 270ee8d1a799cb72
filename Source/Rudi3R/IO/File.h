#pragma once

#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/IO/Deserializer.h"
#include "Rudi3R/IO/Serializer.h"

#include <cstdio>

namespace Rudi3R
{

class PackageFile;

/// How a file is opened.
enum FileMode
{
    FILE_READ = 0,
    FILE_WRITE = 1,
    /// An existing file for reading and writing, created when it is missing.
    FILE_READWRITE = 2,
};

/// A file of the host file system through C standard I/O, or one entry of a resource package read in place (a
/// compressed entry decoded block by block). Owns its C stream; closes it when closed or destroyed. Used on the
/// engine's main thread (or by one thread at a time). Every path it opens passes the file system's access check
/// when a FileSystem subsystem exists. Failures log at ERROR and return false or 0; after a failed read or write
/// the stream is put back at the logical position. A compressed entry whose blocks are damaged stops at the last
/// good byte: reads return what was decoded before the damage, then 0.
class File : public Object, public Deserializer, public Serializer
{
    RUDI3R_OBJECT(File, Object)

public:
    explicit File(Context* context);
    File(Context* context, const String& fileName, FileMode mode = FILE_READ);
    File(Context* context, PackageFile* package, const String& fileName);
    ~File() override;

    unsigned Read(void* dest, unsigned size) override;
    unsigned Seek(unsigned position) override;
    unsigned Write(const void* data, unsigned size) override;
    const String& GetName() const override { return fileName_; }
    /// SDBM over the contents (h = h * 65599 + byte), computed once; a package entry reports its table checksum.
    unsigned GetChecksum() override;

    bool Open(const String& fileName, FileMode mode = FILE_READ);
    /// Opens an entry of the package for reading; an unknown entry fails without a message.
    bool Open(PackageFile* package, const String& fileName);
    void Close();
    /// Writes out what the stream buffers; false when the file refused it.
    bool Flush();
    void SetName(const String& name) { fileName_ = name; }

    FileMode GetMode() const { return mode_; }
    bool IsOpen() const { return handle_ != nullptr; }
    /// True for an entry of a package.
    bool IsPackaged() const { return offset_ != 0; }
    /// The C stream, or null.
    FILE* GetHandle() const { return handle_; }
    /// Where the data came from: the path the file was opened with (for a resource found in a folder the full
    /// path, while its name is the resource name), or for a package entry the entry's name.
    const String& GetOpenPath() const { return openPath_; }

private:
    bool OpenInternal(const String& fileName, FileMode mode, bool fromPackage);
    bool ReadInternal(void* dest, unsigned size);
    void SeekInternal(unsigned newPosition);
    /// Reads, unscrambles and decodes the next block of a compressed entry into the read buffer.
    bool ReadCompressedBlock();
    /// Stops a damaged compressed entry at the bytes delivered so far.
    void FailCompressed(const char* reason);

    String fileName_;
    String openPath_;
    FileMode mode_;
    FILE* handle_;
    SharedArrayPtr<unsigned char> readBuffer_;
    SharedArrayPtr<unsigned char> inputBuffer_;
    unsigned readBufferCapacity_;
    unsigned inputBufferCapacity_;
    unsigned readBufferOffset_;
    unsigned readBufferSize_;
    unsigned offset_;
    unsigned checksum_;
    /// The key that unscrambles this entry's blocks (the entry checksum XOR the package's block key).
    unsigned blockKey_;
    bool compressed_;
    bool compressedFailed_;
    bool readSyncNeeded_;
    bool writeSyncNeeded_;
};

}
