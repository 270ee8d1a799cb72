// The class registrations of the graphics interface whose bindings are not part of this build yet: each registers
// nothing until its own bindings replace it here, so the interface's order stands and scripts see no member that
// does not work.
#include "Rudi3R/scripting/GraphicsAPI.h"

namespace Rudi3R
{

void RegisterBillboardSet(asIScriptEngine*) {}
void RegisterParticleEffect(asIScriptEngine*) {}
void RegisterParticleEmitter(asIScriptEngine*) {}
void RegisterRibbonTrail(asIScriptEngine*) {}
void RegisterCustomGeometry(asIScriptEngine*) {}
void RegisterDecalSet(asIScriptEngine*) {}
void RegisterTerrain(asIScriptEngine*) {}
void RegisterOctree(asIScriptEngine*) {}
void RegisterGraphics(asIScriptEngine*) {}
void RegisterRenderer(asIScriptEngine*) {}

}
