// The script containers beside the anchors named for them, same work, same run (ratio = anchor / ours):
// - InsertLast of 10^5 ints after Reserve beside std::vector push_back (goal 3x at most: ratio 0.33 or above);
// - Sort of 10^3 ints beside a plain insertion sort of a std::vector<int> (goal 3x: 0.33);
// - Sort of 10^3 script objects, per comparison, beside one Prepare, SetObject, SetArgObject, Execute of their
//   opCmp on a reused context (goal 1.2x: 0.83);
// - Dictionary Set then Get of 10^5 keys beside std::unordered_map<std::string, int64_t> (goal 1.5x: 0.67);
// - 10^5 appends of an int's text to a String beside snprintf("%d") appended to a std::string (goal 1.2x: 0.83).
// Printed only, as growth is exact and the sort an insertion sort: InsertLast without Reserve beside
// push_back, and a 10^4 int sort beside std::stable_sort.
//
//   rudi3r_script_addons_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/scripting/Addons.h"

#include "pairs.h"

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Rudi3R;
using bench_pairs::BenchPair;

namespace
{

// Two positions here are relied on by index in SortObjects: comparisons must stay the first global
// and key the first property of Item. Each opCmp call bumps the counter, which is how the
// comparisons of one sort are counted. The subtraction cannot overflow with the keys used, which
// lie in 0 to 99999.
const char* OBJECTS = "int comparisons = 0;\n"
                      "class Item { int key; int opCmp(const Item@ o) const { ++comparisons; return key - o.key; } }\n"
                      "Item@[] keep;\n";

// One script engine with the containers registered and the Item module built. The type and module
// pointers are borrowed from the engine, so they are valid only while it lives.
struct Engine
{
    Engine()
    {
        engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
        // The properties are set ahead of registration and Build because the engine consults them
        // during those steps.
        engine->SetEngineProperty(asEP_USE_CHARACTER_LITERALS, 1);
        engine->SetEngineProperty(asEP_ALLOW_UNSAFE_REFERENCES, 1);
        engine->SetEngineProperty(asEP_ALLOW_IMPLICIT_HANDLE_TYPES, 1);
        // Leaves line cues out of the compiled opCmp, so the sort and the raw calls run the same
        // shorter byte code.
        engine->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, 1);
        engine->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
        RegisterArray(engine);
        RegisterString(engine);
        RegisterDictionary(engine);
        module = engine->GetModule("bench", asGM_ALWAYS_CREATE);
        module->AddScriptSection("bench", OBJECTS);
        if (module->Build() < 0)
            abort();
        // Array<int> can be looked up on the engine, but Item and Item@[] need the module, as Item
        // is declared in its script.
        ints = engine->GetTypeInfoByDecl("Array<int>");
        itemType = module->GetTypeInfoByName("Item");
        items = module->GetTypeInfoByDecl("Item@[]");
    }

    asIScriptEngine* engine;
    asIScriptModule* module;
    asITypeInfo* ints;
    asITypeInfo* itemType;
    asITypeInfo* items;
};

// Built on the first call and then shared by the pairs that need script types; AppendInts does
// without it.
Engine& Shared()
{
    static Engine e;
    return e;
}

std::vector<int> RandomInts(unsigned n)
{
    // The fixed seed makes each run sort the same sequence, so timings and comparison counts can
    // be repeated. Values may occur twice.
    std::mt19937 rng(7);
    std::vector<int> values(n);
    for (int& v : values)
        v = (int)(rng() % 100000);
    return values;
}

void InsertionSort(std::vector<int>& v)
{
    for (size_t i = 1; i < v.size(); ++i)
    {
        int t = v[i];
        size_t j = i;
        // Testing j > 0 first keeps v[j - 1] in range, and the strict comparison leaves equal
        // values in order. For 3, 1, 2: the 1 moves past 3 giving 1, 3, 2, then the 2 moves past 3
        // giving 1, 2, 3.
        for (; j > 0 && t < v[j - 1]; --j)
            v[j] = v[j - 1];
        v[j] = t;
    }
}

BenchPair PushPair(bool reserve)
{
    const unsigned n = 100000;
    asITypeInfo* type = Shared().ints;
    return {reserve ? "InsertLast 10^5 after Reserve" : "InsertLast 10^5, no Reserve", n,
        [=] {
            // Creation and release are inside the timed work, matching the vector's construction
            // and destruction on the other side.
            CScriptArray* a = CScriptArray::Create(type);
            if (reserve)
                a->Reserve(n);
            for (int i = 0; i < (int)n; ++i)
                a->InsertLast(&i);
            a->Release();
        },
        [=] {
            std::vector<int> v;
            if (reserve)
                v.reserve(n);
            for (int i = 0; i < (int)n; ++i)
                v.push_back(i);
            // Tells the compiler the buffer may be read here, so it cannot drop the pushes as
            // unused.
            asm volatile("" : : "r"(v.data()) : "memory");
        },
        reserve ? "std::vector reserve + push_back" : "std::vector push_back"};
}

// Pass only 1000 or 10000, since the label calls every other size 10^4. The count given is 1, so
// the figure is for a whole sort including the copy.
BenchPair SortInts(unsigned n, bool stableAnchor)
{
    std::vector<int> input = RandomInts(n);
    asITypeInfo* type = Shared().ints;
    CScriptArray* source = CScriptArray::Create(type, n);
    for (unsigned i = 0; i < n; ++i)
        *static_cast<int*>(source->At(i)) = input[i];
    // The lambdas capture this pointer and source by value, so both arrays must outlive this
    // function. Each run refills work from source, because sorting an already sorted array would
    // take an insertion sort far fewer steps.
    CScriptArray* work = CScriptArray::Create(type);
    return {n == 1000 ? "Sort 10^3 ints" : "Sort 10^4 ints", 1,
        [=] {
            *work = *source;
            work->SortAsc();
        },
        [=] {
            std::vector<int> v = input;
            if (stableAnchor)
                std::stable_sort(v.begin(), v.end());
            else
                InsertionSort(v);
            asm volatile("" : : "r"(v.data()) : "memory");
        },
        stableAnchor ? "copy + std::stable_sort" : "copy + insertion sort"};
}

BenchPair SortObjects()
{
    const unsigned n = 1000;
    Engine& e = Shared();
    std::vector<int> keys = RandomInts(n);
    CScriptArray* source = CScriptArray::Create(e.items, n);
    std::vector<asIScriptObject*> objects;
    for (unsigned i = 0; i < n; ++i)
    {
        // The creation reference stays with the raw pointer in objects, which keeps each Item
        // alive for the anchor's calls.
        asIScriptObject* obj = static_cast<asIScriptObject*>(e.engine->CreateScriptObject(e.itemType));
        *static_cast<int*>(obj->GetAddressOfProperty(0)) = keys[i];
        // The elements are handles, so SetValue is given the address of the pointer, not the
        // object.
        source->SetValue(i, &obj);
        objects.push_back(obj);
    }
    int* comparisons = static_cast<int*>(e.module->GetAddressOfGlobalVar(0));
    CScriptArray* work = CScriptArray::Create(e.items);
    *work = *source;
    *comparisons = 0;
    // An untimed trial sort from a zeroed counter. Every timed run starts from the same copy, so
    // this count holds for them too and also sets how many raw calls the anchor makes.
    work->SortAsc();
    unsigned perSort = (unsigned)*comparisons;

    asIScriptFunction* opCmp = e.itemType->GetMethodByName("opCmp");
    asIScriptContext* ctx = e.engine->CreateContext();
    return {"Sort 10^3 objects, per comparison", perSort,
        [=] {
            *work = *source;
            work->SortAsc();
        },
        [=] {
            for (unsigned i = 0; i < perSort; ++i)
            {
                // Prepare has to come before the object and argument are set, and a finished
                // context needs it again before the next Execute.
                ctx->Prepare(opCmp);
                ctx->SetObject(objects[i % n]);
                // Spreads the pairs over the objects: i = 0 compares 0 with 1, i = 1 compares 1
                // with 8, i = 166 compares 166 with 163. The two indices differ by 6i + 1, which
                // is odd, so with an even n no object meets itself.
                ctx->SetArgObject(0, objects[(i * 7 + 1) % n]);
                ctx->Execute();
            }
        },
        "raw opCmp call on a reused context"};
}

BenchPair DictionarySetGet()
{
    const unsigned n = 100000;
    // Both key sets are made up front, so building their text is not timed.
    std::vector<String> keys;
    std::vector<std::string> stdKeys;
    for (unsigned i = 0; i < n; ++i)
    {
        keys.push_back(String("key") + String(i));
        stdKeys.push_back(std::string("key") + std::to_string(i));
    }
    asIScriptEngine* engine = Shared().engine;
    return {"Dictionary Set + Get 10^5", n,
        [=] {
            CScriptDictionary* d = CScriptDictionary::Create(engine);
            for (unsigned i = 0; i < n; ++i)
                d->Set(keys[i], (asINT64)i);
            // The sum of 0 to 99999 is 4,999,950,000, too large for 32 bits. Using it below keeps
            // the lookups from being optimised away.
            asINT64 sum = 0, v = 0;
            for (unsigned i = 0; i < n; ++i)
                sum += d->Get(keys[i], v) ? v : 0;
            asm volatile("" : : "r"(sum));
            d->Release();
        },
        [=] {
            std::unordered_map<std::string, int64_t> m;
            for (unsigned i = 0; i < n; ++i)
                m[stdKeys[i]] = i;
            int64_t sum = 0;
            for (unsigned i = 0; i < n; ++i)
            {
                auto it = m.find(stdKeys[i]);
                sum += it != m.end() ? it->second : 0;
            }
            asm volatile("" : : "r"(sum));
        },
        "std::unordered_map<std::string, int64_t>"};
}

BenchPair AppendInts()
{
    const unsigned n = 100000;
    return {"String += int 10^5", n,
        [=] {
            // Starts empty in each run and grows to 488,890 characters, so growth of the buffer is
            // part of the cost on both sides.
            String s;
            for (int i = 0; i < (int)n; ++i)
                StringAddAssignInt(i, s);
            asm volatile("" : : "r"(s.CString()) : "memory");
        },
        [=] {
            std::string s;
            // Ample for any 32-bit int, whose longest text is 11 characters plus the terminator.
            char text[16];
            for (int i = 0; i < (int)n; ++i)
            {
                int length = snprintf(text, sizeof text, "%d", i);
                s.append(text, length);
            }
            asm volatile("" : : "r"(s.data()) : "memory");
        },
        "snprintf(\"%d\") + std::string append"};
}

}

int main(int argc, char** argv)
{
    // Each entry holds a function that builds its pair, so filling the list creates no engine,
    // arrays or keys.
    bench_pairs::PairList pairs = {
        {"push", [] { return PushPair(true); }},
        {"sort_ints", [] { return SortInts(1000, false); }},
        {"sort_objects", [] { return SortObjects(); }},
        {"dictionary", [] { return DictionarySetGet(); }},
        {"string", [] { return AppendInts(); }},
        {"printed_push", [] { return PushPair(false); }},
        {"printed_sort_10k", [] { return SortInts(10000, true); }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
