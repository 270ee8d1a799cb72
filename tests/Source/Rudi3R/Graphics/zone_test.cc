// Zones: defaults, setters against attributes, the attribute list, the inclusive inside test on a turned and scaled
// node, the ambient gradient with its priorities and cache, and the clearing of drawables' zones on dirty marking.

#include "octree_stand_ins.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/Scene/Scene.h"

#include <gtest/gtest.h>

using namespace Rudi3R;

namespace
{

class ZoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context_ = new Context();
        RegisterSceneLibrary(context_);
        Drawable::RegisterObject(context_);
        Octree::RegisterObject(context_);
        Zone::RegisterObject(context_);
        BoxDrawable::RegisterObject(context_);
        scene_ = new Scene(context_);
        octree_ = scene_->CreateComponent<Octree>();
    }

    Zone* AddZone(const Vector3& position, const BoundingBox& box, int priority, const Color& ambient)
    {
        Zone* zone = scene_->CreateChild()->CreateComponent<Zone>();
        zone->GetNode()->SetPosition(position);
        zone->SetBoundingBox(box);
        zone->SetPriority(priority);
        zone->SetAmbientColor(ambient);
        return zone;
    }

    void Update()
    {
        FrameInfo frame;
        octree_->Update(frame);
    }

    SharedPtr<Context> context_;
    SharedPtr<Scene> scene_;
    Octree* octree_ = nullptr;
};

TEST_F(ZoneTest, DefaultsSettersAndAttributes)
{
    SharedPtr<Zone> zone(new Zone(context_));
    EXPECT_EQ(Color(0.1f, 0.1f, 0.1f, 1.0f), zone->GetAmbientColor());
    EXPECT_EQ(Color(0.0f, 0.0f, 0.0f, 1.0f), zone->GetFogColor());
    EXPECT_EQ(250.0f, zone->GetFogStart());
    EXPECT_EQ(1000.0f, zone->GetFogEnd());
    EXPECT_EQ(0.0f, zone->GetFogHeight());
    EXPECT_EQ(0.5f, zone->GetFogHeightScale());
    EXPECT_EQ(0, zone->GetPriority());
    EXPECT_EQ(BoundingBox(Vector3(-10, -10, -10), Vector3(10, 10, 10)), zone->GetBoundingBox());
    EXPECT_EQ(DRAWABLE_ZONE, zone->GetDrawableFlags());
    EXPECT_EQ(StringHash("TextureCube"), zone->GetZoneTextureAttr().type_);

    // Setters clamp the fog distances; the attributes store what they are given.
    zone->SetFogStart(-5.0f);
    zone->SetFogEnd(-1.0f);
    EXPECT_EQ(0.0f, zone->GetFogStart());
    EXPECT_EQ(0.0f, zone->GetFogEnd());
    zone->SetAttribute("Fog Start", -5.0f);
    EXPECT_EQ(-5.0f, zone->GetFogStart());

    const char* names[] = {"Is Enabled", "Bounding Box Min", "Bounding Box Max", "Ambient Color", "Fog Color",
                           "Fog Start", "Fog End", "Fog Height", "Fog Height Scale", "Height Fog Mode",
                           "Override Mode", "Ambient Gradient", "Priority", "Zone Texture", "Light Mask",
                           "Shadow Mask", "Zone Mask"};
    const Vector<AttributeInfo>* attributes = zone->GetAttributes();
    ASSERT_NE(nullptr, attributes);
    ASSERT_EQ(17u, attributes->Size());
    for (unsigned i = 0; i < 17; ++i)
    {
        EXPECT_STREQ(names[i], (*attributes)[i].name_.CString());
        EXPECT_EQ(AM_DEFAULT, (*attributes)[i].mode_) << names[i];
    }
    const auto& categories = context_->GetObjectCategories();
    ASSERT_TRUE(categories.Contains("Scene"));
    EXPECT_TRUE(categories["Scene"]->Contains(Zone::GetTypeStatic()));

    // The mask's setup: created by type, reset, then the huge box and the far fog.
    Zone* maskZone = static_cast<Zone*>(scene_->CreateChild("Zone")->CreateComponent(Zone::GetTypeStatic()));
    maskZone->ResetToDefault();
    maskZone->SetBoundingBox(BoundingBox(Vector3(-100000, -100000, -100000), Vector3(100000, 100000, 100000)));
    maskZone->SetFogStart(100000.0f);
    maskZone->SetFogEnd(100000.0f);
    EXPECT_EQ(100000.0f, maskZone->GetAttribute("Bounding Box Max").GetVector3().x_);
    EXPECT_EQ(100000.0f, maskZone->GetAttribute("Fog Start").GetFloat());
    EXPECT_EQ(100000.0f, maskZone->GetAttribute("Fog End").GetFloat());
}

TEST_F(ZoneTest, InsideIsInclusiveInTheTurnedBox)
{
    Zone* zone = AddZone(Vector3(100, 0, 0), BoundingBox(Vector3(-1, -2, -3), Vector3(1, 2, 3)), 0, Color::WHITE);
    zone->GetNode()->SetRotation(Quaternion(90.0f, Vector3::UP));
    zone->GetNode()->SetScale(2.0f);
    // Local (x, y, z) lands at world (100 + 2z, 2y, -2x).
    struct
    {
        Vector3 point;
        bool inside;
    } cases[] = {{Vector3(100, 0, 0), true},    {Vector3(106, 0, 0), true},  {Vector3(106.01f, 0, 0), false},
                 {Vector3(97, 4, 1), true},     {Vector3(100, 4.01f, 0), false}, {Vector3(100, 0, -2), true},
                 {Vector3(100, 0, -2.01f), false}, {Vector3(102, 0, 6), false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.inside, zone->IsInside(c.point)) << c.point.ToString().CString();

    // Without a node the box is taken as it stands.
    SharedPtr<Zone> loose(new Zone(context_));
    EXPECT_TRUE(loose->IsInside(Vector3(10, -10, 10)));
    EXPECT_FALSE(loose->IsInside(Vector3(10.01f, 0, 0)));
}

TEST_F(ZoneTest, AmbientGradientTakesTheNeighboursAtTheEnds)
{
    // The gradient zone spans z -10..10; its start point (0, 0, -10) and end point (0, 0, 10).
    Zone* zone = AddZone(Vector3::ZERO, BoundingBox(Vector3(-5, -5, -10), Vector3(5, 5, 10)), 5, Color::GRAY);
    Zone* low = AddZone(Vector3(0, 0, -15), BoundingBox(Vector3(-5, -5, -5), Vector3(5, 5, 5)), 1, Color::RED);
    Zone* lower = AddZone(Vector3(0, 0, -20), BoundingBox(Vector3(-5, -5, -10), Vector3(5, 5, 10)), 0, Color::BLUE);
    Zone* highA = AddZone(Vector3(0, 0, 12), BoundingBox(Vector3(-3, -3, -3), Vector3(3, 3, 3)), 2, Color::GREEN);
    Zone* highB = AddZone(Vector3(0, 0, 14), BoundingBox(Vector3(-4, -4, -4), Vector3(4, 4, 4)), 2, Color::YELLOW);
    Update();

    // Off: the ambient colour at both ends.
    EXPECT_EQ(Color::GRAY, zone->GetAmbientStartColor());
    EXPECT_EQ(Color::GRAY, zone->GetAmbientEndColor());

    zone->SetAmbientGradient(true);
    // The higher priority wins at the start (the face z = -10 counts); at the end two zones of equal priority hold
    // the point, and the first one the octree returns wins.
    EXPECT_EQ(Color::RED, zone->GetAmbientStartColor());
    PODVector<Drawable*> found;
    PointOctreeQuery query(found, Vector3(0, 0, 10), DRAWABLE_ZONE);
    octree_->GetDrawables(query);
    Zone* first = nullptr;
    for (Drawable* drawable : found)
    {
        if (drawable == highA || drawable == highB)
        {
            first = static_cast<Zone*>(drawable);
            break;
        }
    }
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first->GetAmbientColor(), zone->GetAmbientEndColor());

    // Colour changes do not refresh the cache; the neighbour's priority through its attribute does.
    low->SetAmbientColor(Color::CYAN);
    EXPECT_EQ(Color::RED, zone->GetAmbientStartColor());
    low->SetAttribute("Priority", -1);
    EXPECT_EQ(Color::BLUE, zone->GetAmbientStartColor());
    // Removing the neighbour that supplied a colour refreshes it too.
    lower->Remove();
    EXPECT_EQ(Color::CYAN, zone->GetAmbientStartColor());
    (void)highA;
    (void)highB;
}

TEST_F(ZoneTest, LoneZoneGradientIsItsOwnColour)
{
    Zone* zone = AddZone(Vector3::ZERO, BoundingBox(Vector3(-5, -5, -5), Vector3(5, 5, 5)), 0, Color::RED);
    zone->SetAmbientGradient(true);
    // No other zone holds either end: its own colour at both ends, kept while the cache stands.
    EXPECT_EQ(Color::RED, zone->GetAmbientStartColor());
    EXPECT_EQ(Color::RED, zone->GetAmbientEndColor());
    zone->SetAmbientColor(Color::BLUE);
    EXPECT_EQ(Color::RED, zone->GetAmbientStartColor());
    SharedPtr<Zone> loose(new Zone(context_));
    loose->SetAmbientGradient(true);
    EXPECT_EQ(loose->GetAmbientColor(), loose->GetAmbientEndColor());
}

TEST_F(ZoneTest, DirtyMarkingClearsTheZonesOfDrawablesInTheOldBox)
{
    Zone* zone = AddZone(Vector3::ZERO, BoundingBox(Vector3(-5, -5, -5), Vector3(5, 5, 5)), 0, Color::RED);
    BoxDrawable* inside = scene_->CreateChild()->CreateComponent<BoxDrawable>();
    inside->SetBox(BoundingBox(Vector3(4, 4, 4), Vector3(6, 6, 6)));
    BoxDrawable* outside = scene_->CreateChild()->CreateComponent<BoxDrawable>();
    outside->SetBox(BoundingBox(Vector3(50, 50, 50), Vector3(60, 60, 60)));
    Update();
    inside->SetZone(zone);
    outside->SetZone(zone);

    zone->SetPriority(3);
    EXPECT_EQ(zone, inside->GetZone());
    zone->SetAttribute("Priority", 4);
    EXPECT_EQ(nullptr, inside->GetZone());
    EXPECT_FALSE(inside->IsZoneDirty());
    EXPECT_EQ(zone, outside->GetZone());

    // Moving the zone away clears the drawables of the box it left, not of the one it enters.
    inside->SetZone(zone);
    zone->GetNode()->SetPosition(Vector3(55, 55, 55));
    EXPECT_EQ(nullptr, inside->GetZone());
    EXPECT_EQ(zone, outside->GetZone());
    zone->GetNode()->SetPosition(Vector3(200, 0, 0));
    EXPECT_EQ(nullptr, outside->GetZone());

    // Leaving the octree clears the drawables in the last box.
    Update();
    outside->GetNode()->SetPosition(Vector3(145, -55, -55));
    Update();
    outside->SetZone(zone);
    zone->Remove();
    EXPECT_EQ(nullptr, outside->GetZone());
}

TEST_F(ZoneTest, MarkingClearsOnlyTheRecordedBox)
{
    Zone* other = AddZone(Vector3::ZERO, BoundingBox(Vector3(-5, -5, -5), Vector3(5, 5, 5)), 0, Color::RED);
    BoxDrawable* drawable = scene_->CreateChild()->CreateComponent<BoxDrawable>();
    drawable->SetBox(BoundingBox(Vector3(-1, -1, -1), Vector3(1, 1, 1)));
    Update();
    drawable->SetZone(other);

    // Created far away (its first marking, before it has a last box, only records one), then moved over the
    // drawable: the move clears the box it left; the drawable loses its zone at the next marking.
    Node* node = scene_->CreateChild();
    node->SetPosition(Vector3(500, 500, 500));
    Zone* fresh = node->CreateComponent<Zone>();
    node->SetPosition(Vector3::ZERO);
    EXPECT_EQ(other, drawable->GetZone());
    fresh->SetAttribute("Bounding Box Max", Vector3(2, 2, 2));
    EXPECT_EQ(nullptr, drawable->GetZone());
}

TEST_F(ZoneTest, RendererOwnsADefaultZone)
{
    SharedPtr<Renderer> renderer(new Renderer(context_));
    Zone* zone = renderer->GetDefaultZone();
    ASSERT_NE(nullptr, zone);
    EXPECT_EQ(nullptr, zone->GetNode());
    EXPECT_EQ(Color(0.1f, 0.1f, 0.1f, 1.0f), zone->GetAmbientColor());
    // The mask's setup of it: far fog and no ambient light.
    zone->SetFogStart(100000.0f);
    zone->SetFogEnd(100000.0f);
    zone->SetAmbientColor(Color(0, 0, 0, 0));
    EXPECT_EQ(100000.0f, zone->GetFogEnd());
    EXPECT_EQ(Color(0, 0, 0, 0), zone->GetAmbientStartColor());
    EXPECT_TRUE(zone->IsInside(Vector3(10, 10, 10)));
}

TEST_F(ZoneTest, LightScissorIsTheProjectedBoxCachedPerLightAndCamera)
{
    Camera::RegisterObject(context_);
    Light::RegisterObject(context_);
    SharedPtr<Renderer> renderer(new Renderer(context_));
    Node* eye = scene_->CreateChild();
    eye->SetPosition(Vector3(1, 2, -20));
    eye->SetRotation(Quaternion(10.0f, Vector3::UP));
    Camera* camera = eye->CreateComponent<Camera>();
    camera->SetFov(60.0f);
    camera->SetAspectRatio(1.5f);
    Camera* other = scene_->CreateChild()->CreateComponent<Camera>();
    Light* light = scene_->CreateChild()->CreateComponent<Light>();
    light->SetLightType(LIGHT_POINT);
    light->SetRange(4.0f);
    // One in front of the camera, one reaching behind it: its view-space depth is raised to the near limit.
    for (Vector3 position : {Vector3(3, 1, 0), Vector3(0, 2, -21)})
    {
        light->GetNode()->SetPosition(position);
        renderer->PrepareViewRender();
        const BoundingBox& world = light->GetWorldBoundingBox();
        const Matrix3x4& view = camera->GetView();
        BoundingBox viewBox;
        for (int i = 0; i < 8; ++i)
            viewBox.Merge(view * Vector3(i & 1 ? world.max_.x_ : world.min_.x_, i & 2 ? world.max_.y_ : world.min_.y_,
                                         i & 4 ? world.max_.z_ : world.min_.z_));
        viewBox.min_.z_ = Max(viewBox.min_.z_, 0.01f);
        viewBox.max_.z_ = Max(viewBox.max_.z_, 0.01f);
        const float* m = camera->GetProjection().Data();
        Rect expected;
        for (int i = 0; i < 8; ++i)
        {
            float v[3] = {i & 1 ? viewBox.max_.x_ : viewBox.min_.x_, i & 2 ? viewBox.max_.y_ : viewBox.min_.y_,
                          i & 4 ? viewBox.max_.z_ : viewBox.min_.z_};
            float out[4];
            for (int r = 0; r < 4; ++r)
                out[r] = m[r * 4] * v[0] + m[r * 4 + 1] * v[1] + m[r * 4 + 2] * v[2] + m[r * 4 + 3];
            expected.Merge(Vector2(out[0] / out[3], out[1] / out[3]));
        }
        const Rect& got = renderer->GetLightScissor(light, camera);
        EXPECT_NEAR(expected.min_.x_, got.min_.x_, 1e-4f * Max(1.0f, fabsf(expected.min_.x_)));
        EXPECT_NEAR(expected.min_.y_, got.min_.y_, 1e-4f * Max(1.0f, fabsf(expected.min_.y_)));
        EXPECT_NEAR(expected.max_.x_, got.max_.x_, 1e-4f * Max(1.0f, fabsf(expected.max_.x_)));
        EXPECT_NEAR(expected.max_.y_, got.max_.y_, 1e-4f * Max(1.0f, fabsf(expected.max_.y_)));
    }

    // Kept per (light, camera) until the next view: a moved light keeps its rectangle, another camera gets its own.
    Rect first = renderer->GetLightScissor(light, camera);
    light->GetNode()->SetPosition(Vector3(-3, 0, 5));
    EXPECT_EQ(first, renderer->GetLightScissor(light, camera));
    EXPECT_NE(first, renderer->GetLightScissor(light, other));
    renderer->PrepareViewRender();
    EXPECT_NE(first, renderer->GetLightScissor(light, camera));
    EXPECT_EQ(Rect::FULL, renderer->GetLightScissor(nullptr, camera));
    // Without a device there is nothing to scissor; the call is harmless.
    renderer->OptimizeLightByScissor(light, camera);
}

}
