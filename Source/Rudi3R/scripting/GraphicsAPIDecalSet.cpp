// The decal set as scripts see it: "DecalSet" with the members of every drawable. Every member calls the set itself,
// which refuses null targets and decals past its maximums with its own log lines.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/DecalSet.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIMethodRows.h"

#include <angelscript.h>

namespace Rudi3R
{

// Makes decal sets usable from scripts in two steps: the type with what it shares with other
// drawables, then a table of the set's own methods. The table's rows bind C++ members directly, so
// a script call reaches the set without a wrapper. Drawable, Material, Zone and the math types
// appear in the declarations and have to be registered before this runs.
void RegisterDecalSet(asIScriptEngine* engine)
{
    // Has to come first, because methods can only be added to a type that AngelScript already
    // knows.
    RegisterDrawable<DecalSet>(engine, "DecalSet");
    // The default values of AddDecal live in the script declaration, while the C++ signature lists
    // all eleven parameters. A script that passes the first eight therefore gets 0.0, 0.1 and
    // 0xffffffff for the rest.
    const ThisCallMethod methods[] = {
        {"bool AddDecal(Drawable@+, const Vector3&in, const Quaternion&in, float, float, float, const Vector2&in, "
         "const Vector2&in, float timeToLive = 0.0, float normalCutoff = 0.1, uint subGeometry = 0xffffffff)",
         asMETHODPR(DecalSet, AddDecal,
                    (Drawable*, const Vector3&, const Quaternion&, float, float, float, const Vector2&,
                     const Vector2&, float, float, unsigned),
                    bool)},
        {"void RemoveDecals(uint)", asMETHODPR(DecalSet, RemoveDecals, (unsigned), void)},
        {"void RemoveAllDecals()", asMETHODPR(DecalSet, RemoveAllDecals, (), void)},
        {"void set_material(Material@+)", asMETHODPR(DecalSet, SetMaterial, (Material*), void)},
        {"Material@+ get_material() const", asMETHODPR(DecalSet, GetMaterial, () const, Material*)},
        {"uint get_numDecals() const", asMETHODPR(DecalSet, GetNumDecals, () const, unsigned)},
        {"uint get_numVertices() const", asMETHODPR(DecalSet, GetNumVertices, () const, unsigned)},
        {"uint get_numIndices() const", asMETHODPR(DecalSet, GetNumIndices, () const, unsigned)},
        {"void set_maxVertices(uint)", asMETHODPR(DecalSet, SetMaxVertices, (unsigned), void)},
        {"uint get_maxVertices() const", asMETHODPR(DecalSet, GetMaxVertices, () const, unsigned)},
        {"void set_maxIndices(uint)", asMETHODPR(DecalSet, SetMaxIndices, (unsigned), void)},
        {"uint get_maxIndices() const", asMETHODPR(DecalSet, GetMaxIndices, () const, unsigned)},
        {"Zone@+ get_zone() const", asMETHODPR(Drawable, GetZone, () const, Zone*)},
    };
    // The table is a local array, so it is handed over here, before the function returns.
    RegisterThisCallMethods(engine, "DecalSet", methods);
}

}
