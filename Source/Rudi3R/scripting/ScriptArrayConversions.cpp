/*
 * Finds the script array type for the script running on the calling thread, and copies script
 * arrays of strings or variants into engine vectors.
 */
#include "Rudi3R/scripting/ScriptArrayConversions.h"

#include <angelscript.h>

namespace Rudi3R
{

asITypeInfo* GetRunningScriptArrayType(const char* arrayType)
{
    if (!asGetActiveContext())
        return nullptr;
    Context* context = GetScriptContext();
    Script* script = context ? context->GetSubsystem<Script>() : nullptr;
    return script ? script->GetObjectType(arrayType) : nullptr;
}

void ArrayToStringVector(CScriptArray* array, Vector<String>& dest)
{
    unsigned count = array ? array->GetSize() : 0;
    dest.Resize(count);
    // At gives the address of an element, which the cast takes as a String: the array must be one
    // of strings.
    for (unsigned i = 0; i < count; ++i)
        dest[i] = *static_cast<const String*>(array->At(i));
}

void ArrayToVariantVector(CScriptArray* array, Vector<Variant>& dest)
{
    unsigned count = array ? array->GetSize() : 0;
    dest.Resize(count);
    for (unsigned i = 0; i < count; ++i)
        dest[i] = *static_cast<const Variant*>(array->At(i));
}

}
