// The ribbon trail as scripts see it: "TrailType" and "RibbonTrail" with the members of every drawable. Every member
// calls the trail itself, so its own rules (tail column range, bone mode needing a parent node) answer scripts too.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/RibbonTrail.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIMethodRows.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

// Pairs a script-side name with its number. The value is stored as an int, the type
// RegisterEnumValue takes, so the enumerators convert when the table is built.
struct TrailTypeValue
{
    const char* name_;
    int value_;
};

// Each name repeats its C++ enumerator, and the value comes from that enumerator, so renumbering
// the C++ enum needs no edit here. A new trail type does need a row.
const TrailTypeValue TRAIL_TYPES[] = {
    {"TT_FACE_CAMERA", TT_FACE_CAMERA},
    {"TT_BONE", TT_BONE},
};

}

// Color, Material and Zone must be registered before this runs, because the method declarations
// name them. The enum comes first here for the same reason: the trailType accessors use it.
void RegisterRibbonTrail(asIScriptEngine* engine)
{
    engine->RegisterEnum("TrailType");
    for (const TrailTypeValue& value : TRAIL_TYPES)
        engine->RegisterEnumValue("TrailType", value.name_, value.value_);
    // Creates the script type along with its shared drawable members, so it has to run before the
    // trail's own methods are attached.
    RegisterDrawable<RibbonTrail>(engine, "RibbonTrail");
    // The tail column crosses as an unsigned value, so a script's -1 reaches SetTailColumn as
    // 4294967295 and not as a negative number. The zone getter is taken from Drawable, not
    // RibbonTrail. AngelScript passes the object pointer on without a C++ base-class conversion,
    // so this row relies on the Drawable part starting at the same address as the trail. The
    // sorted and emitting getters map to members that start with Is, so a search for a matching
    // Get name finds nothing.
    const ThisCallMethod methods[] = {
        {"void Commit()", asMETHODPR(RibbonTrail, Commit, (), void)},
        {"void set_material(Material@+)", asMETHODPR(RibbonTrail, SetMaterial, (Material*), void)},
        {"Material@+ get_material() const", asMETHODPR(RibbonTrail, GetMaterial, () const, Material*)},
        {"void set_vertexDistance(float)", asMETHODPR(RibbonTrail, SetVertexDistance, (float), void)},
        {"float get_vertexDistance() const", asMETHODPR(RibbonTrail, GetVertexDistance, () const, float)},
        {"void set_width(float)", asMETHODPR(RibbonTrail, SetWidth, (float), void)},
        {"float get_width() const", asMETHODPR(RibbonTrail, GetWidth, () const, float)},
        {"void set_startColor(const Color&in)", asMETHODPR(RibbonTrail, SetStartColor, (const Color&), void)},
        {"const Color& get_startColor() const", asMETHODPR(RibbonTrail, GetStartColor, () const, const Color&)},
        {"void set_endColor(const Color&in)", asMETHODPR(RibbonTrail, SetEndColor, (const Color&), void)},
        {"const Color& get_endColor() const", asMETHODPR(RibbonTrail, GetEndColor, () const, const Color&)},
        {"void set_startScale(float)", asMETHODPR(RibbonTrail, SetStartScale, (float), void)},
        {"float get_startScale() const", asMETHODPR(RibbonTrail, GetStartScale, () const, float)},
        {"void set_endScale(float)", asMETHODPR(RibbonTrail, SetEndScale, (float), void)},
        {"float get_endScale() const", asMETHODPR(RibbonTrail, GetEndScale, () const, float)},
        {"void set_trailType(TrailType)", asMETHODPR(RibbonTrail, SetTrailType, (TrailType), void)},
        {"TrailType get_trailType() const", asMETHODPR(RibbonTrail, GetTrailType, () const, TrailType)},
        {"void set_sorted(bool)", asMETHODPR(RibbonTrail, SetSorted, (bool), void)},
        {"bool get_sorted() const", asMETHODPR(RibbonTrail, IsSorted, () const, bool)},
        {"void set_lifetime(float)", asMETHODPR(RibbonTrail, SetLifetime, (float), void)},
        {"float get_lifetime() const", asMETHODPR(RibbonTrail, GetLifetime, () const, float)},
        {"void set_emitting(bool)", asMETHODPR(RibbonTrail, SetEmitting, (bool), void)},
        {"bool get_emitting() const", asMETHODPR(RibbonTrail, IsEmitting, () const, bool)},
        {"void set_updateInvisible(bool)", asMETHODPR(RibbonTrail, SetUpdateInvisible, (bool), void)},
        {"bool get_updateInvisible() const", asMETHODPR(RibbonTrail, GetUpdateInvisible, () const, bool)},
        {"void set_tailColumn(uint)", asMETHODPR(RibbonTrail, SetTailColumn, (unsigned), void)},
        {"uint get_tailColumn() const", asMETHODPR(RibbonTrail, GetTailColumn, () const, unsigned)},
        {"void set_animationLodBias(float)", asMETHODPR(RibbonTrail, SetAnimationLodBias, (float), void)},
        {"float get_animationLodBias() const", asMETHODPR(RibbonTrail, GetAnimationLodBias, () const, float)},
        {"Zone@+ get_zone() const", asMETHODPR(Drawable, GetZone, () const, Zone*)},
    };
    RegisterThisCallMethods(engine, "RibbonTrail", methods);
}

}
