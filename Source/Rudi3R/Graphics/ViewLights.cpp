// The view's light half: which visible geometries each visible light lights and, for shadowed lights, the shadow
// cameras of its splits, their fitting to the view, and each split's shadow casters.

#include "Rudi3R/Graphics/View.h"

#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/Math/Polyhedron.h"
#include "Rudi3R/Scene/Node.h"

#include <cmath>

namespace Rudi3R
{

namespace
{

/// The cube faces a point light's six shadow cameras look along, in split order: right, left, up, down, forward,
/// back (written out: the named vectors of another file may not be initialised before this table).
const Vector3 pointLightFaceDirections[MAX_LIGHT_SPLITS] = {Vector3(1.0f, 0.0f, 0.0f), Vector3(-1.0f, 0.0f, 0.0f),
                                                            Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, -1.0f, 0.0f),
                                                            Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, -1.0f)};

/// Shadow casters in a split's frustum.
bool IsShadowCaster(Drawable* drawable, unsigned char drawableFlags)
{
    return drawable->GetCastShadows() && (drawable->GetDrawableFlags() & drawableFlags);
}

// The filter runs inside the octree traversal, so drawables that cast no shadows stay out of the
// candidate list. The mask test against the light is left to ProcessShadowCasters, because it
// depends on the drawable's zone.
class ShadowCasterOctreeQuery : public FilteredFrustumOctreeQuery<bool (*)(Drawable*, unsigned char)>
{
public:
    ShadowCasterOctreeQuery(PODVector<Drawable*>& result, const Frustum& frustum, unsigned char drawableFlags,
                            unsigned viewMask)
        : FilteredFrustumOctreeQuery(result, frustum, drawableFlags, viewMask, IsShadowCaster)
    {
    }
};

/// A shadow view size in steps that keep shadow edges still while the camera moves: the square of a whole number
/// of quantize steps, at least the minimum.
float QuantizeViewSize(float size, float quantize, float minimum)
{
    // Squaring the step count makes the steps coarser as the size grows. With a quantize of 0.5, a
    // size of 10 gives sqrt(20) = 4.47, rounded up to 5, so 25 * 0.5 = 12.5; a size of 12 gives
    // sqrt(24) = 4.9 and ends at the same 12.5. Rounding up keeps the result from cutting into the
    // requested size. quantize is a divisor and must be above zero.
    float steps = ceilf(sqrtf(size / quantize));
    return Max(steps * steps * quantize, minimum);
}

}

// Queues one work item per light and waits for all of them, so lit geometries, shadow cameras and
// casters are complete when it returns. The items read geometries_, minZ_ and maxZ_, which must be
// final before the call.
void View::ProcessLights()
{
    // The array gets its full size before the first item is queued: each item keeps a pointer to
    // its element, and a later resize could move the elements.
    lightQueryResults_.Resize(lights_.Size());
    for (unsigned i = 0; i < lights_.Size(); ++i)
    {
        lightQueryResults_[i].light_ = lights_[i];
        QueueWork(ProcessLightWork, &lightQueryResults_[i]);
    }
    CompleteWork();
}

// Entry point for the work queue, which knows no view: aux_ carries the view and start_ the
// light's result.
void View::ProcessLightWork(const WorkItem* item, unsigned threadIndex)
{
    static_cast<View*>(item->aux_)->ProcessLight(*static_cast<LightQueryResult*>(item->start_), threadIndex);
}

// Works on one light, possibly on a worker thread. Its results go into this light's query, and the
// candidate list is the scratch list of threadIndex, so items on different threads do not share
// one. Lit geometries are gathered first; shadow cameras and casters follow only if the light is
// shadowed and lights something. numSplits_ left at 0 means there is no shadow to draw.
void View::ProcessLight(LightQueryResult& query, unsigned threadIndex)
{
    Light* light = query.light_;
    LightType type = light->GetLightType();
    unsigned lightMask = light->GetLightMask();
    unsigned viewMask = cullCamera_->GetViewMask();

    // An intensity of 1 or more counts as unshadowed, as do per-vertex lights. Such lights still
    // get their lit geometries below.
    bool isShadowed = drawShadows_ && light->GetCastShadows() && !light->GetPerVertex() &&
                      light->GetShadowIntensity() < 1.0f;
    // A shadow distance of 0 or less means no limit.
    if (light->GetShadowDistance() > 0.0f && light->GetDistance() > light->GetShadowDistance())
        isShadowed = false;

    query.litGeometries_.Clear();
    query.numSplits_ = 0;
    // For spot and point lights this list is used twice: the octree fills it with whatever the
    // light's volume touches, seen or not, and ProcessShadowCasters later searches the same list
    // for casters. It must not be changed in between. A directional light fills it for each split
    // instead.
    PODVector<Drawable*>& candidates = tempDrawables_[threadIndex];
    switch (type)
    {
    case LIGHT_SPOT:
    case LIGHT_POINT:
    {
        if (type == LIGHT_SPOT)
        {
            FrustumOctreeQuery octreeQuery(candidates, light->GetFrustum(), DRAWABLE_GEOMETRY, viewMask);
            octree_->GetDrawables(octreeQuery);
        }
        else
        {
            Node* lightNode = light->GetNode();
            Sphere sphere(lightNode ? lightNode->GetWorldPosition() : Vector3::ZERO, light->GetRange());
            SphereOctreeQuery octreeQuery(candidates, sphere, DRAWABLE_GEOMETRY, viewMask);
            octree_->GetDrawables(octreeQuery);
        }
        for (Drawable* drawable : candidates)
        {
            // The octree query knows only the light's volume, so geometry the view does not see is
            // dropped here, as is geometry whose mask shares no bit with the light's.
            if (drawable->IsInView(frame_, false) && (GetLightMask(drawable) & lightMask))
                query.litGeometries_.Push(drawable);
        }
        break;
    }
    case LIGHT_DIRECTIONAL:
        // A directional light has no volume to query, so the view's visible geometries need only
        // the mask test.
        for (Drawable* drawable : geometries_)
        {
            if (GetLightMask(drawable) & lightMask)
                query.litGeometries_.Push(drawable);
        }
        break;
    }

    if (query.litGeometries_.Empty() || !isShadowed)
        return;

    SetupShadowCameras(query);
    query.shadowCasters_.Clear();
    const Frustum& frustum = cullCamera_->GetFrustum();
    for (unsigned i = 0; i < query.numSplits_; ++i)
    {
        Camera* shadowCamera = query.shadowCameras_[i];
        const Frustum& shadowCameraFrustum = shadowCamera->GetFrustum();
        // The casters of all splits share one array, and begin and end mark this split's slice.
        // Setting both to the current size leaves an empty slice when the split is skipped or
        // ProcessShadowCasters returns early: if split 0 found 7 casters and split 1 is skipped,
        // split 1 runs from 7 to 7.
        query.shadowCasterBegin_[i] = query.shadowCasterEnd_[i] = query.shadowCasters_.Size();
        switch (type)
        {
        case LIGHT_POINT:
            // A cube face the view cannot see casts nothing into it; the split stays.
            if (frustum.IsInsideFast(BoundingBox(shadowCameraFrustum)) != OUTSIDE)
                ProcessShadowCasters(query, candidates, i);
            break;
        case LIGHT_SPOT:
            ProcessShadowCasters(query, candidates, i);
            break;
        case LIGHT_DIRECTIONAL:
            // A split outside the visible depth range has nothing to shadow.
            if (minZ_ <= query.shadowFarSplits_[i] && query.shadowNearSplits_[i] <= maxZ_)
            {
                // The visible geometries are not enough here: a caster beside or behind the view
                // can still throw its shadow into it, so the octree is asked with the split's
                // shadow frustum.
                ShadowCasterOctreeQuery octreeQuery(candidates, shadowCameraFrustum, DRAWABLE_GEOMETRY, viewMask);
                octree_->GetDrawables(octreeQuery);
                ProcessShadowCasters(query, candidates, i);
            }
            break;
        }
    }
    // With no caster in any split the light ends up like an unshadowed one.
    if (query.shadowCasters_.Empty())
        query.numSplits_ = 0;
}

// Takes a shadow camera for each split from the renderer and places it. numSplits_ ends as the
// number of cameras really set: when the renderer gives no camera, the splits placed so far stand
// and the rest are dropped.
void View::SetupShadowCameras(LightQueryResult& query)
{
    Light* light = query.light_;
    Node* lightNode = light->GetNode();
    Renderer* renderer = renderer_;
    unsigned splits = 0;
    if (!renderer || !lightNode)
    {
        query.numSplits_ = 0;
        return;
    }

    switch (light->GetLightType())
    {
    case LIGHT_DIRECTIONAL:
    {
        const CascadeParameters& cascade = light->GetShadowCascade();
        float farClip = cullCamera_->GetFarClip();
        float nearSplit = cullCamera_->GetNearClip();
        unsigned numSplits = light->GetNumShadowSplits();
        if (numSplits < 1 || nearSplit > farClip)
            break;
        // The cascades follow each other without gaps, cut off at the far clip. With splits at 10,
        // 50 and 200, near clip 0.1 and far clip 100, the ranges are 0.1 to 10, 10 to 50 and 50 to
        // 100. With far clip 30 the second ends at 30 and the third would be empty, so the loop
        // stops with two. The limit of four matches the 2 by 2 grid of GetShadowMapViewport.
        while (splits < numSplits && splits < 4)
        {
            float farSplit = Min(farClip, cascade.splits_.Data()[splits]);
            if (nearSplit >= farSplit)
                break;
            Camera* shadowCamera = renderer->GetShadowCamera();
            if (!shadowCamera)
                break;
            query.shadowCameras_[splits] = shadowCamera;
            query.shadowNearSplits_[splits] = nearSplit;
            query.shadowFarSplits_[splits] = farSplit;
            SetupDirLightShadowCamera(shadowCamera, light, nearSplit, farSplit);
            nearSplit = farSplit;
            ++splits;
        }
        break;
    }
    case LIGHT_SPOT:
    {
        Camera* shadowCamera = renderer->GetShadowCamera();
        if (!shadowCamera)
            break;
        query.shadowCameras_[0] = shadowCamera;
        shadowCamera->GetNode()->SetTransform(lightNode->GetWorldPosition(), lightNode->GetWorldRotation());
        // The near clip is a share of the range: a ratio of 0.01 and a range of 20 give 0.2.
        shadowCamera->SetNearClip(light->GetShadowNearFarRatio() * light->GetRange());
        shadowCamera->SetFarClip(light->GetRange());
        shadowCamera->SetFov(light->GetFov());
        shadowCamera->SetAspectRatio(light->GetAspectRatio());
        splits = 1;
        break;
    }
    case LIGHT_POINT:
        // Six square views of 90 degrees meet edge to edge and cover every direction around the
        // light. The index also picks the tile in GetShadowMapViewport, so reordering the
        // direction table moves faces to other tiles.
        for (unsigned i = 0; i < MAX_LIGHT_SPLITS; ++i)
        {
            Camera* shadowCamera = renderer->GetShadowCamera();
            if (!shadowCamera)
                break;
            query.shadowCameras_[i] = shadowCamera;
            Node* cameraNode = shadowCamera->GetNode();
            cameraNode->SetPosition(lightNode->GetWorldPosition());
            cameraNode->SetDirection(pointLightFaceDirections[i]);
            shadowCamera->SetNearClip(light->GetShadowNearFarRatio() * light->GetRange());
            shadowCamera->SetFarClip(light->GetRange());
            shadowCamera->SetFov(90.0f);
            shadowCamera->SetAspectRatio(1.0f);
            ++splits;
        }
        break;
    }
    query.numSplits_ = splits;
}

// Fits an orthographic camera around one cascade. The split's part of the view frustum, cut to the
// lit geometry when focusing, is turned into the shadow camera's space, and its bounds give the
// view size and the far clip.
void View::SetupDirLightShadowCamera(Camera* shadowCamera, Light* light, float nearSplit, float farSplit)
{
    Node* shadowCameraNode = shadowCamera->GetNode();
    Node* lightNode = light->GetNode();
    Node* cullCameraNode = cullCamera_->GetNode();
    float extrusionDistance = cullCamera_->GetFarClip();
    const FocusParameters& parameters = light->GetShadowFocus();

    // Far enough behind the view, against the light, to catch every caster in front of it.
    Vector3 position = (cullCameraNode ? cullCameraNode->GetWorldPosition() : Vector3::ZERO) -
                       extrusionDistance * lightNode->GetWorldDirection();
    shadowCameraNode->SetTransform(position, lightNode->GetWorldRotation());

    farSplit = Min(farSplit, cullCamera_->GetFarClip());
    if (parameters.focus_)
    {
        // Focusing narrows the split to the depths where the view has geometry: a split from 10 to
        // 50 with geometry from 20 to 35 is fitted to 20 to 35.
        nearSplit = Max(minZ_, nearSplit);
        farSplit = Min(maxZ_, farSplit);
    }

    Frustum splitFrustum = cullCamera_->GetSplitFrustum(nearSplit, farSplit);
    Polyhedron frustumVolume(splitFrustum);
    if (parameters.focus_)
    {
        BoundingBox litGeometriesBox;
        unsigned lightMask = light->GetLightMask();
        // Geometry outside the split's depths, or not lit by this light, receives no shadow from
        // this cascade and would only enlarge the box.
        for (Drawable* drawable : geometries_)
        {
            if (drawable->GetMinZ() <= farSplit && drawable->GetMaxZ() >= nearSplit &&
                (GetLightMask(drawable) & lightMask))
                litGeometriesBox.Merge(drawable->GetWorldBoundingBox());
        }
        if (litGeometriesBox.Defined())
        {
            frustumVolume.Clip(litGeometriesBox);
            // Clipping can leave nothing, for example when the box only touches the split in depth
            // but lies beside it. The whole split is used then, so that the bounds below stay
            // defined.
            if (frustumVolume.Empty())
                frustumVolume.Define(splitFrustum);
        }
    }

    // The camera had to be placed before this step, because its view matrix is what brings the
    // volume into light space.
    frustumVolume.Transform(shadowCamera->GetView());
    BoundingBox shadowBox;
    // The volume's own box is tighter but changes shape as the view turns; the box of a bounding
    // sphere wastes some of the map and is equally large in every direction.
    if (parameters.nonUniform_)
        shadowBox.Define(frustumVolume);
    else
        shadowBox.Define(Sphere(frustumVolume));

    shadowCamera->SetOrthographic(true);
    shadowCamera->SetAspectRatio(1.0f);
    shadowCamera->SetNearClip(0.0f);
    // The camera was pulled back by the view's far clip, so depths from 0 to the far side of the
    // box also take in casters between the light and the view.
    shadowCamera->SetFarClip(shadowBox.max_.z_);
    // An empty viewport skips the texel snap, which has to wait until the split's place in the
    // shadow map is known.
    QuantizeDirLightShadowCamera(shadowCamera, light, IntRect(0, 0, 0, 0), shadowBox);
}

// Runs twice for a split: SetupDirLightShadowCamera uses it to size and centre the camera, and
// FinalizeShadowCamera calls it again with the real viewport to snap the camera to texels.
void View::QuantizeDirLightShadowCamera(Camera* shadowCamera, Light* light, const IntRect& shadowViewport,
                                        const BoundingBox& viewBox)
{
    Node* shadowCameraNode = shadowCamera->GetNode();
    const FocusParameters& parameters = light->GetShadowFocus();
    int shadowMapWidth = shadowViewport.Width();

    Vector3 center = viewBox.Center();
    Vector2 viewSize(viewBox.max_.x_ - viewBox.min_.x_, viewBox.max_.y_ - viewBox.min_.y_);
    if (parameters.nonUniform_)
    {
        viewSize.x_ = QuantizeViewSize(viewSize.x_, parameters.quantize_, parameters.minView_);
        viewSize.y_ = QuantizeViewSize(viewSize.y_, parameters.quantize_, parameters.minView_);
    }
    else if (parameters.focus_)
    {
        // A uniform focused view stays square and takes the larger side. Without either option the
        // sphere's size is used as it is.
        float size = QuantizeViewSize(Max(viewSize.x_, viewSize.y_), parameters.quantize_, parameters.minView_);
        viewSize = Vector2(size, size);
    }

    shadowCamera->SetOrthoSize(viewSize);
    Quaternion rotation = shadowCameraNode->GetWorldRotation();
    // Only x and y move. The far clip was measured from the camera's present depth, so a shift
    // along z would put it in the wrong place.
    shadowCameraNode->Translate(rotation * Vector3(center.x_, center.y_, 0.0f), TS_WORLD);

    // Snap to whole texels (the two border texels unused); a map of three texels or fewer has nothing to snap to.
    if (shadowMapWidth > 3)
    {
        // FinalizeShadowCamera later zooms out by (width - 2) / width, which spreads the view size
        // over width - 2 texels. A view of 51.1 on a map of 1024 therefore has texels of 51.1 /
        // 1022 = 0.05.
        Vector2 texelSize(viewSize.x_ / (float)(shadowMapWidth - 2), viewSize.y_ / (float)(shadowMapWidth - 2));
        Vector3 viewPos = rotation.Inverse() * shadowCameraNode->GetWorldPosition();
        // The remainder is taken off in light space: at x = 3.17 with texels of 0.05 it is 0.02,
        // and the camera goes to 3.15. Static shadow edges then keep to the same texels while the
        // view moves.
        Vector3 snap(-fmodf(viewPos.x_, texelSize.x_), -fmodf(viewPos.y_, texelSize.y_), 0.0f);
        shadowCameraNode->Translate(rotation * snap, TS_WORLD);
    }
}

// Needs the split's viewport and, for a focused spot light, the caster box that
// ProcessShadowCasters fills, so it belongs after both. The border zoom comes last because it
// multiplies the zoom chosen by the spot focus.
void View::FinalizeShadowCamera(Camera* shadowCamera, Light* light, const IntRect& shadowViewport,
                                const BoundingBox& shadowCasterBox)
{
    const FocusParameters& parameters = light->GetShadowFocus();
    LightType type = light->GetLightType();
    int shadowMapWidth = shadowViewport.Width();

    if (type == LIGHT_DIRECTIONAL)
    {
        // The box is rebuilt around the camera's own axis, so its centre is 0 and the second
        // quantizing does not shift the camera before the snap.
        float halfHeight = shadowCamera->GetOrthoSize() * 0.5f;
        float halfWidth = shadowCamera->GetAspectRatio() * halfHeight;
        BoundingBox shadowBox(Vector3(-halfWidth, -halfHeight, 0.0f), Vector3(halfWidth, halfHeight, 0.0f));
        QuantizeDirLightShadowCamera(shadowCamera, light, shadowViewport, shadowBox);
    }

    if (type == LIGHT_SPOT && parameters.focus_)
    {
        // In projection space the frustum spans -1 to 1 around the light's axis, so the caster
        // edge furthest from the axis sets the half size needed. If that is 0.3 and the scaled
        // quantize is 0.125, it rounds up to 0.375 and, with a smaller minView, the zoom becomes 1
        // / 0.375 = 2.67. At 1 or more the whole cone is needed and the zoom stays.
        float viewSize = Max(Max(Abs(shadowCasterBox.min_.x_), Abs(shadowCasterBox.max_.x_)),
                             Max(Abs(shadowCasterBox.min_.y_), Abs(shadowCasterBox.max_.y_)));
        float orthoSize = shadowCamera->GetOrthoSize();
        float quantize = parameters.quantize_ / orthoSize;
        float minView = parameters.minView_ / orthoSize;
        viewSize = Max(ceilf(viewSize / quantize) * quantize, minView);
        if (viewSize < 1.0f)
            shadowCamera->SetZoom(1.0f / viewSize);
    }

    // Keep drawing out of the border texels (three for point lights, which sample across cube face seams); a map of
    // three texels or fewer has no inside to keep to.
    if (shadowCamera->GetZoom() >= 1.0f && shadowMapWidth > 3)
    {
        float border = type == LIGHT_POINT ? 3.0f : 2.0f;
        float width = (float)shadowMapWidth;
        // On a map 1024 texels wide a spot or directional camera is scaled by 1022 / 1024, which
        // frees one texel on each side.
        shadowCamera->SetZoom(shadowCamera->GetZoom() * ((width - border) / width));
    }
}

// Adds to the split's slice the candidates that cast shadows, share a mask bit with the light, lie
// within their distance limits and can throw a shadow into the view. It returns early without
// touching the slice if the view's part is flat.
void View::ProcessShadowCasters(LightQueryResult& query, const PODVector<Drawable*>& drawables, unsigned splitIndex)
{
    Light* light = query.light_;
    LightType type = light->GetLightType();
    unsigned lightMask = light->GetLightMask();
    Camera* shadowCamera = query.shadowCameras_[splitIndex];
    const Frustum& shadowCameraFrustum = shadowCamera->GetFrustum();
    const Matrix3x4& lightView = shadowCamera->GetView();
    const Matrix4& lightProj = shadowCamera->GetProjection();
    BoundingBox& casterBox = query.shadowCasterBox_[splitIndex];
    casterBox.Clear();

    float nearZ = minZ_;
    float farZ = maxZ_;
    if (type == LIGHT_DIRECTIONAL)
    {
        // A directional split shadows only its own depths, so its casters are tested against that
        // slice of the view instead of the whole.
        nearZ = Max(minZ_, query.shadowNearSplits_[splitIndex]);
        farZ = Min(maxZ_, query.shadowFarSplits_[splitIndex]);
    }
    Frustum lightViewFrustum = cullCamera_->GetSplitFrustum(nearZ, farZ).Transformed(lightView);
    BoundingBox lightViewFrustumBox(lightViewFrustum);
    // A frustum of no depth sees nothing.
    if (lightViewFrustum.vertices_[0] == lightViewFrustum.vertices_[4])
        return;

    bool focusedSpot = type == LIGHT_SPOT && light->GetShadowFocus().focus_;
    for (Drawable* drawable : drawables)
    {
        if (!drawable->GetCastShadows() || !(GetShadowMask(drawable) & lightMask))
            continue;
        // A point light's candidates lie all around it, so each cube face picks out its own. Spot
        // and directional candidates already come from a frustum query.
        if (type == LIGHT_POINT && shadowCameraFrustum.IsInsideFast(drawable->GetWorldBoundingBox()) == OUTSIDE)
            continue;
        // Not seen by any camera this frame: its distance is from an earlier frame.
        if (!drawable->IsInView(frame_, true))
            drawable->UpdateBatches(frame_);

        float drawDistance = drawable->GetDrawDistance();
        float limit = drawable->GetShadowDistance();
        // The smaller limit wins and 0 means none: a draw distance of 100 with a shadow distance
        // of 0 gives 100, 100 with 40 gives 40, and 0 with 40 gives 40.
        if (drawDistance > 0.0f && (limit <= 0.0f || drawDistance < limit))
            limit = drawDistance;
        if (limit > 0.0f && drawable->GetDistance() > limit)
            continue;

        BoundingBox lightViewBox = drawable->GetWorldBoundingBox().Transformed(lightView);
        if (IsShadowCasterVisible(drawable, lightViewBox, shadowCamera, lightView, lightViewFrustum,
                                  lightViewFrustumBox))
        {
            if (focusedSpot)
            {
                // Depth is flattened to 0 because the zoom in FinalizeShadowCamera looks only at x
                // and y.
                Rect projected = lightViewBox.Projected(lightProj);
                casterBox.Merge(BoundingBox(Vector3(projected.min_.x_, projected.min_.y_, 0.0f),
                                            Vector3(projected.max_.x_, projected.max_.y_, 0.0f)));
            }
            query.shadowCasters_.Push(drawable);
        }
    }
    query.shadowCasterEnd_[splitIndex] = query.shadowCasters_.Size();
}

// The box comes by value and is stretched along the light's path to cover the space the shadow
// sweeps. The caster counts if that space touches the view's frustum; both are in the shadow
// camera's space.
bool View::IsShadowCasterVisible(Drawable* drawable, BoundingBox lightViewBox, Camera* shadowCamera,
                                 const Matrix3x4& lightView, const Frustum& lightViewFrustum,
                                 const BoundingBox& lightViewFrustumBox)
{
    if (shadowCamera->IsOrthographic())
    {
        // Shadows reach away from the light to the far end of what the view sees.
        lightViewBox.max_.z_ = Max(lightViewBox.max_.z_, lightViewFrustumBox.max_.z_);
        return lightViewFrustum.IsInsideFast(lightViewBox) != OUTSIDE;
    }

    // The caster is itself in sight, so its shadow begins in view and the swept test is not
    // needed.
    if (drawable->IsInView(frame_, false))
        return true;

    // Out of view: extrude the box away from the light to the shadow camera's far clip and test the swept volume.
    Vector3 center = lightViewBox.Center();
    Vector3 direction = center.Normalized();
    float extrusionDistance = shadowCamera->GetFarClip();
    float casterDistance = Clamp(center.Length(), M_EPSILON, extrusionDistance);
    // Size grows in step with distance from the light: a box 2 wide at distance 5, with a far clip
    // of 20, has factor 4 and becomes 8 wide at the far end. The clamp above keeps the division
    // finite for a box centred on the light and the factor at 1 or more.
    float sizeFactor = extrusionDistance / casterDistance;
    Vector3 extrudedCenter = direction * extrusionDistance;
    Vector3 extrudedHalfSize = lightViewBox.Size() * sizeFactor * 0.5f;
    lightViewBox.Merge(BoundingBox(extrudedCenter - extrudedHalfSize, extrudedCenter + extrudedHalfSize));
    return lightViewFrustum.IsInsideFast(lightViewBox) != OUTSIDE;
}

// Gives a split's tile in the shadow map. The layout follows the split count set on the light, not
// the number of cameras in use, so a dropped cascade does not move the others.
IntRect View::GetShadowMapViewport(Light* light, unsigned splitIndex, const IntVector2& shadowMapSize)
{
    int width = shadowMapSize.x_;
    int height = shadowMapSize.y_;
    int column = (int)(splitIndex & 1u);
    switch (light ? light->GetLightType() : LIGHT_DIRECTIONAL)
    {
    case LIGHT_SPOT:
        return IntRect(0, 0, width, height);
    case LIGHT_POINT:
    {
        // Multiplying before dividing keeps the rows free of gaps when the height is no multiple
        // of 3: a height of 1000 gives 0 to 333, 333 to 666 and 666 to 1000.
        int row = (int)(splitIndex / 2);
        return IntRect(column * width / 2, row * height / 3, (column + 1) * width / 2, (row + 1) * height / 3);
    }
    case LIGHT_DIRECTIONAL:
    {
        if (!light)
            break;
        unsigned splits = light->GetNumShadowSplits();
        if (splits == 1)
            return IntRect(0, 0, width, height);
        int index = (int)splitIndex;
        if (splits == 2)
            return IntRect(index * width / 2, 0, (index + 1) * width / 2, height);
        // Three and four splits share this grid. On a 1024 by 1024 map split 2 has column 0 and
        // row 1, which gives (0, 512, 512, 1024).
        int row = (int)(splitIndex / 2);
        return IntRect(column * width / 2, row * height / 2, (column + 1) * width / 2, (row + 1) * height / 2);
    }
    }
    // A null light goes through the directional case and gets this empty rectangle.
    return IntRect::ZERO;
}

IntRect View::GetShadowMapViewport(Light* light, unsigned splitIndex, Texture2D* shadowMap)
{
    return GetShadowMapViewport(light, splitIndex,
                                shadowMap ? IntVector2(shadowMap->GetWidth(), shadowMap->GetHeight()) : IntVector2::ZERO);
}

// Drawable and zone must both admit the light, hence the AND: 0x7 and 0x6 give 0x6, so a light of
// mask 0x1 does not reach the drawable. The camera's zone stands in when it overrides or the
// drawable has none, and the default mask when there is no zone at all.
unsigned View::GetLightMask(Drawable* drawable)
{
    Zone* zone = cameraZoneOverride_ || !drawable->GetZone() ? cameraZone_ : drawable->GetZone();
    return drawable->GetLightMask() & (zone ? zone->GetLightMask() : DEFAULT_LIGHTMASK);
}

// Picks the zone as GetLightMask does. ProcessShadowCasters tests the result against the light's
// light mask.
unsigned View::GetShadowMask(Drawable* drawable)
{
    Zone* zone = cameraZoneOverride_ || !drawable->GetZone() ? cameraZone_ : drawable->GetZone();
    return drawable->GetShadowMask() & (zone ? zone->GetShadowMask() : DEFAULT_SHADOWMASK);
}

}
