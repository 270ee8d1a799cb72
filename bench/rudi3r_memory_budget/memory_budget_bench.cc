// What a mask's memory budget costs the work it counts: the engine's containers growing past the recycled sizes,
// and a script building arrays, strings and objects, each with a budget entered (ours) beside the same work with
// none (the anchor) in the same run. A ratio is the anchor's time over ours: 1.00 means the budget costs nothing.
//
//   rudi3r_memory_budget_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Container/MemoryBudget.h"
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Graphics/Graphics.h"

#include <benchmark/benchmark.h>

#include "pairs.h"
#include "script_start.h"

#include <string>

using namespace Rudi3R;
using namespace bench_pairs;
using benchmark::DoNotOptimize;

namespace
{

const char* SCRIPT = "class Link { Link@ next; int value; }\n"
                     "int Build() {\n"
                     "    Array<int> ints; for (int i = 0; i < 20000; ++i) ints.Push(i);\n"
                     "    String text = \"0123456789abcdef\"; for (int i = 0; i < 14; ++i) text += text;\n"
                     "    Link@ head; for (int i = 0; i < 500; ++i) { Link l; l.value = i; @l.next = head; @head = l; }\n"
                     "    return ints.length + text.length;\n"
                     "}\n";

MemoryBudget& Budget()
{
    static MemoryBudget budget(DEFAULT_MEMORY_BUDGET);
    return budget;
}

// The same work twice: once with the budget entered, once with none.
BenchPair Budgeted(const std::string& name, unsigned ops, const Work& work)
{
    return {name, ops,
            [work] {
                ScopedMemoryBudget scope(&Budget());
                work();
            },
            work, "the same with no budget"};
}

BenchPair StringGrowth()
{
    return Budgeted("String append byte/10^6", 1000000, [] {
        String text;
        for (unsigned i = 0; i < 1000000; ++i)
            text += 'x';
        DoNotOptimize(text.CString());
    });
}

BenchPair VectorGrowth()
{
    return Budgeted("PODVector<int> push/10^6", 1000000, [] {
        PODVector<int> vector;
        for (unsigned i = 0; i < 1000000; ++i)
            vector.Push((int)i);
        DoNotOptimize(vector.Buffer());
    });
}

BenchPair ScriptBuild()
{
    static ScriptStart start("Budget.as", SCRIPT);
    static ScriptFile* file = start.LoadScript();
    return Budgeted("script: 2*10^4 ints, a 256 KiB string, 500 objects", 1, [] {
        if (!file->Execute("int Build()"))
            abort();
    });
}

}

int main(int argc, char** argv)
{
    PairList pairs = {
        {"StringGrowth", StringGrowth},
        {"VectorGrowth", VectorGrowth},
        {"ScriptBuild", ScriptBuild},
    };
    return RunPairs(argc, argv, pairs);
}
