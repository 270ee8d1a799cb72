// What the core script values and the event functions cost scripts, same work, same run:
// - GetVariantVector of a 100-element vector, and a VariantMap's keys and values of 100 entries, each read by a
//   script 100 times per call, beside C++ making the same script arrays from the same engine containers plus the
//   native-call floor (the script loop calling an empty native function as often);
// - SendEvent from a script with a 2-entry map to 10 script handlers (ten script files), 100 sends per call,
//   beside the same sends from C++ (the sending file's SendEvent with the same map) plus the native-call floor.
// Goal: 1.2x at most for the getters (ratio 0.83 or above), 1.1x for the event sends (0.91).
//
//   rudi3r_script_core_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"
#include "Rudi3R/scripting/ScriptFile.h"

#include <angelscript.h>

#include "pairs.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace Rudi3R;

namespace
{

const unsigned HANDLERS = 10;

struct Bench;
Bench& Shared();

const char* MAIN = "Variant held;\nVariantMap map;\nVariantMap data;\nuint total = 0;\n"
                   "void Vectors() { for (uint i = 0; i < 100; ++i) total += held.GetVariantVector().length; }\n"
                   "void Keys() { for (uint i = 0; i < 100; ++i) total += map.keys.length; }\n"
                   "void Values() { for (uint i = 0; i < 100; ++i) total += map.values.length; }\n"
                   "void Sends() { for (uint i = 0; i < 100; ++i) SendEvent(\"Ping\", data); }\n"
                   "void AnchorVectors() { for (uint i = 0; i < 100; ++i) CopyVector(); }\n"
                   "void AnchorKeys() { for (uint i = 0; i < 100; ++i) CopyKeys(); }\n"
                   "void AnchorValues() { for (uint i = 0; i < 100; ++i) CopyValues(); }\n"
                   "void AnchorSends() { for (uint i = 0; i < 100; ++i) SendFromEngine(); }\n";
const char* HANDLER = "int seen = 0;\n"
                      "void Subscribe() { SubscribeToEvent(\"Ping\", \"OnPing\"); }\n"
                      "void OnPing(StringHash type, VariantMap& data) { seen += data[\"Value\"].GetInt(); }\n";

struct Bench
{
    Bench()
    {
        Thread::SetMainThread();
        context_ = new Context();
        Log* log = new Log(context_.Get());
        log->SetLevel(LOG_ERROR);
        log->SetQuiet(true);
        context_->RegisterSubsystem(log);
        context_->RegisterSubsystem(new FileSystem(context_.Get()));
        ResourceCache* cache = new ResourceCache(context_.Get());
        context_->RegisterSubsystem(cache);
        char pattern[] = "/tmp/rudi3r_core_bench_XXXXXX";
        dir_ = mkdtemp(pattern);
        cache->AddResourceDir(dir_.c_str(), 0);
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        script_->SetWatchdogBudget(0);
        asIScriptEngine* engine = script_->GetScriptEngine();
        engine->RegisterGlobalFunction("void CopyVector()", asFUNCTION(CopyVector), asCALL_CDECL);
        engine->RegisterGlobalFunction("void CopyKeys()", asFUNCTION(CopyKeys), asCALL_CDECL);
        engine->RegisterGlobalFunction("void CopyValues()", asFUNCTION(CopyValues), asCALL_CDECL);
        engine->RegisterGlobalFunction("void SendFromEngine()", asFUNCTION(SendFromEngine), asCALL_CDECL);
        std::ofstream(dir_ + "/Main.as") << MAIN;
        main_ = cache->GetResource<ScriptFile>("Main.as");
        if (!main_)
            abort();
        for (unsigned i = 0; i < HANDLERS; ++i)
        {
            std::string name = "H" + std::to_string(i) + ".as";
            std::ofstream(dir_ + "/" + name) << HANDLER;
            SharedPtr<ScriptFile> handler(cache->GetResource<ScriptFile>(name.c_str()));
            if (!handler || !handler->Execute("void Subscribe()"))
                abort();
            handlers_.Push(handler);
        }
        held_ = &Global<Variant>("held");
        map_ = &Global<VariantMap>("map");
        data_ = &Global<VariantMap>("data");
        VariantVector vector;
        for (unsigned i = 0; i < 100; ++i)
        {
            vector.Push(Variant((int)i));
            (*map_)[StringHash(("key" + std::to_string(i)).c_str())] = Variant((float)i);
        }
        *held_ = vector;
        (*data_)[StringHash("Value")] = 1;
        (*data_)[StringHash("Other")] = 2;
    }
    ~Bench()
    {
        handlers_.Clear();
        main_.Reset();
        context_.Reset();
        if (system(("rm -rf " + dir_).c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", dir_.c_str());
    }
    template <class T> T& Global(const char* name)
    {
        asIScriptModule* module = main_->GetScriptModule();
        return *static_cast<T*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName(name)));
    }
    void Call(const char* declaration)
    {
        if (!main_->Execute(declaration))
            abort();
    }

    // What the bindings do, written in C++ and called from the same script loop: the array made from the engine
    // container (keys and values collected as the map getters collect them), then released as the script's
    // temporary is.
    static void CopyVector()
    {
        CScriptArray* array = VectorToArray<Variant>(Shared().held_->GetVariantVector(), "Array<Variant>");
        if (array)
            array->Release();
    }
    static void CopyKeys()
    {
        const VariantMap& map = *Shared().map_;
        PODVector<StringHash> keys;
        keys.Reserve(map.Size());
        for (VariantMap::ConstIterator i = map.Begin(); i != map.End(); ++i)
            keys.Push(i->first_);
        CScriptArray* array = VectorToArray<StringHash>(keys, "Array<StringHash>");
        if (array)
            array->Release();
    }
    static void CopyValues()
    {
        const VariantMap& map = *Shared().map_;
        VariantVector values;
        values.Reserve(map.Size());
        for (VariantMap::ConstIterator i = map.Begin(); i != map.End(); ++i)
            values.Push(i->second_);
        CScriptArray* array = VectorToArray<Variant>(values, "Array<Variant>");
        if (array)
            array->Release();
    }
    static void SendFromEngine() { Shared().main_->SendEvent(Shared().ping_, *Shared().data_); }

    std::string dir_;
    SharedPtr<Context> context_;
    Script* script_ = nullptr;
    SharedPtr<ScriptFile> main_;
    Vector<SharedPtr<ScriptFile>> handlers_;
    Variant* held_ = nullptr;
    VariantMap* map_ = nullptr;
    VariantMap* data_ = nullptr;
    StringHash ping_ = StringHash("Ping");
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

}

/// One pair: our script function and the anchor's, each doing its work 100 times a call.
struct Case
{
    const char* key;
    const char* label;
    const char* ours;
    const char* anchor;
    const char* anchorName;
};

const Case CASES[] = {
    {"vector", "GetVariantVector, 100 elements", "void Vectors()", "void AnchorVectors()", "C++ copy + native-call floor"},
    {"keys", "VariantMap keys, 100 entries", "void Keys()", "void AnchorKeys()", "C++ copy + native-call floor"},
    {"values", "VariantMap values, 100 entries", "void Values()", "void AnchorValues()", "C++ copy + native-call floor"},
    {"events", "script SendEvent to 10 handlers", "void Sends()", "void AnchorSends()",
     "C++ SendEvent + native-call floor"},
};

int main(int argc, char** argv)
{
    bench_pairs::PairList pairs;
    for (const Case& c : CASES)
    {
        pairs.push_back({c.key, [&c] {
                             return bench_pairs::BenchPair{c.label, 100, [&c] { Shared().Call(c.ours); },
                                                           [&c] { Shared().Call(c.anchor); }, c.anchorName};
                         }});
    }
    return bench_pairs::RunPairs(argc, argv, pairs);
}
