// What the render path binding costs a script beyond the engine work and the calls into native code, same run:
// - ours: a script clones a 40-command render path and reads every command's type through the indexed property;
// - anchor: the same Clone and 40 reads in C++, plus the floor: the same script loop calling natives of the same
//   signatures (a handle result, 40 indexed reference results) that do nothing.
// Goal: 1.1x at most (ratio 0.91 or above).
//
//   rudi3r_script_renderpath_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/scripting/GraphicsAPI.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>

#include "pairs.h"

#include <cstdlib>

using namespace Rudi3R;

namespace
{

const unsigned COMMANDS = 40;

SharedPtr<RenderPath> benchPath;
RenderPathCommand floorCommand;

RenderPath* BenchPath()
{
    return benchPath.Get();
}

RenderPath* FloorClone(RenderPath* path)
{
    path->AddRef();
    return path;
}

const RenderPathCommand& FloorCommand(unsigned)
{
    return floorCommand;
}

const char* LOOPS =
    "int sink;\n"
    "void Read() { RenderPath@ clone = BenchPath().Clone(); int s = 0; "
    "for (uint i = 0; i < 40; ++i) s += int(clone.commands[i].type); sink = s; }\n"
    "void Floor() { RenderPath@ clone = FloorClone(BenchPath()); int s = 0; "
    "for (uint i = 0; i < 40; ++i) s += int(FloorCommand(i).type); sink = s; }\n";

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
        asIScriptEngine* engine = script_->GetScriptEngine();
        // The resource bindings own "XMLFile"; registered here only while they do not run.
        if (!engine->GetTypeInfoByName("XMLFile"))
        {
            engine->RegisterObjectType("XMLFile", 0, asOBJ_REF);
            engine->RegisterObjectBehaviour("XMLFile", asBEHAVE_ADDREF, "void f()",
                                            asMETHODPR(XMLFile, AddRef, (), void), asCALL_THISCALL);
            engine->RegisterObjectBehaviour("XMLFile", asBEHAVE_RELEASE, "void f()",
                                            asMETHODPR(XMLFile, ReleaseRef, (), void), asCALL_THISCALL);
        }
        RegisterRenderPath(engine);
        engine->RegisterGlobalFunction("RenderPath@+ BenchPath()", asFUNCTION(BenchPath), asCALL_CDECL);
        engine->RegisterGlobalFunction("RenderPath@ FloorClone(RenderPath@+)", asFUNCTION(FloorClone), asCALL_CDECL);
        engine->RegisterGlobalFunction("const RenderPathCommand& FloorCommand(uint)", asFUNCTION(FloorCommand),
                                       asCALL_CDECL);
        benchPath = new RenderPath();
        for (unsigned i = 0; i < COMMANDS; ++i)
        {
            RenderPathCommand command;
            command.type_ = (RenderCommandType)(i % (CMD_SENDEVENT + 1));
            command.tag_ = "Tag" + String(i);
            command.pass_ = "pass";
            command.SetTextureName(TU_DIFFUSE, "viewport");
            command.SetShaderParameter("Strength", Variant(1.5f));
            command.SetOutput(0, "viewport");
            benchPath->AddCommand(command);
        }
        module_ = engine->GetModule("bench", asGM_ALWAYS_CREATE);
        module_->AddScriptSection("bench", LOOPS);
        if (module_->Build() < 0)
            abort();
        ctx_ = engine->CreateContext();
    }
    ~Bench() { ctx_->Release(); }

    void Run(const char* function)
    {
        ctx_->Prepare(module_->GetFunctionByName(function));
        if (ctx_->Execute() != asEXECUTION_FINISHED)
            abort();
        ctx_->Unprepare();
    }

    SharedPtr<Context> context_;
    Script* script_;
    asIScriptModule* module_;
    asIScriptContext* ctx_;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

void NativeRead()
{
    static volatile int sink;
    SharedPtr<RenderPath> clone = benchPath->Clone();
    int s = 0;
    for (unsigned i = 0; i < COMMANDS; ++i)
        s += clone->commands_[i].type_;
    sink = s;
}

}

int main(int argc, char** argv)
{
    using bench_pairs::BenchPair;
    bench_pairs::PairList pairs = {
        {"clone_read", [] {
             return BenchPair{"script Clone + 40 command reads", 1, [] { Shared().Run("Read"); },
                              [] {
                                  Shared().Run("Floor");
                                  NativeRead();
                              },
                              "native-call floor + C++ Clone and reads"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
