/*
 * Opens, reads, writes and seeks through one C stream, which covers either a whole host file or a
 * single entry somewhere inside a package. Both kinds of open go through OpenInternal; the package
 * overload then narrows the view by setting offset_ and size_. position_ counts from the start of
 * that view, so the place in the stream is position_ + offset_. Compressed entries take their own
 * path: Read drains a decoded block and ReadCompressedBlock refills it from wherever the stream
 * stands, so nothing else may move the stream between blocks.
 */
#include "Rudi3R/IO/File.h"

#include "Rudi3R/IO/Compression.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/PackageFile.h"
#include "Rudi3R/IO/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace Rudi3R
{

namespace
{

// Both tables are indexed by FileMode, so their order must follow its values 0, 1 and 2. Each pair
// must also agree, because fdopen needs a mode compatible with the descriptor's flags.
const char* openMode[] = {"rb", "wb", "r+b"};
// The same modes as open(2) takes them.
const int openFlags[] = {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR};

// Reads and seeks in a compressed entry move through discarded data in pieces of this size.
const unsigned SKIP_BUFFER_SIZE = 1024;

// Undoes the scrambling of a packed block: whole little-endian words, then the tail bytes low byte first.
void Unscramble(unsigned char* data, unsigned size, unsigned key)
{
    // Split by shifts, so the low byte comes first whatever the byte order of the host.
    unsigned char keyBytes[4] = {(unsigned char)key, (unsigned char)(key >> 8), (unsigned char)(key >> 16),
                                 (unsigned char)(key >> 24)};
    unsigned i = 0;
    for (; i + 4 <= size; i += 4)
    {
        data[i] ^= keyBytes[0];
        data[i + 1] ^= keyBytes[1];
        data[i + 2] ^= keyBytes[2];
        data[i + 3] ^= keyBytes[3];
    }
    // At most three bytes are left here. With size 6 the loop above handles bytes 0 to 3, then
    // bytes 4 and 5 take key bytes 0 and 1.
    for (unsigned j = 0; i < size; ++i, ++j)
        data[i] ^= keyBytes[j];
}

}

File::File(Context* context)
    : Object(context), mode_(FILE_READ), handle_(nullptr), readBufferCapacity_(0), inputBufferCapacity_(0),
      readBufferOffset_(0), readBufferSize_(0), offset_(0), checksum_(0), blockKey_(0), compressed_(false),
      compressedFailed_(false), readSyncNeeded_(false), writeSyncNeeded_(false)
{
}

// The result of Open is dropped, so a caller must ask IsOpen whether the file can be used.
File::File(Context* context, const String& fileName, FileMode mode) : File(context)
{
    Open(fileName, mode);
}

File::File(Context* context, PackageFile* package, const String& fileName) : File(context)
{
    Open(package, fileName);
}

File::~File()
{
    Close();
}

bool File::Open(const String& fileName, FileMode mode)
{
    return OpenInternal(fileName, mode, false);
}

bool File::Open(PackageFile* package, const String& fileName)
{
    if (!package)
        return false;
    const PackageEntry* entry = package->GetEntry(fileName);
    if (!entry)
        return false;
    // Copied before the open: the package may go while this file lives.
    PackageEntry packageEntry = *entry;
    bool compressed = package->IsCompressed();
    // The key depends on the entry's checksum as well as on the package, so entries with different
    // checksums in one package have different keys.
    unsigned blockKey = packageEntry.checksum_ ^ package->GetBlockKey();
    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    // The limit is looked up by the entry's name, not the package's, and tested before
    // OpenInternal, so a refused entry leaves a file that was already open untouched.
    unsigned long long limit = fileSystem ? fileSystem->GetFileSizeLimit(fileName) : 0xFFFFFFFFull;
    if (packageEntry.size_ > limit)
    {
        Log::Write(LOG_ERROR, ToString("Could not open file %s in %s: %u bytes, more than the %l its kind may have",
            fileName.CString(), package->GetName().CString(), packageEntry.size_, (unsigned long)limit));
        return false;
    }

    if (!OpenInternal(package->GetName(), FILE_READ, true))
    {
        Log::Write(LOG_ERROR, "Could not open package file " + fileName);
        return false;
    }

    // OpenInternal has just stored the package's own path and a zero checksum. They are replaced
    // by the entry's values only now, after the open succeeded.
    fileName_ = fileName;
    openPath_ = fileName;
    offset_ = packageEntry.offset_;
    checksum_ = packageEntry.checksum_;
    size_ = packageEntry.size_;
    compressed_ = compressed;
    blockKey_ = blockKey;
    // A compressed entry relies on this seek: its first block header is read from the current
    // stream position without another seek.
    SeekInternal(offset_);
    return true;
}

bool File::OpenInternal(const String& fileName, FileMode mode, bool fromPackage)
{
    // Any earlier file is closed before the checks, so a failed open leaves the object closed
    // rather than on its old file. Close does not touch the four flags, so they are reset here.
    Close();
    compressed_ = false;
    compressedFailed_ = false;
    readSyncNeeded_ = false;
    writeSyncNeeded_ = false;

    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    if (fileSystem && !fileSystem->CheckFileNameAccess(fileName))
    {
        Log::Write(LOG_ERROR, ToString("Access denied to %s", fileName.CString()));
        return false;
    }

    if (fileName.Empty())
    {
        Log::Write(LOG_ERROR, "Could not open file with empty name");
        return false;
    }

    // A package's entries are bounded by their own names when opened; the package itself by its name here.
    unsigned long long limit = fileSystem ? fileSystem->GetFileSizeLimit(fileName) : 0xFFFFFFFFull;
    unsigned long long size = 0;
    RegularFileError why = REGULAR_FILE_OK;
    // The limit is handed to the open itself, and size and why report back what was found. Only
    // the plain "cannot open" result leads to the creating retry below; a file that is too large
    // or not regular never reaches its O_TRUNC.
    int fd = OpenRegularFile(fileName.CString(), openFlags[mode], limit, &size, &why);
    // Read-write creates a missing file, as "w+b" would.
    if (fd < 0 && mode == FILE_READWRITE && why == REGULAR_FILE_CANNOT_OPEN)
        fd = OpenRegularFile(fileName.CString(), O_RDWR | O_CREAT | O_TRUNC, limit, &size, &why);
    if (fd >= 0)
    {
        // On success the stream owns the descriptor and fclose releases both. On failure the
        // descriptor is still ours and has to be closed here.
        handle_ = fdopen(fd, openMode[mode]);
        if (!handle_)
            close(fd);
    }
    if (!handle_)
    {
        if (why == REGULAR_FILE_TOO_LARGE && size > 0xFFFFFFFFull)
            Log::Write(LOG_ERROR, ToString("Could not open file %s which is larger than 4GB", fileName.CString()));
        else if (why == REGULAR_FILE_TOO_LARGE)
            Log::Write(LOG_ERROR, ToString("Could not open file %s: %l bytes, more than the %l its kind may have",
                fileName.CString(), (unsigned long)size, (unsigned long)limit));
        else if (why == REGULAR_FILE_NOT_REGULAR)
            Log::Write(LOG_ERROR, ToString("Could not open file %s: not a regular file", fileName.CString()));
        else
            Log::Write(LOG_ERROR, ToString("Could not open file %s", fileName.CString()));
        return false;
    }

    // Opens that read are held to the limit, at most 4 GB less a byte, and writes start empty: the size fits.
    if (!fromPackage)
    {
        size_ = (unsigned)size;
        offset_ = 0;
    }

    fileName_ = fileName;
    openPath_ = fileName;
    mode_ = mode;
    position_ = 0;
    checksum_ = 0;
    return true;
}

unsigned File::Read(void* dest, unsigned size)
{
    if (!handle_)
        return 0;
    if (mode_ == FILE_WRITE)
    {
        Log::Write(LOG_ERROR, "File not opened for reading");
        return 0;
    }

    // Cuts the request to what is left. The second test catches a sum that wraps past 32 bits: at
    // position 100, a request for 0xFFFFFFFF bytes adds up to 99, which would otherwise look as if
    // it fits.
    if (size + position_ > size_ || size + position_ < position_)
        size = size_ - position_;
    if (!size)
        return 0;

    if (compressed_)
    {
        unsigned char* destPtr = (unsigned char*)dest;
        unsigned copied = 0;
        while (copied < size)
        {
            // The loop crosses block borders. With 10 bytes left in the block and 50 wanted, it
            // copies 10, decodes the next block and takes the other 40 from it. position_ moves
            // with each piece, so after damage it matches the bytes really delivered.
            if (readBufferOffset_ >= readBufferSize_)
            {
                if (compressedFailed_ || !ReadCompressedBlock())
                    return copied;
            }
            unsigned copySize = Min(readBufferSize_ - readBufferOffset_, size - copied);
            memcpy(destPtr + copied, readBuffer_.Get() + readBufferOffset_, copySize);
            copied += copySize;
            readBufferOffset_ += copySize;
            position_ += copySize;
        }
        return size;
    }

    // C requires a flush or reposition between a write and a following read on the same stream.
    // Write sets this flag, and the seek here meets the rule only when it is needed.
    if (readSyncNeeded_)
    {
        SeekInternal(position_ + offset_);
        readSyncNeeded_ = false;
    }

    if (!ReadInternal(dest, size))
    {
        SeekInternal(position_ + offset_);
        Log::Write(LOG_ERROR, "Error while reading from file " + GetName());
        return 0;
    }

    writeSyncNeeded_ = true;
    position_ += size;
    return size;
}

bool File::ReadCompressedBlock()
{
    unsigned char blockHeader[4];
    if (!ReadInternal(blockHeader, sizeof blockHeader))
    {
        FailCompressed("Error while reading from file ");
        return false;
    }
    MemoryBuffer headerBuffer((const void*)blockHeader, (unsigned)sizeof blockHeader);
    // The header holds the unpacked size first, then the packed size, 16 bits each, so a block
    // unpacks to at most 65535 bytes. The header itself is not scrambled; only the data after it
    // is.
    unsigned unpackedSize = headerBuffer.ReadUShort();
    unsigned packedSize = headerBuffer.ReadUShort();
    // Empty blocks would never advance; a block of more than the unpacked bytes still left is damage, as is
    // packed data no encoder could have produced for that many bytes.
    if (!unpackedSize || !packedSize || unpackedSize > size_ - position_ ||
        packedSize > EstimateCompressBound(unpackedSize))
    {
        FailCompressed("Corrupted compressed block in file ");
        return false;
    }

    // Sized from the first block; a later, larger block grows them.
    if (!readBuffer_ || readBufferCapacity_ < unpackedSize)
    {
        readBuffer_ = new unsigned char[unpackedSize];
        readBufferCapacity_ = unpackedSize;
    }
    // The check above held packedSize to this same bound, so the packed data always fits the input
    // buffer.
    unsigned inputNeeded = EstimateCompressBound(unpackedSize);
    if (!inputBuffer_ || inputBufferCapacity_ < inputNeeded)
    {
        inputBuffer_ = new unsigned char[inputNeeded];
        inputBufferCapacity_ = inputNeeded;
    }

    if (!ReadInternal(inputBuffer_.Get(), packedSize))
    {
        FailCompressed("Error while reading from file ");
        return false;
    }
    Unscramble(inputBuffer_.Get(), packedSize, blockKey_);
    // The decoder must produce exactly the size the header promised. A shorter result counts as
    // damage too, since the rest of the buffer would hold stale bytes.
    if (DecompressData(readBuffer_.Get(), inputBuffer_.Get(), packedSize, unpackedSize) != (int)unpackedSize)
    {
        FailCompressed("Corrupted compressed block in file ");
        return false;
    }

    readBufferOffset_ = 0;
    readBufferSize_ = unpackedSize;
    return true;
}

// Emptying the buffer and setting the flag together make later reads return 0 without trying
// another block. Seeking to 0 or opening again clears the flag.
void File::FailCompressed(const char* reason)
{
    compressedFailed_ = true;
    readBufferOffset_ = 0;
    readBufferSize_ = 0;
    Log::Write(LOG_ERROR, reason + GetName());
}

unsigned File::Seek(unsigned position)
{
    if (!handle_)
        return 0;

    // Only read mode stops at the end. The writing modes may seek past it, and size_ then grows
    // with the next write.
    if (mode_ == FILE_READ && position > size_)
        position = size_;

    if (compressed_)
    {
        // Rewinding is the one backward move possible: the buffer is dropped and decoding starts
        // again at the first block, even after damage.
        if (!position)
        {
            position_ = 0;
            readBufferOffset_ = 0;
            readBufferSize_ = 0;
            compressedFailed_ = false;
            SeekInternal(offset_);
        }
        else if (position >= position_)
        {
            // Forward seeks decode and discard. From 0 to 2500 that is reads of 1024, 1024 and 452
            // bytes. A read that yields nothing ends the loop, so the returned position may be
            // short of the one asked for.
            unsigned char skipBuffer[SKIP_BUFFER_SIZE];
            while (position > position_)
            {
                if (!Read(skipBuffer, Min(position - position_, SKIP_BUFFER_SIZE)))
                    break;
            }
        }
        else
            Log::Write(LOG_ERROR, "Seeking backward in a compressed file is not supported");
        return position_;
    }

    SeekInternal(position + offset_);
    position_ = position;
    // The seek just made meets the C rule for switching in either direction, so neither a read nor
    // a write needs another one.
    readSyncNeeded_ = false;
    writeSyncNeeded_ = false;
    return position_;
}

unsigned File::Write(const void* data, unsigned size)
{
    if (!handle_)
        return 0;
    if (mode_ == FILE_READ)
    {
        Log::Write(LOG_ERROR, "File not opened for writing");
        return 0;
    }
    if (!size)
        return 0;

    if (writeSyncNeeded_)
    {
        SeekInternal(position_ + offset_);
        writeSyncNeeded_ = false;
    }

    // Written as one item of size bytes, so the result is all or nothing; a partial write counts
    // as failure and position_ stays where it was.
    if (fwrite(data, size, 1, handle_) != 1)
    {
        SeekInternal(position_ + offset_);
        Log::Write(LOG_ERROR, "Error while writing to file " + GetName());
        return 0;
    }

    readSyncNeeded_ = true;
    position_ += size;
    // Overwriting inside the file leaves the size alone. With size 10, writing 5 bytes at position
    // 8 ends at 13 and makes the size 13.
    if (position_ > size_)
        size_ = position_;
    return size;
}

unsigned File::GetChecksum()
{
    // A nonzero offset marks a package entry, whose table value is returned as it is. For a whole
    // file a nonzero checksum_ is the cached result; a sum of zero cannot be told from "not
    // computed" and is worked out again.
    if (offset_ || checksum_)
        return checksum_;
    if (!handle_ || mode_ == FILE_WRITE)
        return 0;

    unsigned oldPosition = position_;
    checksum_ = 0;
    Seek(0);
    unsigned char block[1024];
    while (!IsEof())
    {
        unsigned readBytes = Read(block, sizeof block);
        if (!readBytes)
            break;
        // Unsigned arithmetic wraps at 32 bits, which is part of the sum. The bytes 1, 2 give 1,
        // then 1 * 65599 + 2 = 65601.
        for (unsigned i = 0; i < readBytes; ++i)
            checksum_ = checksum_ * 65599u + block[i];
    }
    Seek(oldPosition);
    return checksum_;
}

// Can be called repeatedly, and on a file that never opened. The name, open path and mode stay as
// they were, so GetName still answers afterwards.
void File::Close()
{
    readBuffer_.Reset();
    inputBuffer_.Reset();
    readBufferCapacity_ = 0;
    inputBufferCapacity_ = 0;
    readBufferOffset_ = 0;
    readBufferSize_ = 0;
    if (handle_)
    {
        fclose(handle_);
        handle_ = nullptr;
        position_ = 0;
        size_ = 0;
        offset_ = 0;
        checksum_ = 0;
    }
}

bool File::Flush()
{
    return !handle_ || fflush(handle_) == 0;
}

bool File::ReadInternal(void* dest, unsigned size)
{
    // One item of size bytes, so a short read fails as a whole. The stream may still have moved by
    // then, which is why Read seeks back after a failure.
    return fread(dest, size, 1, handle_) == 1;
}

void File::SeekInternal(unsigned newPosition)
{
    fseeko(handle_, (off_t)newPosition, SEEK_SET);
}

}
