// The 3D engine's files, packages, log and resource cache beside plain C stdio, the LZ4 library and the standard
// library doing the same work, same run. ns/op is per byte for the reads and checksums, per line for the log and per
// lookup for the cache.
//
//   rudi3r_files_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/PackageFile.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include <lz4.h>
#include <lz4hc.h>

#include "pairs.h"

#include <cctype>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

// Each engine operation is paired with a plain equivalent: a function builds two closures and
// returns them with the amount of work one run does and their labels, and main hands the list of
// functions to RunPairs. The pairs share one fixture, built on first use, which owns a temporary
// folder with the corpus stored both as a plain file and as a package. Closures refer to the
// fixture or to function statics, so those have to outlive the runs.
const unsigned FILE_SIZE = 8u << 20;
// Block lengths are stored in two bytes, so raw and packed sizes must both stay below 65,536.
// LZ4's worst case for 65,000 bytes is 65,000 + 254 + 16 = 65,270, which still fits.
const unsigned BLOCK = 65000;

// Text-like bytes that compress about 3:1, the way mask scripts and materials do.
std::vector<unsigned char> Corpus(unsigned size)
{
    static const char* words[] = {"vertex ", "texture ", "material ", "<node ", "value=\"", "0.25 ", "face ", "\n"};
    // The fixed seed gives the same corpus on every run.
    std::mt19937 rng(5);
    std::vector<unsigned char> out;
    while (out.size() < size)
    {
        const char* w = words[rng() % 8];
        out.insert(out.end(), w, w + strlen(w));
        if (rng() % 4 == 0)
            out.push_back((unsigned char)('a' + rng() % 26));
    }
    // The last word may overshoot the requested size, so the surplus is cut off.
    out.resize(size);
    return out;
}

struct Fixture
{
    Fixture()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/rudi3r_files_bench_XXXXXX";
        dir = mkdtemp(pattern);
        context = new Context();
        log = new Log(context.Get());
        context->RegisterSubsystem(log);
        log->SetQuiet(true);
        context->RegisterSubsystem(new FileSystem(context.Get()));

        data = Corpus(FILE_SIZE);
        plainPath = dir + "/plain.bin";
        FILE* f = fopen(plainPath.c_str(), "wb");
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);

        // One ULZ4 entry "e" holding the corpus, blocks scrambled with the entry checksum and the block key.
        unsigned checksum = 0;
        // Unsigned arithmetic wraps modulo 2^32. Bytes 1 and 2, for example, give 1 * 65599 + 2 =
        // 65,601.
        for (unsigned char b : data)
            checksum = checksum * 65599u + b;
        std::vector<unsigned char> entry;
        std::vector<char> packed(LZ4_compressBound(BLOCK));
        // The key depends on the checksum of the whole corpus, so that sum must be finished before
        // the first block is scrambled.
        unsigned key = checksum ^ DEFAULT_PACKAGE_BLOCK_KEY;
        // 8,388,608 bytes make 129 full blocks and a last one of 3,608 bytes.
        for (unsigned start = 0; start < data.size(); start += BLOCK)
        {
            unsigned n = std::min(BLOCK, (unsigned)data.size() - start);
            int size = LZ4_compress_HC((const char*)data.data() + start, packed.data(), (int)n, (int)packed.size(), 9);
            blocks.push_back(std::vector<char>(packed.begin(), packed.begin() + size));
            // Raw length, then packed length, low byte first: 65,000 is 0xFDE8 and is stored as E8
            // FD. These four bytes are not scrambled.
            unsigned char header[4] = {(unsigned char)n, (unsigned char)(n >> 8), (unsigned char)size,
                                       (unsigned char)(size >> 8)};
            entry.insert(entry.end(), header, header + 4);
            // The four key bytes are used in turn, lowest first, starting again at the beginning
            // of each block.
            for (int i = 0; i < size; ++i)
                entry.push_back((unsigned char)packed[i] ^ (unsigned char)(key >> (8 * (i % 4))));
        }
        std::vector<unsigned char> pak = {'U', 'L', 'Z', '4', 1, 0, 0, 0, 0, 0, 0, 0, 'e', 0};
        auto u32 = [&](unsigned v) {
            for (int i = 0; i < 4; ++i)
                pak.push_back((unsigned char)(v >> (8 * i)));
        };
        // 14 bytes are in place and three 4-byte values follow, so the entry's data starts at 14 +
        // 12 = 26.
        u32((unsigned)pak.size() + 12);
        u32((unsigned)data.size());
        u32(checksum);
        pak.insert(pak.end(), entry.begin(), entry.end());
        // The closing value is the size of the whole package, counting its own four bytes.
        u32((unsigned)pak.size() + 4);
        pakPath = dir + "/p.pak";
        f = fopen(pakPath.c_str(), "wb");
        fwrite(pak.data(), 1, pak.size(), f);
        fclose(f);
        package = new PackageFile(context.Get(), pakPath.c_str());
    }
    ~Fixture()
    {
        package.Reset();
        // The package was made with this context, so it is released first; the folder is deleted
        // once both are gone.
        context.Reset();
        if (system(("rm -rf " + dir).c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", dir.c_str());
    }

    std::string dir, plainPath, pakPath;
    std::vector<unsigned char> data;
    std::vector<std::vector<char>> blocks;
    SharedPtr<Context> context;
    Log* log;
    SharedPtr<PackageFile> package;
};

// The static is built on the first call and destroyed at normal exit, which is when the folder is
// removed. An abort skips that and leaves the folder behind.
Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

BenchPair FileRead()
{
    Fixture& f = Shared();
    // Both closures share ownership of the buffer, so it survives this function's return.
    auto buffer = std::make_shared<std::vector<unsigned char>>(4096);
    Work ours = [&f, buffer] {
        // The file is opened anew in every run, as in the anchor, so both sides pay for opening
        // and closing.
        File file(f.context.Get(), f.plainPath.c_str());
        while (file.Read(buffer->data(), 4096))
        {
        }
    };
    Work anchor = [&f, buffer] {
        FILE* file = fopen(f.plainPath.c_str(), "rb");
        // The size is a multiple of 4096: 2,048 full reads, then one that returns 0 and ends the
        // loop.
        while (fread(buffer->data(), 1, 4096, file) == 4096)
        {
        }
        fclose(file);
    };
    return BenchPair{"File::Read 4 KiB calls", FILE_SIZE, ours, anchor, "fread 4 KiB calls"};
}

BenchPair Checksum()
{
    Fixture& f = Shared();
    Work ours = [&f] {
        File file(f.context.Get(), f.plainPath.c_str());
        file.GetChecksum();
    };
    Work anchor = [&f] {
        FILE* file = fopen(f.plainPath.c_str(), "rb");
        unsigned char buffer[1024];
        unsigned h = 0;
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file)) != 0)
            for (size_t i = 0; i < n; ++i)
                h = h * 65599u + buffer[i];
        fclose(file);
        // Storing the result in a volatile keeps the compiler from dropping the loop as unused
        // work.
        volatile unsigned sink = h;
        (void)sink;
    };
    return BenchPair{"File::GetChecksum", FILE_SIZE, ours, anchor, "fread + the same loop"};
}

BenchPair PackageEntryRead()
{
    Fixture& f = Shared();
    auto buffer = std::make_shared<std::vector<unsigned char>>(4096);
    Work ours = [&f, buffer] {
        File file(f.context.Get(), f.package.Get(), "e");
        while (file.Read(buffer->data(), 4096))
        {
        }
    };
    // The same blocks read with fread, unscrambled and decoded by the library.
    Work anchor = [&f] {
        // The key is derived from the stored checksum in the same way as when the fixture
        // scrambled the blocks.
        unsigned key = f.package->GetEntry("e")->checksum_ ^ DEFAULT_PACKAGE_BLOCK_KEY;
        FILE* file = fopen(f.pakPath.c_str(), "rb");
        // Skips the package's header and directory, which take 26 bytes for this single entry.
        fseek(file, 26, SEEK_SET);
        std::vector<char> in(LZ4_compressBound(BLOCK)), out(BLOCK);
        unsigned char header[4];
        while (fread(header, 4, 1, file) == 1)
        {
            unsigned n = header[0] | header[1] << 8, packed = header[2] | header[3] << 8;
            // After the last block, the package's closing size value is read as if it were a
            // header. Nothing follows it, so this fread cannot return 1 and the loop ends.
            if (n == 0 || fread(in.data(), packed, 1, file) != 1)
                break;
            for (unsigned i = 0; i < packed; ++i)
                in[i] ^= (char)(key >> (8 * (i % 4)));
            // A block that does not decode to its stated length stops the program, so a wrong
            // anchor cannot yield a time.
            if (LZ4_decompress_safe(in.data(), out.data(), (int)packed, (int)out.size()) != (int)n)
                abort();
        }
        fclose(file);
    };
    return BenchPair{"ULZ4 entry read, 4 KiB calls", FILE_SIZE, ours, anchor, "fread + LZ4_decompress_safe"};
}

BenchPair LogLines()
{
    Fixture& f = Shared();
    std::string logPath = f.dir + "/log.txt";
    f.log->Open(logPath.c_str());
    // With fclose as the deleter, the file closes when the last copy of the closure is gone.
    auto anchorFile = std::shared_ptr<FILE>(fopen((f.dir + "/anchor.txt").c_str(), "wb"), fclose);
    Work ours = [] { Log::Write(LOG_INFO, "Resource 'Models/head.mdl' loaded (took 12ms)"); };
    Work anchor = [anchorFile] {
        String stamp = Time::GetTimeStamp();
        fprintf(anchorFile.get(), "[%s] INFO: %s\r\n", stamp.CString(), "Resource 'Models/head.mdl' loaded (took 12ms)");
        fflush(anchorFile.get());
    };
    return BenchPair{"Log::Write to a file", 1, ours, anchor, "fprintf + fflush of the same line"};
}

// An empty resource: the cache's work, not the loading, is measured.
class Blob : public Resource
{
    RUDI3R_OBJECT(Blob, Resource)
public:
    explicit Blob(Context* context) : Resource(context) {}
    // Succeeds without reading anything, so the empty files made below can serve as resources.
    bool BeginLoad(Deserializer&) override { return true; }
};

// Cache hits over 256 names with two folders and a package registered, beside an unordered_map keyed by the
// lower-cased name (the cache's keys ignore case).
BenchPair CacheHit()
{
    Fixture& f = Shared();
    static SharedPtr<ResourceCache> cache;
    static std::vector<std::string> names;
    static std::unordered_map<std::string, Resource*> map;
    // The statics are filled once; a later call reuses the cache, the names and the map.
    if (!cache)
    {
        f.context->RegisterFactory<Blob>();
        cache = new ResourceCache(f.context.Get());
        f.context->RegisterSubsystem(cache);
        for (const char* sub : {"a", "b"})
        {
            std::string path = f.dir + "/" + sub;
            mkdir(path.c_str(), 0700);
            cache->AddResourceDir(path.c_str(), sub[0] == 'a' ? 0 : 1);
        }
        cache->AddPackageFile(f.package.Get(), 2);
        for (int i = 0; i < 256; ++i)
        {
            std::string name = "Textures/Skin" + std::to_string(i) + ".png";
            // substr(9) drops the "Textures/" prefix, so "Textures/Skin0.png" becomes "Skin0.png".
            // The files are created only in folder b.
            FILE* file = fopen((f.dir + "/b/" + name.substr(9)).c_str(), "wb");
            fclose(file);
            std::string stored = name.substr(9);
            names.push_back(stored);
            // Loading each name here makes the timed lookups hits.
            Resource* resource = cache->GetResource(StringHash("Blob"), stored.c_str());
            std::string lower = stored;
            for (char& c : lower)
                c = (char)tolower(c);
            // The map stores plain pointers and does not keep the resources alive; it relies on
            // the cache holding them.
            map[lower] = resource;
        }
    }
    // The names and the type as a caller holds them, made once (the anchor's names are ready-made std::strings).
    static Vector<String> engineNames;
    if (engineNames.Empty())
    {
        for (const std::string& name : names)
            engineNames.Push(String(name.c_str()));
    }
    Work ours = [] {
        const StringHash type = Blob::GetTypeStatic();
        for (const String& name : engineNames)
            cache->GetResource(type, name);
    };
    Work anchor = [] {
        for (const std::string& name : names)
        {
            std::string lower = name;
            for (char& c : lower)
                c = (char)tolower(c);
            volatile Resource* found = map.find(lower)->second;
            (void)found;
        }
    };
    return BenchPair{"ResourceCache hit", 256, ours, anchor, "unordered_map, lower-cased key"};
}

}

int main(int argc, char** argv)
{
    PairList pairs = {
        {"read", FileRead}, {"checksum", Checksum}, {"package", PackageEntryRead}, {"log", LogLines}, {"cache", CacheHit},
    };
    return RunPairs(argc, argv, pairs);
}
