// The terrain as scripts see it: "TerrainPatch", a drawable with the shared members only, and "Terrain", a component
// that carries the drawable settings itself and hands them on to every patch it has. Every member calls the terrain
// itself, so its rules (patch sizes, LOD level range) answer scripts too.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Terrain.h"
#include "Rudi3R/Graphics/TerrainPatch.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIMethodRows.h"

#include <angelscript.h>

namespace Rudi3R
{

// Makes the patch type and the terrain component known to the script engine, then attaches one
// table of rows to the component. The script engine resolves type names while it reads a
// declaration, so the order is fixed: patches first, the component next, its methods last. For the
// same reason Material, Image, Vector3 and IntVector2 have to be registered before this runs. A
// script call goes from the declared name straight to the C++ member, with no wrapper in this
// function that could convert or check an argument.
void RegisterTerrain(asIScriptEngine* engine)
{
    // First: the terrain's declarations return patches.
    RegisterDrawable<TerrainPatch>(engine, "TerrainPatch");
    // Creates the script type named "Terrain". The rows below are attached by that name, so this
    // call has to precede them.
    RegisterComponent<Terrain>(engine, "Terrain", true, true);
    // Each row pairs a script declaration with a member pointer. asMETHODPR casts to the exact
    // signature, which is what separates the two GetPatch overloads: (int, int) becomes GetPatch,
    // (unsigned) becomes the indexed accessor get_patches. The script engine cannot compare the
    // declaration with the C++ signature, so both halves must be kept in step by hand, uint with
    // unsigned and so on. "@+" lets the script engine do the reference counting of handles passed
    // and returned. Names with a get_ row and no set_ row, such as numVertices, numPatches and
    // patches, can only be read.
    const ThisCallMethod methods[] = {
        {"void ApplyHeightMap()", asMETHODPR(Terrain, ApplyHeightMap, (), void)},
        {"float GetHeight(const Vector3&in) const", asMETHODPR(Terrain, GetHeight, (const Vector3&) const, float)},
        {"Vector3 GetNormal(const Vector3&in) const",
         asMETHODPR(Terrain, GetNormal, (const Vector3&) const, Vector3)},
        {"TerrainPatch@+ GetPatch(int, int) const", asMETHODPR(Terrain, GetPatch, (int, int) const, TerrainPatch*)},
        {"IntVector2 WorldToHeightMap(const Vector3&in) const",
         asMETHODPR(Terrain, WorldToHeightMap, (const Vector3&) const, IntVector2)},
        {"void set_material(Material@+)", asMETHODPR(Terrain, SetMaterial, (Material*), void)},
        {"Material@+ get_material() const", asMETHODPR(Terrain, GetMaterial, () const, Material*)},
        {"void set_maxLodLevels(uint)", asMETHODPR(Terrain, SetMaxLodLevels, (unsigned), void)},
        {"uint get_maxLodLevels() const", asMETHODPR(Terrain, GetMaxLodLevels, () const, unsigned)},
        {"void set_occlusionLodLevel(uint)", asMETHODPR(Terrain, SetOcclusionLodLevel, (unsigned), void)},
        {"uint get_occlusionLodLevel() const", asMETHODPR(Terrain, GetOcclusionLodLevel, () const, unsigned)},
        {"void set_smoothing(bool)", asMETHODPR(Terrain, SetSmoothing, (bool), void)},
        {"bool get_smoothing() const", asMETHODPR(Terrain, GetSmoothing, () const, bool)},
        // The engine's result (false without an image) is not part of the script declaration.
        {"void set_heightMap(Image@+)", asMETHODPR(Terrain, SetHeightMap, (Image*), bool)},
        {"Image@+ get_heightMap() const", asMETHODPR(Terrain, GetHeightMap, () const, Image*)},
        {"void set_patchSize(int)", asMETHODPR(Terrain, SetPatchSize, (int), void)},
        {"int get_patchSize() const", asMETHODPR(Terrain, GetPatchSize, () const, int)},
        {"void set_spacing(const Vector3&in)", asMETHODPR(Terrain, SetSpacing, (const Vector3&), void)},
        {"const Vector3& get_spacing() const", asMETHODPR(Terrain, GetSpacing, () const, const Vector3&)},
        {"const IntVector2& get_numVertices() const",
         asMETHODPR(Terrain, GetNumVertices, () const, const IntVector2&)},
        {"const IntVector2& get_numPatches() const",
         asMETHODPR(Terrain, GetNumPatches, () const, const IntVector2&)},
        {"TerrainPatch@+ get_patches(uint) const", asMETHODPR(Terrain, GetPatch, (unsigned) const, TerrainPatch*)},
        {"void set_castShadows(bool)", asMETHODPR(Terrain, SetCastShadows, (bool), void)},
        {"bool get_castShadows() const", asMETHODPR(Terrain, GetCastShadows, () const, bool)},
        {"void set_occluder(bool)", asMETHODPR(Terrain, SetOccluder, (bool), void)},
        {"bool get_occluder() const", asMETHODPR(Terrain, IsOccluder, () const, bool)},
        {"void set_occludee(bool)", asMETHODPR(Terrain, SetOccludee, (bool), void)},
        {"bool get_occludee() const", asMETHODPR(Terrain, IsOccludee, () const, bool)},
        {"void set_drawDistance(float)", asMETHODPR(Terrain, SetDrawDistance, (float), void)},
        {"float get_drawDistance() const", asMETHODPR(Terrain, GetDrawDistance, () const, float)},
        {"void set_shadowDistance(float)", asMETHODPR(Terrain, SetShadowDistance, (float), void)},
        {"float get_shadowDistance() const", asMETHODPR(Terrain, GetShadowDistance, () const, float)},
        {"void set_lodBias(float)", asMETHODPR(Terrain, SetLodBias, (float), void)},
        {"float get_lodBias() const", asMETHODPR(Terrain, GetLodBias, () const, float)},
        {"void set_viewMask(uint)", asMETHODPR(Terrain, SetViewMask, (unsigned), void)},
        {"uint get_viewMask() const", asMETHODPR(Terrain, GetViewMask, () const, unsigned)},
        {"void set_lightMask(uint)", asMETHODPR(Terrain, SetLightMask, (unsigned), void)},
        {"uint get_lightMask() const", asMETHODPR(Terrain, GetLightMask, () const, unsigned)},
        {"void set_shadowMask(uint)", asMETHODPR(Terrain, SetShadowMask, (unsigned), void)},
        {"uint get_shadowMask() const", asMETHODPR(Terrain, GetShadowMask, () const, unsigned)},
        {"void set_zoneMask(uint)", asMETHODPR(Terrain, SetZoneMask, (unsigned), void)},
        {"uint get_zoneMask() const", asMETHODPR(Terrain, GetZoneMask, () const, unsigned)},
        {"void set_maxLights(uint)", asMETHODPR(Terrain, SetMaxLights, (unsigned), void)},
        {"uint get_maxLights() const", asMETHODPR(Terrain, GetMaxLights, () const, unsigned)},
    };
    // The array is passed without a count, so a new row needs no second edit here. The rows live
    // on the stack and end with this function, so nothing may keep a pointer into the array; the
    // declaration texts themselves are literals and stay valid.
    RegisterThisCallMethods(engine, "Terrain", methods);
}

}
