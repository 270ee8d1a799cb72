#include "Rudi3R/scripting/ScriptContextAccess.h"

#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>

namespace Rudi3R
{

Context* GetScriptContext()
{
    asIScriptContext* active = asGetActiveContext();
    if (!active)
        return nullptr;
    Script* script = static_cast<Script*>(active->GetEngine()->GetUserData());
    return script ? script->GetContext() : nullptr;
}

}
