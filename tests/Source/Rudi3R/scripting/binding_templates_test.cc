// The binding templates on a test hierarchy in a real script subsystem: the table of script checks (conversions,
// reference counts, factories, events, attributes, animation defaults, null handles), what must not compile, the
// borrowed-object convention, and the engine context seen from outside a script.
#include "binding_testbed.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

using namespace Rudi3R;
using namespace binding_testbed;

namespace
{

/// Counts what the script engine reports, by kind.
struct Messages
{
    unsigned errors = 0;
    unsigned warnings = 0;
    std::string texts;

    static void Callback(const asSMessageInfo* msg, void* self)
    {
        // The comparison below adds 1 or 0: an information message selects the warnings counter
        // but leaves it unchanged, and its text is still kept.
        Messages* messages = static_cast<Messages*>(self);
        (msg->type == asMSGTYPE_ERROR ? messages->errors : messages->warnings) += msg->type != asMSGTYPE_INFORMATION;
        messages->texts += std::string(msg->section) + ":" + std::to_string(msg->row) + " " + msg->message + "\n";
    }
};

/// An object the engine owns; scripts only borrow it.
TestAlpha* borrowed = nullptr;
// Hands out the pointer without adding a reference, though a script releases a handle it is given.
// That works only because "Borrowed" is registered with a pair of functions that must leave the
// count alone.
TestAlpha* Borrowed()
{
    return borrowed;
}

class BindingTemplatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThread();
        context_ = new Context();
        Log* log = new Log(context_.Get());
        log->SetQuiet(true);
        context_->RegisterSubsystem(log);
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        engine_ = script_->GetScriptEngine();
        ASSERT_TRUE(engine_);
        // Set after the Script constructor has run, so messages_ sees only later registrations and
        // builds; errors from the constructor have to be read from GetRegistrationErrors().
        engine_->SetMessageCallback(asFUNCTION(Messages::Callback), &messages_, asCALL_CDECL);
        RegisterTestbedClasses(context_.Get());
        RegisterTestbedScriptTypes(engine_);
        // Scripts hold this type by handle, and it is registered without a factory, so
        // GetBorrowed() is the one way registered here to obtain one.
        engine_->RegisterObjectType("Borrowed", 0, asOBJ_REF);
        engine_->RegisterObjectBehaviour("Borrowed", asBEHAVE_ADDREF, "void f()", asFUNCTION(FakeAddRef),
                                         asCALL_CDECL_OBJLAST);
        engine_->RegisterObjectBehaviour("Borrowed", asBEHAVE_RELEASE, "void f()", asFUNCTION(FakeReleaseRef),
                                         asCALL_CDECL_OBJLAST);
        engine_->RegisterGlobalFunction("Borrowed@ GetBorrowed()", asFUNCTION(Borrowed), asCALL_CDECL);
        SetTestFilePath((::testing::TempDir() + "binding_templates_test.bin").c_str());

        std::ifstream in(BINDING_CHECKS_PATH);
        std::stringstream text;
        text << in.rdbuf();
        module_ = engine_->GetModule("checks", asGM_ALWAYS_CREATE);
        module_->AddScriptSection("binding_checks.as", text.str().c_str());
        ASSERT_GE(module_->Build(), 0) << messages_.texts;
        ctx_ = engine_->CreateContext();
    }
    void TearDown() override
    {
        // Null when SetUp stopped at an ASSERT before making it, since gtest still calls TearDown.
        // The context goes here, before the members that keep the engine alive are destroyed.
        if (ctx_)
            ctx_->Release();
    }

    /// Runs a function of the module: its final state, and its bool result or exception text.
    asEContextState Run(const char* declaration, bool& result, std::string& exception)
    {
        // An unknown declaration or a failed Prepare returns at once without writing result or
        // exception, so callers initialise both.
        asIScriptFunction* function = module_->GetFunctionByDecl(declaration);
        if (!function || ctx_->Prepare(function) < 0)
            return asEXECUTION_ERROR;
        ctx_->Execute();
        // State, result and exception text are read before Unprepare, which resets them and drops
        // the references the call still holds.
        asEContextState state = ctx_->GetState();
        result = state == asEXECUTION_FINISHED && function->GetReturnTypeId() == asTYPEID_BOOL && ctx_->GetReturnByte();
        exception = state == asEXECUTION_EXCEPTION ? ctx_->GetExceptionString() : "";
        ctx_->Unprepare();
        return state;
    }

    /// Whether a line compiles against the registered interface (messages of a refused line are not counted).
    bool Compiles(const char* line)
    {
        Messages refused;
        // Points the engine at a local object, so the old callback has to be back before this
        // function returns; otherwise the next message would be written to a dead stack object.
        engine_->SetMessageCallback(asFUNCTION(Messages::Callback), &refused, asCALL_CDECL);
        std::string code = std::string("void f() {\n") + line + ";\n}";
        asIScriptFunction* function = nullptr;
        // With flags 0 the function is not added to the module. It comes back with a reference for
        // the caller to release, and stays null when compiling fails.
        int result = module_->CompileFunction("line", code.c_str(), 0, 0, &function);
        if (function)
            function->Release();
        engine_->SetMessageCallback(asFUNCTION(Messages::Callback), &messages_, asCALL_CDECL);
        return result >= 0;
    }

    // The context keeps the subsystems, so script_ and engine_ are borrowed from it and module_
    // from the engine; ctx_ is the one released by hand.
    SharedPtr<Context> context_;
    Script* script_ = nullptr;
    asIScriptEngine* engine_ = nullptr;
    asIScriptModule* module_ = nullptr;
    asIScriptContext* ctx_ = nullptr;
    Messages messages_;
};

}

TEST_F(BindingTemplatesTest, RegistrationReportsNothing)
{
    EXPECT_EQ(script_->GetRegistrationErrors(), 0u);
    EXPECT_EQ(messages_.errors, 0u) << messages_.texts;
    EXPECT_EQ(messages_.warnings, 0u) << messages_.texts;
}

TEST_F(BindingTemplatesTest, ScriptChecks)
{
    struct Row
    {
        const char* function;
        /// Null: the function returns true. Otherwise the exception it stops with.
        const char* exception;
    };
    // The return type is part of the lookup. Rows declared void are the ones expected to stop with
    // an exception, as Run reads a result from bool functions only.
    const Row rows[] = {
        {"bool UpcastGivesSameObject()", nullptr},
        {"bool DowncastChecksClass()", nullptr},
        {"bool NullConvertsToNull()", nullptr},
        {"bool RefsWhileHeldAndDestructionOnDrop()", nullptr},
        {"bool TypeCategoryAndName()", nullptr},
        {"bool NamedFactoryNamesAndLoadsNothing()", nullptr},
        {"bool ResourceNameSetThroughConstHandle()", nullptr},
        {"bool EventDataReachesHandlerAndBack()", nullptr},
        {"bool SubscriptionQueries()", nullptr},
        {"bool NullFilesGiveFalse()", nullptr},
        {"bool ResourceThroughFileAndBuffer()", nullptr},
        {"bool AttributeDescriptions()", nullptr},
        {"void AttributeInfoPastTheEnd()", "Index out of bounds"},
        {"bool AttributeInfoPastTheEndCanBeCaught()", nullptr},
        {"bool BufferLoadFlagDefaultsToFalse()", nullptr},
        {"bool TemporaryFlag()", nullptr},
        {"bool AttributeAnimationDefaults()", nullptr},
        {"bool ComponentLayer()", nullptr},
        {"bool HandleCopiesLeaveRefsUnchanged()", nullptr},
        {"void NullHandleMethod()", "Null pointer access"},
        {"void NullHandleProperty()", "Null pointer access"},
        {"void NullHandleLayerMethod()", "Null pointer access"},
        {"void NullHandleComponent()", "Null pointer access"},
    };
    // A base count is compared instead of 0, so objects that were already alive do not matter.
    int before = LiveTestObjects();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.function);
        bool result = false;
        std::string exception;
        asEContextState state = Run(row.function, result, exception);
        if (row.exception)
        {
            EXPECT_EQ(state, asEXECUTION_EXCEPTION);
            EXPECT_EQ(exception, row.exception);
        }
        else
        {
            EXPECT_EQ(state, asEXECUTION_FINISHED) << exception;
            EXPECT_TRUE(result);
        }
        // Whatever a row made is gone when it ends: no reference was kept or lost.
        engine_->GarbageCollect();
        // Counted after the collection, since objects in reference cycles go only then; Run has
        // already unprepared ctx_, so that holds no return value either.
        EXPECT_EQ(LiveTestObjects(), before);
    }
}

TEST_F(BindingTemplatesTest, WhatDoesNotCompile)
{
    struct Row
    {
        const char* line;
        bool compiles;
    };
    // A misspelt line would be refused as well, so several groups pair the lines that must fail
    // with a similar one that must compile, which shows that the class names and the factories are
    // right.
    const Row rows[] = {
        // "Resource" has no factory; every other resource class has both.
        {"Resource@ r = Resource()", false},
        {"Resource@ r = Resource(\"name\")", false},
        {"TestResource@ r = TestResource(); TestResource@ s = TestResource(\"name\")", true},
        // A component registered without the node accessor and debug drawing has neither.
        {"TestBareComponent@ b = TestBareComponent(); Node@ n = b.node", false},
        {"TestBareComponent@ b = TestBareComponent(); b.DrawDebugGeometry(null, true)", false},
        {"TestBareComponent@ b = TestBareComponent(); b.enabled = false; uint id = b.id", true},
        // Conversions exist only along a class's bases.
        {"TestAlpha@ a = TestAlpha(); TestResource@ r = a", false},
        // The attribute setter is const for scripts; the temporary flag's is not.
        {"TestComponent@ c = TestComponent(); const TestComponent@ k = c; k.attributes[0] = k.attributes[1]", true},
        {"TestComponent@ c = TestComponent(); const TestComponent@ k = c; k.temporary = true", false},
        // Read-only properties.
        {"TestAlpha@ a = TestAlpha(); a.refs = 3", false},
        {"TestComponent@ c = TestComponent(); c.numAttributes = 3", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Compiles(row.line), row.compiles) << row.line;
}

TEST_F(BindingTemplatesTest, VariantAttributesThroughTheBoundMethods)
{
    // This pointer holds the one reference, and the last check expects exactly 1, so calls through
    // the script engine must neither keep nor drop one.
    SharedPtr<TestComponent> component(new TestComponent(context_.Get()));
    // These have to outlive the calls, because SetArgAddress passes on only their address.
    String count("Count");
    String missing("Missing");
    Variant seven(7);
    Variant weight(2.5f);
    struct Row
    {
        const char* declaration;
        std::function<void(asIScriptContext*)> arguments;
        /// For bool results.
        bool returns;
        /// For Variant results.
        Variant value;
    };
    // Order matters: the setters run first and the getters read what they stored, 7 under "Count"
    // and 2.5 at index 1. Setting "Missing" must return false, and the defaults must stay 0 and
    // 0.0 after the writes.
    const Row rows[] = {
        {"bool SetAttribute(const String&in, const Variant&in)",
         [&](asIScriptContext* c) { c->SetArgAddress(0, &count), c->SetArgAddress(1, &seven); }, true, Variant()},
        {"bool SetAttribute(const String&in, const Variant&in)",
         [&](asIScriptContext* c) { c->SetArgAddress(0, &missing), c->SetArgAddress(1, &seven); }, false, Variant()},
        {"bool set_attributes(uint, const Variant&in) const",
         [&](asIScriptContext* c) { c->SetArgDWord(0, 1), c->SetArgAddress(1, &weight); }, true, Variant()},
        {"Variant GetAttribute(const String&in) const", [&](asIScriptContext* c) { c->SetArgAddress(0, &count); },
         false, Variant(7)},
        {"Variant get_attributes(uint) const", [&](asIScriptContext* c) { c->SetArgDWord(0, 1); }, false,
         Variant(2.5f)},
        {"Variant GetAttributeDefault(const String&in) const", [&](asIScriptContext* c) { c->SetArgAddress(0, &count); },
         false, Variant(0)},
        {"Variant get_attributeDefaults(uint) const", [&](asIScriptContext* c) { c->SetArgDWord(0, 1); }, false,
         Variant(0.0f)},
    };
    asITypeInfo* type = engine_->GetTypeInfoByName("TestComponent");
    ASSERT_TRUE(type);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.declaration);
        asIScriptFunction* method = type->GetMethodByDecl(row.declaration);
        ASSERT_TRUE(method);
        // Prepare comes first, since the object and the arguments are stored in the prepared
        // context.
        ASSERT_GE(ctx_->Prepare(method), 0);
        ctx_->SetObject(component.Get());
        row.arguments(ctx_);
        ASSERT_EQ(ctx_->Execute(), asEXECUTION_FINISHED);
        // The rows that do not return bool return a Variant by value, which the context owns until
        // Unprepare, so it is compared before that.
        if (method->GetReturnTypeId() == asTYPEID_BOOL)
            EXPECT_EQ(ctx_->GetReturnByte() != 0, row.returns);
        else
            EXPECT_EQ(*static_cast<Variant*>(ctx_->GetReturnObject()), row.value);
        ctx_->Unprepare();
    }
    // Reading the fields directly shows that the setters reached the C++ object, which the getters
    // alone would not prove.
    EXPECT_EQ(component->count_, 7);
    EXPECT_EQ(component->weight_, 2.5f);
    EXPECT_EQ(component->Refs(), 1);
}

TEST_F(BindingTemplatesTest, BorrowedHandlesNeitherKeepNorDestroy)
{
    SharedPtr<TestAlpha> owned(new TestAlpha(context_.Get()));
    borrowed = owned.Get();
    ASSERT_TRUE(Compiles("Borrowed@ b = GetBorrowed()"));
    asIScriptFunction* function = nullptr;
    ASSERT_GE(module_->CompileFunction("borrow",
                                       "void f() { Array<Borrowed@> keep; for (int i = 0; i < 100; ++i) "
                                       "keep.Push(GetBorrowed()); }",
                                       0, 0, &function),
              0);
    ASSERT_GE(ctx_->Prepare(function), 0);
    EXPECT_EQ(ctx_->Execute(), asEXECUTION_FINISHED);
    ctx_->Unprepare();
    function->Release();
    // Borrowed() adds no reference, so with a release that really counted, the 100 returned
    // handles would soon take the count from 1 to 0 and destroy the object.
    EXPECT_EQ(owned->Refs(), 1);
    // Cleared while owned is still alive, so the global is not left dangling for later tests.
    borrowed = nullptr;
}

TEST_F(BindingTemplatesTest, NoScriptRunningMeansNoContextAndNoObject)
{
    EXPECT_EQ(GetScriptContext(), nullptr);
    // Both factories work with the context of the running script, as the next test shows; with
    // none running they must return null instead of an object without a context.
    EXPECT_EQ(ConstructObject<TestAlpha>(), nullptr);
    EXPECT_EQ(ConstructNamedObject<TestResource>("name"), nullptr);
}

TEST_F(BindingTemplatesTest, FactoriesUseTheRunningScriptsContext)
{
    asIScriptFunction* function = nullptr;
    ASSERT_GE(module_->CompileFunction("factory", "TestResource@ f() { return TestResource(\"made\"); }", 0, 0,
                                       &function),
              0);
    ASSERT_GE(ctx_->Prepare(function), 0);
    ASSERT_EQ(ctx_->Execute(), asEXECUTION_FINISHED);
    // The SharedPtr takes its reference while the script context still holds the returned object,
    // and Unprepare then drops the context's own. The count goes from 2 to 1, as checked below;
    // taken after Unprepare, the pointer would refer to a destroyed object.
    SharedPtr<TestResource> made(static_cast<TestResource*>(ctx_->GetReturnObject()));
    ctx_->Unprepare();
    function->Release();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetContext(), context_.Get());
    EXPECT_EQ(made->GetName(), "made");
    EXPECT_EQ(made->Refs(), 1);
}
