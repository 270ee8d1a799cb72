// Static models as scripts see them: "StaticModel" (a model drawn with a material per geometry, its inside tests and
// occlusion LOD level) and "StaticModelGroup" (the same model drawn at each of its instance nodes). The static-model
// layer of the binding templates gives the group and the skybox their model, materials and zone; "StaticModel"
// itself has no zone accessor. Every member calls the engine object itself.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/StaticModelGroup.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIMethodRows.h"

#include <angelscript.h>

namespace Rudi3R
{

void RegisterStaticModel(asIScriptEngine* engine)
{
    RegisterDrawable<StaticModel>(engine, "StaticModel");
    const ThisCallMethod methods[] = {
        {"void ApplyMaterialList(const String&in fileName = String())",
         asMETHODPR(StaticModel, ApplyMaterialList, (const String&), void)},
        {"bool IsInside(const Vector3&in) const", asMETHODPR(StaticModel, IsInside, (const Vector3&) const, bool)},
        {"bool IsInsideLocal(const Vector3&in) const",
         asMETHODPR(StaticModel, IsInsideLocal, (const Vector3&) const, bool)},
        {"void set_model(Model@+)", asMETHODPR(StaticModel, SetModel, (Model*), void)},
        {"Model@+ get_model() const", asMETHODPR(StaticModel, GetModel, () const, Model*)},
        {"void set_material(Material@+)", asMETHODPR(StaticModel, SetMaterial, (Material*), void)},
        {"bool set_materials(uint, Material@+)", asMETHODPR(StaticModel, SetMaterial, (unsigned, Material*), bool)},
        {"Material@+ get_materials(uint) const", asMETHODPR(StaticModel, GetMaterial, (unsigned) const, Material*)},
        {"uint get_numGeometries() const", asMETHODPR(StaticModel, GetNumGeometries, () const, unsigned)},
        // Declared const for scripts, as they have always called it.
        {"void set_occlusionLodLevel(uint) const", asMETHODPR(StaticModel, SetOcclusionLodLevel, (unsigned), void)},
        {"uint get_occlusionLodLevel() const", asMETHODPR(StaticModel, GetOcclusionLodLevel, () const, unsigned)},
    };
    RegisterThisCallMethods(engine, "StaticModel", methods);
}

void RegisterStaticModelGroup(asIScriptEngine* engine)
{
    RegisterStaticModel<StaticModelGroup>(engine, "StaticModelGroup", true);
    const ThisCallMethod methods[] = {
        {"void set_occlusionLodLevel(uint) const",
         asMETHODPR(StaticModelGroup, SetOcclusionLodLevel, (unsigned), void)},
        {"uint get_occlusionLodLevel() const",
         asMETHODPR(StaticModelGroup, GetOcclusionLodLevel, () const, unsigned)},
        {"void AddInstanceNode(Node@+)", asMETHODPR(StaticModelGroup, AddInstanceNode, (Node*), void)},
        {"void RemoveInstanceNode(Node@+)", asMETHODPR(StaticModelGroup, RemoveInstanceNode, (Node*), void)},
        {"void RemoveAllInstanceNodes()", asMETHODPR(StaticModelGroup, RemoveAllInstanceNodes, (), void)},
        {"uint get_numInstanceNodes() const", asMETHODPR(StaticModelGroup, GetNumInstanceNodes, () const, unsigned)},
        {"Node@+ get_instanceNodes(uint) const", asMETHODPR(StaticModelGroup, GetInstanceNode, (unsigned) const, Node*)},
    };
    RegisterThisCallMethods(engine, "StaticModelGroup", methods);
}

}
