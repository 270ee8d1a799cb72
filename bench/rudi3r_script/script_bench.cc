// What the script subsystem adds to the script library's own cost, same work, same run:
// - a 10^6-pass script loop calling a native float function, on a context the watchdog watches beside a bare
//   context without a line callback (the callback runs once a pass, and reads the clock every few hundred);
// - the same with an empty loop body, where the callback's share is largest;
// - Script::Execute(line) beside CompileFunction, Prepare, Execute, Unprepare of the same text on a bare context;
// - ScriptFile::Execute("void f()") with no arguments and with three float Variants beside Prepare, SetArg, Execute,
//   Unprepare on one reused context, with the heap allocations per call counted;
// - a 5,000-line script file loaded from its byte code file beside the library's LoadByteCode of the same bytes
//   from memory.
// - one "Update" with 1,000 delayed calls of a script file (500 repeating and due, 500 one-shot and not) beside
//   the 500 raw calls that were due;
// - SendEvent with a 2-entry map to 100 script objects' handlers of one file beside 100 raw method calls passing
//   the event type and the map.
// Goal: 1.1x at most for the call loop and for lines (ratio 0.91 or above); 1.2x for file calls (0.83) with no
// allocation per call; 1.1x for byte-code loads; 1.2x for delayed calls and for event delivery.
//
//   rudi3r_script_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/scripting/Addons.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptFile.h"

#include <angelscript.h>

#include "alloc_count.h"
#include "pairs.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

float Half(float x)
{
    return x * 0.5f;
}

const char* LOOPS = "float Calls() { float s = 0; for (int i = 0; i < 1000000; ++i) s += Half(float(i)); return s; }\n"
                    "void Empty() { for (int i = 0; i < 1000000; ++i) {} }\n";
const char* LINE = "int a = 1; int b = a * 3 + 2; float c = Half(float(b))";

const char* CALLS = "float total = 0;\nvoid f() {}\nvoid g(float a, float b, float c) { total += a + b + c; }\n"
                    "int calls = 0;\nvoid d() { ++calls; }\n"
                    "class Receiver { int seen = 0; void Subscribe() { AddHandler(\"Ping\", \"OnPing\"); }\n"
                    "  void OnPing(StringHash type, VariantMap& data) { seen += data.GetInt(\"Value\"); } }\n"
                    "Array<Receiver@> receivers;\n"
                    "void MakeReceivers() { for (int i = 0; i < 100; ++i) { Receiver r; r.Subscribe(); receivers.Push(r); } }\n";

/// The event script API as far as the handlers need it.
void AddHandler(const String& eventName, const String& handler)
{
    GetScriptContextFile()->AddEventHandler(StringHash(eventName), handler);
}
int VariantMapGetInt(const String& key, VariantMap* map)
{
    auto i = map->Find(StringHash(key));
    return i != map->End() ? i->second_.GetInt() : 0;
}

/// The sender of the benchmark's events.
class Sender : public Object
{
    RUDI3R_OBJECT(Sender, Object)

public:
    explicit Sender(Context* context) : Object(context) {}
};

/// Byte code handed to the library straight from memory.
class MemoryStream : public asIBinaryStream
{
public:
    MemoryStream(const unsigned char* data, unsigned size) : data_(data), size_(size), position_(0) {}
    void Rewind() { position_ = 0; }
    int Read(void* ptr, asUINT size) override
    {
        if (size > size_ - position_)
            return -1;
        memcpy(ptr, data_ + position_, size);
        position_ += size;
        return 0;
    }
    int Write(const void*, asUINT) override { return 0; }

private:
    const unsigned char* data_;
    unsigned size_;
    unsigned position_;
};

/// A script of about 5,000 lines: functions of five lines each, with a class now and then.
std::string LargeScript()
{
    std::ostringstream out;
    for (int i = 0; i < 1000; ++i)
    {
        if (i % 50 == 0)
            out << "class C" << i << " { int n; float f; int Get() { return n; } }\n";
        out << "int f" << i << "(int x)\n{\n    int y = x * " << i << ";\n    return y + " << i << ";\n}\n";
    }
    return out.str();
}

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
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        engine_ = script_->GetScriptEngine();
        engine_->RegisterGlobalFunction("float Half(float)", asFUNCTION(Half), asCALL_CDECL);
        // A reading helper on the core script API's event data type.
        engine_->RegisterObjectMethod("VariantMap", "int GetInt(const String&in)", asFUNCTION(VariantMapGetInt),
                                      asCALL_CDECL_OBJLAST);
        engine_->RegisterGlobalFunction("void AddHandler(const String&in, const String&in)", asFUNCTION(AddHandler),
                                        asCALL_CDECL);
        module_ = engine_->GetModule("bench", asGM_ALWAYS_CREATE);
        module_->AddScriptSection("bench", LOOPS);
        if (module_->Build() < 0)
            abort();
        watched_ = script_->GetScriptFileContext();
        bare_ = engine_->CreateContext();

        char pattern[] = "/tmp/rudi3r_script_bench_XXXXXX";
        dir_ = mkdtemp(pattern);
        context_->RegisterSubsystem(new FileSystem(context_.Get()));
        ResourceCache* cache = new ResourceCache(context_.Get());
        context_->RegisterSubsystem(cache);
        cache->AddResourceDir(dir_.c_str(), 0);
        script_->SetByteCodeFolders({String(dir_.c_str())});
        std::ofstream(dir_ + "/Calls.as") << CALLS;
        std::ofstream(dir_ + "/Large.as") << LargeScript();
        calls_ = cache->GetResource<ScriptFile>("Calls.as");
        SharedPtr<ScriptFile> large(cache->GetResource<ScriptFile>("Large.as"));
        if (!calls_ || !large)
            abort();
        {
            File out(context_.Get(), (dir_ + "/Large.asc").c_str(), FILE_WRITE);
            if (!large->SaveByteCode(out))
                abort();
        }
        VectorBuffer saved;
        large->SaveByteCode(saved);
        // The library's stream: after the file identifier, without the seal that follows it.
        byteCode_.assign((const char*)saved.GetData() + 4, saved.GetSize() - 12);
        loaded_ = new ScriptFile(context_.Get());
        loaded_->SetName("Loaded.asc");
        f_ = calls_->GetScriptModule()->GetFunctionByDecl("void f()");
        g_ = calls_->GetScriptModule()->GetFunctionByDecl("void g(float, float, float)");
        floats_ = {Variant(1.0f), Variant(2.0f), Variant(3.0f)};

        for (int i = 0; i < 500; ++i)
        {
            calls_->DelayedExecute(0.0f, true, "void d()");
            calls_->DelayedExecute(1e9f, false, "void d()");
        }
        d_ = calls_->GetScriptModule()->GetFunctionByDecl("void d()");
        sender_ = new Sender(context_.Get());
        updateData_[Update::P_TIMESTEP] = 1.0 / 30.0;
        calls_->Execute("void MakeReceivers()");
        asIScriptModule* module = calls_->GetScriptModule();
        auto* receivers = static_cast<CScriptArray*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("receivers")));
        for (unsigned i = 0; i < receivers->GetSize(); ++i)
            receivers_.push_back(*static_cast<asIScriptObject**>(receivers->At(i)));
        onPing_ = receivers_.empty() ? nullptr : receivers_[0]->GetObjectType()->GetMethodByDecl("void OnPing(StringHash, VariantMap&)");
        if (receivers_.size() != 100 || !onPing_)
            abort();
        pingData_[StringHash("Value")] = 1;
        pingData_[StringHash("Other")] = 2;
    }
    ~Bench()
    {
        bare_->Release();
        sender_.Reset();
        loaded_.Reset();
        calls_.Reset();
        if (system(("rm -rf " + dir_).c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", dir_.c_str());
    }

    void FileCall() { calls_->Execute(F_DECLARATION); }
    void FileCallFloats() { calls_->Execute(G_DECLARATION, floats_); }
    void RawCall()
    {
        bare_->Prepare(f_);
        bare_->Execute();
        bare_->Unprepare();
    }
    void RawCallFloats()
    {
        bare_->Prepare(g_);
        bare_->SetArgFloat(0, 1.0f);
        bare_->SetArgFloat(1, 2.0f);
        bare_->SetArgFloat(2, 3.0f);
        bare_->Execute();
        bare_->Unprepare();
    }
    void Update() { sender_->SendEvent(E_UPDATE, updateData_); }
    void RawDue()
    {
        for (int i = 0; i < 500; ++i)
        {
            bare_->Prepare(d_);
            bare_->Execute();
            bare_->Unprepare();
        }
    }
    void Ping() { sender_->SendEvent(PING, pingData_); }
    void RawPing()
    {
        StringHash type = PING;
        for (asIScriptObject* receiver : receivers_)
        {
            bare_->Prepare(onPing_);
            bare_->SetObject(receiver);
            bare_->SetArgObject(0, &type);
            bare_->SetArgObject(1, &pingData_);
            bare_->Execute();
            bare_->Unprepare();
        }
    }
    void LoadFile()
    {
        File in(context_.Get(), (dir_ + "/Large.asc").c_str());
        if (!loaded_->Load(in))
            abort();
    }
    void LoadRaw()
    {
        asIScriptModule* module = engine_->GetModule("Raw", asGM_ALWAYS_CREATE);
        MemoryStream stream((const unsigned char*)byteCode_.data(), (unsigned)byteCode_.size());
        if (module->LoadByteCode(&stream) < 0)
            abort();
    }
    /// Heap allocations of one call after the caches are warm.
    unsigned long AllocationsPerCall(void (Bench::*call)())
    {
        (this->*call)();
        unsigned long before = bench_pairs::allocations.load();
        for (int i = 0; i < 1000; ++i)
            (this->*call)();
        return (bench_pairs::allocations.load() - before) / 1000;
    }

    void Watched(const char* function)
    {
        watched_->Prepare(module_->GetFunctionByName(function));
        script_->IncScriptNestingLevel();
        watched_->Execute();
        script_->DecScriptNestingLevel();
        watched_->Unprepare();
    }
    void Bare(const char* function)
    {
        bare_->Prepare(module_->GetFunctionByName(function));
        bare_->Execute();
        bare_->Unprepare();
    }
    void BareLine()
    {
        std::string code = std::string("void f(){\n") + LINE + ";\n}";
        asIScriptFunction* function = nullptr;
        asIScriptModule* immediate = engine_->GetModule("ExecuteImmediate", asGM_CREATE_IF_NOT_EXISTS);
        if (immediate->CompileFunction("", code.c_str(), -1, 0, &function) < 0)
            abort();
        bare_->Prepare(function);
        bare_->Execute();
        bare_->Unprepare();
        function->Release();
    }

    SharedPtr<Context> context_;
    Script* script_;
    std::string dir_;
    SharedPtr<ScriptFile> calls_;
    SharedPtr<ScriptFile> loaded_;
    asIScriptFunction* f_;
    asIScriptFunction* g_;
    VariantVector floats_;
    /// Callers keep their declarations, as the mask renderer does.
    const String F_DECLARATION = "void f()";
    const String G_DECLARATION = "void g(float, float, float)";
    std::string byteCode_;
    asIScriptFunction* d_;
    SharedPtr<Sender> sender_;
    VariantMap updateData_;
    const StringHash PING = StringHash("Ping");
    VariantMap pingData_;
    std::vector<asIScriptObject*> receivers_;
    asIScriptFunction* onPing_;
    asIScriptEngine* engine_;
    asIScriptModule* module_;
    asIScriptContext* watched_;
    asIScriptContext* bare_;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

}

int main(int argc, char** argv)
{
    using bench_pairs::BenchPair;
    bench_pairs::PairList pairs = {
        {"calls", [] {
             return BenchPair{"loop calling Half(), watchdog", 1000000, [] { Shared().Watched("Calls"); },
                              [] { Shared().Bare("Calls"); }, "the same loop, no line callback"};
         }},
        {"empty", [] {
             return BenchPair{"empty loop, watchdog", 1000000, [] { Shared().Watched("Empty"); },
                              [] { Shared().Bare("Empty"); }, "the same loop, no line callback"};
         }},
        {"line", [] {
             return BenchPair{"Script::Execute(line)", 1, [] { Shared().script_->Execute(LINE); },
                              [] { Shared().BareLine(); }, "CompileFunction+Prepare+Execute"};
         }},
        {"file-call", [] {
             return BenchPair{"ScriptFile::Execute(\"void f()\")", 1, [] { Shared().FileCall(); },
                              [] { Shared().RawCall(); }, "Prepare+Execute+Unprepare, reused context"};
         }},
        {"file-call-floats", [] {
             return BenchPair{"ScriptFile::Execute, 3 float Variants", 1, [] { Shared().FileCallFloats(); },
                              [] { Shared().RawCallFloats(); }, "Prepare+3 SetArgFloat+Execute+Unprepare"};
         }},
        {"delayed", [] {
             return BenchPair{"Update, 1,000 delayed calls, 500 due", 500, [] { Shared().Update(); },
                              [] { Shared().RawDue(); }, "500 raw calls"};
         }},
        {"events", [] {
             return BenchPair{"SendEvent to 100 script handlers", 100, [] { Shared().Ping(); },
                              [] { Shared().RawPing(); }, "100 raw method calls with the map"};
         }},
        {"bytecode-load", [] {
             return BenchPair{"ScriptFile load, 5,000-line byte code", 1, [] { Shared().LoadFile(); },
                              [] { Shared().LoadRaw(); }, "LoadByteCode from memory"};
         }},
    };
    int result = bench_pairs::RunPairs(argc, argv, pairs);
    bool files = true;
    for (int i = 1; i + 1 < argc; ++i)
        if (!strcmp(argv[i], "--filter") && !strstr("file-call", argv[i + 1]))
            files = false;
    if (files)
        printf("heap allocations per ScriptFile::Execute: %lu without arguments, %lu with 3 floats\n",
               Shared().AllocationsPerCall(&Bench::FileCall), Shared().AllocationsPerCall(&Bench::FileCallFloats));
    return result;
}
