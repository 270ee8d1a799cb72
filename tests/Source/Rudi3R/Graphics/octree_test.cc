// Drawables in the octree: defaults and setters, membership through scene and enabling, the fit and root rules, cell
// creation and pruning, the per-frame update with a drawable leaving while the update runs, re-filing, resizing,
// manual drawables, ray queries, the per-view marks and the light limits. Runs without GL.

#include "octree_stand_ins.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

/// Counts a scene's "SceneDrawableUpdateFinished" and keeps the last time step.
class UpdateFinished : public Object
{
    RUDI3R_OBJECT(UpdateFinished, Object)

public:
    // Subscribes to the given scene as the sender, so the count belongs to that scene's octree
    // alone.
    UpdateFinished(Context* context, Scene* scene) : Object(context)
    {
        SubscribeToEvent(scene, E_SCENEDRAWABLEUPDATEFINISHED, RUDI3R_HANDLER(UpdateFinished, Handle));
    }
    void Handle(StringHash, VariantMap& data)
    {
        ++count_;
        timeStep_ = data[SceneDrawableUpdateFinished::P_TIMESTEP].GetFloat();
    }
    unsigned count_ = 0;
    float timeStep_ = 0.0f;
};

// Builds a scene with one octree by hand, with no engine or window. AddBox files drawables, Frame
// runs the octree's update when a test asks for it, and CheckCell walks the resulting tree.
// Nothing is updated between those calls, so a test can look at the state before and after a
// queued change.
class OctreeTest : public ::testing::Test
{
protected:
    // The order matters: types are registered before the scene and its components are created from
    // them, and Drawable before BoxDrawable, which copies Drawable's attributes.
    void SetUp() override
    {
        context_ = new Context();
        log_ = new Log(context_);
        context_->RegisterSubsystem(log_);
        log_->SetQuiet(true);
        log_->SetTimeStamp(false);
        context_->RegisterSubsystem(new WorkQueue(context_));
        RegisterSceneLibrary(context_);
        Drawable::RegisterObject(context_);
        Octree::RegisterObject(context_);
        Camera::RegisterObject(context_);
        Light::RegisterObject(context_);
        BoxDrawable::RegisterObject(context_);
        // Hears only what is logged from here on, so the lines of the setup above are not in it.
        log_lines_ = new LogLines(context_);
        scene_ = new Scene(context_);
        octree_ = scene_->CreateComponent<Octree>();
    }

    // Gives a drawable whose world box is the box shifted by the position. The returned pointer is
    // not an owner: the tree of nodes keeps the drawable alive, and it goes when its node is
    // removed, unless the test holds the node itself.
    BoxDrawable* AddBox(const Vector3& position, const BoundingBox& box, Node* parent = nullptr)
    {
        // Built outside the scene, so that it is filed with its box.
        SharedPtr<Node> node(new Node(context_));
        node->SetPosition(position);
        BoxDrawable* drawable = node->CreateComponent<BoxDrawable>();
        drawable->SetBox(box);
        (parent ? parent : scene_.Get())->AddChild(node);
        return drawable;
    }

    // Moves and SetOccludee only queue a drawable, so a test must call this before it looks at the
    // new cell. Joining, leaving and disabling take effect without it.
    void Frame(float timeStep = 0.1f)
    {
        FrameInfo frame;
        frame.timeStep_ = timeStep;
        octree_->Update(frame);
    }

    /// Every cell below the root holds something, counts add up, and drawables sit where their pointer says.
    unsigned CheckCell(const Octant* cell)
    {
        // Starts from the cell's own drawables and adds what each child returns, so the stored
        // count of a cell has to cover its whole subtree, not just its own list.
        unsigned total = cell->GetDrawables().Size();
        for (Drawable* drawable : cell->GetDrawables())
            EXPECT_EQ(cell, drawable->GetOctant());
        for (unsigned i = 0; i < NUM_OCTANTS; ++i)
        {
            if (const Octant* child = cell->GetChild(i))
            {
                EXPECT_GT(child->GetNumDrawables(), 0u);
                EXPECT_EQ(cell->GetLevel() + 1, child->GetLevel());
                total += CheckCell(child);
            }
        }
        EXPECT_EQ(total, cell->GetNumDrawables());
        return total;
    }

    // Looking one step down is enough to tell whether the tree is pruned, since a deeper cell can
    // only hang from a direct child.
    bool HasChildren(const Octant* cell) const
    {
        for (unsigned i = 0; i < NUM_OCTANTS; ++i)
            if (cell->GetChild(i))
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so the listener and the scene let go before the log
    // and the context they were made with.
    SharedPtr<Context> context_;
    SharedPtr<Log> log_;
    SharedPtr<Scene> scene_;
    Octree* octree_ = nullptr;
    SharedPtr<LogLines> log_lines_;
};

TEST_F(OctreeTest, DrawableDefaultsAndSetters)
{
    // Has no node, so it has no octree to join and shows the bare defaults.
    SharedPtr<BoxDrawable> drawable(new BoxDrawable(context_));
    EXPECT_EQ(Vector3::ZERO, drawable->GetBoundingBox().Size());
    EXPECT_TRUE(drawable->IsOccludee());
    // The AND of the four masks has all bits set only if each mask has, so one check covers them
    // all.
    EXPECT_EQ(0xffffffffu, drawable->GetViewMask() & drawable->GetLightMask() & drawable->GetShadowMask() &
                               drawable->GetZoneMask());
    EXPECT_EQ(1.0f, drawable->GetLodBias());
    EXPECT_EQ(0u, drawable->GetMaxLights());
    EXPECT_EQ(nullptr, drawable->GetOctant());
    EXPECT_EQ(nullptr, drawable->GetLodGeometry(0, 0));

    // Input and expected result: zero and negative values are raised to M_EPSILON, larger ones
    // pass unchanged.
    struct
    {
        float in, out;
    } lodBiasCases[] = {{0.0f, M_EPSILON}, {-1.0f, M_EPSILON}, {2.0f, 2.0f}};
    for (const auto& c : lodBiasCases)
    {
        drawable->SetLodBias(c.in);
        EXPECT_EQ(c.out, drawable->GetLodBias()) << c.in;
    }

    // The masks save as Int -1.
    const Vector<AttributeInfo>* attributes = context_->GetAttributes(Drawable::GetTypeStatic());
    ASSERT_TRUE(attributes);
    std::vector<std::string> names;
    for (const AttributeInfo& attr : *attributes)
    {
        names.push_back(attr.name_.CString());
        EXPECT_EQ(VAR_INT, attr.type_) << attr.name_.CString();
    }
    // Compares the order as well as the names: attributes are listed as they were registered.
    EXPECT_EQ((std::vector<std::string>{"Max Lights", "View Mask", "Light Mask", "Shadow Mask", "Zone Mask"}), names);
    // Set through the BoxDrawable, so this also needs the attributes copied from Drawable. The
    // view mask was not touched: its default of all bits set reads back as -1 as well.
    drawable->SetAttribute("Zone Mask", -1);
    EXPECT_EQ(Variant(-1), drawable->GetAttribute("Zone Mask"));
    EXPECT_EQ(Variant(-1), drawable->GetAttribute("View Mask"));
}

TEST_F(OctreeTest, MembershipFollowsSceneAndEnabling)
{
    BoxDrawable* drawable = AddBox(Vector3(10, 0, 0), BoundingBox(-1.0f, 1.0f));
    ASSERT_TRUE(drawable->GetOctant());
    EXPECT_EQ(octree_, drawable->GetOctant()->GetRoot());
    // Disabling takes the drawable out at once, without a Frame, and as it was the last one the
    // cells made for it go too.
    drawable->SetEnabled(false);
    EXPECT_EQ(nullptr, drawable->GetOctant());
    EXPECT_EQ(0u, octree_->GetNumDrawables());
    EXPECT_FALSE(HasChildren(octree_));
    drawable->SetEnabled(true);
    EXPECT_TRUE(drawable->GetOctant());
    // Disabling the node has the same effect as disabling the component.
    drawable->GetNode()->SetEnabled(false);
    EXPECT_EQ(nullptr, drawable->GetOctant());
    drawable->GetNode()->SetEnabled(true);

    // Leaving the scene, and a scene without an octree.
    SharedPtr<Node> kept(drawable->GetNode());
    // The extra reference above keeps the node and its drawable alive once the scene lets go, so
    // the pointer can still be read and the node added elsewhere.
    kept->Remove();
    EXPECT_EQ(nullptr, drawable->GetOctant());
    SharedPtr<Scene> bare(new Scene(context_));
    bare->AddChild(kept);
    EXPECT_EQ(nullptr, drawable->GetOctant());
    ASSERT_FALSE(log_lines_->lines_.empty());
    EXPECT_EQ("ERROR: No Octree component in scene, drawable will not render", log_lines_->lines_.back());
}

TEST_F(OctreeTest, FitAndRootRules)
{
    EXPECT_EQ(Vector3(-1000, -1000, -1000), octree_->GetWorldBoundingBox().min_);
    // The culling box is the cell grown by its half size on each side: 1000 + 1000 = 2000.
    EXPECT_EQ(Vector3(2000, 2000, 2000), octree_->GetCullingBox().max_);
    EXPECT_EQ(8u, octree_->GetNumLevels());

    // A size-1 box at the origin goes to the deepest level; a non-occludee stays at the root.
    BoxDrawable* small = AddBox(Vector3::ZERO, BoundingBox(-0.5f, 0.5f));
    // Level 8 cells are 2000 / 256 = 7.8125 wide, so a size-1 box would fit smaller ones; the
    // number of levels is what stops the descent. The root is level 0 and is not counted among the
    // 8.
    EXPECT_EQ(8u, small->GetOctant()->GetLevel());
    BoxDrawable* free = AddBox(Vector3::ZERO, BoundingBox(-0.5f, 0.5f));
    free->SetOccludee(false);
    Frame();
    EXPECT_EQ(0u, free->GetOctant()->GetLevel());
    // Reaching outside the root's culling box keeps it at the root too.
    BoxDrawable* far = AddBox(Vector3(1990, 0, 0), BoundingBox(-20.0f, 20.0f));
    // The box spans 1970 to 2010 on X, past the culling box's 2000.
    EXPECT_EQ(0u, far->GetOctant()->GetLevel());

    // A box exactly as wide as a level-1 cell's half size on one axis stays at level 1 (its size equals S there).
    BoxDrawable* equal = AddBox(Vector3(500, 500, 500), BoundingBox(Vector3(-250, -1, -1), Vector3(250, 1, 1)));
    EXPECT_EQ(1u, equal->GetOctant()->GetLevel());
    BoxDrawable* under = AddBox(Vector3(500, 500, 500), BoundingBox(Vector3(-249, -1, -1), Vector3(249, 1, 1)));
    EXPECT_EQ(2u, under->GetOctant()->GetLevel());
    // Child index bits: X 1, Y 2, Z 4.
    EXPECT_EQ(7u, equal->GetOctant()->GetIndex());
    // Positive on X and Z only: 1 + 4 = 5.
    BoxDrawable* lowY = AddBox(Vector3(500, -500, 500), BoundingBox(Vector3(-250, -1, -1), Vector3(250, 1, 1)));
    EXPECT_EQ(5u, lowY->GetOctant()->GetIndex());
    CheckCell(octree_);

    // SetOccludee with the current value queues nothing (adding a node queued its drawable once).
    Frame();
    // The Frame above emptied the queue, so anything found in it from here on comes from these
    // calls.
    small->SetOccludee(true);
    EXPECT_FALSE(small->IsUpdateQueued());
    small->SetOccludee(false);
    small->SetOccludee(true);
    small->SetOccludee(false);
    // Three real changes, one entry: a drawable already queued is not queued again.
    EXPECT_EQ(1u, octree_->GetUpdateQueue().Size());
    Frame();
    EXPECT_EQ(0u, small->GetOctant()->GetLevel());
}

TEST_F(OctreeTest, MovesRefileAndPrune)
{
    // Both boxes are negative on all three axes, so they share the root's child 0.
    BoxDrawable* a = AddBox(Vector3(-600, -600, -600), BoundingBox(-1.0f, 1.0f));
    BoxDrawable* b = AddBox(Vector3(-700, -600, -600), BoundingBox(-1.0f, 1.0f));
    // Only good for comparing until the next Frame: that one empties and prunes the cell this
    // points to.
    Octant* cellA = a->GetOctant();
    // A world box is rebuilt when read, not at the move.
    a->GetNode()->SetPosition(Vector3(600, 600, 600));
    EXPECT_TRUE(a->IsUpdateQueued());
    EXPECT_EQ(cellA, a->GetOctant());
    b->GetNode()->SetPosition(Vector3(610, 600, 600));
    Frame();
    EXPECT_EQ(Vector3(599, 599, 599), a->GetWorldBoundingBox().min_);
    const Octant* top = a->GetOctant();
    // Climbs to the cell directly under the root. This relies on the drawable being filed below
    // the root; started at the root, the loop would step past it.
    while (top->GetParent() != octree_)
        top = top->GetParent();
    EXPECT_EQ(7u, top->GetIndex());
    // Both drawables have left the negative corner, so its whole branch is gone.
    EXPECT_FALSE(octree_->GetChild(0));
    CheckCell(octree_);

    // A small move inside the cell's culling box does not re-file.
    Octant* before = a->GetOctant();
    // On X the level-8 cell runs from 593.75 to 601.5625 and its culling box from about 589.8 to
    // 605.5. The moved box spans 599.5 to 601.5 and still fits.
    a->GetNode()->Translate(Vector3(0.5f, 0, 0));
    Frame();
    EXPECT_EQ(before, a->GetOctant());

    // The scene was the nodes' owner, so neither a nor b may be used after these two lines.
    a->GetNode()->Remove();
    b->GetNode()->Remove();
    EXPECT_FALSE(HasChildren(octree_));
    EXPECT_EQ(0u, octree_->GetNumDrawables());
}

TEST_F(OctreeTest, UpdateRunsQueuedDrawablesOnceAndSkipsThoseThatLeave)
{
    BoxDrawable* first = AddBox(Vector3(1, 1, 1), BoundingBox(-1.0f, 1.0f));
    BoxDrawable* second = AddBox(Vector3(2, 2, 2), BoundingBox(-1.0f, 1.0f));
    BoxDrawable* third = AddBox(Vector3(3, 3, 3), BoundingBox(-1.0f, 1.0f));
    // Joining the scene queued each once.
    Frame();
    EXPECT_EQ(1u, first->updates_);
    // Clears the counts from the Frame above, so that the checks below see the second Frame only.
    first->updates_ = third->updates_ = 0;
    for (BoxDrawable* d : {first, second, third})
        d->MarkForUpdate();
    // Marked twice but queued once, hence three entries and not four.
    second->MarkForUpdate();
    EXPECT_EQ(3u, octree_->GetUpdateQueue().Size());

    // The first one's update removes the second drawable's node and queues a new one.
    BoxDrawable* late = nullptr;
    // Runs in the middle of the octree's update, while the second drawable still has a queue
    // entry; the update has to pass over it. The action captures locals by reference and stays
    // set, so the first drawable must not be updated again in this test.
    first->onUpdate_ = [&]() {
        second->GetNode()->Remove();
        late = AddBox(Vector3(4, 4, 4), BoundingBox(-1.0f, 1.0f));
        late->MarkForUpdate();
    };
    // Made after the first Frame, so it counts just the next one.
    SharedPtr<UpdateFinished> finished(new UpdateFinished(context_, scene_));
    Frame(0.25f);
    EXPECT_EQ(1u, finished->count_);
    EXPECT_EQ(0.25f, finished->timeStep_);
    EXPECT_EQ(1u, first->updates_);
    EXPECT_EQ(1u, third->updates_);
    ASSERT_TRUE(late);
    // Queued while the items ran: re-filed, not updated.
    EXPECT_EQ(0u, late->updates_);
    EXPECT_FALSE(late->IsUpdateQueued());
    EXPECT_TRUE(octree_->GetUpdateQueue().Empty());
    CheckCell(octree_);
}

TEST_F(OctreeTest, SizeLevelsAndManualDrawables)
{
    BoxDrawable* deep = AddBox(Vector3(100, 100, 100), BoundingBox(-0.5f, 0.5f));
    BoxDrawable* other = AddBox(Vector3(-100, 100, 100), BoundingBox(-0.5f, 0.5f));
    // Zero levels are raised to one. Resizing drops all cells at once and leaves the drawables at
    // the root, queued, until the next Frame files them again.
    octree_->SetSize(BoundingBox(-200.0f, 200.0f), 0);
    EXPECT_EQ(1u, octree_->GetNumLevels());
    EXPECT_FALSE(HasChildren(octree_));
    EXPECT_EQ(octree_, deep->GetOctant());
    EXPECT_TRUE(deep->IsUpdateQueued() && other->IsUpdateQueued());
    EXPECT_EQ(2u, octree_->GetNumDrawables());
    Frame();
    // One level allows a single step below the root, though the box is small enough to go deeper.
    EXPECT_EQ(1u, deep->GetOctant()->GetLevel());
    CheckCell(octree_);

    octree_->SetAttribute("Number of Levels", 0);
    EXPECT_EQ(1u, octree_->GetNumLevels());
    // Setting one corner through its attribute shows in the world box at once, without a Frame.
    octree_->SetAttribute("Bounding Box Max", Vector3(50, 50, 50));
    EXPECT_EQ(Vector3(50, 50, 50), octree_->GetWorldBoundingBox().max_);

    // A manual drawable lands at the root; one already in the tree is left alone.
    SharedPtr<BoxDrawable> manual(new BoxDrawable(context_));
    unsigned count = octree_->GetNumDrawables();
    octree_->AddManualDrawable(manual);
    octree_->AddManualDrawable(manual);
    octree_->AddManualDrawable(deep);
    // Three calls add one drawable: the repeated one and the one filed through its scene change
    // nothing.
    EXPECT_EQ(count + 1, octree_->GetNumDrawables());
    EXPECT_EQ(octree_, manual->GetOctant());
    octree_->RemoveManualDrawable(manual);
    EXPECT_EQ(nullptr, manual->GetOctant());
    EXPECT_EQ(count, octree_->GetNumDrawables());
}

TEST_F(OctreeTest, Queries)
{
    BoxDrawable* near = AddBox(Vector3(0, 0, 10), BoundingBox(-1.0f, 1.0f));
    BoxDrawable* far = AddBox(Vector3(0, 0, 30), BoundingBox(-1.0f, 1.0f));
    AddBox(Vector3(50, 50, 50), BoundingBox(-1.0f, 1.0f));
    PODVector<Drawable*> found;
    // The near box spans 9 to 11 on Z and the query ends at 9: touching faces count as a hit.
    BoxOctreeQuery query(found, BoundingBox(Vector3(-1, -1, 8), Vector3(1, 1, 9)));
    octree_->GetDrawables(query);
    ASSERT_EQ(1u, found.Size());
    EXPECT_EQ(near, found[0]);

    PODVector<RayQueryResult> hits;
    RayOctreeQuery ray(hits, Ray(Vector3::ZERO, Vector3::FORWARD), RAY_AABB, 100.0f);
    octree_->Raycast(ray);
    // Hits come sorted by distance, 9 and then 29; the third box is off the ray. The normal is
    // that of the face hit, pointing back at the origin.
    ASSERT_EQ(2u, hits.Size());
    EXPECT_EQ(near, hits[0].drawable_);
    EXPECT_FLOAT_EQ(9.0f, hits[0].distance_);
    EXPECT_EQ(Vector3(0, 0, -1), hits[0].normal_);
    EXPECT_EQ(M_MAX_UNSIGNED, hits[0].subObject_);
    EXPECT_EQ(far, hits[1].drawable_);
    // The result vector is shared by all the ray queries here; each cast replaces its contents, so
    // two hits become one.
    octree_->RaycastSingle(ray);
    ASSERT_EQ(1u, hits.Size());
    EXPECT_EQ(near, hits[0].drawable_);

    // A hit exactly at the maximum distance is no hit.
    RayOctreeQuery exact(hits, Ray(Vector3::ZERO, Vector3::FORWARD), RAY_AABB, 9.0f);
    octree_->Raycast(exact);
    EXPECT_TRUE(hits.Empty());
    octree_->RaycastSingle(exact);
    EXPECT_TRUE(hits.Empty());
    // The boxes are flagged as geometry, so a query for lights passes over them.
    RayOctreeQuery lights(hits, Ray(Vector3::ZERO, Vector3::FORWARD), RAY_AABB, 100.0f, DRAWABLE_LIGHT);
    octree_->Raycast(lights);
    EXPECT_TRUE(hits.Empty());
}

TEST_F(OctreeTest, ViewMarksAndLightLimits)
{
    BoxDrawable* drawable = AddBox(Vector3(0, 0, 0), BoundingBox(-1.0f, 1.0f));
    Camera* one = scene_->CreateChild()->CreateComponent<Camera>();
    Camera* two = scene_->CreateChild()->CreateComponent<Camera>();
    FrameInfo frame;
    frame.frameNumber_ = 5;
    frame.camera_ = one;
    // Marks with the same frame number gather their cameras in one list; the first mark with a new
    // number starts the list again, as frame 6 does below.
    drawable->MarkInView(frame);
    frame.camera_ = two;
    drawable->MarkInView(frame);
    EXPECT_EQ(2u, drawable->GetViewCameras().Size());
    EXPECT_TRUE(drawable->IsInView(frame));
    frame.frameNumber_ = 6;
    EXPECT_FALSE(drawable->IsInView(frame, true));
    drawable->MarkInView(frame);
    EXPECT_EQ(1u, drawable->GetViewCameras().Size());
    EXPECT_TRUE(drawable->GetLights().Empty() && drawable->GetVertexLights().Empty());
    // Marking by frame number alone starts a new frame with no camera in the list.
    drawable->MarkInView(7u);
    EXPECT_TRUE(drawable->GetViewCameras().Empty());

    // Five point lights at growing distances: the two nearest stay per pixel, the rest move on in order.
    std::vector<Light*> lights;
    // The lights stand at Z 2, 4, up to 14 with the same range, and the drawable is at the origin,
    // so a lower index means a stronger light. Indices 5 and 6 are kept for the vertex light part.
    for (int i = 0; i < 7; ++i)
    {
        Light* light = scene_->CreateChild()->CreateComponent<Light>();
        light->GetNode()->SetPosition(Vector3(0, 0, 2.0f + 2.0f * i));
        light->SetRange(100.0f);
        lights.push_back(light);
    }
    drawable->SetMaxLights(2);
    // Added out of order, so the expected order can only come from sorting.
    for (int i : {3, 0, 4, 1, 2})
        drawable->AddLight(lights[i]);
    drawable->LimitLights();
    ASSERT_EQ(2u, drawable->GetLights().Size());
    EXPECT_EQ(lights[0], drawable->GetLights()[0]);
    EXPECT_EQ(lights[1], drawable->GetLights()[1]);
    ASSERT_EQ(3u, drawable->GetVertexLights().Size());
    EXPECT_EQ(lights[2], drawable->GetVertexLights()[0]);
    EXPECT_EQ(lights[4], drawable->GetVertexLights()[2]);

    // Converted per-pixel lights go; of more than four real vertex lights the four strongest stay.
    for (int i : {6, 5})
    {
        // Only lights flagged per vertex outlast the removal below. The list goes in as 2, 3, 4,
        // 6, 5 and comes out as 6, 5: with no more than four left, they keep the order they were
        // added in.
        lights[i]->SetPerVertex(true);
        drawable->AddVertexLight(lights[i]);
    }
    drawable->LimitVertexLights(true);
    ASSERT_EQ(2u, drawable->GetVertexLights().Size());
    EXPECT_EQ(lights[6], drawable->GetVertexLights()[0]);
    // The list is now 6, 5, 4, 1, 0, 2. The four strongest, sorted, are 0, 1, 2 and 4; light 3
    // went with the converted ones and was not added back.
    for (int i : {4, 1, 0, 2})
    {
        lights[i]->SetPerVertex(true);
        drawable->AddVertexLight(lights[i]);
    }
    drawable->LimitVertexLights(false);
    ASSERT_EQ(4u, drawable->GetVertexLights().Size());
    const int strongest[] = {0, 1, 2, 4};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(lights[strongest[i]], drawable->GetVertexLights()[i]);
}

}
