// Files, packages and the log of the 3D engine, driven from the command line for the oracle scripts.
//
//   rudi3r_check pak-list PAK                 entries "name size checksum" in table order, then a summary line
//   rudi3r_check pak-cat PAK NAME [CHUNK]     the entry's bytes to standard output, read CHUNK bytes at a time
//   rudi3r_check pak-seek PAK NAME POS        seeks the entry to POS, then the rest of its bytes to standard output
//   rudi3r_check pak-fuzz PAK COUNT SEED      opens truncated and corrupted copies of PAK in memory-backed files
//                                             and reads every entry; prints how many opened and bytes read
//   rudi3r_check checksum FILE                the file's checksum
//   rudi3r_check log-demo LOGFILE             writes a fixed set of log messages (see LogDemo)
#include "file_cases.h"
#include "engine_setup.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/PackageFile.h"
#include "Rudi3R/Math/Random.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Rudi3R;

namespace
{

typedef ToolEngine Engine;

int PakList(const char* path)
{
    Engine engine;
    SharedPtr<PackageFile> package(new PackageFile(engine.context.Get()));
    if (!package->Open(path))
        return 1;
    for (HashMap<String, PackageEntry>::ConstIterator i = package->GetEntries().Begin();
         i != package->GetEntries().End(); ++i)
        printf("%s %u %u\n", i->first_.CString(), i->second_.size_, i->second_.checksum_);
    printf("files %u data %u checksum %u compressed %d\n", package->GetNumFiles(), package->GetTotalDataSize(),
           package->GetChecksum(), package->IsCompressed() ? 1 : 0);
    return 0;
}

// Copies what is left of the file to standard output; false when a read came up short.
bool CopyRest(File& file, unsigned chunk)
{
    std::vector<unsigned char> buffer(chunk);
    while (!file.IsEof())
    {
        unsigned wanted = Min(chunk, file.GetSize() - file.GetPosition());
        unsigned got = file.Read(buffer.data(), chunk);
        fwrite(buffer.data(), 1, got, stdout);
        if (got != wanted)
            return false;
    }
    return true;
}

int PakCat(const char* path, const char* name, unsigned chunk, bool seek, unsigned position)
{
    Engine engine;
    engine.log->SetQuiet(true);
    SharedPtr<PackageFile> package(new PackageFile(engine.context.Get(), path));
    if (!package->GetNumFiles())
        return 1;
    SharedPtr<File> file(new File(engine.context.Get(), package.Get(), name));
    if (!file->IsOpen())
    {
        fprintf(stderr, "no entry %s\n", name);
        return 1;
    }
    if (seek && file->Seek(position) != position)
        return 1;
    return CopyRest(*file, chunk ? chunk : 4096) ? 0 : 1;
}

int PakFuzz(const char* path, unsigned count, unsigned seed)
{
    FILE* in = fopen(path, "rb");
    if (!in)
        return 1;
    std::vector<unsigned char> original;
    int c;
    while ((c = fgetc(in)) != EOF)
        original.push_back((unsigned char)c);
    fclose(in);

    Engine engine;
    engine.log->SetLevel(LOG_NONE);
    SetRandomSeed(seed);
    std::string scratch = std::string(path) + ".fuzz";
    unsigned opened = 0;
    unsigned long long bytesRead = 0;
    for (unsigned n = 0; n < count; ++n)
    {
        std::vector<unsigned char> data = original;
        if (n < data.size() && n % 2 == 0)
            data.resize(Rand() % data.size());
        else
        {
            unsigned flips = 1 + Rand() % 8;
            for (unsigned f = 0; f < flips && !data.empty(); ++f)
                data[Rand() % data.size()] = (unsigned char)Rand();
        }
        FILE* out = fopen(scratch.c_str(), "wb");
        fwrite(data.data(), 1, data.size(), out);
        fclose(out);

        SharedPtr<PackageFile> package(new PackageFile(engine.context.Get()));
        if (!package->Open(scratch.c_str()))
            continue;
        ++opened;
        for (HashMap<String, PackageEntry>::ConstIterator i = package->GetEntries().Begin();
             i != package->GetEntries().End(); ++i)
        {
            File file(engine.context.Get(), package.Get(), i->first_);
            unsigned char buffer[3000];
            unsigned got;
            while ((got = file.Read(buffer, sizeof buffer)) != 0)
                bytesRead += got;
            file.Seek(file.GetSize() / 2);
            file.Seek(0);
        }
    }
    remove(scratch.c_str());
    printf("opened %u of %u, read %llu bytes\n", opened, count, bytesRead);
    return 0;
}

int Checksum(const char* path)
{
    Engine engine;
    SharedPtr<File> file(new File(engine.context.Get(), path));
    if (!file->IsOpen())
        return 1;
    printf("%u\n", file->GetChecksum());
    return 0;
}

// Messages at every level with time stamps, a message from another thread written at the end of the frame, a
// container warning routed into the log, quiet mode, raw text and a bad level.
int LogDemo(const char* logPath)
{
    Thread::SetMainThread();
    Engine engine;
    engine.context->RegisterSubsystem(new Time(engine.context.Get()));
    engine.log->SetTimeStamp(true);
    engine.log->Open(logPath);
    Log::Write(LOG_DEBUG, "hidden debug line");
    engine.log->SetLevel(LOG_DEBUG);
    Log::Write(LOG_DEBUG, "debug line");
    Log::Write(LOG_INFO, "info line");
    Log::Write(LOG_WARNING, "warning line");
    Log::Write(LOG_ERROR, "error line");
    engine.log->SetLevel(7);
    std::thread other([] { Log::Write(LOG_INFO, "line from another thread"); });
    other.join();
    ToString("%q", 1);
    engine.context->GetSubsystem<Time>()->EndFrame();
    engine.log->SetQuiet(true);
    Log::Write(LOG_WARNING, "quiet warning");
    Log::Write(LOG_ERROR, "quiet error");
    Log::WriteRaw("raw text\n");
    engine.log->SetQuiet(false);
    Log::WriteRaw("raw text 2\n");
    return 0;
}

}

int FileCases(int argc, char** argv)
{
    std::string command = argv[1];
    if (command == "pak-list" && argc == 3)
        return PakList(argv[2]);
    if (command == "pak-cat" && (argc == 4 || argc == 5))
        return PakCat(argv[2], argv[3], argc == 5 ? (unsigned)strtoul(argv[4], nullptr, 10) : 0, false, 0);
    if (command == "pak-seek" && argc == 5)
        return PakCat(argv[2], argv[3], 777, true, (unsigned)strtoul(argv[4], nullptr, 10));
    if (command == "pak-fuzz" && argc == 5)
        return PakFuzz(argv[2], (unsigned)strtoul(argv[3], nullptr, 10), (unsigned)strtoul(argv[4], nullptr, 10));
    if (command == "checksum" && argc == 3)
        return Checksum(argv[2]);
    if (command == "log-demo" && argc == 3)
        return LogDemo(argv[2]);
    return -1;
}
