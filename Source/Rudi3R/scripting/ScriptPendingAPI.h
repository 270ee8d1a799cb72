#pragma once

// Registration steps whose functions are not part of this build yet. Each such step registers nothing (no
// declaration is bound to a stand-in) and says so in the log; the subsystem's registration report marks it pending.
// This file goes once every step has its real function.

namespace Rudi3R
{

/// The source that logs pending steps, named by the registration report.
extern const char* const PENDING_SCRIPT_API_SOURCE;

/// Logs WARNING "script API registration step N (name) is not available".
void RegisterPendingScriptAPI(unsigned step, const char* name);

}
