#include "Rudi3R/scripting/ScriptAPI.h"

#include "Rudi3R/Core/StringUtils.h"

#include <angelscript.h>

namespace Rudi3R
{

void RegisterScriptInterfaceAPI(asIScriptEngine* engine)
{
    int result = engine->RegisterInterface("ScriptObject");
    // The engine reports only some refusals itself; this one goes through the message callback so that the
    // registration's error count sees it.
    if (result < 0)
        engine->WriteMessage("ScriptObject", 0, 0, asMSGTYPE_ERROR,
                             ToString("Could not register the interface ScriptObject (code %d)", result).CString());
}

}
