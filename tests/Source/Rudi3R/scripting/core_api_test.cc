// What only C++ sees of the core script values: where the script engine places variants and where their values
// end up, a variant whose script object is gone handed to a script call, and the script-object table's pruning.
// This unit is built with the sanitizer's alignment check, whatever the script libraries use.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptFile.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <set>
#include <string>

using namespace Rudi3R;

namespace
{

/// Address remainders modulo 8 of the variants a script handed over, and of the values they held.
std::set<unsigned> variantOffsets;
std::set<unsigned> valueOffsets;

unsigned Remainder(const void* address)
{
    return (unsigned)(reinterpret_cast<uintptr_t>(address) % 8);
}

/// The address of the value a variant holds, for the types that need 8-byte alignment.
const void* HeldAddress(const Variant& value)
{
    switch (value.GetType())
    {
    case VAR_STRING: return &value.GetString();
    case VAR_VARIANTMAP: return &value.GetVariantMap();
    case VAR_VARIANTVECTOR: return &value.GetVariantVector();
    case VAR_STRINGVECTOR: return &value.GetStringVector();
    case VAR_RESOURCEREF: return &value.GetResourceRef();
    case VAR_RESOURCEREFLIST: return &value.GetResourceRefList();
    case VAR_BUFFER: return &value.GetBuffer();
    default: return nullptr;
    }
}

void NoteVariant(Variant& value)
{
    variantOffsets.insert(Remainder(&value));
    if (const void* held = HeldAddress(value))
        valueOffsets.insert(Remainder(held));
}

const char* PLACEMENT = "class Holder { int8 a; Variant v; int b; Variant w; }\n"
                        "void Place() {\n"
                        "  int a = 1; Variant v1(\"one\"); NoteVariant(v1);\n"
                        "  int8 b = 2; Variant v2(Array<String> = {\"x\"}); NoteVariant(v2);\n"
                        "  int c = 3; int d = 4; Variant v3(ResourceRef(\"Model\", \"m\")); NoteVariant(v3);\n"
                        "  VariantMap m; m[\"k\"] = v1; Variant v4(m); NoteVariant(v4);\n"
                        "  int e = 5; Variant v5(Array<Variant> = {v1, v2}); NoteVariant(v5);\n"
                        "  Holder h; h.v = v1; h.w = v4; NoteVariant(h.v); NoteVariant(h.w);\n"
                        "  Variant[] list = {v1, v3, v4}; for (uint i = 0; i < list.length; ++i) NoteVariant(list[i]);\n"
                        "}\n"
                        "class Marker : ScriptObject { int value = 17; }\n"
                        "Variant gone;\n"
                        "Variant live;\n"
                        "Marker@ kept;\n"
                        "int seen = -1;\n"
                        "void Keep() { Marker@ m = Marker(); gone = m; @kept = Marker(); kept.value = 23; live = kept; }\n"
                        "void Take(Marker@ m) { seen = m is null ? 0 : m.value; }\n"
                        "void Churn() { for (int i = 0; i < 1000; ++i) { Marker@ m = Marker(); Variant v(m); } }\n"
                        "bool Alive() { return cast<Marker>(live.GetScriptObject()) is kept; }\n";

class CoreApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThread();
        variantOffsets.clear();
        valueOffsets.clear();
        char pattern[] = "/tmp/rudi3r_core_api_XXXXXX";
        dir_ = mkdtemp(pattern);
        context_ = new Context();
        Log* log = new Log(context_.Get());
        context_->RegisterSubsystem(log);
        log->SetQuiet(true);
        context_->RegisterSubsystem(new FileSystem(context_.Get()));
        ResourceCache* cache = new ResourceCache(context_.Get());
        context_->RegisterSubsystem(cache);
        ASSERT_TRUE(cache->AddResourceDir(dir_.c_str(), 0));
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        ASSERT_GE(script_->GetScriptEngine()->RegisterGlobalFunction("void NoteVariant(Variant&)",
                                                                     asFUNCTION(NoteVariant), asCALL_CDECL), 0);
        std::ofstream(dir_ + "/Core.as") << PLACEMENT;
        file_ = cache->GetResource<ScriptFile>("Core.as");
        ASSERT_TRUE(file_ && file_->IsCompiled());
    }
    void TearDown() override
    {
        file_.Reset();
        context_.Reset();
        ASSERT_EQ(0, system(("rm -rf " + dir_).c_str()));
    }
    Variant& Global(const char* name)
    {
        asIScriptModule* module = file_->GetScriptModule();
        return *static_cast<Variant*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName(name)));
    }
    int Seen()
    {
        asIScriptModule* module = file_->GetScriptModule();
        return *static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("seen")));
    }

    std::string dir_;
    SharedPtr<Context> context_;
    Script* script_ = nullptr;
    SharedPtr<ScriptFile> file_;
};

TEST(VariantPlacementTest, ValuesSitAlignedWhereverTheVariantIs)
{
    // A variant at every 4-byte step, as the script engine's stack gives them; copies between two of them.
    alignas(16) unsigned char memory[4 * sizeof(Variant) + 16];
    const Variant values[] = {Variant("text"), Variant(1.5), Variant(StringVector{"a", "b"}),
                              Variant(ResourceRefList(StringHash("Model"), {"m"})), Variant(VariantMap()),
                              Variant(VariantVector{Variant(3), Variant("x")}), Variant(Matrix4::IDENTITY),
                              Variant(ResourceRef(StringHash("Model"), "m"))};
    for (unsigned from = 0; from < 16; from += 4)
    {
        for (unsigned to = 0; to < 16; to += 4)
        {
            Variant* source = new (memory + from) Variant();
            Variant* target = new (memory + 2 * sizeof(Variant) + 8 + to) Variant();
            for (const Variant& value : values)
            {
                *source = value;
                *target = *source;
                EXPECT_EQ(*target, value) << value.GetTypeName().CString() << " from " << from << " to " << to;
                if (const void* held = HeldAddress(*target))
                    EXPECT_EQ(0u, Remainder(held)) << value.GetTypeName().CString();
                Variant copy(*target);
                EXPECT_EQ(copy, value);
            }
            source->~Variant();
            target->~Variant();
        }
    }
}

TEST_F(CoreApiTest, ScriptVariantsAtFourByteStepsHoldAlignedValues)
{
    ASSERT_TRUE(file_->Execute("void Place()"));
    // The script engine did place variants off 8-byte boundaries; their values were aligned all the same.
    EXPECT_TRUE(variantOffsets.count(4)) << "no variant at a 4-byte step: the case this guards is not made";
    EXPECT_EQ(std::set<unsigned>{0}, valueOffsets);
}

TEST_F(CoreApiTest, AVariantWhoseScriptObjectIsGoneReachesACallAsNull)
{
    ASSERT_TRUE(file_->Execute("void Keep()"));
    EXPECT_EQ(VAR_VOIDPTR, Global("gone").GetType());
    // The engine's own callers may pass script objects by address: the live one arrives, the destroyed one is null.
    ASSERT_TRUE(file_->Execute("void Take(Marker@)", {Global("live")}, true, CALL_FROM_ENGINE));
    EXPECT_EQ(23, Seen());
    ASSERT_TRUE(file_->Execute("void Take(Marker@)", {Global("gone")}, true, CALL_FROM_ENGINE));
    EXPECT_EQ(0, Seen());
    EXPECT_TRUE(script_->IsScriptObjectGone(Global("gone").GetVoidPtr()));
    EXPECT_TRUE(script_->IsScriptObjectAlive(Global("live").GetVoidPtr()));
    // An address no script stored counts as neither.
    int stranger = 0;
    EXPECT_FALSE(script_->IsScriptObjectAlive(&stranger));
    EXPECT_FALSE(script_->IsScriptObjectGone(&stranger));
}

TEST_F(CoreApiTest, TheScriptObjectTableKeepsLiveObjectsThroughChurn)
{
    ASSERT_TRUE(file_->Execute("void Keep()"));
    // A thousand short-lived objects put into variants: the table drops the dead as it grows, never the live one.
    ASSERT_TRUE(file_->Execute("void Churn()"));
    ASSERT_TRUE(file_->Execute("void Churn()"));
    EXPECT_TRUE(script_->IsScriptObjectAlive(Global("live").GetVoidPtr()));
    asIScriptContext* context = script_->GetScriptFileContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(file_->Execute("bool Alive()", VariantVector(), false));
    EXPECT_TRUE(context->GetReturnByte());
    context->Unprepare();
}

}
