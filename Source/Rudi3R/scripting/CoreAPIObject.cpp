/*
 * Publishes attribute descriptions, engine objects with their events and global variables, weak
 * handles and timing to the script engine. The two registration functions at the end bind script
 * declarations to the small functions above them, which is where a script's call arrives. Event
 * and variable calls look up the running script's listener or engine context anew at the time of
 * the call. Event and variable names arrive as text and are hashed into StringHash keys, except in
 * RegisterEventName, which hands on the text. The declarations name String, Array, StringHash,
 * Variant, VariantMap and RefCounted, so those must be registered beforehand.
 */
#include "Rudi3R/scripting/CoreAPI.h"

#include "Rudi3R/Core/Attribute.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/CoreAPIFlags.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"
#include "Rudi3R/scripting/ScriptContextAccess.h"
#include "Rudi3R/scripting/ScriptEventListener.h"

#include <angelscript.h>

#include <new>

namespace Rudi3R
{

namespace
{

// CDAK stands for constructor, destructor, assignment and copy constructor. If a C++ type loses or
// gains one of these, the build stops here instead of the script engine passing the type in a way
// the compiled code does not expect.
static_assert(ValueTypeTraits<AttributeInfo>() == asOBJ_APP_CLASS_CDAK, "AttributeInfo owns its name and default");
static_assert(ValueTypeTraits<WeakPtr<RefCounted>>() == asOBJ_APP_CLASS_CDAK, "WeakHandle counts its record");
// The size check backs the ALLINTS flag in RegisterTimer: a single unsigned can travel in an
// integer register.
static_assert(ValueTypeTraits<Timer>() == asOBJ_APP_CLASS_C && sizeof(Timer) == sizeof(unsigned),
              "Timer must be one plain unsigned, trivially copied");

// The script engine supplies raw memory, so the constructors build in place and the destructor is
// called without freeing anything. The object pointer comes last because of asCALL_CDECL_OBJLAST.
void ConstructAttributeInfo(AttributeInfo* ptr) { new (ptr) AttributeInfo(); }
void ConstructAttributeInfoCopy(const AttributeInfo& other, AttributeInfo* ptr) { new (ptr) AttributeInfo(other); }
void DestructAttributeInfo(AttributeInfo* ptr) { ptr->~AttributeInfo(); }
// Copies the C string table into a script array, since a script cannot read a table of char
// pointers as a property.
CScriptArray* AttributeInfoGetEnumNames(const AttributeInfo* ptr)
{
    Vector<String> names;
    // The table ends at a null entry. A null table ends the loop at once and gives an empty array.
    for (const char** name = ptr->enumNames_; name && *name; ++name)
        names.Push(*name);
    return VectorToArray<String>(names, "Array<String>");
}

// Needs VariantType, String, Variant and the Array template to be known already, as the
// declarations below name them.
void RegisterAttributeInfo(asIScriptEngine* engine)
{
    engine->RegisterObjectType("AttributeInfo", sizeof(AttributeInfo), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK);
    engine->RegisterObjectBehaviour("AttributeInfo", asBEHAVE_CONSTRUCT, "void f()",
                                    asFUNCTION(ConstructAttributeInfo), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("AttributeInfo", asBEHAVE_CONSTRUCT, "void f(const AttributeInfo&in)",
                                    asFUNCTION(ConstructAttributeInfoCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("AttributeInfo", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructAttributeInfo),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("AttributeInfo", "AttributeInfo& opAssign(const AttributeInfo&in)",
                                 asMETHODPR(AttributeInfo, operator=, (const AttributeInfo&), AttributeInfo&),
                                 asCALL_THISCALL);
    // The handle is declared without "+", so the script takes over the reference that comes with
    // the returned array.
    engine->RegisterObjectMethod("AttributeInfo", "Array<String>@ get_enumNames() const",
                                 asFUNCTION(AttributeInfoGetEnumNames), asCALL_CDECL_OBJLAST);
    // These properties are plain offsets into the C++ object: a script reads and writes the fields
    // directly, and each declared type must match the field's layout.
    engine->RegisterObjectProperty("AttributeInfo", "VariantType type", asOFFSET(AttributeInfo, type_));
    engine->RegisterObjectProperty("AttributeInfo", "String name", asOFFSET(AttributeInfo, name_));
    engine->RegisterObjectProperty("AttributeInfo", "Variant defaultValue", asOFFSET(AttributeInfo, defaultValue_));
    engine->RegisterObjectProperty("AttributeInfo", "uint mode", asOFFSET(AttributeInfo, mode_));
}

// The event functions act for the running script's listener (its instance, else its file); without one they do
// nothing and the queries answer false.

void SendEvent(const String& eventType, VariantMap& eventData)
{
    // The listener is asked for as an Object here because SendEvent belongs to Object. The map
    // goes on by reference, not as a copy, so the sender works on the caller's own map.
    if (Object* sender = GetScriptContextEventListenerObject())
        sender->SendEvent(StringHash(eventType), eventData);
}
// Subscribes to the event from any sender. The handler is passed on by name, not as a function.
void SubscribeToEvent(const String& eventType, const String& handlerName)
{
    if (ScriptEventListener* listener = GetScriptContextEventListener())
        listener->AddEventHandler(StringHash(eventType), handlerName);
}
// Script code sees this as an overload of SubscribeToEvent; the separate C++ name lets asFUNCTION
// take its address without choosing between overloads.
void SubscribeToSenderEvent(Object* sender, const String& eventType, const String& handlerName)
{
    if (ScriptEventListener* listener = GetScriptContextEventListener())
        listener->AddEventHandler(sender, StringHash(eventType), handlerName);
}
void UnsubscribeFromEvent(const String& eventType)
{
    if (ScriptEventListener* listener = GetScriptContextEventListener())
        listener->RemoveEventHandler(StringHash(eventType));
}
void UnsubscribeFromSenderEvent(Object* sender, const String& eventType)
{
    if (ScriptEventListener* listener = GetScriptContextEventListener())
        listener->RemoveEventHandler(sender, StringHash(eventType));
}
// Drops the subscriptions tied to this sender, whatever the event.
void UnsubscribeFromSenderEvents(Object* sender)
{
    if (ScriptEventListener* listener = GetScriptContextEventListener())
        listener->RemoveEventHandlers(sender);
}
void UnsubscribeFromAllEvents()
{
    if (ScriptEventListener* listener = GetScriptContextEventListener())
        listener->RemoveEventHandlers();
}
/// A null array keeps every subscription.
void UnsubscribeFromAllEventsExcept(CScriptArray* exceptions)
{
    ScriptEventListener* listener = GetScriptContextEventListener();
    // A null array stops here, while an empty one goes on to the listener with no hash to keep.
    if (!listener || !exceptions)
        return;
    PODVector<StringHash> hashes;
    hashes.Reserve(exceptions->GetSize());
    // The declaration admits just Array<String>, which is what makes the cast of the untyped
    // element pointer valid.
    for (asUINT i = 0; i < exceptions->GetSize(); ++i)
        hashes.Push(StringHash(*static_cast<const String*>(exceptions->At(i))));
    listener->RemoveEventHandlersExcept(hashes);
}
// Asks about the running script's own listener, while HasAnyObjectSubscribedToEvent asks the
// engine context about all receivers.
bool HasSubscribedToEvent(const String& eventType)
{
    ScriptEventListener* listener = GetScriptContextEventListener();
    return listener && listener->HasEventHandler(StringHash(eventType));
}
/// Only subscriptions to the event from any sender count.
bool HasAnyObjectSubscribedToEvent(const String& eventType)
{
    Context* context = GetScriptContext();
    HashSet<Object*>* receivers = context ? context->GetEventReceivers(StringHash(eventType)) : nullptr;
    // A receiver set can be absent or present with nothing in it; both count as no subscriber.
    return receivers && !receivers->Empty();
}
bool HasSubscribedToSenderEvent(Object* sender, const String& eventType)
{
    ScriptEventListener* listener = GetScriptContextEventListener();
    return listener && listener->HasEventHandler(sender, StringHash(eventType));
}
// Works without a running script, as neither listener nor context is consulted.
void RegisterEventName(const String& eventType) { EventNameRegistrar::RegisterEventName(eventType.CString()); }
/// Null outside event delivery, and once the sender is destroyed during its own event.
Object* GetEventSender()
{
    Context* context = GetScriptContext();
    return context ? context->GetEventSender() : nullptr;
}
// Returns a reference, so the fallback has to be the lasting String::EMPTY and not a temporary.
const String& GetTypeName(StringHash type)
{
    Context* context = GetScriptContext();
    return context ? context->GetTypeName(type) : String::EMPTY;
}
void SetGlobalVar(const String& name, const Variant& value)
{
    if (Context* context = GetScriptContext())
        context->SetGlobalVar(StringHash(name), value);
}
// Returns by value, so the script's result stays valid when the stored variable is later replaced.
Variant GetGlobalVar(const String& name)
{
    Context* context = GetScriptContext();
    return context ? context->GetGlobalVar(StringHash(name)) : Variant::EMPTY;
}
/// The engine context's own map; without one a map of this thread's, emptied on every call.
VariantMap& GetGlobalVars()
{
    if (Context* context = GetScriptContext())
        return context->GetGlobalVars();
    static thread_local VariantMap none;
    // Clearing keeps values written through an earlier fallback reference from showing up in a
    // later call.
    none.Clear();
    return none;
}

void ConstructWeakHandle(WeakPtr<RefCounted>* ptr) { new (ptr) WeakPtr<RefCounted>(); }
void ConstructWeakHandleCopy(const WeakPtr<RefCounted>& other, WeakPtr<RefCounted>* ptr)
{
    new (ptr) WeakPtr<RefCounted>(other);
}
// The weak handle does not keep the object alive; a script needs a handle of its own for that.
void ConstructWeakHandlePtr(RefCounted* object, WeakPtr<RefCounted>* ptr) { new (ptr) WeakPtr<RefCounted>(object); }
void DestructWeakHandle(WeakPtr<RefCounted>* ptr) { ptr->~WeakPtr<RefCounted>(); }

// Needs RefCounted registered first. Assignment is overloaded, so asMETHODPR spells out which
// operator is meant.
void RegisterWeakHandle(asIScriptEngine* engine)
{
    typedef WeakPtr<RefCounted> WeakHandle;
    engine->RegisterObjectType("WeakHandle", sizeof(WeakHandle), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK);
    engine->RegisterObjectBehaviour("WeakHandle", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructWeakHandle),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("WeakHandle", asBEHAVE_CONSTRUCT, "void f(const WeakHandle&in)",
                                    asFUNCTION(ConstructWeakHandleCopy), asCALL_CDECL_OBJLAST);
    // The "+" makes the script engine release the argument's reference after the call, so the
    // constructor must not release it.
    engine->RegisterObjectBehaviour("WeakHandle", asBEHAVE_CONSTRUCT, "void f(RefCounted@+)",
                                    asFUNCTION(ConstructWeakHandlePtr), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("WeakHandle", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructWeakHandle),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("WeakHandle", "WeakHandle& opAssign(const WeakHandle&in)",
                                 asMETHODPR(WeakHandle, operator=, (const WeakHandle&), WeakHandle&), asCALL_THISCALL);
    engine->RegisterObjectMethod("WeakHandle", "WeakHandle& opAssign(RefCounted@+)",
                                 asMETHODPR(WeakHandle, operator=, (RefCounted*), WeakHandle&), asCALL_THISCALL);
    // The "+" makes the engine add a reference for the script to the returned object, since the
    // weak pointer has none to give away.
    engine->RegisterObjectMethod("WeakHandle", "RefCounted@+ Get() const", asMETHOD(WeakHandle, Get), asCALL_THISCALL);
    engine->RegisterObjectMethod("WeakHandle", "int get_refs() const", asMETHOD(WeakHandle, Refs), asCALL_THISCALL);
    engine->RegisterObjectMethod("WeakHandle", "int get_weakRefs() const", asMETHOD(WeakHandle, WeakRefs),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("WeakHandle", "bool get_expired() const", asMETHOD(WeakHandle, Expired),
                                 asCALL_THISCALL);
}

void ConstructTimer(Timer* ptr) { new (ptr) Timer(); }
// The Time functions called here are static. The unused parameter takes the object pointer that
// the calling convention passes last, so that scripts can read them as properties of a Time
// object.
unsigned TimeGetSystemTime(Time*) { return Time::GetSystemTime(); }
unsigned TimeGetTimeSinceEpoch(Time*) { return Time::GetTimeSinceEpoch(); }
String TimeGetTimeStamp(Time*) { return Time::GetTimeStamp(); }
/// The engine context's Time subsystem, or null.
Time* GetTime()
{
    Context* context = GetScriptContext();
    return context ? context->GetSubsystem<Time>() : nullptr;
}

}

// Object must be known before the global functions, whose declarations use handles to it.
// WeakHandle comes last and depends on RefCounted alone.
void RegisterObject(asIScriptEngine* engine)
{
    RegisterAttributeInfo(engine);
    // The explicit template argument selects the binding template, not this function again.
    RegisterObject<Object>(engine, "Object");

    struct GlobalFunction
    {
        const char* declaration;
        asSFuncPtr function;
    };
    // Pairs a script declaration with its C++ function. Parameter order and types must agree by
    // hand, as asFUNCTION carries no signature to check. Where SendEvent gets no map, the default
    // expression makes a fresh one for that call.
    const GlobalFunction functions[] = {
        {"void SendEvent(const String&in, VariantMap& eventData = VariantMap())", asFUNCTION(SendEvent)},
        {"void SubscribeToEvent(const String&in, const String&in)", asFUNCTION(SubscribeToEvent)},
        {"void SubscribeToEvent(Object@+, const String&in, const String&in)", asFUNCTION(SubscribeToSenderEvent)},
        {"void UnsubscribeFromEvent(const String&in)", asFUNCTION(UnsubscribeFromEvent)},
        {"void UnsubscribeFromEvent(Object@+, const String&in)", asFUNCTION(UnsubscribeFromSenderEvent)},
        {"void UnsubscribeFromEvents(Object@+)", asFUNCTION(UnsubscribeFromSenderEvents)},
        {"void UnsubscribeFromAllEvents()", asFUNCTION(UnsubscribeFromAllEvents)},
        {"void UnsubscribeFromAllEventsExcept(Array<String>@+)", asFUNCTION(UnsubscribeFromAllEventsExcept)},
        {"bool HasSubscribedToEvent(const String&in)", asFUNCTION(HasSubscribedToEvent)},
        {"bool HasAnyObjectSubscribedToEvent(const String&in)", asFUNCTION(HasAnyObjectSubscribedToEvent)},
        {"bool HasSubscribedToEvent(Object@+, const String&in)", asFUNCTION(HasSubscribedToSenderEvent)},
        {"void RegisterEventName(const String&in)", asFUNCTION(RegisterEventName)},
        {"Object@+ GetEventSender()", asFUNCTION(GetEventSender)},
        {"const String& GetTypeName(StringHash)", asFUNCTION(GetTypeName)},
        {"void SetGlobalVar(const String&in, Variant&in)", asFUNCTION(SetGlobalVar)},
        {"Variant GetGlobalVar(const String&in)", asFUNCTION(GetGlobalVar)},
        {"VariantMap& get_globalVars()", asFUNCTION(GetGlobalVars)},
    };
    for (const GlobalFunction& function : functions)
        engine->RegisterGlobalFunction(function.declaration, function.function, asCALL_CDECL);

    RegisterWeakHandle(engine);
}

// Timer is a value that scripts copy; Time is an engine object that they reach through a handle.
void RegisterTimer(asIScriptEngine* engine)
{
    // POD lets the engine copy a Timer bit by bit and drop it without a destructor, so neither
    // opAssign nor a destructor is registered.
    engine->RegisterObjectType("Timer", sizeof(Timer),
                               asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_C | asOBJ_APP_CLASS_ALLINTS);
    engine->RegisterObjectBehaviour("Timer", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructTimer),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Timer", "uint GetMSec(bool)", asMETHOD(Timer, GetMSec), asCALL_THISCALL);
    engine->RegisterObjectMethod("Timer", "void Reset()", asMETHOD(Timer, Reset), asCALL_THISCALL);

    RegisterObject<Time>(engine, "Time");
    engine->RegisterObjectMethod("Time", "uint get_frameNumber() const", asMETHOD(Time, GetFrameNumber),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("Time", "float get_timeStep() const", asMETHOD(Time, GetTimeStep), asCALL_THISCALL);
    // Declared without const, unlike its neighbours, so it cannot be read through a const Time
    // handle.
    engine->RegisterObjectMethod("Time", "float get_elapsedTime()", asMETHOD(Time, GetElapsedTime), asCALL_THISCALL);
    engine->RegisterObjectMethod("Time", "uint get_systemTime() const", asFUNCTION(TimeGetSystemTime),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Time", "uint get_timeSinceEpoch() const", asFUNCTION(TimeGetTimeSinceEpoch),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Time", "String get_timeStamp() const", asFUNCTION(TimeGetTimeStamp),
                                 asCALL_CDECL_OBJLAST);
    // The "+" adds a reference for the script, so the subsystem's own reference is untouched when
    // the script lets go.
    engine->RegisterGlobalFunction("Time@+ get_time()", asFUNCTION(GetTime), asCALL_CDECL);
}

}
