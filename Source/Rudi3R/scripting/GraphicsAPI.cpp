// The graphics registration entry: the fixed order of the graphics and drawable bindings, the drawable type flags
// and default masks as script globals, and the OBJ export of drawables.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/DrawableExport.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/Graphics/Skybox.h"
#include "Rudi3R/scripting/Addons.h"
#include "Rudi3R/scripting/BindingTemplates.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

/// The engine user-data slot of the Script's own copies of the drawable globals.
const asPWORD DRAWABLE_GLOBALS_USER_DATA = 1003;

/// The drawable type flags and default masks scripts read, in registration order.
struct DrawableGlobal
{
    const char* declaration_;
    unsigned value_;
};

const DrawableGlobal DRAWABLE_GLOBALS[] = {
    {"uint DRAWABLE_GEOMETRY", DRAWABLE_GEOMETRY},
    {"uint DRAWABLE_LIGHT", DRAWABLE_LIGHT},
    {"uint DRAWABLE_ZONE", DRAWABLE_ZONE},
    {"uint DRAWABLE_GEOMETRY2D", DRAWABLE_GEOMETRY2D},
    {"uint DRAWABLE_ANY", DRAWABLE_ANY},
    {"uint DEFAULT_VIEWMASK", DEFAULT_VIEWMASK},
    {"uint DEFAULT_LIGHTMASK", DEFAULT_LIGHTMASK},
};
const unsigned NUM_DRAWABLE_GLOBALS = sizeof(DRAWABLE_GLOBALS) / sizeof(DRAWABLE_GLOBALS[0]);

/// The globals are declared writable (scripts have always seen them so), while the engine's own values are
/// constants: each script engine gets copies, freed with it, so an assignment changes no constant and no other
/// Script's values.
struct DrawableGlobalCopies
{
    unsigned values_[NUM_DRAWABLE_GLOBALS];
};

void FreeDrawableGlobalCopies(asIScriptEngine* engine)
{
    delete static_cast<DrawableGlobalCopies*>(engine->GetUserData(DRAWABLE_GLOBALS_USER_DATA));
}

void RegisterDrawableGlobals(asIScriptEngine* engine)
{
    if (engine->GetUserData(DRAWABLE_GLOBALS_USER_DATA))
        return;
    DrawableGlobalCopies* copies = new DrawableGlobalCopies;
    engine->SetUserData(copies, DRAWABLE_GLOBALS_USER_DATA);
    engine->SetEngineUserDataCleanupCallback(FreeDrawableGlobalCopies, DRAWABLE_GLOBALS_USER_DATA);
    for (unsigned i = 0; i < NUM_DRAWABLE_GLOBALS; ++i)
    {
        copies->values_[i] = DRAWABLE_GLOBALS[i].value_;
        engine->RegisterGlobalProperty(DRAWABLE_GLOBALS[i].declaration_, &copies->values_[i]);
    }
}

void RegisterDrawableType(asIScriptEngine* engine)
{
    RegisterDrawable<Drawable>(engine, "Drawable");
}

/// The skybox has nothing of its own beyond the static-model layer (its model setter included).
void RegisterSkybox(asIScriptEngine* engine)
{
    RegisterStaticModel<Skybox>(engine, "Skybox", true);
}

/// The drawables of the array (a handle the call holds a reference to, released here) written by the engine's OBJ
/// writer. The writer needs a file and drawables: a null file writes nothing and gives false, null elements are
/// left out.
bool ObjWriteDrawablesToOBJ(CScriptArray* drawables, File* outputFile, bool asZUp, bool asRightHanded,
                            bool writeLightmapUV)
{
    PODVector<Drawable*> list;
    if (drawables)
    {
        for (unsigned i = 0; i < drawables->GetSize(); ++i)
        {
            if (Drawable* drawable = *static_cast<Drawable**>(drawables->At(i)))
                list.Push(drawable);
        }
        drawables->Release();
    }
    if (!outputFile)
        return false;
    return WriteDrawablesToOBJ(list, outputFile, asZUp, asRightHanded, writeLightmapUV);
}

void RegisterWriteDrawablesToOBJ(asIScriptEngine* engine)
{
    engine->RegisterGlobalFunction("bool WriteDrawablesToOBJ(Array<Drawable@>@, File@+, bool, bool, bool = false)",
                                   asFUNCTION(ObjWriteDrawablesToOBJ), asCALL_CDECL);
}

/// The order is the interface: a declaration may name only what an earlier step registered.
void (*const GRAPHICS_STEPS[])(asIScriptEngine*) = {
    RegisterSkeleton,
    RegisterDebugRenderer,
    RegisterCamera,
    RegisterRenderPath,
    RegisterTextures,
    RegisterMaterial,
    RegisterBuffers,
    RegisterModel,
    RegisterAnimation,
    RegisterDrawableGlobals,
    RegisterDrawableType,
    RegisterLight,
    RegisterZone,
    RegisterStaticModel,
    RegisterStaticModelGroup,
    RegisterSkybox,
    RegisterAnimatedModel,
    RegisterAnimationController,
    RegisterBillboardSet,
    RegisterParticleEffect,
    RegisterParticleEmitter,
    RegisterRibbonTrail,
    RegisterCustomGeometry,
    RegisterDecalSet,
    RegisterTerrain,
    RegisterOctree,
    RegisterGraphics,
    RegisterRenderer,
    RegisterWriteDrawablesToOBJ,
};
static_assert(sizeof(GRAPHICS_STEPS) / sizeof(GRAPHICS_STEPS[0]) == 29, "the graphics interface has 29 steps");

}

void RegisterGraphicsAPI(asIScriptEngine* engine)
{
    for (void (*step)(asIScriptEngine*) : GRAPHICS_STEPS)
        step(engine);
}

}
