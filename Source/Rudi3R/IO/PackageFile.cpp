#include "Rudi3R/IO/PackageFile.h"

#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"

namespace Rudi3R
{

namespace
{

// The smallest table entry: an empty name's terminator, offset, size and checksum.
const unsigned MIN_ENTRY_SIZE = 1 + 3 * 4;
// Identifier, entry count and package checksum.
const unsigned HEADER_SIZE = 12;
// The package length at the very end of the file.
const unsigned TRAILER_SIZE = 4;

bool IsValidId(const String& id)
{
    return id == "UPAK" || id == "ULZ4";
}

// A compressed block's header: unpacked size, packed size (16 bits each).
const unsigned BLOCK_HEADER_SIZE = 4;

/// Whether the blocks of a compressed entry at offset unpack to exactly its claimed size with every block inside the
/// data, so that nothing is sized from a claim the file cannot back. Each block header read is taken from steps, the
/// package's allowance: honest entries do not share blocks, so their headers fit it together.
bool CompressedEntryFits(File& file, unsigned long long offset, unsigned size, unsigned long long dataEnd,
    unsigned long long& steps)
{
    unsigned long long position = offset;
    unsigned long long left = size;
    while (left)
    {
        if (!steps || position + BLOCK_HEADER_SIZE > dataEnd)
            return false;
        --steps;
        unsigned char header[BLOCK_HEADER_SIZE];
        file.Seek((unsigned)position);
        if (file.Read(header, BLOCK_HEADER_SIZE) != BLOCK_HEADER_SIZE)
            return false;
        MemoryBuffer fields((const void*)header, BLOCK_HEADER_SIZE);
        unsigned unpacked = fields.ReadUShort();
        unsigned packed = fields.ReadUShort();
        if (!unpacked || !packed || unpacked > left || position + BLOCK_HEADER_SIZE + packed > dataEnd)
            return false;
        position += BLOCK_HEADER_SIZE + packed;
        left -= unpacked;
    }
    return true;
}

}

PackageFile::PackageFile(Context* context)
    : Object(context), totalSize_(0), totalDataSize_(0), checksum_(0), blockKey_(DEFAULT_PACKAGE_BLOCK_KEY),
      compressed_(false)
{
}

PackageFile::PackageFile(Context* context, const String& fileName, unsigned startOffset) : PackageFile(context)
{
    Open(fileName, startOffset);
}

PackageFile::~PackageFile() = default;

void PackageFile::Clear()
{
    entries_.Clear();
    totalDataSize_ = 0;
    checksum_ = 0;
}

bool PackageFile::Open(const String& fileName, unsigned startOffset)
{
    Clear();
    SharedPtr<File> file(new File(context_, fileName));
    if (!file->IsOpen())
        return false;

    unsigned fileSize = file->GetSize();
    file->Seek(startOffset);
    String id = file->ReadFileID();
    if (!IsValidId(id))
    {
        if (startOffset)
        {
            Log::Write(LOG_ERROR, fileName + " is not a valid package file");
            return false;
        }
        // A package appended to another file: its length is the file's last word.
        file->Seek(fileSize - TRAILER_SIZE);
        unsigned newStartOffset = fileSize - file->ReadUInt();
        if (fileSize >= TRAILER_SIZE && newStartOffset < fileSize)
        {
            startOffset = newStartOffset;
            file->Seek(startOffset);
            id = file->ReadFileID();
        }
        if (!IsValidId(id))
        {
            Log::Write(LOG_ERROR, fileName + " is not a valid package file");
            return false;
        }
    }

    fileName_ = fileName;
    nameHash_ = fileName_;
    totalSize_ = fileSize;
    compressed_ = id == "ULZ4";

    file->Seek(fileSize - TRAILER_SIZE);
    unsigned totalLength = file->ReadUInt();
    if (fileSize < TRAILER_SIZE || (unsigned long long)totalLength + startOffset != fileSize ||
        totalLength < HEADER_SIZE + TRAILER_SIZE)
    {
        Log::Write(LOG_ERROR, fileName + " package file is corrupted");
        return false;
    }

    // The table lies between the header and the trailer; what it claims is checked against that room.
    unsigned tableEnd = fileSize - TRAILER_SIZE;
    file->Seek(startOffset + 4);
    unsigned numFiles = file->ReadUInt();
    checksum_ = file->ReadUInt();
    if (numFiles > (tableEnd - file->GetPosition()) / MIN_ENTRY_SIZE)
    {
        Log::Write(LOG_ERROR, fileName + " package file is corrupted");
        Clear();
        return false;
    }

    // Every block takes its header and a byte at the least.
    unsigned long long blockSteps = (unsigned long long)fileSize / (BLOCK_HEADER_SIZE + 1) + numFiles;
    for (unsigned i = 0; i < numFiles; ++i)
    {
        String entryName = file->ReadString();
        unsigned long long offset = (unsigned long long)file->ReadUInt() + startOffset;
        unsigned size = file->ReadUInt();
        unsigned entryChecksum = file->ReadUInt();
        if (file->GetPosition() > tableEnd)
        {
            Log::Write(LOG_ERROR, fileName + " package file is corrupted");
            Clear();
            return false;
        }
        // Plain entries must lie wholly inside the file; compressed ones cannot start past the end, and their blocks
        // are walked below.
        bool outside = compressed_ ? offset > fileSize : offset + size > fileSize;
        if (outside)
        {
            Log::Write(LOG_ERROR, "File entry " + entryName + " outside package file");
            Clear();
            return false;
        }
        if (compressed_)
        {
            unsigned tablePosition = file->GetPosition();
            if (!CompressedEntryFits(*file, offset, size, tableEnd, blockSteps))
            {
                Log::Write(LOG_ERROR, "File entry " + entryName + " claims more data than package file " + fileName +
                    " holds");
                Clear();
                return false;
            }
            file->Seek(tablePosition);
        }
        totalDataSize_ += size;
        PackageEntry entry;
        entry.offset_ = (unsigned)offset;
        entry.size_ = size;
        entry.checksum_ = entryChecksum;
        entries_[entryName] = entry;
    }
    return true;
}

bool PackageFile::Exists(const String& fileName) const
{
    return entries_.Find(fileName) != entries_.End();
}

const PackageEntry* PackageFile::GetEntry(const String& fileName) const
{
    HashMap<String, PackageEntry>::ConstIterator i = entries_.Find(fileName);
    return i != entries_.End() ? &i->second_ : nullptr;
}

}
