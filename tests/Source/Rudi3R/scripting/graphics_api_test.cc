// What only C++ sees of the graphics value types: the script engine refuses the focus record by value in either
// direction (bools and floats mixed: no flag describes how native code returns it), so no such declaration can slip
// into the registration unnoticed, and the one flag that would make it accept the return reads it wrongly; the bias
// record, three floats, is accepted both ways. The material and technique list getters called with no script running
// give null instead of an array.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/ShadowParameters.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/scripting/GraphicsAPI.h"
#include "Rudi3R/scripting/GraphicsAPIHelpers.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Rudi3R;

namespace
{

FocusParameters FocusByValue()
{
    return FocusParameters();
}
void TakeFocus(FocusParameters)
{
}
BiasParameters BiasByValue(BiasParameters bias)
{
    return bias;
}

FocusParameters SetFocus()
{
    return FocusParameters(true, true, true, 0.5f, 3.0f);
}

bool focusRead = false;
float minViewRead = 0.0f;
void ReadFocus(bool focus, float minView)
{
    focusRead = focus;
    minViewRead = minView;
}

/// The texts of the error messages the script engine reports.
void CollectErrors(const asSMessageInfo* msg, void* errors)
{
    if (msg->type == asMSGTYPE_ERROR)
        static_cast<std::vector<std::string>*>(errors)->push_back(msg->message);
}

/// The errors the engine reports once the declaration is registered and a module is built against it (the engine
/// checks native calling conventions at that point).
std::vector<std::string> ErrorsOf(const char* declaration, const asSFuncPtr& function)
{
    Thread::SetMainThread();
    SharedPtr<Context> context(new Context());
    Log* log = new Log(context);
    log->SetLevel(LOG_NONE);
    context->RegisterSubsystem(log);
    Script* script = new Script(context);
    context->RegisterSubsystem(script);
    asIScriptEngine* engine = script->GetScriptEngine();
    std::vector<std::string> errors;
    if (!engine)
        return {"no engine"};
    // The bias is the product's own (the material step registers it); the focus record waits for the light's.
    if (!engine->GetTypeInfoByName("BiasParameters"))
        RegisterBiasParameters(engine);
    if (!engine->GetTypeInfoByName("FocusParameters"))
        RegisterFocusParameters(engine);
    engine->SetMessageCallback(asFUNCTION(CollectErrors), &errors, asCALL_CDECL);
    engine->RegisterGlobalFunction(declaration, function, asCALL_CDECL);
    asIScriptModule* module = engine->GetModule("check", asGM_ALWAYS_CREATE);
    module->AddScriptSection("check", "void check() {}");
    module->Build();
    return errors;
}

TEST(GraphicsAPITest, FocusParametersNeverTravelByValue)
{
    for (auto [declaration, function] : {std::make_pair("FocusParameters FocusByValue()", asFUNCTION(FocusByValue)),
                                        std::make_pair("void TakeFocus(FocusParameters)", asFUNCTION(TakeFocus))})
    {
        std::vector<std::string> errors = ErrorsOf(declaration, function);
        ASSERT_FALSE(errors.empty()) << declaration;
        EXPECT_NE(errors[0].find("by value"), std::string::npos) << errors[0];
    }
    EXPECT_TRUE(ErrorsOf("BiasParameters BiasByValue(BiasParameters)", asFUNCTION(BiasByValue)).empty());

    // Told the record is floats alone, the engine takes the return from the float registers, where native code
    // left only the last float: the script reads the flags from the wrong bytes.
    asIScriptEngine* engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    ASSERT_TRUE(engine);
    engine->RegisterObjectType("Focus", sizeof(FocusParameters),
                               asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_C | asOBJ_APP_CLASS_ALLFLOATS);
    engine->RegisterObjectProperty("Focus", "bool focus", asOFFSET(FocusParameters, focus_));
    engine->RegisterObjectProperty("Focus", "float minView", asOFFSET(FocusParameters, minView_));
    engine->RegisterGlobalFunction("Focus SetFocus()", asFUNCTION(SetFocus), asCALL_CDECL);
    engine->RegisterGlobalFunction("void ReadFocus(bool, float)", asFUNCTION(ReadFocus), asCALL_CDECL);
    asIScriptModule* module = engine->GetModule("focus", asGM_ALWAYS_CREATE);
    module->AddScriptSection("focus", "void run() { Focus f = SetFocus(); ReadFocus(f.focus, f.minView); }");
    ASSERT_GE(module->Build(), 0);
    asIScriptContext* run = engine->CreateContext();
    run->Prepare(module->GetFunctionByName("run"));
    EXPECT_EQ(run->Execute(), asEXECUTION_FINISHED);
    run->Release();
    engine->ShutDownAndRelease();
    EXPECT_FALSE(focusRead && minViewRead == 3.0f) << "the engine read the mixed record right after all";
    EXPECT_FALSE(TakesFocusParametersByReference("FocusParameters get_shadowFocus() const"));
    EXPECT_TRUE(TakesFocusParametersByReference("const FocusParameters & get_shadowFocus() const"));
}

TEST(GraphicsAPITest, ListGettersGiveNullWithoutARunningScript)
{
    Thread::SetMainThread();
    SharedPtr<Context> context(new Context());
    context->RegisterSubsystem(new Script(context));
    SharedPtr<Material> material(new Material(context));
    SharedPtr<Technique> technique(new Technique(context));
    technique->CreatePass("base");
    EXPECT_EQ(MaterialGetShaderParameterNames(material), nullptr);
    EXPECT_EQ(TechniqueGetPassNames(*technique), nullptr);
    EXPECT_EQ(TechniqueGetPasses(*technique), nullptr);
    // The pass keeps its one reference: none was taken for an array that was never made.
    EXPECT_EQ(technique->GetPass("base")->Refs(), 1);
}

}
