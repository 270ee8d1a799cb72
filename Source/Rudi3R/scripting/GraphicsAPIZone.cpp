// The zone as scripts see it: "Zone" with the members of every drawable, its box, ambient light and gradient, fog,
// priority and texture. Every member calls the zone itself. The gradient's two colours are read through non-const
// members because reading them may look the neighbouring zones up again.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Texture.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIMethodRows.h"

#include <angelscript.h>

namespace Rudi3R
{

void RegisterZone(asIScriptEngine* engine)
{
    RegisterDrawable<Zone>(engine, "Zone");
    const ThisCallMethod methods[] = {
        {"void set_boundingBox(const BoundingBox&in)", asMETHODPR(Zone, SetBoundingBox, (const BoundingBox&), void)},
        // Declared const for scripts; it brings the zone's cached inverse up to date first.
        {"const Matrix3x4& get_inverseWorldTransform() const",
         asMETHODPR(Zone, GetInverseWorldTransform, (), const Matrix3x4&)},
        {"void set_ambientColor(const Color&in)", asMETHODPR(Zone, SetAmbientColor, (const Color&), void)},
        {"const Color& get_ambientColor() const", asMETHODPR(Zone, GetAmbientColor, () const, const Color&)},
        {"const Color& get_ambientStartColor()", asMETHODPR(Zone, GetAmbientStartColor, (), const Color&)},
        {"const Color& get_ambientEndColor()", asMETHODPR(Zone, GetAmbientEndColor, (), const Color&)},
        {"void set_fogColor(const Color&in)", asMETHODPR(Zone, SetFogColor, (const Color&), void)},
        {"const Color& get_fogColor() const", asMETHODPR(Zone, GetFogColor, () const, const Color&)},
        {"void set_fogStart(float)", asMETHODPR(Zone, SetFogStart, (float), void)},
        {"float get_fogStart() const", asMETHODPR(Zone, GetFogStart, () const, float)},
        {"void set_fogEnd(float)", asMETHODPR(Zone, SetFogEnd, (float), void)},
        {"float get_fogEnd() const", asMETHODPR(Zone, GetFogEnd, () const, float)},
        {"void set_fogHeight(float)", asMETHODPR(Zone, SetFogHeight, (float), void)},
        {"float get_fogHeight() const", asMETHODPR(Zone, GetFogHeight, () const, float)},
        {"void set_fogHeightScale(float)", asMETHODPR(Zone, SetFogHeightScale, (float), void)},
        {"float get_fogHeightScale() const", asMETHODPR(Zone, GetFogHeightScale, () const, float)},
        {"void set_priority(int)", asMETHODPR(Zone, SetPriority, (int), void)},
        {"int get_priority() const", asMETHODPR(Zone, GetPriority, () const, int)},
        {"void set_heightFog(bool)", asMETHODPR(Zone, SetHeightFog, (bool), void)},
        {"bool get_heightFog() const", asMETHODPR(Zone, GetHeightFog, () const, bool)},
        {"void set_override(bool)", asMETHODPR(Zone, SetOverride, (bool), void)},
        {"bool get_override() const", asMETHODPR(Zone, GetOverride, () const, bool)},
        {"void set_ambientGradient(bool)", asMETHODPR(Zone, SetAmbientGradient, (bool), void)},
        {"bool get_ambientGradient() const", asMETHODPR(Zone, GetAmbientGradient, () const, bool)},
        {"void set_zoneTexture(Texture@+)", asMETHODPR(Zone, SetZoneTexture, (Texture*), void)},
        {"Texture@+ get_zoneTexture() const", asMETHODPR(Zone, GetZoneTexture, () const, Texture*)},
    };
    RegisterThisCallMethods(engine, "Zone", methods);
}

}
