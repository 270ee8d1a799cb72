// What only C++ sees of the graphics value types: the script engine refuses the focus record by value in either
// direction (bools and floats mixed: no flag describes how native code returns it), so no such declaration can slip
// into the registration unnoticed; the bias record, three floats, is accepted both ways.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Graphics/ShadowParameters.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/scripting/GraphicsAPI.h"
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
    RegisterBiasParameters(engine);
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
    EXPECT_FALSE(TakesFocusParametersByReference("FocusParameters get_shadowFocus() const"));
    EXPECT_TRUE(TakesFocusParametersByReference("const FocusParameters & get_shadowFocus() const"));
}

}
