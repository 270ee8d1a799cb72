// Cameras against GLM (projections in both depth conventions, views, screen points) and by their own rules (clamps,
// orthographic settings, screen rays, distances, LOD distances); lights' clamps, attributes validated after loading,
// shadow splits, sort values, world boxes, volume transforms, texture references and ray queries.

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Scene/Scene.h"

#include <gtest/gtest.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_projection.hpp>
#include <glm/ext/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <random>

using namespace Rudi3R;

namespace
{

// Compares the engine's camera with GLM and checks camera and light rules against worked values.
// The fixture builds a fresh context, log and scene with an octree for each test, and the tests
// add cameras and lights as components of new nodes. ExpectMatrix bridges the two matrix layouts
// for the GLM comparisons. Within a test the steps share one camera or light and change it as they
// go, so later expectations depend on the settings left by earlier ones.
void ExpectMatrix(const glm::mat4& expected, const Matrix4& got, const char* what)
{
    const float* m = got.Data();
    for (int row = 0; row < 4; ++row)
    {
        for (int col = 0; col < 4; ++col)
        {
            // GLM indexes by column first, while the engine's data is stored row by row, hence the
            // swapped indices.
            float want = expected[col][row];
            // The tolerance is absolute up to 1 and relative above it: an entry of 1000 may be off
            // by 0.01.
            EXPECT_NEAR(want, m[row * 4 + col], 1e-5f * Max(1.0f, std::fabs(want)))
                << what << " m[" << row << "][" << col << "]";
        }
    }
}

// Members are destroyed in reverse order of declaration, so the scene's reference goes before
// those to the log and the context it was made with.
class CameraLightTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context_ = new Context();
        log_ = new Log(context_);
        context_->RegisterSubsystem(log_);
        log_->SetQuiet(true);
        // The object types are registered before the scene is built, since CreateComponent makes
        // components through the context's factories.
        RegisterSceneLibrary(context_);
        Camera::RegisterObject(context_);
        Drawable::RegisterObject(context_);
        Light::RegisterObject(context_);
        Octree::RegisterObject(context_);
        scene_ = new Scene(context_);
        scene_->CreateComponent<Octree>();
    }

    SharedPtr<Context> context_;
    SharedPtr<Log> log_;
    SharedPtr<Scene> scene_;
};

TEST_F(CameraLightTest, ProjectionsAndViewsAgainstGLM)
{
    // Vertical field of view in degrees, width over height, and the clip distances, from narrow to
    // the widest allowed angle of 160.
    struct
    {
        float fov, aspect, nearClip, farClip;
    } cases[] = {{45, 1, 0.1f, 1000}, {90, 1, 1, 3}, {60, 1.7777778f, 0.5f, 200}, {10, 0.5f, 2, 20}, {160, 2, 0.01f, 5}};
    Camera* camera = scene_->CreateChild()->CreateComponent<Camera>();
    for (const auto& c : cases)
    {
        // The previous pass ended in orthographic mode, so perspective has to be restored first.
        camera->SetOrthographic(false);
        camera->SetFov(c.fov);
        camera->SetAspectRatio(c.aspect);
        camera->SetNearClip(c.nearClip);
        camera->SetFarClip(c.farClip);
        float fovy = glm::radians(c.fov);
        // True asks for depth from -1 to 1 (GLM's NO), false for 0 to 1 (ZO). Without an argument
        // the result must equal the first form.
        ExpectMatrix(glm::perspectiveLH_NO(fovy, c.aspect, c.nearClip, c.farClip), camera->GetProjection(true), "NO");
        ExpectMatrix(glm::perspectiveLH_ZO(fovy, c.aspect, c.nearClip, c.farClip), camera->GetProjection(false), "ZO");
        ExpectMatrix(glm::perspectiveLH_NO(fovy, c.aspect, c.nearClip, c.farClip), camera->GetProjection(), "cached");

        camera->SetOrthographic(true);
        // The vector is full width and height, 8 * aspect by 8, while GLM takes the edges, hence
        // the halves of 4 * aspect and 4. The near plane is 0 whatever near clip was set.
        camera->SetOrthoSize(Vector2(c.aspect * 8.0f, 8.0f));
        float halfW = 4.0f * c.aspect;
        ExpectMatrix(glm::orthoLH_NO(-halfW, halfW, -4.0f, 4.0f, 0.0f, c.farClip), camera->GetProjection(true), "ortho NO");
        ExpectMatrix(glm::orthoLH_ZO(-halfW, halfW, -4.0f, 4.0f, 0.0f, c.farClip), camera->GetProjection(false),
                     "ortho ZO");
    }

    // The view of a camera at a place looking at a point, and screen points, as GLM's look-at and project have them.
    camera->SetOrthographic(false);
    camera->SetFov(60.0f);
    camera->SetAspectRatio(1.5f);
    camera->SetNearClip(0.5f);
    camera->SetFarClip(100.0f);
    Node* node = camera->GetNode();
    node->SetPosition(Vector3(3, 2, -7));
    node->LookAt(Vector3(1, 0, 4));
    glm::mat4 view = glm::lookAtLH(glm::vec3(3, 2, -7), glm::vec3(1, 0, 4), glm::vec3(0, 1, 0));
    ExpectMatrix(view, camera->GetView().ToMatrix4(), "view");
    glm::mat4 projection = glm::perspectiveLH_NO(glm::radians(60.0f), 1.5f, 0.5f, 100.0f);
    for (const Vector3& point : {Vector3(1, 0, 4), Vector3(2, 3, 1), Vector3(-4, -2, 9), Vector3(0, 5, 20)})
    {
        // The unit viewport makes GLM return window coordinates from 0 to 1 with y growing
        // upwards. Screen points grow downwards, hence 1 - y below.
        glm::vec3 window = glm::project(glm::vec3(point.x_, point.y_, point.z_), view, projection,
                                        glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
        Vector2 screen = camera->WorldToScreenPoint(point);
        EXPECT_NEAR(window.x, screen.x_, 1e-5f);
        EXPECT_NEAR(1.0f - window.y, screen.y_, 1e-5f);
    }

    // The world frustum sorts random points as the clip test on GLM's matrices does (points within a hair of a
    // plane left out).
    const Frustum& frustum = camera->GetFrustum();
    glm::mat4 viewProjection = projection * view;
    // A fixed seed makes a failing point come up again on the next run.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> place(-60.0f, 60.0f);
    unsigned inside = 0, compared = 0;
    for (int i = 0; i < 10000; ++i)
    {
        // The added 40 moves z to the range -20 to 100, so that more of the points fall in front
        // of the camera, which stands at z = -7 and looks towards +Z.
        glm::vec4 clip = viewProjection * glm::vec4(place(random), place(random), place(random) + 40.0f, 1.0f);
        // A point is inside when x, y and z each lie between -w and w. The smallest of the three
        // gaps is positive inside and negative outside, also for points behind the camera, where w
        // is negative.
        float margin = std::min({clip.w - std::fabs(clip.x), clip.w - std::fabs(clip.y), clip.w - std::fabs(clip.z)});
        if (std::fabs(margin) < 1e-3f * std::fabs(clip.w) + 1e-4f)
            continue;
        // The world point was not kept, so it is recovered from clip space; dividing by w removes
        // the scale that rounding leaves in it.
        glm::vec4 world = glm::inverse(viewProjection) * clip;
        bool glmInside = margin > 0.0f;
        bool ours = frustum.IsInside(Vector3(world.x, world.y, world.z) / world.w) != OUTSIDE;
        EXPECT_EQ(glmInside, ours) << i;
        inside += glmInside;
        ++compared;
    }
    // Without these two counts the loop could pass with nearly all points outside or skipped.
    EXPECT_GT(inside, 500u);
    EXPECT_GT(compared, 9000u);
}

TEST_F(CameraLightTest, CameraRules)
{
    Camera* camera = scene_->CreateChild()->CreateComponent<Camera>();
    // A new camera's defaults, read before anything below changes them.
    EXPECT_EQ(0.1f, camera->GetNearClip());
    EXPECT_EQ(1000.0f, camera->GetFarClip());
    EXPECT_EQ(45.0f, camera->GetFov());
    EXPECT_EQ(20.0f, camera->GetOrthoSize());
    EXPECT_TRUE(camera->GetAutoAspectRatio());
    EXPECT_EQ(0xffffffffu, camera->GetViewMask());

    // Each row calls a setter with one value and expects the getter to return the limit: near and
    // far clip stop at 0.01, the field of view at 0 and 160, zoom and LOD bias at M_EPSILON.
    struct
    {
        void (Camera::*set)(float);
        float (Camera::*get)() const;
        float in, out;
    } clamps[] = {
        {&Camera::SetNearClip, &Camera::GetNearClip, 0.0f, 0.01f}, {&Camera::SetFarClip, &Camera::GetFarClip, 0.001f, 0.01f},
        {&Camera::SetFov, &Camera::GetFov, 200.0f, 160.0f},         {&Camera::SetFov, &Camera::GetFov, -5.0f, 0.0f},
        {&Camera::SetZoom, &Camera::GetZoom, 0.0f, M_EPSILON},      {&Camera::SetLodBias, &Camera::GetLodBias, -1.0f, M_EPSILON},
    };
    // A separate camera without a node takes the extreme values, so the one used in the rest of
    // the test keeps its defaults.
    SharedPtr<Camera> loose(new Camera(context_));
    for (const auto& c : clamps)
    {
        (loose.Get()->*c.set)(c.in);
        EXPECT_EQ(c.out, (loose.Get()->*c.get)()) << c.in;
    }

    // The mask renderer's camera: orthographic, flipped, sized by width and height.
    camera->SetOrthographic(true);
    // Width and height together set the aspect ratio, 640 / 480 = 1.3333, and so switch off the
    // automatic one.
    camera->SetOrthoSize(Vector2(640, 480));
    camera->SetFlipVertical(true);
    EXPECT_EQ(480.0f, camera->GetOrthoSize());
    EXPECT_FLOAT_EQ(1.3333334f, camera->GetAspectRatio());
    EXPECT_FALSE(camera->GetAutoAspectRatio());
    // In orthographic mode the near clip reads as 0, through the getter and the attribute alike.
    EXPECT_EQ(0.0f, camera->GetNearClip());
    EXPECT_EQ(Variant(0.0f), camera->GetAttribute("Near Clip"));
    EXPECT_LT(camera->GetProjection().m11_, 0.0f);
    // Writing back the 0 that an orthographic camera reports must not give a perspective camera a
    // near clip of 0: after the switch it reads 0.01.
    camera->SetAttribute("Near Clip", 0.0f);
    camera->SetOrthographic(false);
    EXPECT_EQ(0.01f, camera->GetNearClip());
    camera->SetFlipVertical(false);

    // At the origin looking along +Z.
    camera->SetNearClip(0.5f);
    // The middle of the screen gives a ray straight ahead, starting on the near plane at z = 0.5,
    // not at the camera.
    Ray ray = camera->GetScreenRay(0.5f, 0.5f);
    EXPECT_TRUE(ray.origin_.Equals(Vector3(0, 0, 0.5f)));
    EXPECT_TRUE(ray.direction_.Equals(Vector3(0, 0, 1)));
    EXPECT_TRUE(camera->ScreenToWorldPoint(Vector3(0.5f, 0.5f, 10)).Equals(Vector3(0, 0, 10)));
    // A depth of 0.1 lies before the near plane and is raised to its 0.5.
    EXPECT_TRUE(camera->ScreenToWorldPoint(Vector3(0.5f, 0.5f, 0.1f)).Equals(Vector3(0, 0, 0.5f)));
    EXPECT_EQ(Vector2(0.5f, 0.5f), camera->WorldToScreenPoint(Vector3(0, 0, 5)));
    // A point behind the camera can't be projected. Its signs choose a screen corner instead: left
    // of the camera gives x = 0, and below it gives y = 1.
    EXPECT_EQ(Vector2(0.0f, 1.0f), camera->WorldToScreenPoint(Vector3(-1, -1, -5)));
    EXPECT_EQ(5.0f, camera->GetDistance(Vector3(3, 4, 0)));
    EXPECT_EQ(25.0f, camera->GetDistanceSquared(Vector3(3, 4, 0)));
    // Distance over scale times bias: 10 / (2 * 1) = 5. With a bias of 0 the product, not the
    // bias, is raised to M_EPSILON, so the scale drops out of the next result.
    EXPECT_EQ(5.0f, camera->GetLodDistance(10.0f, 2.0f, 1.0f));
    EXPECT_EQ(10.0f / M_EPSILON, camera->GetLodDistance(10.0f, 2.0f, 0.0f));
    camera->SetOrthographic(true);
    // An orthographic camera measures depth along its view direction, and this point has z = 0.
    // The perspective distance was the 3-4-5 triangle's 5.
    EXPECT_EQ(0.0f, camera->GetDistance(Vector3(3, 4, 0)));
    camera->SetOrthographic(false);

    // An invalid projection falls back to the node's position and direction.
    camera->SetFarClip(0.01f);
    camera->SetNearClip(5.0f);
    EXPECT_FALSE(camera->IsProjectionValid());
    // The position is off centre on purpose: the fallback ray must ignore it.
    ray = camera->GetScreenRay(0.2f, 0.9f);
    EXPECT_EQ(Vector3::ZERO, ray.origin_);
    EXPECT_EQ(Vector3::FORWARD, ray.direction_);

    Quaternion turned(0.0f, 30.0f, 0.0f);
    // FC_DIRECTION hands back the rotation passed in, while FC_ROTATE_XYZ replaces it with the
    // camera node's own. That node was not turned, so the two answers differ.
    EXPECT_EQ(turned, camera->GetFaceCameraRotation(Vector3::ONE, turned, FC_DIRECTION));
    EXPECT_EQ(camera->GetNode()->GetWorldRotation(), camera->GetFaceCameraRotation(Vector3::ONE, turned, FC_ROTATE_XYZ));
}

TEST_F(CameraLightTest, LightSettingsAndLoadedRecords)
{
    Light* light = scene_->CreateChild()->CreateComponent<Light>();
    light->SetColor(Color(0.2f, 0.4f, 0.6f, 0.5f));
    // The alpha of 0.5 is discarded: a light's colour is kept with alpha 1.
    EXPECT_EQ(1.0f, light->GetColor().a_);
    EXPECT_EQ(1.0f, light->GetAttribute("Color").GetColor().a_);

    // Same scheme as the camera's table. Note the upper limits: shadow resolution 1, near/far
    // ratio 0.5 and shadow intensity 1.
    struct
    {
        void (Light::*set)(float);
        float (Light::*get)() const;
        float in, out;
    } clamps[] = {
        {&Light::SetFov, &Light::GetFov, 200.0f, 160.0f},
        {&Light::SetFov, &Light::GetFov, -5.0f, 0.0f},
        {&Light::SetAspectRatio, &Light::GetAspectRatio, 0.0f, M_EPSILON},
        {&Light::SetShadowResolution, &Light::GetShadowResolution, 0.1f, 0.125f},
        {&Light::SetShadowResolution, &Light::GetShadowResolution, 3.0f, 1.0f},
        {&Light::SetShadowNearFarRatio, &Light::GetShadowNearFarRatio, 0.7f, 0.5f},
        {&Light::SetRange, &Light::GetRange, -3.0f, 0.0f},
        {&Light::SetShadowIntensity, &Light::GetShadowIntensity, 2.0f, 1.0f},
    };
    for (const auto& c : clamps)
    {
        (light->*c.set)(c.in);
        EXPECT_EQ(c.out, (light->*c.get)()) << c.in;
    }

    // Loaded values: the shadow records are validated, the near/far ratio is kept as loaded.
    struct
    {
        const char* name;
        float in, out;
        float (*read)(const Light*);
    } loads[] = {
        {"CSM Fade Start", 2.0f, 1.0f, [](const Light* l) { return l->GetShadowCascade().fadeStart_; }},
        {"CSM Fade Start", 0.0f, 0.000001f, [](const Light* l) { return l->GetShadowCascade().fadeStart_; }},
        {"View Size Minimum", 0.5f, 1.0f, [](const Light* l) { return l->GetShadowFocus().minView_; }},
        {"Depth Slope Bias", 20.0f, 16.0f, [](const Light* l) { return l->GetShadowBias().slopeScaledBias_; }},
        {"Near/Farclip Ratio", 0.7f, 0.7f, [](const Light* l) { return l->GetShadowNearFarRatio(); }},
    };
    for (const auto& c : loads)
    {
        EXPECT_TRUE(light->SetAttribute(c.name, c.in));
        EXPECT_EQ(c.out, c.read(light)) << c.name << " " << c.in;
    }

    // Counting ends at the first split that is not greater than the one before. In (10, 5, 20, 30)
    // the 5 ends it at once, so the 20 and 30 don't count; an equal split, as in (10, 20, 20, 30),
    // ends it too.
    struct
    {
        Vector4 splits;
        unsigned count;
    } splitCases[] = {{Vector4(10, 5, 20, 30), 1}, {Vector4(10, 20, 20, 30), 2}, {Vector4(10, 20, 30, 30), 3},
                      {Vector4(10, 20, 30, 40), 4}};
    for (const auto& c : splitCases)
    {
        light->SetAttribute("CSM Splits", c.splits);
        EXPECT_EQ(c.count, light->GetNumShadowSplits());
    }

    // With no texture set, the reference still carries a type, and that follows the light type: a
    // cube for the point light, 2D for the spot light.
    EXPECT_EQ(StringHash("TextureCube"), light->GetShapeTextureAttr().type_);
    light->SetLightType(LIGHT_SPOT);
    EXPECT_EQ(Texture2D::GetTypeStatic(), light->GetShapeTextureAttr().type_);
    // Without a cache a reference gives no texture.
    light->SetRampTextureAttr(ResourceRef(Texture2D::GetTypeStatic(), "Textures/Ramp.png"));
    EXPECT_EQ(nullptr, light->GetRampTexture());
}

TEST_F(CameraLightTest, LightBoundsSortValuesAndRays)
{
    Node* node = scene_->CreateChild();
    node->SetPosition(Vector3(1, 2, 3));
    node->SetRotation(Quaternion(30.0f, 40.0f, 50.0f));
    node->SetScale(Vector3(2, 3, 4));
    Light* light = node->CreateComponent<Light>();
    light->SetRange(5.0f);
    // A point light ignores rotation and scale.
    EXPECT_EQ(BoundingBox(Vector3(-4, -3, -2), Vector3(6, 7, 8)), light->GetWorldBoundingBox());
    Camera* camera = scene_->CreateChild()->CreateComponent<Camera>();
    const Matrix3x4& volume = light->GetVolumeTransform(camera);
    // The range of 5 is the scale on each axis, and the node's rotation and scale are absent.
    EXPECT_EQ(Matrix3x4(Vector3(1, 2, 3), Quaternion::IDENTITY, Vector3(5, 5, 5)), volume);

    light->SetLightType(LIGHT_DIRECTIONAL);
    // A directional light reaches everywhere, so its box spans the largest values.
    EXPECT_EQ(BoundingBox(-M_LARGE_VALUE, M_LARGE_VALUE), light->GetWorldBoundingBox());
    light->SetBrightness(-1.0f);
    // Distance has no influence on a directional light: near or far, the value is the same -100.
    for (float distance : {0.0f, 5.0f, 1000.0f})
    {
        light->SetIntensitySortValue(distance);
        EXPECT_FLOAT_EQ(-100.0f, light->GetSortValue());
    }
    PODVector<RayQueryResult> hits;
    for (RayQueryLevel level : {RAY_AABB, RAY_OBB, RAY_TRIANGLE})
    {
        RayOctreeQuery query(hits, Ray(Vector3(1, 2, -10), Vector3::FORWARD), level);
        light->ProcessRayQuery(query, hits);
        EXPECT_TRUE(hits.Empty());
    }

    light->SetLightType(LIGHT_POINT);
    light->SetBrightness(1.0f);
    light->SetColor(Color::BLACK);
    light->SetIntensitySortValue(0.001f);
    // The distance of 0.001 is raised to 0.01, and a black light leaves nothing but M_EPSILON to
    // divide by, so the result is large but finite.
    EXPECT_FLOAT_EQ(0.01f / M_EPSILON, light->GetSortValue());
    light->SetColor(Color::WHITE);
    // Farther boxes get larger values; a box beyond the range the largest.
    float last = -1.0f;
    // The light is at z = 3, so the nearest faces are 0, 2, 3.5 and 17 away; the last is beyond
    // the range of 5.
    for (float z : {3.0f, 5.0f, 6.5f, 20.0f})
    {
        light->SetIntensitySortValue(BoundingBox(Vector3(0.5f, 1.5f, z), Vector3(1.5f, 2.5f, z + 1)));
        EXPECT_GT(light->GetSortValue(), last);
        last = light->GetSortValue();
    }
    // White sums to 3, the attenuation beyond the range is held at M_EPSILON, and one more
    // M_EPSILON keeps the divisor above 0.
    EXPECT_FLOAT_EQ(1.0f / (3.0f * M_EPSILON + M_EPSILON), last);

    // A point light answers triangle-level rays with its sphere.
    RayOctreeQuery sphere(hits, Ray(Vector3(1, 2, -10), Vector3::FORWARD), RAY_TRIANGLE);
    light->ProcessRayQuery(sphere, hits);
    ASSERT_EQ(1u, hits.Size());
    // The sphere around z = 3 with radius 5 begins at z = -2, which is 8 from the ray's start at z
    // = -10.
    EXPECT_FLOAT_EQ(8.0f, hits[0].distance_);
    EXPECT_EQ(M_MAX_UNSIGNED, hits[0].subObject_);
    hits.Clear();
    RayOctreeQuery uv(hits, Ray(Vector3(1, 2, -10), Vector3::FORWARD), RAY_TRIANGLE_UV);
    light->ProcessRayQuery(uv, hits);
    // A sphere has no texture coordinates to report, so the UV level gives no hit.
    EXPECT_TRUE(hits.Empty());

    // A type outside the three, as a file may carry it: nothing is computed, nothing breaks.
    EXPECT_EQ(BoundingBox(Vector3(-4, -3, -2), Vector3(6, 7, 8)), light->GetWorldBoundingBox());
    light->SetAttribute("Light Type", 7);
    EXPECT_EQ(7, (int)light->GetLightType());
    light->SetRange(3.0f);
    BoundingBox kept = light->GetWorldBoundingBox();
    // A range of 3 would give (-2, -1, 0) to (4, 5, 6) for a point light, so the old box shows
    // that nothing was recomputed.
    EXPECT_EQ(BoundingBox(Vector3(-4, -3, -2), Vector3(6, 7, 8)), kept);
    float sortValue = light->GetSortValue();
    light->SetIntensitySortValue(kept);
    EXPECT_EQ(sortValue, light->GetSortValue());
    hits.Clear();
    // The same query gave a hit at distance 8 while the type was LIGHT_POINT.
    light->ProcessRayQuery(sphere, hits);
    EXPECT_TRUE(hits.Empty());
    EXPECT_EQ(volume, light->GetVolumeTransform(camera));

    // Without a node the volume stays as it was and the identity comes back.
    SharedPtr<Light> loose(new Light(context_));
    EXPECT_EQ(Matrix3x4::IDENTITY, loose->GetVolumeTransform(camera));
}

}
