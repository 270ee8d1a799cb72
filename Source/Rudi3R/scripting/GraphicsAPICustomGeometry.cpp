// Custom geometry as scripts see it: "CustomGeometryVertex", a borrowed handle to one stored vertex whose fields the
// script reads and writes in place, and "CustomGeometry" with the members of every drawable. The vertex type counts
// no references: the geometry owns its vertices, and keeps them in storage that is recycled but never handed back
// to the heap, so a handle kept past a change of the vertex list reaches a recycled vertex, never freed memory.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/CustomGeometry.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIMethodRows.h"

#include <angelscript.h>

#include <cstddef>

namespace Rudi3R
{

namespace
{

struct VertexProperty
{
    const char* declaration_;
    int offset_;
};

// The record's own field order.
const VertexProperty VERTEX_PROPERTIES[] = {
    {"Vector3 position", offsetof(CustomGeometryVertex, position_)},
    {"Vector3 normal", offsetof(CustomGeometryVertex, normal_)},
    {"uint color", offsetof(CustomGeometryVertex, color_)},
    {"Vector2 texCoord", offsetof(CustomGeometryVertex, texCoord_)},
    {"Vector4 tangent", offsetof(CustomGeometryVertex, tangent_)},
};

void RegisterCustomGeometryVertex(asIScriptEngine* engine)
{
    engine->RegisterObjectType("CustomGeometryVertex", 0, asOBJ_REF);
    engine->RegisterObjectBehaviour("CustomGeometryVertex", asBEHAVE_ADDREF, "void f()", asFUNCTION(FakeAddRef),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("CustomGeometryVertex", asBEHAVE_RELEASE, "void f()",
                                    asFUNCTION(FakeReleaseRef), asCALL_CDECL_OBJLAST);
    for (const VertexProperty& property : VERTEX_PROPERTIES)
        engine->RegisterObjectProperty("CustomGeometryVertex", property.declaration_, property.offset_);
}

}

void RegisterCustomGeometry(asIScriptEngine* engine)
{
    RegisterCustomGeometryVertex(engine);
    RegisterDrawable<CustomGeometry>(engine, "CustomGeometry");
    const ThisCallMethod methods[] = {
        {"void Clear()", asMETHODPR(CustomGeometry, Clear, (), void)},
        {"void BeginGeometry(uint, PrimitiveType)",
         asMETHODPR(CustomGeometry, BeginGeometry, (unsigned, PrimitiveType), void)},
        {"void DefineVertex(const Vector3&in)", asMETHODPR(CustomGeometry, DefineVertex, (const Vector3&), void)},
        {"void DefineNormal(const Vector3&in)", asMETHODPR(CustomGeometry, DefineNormal, (const Vector3&), void)},
        {"void DefineColor(const Color&in)", asMETHODPR(CustomGeometry, DefineColor, (const Color&), void)},
        {"void DefineTexCoord(const Vector2&in)",
         asMETHODPR(CustomGeometry, DefineTexCoord, (const Vector2&), void)},
        {"void DefineTangent(const Vector4&in)", asMETHODPR(CustomGeometry, DefineTangent, (const Vector4&), void)},
        {"void DefineGeometry(uint, PrimitiveType, uint, bool, bool, bool, bool)",
         asMETHODPR(CustomGeometry, DefineGeometry, (unsigned, PrimitiveType, unsigned, bool, bool, bool, bool),
                    void)},
        {"void Commit()", asMETHODPR(CustomGeometry, Commit, (), void)},
        {"CustomGeometryVertex@+ GetVertex(uint, uint)",
         asMETHODPR(CustomGeometry, GetVertex, (unsigned, unsigned), CustomGeometryVertex*)},
        {"void set_dynamic(bool)", asMETHODPR(CustomGeometry, SetDynamic, (bool), void)},
        {"bool get_dynamic() const", asMETHODPR(CustomGeometry, IsDynamic, () const, bool)},
        {"void set_material(Material@+)", asMETHODPR(CustomGeometry, SetMaterial, (Material*), void)},
        {"bool set_materials(uint, Material@+)", asMETHODPR(CustomGeometry, SetMaterial, (unsigned, Material*), bool)},
        {"Material@+ get_materials(uint) const", asMETHODPR(CustomGeometry, GetMaterial, (unsigned) const, Material*)},
        {"void set_numGeometries(uint)", asMETHODPR(CustomGeometry, SetNumGeometries, (unsigned), void)},
        {"uint get_numGeometries() const", asMETHODPR(CustomGeometry, GetNumGeometries, () const, unsigned)},
        {"uint get_numVertices(uint) const", asMETHODPR(CustomGeometry, GetNumVertices, (unsigned) const, unsigned)},
        {"Zone@+ get_zone() const", asMETHODPR(Drawable, GetZone, () const, Zone*)},
    };
    RegisterThisCallMethods(engine, "CustomGeometry", methods);
}

}
