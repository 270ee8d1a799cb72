#pragma once

// The lz4 command's in-memory benchmark ("-b9 -i1": the high-compression compressor and block decoder at level 9)
// on a file, read back as MB/s both ways: the outside anchor of the compression benchmarks. Exits the program when
// lz4 fails or prints something else.

#include <cstdio>
#include <cstdlib>
#include <string>

struct Lz4ToolSpeeds
{
    double compress = 0.0, decompress = 0.0;
};

// lz4 -b9 ends with "9#NAME : IN -> OUT (RATIO), C MB/s ,D MB/s" after progress lines separated by carriage returns.
inline Lz4ToolSpeeds Lz4Tool(const char* path)
{
    std::string command = std::string("lz4 -b9 -i1 ") + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        exit(1);
    std::string output;
    char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, got);
    if (pclose(pipe) != 0)
    {
        fprintf(stderr, "lz4 failed: %s\n", output.c_str());
        exit(1);
    }
    Lz4ToolSpeeds speeds;
    size_t last = output.rfind("),");
    if (last == std::string::npos ||
        sscanf(output.c_str() + last + 2, " %lf MB/s ,%lf", &speeds.compress, &speeds.decompress) != 2)
    {
        fprintf(stderr, "cannot read lz4's figures: %s\n", output.c_str());
        exit(1);
    }
    return speeds;
}
