// Property lists and the localization table, same run:
//  - loading a 5 MB property list (nested dictionaries and arrays of every kind) as a PListFile from memory, beside
//    Python's plistlib.load of the same file timed inside one Python process (median of its rounds);
//  - Localization::Get of 1,000 IDs beside std::unordered_map<std::string, std::string> lookups of the same IDs.
// Goals: the load at or below plistlib's time (ratio >= 1.0), Get within 1.5x of the map (ratio >= 0.67).
//
//   rudi3r_plist_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/Localization.h"
#include "Rudi3R/Resource/PListFile.h"

#include "pairs.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

// The context is declared first because the log is constructed from it. Members are destroyed in
// reverse, so this struct lets go of the log before the context.
struct Engine
{
    Engine() : context(new Context())
    {
        log = new Log(context);
        context->RegisterSubsystem(log);
        // Keeps messages below error level out of the log, so that writing them does not add to
        // the timings.
        log->SetLevel(LOG_ERROR);
    }
    SharedPtr<Context> context;
    SharedPtr<Log> log;
};

/// About 5 MB of sprite-sheet-like property list: frames with rectangles, offsets, flags and numbers.
std::string PListCorpus()
{
    // The fixed seed makes the random values repeat from run to run.
    std::mt19937 rng(21);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>frames</key>\n"
                       "\t<dict>\n";
    // Size is checked before each sprite, so the text passes 5 MiB by less than one entry plus the
    // closing tags. The running index keeps dictionary keys unique.
    for (int i = 0; text.size() < 5u * 1024 * 1024; ++i)
    {
        text += "\t\t<key>sprite" + std::to_string(i) + ".png</key>\n\t\t<dict>\n";
        text += "\t\t\t<key>frame</key>\n\t\t\t<string>{{" + std::to_string(rng() % 2048) + "," +
                std::to_string(rng() % 2048) + "},{64,64}}</string>\n";
        text += "\t\t\t<key>offset</key>\n\t\t\t<string>{" + std::to_string(rng() % 8) + ",0}</string>\n";
        text += "\t\t\t<key>rotated</key>\n\t\t\t<" + std::string(rng() % 2 ? "true" : "false") + "/>\n";
        // Values run from 0 to 3.996 in steps of 0.004 and are printed with six decimals: a draw
        // of 437 becomes 1.748000.
        text += "\t\t\t<key>scale</key>\n\t\t\t<real>" + std::to_string((rng() % 1000) / 250.0) + "</real>\n";
        text += "\t\t\t<key>order</key>\n\t\t\t<integer>" + std::to_string(i) + "</integer>\n";
        text += "\t\t\t<key>tags</key>\n\t\t\t<array>\n\t\t\t\t<string>a</string>\n\t\t\t\t<integer>7</integer>\n"
                "\t\t\t</array>\n\t\t</dict>\n";
    }
    return text + "\t</dict>\n</dict>\n</plist>\n";
}

/// Python's plistlib.load of the file, its own median over the rounds, in ns.
double PlistlibNs(const std::string& path, unsigned rounds)
{
    // The script sits inside single quotes for the shell, so the Python text may use only double
    // quotes. The path is appended unquoted and must not contain spaces or shell characters.
    // Interpreter start and imports fall outside the timed span, while opening the file falls
    // inside it.
    std::string command = "/usr/bin/python3 -c 'import plistlib,sys,time,statistics\n"
                          "t=[]\n"
                          "for _ in range(" + std::to_string(rounds) + "):\n"
                          "  s=time.perf_counter()\n"
                          "  plistlib.load(open(sys.argv[1],\"rb\"))\n"
                          "  t.append(time.perf_counter()-s)\n"
                          "print(statistics.median(t)*1e9)' " + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    double ns = 0;
    // If Python is absent or fails, nothing can be parsed and the result is 0, which the caller
    // prints as a ratio of 0.00x.
    if (fscanf(pipe, "%lf", &ns) != 1)
        ns = 0;
    pclose(pipe);
    return ns;
}

// Times and prints its own result instead of returning a BenchPair, because the Python side is
// measured inside another process and reports only a median.
void PListLoad(unsigned rounds)
{
    Engine engine;
    std::string text = PListCorpus();
    // A writable array is required, since mkstemp replaces the X characters in place with the name
    // it chose.
    char path[] = "/tmp/rudi3r_plist_benchXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, text.data(), text.size()) != (ssize_t)text.size())
        return;
    close(fd);

    SharedPtr<PListFile> file(new PListFile(engine.context));
    std::vector<double> ours;
    for (unsigned round = 0; round < rounds; ++round)
    {
        // Each round gets a new buffer so that reading starts at the first byte again. It is made
        // before the clock starts and refers to the same text throughout.
        MemoryBuffer buffer(text.data(), (unsigned)text.size());
        double start = NowNs();
        file->Load(buffer);
        ours.push_back(NowNs() - start);
    }
    double oursNs = Median(ours);
    double anchorNs = PlistlibNs(path, rounds);
    // The file can go only now, because Python opens it by path in the call above.
    unlink(path);
    // The ratio is Python's time over ours, so above 1 means the engine is faster: 60 ms against
    // 40 ms prints 1.50x.
    printf("%-34s ours %9.2f ms  %-40s %9.2f ms  ratio %.2fx\n", "PList load (5 MB)", oursNs / 1e6,
           "Python plistlib.load", anchorNs / 1e6, anchorNs / oursNs);
}

BenchPair LocalizationGet()
{
    auto engine = std::make_shared<Engine>();
    auto l10n = std::make_shared<SharedPtr<Localization>>(new Localization(engine->context));
    auto ids = std::make_shared<std::vector<String>>();
    auto keys = std::make_shared<std::vector<std::string>>();
    auto map = std::make_shared<std::unordered_map<std::string, std::string>>();
    JSONValue source;
    for (int i = 0; i < 1000; ++i)
    {
        std::string id = "menu.item." + std::to_string(i);
        std::string text = "Item number " + std::to_string(i);
        // The source is nested as ID, then language, then text. The map on the other side holds
        // just the English text.
        source[id.c_str()]["en"] = text.c_str();
        source[id.c_str()]["fr"] = ("Article " + std::to_string(i)).c_str();
        ids->push_back(id.c_str());
        keys->push_back(id);
        (*map)[id] = text;
    }
    (*l10n)->LoadJSON(source);
    return {"Localization::Get (1,000 IDs)", 1000,
            [=] {
                // The summed lengths give the loop a visible result, so the compiler cannot drop
                // the lookups. A total of zero would mean that every text came back empty, and
                // aborts.
                size_t total = 0;
                for (const String& id : *ids)
                    total += (*l10n)->Get(id).Length();
                if (!total)
                    abort();
            },
            [=] {
                size_t total = 0;
                for (const std::string& key : *keys)
                    total += map->find(key)->second.size();
                if (!total)
                    abort();
            },
            "std::unordered_map<std::string, std::string>"};
}

}

int main(int argc, char** argv)
{
    unsigned rounds = 21;
    std::string filter;
    for (int i = 1; i < argc; ++i)
    {
        // A flag given as the last argument has no value and is ignored. Text that atoi cannot
        // read yields 0, which is raised to 1 so there is always a round to take a median of.
        if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = (unsigned)std::max(1, atoi(argv[++i]));
        else if (!strcmp(argv[i], "--filter") && i + 1 < argc)
            filter = argv[++i];
    }
    // The filter matches as a substring of the benchmark's name, and an empty filter matches both.
    // The load is capped at 11 rounds, so the default of 21 applies only to the lookups.
    if (std::string("plist-load").find(filter) != std::string::npos)
        PListLoad(std::min(rounds, 11u));
    if (std::string("l10n-get").find(filter) != std::string::npos)
        Run(LocalizationGet(), rounds);
    return 0;
}
