#pragma once

// A class's own script methods written as a table of declarations and the engine methods they call on the object
// (this-call) or the adapters that take it last, registered in table order. Results of the script engine are not
// examined: a refused declaration reaches the Script subsystem's message callback.
// Thread: registration runs on the thread of the script engine.

#include <angelscript.h>

namespace Rudi3R
{

struct ThisCallMethod
{
    const char* declaration_;
    asSFuncPtr function_;
};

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
