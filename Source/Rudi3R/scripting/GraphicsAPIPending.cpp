// The class registrations of the graphics interface whose bindings are not part of this build yet: each registers
// nothing until its own bindings replace it here, so the interface's order stands and scripts see no member that
// does not work.
#include "Rudi3R/scripting/GraphicsAPI.h"

namespace Rudi3R
{

void RegisterAnimation(asIScriptEngine*) {}
void RegisterAnimatedModel(asIScriptEngine*) {}
void RegisterAnimationController(asIScriptEngine*) {}

}
