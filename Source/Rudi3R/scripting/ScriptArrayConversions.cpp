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

}
