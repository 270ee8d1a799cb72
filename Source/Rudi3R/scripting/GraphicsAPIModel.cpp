// Models as scripts see them: geometries by index and LOD level, centres, the bounding box, the model's own skeleton
// and its morph count. Index and count setters answer false with the engine's error line for what they refuse; the
// geometry count a script sets is bounded by the engine.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIHelpers.h"
#include "Rudi3R/scripting/GraphicsAPIMethodRows.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

#define RUDI3R_METHOD(decl, name, params, ret) {decl, asMETHODPR(Model, name, params, ret), asCALL_THISCALL}

const MethodRow MODEL_MEMBERS[] = {
    {"Model@ Clone(const String&in cloneName = String()) const", asFUNCTION(ModelClone), asCALL_CDECL_OBJLAST},
    RUDI3R_METHOD("bool SetGeometry(uint, uint, Geometry@+)", SetGeometry, (unsigned, unsigned, Geometry*), bool),
    RUDI3R_METHOD("Geometry@+ GetGeometry(uint, uint) const", GetGeometry, (unsigned, unsigned) const, Geometry*),
    RUDI3R_METHOD("void set_boundingBox(const BoundingBox&in)", SetBoundingBox, (const BoundingBox&), void),
    RUDI3R_METHOD("const BoundingBox& get_boundingBox() const", GetBoundingBox, () const, const BoundingBox&),
    // The skeleton's own handle count keeps it (and so the model's data it points into) readable.
    RUDI3R_METHOD("Skeleton@+ get_skeleton()", GetSkeleton, (), Skeleton&),
    RUDI3R_METHOD("void set_numGeometries(uint)", SetNumGeometries, (unsigned), void),
    RUDI3R_METHOD("uint get_numGeometries() const", GetNumGeometries, () const, unsigned),
    RUDI3R_METHOD("bool set_numGeometryLodLevels(uint, uint)", SetNumGeometryLodLevels, (unsigned, unsigned), bool),
    RUDI3R_METHOD("uint get_numGeometryLodLevels(uint) const", GetNumGeometryLodLevels, (unsigned) const, unsigned),
    RUDI3R_METHOD("bool set_geometryCenters(uint, const Vector3&in)", SetGeometryCenter, (unsigned, const Vector3&),
                  bool),
    RUDI3R_METHOD("const Vector3& get_geometryCenters(uint) const", GetGeometryCenter, (unsigned) const,
                  const Vector3&),
    RUDI3R_METHOD("uint get_numMorphs() const", GetNumMorphs, () const, unsigned),
};

#undef RUDI3R_METHOD

}

void RegisterModel(asIScriptEngine* engine)
{
    RegisterResource<Model>(engine, "Model");
    RegisterMethodRows(engine, "Model", MODEL_MEMBERS);
}

}
