// The octree as scripts see it: "RayQueryLevel", the ray hit record "RayQueryResult", "Octree" with the members of
// every component, its size, manual drawables, ray casts and volume queries into new script arrays, then the scene's
// and the global "octree". The queries and the two lookups are the graphics helpers'; the root cell's box and the
// debug drawing through the node's own debug renderer are read here.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIHelpers.h"
#include "Rudi3R/scripting/GraphicsAPIMethodRows.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

struct RayLevelName
{
    const char* name;
    RayQueryLevel level;
};

constexpr RayLevelName RAY_LEVELS[] = {
    {"RAY_AABB", RAY_AABB},
    {"RAY_OBB", RAY_OBB},
    {"RAY_TRIANGLE", RAY_TRIANGLE},
    {"RAY_TRIANGLE_UV", RAY_TRIANGLE_UV},
};

/// Draws into the debug renderer of the octree's own node; nothing without a node or one there.
void OctreeDrawDebugGeometry(bool depthTest, Octree* octree)
{
    Node* node = octree->GetNode();
    if (DebugRenderer* debug = node ? node->GetComponent<DebugRenderer>() : nullptr)
        octree->DrawDebugGeometry(debug, depthTest);
}

/// The root cell's box: the octree is its own root, a second base of the component.
const BoundingBox& OctreeGetWorldBoundingBox(Octree* octree)
{
    return static_cast<const Octant*>(octree)->GetWorldBoundingBox();
}

}

void RegisterOctree(asIScriptEngine* engine)
{
    engine->RegisterEnum("RayQueryLevel");
    for (const RayLevelName& level : RAY_LEVELS)
        engine->RegisterEnumValue("RayQueryLevel", level.name, level.level);
    RegisterRayQueryResult(engine);

    RegisterComponent<Octree>(engine, "Octree", true, true);
    const ThisCallMethod methods[] = {
        {"void SetSize(const BoundingBox&in, uint)", asMETHODPR(Octree, SetSize, (const BoundingBox&, unsigned), void)},
    };
    RegisterThisCallMethods(engine, "Octree", methods);
    engine->RegisterObjectMethod("Octree", "void DrawDebugGeometry(bool) const", asFUNCTION(OctreeDrawDebugGeometry),
                                 asCALL_CDECL_OBJLAST);
    const ThisCallMethod manual[] = {
        {"void AddManualDrawable(Drawable@+)", asMETHODPR(Octree, AddManualDrawable, (Drawable*), void)},
        {"void RemoveManualDrawable(Drawable@+)", asMETHODPR(Octree, RemoveManualDrawable, (Drawable*), void)},
    };
    RegisterThisCallMethods(engine, "Octree", manual);
    // The ray casts and volume queries, then "octree" on the scene and globally (other types: the order of the
    // octree's own members below is kept).
    RegisterOctreeHelpers(engine);
    engine->RegisterObjectMethod("Octree", "const BoundingBox& get_worldBoundingBox() const",
                                 asFUNCTION(OctreeGetWorldBoundingBox), asCALL_CDECL_OBJLAST);
    const ThisCallMethod levels[] = {
        {"uint get_numLevels() const", asMETHODPR(Octree, GetNumLevels, () const, unsigned)},
    };
    RegisterThisCallMethods(engine, "Octree", levels);
}

}
