// What constructing the Script subsystem costs beyond the script library's own parsing and registering, same run:
// - ours: a Script constructed in a fresh context (every registration step, the graphics interface among them);
// - anchor: a bare script engine with the same engine properties, into which the declarations a reference Script
//   holds (enumerations, types with their sizes and flags, behaviours, factories, methods, properties, funcdefs,
//   global functions and properties) are registered in the same order, every one bound to one generic no-op
//   function: the library's parse-and-register floor.
// Goal: 1.2x at most (ratio 0.83 or above). The declaration count and the replays the bare engine refused (those
// that need the engine's own default array or string registration) are printed first.
//
//   rudi3r_script_graphics_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>

#include "pairs.h"

#include <cctype>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

void NoOp(asIScriptGeneric*)
{
}

void Quiet(const asSMessageInfo*, void*)
{
}

/// One registration call of the bare engine, in the order the reference engine holds them.
struct Replay
{
    enum Kind
    {
        ENUM,
        ENUM_VALUE,
        TYPE,
        FUNCDEF,
        BEHAVIOUR,
        FACTORY,
        METHOD,
        PROPERTY,
        GLOBAL_FUNCTION,
        GLOBAL_PROPERTY,
        DEFAULT_ARRAY,
    };
    Kind kind;
    std::string type;
    std::string declaration;
    int number; // enum value, size, behaviour, offset
    asDWORD flags;
};

std::vector<Replay> replays;

/// The declaration with "X[]" written as "Array<X>", as the registrations wrote it (a template's own behaviours
/// must name their type that way).
std::string LongArrays(std::string text)
{
    for (size_t at = text.find("[]"); at != std::string::npos; at = text.find("[]"))
    {
        size_t start = at;
        int depth = 0;
        while (start > 0)
        {
            char c = text[start - 1];
            if (c == '>')
                ++depth;
            else if (c == '<')
                --depth;
            else if (!depth && !isalnum((unsigned char)c) && c != '_' && c != '@')
                break;
            --start;
        }
        text = text.substr(0, start) + "Array<" + text.substr(start, at - start) + ">" + text.substr(at + 2);
    }
    return text;
}

/// A behaviour's or factory's declaration as registered: the engine writes back its own internal name.
std::string Unnamed(const char* declaration)
{
    std::string text = declaration;
    size_t open = text.find('(');
    size_t start = text.rfind(' ', open);
    // Constructors and destructors come back as "Type(...)" and "~Type()".
    if (start == std::string::npos)
        return "void f" + text.substr(open);
    return text.substr(0, start + 1) + "f" + text.substr(open);
}

/// The first replays the bare engine refused, for the header line.
std::vector<std::string> refusedExamples;
unsigned char globalStorage[64];

/// A template instance ("Array<String>") is made by the engine from its template, never registered.
bool IsTemplateInstance(asITypeInfo* type)
{
    return (type->GetFlags() & asOBJ_TEMPLATE) && type->GetSubTypeCount() &&
           !(type->GetSubType(0) && (type->GetSubType(0)->GetFlags() & asOBJ_TEMPLATE_SUBTYPE));
}

/// The registered types in order (no template instances), a template named with the suffix ("<class T>" where it
/// is declared, "<T>" where its members are).
std::vector<std::pair<asITypeInfo*, std::string>> RegisteredTypes(asIScriptEngine* engine, const char* templateSuffix)
{
    std::vector<std::pair<asITypeInfo*, std::string>> types;
    for (asUINT i = 0; i < engine->GetObjectTypeCount(); ++i)
    {
        asITypeInfo* t = engine->GetObjectTypeByIndex(i);
        if (!IsTemplateInstance(t))
            types.emplace_back(t, std::string(t->GetName()) + ((t->GetFlags() & asOBJ_TEMPLATE) ? templateSuffix : ""));
    }
    return types;
}

void Record(asIScriptEngine* engine)
{
    for (asUINT i = 0; i < engine->GetEnumCount(); ++i)
    {
        asITypeInfo* e = engine->GetEnumByIndex(i);
        replays.push_back({Replay::ENUM, e->GetName(), "", 0, 0});
        for (asUINT v = 0; v < e->GetEnumValueCount(); ++v)
        {
            int value = 0;
            const char* name = e->GetEnumValueByIndex(v, &value);
            replays.push_back({Replay::ENUM_VALUE, e->GetName(), name, value, 0});
        }
    }
    for (const auto& [t, name] : RegisteredTypes(engine, "<class T>"))
        replays.push_back({Replay::TYPE, name, "", (int)t->GetSize(), t->GetFlags()});
    // The engine writes arrays of the default array type as T[] in every declaration.
    if (asITypeInfo* array = engine->GetTypeInfoById(engine->GetDefaultArrayTypeId()))
        replays.push_back({Replay::DEFAULT_ARRAY, std::string(array->GetName()) + "<T>", "", 0, 0});
    for (asUINT i = 0; i < engine->GetFuncdefCount(); ++i)
        replays.push_back({Replay::FUNCDEF, "", engine->GetFuncdefByIndex(i)->GetFuncdefSignature()->GetDeclaration(),
                           0, 0});
    for (const auto& [t, name] : RegisteredTypes(engine, "<T>"))
    {
        for (asUINT b = 0; b < t->GetBehaviourCount(); ++b)
        {
            asEBehaviours behaviour;
            asIScriptFunction* f = t->GetBehaviourByIndex(b, &behaviour);
            replays.push_back({Replay::BEHAVIOUR, name, Unnamed(f->GetDeclaration(false, false, true)), behaviour, 0});
        }
        for (asUINT b = 0; b < t->GetFactoryCount(); ++b)
            replays.push_back({Replay::FACTORY, name, Unnamed(t->GetFactoryByIndex(b)->GetDeclaration(false, false, true)),
                               asBEHAVE_FACTORY, 0});
        for (asUINT m = 0; m < t->GetMethodCount(); ++m)
            replays.push_back({Replay::METHOD, name, t->GetMethodByIndex(m, false)->GetDeclaration(false, false, true),
                               0, 0});
        for (asUINT p = 0; p < t->GetPropertyCount(); ++p)
        {
            int offset = 0;
            t->GetProperty(p, nullptr, nullptr, nullptr, nullptr, &offset);
            replays.push_back({Replay::PROPERTY, name, t->GetPropertyDeclaration(p, false), offset, 0});
        }
    }
    for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i)
        replays.push_back({Replay::GLOBAL_FUNCTION, "",
                           engine->GetGlobalFunctionByIndex(i)->GetDeclaration(false, false, true), 0, 0});
    for (asUINT i = 0; i < engine->GetGlobalPropertyCount(); ++i)
    {
        const char* name = nullptr;
        int typeId = 0;
        bool isConst = false;
        engine->GetGlobalPropertyByIndex(i, &name, nullptr, &typeId, &isConst);
        replays.push_back({Replay::GLOBAL_PROPERTY, "",
                           std::string(isConst ? "const " : "") + engine->GetTypeDeclaration(typeId, true) + " " + name,
                           0, 0});
    }
}

/// The declarations in the form the registrations wrote them.
void LongForms()
{
    for (Replay& r : replays)
        r.declaration = LongArrays(r.declaration);
}

/// The replays into a fresh engine; the number the engine refused.
unsigned ReplayInto(asIScriptEngine* engine)
{
    unsigned refused = 0;
    for (const Replay& r : replays)
    {
        const char* type = r.type.c_str();
        const char* declaration = r.declaration.c_str();
        int result = 0;
        switch (r.kind)
        {
        case Replay::ENUM: result = engine->RegisterEnum(type); break;
        case Replay::ENUM_VALUE: result = engine->RegisterEnumValue(type, declaration, r.number); break;
        case Replay::TYPE:
            result = (r.flags & asOBJ_SCRIPT_OBJECT) ? engine->RegisterInterface(type)
                                                     : engine->RegisterObjectType(type, r.number, r.flags);
            break;
        case Replay::FUNCDEF: result = engine->RegisterFuncdef(declaration); break;
        case Replay::BEHAVIOUR:
        case Replay::FACTORY:
            result = engine->RegisterObjectBehaviour(type, (asEBehaviours)r.number, declaration, asFUNCTION(NoOp),
                                                     asCALL_GENERIC);
            break;
        case Replay::METHOD:
            result = engine->RegisterObjectMethod(type, declaration, asFUNCTION(NoOp), asCALL_GENERIC);
            break;
        case Replay::PROPERTY: result = engine->RegisterObjectProperty(type, declaration, r.number); break;
        case Replay::GLOBAL_FUNCTION:
            result = engine->RegisterGlobalFunction(declaration, asFUNCTION(NoOp), asCALL_GENERIC);
            break;
        case Replay::GLOBAL_PROPERTY: result = engine->RegisterGlobalProperty(declaration, globalStorage); break;
        case Replay::DEFAULT_ARRAY: result = engine->RegisterDefaultArrayType(type); break;
        }
        if (result < 0 && ++refused <= 3 && refusedExamples.size() < 3)
            refusedExamples.push_back(r.type + " " + r.declaration);
    }
    return refused;
}

unsigned BareRegistration()
{
    asIScriptEngine* engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    engine->SetMessageCallback(asFUNCTION(Quiet), nullptr, asCALL_CDECL);
    engine->SetEngineProperty(asEP_USE_CHARACTER_LITERALS, 1);
    engine->SetEngineProperty(asEP_ALLOW_UNSAFE_REFERENCES, 1);
    engine->SetEngineProperty(asEP_ALLOW_IMPLICIT_HANDLE_TYPES, 1);
    engine->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
    unsigned refused = ReplayInto(engine);
    engine->ShutDownAndRelease();
    return refused;
}

void ConstructScript()
{
    SharedPtr<Context> context(new Context());
    SharedPtr<Script> script(new Script(context.Get()));
}

}

int main(int argc, char** argv)
{
    Thread::SetMainThread();
    {
        SharedPtr<Context> context(new Context());
        SharedPtr<Script> reference(new Script(context.Get()));
        Record(reference->GetScriptEngine());
    }
    LongForms();
    printf("%zu declarations replayed, %u refused by the bare engine", replays.size(), BareRegistration());
    for (const std::string& example : refusedExamples)
        printf("; %s", example.c_str());
    printf("\n");
    using bench_pairs::BenchPair;
    bench_pairs::PairList pairs = {
        {"construct", [] {
             return BenchPair{"Script construction", 1, ConstructScript, [] { BareRegistration(); },
                              "bare engine, same declarations, no-op"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
