// Compress and decompress MB/s of the 3D engine's compressed streams beside the lz4 command at the same level (its
// "-b9" benchmark times the same high-compression compressor and block decoder in memory, so no process start-up or
// file I/O is in its figures) on the same data: 3 MB of words and 3 MB of random bytes.
//
// Every round times ours and then lz4, or lz4 and then ours, the order alternating; the figure is the median of the
// rounds. A ratio is our MB/s over lz4's: 1.00 means the tool's speed, above 1 faster. MB is 10^6 bytes, as lz4
// prints it.
//
//   rudi3r_lz4_bench [--rounds N]   (needs lz4 on the PATH)
#include "Rudi3R/IO/Compression.h"

#include "lz4_tool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

struct Speeds
{
    double compress = 0.0, decompress = 0.0;
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whole-stream compress once and decompress until a second has passed, as lz4 -i1 does.
Speeds Ours(const std::vector<unsigned char>& data)
{
    Speeds speeds;
    VectorBuffer source(data.data(), (unsigned)data.size());
    auto start = std::chrono::steady_clock::now();
    VectorBuffer packed = CompressVectorBuffer(source);
    speeds.compress = data.size() / Seconds(start) / 1e6;
    unsigned runs = 0;
    start = std::chrono::steady_clock::now();
    do
    {
        VectorBuffer unpacked = DecompressVectorBuffer(packed);
        if (unpacked.GetSize() != data.size())
        {
            fprintf(stderr, "our stream did not decompress to the input\n");
            exit(1);
        }
        ++runs;
    } while (Seconds(start) < 1.0);
    speeds.decompress = (double)data.size() * runs / Seconds(start) / 1e6;
    return speeds;
}

Speeds Tool(const char* path)
{
    Lz4ToolSpeeds tool = Lz4Tool(path);
    Speeds speeds;
    speeds.compress = tool.compress;
    speeds.decompress = tool.decompress;
    return speeds;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}

int main(int argc, char** argv)
{
    int rounds = 5;
    if (argc == 3 && !strcmp(argv[1], "--rounds"))
        rounds = std::max(1, atoi(argv[2]));

    std::mt19937 random(7);
    const char* words[] = {"mask", "texture", "scene", "node", "material", "light", "camera", "render", "frame"};
    std::string text;
    while (text.size() < (3u << 20))
        text += std::string(words[random() % 9]) + std::to_string(random() % 100) + " ";
    std::vector<unsigned char> randomBytes(3u << 20);
    for (unsigned char& byte : randomBytes)
        byte = (unsigned char)random();
    struct Input
    {
        const char* name;
        std::vector<unsigned char> bytes;
    } inputs[] = {{"words", std::vector<unsigned char>(text.begin(), text.begin() + (3u << 20))}, {"random", randomBytes}};

    printf("%-8s %12s %12s %8s %12s %12s %8s\n", "data", "ours c MB/s", "lz4 c MB/s", "ratio", "ours d MB/s",
           "lz4 d MB/s", "ratio");
    for (const Input& input : inputs)
    {
        char path[] = "/tmp/rudi3r_lz4_bench_XXXXXX";
        int fd = mkstemp(path);
        FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!file || fwrite(input.bytes.data(), 1, input.bytes.size(), file) != input.bytes.size())
            return 1;
        fclose(file);
        std::vector<double> oursC, toolC, oursD, toolD, ratioC, ratioD;
        for (int round = 0; round < rounds; ++round)
        {
            Speeds ours, tool;
            if (round % 2)
            {
                tool = Tool(path);
                ours = Ours(input.bytes);
            }
            else
            {
                ours = Ours(input.bytes);
                tool = Tool(path);
            }
            oursC.push_back(ours.compress);
            toolC.push_back(tool.compress);
            oursD.push_back(ours.decompress);
            toolD.push_back(tool.decompress);
            ratioC.push_back(ours.compress / tool.compress);
            ratioD.push_back(ours.decompress / tool.decompress);
        }
        remove(path);
        printf("%-8s %12.1f %12.1f %8.2f %12.1f %12.1f %8.2f\n", input.name, Median(oursC), Median(toolC),
               Median(ratioC), Median(oursD), Median(toolD), Median(ratioD));
    }
    return 0;
}
