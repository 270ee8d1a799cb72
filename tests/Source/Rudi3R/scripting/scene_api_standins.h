#pragma once

// The scene script API while the script types it builds on are not all part of this build yet: the missing ones get
// minimal stand-ins (only what the scene checks and benchmarks use), then the scene API registers itself as the
// script subsystem would. Where the subsystem registered the scene API itself, this adds nothing, so the same checks
// run on the real types once they exist. For tests and benchmarks only.

class asIScriptEngine;

namespace Rudi3R
{
class Context;

/// After the Script subsystem of the context was made, on its engine.
void RegisterSceneAPIOverStandIns(Context* context, asIScriptEngine* engine);
}
