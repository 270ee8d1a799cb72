// Files (modes, direction changes, short reads, checksums), the log (levels, quiet mode, the event, recursion, the
// file) and package tables (offsets, duplicates, case, failures that leave no table). The packer-made packages and
// the damaged ones are read by package_check.py.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/PackageFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// Keeps every "LogMessage" and may log again from inside the handler.
class LogListener : public Object
{
    RUDI3R_OBJECT(LogListener, Object)
public:
    explicit LogListener(Context* context) : Object(context)
    {
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(LogListener, HandleLogMessage));
    }
    void HandleLogMessage(StringHash, VariantMap& eventData)
    {
        messages_.push_back(eventData[LogMessage::P_MESSAGE].GetString().CString());
        levels_.push_back(eventData[LogMessage::P_LEVEL].GetInt());
        if (logAgain_)
            Log::Write(LOG_ERROR, "from the handler");
    }

    std::vector<std::string> messages_;
    std::vector<int> levels_;
    bool logAgain_ = false;
};

class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/rudi3r_file_XXXXXX";
        dir_ = mkdtemp(pattern);
        context_ = new Context();
        log_ = new Log(context_.Get());
        context_->RegisterSubsystem(log_);
        log_->SetTimeStamp(false);
        log_->SetQuiet(true);
        listener_ = new LogListener(context_.Get());
    }
    void TearDown() override
    {
        listener_.Reset();
        context_.Reset();
        std::string command = "rm -rf " + dir_;
        ASSERT_EQ(0, system(command.c_str()));
    }

    String Path(const char* name) const { return String((dir_ + "/" + name).c_str()); }
    void Put(const char* name, const std::string& bytes) const
    {
        std::ofstream(Path(name).CString(), std::ios::binary) << bytes;
    }
    std::string LastLine() const { return listener_->messages_.empty() ? "" : listener_->messages_.back(); }

    std::string dir_;
    SharedPtr<Context> context_;
    Log* log_;
    SharedPtr<LogListener> listener_;
};

std::string U32(unsigned value)
{
    return std::string{(char)value, (char)(value >> 8), (char)(value >> 16), (char)(value >> 24)};
}

struct Entry
{
    std::string name;
    unsigned offset, size, checksum;
};

// A package table with the given entries, data after it and the trailing length (or a given trailer).
std::string Package(const char* id, const std::vector<Entry>& entries, const std::string& data,
                    long long trailer = -1)
{
    std::string out = std::string(id) + U32((unsigned)entries.size()) + U32(99);
    for (const Entry& e : entries)
        out += e.name + '\0' + U32(e.offset) + U32(e.size) + U32(e.checksum);
    out += data;
    return out + U32(trailer < 0 ? (unsigned)out.size() + 4 : (unsigned)trailer);
}

}

// Names that are no regular file are refused at once in every mode, before anything is read, written or truncated: a
// FIFO with nobody at its other end would block an open or a read for ever. The host's size limit bounds every open
// that reads.
TEST_F(FileTest, OnlyRegularFilesOpenAndTheHostsLimitBoundsReads)
{
    ASSERT_EQ(0, mkfifo(Path("pipe").CString(), 0600));
    Put("small.txt", "12345");
    context_->RegisterSubsystem(new FileSystem(context_.Get()));
    context_->GetSubsystem<FileSystem>()->SetFileSizeLimit([](const String& name) {
        return name.EndsWith(".txt") ? 4ull : 0xFFFFFFFFull;
    });
    const char* kOverLimit = "5 bytes, more than the 4 its kind may have";
    struct Case
    {
        const char* what;
        String name;
        FileMode mode;
        const char* error;  // the log line's ending; null when it opens
    } cases[] = {
        {"a FIFO read", Path("pipe"), FILE_READ, "not a regular file"},
        {"a FIFO written, no reader", Path("pipe"), FILE_WRITE, ""},
        {"a FIFO read and written", Path("pipe"), FILE_READWRITE, "not a regular file"},
        {"a device", "/dev/zero", FILE_READ, "not a regular file"},
        {"a folder", String(dir_.c_str()), FILE_READ, "not a regular file"},
        {"a file over the limit for its name", Path("small.txt"), FILE_READ, kOverLimit},
        {"the same read and written", Path("small.txt"), FILE_READWRITE, kOverLimit},
        {"a new file written: writes have no limit", Path("new.txt"), FILE_WRITE, nullptr},
    };
    for (const Case& c : cases)
    {
        SharedPtr<File> file(new File(context_.Get()));
        bool open = file->Open(c.name, c.mode);
        EXPECT_EQ(c.error == nullptr, open) << c.what;
        if (c.error)
        {
            EXPECT_NE(std::string::npos, LastLine().find(c.error)) << c.what << ": " << LastLine();
        }
    }
    struct stat st;
    ASSERT_EQ(0, stat(Path("small.txt").CString(), &st));
    EXPECT_EQ(5, st.st_size) << "a refused file keeps its bytes";
    ASSERT_EQ(0, lstat(Path("pipe").CString(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FileTest, ModesDirectionChangesAndShortReads)
{
    SharedPtr<File> file(new File(context_.Get()));
    // Read-write on a missing file creates it.
    ASSERT_TRUE(file->Open(Path("rw.bin"), FILE_READWRITE));
    EXPECT_EQ(10u, file->Write("0123456789", 10));
    file->Seek(2);
    EXPECT_EQ(3u, file->Write("abc", 3));
    // The read follows the logical position, not the C stream's buffer.
    char buffer[16] = {};
    EXPECT_EQ(2u, file->Read(buffer, 2));
    EXPECT_EQ(std::string("56"), std::string(buffer, 2));
    EXPECT_EQ(1u, file->Write("X", 1));
    file->Seek(7);
    EXPECT_EQ(3u, file->Read(buffer, 8));
    EXPECT_EQ(std::string("X89"), std::string(buffer, 3));
    EXPECT_EQ(10u, file->GetPosition());
    EXPECT_EQ(0u, file->Read(buffer, 1));
    file->Seek(0);
    EXPECT_EQ(10u, file->Read(buffer, 16));
    EXPECT_EQ(std::string("01abc56X89"), std::string(buffer, 10));
    file->Close();

    // Direction refusals, with the file's own words.
    ASSERT_TRUE(file->Open(Path("rw.bin"), FILE_READ));
    EXPECT_EQ(10u, file->Seek(50));
    EXPECT_EQ(0u, file->Write("x", 1));
    EXPECT_EQ("ERROR: File not opened for writing", LastLine());
    ASSERT_TRUE(file->Open(Path("w.bin"), FILE_WRITE));
    EXPECT_EQ(0u, file->Read(buffer, 1));
    EXPECT_EQ("ERROR: File not opened for reading", LastLine());
    EXPECT_EQ(0u, file->GetChecksum());

    EXPECT_FALSE(file->Open(String(), FILE_READ));
    EXPECT_EQ("ERROR: Could not open file with empty name", LastLine());
    EXPECT_FALSE(file->Open(Path("missing"), FILE_READ));
    EXPECT_EQ("ERROR: Could not open file " + dir_ + "/missing", LastLine());
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(0u, file->Read(buffer, 1));
}

TEST_F(FileTest, ChecksumsAreComputedOnceAndKeepThePosition)
{
    struct
    {
        const char* name;
        std::string bytes;
        unsigned checksum;
    } cases[] = {{"empty", "", 0u}, {"one", "\x01", 1u}, {"two", "\x01\x02", 65601u},
                 {"long", std::string(3000, '\xff'), 0u}};
    unsigned h = 0;
    for (int i = 0; i < 3000; ++i)
        h = h * 65599u + 0xffu;
    cases[3].checksum = h;
    for (auto& c : cases)
    {
        Put(c.name, c.bytes);
        SharedPtr<File> file(new File(context_.Get(), Path(c.name)));
        file->Seek(file->GetSize() / 2);
        EXPECT_EQ(c.checksum, file->GetChecksum()) << c.name;
        EXPECT_EQ(file->GetSize() / 2, file->GetPosition()) << c.name;
    }
    // Cached: a change on disk after the first call is not seen.
    Put("changing", "\x05");
    SharedPtr<File> file(new File(context_.Get(), Path("changing")));
    EXPECT_EQ(5u, file->GetChecksum());
    Put("changing", "\x06");
    EXPECT_EQ(5u, file->GetChecksum());
}

TEST_F(FileTest, LogLevelsQuietModeRecursionAndFile)
{
    log_->SetLevel(LOG_WARNING);
    Log::Write(LOG_WARNING, "first");
    Log::Write(LOG_INFO, "filtered");
    EXPECT_EQ("first", std::string(log_->GetLastMessage().CString()));
    ASSERT_EQ(1u, listener_->messages_.size());
    EXPECT_EQ("WARNING: first", listener_->messages_[0]);
    EXPECT_EQ(LOG_WARNING, listener_->levels_[0]);

    // Bad levels are reported with the value as a signed number and ignored.
    for (int bad : {5, -1})
    {
        log_->SetLevel(bad);
        EXPECT_EQ("ERROR: Attempted to set erroneous log level " + std::to_string(bad), LastLine());
        EXPECT_EQ(LOG_WARNING, log_->GetLevel());
    }
    Log::Write(7, "ignored");
    Log::Write(LOG_NONE, "ignored");
    EXPECT_EQ(3u, listener_->messages_.size());

    // LOG_NONE silences levelled messages but not raw text.
    log_->SetLevel(LOG_NONE);
    Log::Write(LOG_ERROR, "silenced");
    Log::WriteRaw("raw", true);
    EXPECT_EQ("raw", LastLine());
    EXPECT_EQ(LOG_ERROR, listener_->levels_.back());
    Log::Write(LOG_RAW, "raw info");
    EXPECT_EQ(LOG_INFO, listener_->levels_.back());

    // A handler that logs again is not heard.
    log_->SetLevel(LOG_DEBUG);
    listener_->logAgain_ = true;
    Log::Write(LOG_INFO, "outer");
    listener_->logAgain_ = false;
    EXPECT_EQ("INFO: outer", LastLine());
    EXPECT_EQ("outer", std::string(log_->GetLastMessage().CString()));

    // The file: one CR LF line per message, and opening the same name again keeps what it holds.
    log_->Open(Path("log.txt"));
    Log::Write(LOG_DEBUG, "to the file");
    log_->Open(Path("log.txt"));
    Log::Write(LOG_INFO, "still there");
    log_->SetTimeStamp(true);
    Log::Write(LOG_ERROR, "stamped");
    log_->Close();
    std::ifstream in(Path("log.txt").CString(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string expected = "INFO: Opened log file " + dir_ + "/log.txt\r\nDEBUG: to the file\r\nINFO: still there\r\n";
    EXPECT_EQ(expected, content.substr(0, expected.size()));
    EXPECT_TRUE(std::regex_match(content.substr(expected.size()),
                                 std::regex(R"(\[\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d{3}\] ERROR: stamped\r\n)")))
        << content;
    EXPECT_EQ('[', LastLine()[0]);

    log_->Open(Path("no/such/dir/log.txt"));
    EXPECT_EQ(nullptr, log_->GetFile());
    EXPECT_NE(std::string::npos, LastLine().find("ERROR: Failed to create log file " + dir_ + "/no/such/dir/log.txt"));
}

TEST_F(FileTest, PackageTables)
{
    // Two entries of one name: the later one wins, the data size counts both; names are case-sensitive.
    std::string data = "hello world";
    unsigned tableSize = 12 + 2 * (2 + 12) + (4 + 12);
    Put("dup.pak", Package("UPAK", {{"a", tableSize, 5, 7}, {"B.x", tableSize + 6, 5, 8}, {"a", tableSize + 6, 5, 9}},
                           data));
    SharedPtr<PackageFile> package(new PackageFile(context_.Get(), Path("dup.pak")));
    EXPECT_EQ(2u, package->GetNumFiles());
    EXPECT_EQ(15u, package->GetTotalDataSize());
    EXPECT_TRUE(package->Exists("B.x"));
    EXPECT_FALSE(package->Exists("b.x"));
    SharedPtr<File> entry(new File(context_.Get(), package.Get(), "a"));
    char buffer[8] = {};
    EXPECT_EQ(5u, entry->Read(buffer, 8));
    EXPECT_EQ(std::string("world"), std::string(buffer, 5));
    EXPECT_EQ(9u, entry->GetChecksum());
    EXPECT_TRUE(entry->IsPackaged());
    size_t before = listener_->messages_.size();
    EXPECT_FALSE(entry->Open(package.Get(), "A"));
    EXPECT_FALSE(entry->Open(nullptr, "a"));
    EXPECT_EQ(before, listener_->messages_.size());

    // A package at a given offset: its trailer must equal the length from there; no entries is fine.
    std::string prefix(100, 'p');
    Put("offset.pak", prefix + Package("UPAK", {}, ""));
    package = new PackageFile(context_.Get());
    EXPECT_TRUE(package->Open(Path("offset.pak"), 100));
    EXPECT_EQ(0u, package->GetNumFiles());
    EXPECT_EQ(0u, package->GetTotalDataSize());
    EXPECT_FALSE(package->Open(Path("offset.pak"), 99));
    EXPECT_EQ("ERROR: " + dir_ + "/offset.pak is not a valid package file", LastLine());
    Put("offset2.pak", prefix + Package("UPAK", {}, "", 17));
    EXPECT_FALSE(package->Open(Path("offset2.pak"), 100));
    EXPECT_EQ("ERROR: " + dir_ + "/offset2.pak package file is corrupted", LastLine());

    // A failed open leaves no table behind.
    ASSERT_TRUE(package->Open(Path("dup.pak")));
    Put("bad.pak", Package("UPAK", {{"a", 40, 5, 7}, {"b", 40, 500, 7}}, data));
    EXPECT_FALSE(package->Open(Path("bad.pak")));
    EXPECT_EQ("ERROR: File entry b outside package file", LastLine());
    EXPECT_EQ(0u, package->GetNumFiles());
    EXPECT_EQ(0u, package->GetTotalDataSize());
}

namespace
{

// One compressed block of data stored as LZ4 literals alone (a block any decoder reads), scrambled as packages are.
std::string LiteralBlock(const std::string& data, unsigned checksum)
{
    std::string block(1, (char)(std::min<size_t>(data.size(), 15) << 4));
    if (data.size() >= 15)
    {
        size_t rest = data.size() - 15;
        for (; rest >= 255; rest -= 255)
            block += (char)255;
        block += (char)rest;
    }
    block += data;
    unsigned key = checksum ^ DEFAULT_PACKAGE_BLOCK_KEY;
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (char)(block[i] ^ (char)(key >> (8 * (i % 4))));
    return std::string{(char)data.size(), (char)(data.size() >> 8), (char)block.size(), (char)(block.size() >> 8)} +
           block;
}

// A "ULZ4" package: each entry's data in blocks of at most blockSize bytes; claims replace the table's sizes.
std::string CompressedPackage(const std::vector<std::pair<std::string, std::string>>& files, size_t blockSize,
                              const std::vector<unsigned>& claims = {})
{
    unsigned offset = 12;
    for (const auto& f : files)
        offset += (unsigned)f.first.size() + 1 + 12;
    std::vector<Entry> entries;
    std::string data;
    for (size_t i = 0; i < files.size(); ++i)
    {
        const unsigned checksum = 1000 + (unsigned)i;
        std::string stored;
        for (size_t at = 0; at < files[i].second.size(); at += blockSize)
            stored += LiteralBlock(files[i].second.substr(at, blockSize), checksum);
        entries.push_back({files[i].first, offset + (unsigned)data.size(),
                           i < claims.size() && claims[i] ? claims[i] : (unsigned)files[i].second.size(), checksum});
        data += stored;
    }
    return Package("ULZ4", entries, data);
}

}

TEST_F(FileTest, CompressedEntriesAreCheckedAgainstTheirBlocks)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"ScriptEngine/Load.as", "namespace MaskEngine { void LoadMask(String d) { Print(d); } }"},
        {"mask.json", "{\"num_faces\": 1}"}};
    Put("good.pak", CompressedPackage(files, 16));
    SharedPtr<PackageFile> package(new PackageFile(context_.Get(), Path("good.pak")));
    ASSERT_EQ(2u, package->GetNumFiles());
    SharedPtr<File> entry(new File(context_.Get(), package.Get(), "ScriptEngine/Load.as"));
    std::string back(entry->GetSize(), '\0');
    EXPECT_EQ(files[0].second.size(), entry->Read(&back[0], (unsigned)back.size()));
    EXPECT_EQ(files[0].second, back);

    // (what the table claims for the script, whether the package opens)
    const struct
    {
        unsigned claim;
        bool opens;
    } claims[] = {
        {0xFFFFFFF0u, false},                           // a 300-byte package asking 4 GiB
        {(unsigned)files[0].second.size() + 1, false},  // one byte more than the blocks unpack to
        {(unsigned)files[0].second.size() - 1, false},  // the last block unpacks past the claim
        {(unsigned)files[0].second.size(), true},
    };
    for (const auto& c : claims)
    {
        Put("claim.pak", CompressedPackage(files, 16, {c.claim}));
        EXPECT_EQ(c.opens, package->Open(Path("claim.pak"))) << c.claim;
        if (!c.opens)
        {
            EXPECT_EQ("ERROR: File entry ScriptEngine/Load.as claims more data than package file " + dir_ +
                          "/claim.pak holds", LastLine());
        }
    }
    // Entries sharing blocks take from one allowance: a table of many names for one long chain is refused.
    std::string chain(4000, 'c');
    std::vector<std::pair<std::string, std::string>> one = {{"a", chain}};
    std::string packed = CompressedPackage(one, 1);
    unsigned dataStart = 12 + 2 + 12;
    std::vector<Entry> shared;
    for (int i = 0; i < 200; ++i)
        shared.push_back({"e" + std::to_string(i), 0, 4000, 1000});
    unsigned tableSize = 12;
    for (const Entry& e : shared)
        tableSize += (unsigned)e.name.size() + 1 + 12;
    for (Entry& e : shared)
        e.offset = tableSize;
    Put("shared.pak", Package("ULZ4", shared, packed.substr(dataStart, packed.size() - dataStart - 4)));
    EXPECT_FALSE(package->Open(Path("shared.pak")));
}

TEST_F(FileTest, DamagedPackagesNeverReadPastWhatTheyHold)
{
    std::string chain(300, 'x');
    const std::string good =
        CompressedPackage({{"Models/m.mdl", std::string(200, 'm')}, {"mask.json", "{}"}, {"t", chain}}, 64);
    std::vector<std::string> damaged;
    for (size_t length = 0; length < good.size(); ++length)
        damaged.push_back(good.substr(0, length));
    for (size_t at = 0; at < good.size(); ++at)
        for (unsigned char value : {0x00, 0xFF, 0x80})
        {
            std::string copy = good;
            copy[at] = (char)(copy[at] ^ value ^ (value ? 0 : 0x01));
            damaged.push_back(copy);
        }
    unsigned opened = 0;
    for (const std::string& bytes : damaged)
    {
        Put("fuzz.pak", bytes);
        SharedPtr<PackageFile> package(new PackageFile(context_.Get()));
        if (!package->Open(Path("fuzz.pak")))
            continue;
        ++opened;
        for (const String& name : {String("Models/m.mdl"), String("mask.json"), String("t")})
        {
            if (!package->Exists(name))
                continue;
            SharedPtr<File> entry(new File(context_.Get(), package.Get(), name));
            // What the table claims is backed by blocks in the file: never more than the file's bytes times the
            // most a block can unpack from one packed byte.
            EXPECT_LE((unsigned long long)entry->GetSize(), (unsigned long long)bytes.size() * 65535);
            char buffer[512];
            unsigned total = 0;
            while (!entry->IsEof() && total <= entry->GetSize())
            {
                unsigned got = entry->Read(buffer, sizeof buffer);
                if (!got)
                    break;
                total += got;
            }
            EXPECT_LE(total, entry->GetSize());
        }
    }
    EXPECT_GT(opened, 0u);
}
