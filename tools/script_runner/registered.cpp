// --registered: what the script library itself holds after the script subsystem has registered its API, as one JSON
// object: object types with their behaviours, factories, methods and properties, global functions and properties,
// enumerations with their values, function definitions and type definitions, each in the library's own order, and
// the log lines at warning level and above written while the registrations ran. It reads only the library's
// registry, never the subsystem's own lists, so it shows what scripts really get.
#include "runner.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>

#include <cstdio>

using namespace Rudi3R;

namespace script_runner
{

void (*extraRegistrations)(Context* context, asIScriptEngine* engine) = nullptr;

namespace
{

/// The log lines of warning level and above while it listens.
class RegistrationMessages : public Object
{
    RUDI3R_OBJECT(RegistrationMessages, Object)

public:
    explicit RegistrationMessages(Context* context) : Object(context)
    {
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(RegistrationMessages, HandleLogMessage));
    }

    void Stop() { UnsubscribeFromEvent(E_LOGMESSAGE); }

    std::string Json() const { return "[" + json_ + "]"; }

private:
    void HandleLogMessage(StringHash, VariantMap& eventData)
    {
        int level = eventData[LogMessage::P_LEVEL].GetInt();
        if (level < LOG_WARNING)
            return;
        const String& text = eventData[LogMessage::P_MESSAGE].GetString();
        json_ += json_.empty() ? "" : ",";
        json_ += "{\"level\":" + JsonString(level == LOG_WARNING ? "WARNING" : "ERROR") + ",\"text\":"
            + JsonString(std::string(text.CString(), text.Length())) + "}";
    }

    std::string json_;
};

struct BehaviourName
{
    asEBehaviours behaviour;
    const char* name;
};

const BehaviourName BEHAVIOUR_NAMES[] = {
    {asBEHAVE_CONSTRUCT, "CONSTRUCT"},
    {asBEHAVE_LIST_CONSTRUCT, "LIST_CONSTRUCT"},
    {asBEHAVE_DESTRUCT, "DESTRUCT"},
    {asBEHAVE_FACTORY, "FACTORY"},
    {asBEHAVE_LIST_FACTORY, "LIST_FACTORY"},
    {asBEHAVE_ADDREF, "ADDREF"},
    {asBEHAVE_RELEASE, "RELEASE"},
    {asBEHAVE_GET_WEAKREF_FLAG, "GET_WEAKREF_FLAG"},
    {asBEHAVE_TEMPLATE_CALLBACK, "TEMPLATE_CALLBACK"},
    {asBEHAVE_GETREFCOUNT, "GETREFCOUNT"},
    {asBEHAVE_SETGCFLAG, "SETGCFLAG"},
    {asBEHAVE_GETGCFLAG, "GETGCFLAG"},
    {asBEHAVE_ENUMREFS, "ENUMREFS"},
    {asBEHAVE_RELEASEREFS, "RELEASEREFS"},
};

const char* BehaviourText(asEBehaviours behaviour)
{
    for (const BehaviourName& entry : BEHAVIOUR_NAMES)
        if (entry.behaviour == behaviour)
            return entry.name;
    return "?";
}

std::string Text(const char* text)
{
    return JsonString(text ? text : "");
}

/// A method or behaviour as the library writes it: no object name, no namespace, with parameter names and defaults.
std::string Declaration(const asIScriptFunction* function)
{
    return Text(function ? function->GetDeclaration(false, false, true) : "");
}

/// A function with its object's name, without namespace and parameter names.
std::string Signature(const asIScriptFunction* function)
{
    return Text(function->GetDeclaration(true, false, false));
}

std::string ObjectTypeJson(asITypeInfo* type)
{
    std::string out = "{\"name\":" + Text(type->GetName()) + ",\"namespace\":" + Text(type->GetNamespace())
        + ",\"flags\":" + std::to_string(type->GetFlags()) + ",\"size\":" + std::to_string(type->GetSize())
        + ",\"behaviours\":[";
    for (asUINT i = 0; i < type->GetBehaviourCount(); ++i)
    {
        asEBehaviours behaviour;
        asIScriptFunction* function = type->GetBehaviourByIndex(i, &behaviour);
        out += i ? "," : "";
        out += "{\"behaviour\":" + Text(BehaviourText(behaviour)) + ",\"declaration\":" + Declaration(function) + "}";
    }
    out += "],\"factories\":[";
    for (asUINT i = 0; i < type->GetFactoryCount(); ++i)
        out += (i ? "," : "") + Declaration(type->GetFactoryByIndex(i));
    out += "],\"methods\":[";
    for (asUINT i = 0; i < type->GetMethodCount(); ++i)
        out += (i ? "," : "") + Declaration(type->GetMethodByIndex(i, false));
    out += "],\"properties\":[";
    for (asUINT i = 0; i < type->GetPropertyCount(); ++i)
        out += (i ? "," : "") + Text(type->GetPropertyDeclaration(i, false));
    // The same members as the reference texts of the API dump are made from: names apart, signatures with the
    // object's name and without parameter names, property types without namespaces.
    out += "],\"methodNames\":[";
    for (asUINT i = 0; i < type->GetMethodCount(); ++i)
        out += (i ? "," : "") + Text(type->GetMethodByIndex(i, true)->GetName());
    out += "],\"methodSignatures\":[";
    for (asUINT i = 0; i < type->GetMethodCount(); ++i)
        out += (i ? "," : "") + Signature(type->GetMethodByIndex(i, true));
    out += "],\"propertyNames\":[";
    for (asUINT i = 0; i < type->GetPropertyCount(); ++i)
    {
        const char* name = nullptr;
        type->GetProperty(i, &name);
        out += (i ? "," : "") + Text(name);
    }
    out += "],\"propertyTypes\":[";
    for (asUINT i = 0; i < type->GetPropertyCount(); ++i)
    {
        int typeId = 0;
        type->GetProperty(i, nullptr, &typeId);
        out += (i ? "," : "") + Text(type->GetEngine()->GetTypeDeclaration(typeId, false));
    }
    return out + "]}";
}

std::string EnumJson(asITypeInfo* type)
{
    std::string out = "{\"name\":" + Text(type->GetName()) + ",\"namespace\":" + Text(type->GetNamespace())
        + ",\"values\":[";
    for (asUINT i = 0; i < type->GetEnumValueCount(); ++i)
    {
        int value = 0;
        const char* name = type->GetEnumValueByIndex(i, &value);
        out += (i ? "," : "") + std::string("{\"name\":") + Text(name) + ",\"value\":" + std::to_string(value) + "}";
    }
    return out + "]}";
}

std::string GlobalPropertyJson(asIScriptEngine* engine, asUINT index)
{
    const char* name = nullptr;
    const char* nameSpace = nullptr;
    int typeId = 0;
    bool isConst = false;
    engine->GetGlobalPropertyByIndex(index, &name, &nameSpace, &typeId, &isConst);
    std::string declaration = std::string(isConst ? "const " : "") + engine->GetTypeDeclaration(typeId, true) + " "
        + (name ? name : "");
    return "{\"namespace\":" + Text(nameSpace) + ",\"declaration\":" + JsonString(declaration) + ",\"name\":"
        + Text(name) + ",\"type\":" + Text(engine->GetTypeDeclaration(typeId, false)) + "}";
}

std::string RegistryJson(asIScriptEngine* engine, const RegistrationMessages& messages, unsigned errors)
{
    std::string out = "{\"objectTypes\":[";
    for (asUINT i = 0; i < engine->GetObjectTypeCount(); ++i)
        out += (i ? "," : "") + ObjectTypeJson(engine->GetObjectTypeByIndex(i));
    out += "],\"globalFunctions\":[";
    for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i)
    {
        asIScriptFunction* function = engine->GetGlobalFunctionByIndex(i);
        out += (i ? "," : "") + std::string("{\"namespace\":") + Text(function->GetNamespace())
            + ",\"declaration\":" + Declaration(function) + ",\"name\":" + Text(function->GetName())
            + ",\"signature\":" + Signature(function) + "}";
    }
    out += "],\"globalProperties\":[";
    for (asUINT i = 0; i < engine->GetGlobalPropertyCount(); ++i)
        out += (i ? "," : "") + GlobalPropertyJson(engine, i);
    out += "],\"enums\":[";
    for (asUINT i = 0; i < engine->GetEnumCount(); ++i)
        out += (i ? "," : "") + EnumJson(engine->GetEnumByIndex(i));
    out += "],\"funcdefs\":[";
    for (asUINT i = 0; i < engine->GetFuncdefCount(); ++i)
        out += (i ? "," : "") + Declaration(engine->GetFuncdefByIndex(i)->GetFuncdefSignature());
    out += "],\"typedefs\":[";
    for (asUINT i = 0; i < engine->GetTypedefCount(); ++i)
    {
        asITypeInfo* type = engine->GetTypedefByIndex(i);
        out += (i ? "," : "") + std::string("{\"name\":") + Text(type->GetName()) + ",\"type\":"
            + Text(engine->GetTypeDeclaration(type->GetTypedefTypeId(), true)) + "}";
    }
    out += "],\"messages\":" + messages.Json() + ",\"registrationErrors\":" + std::to_string(errors) + "}\n";
    return out;
}

/// Counts the errors the library reports while extra registrations run, then hands each message on to the
/// subsystem's own callback (which logs it).
struct ErrorCounter
{
    Script* script;
    unsigned errors = 0;

    static void Callback(const asSMessageInfo* msg, void* self)
    {
        ErrorCounter* counter = static_cast<ErrorCounter*>(self);
        if (msg->type == asMSGTYPE_ERROR)
            ++counter->errors;
        counter->script->MessageCallback(msg);
    }
};

}

int RunRegistered(const RunnerOptions&)
{
    Thread::SetMainThread();
    SharedPtr<Context> context(new Context());
    Log* log = new Log(context.Get());
    context->RegisterSubsystem(log);
    log->SetTimeStamp(false);
    // Standard output carries the JSON alone; errors still reach standard error.
    log->SetQuiet(true);
    SharedPtr<RegistrationMessages> messages(new RegistrationMessages(context.Get()));
    Script* script = new Script(context.Get());
    context->RegisterSubsystem(script);
    asIScriptEngine* engine = script->GetScriptEngine();
    if (!engine)
        return 1;
    ErrorCounter counter{script};
    engine->SetMessageCallback(asFUNCTION(ErrorCounter::Callback), &counter, asCALL_CDECL);
    if (extraRegistrations)
        extraRegistrations(context.Get(), engine);
    // The library checks some registrations only when it first builds (a value type without its behaviours).
    asIScriptModule* module = engine->GetModule("registered", asGM_ALWAYS_CREATE);
    module->AddScriptSection("registered", "void registered() {}");
    module->Build();
    module->Discard();
    engine->SetMessageCallback(asMETHOD(Script, MessageCallback), script, asCALL_THISCALL);
    unsigned errors = script->GetRegistrationErrors() + counter.errors;
    messages->Stop();
    fputs(RegistryJson(engine, *messages, errors).c_str(), stdout);
    return 0;
}

}
