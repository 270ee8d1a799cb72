/*
 * Logs one warning per call and keeps no state.
 */
#include "Rudi3R/scripting/ScriptPendingAPI.h"

#include "Rudi3R/IO/Log.h"

namespace Rudi3R
{

// Without the header's extern declaration this const would have internal linkage.
const char* const PENDING_SCRIPT_API_SOURCE = "Source/Rudi3R/scripting/ScriptPendingAPI.cpp";

void RegisterPendingScriptAPI(unsigned step, const char* name)
{
    Log::Write(LOG_WARNING, ToString("script API registration step %u (%s) is not available", step, name));
}

}
