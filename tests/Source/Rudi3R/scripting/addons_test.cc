// What the script-driven container checks cannot see from a script: registration flags and order, what the array
// allocator is asked for, values released without a running script, and literals carried through byte code.

#include "Rudi3R/scripting/Addons.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// Every block the arrays take goes through here, so a test sees how much was asked for and what is still held.
struct ArrayMemory
{
    // Blocks handed out and not yet given back; TearDown expects 0 once the engine is gone.
    static size_t live;
    // Biggest single request so far, in bytes. It is static and only grows by itself, so a test
    // that judges it sets it to 0 first.
    static size_t largest;
    static bool failing;

    static void* Alloc(size_t size)
    {
        if (failing)
            return nullptr;
        ++live;
        if (size > largest)
            largest = size;
        return malloc(size);
    }
    static void Free(void* p)
    {
        if (p)
            --live;
        free(p);
    }
};
size_t ArrayMemory::live = 0;
size_t ArrayMemory::largest = 0;
bool ArrayMemory::failing = false;

class ScriptAddons : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before any array exists, because a block must be freed by the partner of the
        // function that allocated it.
        CScriptArray::SetMemoryFunctions(ArrayMemory::Alloc, ArrayMemory::Free);
        engine_ = asCreateScriptEngine(ANGELSCRIPT_VERSION);
        ASSERT_NE(engine_, nullptr);
        engine_->SetEngineProperty(asEP_USE_CHARACTER_LITERALS, 1);
        engine_->SetEngineProperty(asEP_ALLOW_UNSAFE_REFERENCES, 1);
        engine_->SetEngineProperty(asEP_ALLOW_IMPLICIT_HANDLE_TYPES, 1);
        engine_->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, 1);
        // Mode 2 makes get_ and set_ methods usable as properties, so a script can write s.length
        // for get_length().
        engine_->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
        // Installed before the registrations so that their complaints are caught; the list is then
        // copied aside and cleared, so a test sees only messages of its own.
        engine_->SetMessageCallback(asMETHOD(ScriptAddons, OnMessage), this, asCALL_THISCALL);
        RegisterArray(engine_);
        RegisterString(engine_);
        RegisterDictionary(engine_);
        registrationMessages_ = messages_;
        messages_.clear();
    }

    void TearDown() override
    {
        if (engine_)
            engine_->ShutDownAndRelease();
        // Checked only after the shutdown, because module globals and the array types' comparison
        // caches hold blocks until the engine lets them go. The default functions come back last,
        // for the same reason that ours went in first.
        EXPECT_EQ(ArrayMemory::live, 0u) << "array blocks still held after the engine is gone";
        CScriptArray::SetMemoryFunctions(asAllocMem, asFreeMem);
    }

    // Keeps "section:text" without the row, which is the form the template test compares, as in
    // "array:The subtype has no default factory".
    void OnMessage(const asSMessageInfo* msg) { messages_.push_back(std::string(msg->section) + ":" + msg->message); }

    asIScriptModule* Build(const char* code, const char* name = "test")
    {
        // asGM_ALWAYS_CREATE discards an existing module of the same name, so a second Build under
        // "test" invalidates the pointer the first one returned. The engine owns the module.
        asIScriptModule* module = engine_->GetModule(name, asGM_ALWAYS_CREATE);
        module->AddScriptSection(name, code);
        return module->Build() >= 0 ? module : nullptr;
    }

    // Runs a function of the module; its exception text, or "" when it finished.
    std::string Run(asIScriptModule* module, const char* decl)
    {
        asIScriptFunction* func = module->GetFunctionByDecl(decl);
        if (!func)
            return "no function";
        asIScriptContext* ctx = engine_->CreateContext();
        ctx->Prepare(func);
        int r = ctx->Execute();
        // Copied into a std::string before the release, since the text belongs to the context. An
        // aborted run also gives "".
        std::string result = r == asEXECUTION_EXCEPTION ? ctx->GetExceptionString() : "";
        ctx->Release();
        return result;
    }

    asIScriptEngine* engine_ = nullptr;
    std::vector<std::string> messages_;
    std::vector<std::string> registrationMessages_;
};

TEST_F(ScriptAddons, RegistersWithoutMessagesAndWithTheFlagsTheTypesNeed)
{
    EXPECT_TRUE(registrationMessages_.empty()) << registrationMessages_.front();
    struct
    {
        const char* decl;
        asQWORD flags;
    } types[] = {
        // The template is collected; instances whose elements hold no references are not.
        {"Array<int>", asOBJ_REF | asOBJ_TEMPLATE},
        {"Array<String>", asOBJ_REF | asOBJ_TEMPLATE},
        {"Array<Dictionary@>", asOBJ_REF | asOBJ_GC | asOBJ_TEMPLATE},
        {"Dictionary", asOBJ_REF | asOBJ_GC},
        {"DictionaryValue", 1922 | asOBJ_GC},
        {"String", 7938},
    };
    for (const auto& type : types)
    {
        asITypeInfo* info = engine_->GetTypeInfoByDecl(type.decl);
        ASSERT_NE(info, nullptr) << type.decl;
        EXPECT_EQ(info->GetFlags() & 0xffff, type.flags) << type.decl;
    }
    // The template itself keeps the collected flag that Array<int> drops, so it is checked apart
    // from its instances.
    EXPECT_EQ(engine_->GetTypeInfoByName("Array")->GetFlags() & 0xff, 69u);
    // The default array type is what T[] means in a script, so int[] and Array<int> have to be one
    // type.
    EXPECT_EQ(engine_->GetDefaultArrayTypeId(), engine_->GetTypeInfoByName("Array")->GetTypeId());
}

TEST_F(ScriptAddons, ArrayMethodsInTheirOrder)
{
    const char* expected[] = {"T& opIndex(uint)", "const T& opIndex(uint) const", "T[]& opAssign(const T[]&in)",
        "void Insert(uint, const T&in)", "void Erase(uint)", "void Push(const T&in)", "void Pop()",
        "void Reserve(uint)", "void Resize(uint)", "void Clear()", "void Sort()", "void Sort(uint, uint)",
        "void SortReverse()", "void SortReverse(uint, uint)", "void Reverse()", "int Find(const T&in) const",
        "int Find(uint, const T&in) const", "int FindByRef(const T&in) const", "int FindByRef(uint, const T&in) const",
        "bool Swap(T[]&inout)", "bool opEquals(const T[]&in) const", "uint get_length() const",
        "void set_length(uint)", "bool get_empty() const"};
    asITypeInfo* array = engine_->GetTypeInfoByName("Array");
    // Fatal on a mismatch, so the loop below cannot run past the end of expected.
    ASSERT_EQ(array->GetMethodCount(), sizeof expected / sizeof expected[0]);
    for (asUINT i = 0; i < array->GetMethodCount(); ++i)
        EXPECT_STREQ(array->GetMethodByIndex(i)->GetDeclaration(false), expected[i]) << i;
}

TEST_F(ScriptAddons, OverTheLimitAllocatesNoBufferAndGivesNull)
{
    // 1073741822 ints are 4294967288 bytes, 8 short of 2^32, so adding a header of 8 bytes or more
    // would wrap a 32-bit size to something tiny. 4294967285 single bytes lie 11 short of it.
    asITypeInfo* ints = engine_->GetTypeInfoByDecl("Array<int>");
    asITypeInfo* bytes = engine_->GetTypeInfoByDecl("Array<uint8>");
    ArrayMemory::largest = 0;
    size_t before = ArrayMemory::live;
    // Outside a script: null, not a half-made array without a buffer.
    EXPECT_EQ(CScriptArray::Create(ints, 1073741822u), nullptr);
    EXPECT_EQ(CScriptArray::Create(bytes, 4294967285u), nullptr);
    int value = 5;
    EXPECT_EQ(CScriptArray::Create(ints, 1073741822u, &value), nullptr);
    EXPECT_EQ(ArrayMemory::live, before);
    EXPECT_LT(ArrayMemory::largest, 256u);

    CScriptArray* array = CScriptArray::Create(ints, 3u);
    ASSERT_NE(array, nullptr);
    // Outside a script neither call can raise a script exception; both must leave size and
    // capacity at 3.
    array->Reserve(1073741822u);
    array->Resize(1073741822u);
    EXPECT_EQ(array->GetSize(), 3u);
    EXPECT_EQ(array->GetCapacity(), 3u);
    EXPECT_LT(ArrayMemory::largest, 256u);
    array->Release();

    asIScriptModule* module = Build("void f() { int[] a(1073741822); }");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(Run(module, "void f()"), "Too large array size");
    EXPECT_LT(ArrayMemory::largest, 256u);
}

TEST_F(ScriptAddons, GrowthIsExactAndNeverShrinks)
{
    CScriptArray* array = CScriptArray::Create(engine_->GetTypeInfoByDecl("Array<int>"));
    ASSERT_NE(array, nullptr);
    for (int i = 0; i < 5; ++i)
    {
        // InsertLast takes the address of the value. Without spare room a call grows the buffer by
        // one element: capacity is 1 after i = 0 and 5 after i = 4.
        array->InsertLast(&i);
        EXPECT_EQ(array->GetCapacity(), (asUINT)i + 1);
    }
    array->Reserve(10);
    EXPECT_EQ(array->GetCapacity(), 10u);
    array->Resize(0u);
    EXPECT_EQ(array->GetCapacity(), 10u);
    array->Release();
}

TEST_F(ScriptAddons, OutOfMemoryLeavesTheArrayAsItWas)
{
    // The list leaves the array with size and capacity 2, so both Push and Reserve(9) need a new
    // buffer.
    asIScriptModule* module = Build("int[] a = {1, 2}; void Push() { a.Push(3); } void Reserve() { a.Reserve(9); }");
    ASSERT_NE(module, nullptr);
    CScriptArray* array = static_cast<CScriptArray*>(module->GetAddressOfGlobalVar(0));
    // Switched on only after Build, which needs memory itself to fill the global array.
    ArrayMemory::failing = true;
    EXPECT_EQ(Run(module, "void Push()"), "Out of memory");
    EXPECT_EQ(Run(module, "void Reserve()"), "Out of memory");
    int three = 3;
    array->InsertLast(&three);
    // Switched off before the ASSERT below, which would leave the test early and keep the static
    // flag set for later tests.
    ArrayMemory::failing = false;
    ASSERT_EQ(array->GetSize(), 2u);
    EXPECT_EQ(array->GetCapacity(), 2u);
    EXPECT_EQ(*static_cast<int*>(array->At(0)), 1);
    EXPECT_EQ(*static_cast<int*>(array->At(1)), 2);
}

TEST_F(ScriptAddons, CyclesAreFreedByTheCollector)
{
    // a and b hold each other, a also holds itself through data, and d contains itself, so their
    // counts do not reach zero when f returns.
    asIScriptModule* module = Build(R"(
        class Node { Node@[] next; Dictionary data; }
        void f()
        {
            Node a; Node b;
            a.next.Push(b); b.next.Push(a);
            a.data.Set("a", @a);
            Dictionary d; d.Set("d", @d);
        })");
    ASSERT_NE(module, nullptr);
    // The first run makes the array types' comparison caches, which live as long as the types.
    EXPECT_EQ(Run(module, "void f()"), "");
    engine_->GarbageCollect(asGC_FULL_CYCLE);
    size_t before = ArrayMemory::live;
    EXPECT_EQ(Run(module, "void f()"), "");
    // Blocks that outlive the call show that the cycles really exist; the collection below then
    // has to bring the count back.
    EXPECT_GT(ArrayMemory::live, before);
    engine_->GarbageCollect(asGC_FULL_CYCLE);
    EXPECT_EQ(ArrayMemory::live, before);
    asUINT current = 0, destroyed = 0, detected = 0;
    engine_->GetGCStatistics(&current, &destroyed, &detected);
    EXPECT_GT(detected, 0u);
}

void AbortAfter(asIScriptContext* ctx, int* budget)
{
    // Counts down once per callback and aborts exactly at 0; later calls go negative and abort no
    // more.
    if (--*budget == 0)
        ctx->Abort();
}

TEST_F(ScriptAddons, AnAbortedComparisonEndsTheSortAndTheCall)
{
    asIScriptModule* module = Build(R"(
        int comparisons = 0;
        class Slow { int k; int opCmp(const Slow@ o) const { comparisons++; for (int i = 0; i < 20; ++i) {} return k - o.k; } }
        void f() { Slow@[] a; for (int i = 0; i < 200; ++i) { Slow s; s.k = -i; a.Push(s); } a.Sort(); })");
    ASSERT_NE(module, nullptr);
    asIScriptContext* ctx = engine_->CreateContext();
    // Loop passes trigger the line callback even without line cues. Filling the array spends about
    // 200 of the budget and the empty loop in opCmp about 20 per comparison, so the abort falls
    // after roughly 90 comparisons.
    int budget = 2000;
    ctx->SetLineCallback(asFUNCTION(AbortAfter), &budget, asCALL_CDECL);
    ctx->Prepare(module->GetFunctionByDecl("void f()"));
    EXPECT_EQ(ctx->Execute(), asEXECUTION_ABORTED);
    ctx->Release();
    // A reversed list of 200 takes 19900 comparisons; the abort came within the first few hundred.
    int comparisons = *static_cast<int*>(module->GetAddressOfGlobalVar(0));
    EXPECT_GT(comparisons, 0);
    EXPECT_LT(comparisons, 1000);
}

TEST_F(ScriptAddons, DictionaryValueReleasesItsObjectWithoutARunningScript)
{
    asIScriptModule* module = Build("class Obj {}");
    ASSERT_NE(module, nullptr);
    asITypeInfo* type = module->GetTypeInfoByName("Obj");
    asIScriptObject* obj = static_cast<asIScriptObject*>(engine_->CreateScriptObject(type));
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(asGetActiveContext(), nullptr);
    {
        CScriptDictValue value;
        // With asTYPEID_OBJHANDLE the argument is the address of a handle, hence &obj; the value
        // takes a reference of its own.
        value.Set(engine_, &obj, type->GetTypeId() | asTYPEID_OBJHANDLE);
        // Adding and dropping a reference reads the count: 1 of the test plus 1 of the value,
        // raised to 3, so Release returns 2. After the scope the same step gives 1.
        obj->AddRef();
        EXPECT_EQ(obj->Release(), 2);
    }
    obj->AddRef();
    EXPECT_EQ(obj->Release(), 1);
    obj->Release();
}

TEST_F(ScriptAddons, TemplateRefusesSubtypesItCannotDefaultConstruct)
{
    struct Case
    {
        const char* code;
        const char* message;
    } cases[] = {
        {"class P { P(int x) {} } void f() { P[] a; a.Clear(); }", "array:The subtype has no default factory"},
        {"void f() { NoDefault[] a; a.Clear(); }", "array:The subtype has no default constructor"},
        {"void f() { DictionaryValue[] a; a.Clear(); }", ""},
        {"void f() { void[] a; }", ""},
    };
    // A value type that can only be made from an int.
    ASSERT_GE(engine_->RegisterObjectType("NoDefault", sizeof(int), asOBJ_VALUE | asOBJ_APP_CLASS_CD), 0);
    // The unary plus turns the lambda into a plain function pointer, and asCALL_CDECL_OBJLAST
    // passes the object's memory as the last argument.
    ASSERT_GE(engine_->RegisterObjectBehaviour("NoDefault", asBEHAVE_CONSTRUCT, "void f(int)",
                  asFUNCTION(+[](int v, int* mem) { *mem = v; }), asCALL_CDECL_OBJLAST), 0);
    ASSERT_GE(engine_->RegisterObjectBehaviour("NoDefault", asBEHAVE_DESTRUCT, "void f()",
                  asFUNCTION(+[](int*) {}), asCALL_CDECL_OBJLAST), 0);
    for (const Case& c : cases)
    {
        messages_.clear();
        asIScriptModule* module = Build(c.code);
        if (!*c.message)
        {
            // DictionaryValue has a default constructor; void is refused without a message of ours.
            bool ours = false;
            // rfind with position 0 tests whether the message starts with "array:". The module is
            // not checked here, since void[] is refused while DictionaryValue[] is acceptable.
            for (const std::string& m : messages_)
                ours |= m.rfind("array:", 0) == 0;
            EXPECT_FALSE(ours) << c.code;
            continue;
        }
        EXPECT_EQ(module, nullptr) << c.code;
        bool found = false;
        for (const std::string& m : messages_)
            found |= m == c.message;
        EXPECT_TRUE(found) << c.code;
    }
}

// Byte code in memory.
class MemoryStream : public asIBinaryStream
{
public:
    int Write(const void* ptr, asUINT size) override
    {
        data_.append(static_cast<const char*>(ptr), size);
        return 0;
    }
    int Read(void* ptr, asUINT size) override
    {
        if (pos_ + size > data_.size())
            return -1;
        memcpy(ptr, data_.data() + pos_, size);
        pos_ += size;
        return 0;
    }

private:
    std::string data_;
    size_t pos_ = 0;
};

TEST_F(ScriptAddons, LiteralsKeepEveryByteThroughByteCode)
{
    // The literal has four bytes: 'a', 0, 'b' and 0xe9, which is 233. So f gives 4 * 10 + 233 -
    // 233 = 40, while a literal cut at the zero would have length 1.
    asIScriptModule* module = Build("uint f() { String s = \"a\\0b\\xe9\"; return s.length * 10 + s[3] - 233; }");
    ASSERT_NE(module, nullptr);
    MemoryStream stream;
    ASSERT_GE(module->SaveByteCode(&stream), 0);
    module->Discard();
    asIScriptModule* loaded = engine_->GetModule("loaded", asGM_ALWAYS_CREATE);
    ASSERT_GE(loaded->LoadByteCode(&stream), 0);
    asIScriptContext* ctx = engine_->CreateContext();
    ctx->Prepare(loaded->GetFunctionByDecl("uint f()"));
    ASSERT_EQ(ctx->Execute(), asEXECUTION_FINISHED);
    EXPECT_EQ(ctx->GetReturnDWord(), 40u);
    ctx->Release();
}

}
