// What setting shader parameters costs a script beyond the engine's own work and the calls into native code, same
// run, one frame of a mask that sets 30 parameters on each of 50 materials:
// - ours: the script frame: per material its handle from an array, per parameter the name from an array, a new
//   Variant, "material.shaderParameters[name] = value" and the Variant's destruction;
// - anchor: the same 1,500 Material::SetShaderParameter calls in C++ with a Variant made and destroyed for each,
//   plus the floor: the same script loops calling a trivial registered function once for each native call the
//   script frame makes (3 per material: the array element and the handle's reference and release; 6 per parameter:
//   the array element, the copy the script engine makes of it for the "const String&in" argument and that copy's
//   destruction, the Variant's construction, the setter and the Variant's destruction; counted under callgrind).
// Goal: 1.0x at most (ratio 1.0 or above): the binding adds nothing to a native call.
//
//   rudi3r_script_material_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>

#include "pairs.h"

#include <cstdlib>
#include <functional>

using namespace Rudi3R;

namespace
{

const unsigned MATERIALS = 50;
const unsigned PARAMETERS = 30;

void Trivial()
{
}

const char* FRAMES =
    "String[] names;\n"
    "Material@[] materials;\n"
    "void Setup() { for (uint p = 0; p < 30; ++p) names.Push(\"Param\" + p);\n"
    "  for (uint m = 0; m < 50; ++m) materials.Push(BenchMaterial(m)); }\n"
    "void Frame() { String[]@ n = names; Material@[]@ list = materials;\n"
    "  for (uint m = 0; m < 50; ++m) { Material@ material = list[m];\n"
    "  for (uint p = 0; p < 30; ++p) material.shaderParameters[n[p]] = Variant(float(p)); } }\n"
    "void Floor() { for (uint m = 0; m < 50; ++m) { Trivial(); Trivial(); Trivial();\n"
    "  for (uint p = 0; p < 30; ++p) { Trivial(); Trivial(); Trivial(); Trivial(); Trivial(); Trivial(); } } }\n";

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
        for (unsigned m = 0; m < MATERIALS; ++m)
            materials_.Push(SharedPtr<Material>(new Material(context_)));
        for (unsigned p = 0; p < PARAMETERS; ++p)
            names_.Push("Param" + String(p));
        asIScriptEngine* engine = script_->GetScriptEngine();
        engine->SetUserData(this, USER_DATA);
        engine->RegisterGlobalFunction("Material@+ BenchMaterial(uint)", asFUNCTION(BenchMaterial), asCALL_CDECL);
        engine->RegisterGlobalFunction("void Trivial()", asFUNCTION(Trivial), asCALL_CDECL);
        module_ = engine->GetModule("bench", asGM_ALWAYS_CREATE);
        module_->AddScriptSection("bench", FRAMES);
        if (module_->Build() < 0)
            abort();
        ctx_ = engine->CreateContext();
        Run("Setup");
    }
    ~Bench() { ctx_->Release(); }

    static Material* BenchMaterial(unsigned index)
    {
        Bench* bench = static_cast<Bench*>(asGetActiveContext()->GetEngine()->GetUserData(USER_DATA));
        return bench->materials_[index];
    }

    void Run(const char* function)
    {
        ctx_->Prepare(module_->GetFunctionByName(function));
        if (ctx_->Execute() != asEXECUTION_FINISHED)
            abort();
        ctx_->Unprepare();
    }

    void NativeFrame()
    {
        for (unsigned m = 0; m < MATERIALS; ++m)
        {
            Material* material = materials_[m];
            for (unsigned p = 0; p < PARAMETERS; ++p)
                material->SetShaderParameter(names_[p], Variant((float)p));
        }
    }

    static const asPWORD USER_DATA = 0x6d617462;
    SharedPtr<Context> context_;
    Script* script_;
    Vector<SharedPtr<Material>> materials_;
    Vector<String> names_;
    asIScriptModule* module_;
    asIScriptContext* ctx_;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

}

int main(int argc, char** argv)
{
    bench_pairs::PairList pairs = {
        {"shader_parameters", [] {
             return bench_pairs::BenchPair{"script 30 parameters x 50 materials", MATERIALS * PARAMETERS,
                                           [] { Shared().Run("Frame"); },
                                           [] {
                                               Shared().Run("Floor");
                                               Shared().NativeFrame();
                                           },
                                           "native-call floor + C++ SetShaderParameter"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
