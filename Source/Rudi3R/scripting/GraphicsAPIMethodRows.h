#pragma once

// A class's own script methods written as a table of declarations and the engine methods they call on the object
// (this-call), the adapters that take it last, or with each row's own calling convention, registered in table order.
// Results of the script engine are not examined: a refused declaration reaches the Script subsystem's message
// callback.
// Thread: registration runs on the thread of the script engine.

#include <angelscript.h>

namespace Rudi3R
{

struct ThisCallMethod
{
    const char* declaration_;
    asSFuncPtr function_;
};

/// A method bound by its own calling convention: a method of the class (asCALL_THISCALL) or a function taking the
/// object last (asCALL_CDECL_OBJLAST), for tables that mix the two.
struct MethodRow
{
    const char* declaration_;
    asSFuncPtr function_;
    asDWORD convention_;
};

template <unsigned N>
void RegisterMethodRows(asIScriptEngine* engine, const char* className, const MethodRow (&methods)[N])
{
    for (const MethodRow& method : methods)
        engine->RegisterObjectMethod(className, method.declaration_, method.function_, method.convention_);
}

template <unsigned N>
void RegisterThisCallMethods(asIScriptEngine* engine, const char* className, const ThisCallMethod (&methods)[N])
{
    for (const ThisCallMethod& method : methods)
        engine->RegisterObjectMethod(className, method.declaration_, method.function_, asCALL_THISCALL);
}

/// The same table form for adapters that take the object as their last argument.
template <unsigned N>
void RegisterObjectLastMethods(asIScriptEngine* engine, const char* className, const ThisCallMethod (&methods)[N])
{
    for (const ThisCallMethod& method : methods)
        engine->RegisterObjectMethod(className, method.declaration_, method.function_, asCALL_CDECL_OBJLAST);
}

}
