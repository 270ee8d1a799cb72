/*
 * Supplies ambient light and fog values for a box in node space and keeps other drawables' links
 * to the zone up to date. A move or a change of box runs through OnMarkedDirty, which releases the
 * drawables found in the previously recorded world box, records the new one and marks the cached
 * inverse transform stale. Point tests rebuild that inverse when needed. The ambient gradient is
 * also computed on demand, from neighbouring zones found through the octree, and the two weak zone
 * pointers double as its validity flag.
 */
#include "Rudi3R/Graphics/Zone.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Texture.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"

namespace Rudi3R
{

// These defaults serve both the constructor and the attribute table, so a new zone starts out with
// the registered values.
static const Vector3 DEFAULT_BOUNDING_BOX_MIN(-10.0f, -10.0f, -10.0f);
static const Vector3 DEFAULT_BOUNDING_BOX_MAX(10.0f, 10.0f, 10.0f);
static const Color DEFAULT_AMBIENT_COLOR(0.1f, 0.1f, 0.1f, 1.0f);
static const Color DEFAULT_FOG_COLOR(0.0f, 0.0f, 0.0f, 1.0f);
static const float DEFAULT_FOG_START = 250.0f;
static const float DEFAULT_FOG_END = 1000.0f;
static const float DEFAULT_FOG_HEIGHT = 0.0f;
static const float DEFAULT_FOG_HEIGHT_SCALE = 0.5f;
static const StringHash ZONE_TEXTURE_DEFAULT_TYPE("TextureCube");

Zone::Zone(Context* context)
    : Drawable(context, DRAWABLE_ZONE), inverseWorldDirty_(true), heightFog_(false), override_(false),
      ambientGradient_(false), ambientColor_(DEFAULT_AMBIENT_COLOR), ambientStartColor_(Color::WHITE),
      ambientEndColor_(Color::WHITE), fogColor_(DEFAULT_FOG_COLOR), fogStart_(DEFAULT_FOG_START),
      fogEnd_(DEFAULT_FOG_END), fogHeight_(DEFAULT_FOG_HEIGHT), fogHeightScale_(DEFAULT_FOG_HEIGHT_SCALE), priority_(0)
{
    // The box is a member of the base class, so it cannot be set in the initialiser list above.
    boundingBox_ = BoundingBox(DEFAULT_BOUNDING_BOX_MIN, DEFAULT_BOUNDING_BOX_MAX);
}

Zone::~Zone()
{
    lastAmbientStartZone_.Reset();
    lastAmbientEndZone_.Reset();
    zoneTexture_.Reset();
}

void Zone::RegisterObject(Context* context)
{
    using ClassName = Zone;
    context->RegisterFactory<Zone>("Scene");

    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    // These entries name the fields themselves, so loaded values do not pass through the setters;
    // OnSetAttribute does the follow-up work for the box and the priority.
    RUDI3R_ATTRIBUTE("Bounding Box Min", VAR_VECTOR3, boundingBox_.min_, DEFAULT_BOUNDING_BOX_MIN, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Bounding Box Max", VAR_VECTOR3, boundingBox_.max_, DEFAULT_BOUNDING_BOX_MAX, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Ambient Color", VAR_COLOR, ambientColor_, DEFAULT_AMBIENT_COLOR, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Fog Color", VAR_COLOR, fogColor_, DEFAULT_FOG_COLOR, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Fog Start", VAR_FLOAT, fogStart_, DEFAULT_FOG_START, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Fog End", VAR_FLOAT, fogEnd_, DEFAULT_FOG_END, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Fog Height", VAR_FLOAT, fogHeight_, DEFAULT_FOG_HEIGHT, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Fog Height Scale", VAR_FLOAT, fogHeightScale_, DEFAULT_FOG_HEIGHT_SCALE, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Height Fog Mode", VAR_BOOL, heightFog_, false, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Override Mode", VAR_BOOL, override_, false, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Ambient Gradient", VAR_BOOL, ambientGradient_, false, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Priority", VAR_INT, priority_, 0, AM_DEFAULT);
    // The texture is stored as a type and name pair, which the two accessors turn into a resource
    // and back.
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Zone Texture", GetZoneTextureAttr, SetZoneTextureAttr, ResourceRef,
                                    ResourceRef(ZONE_TEXTURE_DEFAULT_TYPE), AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Light Mask", VAR_INT, lightMask_, -1, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Shadow Mask", VAR_INT, shadowMask_, -1, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Zone Mask", GetZoneMask, SetZoneMask, unsigned, -1, AM_DEFAULT);
}

void Zone::OnSetAttribute(const AttributeInfo& attr, const Variant& src)
{
    // The base class stores the value first, so that the marking below works with the new volume.
    Serializable::OnSetAttribute(attr, src);
    // The volume or the precedence changed: the drawables in the old box must look for their zone again.
    if (attr.name_ == "Bounding Box Min" || attr.name_ == "Bounding Box Max" || attr.name_ == "Priority")
        OnMarkedDirty(node_);
}

void Zone::DrawDebugGeometry(DebugRenderer* debug, bool depthTest)
{
    // The renderer's default zone has no node and nothing to show.
    if (debug && node_ && IsEnabledEffective())
        debug->AddBoundingBox(boundingBox_, node_->GetWorldTransform(), Color::GREEN, depthTest);
}

void Zone::OnMarkedDirty(Node* node)
{
    // The scene's threaded update phase, which would defer this, is never entered: the work queue has no workers.
    Drawable::OnMarkedDirty(node);
    // Works on the box recorded last time, which is where the drawables still pointing to this
    // zone were found, and not on the place the zone has moved to.
    ClearDrawablesZone();
    // Only flagged here: several moves in a row cost one matrix inversion, at the next
    // GetInverseWorldTransform.
    inverseWorldDirty_ = true;
}

void Zone::SetBoundingBox(const BoundingBox& box)
{
    boundingBox_ = box;
    OnMarkedDirty(node_);
    MarkNetworkUpdate();
}

void Zone::SetAmbientColor(const Color& color)
{
    ambientColor_ = color;
    MarkNetworkUpdate();
}

void Zone::SetFogColor(const Color& color)
{
    fogColor_ = color;
    MarkNetworkUpdate();
}

void Zone::SetFogStart(float start)
{
    // Negative distances become 0, so -5 is stored as 0. Start and end are not compared with each
    // other.
    fogStart_ = Max(start, 0.0f);
    MarkNetworkUpdate();
}

void Zone::SetFogEnd(float end)
{
    fogEnd_ = Max(end, 0.0f);
    MarkNetworkUpdate();
}

void Zone::SetFogHeight(float height)
{
    fogHeight_ = height;
    MarkNetworkUpdate();
}

void Zone::SetFogHeightScale(float scale)
{
    fogHeightScale_ = scale;
    MarkNetworkUpdate();
}

void Zone::SetPriority(int priority)
{
    priority_ = priority;
    MarkNetworkUpdate();
}

void Zone::SetHeightFog(bool enable)
{
    heightFog_ = enable;
    MarkNetworkUpdate();
}

void Zone::SetOverride(bool enable)
{
    override_ = enable;
    MarkNetworkUpdate();
}

void Zone::SetAmbientGradient(bool enable)
{
    ambientGradient_ = enable;
    MarkNetworkUpdate();
}

void Zone::SetZoneTexture(Texture* texture)
{
    StoreZoneTexture(texture);
    MarkNetworkUpdate();
}

// Shared by the setter and the attribute accessor; only the setter adds a network update. A null
// texture releases the one held.
void Zone::StoreZoneTexture(Texture* texture)
{
    if (texture != zoneTexture_.Get())
        zoneTexture_ = texture;
}

const Matrix3x4& Zone::GetInverseWorldTransform()
{
    if (inverseWorldDirty_)
    {
        // Without a node the identity leaves points unchanged, which matches a box taken in its
        // own space.
        inverseWorld_ = node_ ? node_->GetWorldTransform().Inverse() : Matrix3x4::IDENTITY;
        inverseWorldDirty_ = false;
    }
    return inverseWorld_;
}

bool Zone::IsInside(const Vector3& point)
{
    // The point is brought into node space, so a rotated zone is tested against its real box and
    // not the larger world box around it. With the default box and an unrotated, unscaled node at
    // x = 5, world x = 14 becomes 9 and is inside, while 16 becomes 11 and is outside.
    return boundingBox_.IsInside(GetInverseWorldTransform() * point) != OUTSIDE;
}

const Color& Zone::GetAmbientStartColor()
{
    if (!ambientGradient_)
        return ambientColor_;
    // An expired pointer means the gradient is stale: either it was reset, or the neighbour that
    // gave the colour has been destroyed. A zone with no neighbour points to itself, so its cache
    // still counts as valid.
    if (lastAmbientStartZone_.Expired() || lastAmbientEndZone_.Expired())
        UpdateAmbientGradient();
    return ambientStartColor_;
}

const Color& Zone::GetAmbientEndColor()
{
    if (!ambientGradient_)
        return ambientColor_;
    // The same test as for the start colour: whichever getter runs first fills both ends, and the
    // other then uses the cached result.
    if (lastAmbientStartZone_.Expired() || lastAmbientEndZone_.Expired())
        UpdateAmbientGradient();
    return ambientEndColor_;
}

void Zone::SetZoneTextureAttr(const ResourceRef& value)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    // Stays null for an empty name, a missing cache or a resource that is no texture, and storing
    // it then drops the previous texture.
    Texture* texture = nullptr;
    // A reference from a file may name any type: only a texture is taken.
    if (cache && !value.name_.Empty())
        texture = dynamic_cast<Texture*>(cache->GetResource(value.type_, value.name_));
    StoreZoneTexture(texture);
}

ResourceRef Zone::GetZoneTextureAttr() const
{
    if (zoneTexture_)
        return ResourceRef(zoneTexture_->GetType(), zoneTexture_->GetName());
    // Without a texture the reference still carries a type, and so equals the registered default.
    return ResourceRef(ZONE_TEXTURE_DEFAULT_TYPE);
}

void Zone::OnWorldBoundingBoxUpdate()
{
    worldBoundingBox_ = node_ ? boundingBox_.Transformed(node_->GetWorldTransform()) : boundingBox_;
}

void Zone::OnRemoveFromOctree()
{
    // The clearing searches the octree only while octant_ is set, so this has to run before the
    // zone loses its octant.
    ClearDrawablesZone();
}

void Zone::ClearDrawablesZone()
{
    // Outside an octree, or when the recorded box has a low X above M_LARGE_VALUE, there is
    // nothing to search; the new box is still recorded below.
    if (octant_ && lastWorldBoundingBox_.min_.x_ <= M_LARGE_VALUE)
    {
        PODVector<Drawable*> result;
        // Zones are searched as well as geometry, because a neighbour's gradient may hold a colour
        // taken from this zone.
        BoxOctreeQuery query(result, lastWorldBoundingBox_, DRAWABLE_GEOMETRY | DRAWABLE_ZONE);
        octant_->GetRoot()->GetDrawables(query);
        for (Drawable* drawable : result)
        {
            if (drawable->GetDrawableFlags() & DRAWABLE_GEOMETRY)
                drawable->SetZone(nullptr);
            else
            {
                // The query asks for two kinds only, so a result without the geometry flag is a
                // zone and the cast holds. Widening the query flags would break this.
                Zone* zone = static_cast<Zone*>(drawable);
                zone->lastAmbientStartZone_.Reset();
                zone->lastAmbientEndZone_.Reset();
            }
        }
    }
    // Must follow the query: recording the new box earlier would leave drawables at the old place
    // attached to this zone.
    lastWorldBoundingBox_ = GetWorldBoundingBox();
    lastAmbientStartZone_.Reset();
    lastAmbientEndZone_.Reset();
}

// Requires octant_ to be set; UpdateAmbientGradient returns before calling this when it is null.
// The octree query only gathers candidates, and IsInside then tests the point against each
// candidate's own box.
Zone* Zone::FindNeighbour(const Vector3& point)
{
    PODVector<Drawable*> result;
    PointOctreeQuery query(result, point, DRAWABLE_ZONE);
    octant_->GetRoot()->GetDrawables(query);
    Zone* best = nullptr;
    int bestPriority = M_MIN_INT;
    for (Drawable* drawable : result)
    {
        Zone* zone = static_cast<Zone*>(drawable);
        // Strictly greater: the first of equal priorities wins, and the lowest priority is never taken.
        if (zone != this && zone->GetPriority() > bestPriority && zone->IsInside(point))
        {
            best = zone;
            bestPriority = zone->GetPriority();
        }
    }
    return best;
}

void Zone::UpdateAmbientGradient()
{
    // Both ends start as this zone's own colour and point to this zone. That is the final result
    // where no neighbour is found, and it stops the getters from recomputing on each call.
    ambientStartColor_ = ambientColor_;
    ambientEndColor_ = ambientColor_;
    lastAmbientStartZone_ = this;
    lastAmbientEndZone_ = this;
    if (!octant_)
        return;

    const Matrix3x4& world = node_ ? node_->GetWorldTransform() : Matrix3x4::IDENTITY;
    // The sample points are the centres of the low-Z and high-Z faces. For the default box they
    // are (0, 0, -10) and (0, 0, 10) in node space, then carried into the world.
    Vector3 centre = boundingBox_.Center();
    Vector3 start = world * Vector3(centre.x_, centre.y_, boundingBox_.min_.z_);
    Vector3 end = world * Vector3(centre.x_, centre.y_, boundingBox_.max_.z_);
    if (Zone* zone = FindNeighbour(start))
    {
        // Takes the neighbour's plain ambient colour and not its gradient, so two zones that touch
        // cannot call each other's update in a loop.
        ambientStartColor_ = zone->GetAmbientColor();
        lastAmbientStartZone_ = zone;
    }
    if (Zone* zone = FindNeighbour(end))
    {
        ambientEndColor_ = zone->GetAmbientColor();
        lastAmbientEndZone_ = zone;
    }
}

}
