#pragma once

// Interleaved pairs for benchmarks that hold one of our operations against an anchor doing the same work: each
// round times one batch of ours and one of the anchor, the order alternating from round to round, and each side's
// figure is the median of its rounds. A ratio is the anchor's time over ours: 1.00 means the anchor's speed.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench_pairs
{

typedef std::function<void()> Work;

struct BenchPair
{
    std::string name;
    unsigned ops;      // operations per call of a work function, for the ns/op column
    Work ours;
    Work anchor;
    std::string anchorName;
};

inline double NowNs()
{
    return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double TimeBatch(const Work& work, unsigned calls)
{
    double start = NowNs();
    for (unsigned i = 0; i < calls; ++i)
        work();
    return NowNs() - start;
}

// Calls per batch so that one batch of the slower side takes about 5 ms.
inline unsigned Calibrate(const BenchPair& pair)
{
    unsigned calls = 1;
    for (;;)
    {
        double t = std::max(TimeBatch(pair.ours, calls), TimeBatch(pair.anchor, calls));
        if (t >= 5e6 || calls >= (1u << 24))
            return calls;
        calls = t < 1e5 ? calls * 16 : std::max(calls + 1, (unsigned)(calls * 5e6 / t));
    }
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline void Run(const BenchPair& pair, unsigned rounds)
{
    unsigned calls = Calibrate(pair);
    std::vector<double> ours, anchor;
    for (unsigned round = 0; round < rounds; ++round)
    {
        if (round % 2)
        {
            ours.push_back(TimeBatch(pair.ours, calls));
            anchor.push_back(TimeBatch(pair.anchor, calls));
        }
        else
        {
            anchor.push_back(TimeBatch(pair.anchor, calls));
            ours.push_back(TimeBatch(pair.ours, calls));
        }
    }
    double oursNs = Median(ours) / ((double)calls * pair.ops);
    double anchorNs = Median(anchor) / ((double)calls * pair.ops);
    printf("%-34s ours %9.2f ns/op  %-40s %9.2f ns/op  ratio %.2fx\n", pair.name.c_str(), oursNs,
           pair.anchorName.c_str(), anchorNs, anchorNs / oursNs);
    fflush(stdout);
}

/// The pairs to run, each under a short name that --filter matches.
typedef std::vector<std::pair<std::string, std::function<BenchPair()>>> PairList;

/// Parses [--rounds N] [--filter TEXT], builds and runs the pairs whose name contains TEXT.
inline int RunPairs(int argc, char** argv, const PairList& pairs)
{
    unsigned rounds = 21;
    const char* filter = "";
    for (int i = 1; i < argc; ++i)
    {
        if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = (unsigned)std::max(1, atoi(argv[++i]));
        else if (!strcmp(argv[i], "--filter") && i + 1 < argc)
            filter = argv[++i];
        else
        {
            fprintf(stderr, "usage: %s [--rounds N] [--filter TEXT]\n", argv[0]);
            return 2;
        }
    }
    printf("%u interleaved rounds per pair; ratio = anchor time / our time (1.00 = the anchor's speed)\n", rounds);
    for (const auto& make : pairs)
    {
        if (make.first.find(filter) == std::string::npos)
            continue;
        Run(make.second(), rounds);
    }
    return 0;
}

}
