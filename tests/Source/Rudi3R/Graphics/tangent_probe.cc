// Runs GenerateTangents over files for the outside checks: a vertex file of 48-byte vertices (position, normal,
// texture coordinate, tangent), an index file of 16- or 32-bit indices, and the index size, start and count; writes
// the vertex file back with the tangents filled. With a repeat count it also prints the nanoseconds per call.
//   tangent_probe VERTICES INDICES INDEX_SIZE START COUNT OUT [REPEATS]

#include "Rudi3R/Graphics/Tangent.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

std::vector<unsigned char> ReadAll(const char* path)
{
    std::vector<unsigned char> bytes;
    FILE* file = fopen(path, "rb");
    if (!file)
        return bytes;
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(file);
    return bytes;
}

}

int main(int argc, char** argv)
{
    if (argc < 7)
    {
        fprintf(stderr, "usage: tangent_probe VERTICES INDICES INDEX_SIZE START COUNT OUT [REPEATS]\n");
        return 2;
    }
    std::vector<unsigned char> vertices = ReadAll(argv[1]);
    std::vector<unsigned char> indices = ReadAll(argv[2]);
    unsigned indexSize = (unsigned)atoi(argv[3]);
    unsigned start = (unsigned)strtoul(argv[4], nullptr, 10), count = (unsigned)strtoul(argv[5], nullptr, 10);
    unsigned repeats = argc > 7 ? (unsigned)atoi(argv[7]) : 0;
    if (vertices.empty() || indices.empty() || (unsigned long long)(start + (unsigned long long)count) *
                                                       (indexSize == 2 ? 2 : 4) > indices.size())
    {
        fprintf(stderr, "bad input\n");
        return 2;
    }
    Rudi3R::GenerateTangents(vertices.data(), 48, indices.data(), indexSize, start, count, 12, 24, 32);
    if (repeats)
    {
        auto begin = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < repeats; ++i)
            Rudi3R::GenerateTangents(vertices.data(), 48, indices.data(), indexSize, start, count, 12, 24, 32);
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
        printf("%.1f ns per call\n", ns / repeats);
    }
    FILE* out = fopen(argv[6], "wb");
    if (!out || fwrite(vertices.data(), 1, vertices.size(), out) != vertices.size())
        return 1;
    fclose(out);
    return 0;
}
