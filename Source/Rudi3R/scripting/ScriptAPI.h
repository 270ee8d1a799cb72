#pragma once

// The script runtime's own script API: what scripts see of script objects, script files, script instances and the
// script subsystem.

class asIScriptEngine;

namespace Rudi3R
{

/// Registers the interface "ScriptObject" that every script class used by the engine implements. It comes before
/// every registration whose declarations name "ScriptObject@+".
void RegisterScriptInterfaceAPI(asIScriptEngine* engine);

}
