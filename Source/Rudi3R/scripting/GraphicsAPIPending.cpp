// The class registrations of the graphics interface whose bindings are not part of this build yet: each registers
// nothing until its own bindings replace it here, so the interface's order stands and scripts see no member that
// does not work. The camera registers its component layer, which the drawable layer's view test names.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/scripting/BindingTemplates.h"

namespace Rudi3R
{

void RegisterCamera(asIScriptEngine* engine)
{
    RegisterComponent<Camera>(engine, "Camera", true, true);
}

void RegisterTextures(asIScriptEngine*) {}
void RegisterMaterial(asIScriptEngine*) {}
void RegisterModel(asIScriptEngine*) {}
void RegisterAnimation(asIScriptEngine*) {}
void RegisterLight(asIScriptEngine*) {}
void RegisterZone(asIScriptEngine*) {}
void RegisterStaticModel(asIScriptEngine*) {}
void RegisterStaticModelGroup(asIScriptEngine*) {}
void RegisterAnimatedModel(asIScriptEngine*) {}
void RegisterAnimationController(asIScriptEngine*) {}
void RegisterRibbonTrail(asIScriptEngine*) {}
void RegisterCustomGeometry(asIScriptEngine*) {}
void RegisterDecalSet(asIScriptEngine*) {}
void RegisterTerrain(asIScriptEngine*) {}
void RegisterOctree(asIScriptEngine*) {}
void RegisterGraphics(asIScriptEngine*) {}
void RegisterRenderer(asIScriptEngine*) {}

}
