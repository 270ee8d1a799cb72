#pragma once

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Core/Object.h"

namespace Rudi3R
{

/// Where an entry's data lies: absolute offset in the file, (unpacked) size and the checksum from the table.
struct PackageEntry
{
    unsigned offset_;
    unsigned size_;
    unsigned checksum_;
};

/// The default of the package block key setting: XORed with an entry's checksum, it unscrambles the blocks of a
/// "ULZ4" package. The packer (tools/mkpak.py) uses the same default. This hides package contents from a casual
/// look only; it protects nothing (the key follows from the table).
static const unsigned DEFAULT_PACKAGE_BLOCK_KEY = 0x4E1C9A37u;

/// The entry table of a resource package ("UPAK": entries stored as they are; "ULZ4": entries stored in
/// scrambled LZ4 blocks), at the start of a file, at a given offset, or appended to another file and found through
/// the length word at its very end. Entries are read through File. The table is outside input: an entry that points
/// outside the file, a count the file cannot hold or a truncated table makes Open fail with an ERROR line and leaves
/// the table empty. Opened once on the engine's main thread, then only queried.
class PackageFile : public Object
{
    RUDI3R_OBJECT(PackageFile, Object)

public:
    explicit PackageFile(Context* context);
    PackageFile(Context* context, const String& fileName, unsigned startOffset = 0);
    ~PackageFile() override;

    bool Open(const String& fileName, unsigned startOffset = 0);
    /// Whether an entry of exactly this name (case-sensitive) exists.
    bool Exists(const String& fileName) const;
    const PackageEntry* GetEntry(const String& fileName) const;

    const HashMap<String, PackageEntry>& GetEntries() const { return entries_; }
    const String& GetName() const { return fileName_; }
    StringHash GetNameHash() const { return nameHash_; }
    unsigned GetNumFiles() const { return entries_.Size(); }
    unsigned GetTotalSize() const { return totalSize_; }
    unsigned GetTotalDataSize() const { return totalDataSize_; }
    unsigned GetChecksum() const { return checksum_; }
    bool IsCompressed() const { return compressed_; }
    /// The block key setting used for this package's entries (set before entries are opened).
    void SetBlockKey(unsigned key) { blockKey_ = key; }
    unsigned GetBlockKey() const { return blockKey_; }

private:
    /// Forgets a partly read table.
    void Clear();

    HashMap<String, PackageEntry> entries_;
    String fileName_;
    StringHash nameHash_;
    unsigned totalSize_;
    unsigned totalDataSize_;
    unsigned checksum_;
    unsigned blockKey_;
    bool compressed_;
};

}
