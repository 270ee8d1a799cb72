// Billboard sets without GL (buffers keep their bytes on the CPU): count clamps and marks, disabled new records,
// format switches, the animation level of detail, sorting and fixed-size rewrites, ray queries, the attribute list
// with the older layout and short lists, and a rewrite that waits out a failed lock. Particle effects: setter clamps
// against loading, frame list edits, the draw order of the random getters, cloning, saving and the error texts.

#include "fx_fixture.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/BillboardSet.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/ParticleEffect.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Math/Random.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Rudi3R;

namespace
{

/// Lets a test pin the LOD distance the view would compute.
class LodProbeSet : public BillboardSet
{
public:
    explicit LodProbeSet(Context* context) : BillboardSet(context) {}
    // The LOD test calls this after its one Draw and then runs UpdateGeometry by itself, so no
    // later view pass stands between the pinned distance and its use.
    void SetLodDistance(float distance) { lodDistance_ = distance; }
    float GetLodTimer() const { return lodTimer_; }
};

class BillboardTest : public FxFixture
{
protected:
    void SetUp() override
    {
        FxFixture::SetUp();
        Node* cameraNode = scene_->CreateChild("Camera");
        cameraNode->SetPosition(Vector3(0.0f, 0.0f, -10.0f));
        camera_ = cameraNode->CreateComponent<Camera>();
        set_ = scene_->CreateChild("Set")->CreateComponent<BillboardSet>();
    }

    FrameInfo Frame(float timeStep = 0.0f)
    {
        FrameInfo frame;
        frame.frameNumber_ = ++frameNumber_;
        frame.timeStep_ = timeStep;
        frame.viewSize_ = IntVector2(640, 480);
        frame.camera_ = camera_;
        return frame;
    }

    /// One view's pass over the set, as the view runs it.
    void Draw(BillboardSet* set)
    {
        FrameInfo frame = Frame();
        set->MarkInView(frame);
        set->UpdateBatches(frame);
        // The geometry step runs only when a rewrite is pending, so a Draw with nothing changed
        // leaves the buffers alone, and tests can read GetUpdateGeometryType afterwards to see
        // whether the rewrite was done.
        if (set->GetUpdateGeometryType())
            set->UpdateGeometry(frame);
    }

    // Puts the billboards 3 units apart on x, so the x of a written vertex tells which billboard
    // it came from. Commit has to follow because the records are edited through plain pointers.
    void Enable(unsigned count)
    {
        set_->SetNumBillboards(count);
        for (unsigned i = 0; i < count; ++i)
        {
            Billboard* billboard = set_->GetBillboard(i);
            billboard->position_ = Vector3((float)i * 3.0f, 0.0f, 0.0f);
            billboard->enabled_ = true;
        }
        set_->Commit();
    }

    Camera* camera_ = nullptr;
    BillboardSet* set_ = nullptr;
};

TEST_F(BillboardTest, CountsClampAndNewRecordsAreDisabled)
{
    set_->SetFaceCameraMode(FC_NONE);
    const struct
    {
        unsigned asked;
        unsigned kept;
    } clamps[] = {{0xffffffffu, 0}, {0x80000000u, 0}, {20000, MAX_BILLBOARDS}, {MAX_BILLBOARDS, MAX_BILLBOARDS}, {10, 10}};
    // The first two counts are negative when read as signed and give 0, not the maximum. The last
    // row matters for the rest of the test, which works on the ten billboards it leaves.
    for (const auto& clamp : clamps)
    {
        set_->SetNumBillboards(clamp.asked);
        EXPECT_EQ(clamp.kept, set_->GetNumBillboards()) << clamp.asked;
    }
    EXPECT_EQ(nullptr, set_->GetBillboard(10));
    set_->GetNode()->SetPosition(Vector3(1.0f, 2.0f, 3.0f));
    set_->Commit();
    Draw(set_);

    // Ten disabled billboards draw nothing and bound only the node's position.
    EXPECT_EQ(0u, set_->GetGeometry()->GetIndexCount());
    // The buffers are sized for all ten billboards, 4 vertices and 6 indices each, even though
    // none is enabled; the number of indices to draw is what drops to 0.
    EXPECT_EQ(40u, set_->GetVertexBuffer()->GetVertexCount());
    EXPECT_EQ(60u, set_->GetIndexBuffer()->GetIndexCount());
    EXPECT_EQ(BoundingBox(Vector3(1, 2, 3), Vector3(1, 2, 3)), set_->GetWorldBoundingBox());
    const unsigned short* indices = reinterpret_cast<const unsigned short*>(set_->GetIndexBuffer()->GetShadowData());
    // The tenth billboard owns vertices 9 * 4 = 36 to 39 and indices 9 * 6 = 54 to 59, forming two
    // triangles that share the edge from 36 to 38.
    const unsigned short expected[] = {36, 37, 38, 38, 39, 36};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], indices[54 + i]);

    // The same count again marks nothing.
    FrameInfo frame = Frame();
    // The octree update takes the set off its update queue; without it the queued state left by
    // the earlier changes would hide whether the repeated count queues anything.
    octree_->Update(frame);
    EXPECT_EQ(0u, set_->GetUpdateGeometryType());
    set_->SetNumBillboards(10);
    EXPECT_EQ(0u, set_->GetUpdateGeometryType());
    EXPECT_FALSE(set_->IsUpdateQueued());
}

TEST_F(BillboardTest, OnlyTheDirectionalModeChangesTheFormat)
{
    Enable(2);
    Draw(set_);
    octree_->Update(Frame());
    EXPECT_EQ(29u, set_->GetVertexBuffer()->GetElementMask());
    EXPECT_EQ(32u, set_->GetVertexBuffer()->GetVertexSize());
    const FaceCameraMode plainModes[] = {FC_NONE, FC_ROTATE_Y, FC_LOOKAT_XYZ, FC_LOOKAT_Y, FC_ROTATE_XYZ};
    for (FaceCameraMode mode : plainModes)
    {
        set_->SetFaceCameraMode(mode);
        EXPECT_EQ(3u, set_->GetBatches()[0].geometryType_);
        EXPECT_FALSE(set_->IsUpdateQueued()) << mode;
    }
    // The geometry type is checked right after the switch, the buffer format after a Draw has
    // rewritten it: the mask gains bit 2 and each vertex grows by 12 bytes, from 32 to 44.
    set_->SetFaceCameraMode(FC_DIRECTION);
    EXPECT_EQ(4u, set_->GetBatches()[0].geometryType_);
    Draw(set_);
    EXPECT_EQ(31u, set_->GetVertexBuffer()->GetElementMask());
    EXPECT_EQ(44u, set_->GetVertexBuffer()->GetVertexSize());
    EXPECT_EQ(12u, set_->GetGeometry()->GetIndexCount());
    set_->SetFaceCameraMode(FC_LOOKAT_Y);
    EXPECT_EQ(3u, set_->GetBatches()[0].geometryType_);
    Draw(set_);
    EXPECT_EQ(29u, set_->GetVertexBuffer()->GetElementMask());
    EXPECT_EQ(2u, set_->GetBatches()[0].numWorldTransforms_);
}

TEST_F(BillboardTest, AnimationLodSkipsRewritesUntilTheTimerReachesTheDistance)
{
    // A set made in code has no animation LOD; the attribute's default is 1.
    EXPECT_EQ(0.0f, set_->GetAnimationLodBias());
    set_->SetAnimationLodBias(-2.0f);
    EXPECT_EQ(0.0f, set_->GetAnimationLodBias());

    LodProbeSet* set = new LodProbeSet(context_);
    scene_->CreateChild("Lod")->AddComponent(set, 0, LOCAL);
    set->SetFaceCameraMode(FC_NONE);
    set->SetNumBillboards(1);
    set->GetBillboard(0)->enabled_ = true;
    set->Commit();
    // This first write happens while the bias is still 0, so it goes through at once and leaves
    // nothing pending when the bias and distance are set.
    Draw(set);
    set->SetAnimationLodBias(1.0f);
    set->SetLodDistance(10.0f);

    set->GetBillboard(0)->position_ = Vector3(5.0f, 0.0f, 0.0f);
    set->Commit();
    // With bias 1 a step of 0.001 s adds 2.5 to the timer, which goes 2.5, 5, 7.5 and 10. The
    // assertion at the top of each round checks that the rounds before it left the rewrite
    // pending.
    for (int update = 1; update <= 4; ++update)
    {
        ASSERT_EQ(1u, set->GetUpdateGeometryType()) << update;
        set->UpdateGeometry(Frame(0.001f));
    }
    // 4 x 2.5 reached 10: the rewrite ran and the timer wrapped.
    EXPECT_EQ(0u, set->GetUpdateGeometryType());
    EXPECT_NEAR(0.0f, set->GetLodTimer(), 1e-5f);
    EXPECT_EQ(5.0f, reinterpret_cast<const float*>(set->GetVertexBuffer()->GetShadowData())[0]);
}

TEST_F(BillboardTest, SortedSetsRewriteOnMovesAndFixedSizeSetsEveryFrame)
{
    set_->SetFaceCameraMode(FC_NONE);
    set_->SetSorted(true);
    Enable(3);
    Draw(set_);
    // The farthest billboard is drawn first.
    EXPECT_EQ(6.0f, reinterpret_cast<const float*>(set_->GetVertexBuffer()->GetShadowData())[0]);
    FrameInfo frame = Frame();
    set_->UpdateBatches(frame);
    EXPECT_EQ(0u, set_->GetUpdateGeometryType());
    // The squared distances for x = 0, 3 and 6 were 100, 109 and 136; from here they are 500, 389
    // and 296, so the order turns around and x = 0 is written first.
    camera_->GetNode()->SetPosition(Vector3(20.0f, 0.0f, -10.0f));
    set_->UpdateBatches(Frame());
    EXPECT_EQ(1u, set_->GetUpdateGeometryType());
    set_->UpdateGeometry(Frame());
    EXPECT_EQ(0.0f, reinterpret_cast<const float*>(set_->GetVertexBuffer()->GetShadowData())[0]);

    // Sorting goes off so that the rewrites below can be put down to the fixed screen size alone;
    // the camera stays still between the draws.
    set_->SetSorted(false);
    set_->SetFixedScreenSize(true);
    for (int i = 0; i < 3; ++i)
    {
        Draw(set_);
        set_->UpdateBatches(Frame());
        EXPECT_EQ(1u, set_->GetUpdateGeometryType());
    }
}

TEST_F(BillboardTest, RayQueriesHitTheBoxOnceOrEachBillboard)
{
    set_->SetFaceCameraMode(FC_NONE);
    Enable(3);
    // Disabling the middle billboard shows that results carry the record's index: the hits below
    // are numbered 0 and 2, not 0 and 1.
    set_->GetBillboard(1)->enabled_ = false;
    set_->Commit();
    Draw(set_);
    Ray ray(Vector3(-10.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f));
    PODVector<RayQueryResult> results;
    RayOctreeQuery boxQuery(results, ray, RAY_AABB);
    set_->ProcessRayQuery(boxQuery, results);
    EXPECT_EQ(1u, results.Size());

    results.Clear();
    RayOctreeQuery fineQuery(results, ray, RAY_TRIANGLE);
    set_->ProcessRayQuery(fineQuery, results);
    ASSERT_EQ(2u, results.Size());
    // The expected distances are those of a sphere around each centre. Its radius is the length of
    // the default size (1, 1), about 1.414, so from x = -10 the hits lie at 8.586 and 14.586.
    const float radius = 2.0f * 0.70710677f;
    EXPECT_EQ(0u, results[0].subObject_);
    EXPECT_NEAR(10.0f - radius, results[0].distance_, 1e-4f);
    EXPECT_EQ(2u, results[1].subObject_);
    EXPECT_NEAR(16.0f - radius, results[1].distance_, 1e-4f);
    EXPECT_EQ(Vector3(-1.0f, 0.0f, 0.0f), results[1].normal_);
}

TEST_F(BillboardTest, AttributesInOrderWithTheOlderLayoutAndShortLists)
{
    const char* names[] = {"Is Enabled", "Material", "Relative Position", "Relative Scale", "Sort By Distance",
                           "Fixed Screen Size", "Can Be Occluded", "Cast Shadows", "Face Camera Mode",
                           "Draw Distance", "Shadow Distance", "Animation LOD Bias", "Max Lights", "View Mask",
                           "Light Mask", "Shadow Mask", "Zone Mask", "Billboards", "Network Billboards"};
    const Vector<AttributeInfo>* attributes = set_->GetAttributes();
    ASSERT_EQ(sizeof names / sizeof names[0], attributes->Size());
    for (unsigned i = 0; i < attributes->Size(); ++i)
        EXPECT_EQ(names[i], std::string(attributes->At(i).name_.CString()));
    EXPECT_EQ(1.0f, attributes->At(11).defaultValue_.GetFloat());
    EXPECT_EQ(AM_FILE, attributes->At(17).mode_);
    EXPECT_EQ(AM_NET | AM_NOEDIT, attributes->At(18).mode_);

    // Six elements per billboard: the directions stay as they were.
    set_->SetNumBillboards(2);
    // A direction other than the default is needed here: the older list has none, and this value
    // shows that loading leaves the field alone and does not reset it.
    set_->GetBillboard(1)->direction_ = Vector3(0.0f, 0.0f, 1.0f);
    // The list starts with the count and then has six values per billboard, 13 in all; the current
    // layout adds the direction, so saving gives 1 + 2 * 7 = 15.
    VariantVector older{2};
    for (int i = 0; i < 2; ++i)
    {
        older.Push(Vector3(1.0f, 2.0f, 3.0f));
        older.Push(Vector2(4.0f, 5.0f));
        older.Push(Vector4(0.0f, 0.5f, 0.5f, 1.0f));
        older.Push(Color(0.5f, 0.25f, 1.0f, 1.0f));
        older.Push(45.0f);
        older.Push(true);
    }
    set_->SetBillboardsAttr(older);
    EXPECT_EQ(Vector3(0.0f, 0.0f, 1.0f), set_->GetBillboard(1)->direction_);
    EXPECT_EQ(Vector3(0.0f, 1.0f, 0.0f), set_->GetBillboard(0)->direction_);
    EXPECT_EQ(Rect(0.0f, 0.5f, 0.5f, 1.0f), set_->GetBillboard(1)->uv_);
    EXPECT_TRUE(set_->GetBillboard(1)->enabled_);
    VariantVector saved = set_->GetBillboardsAttr();
    EXPECT_EQ(15u, saved.Size());

    // A count alone makes default (disabled) billboards; an empty list removes them all.
    set_->SetBillboardsAttr(VariantVector{0});
    // Going through 0 first drops the two loaded records, so the three checked here are new ones
    // and not leftovers.
    set_->SetBillboardsAttr(VariantVector{3});
    ASSERT_EQ(3u, set_->GetNumBillboards());
    EXPECT_FALSE(set_->GetBillboard(2)->enabled_);
    EXPECT_EQ(Vector2::ONE, set_->GetBillboard(2)->size_);
    set_->SetBillboardsAttr(VariantVector());
    EXPECT_EQ(0u, set_->GetNumBillboards());

    // A list that ends after a record's position: its other fields keep the record defaults, not zeros.
    set_->SetBillboardsAttr(VariantVector{Variant(2.7f), Vector3(7.0f, 8.0f, 9.0f)});
    // The count 2.7 is cut to 2, not rounded to 3.
    ASSERT_EQ(2u, set_->GetNumBillboards());
    EXPECT_EQ(Vector3(7.0f, 8.0f, 9.0f), set_->GetBillboard(0)->position_);
    EXPECT_EQ(Vector2::ONE, set_->GetBillboard(0)->size_);
    EXPECT_EQ(Rect::POSITIVE, set_->GetBillboard(0)->uv_);
    EXPECT_EQ(Color::WHITE, set_->GetBillboard(0)->color_);
    EXPECT_EQ(Vector3::UP, set_->GetBillboard(0)->direction_);

    // The network form round trips.
    Enable(4);
    set_->GetBillboard(3)->rotation_ = 30.0f;
    PODVector<unsigned char> bytes = set_->GetNetBillboardsAttr();
    // One byte for the count, then per billboard 17 four-byte floats (position 3, size 2, texture
    // rectangle 4, colour 4, rotation 1, direction 3) and one byte for the enabled flag: 68 + 1 =
    // 69.
    EXPECT_EQ(1u + 4u * 69u, bytes.Size());
    SharedPtr<BillboardSet> copy(new BillboardSet(context_));
    copy->SetNetBillboardsAttr(bytes);
    EXPECT_EQ(bytes, copy->GetNetBillboardsAttr());
}

TEST_F(BillboardTest, ARewriteWaitsOutAFailedLock)
{
    set_->SetFaceCameraMode(FC_NONE);
    Enable(1);
    Draw(set_);
    set_->GetBillboard(0)->position_ = Vector3(4.0f, 0.0f, 0.0f);
    set_->Commit();
    // The test holds the lock itself, so the set's own attempt inside UpdateGeometry fails. The
    // pending mark has to survive that, or the new position would stay out of the buffer until
    // another change.
    ASSERT_NE(nullptr, set_->GetVertexBuffer()->Lock(0, 1));
    FrameInfo frame = Frame();
    set_->UpdateBatches(frame);
    set_->UpdateGeometry(frame);
    EXPECT_EQ(1u, set_->GetUpdateGeometryType());
    set_->GetVertexBuffer()->Unlock();
    Draw(set_);
    EXPECT_EQ(0u, set_->GetUpdateGeometryType());
    EXPECT_EQ(4.0f, reinterpret_cast<const float*>(set_->GetVertexBuffer()->GetShadowData())[0]);
}

class ParticleEffectTest : public BillboardTest
{
protected:
    SharedPtr<ParticleEffect> LoadText(const char* text)
    {
        SharedPtr<ParticleEffect> effect(new ParticleEffect(context_));
        MemoryBuffer source(text, (unsigned)strlen(text));
        EXPECT_TRUE(effect->Load(source));
        return effect;
    }
};

TEST_F(ParticleEffectTest, SettersClampButLoadingKeepsTheFile)
{
    SharedPtr<ParticleEffect> effect(new ParticleEffect(context_));
    effect->SetMinEmissionRate(0.0f);
    // Ordered comparisons with NaN are false, so the order of operands in a clamp decides whether
    // NaN gets through; here it has to end at the lower bound, 0.01, like the too-small rate
    // above.
    effect->SetMaxEmissionRate(NAN);
    effect->SetMinTimeToLive(-3.0f);
    EXPECT_EQ(0.01f, effect->GetMinEmissionRate());
    EXPECT_EQ(0.01f, effect->GetMaxEmissionRate());
    EXPECT_EQ(0.0f, effect->GetMinTimeToLive());

    // The file holds values the setters would raise, 0 for the rate and -1 for the time to live,
    // and both are kept. The velocity has a min without a max and is passed over, so the getter
    // still returns 1.
    effect = LoadText("<particleeffect><emissionrate value=\"0\"/><timetolive min=\"-1\" max=\"2\"/>"
                      "<velocity min=\"3\"/><emittertype value=\"POINT\"/><emittersize value=\"1 2 3\"/>"
                      "<faceCameraMode value=\"lookat y\"/></particleeffect>");
    EXPECT_EQ(0.0f, effect->GetMinEmissionRate());
    EXPECT_EQ(-1.0f, effect->GetMinTimeToLive());
    EXPECT_EQ(1.0f, effect->GetMinVelocity());
    // The size is read after the type.
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), effect->GetEmitterSize());
    EXPECT_EQ(FC_LOOKAT_Y, effect->GetFaceCameraMode());
}

TEST_F(ParticleEffectTest, FrameListEdits)
{
    SharedPtr<ParticleEffect> effect(new ParticleEffect(context_));
    // A new frame goes behind existing ones with the same time, so RED at 1 stays before BLUE at
    // 1, while GREEN at 0 moves to the front.
    effect->AddColorTime(Color::RED, 1.0f);
    effect->AddColorTime(Color::GREEN, 0.0f);
    effect->AddColorTime(Color::BLUE, 1.0f);
    ASSERT_EQ(3u, effect->GetNumColorFrames());
    EXPECT_EQ(Color::GREEN, effect->GetColorFrame(0)->color_);
    EXPECT_EQ(Color::RED, effect->GetColorFrame(1)->color_);
    EXPECT_EQ(Color::BLUE, effect->GetColorFrame(2)->color_);
    // An index past the end removes the last frame, here BLUE, so the call is not a no-op.
    effect->RemoveColorFrame(7);
    EXPECT_EQ(2u, effect->GetNumColorFrames());
    EXPECT_EQ(Color::RED, effect->GetColorFrame(1)->color_);

    // Writing index 4 of a two-frame list grows it to five; indices 2 and 3 are filled with
    // default white frames. Sorting then moves BLACK, at time -1, to the front and keeps GREEN
    // ahead of the whites.
    effect->SetColorFrame(4, ColorFrame(Color::BLACK, -1.0f));
    EXPECT_EQ(5u, effect->GetNumColorFrames());
    EXPECT_EQ(Color::WHITE, effect->GetColorFrame(3)->color_);
    effect->SortColorFrames();
    EXPECT_EQ(Color::BLACK, effect->GetColorFrame(0)->color_);
    EXPECT_EQ(Color::GREEN, effect->GetColorFrame(1)->color_);
    EXPECT_EQ(Color::WHITE, effect->GetColorFrame(2)->color_);

    // Removing from empty lists leaves them empty.
    effect->RemoveTextureFrame(0);
    EXPECT_EQ(0u, effect->GetNumTextureFrames());
    effect->AddTextureTime(Rect(0.0f, 0.0f, 0.5f, 0.5f), 0.5f);
    EXPECT_EQ(nullptr, effect->GetTextureFrame(1));
    // The first call removes the one frame although the index is 3; the second finds an empty
    // list, where a last index of size - 1 would wrap around.
    effect->RemoveTextureFrame(3);
    effect->RemoveTextureFrame(3);
    EXPECT_EQ(0u, effect->GetNumTextureFrames());
}

TEST_F(ParticleEffectTest, FrameListsStopAtTheirCap)
{
    SharedPtr<ParticleEffect> effect(new ParticleEffect(context_));
    effect->SetNumColorFrames(MAX_PARTICLE_FRAMES);
    EXPECT_EQ(MAX_PARTICLE_FRAMES, effect->GetNumColorFrames());
    effect->SetNumTextureFrames(3);
    errors_->clear();
    // Counts past the cap and indices at or past it (the last one wrapping index + 1) change nothing.
    effect->SetNumColorFrames(70000);
    effect->SetNumTextureFrames(0xffffffffu);
    effect->SetColorFrame(MAX_PARTICLE_FRAMES, ColorFrame(Color::RED, 1.0f));
    effect->SetTextureFrame(0xffffffffu, TextureFrame());
    EXPECT_EQ(MAX_PARTICLE_FRAMES, effect->GetNumColorFrames());
    EXPECT_EQ(3u, effect->GetNumTextureFrames());
    EXPECT_EQ(4u, errors_->lines().size());
    effect->SetColorFrame(MAX_PARTICLE_FRAMES - 1, ColorFrame(Color::RED, 1.0f));
    EXPECT_EQ(Color::RED, effect->GetColorFrame(MAX_PARTICLE_FRAMES - 1)->color_);
}

TEST_F(ParticleEffectTest, RandomGettersDrawInTheirOrder)
{
    SharedPtr<ParticleEffect> effect(new ParticleEffect(context_));
    effect->SetMinDirection(Vector3(0.0f, 10.0f, 20.0f));
    effect->SetMaxDirection(Vector3(1.0f, 11.0f, 21.0f));
    effect->SetMinParticleSize(Vector2(0.0f, 0.0f));
    effect->SetMaxParticleSize(Vector2(1.0f, 2.0f));
    SetRandomSeed(1234);
    // These four draws are recorded first, and the generator is then seeded again so the getters
    // meet the same numbers. The direction takes three, in the order z, y, x; the size takes a
    // single one for both axes, so a draw of 0.5 gives (0.5, 1).
    float t[4];
    for (float& value : t)
        value = (float)Rand() / 32767.0f;
    SetRandomSeed(1234);
    Vector3 direction = effect->GetRandomDirection();
    Vector2 size = effect->GetRandomSize();
    EXPECT_FLOAT_EQ(20.0f * (1.0f - t[0]) + 21.0f * t[0], direction.z_);
    EXPECT_FLOAT_EQ(10.0f * (1.0f - t[1]) + 11.0f * t[1], direction.y_);
    EXPECT_FLOAT_EQ(t[2], direction.x_);
    EXPECT_FLOAT_EQ(t[3], size.x_);
    EXPECT_FLOAT_EQ(2.0f * t[3], size.y_);
}

TEST_F(ParticleEffectTest, CloneSaveAndErrors)
{
    SharedPtr<ParticleEffect> effect = LoadText("<anything><color value=\"1 0 0 1\"/><numparticles value=\"7\"/>"
                                                "<texanim uv=\"0 0 0.5 0.5\" time=\"0.25\"/></anything>");
    effect->SetColorFrame(0, ColorFrame(Color::RED, 0.5f));
    effect->SetEmitterType((EmitterType)9);
    effect->SetFaceCameraMode((FaceCameraMode)-3);
    SharedPtr<ParticleEffect> clone = effect->Clone("Copy");
    EXPECT_EQ(String("Copy"), clone->GetName());
    EXPECT_EQ(7u, clone->GetNumParticles());
    EXPECT_EQ(1u, clone->GetNumTextureFrames());

    // Names outside the tables are written as the tables' first; one colour is written without its time.
    VectorBuffer saved;
    ASSERT_TRUE(clone->Save(saved));
    std::string text((const char*)saved.GetData(), saved.GetSize());
    EXPECT_NE(std::string::npos, text.find("<emittertype value=\"Sphere\""));
    EXPECT_NE(std::string::npos, text.find("<faceCameraMode value=\"None\""));
    // Writing leaves the buffer's position at its end, so it goes back to 0 before the load. The
    // time 0.5 is lost on the way and comes back as 0.
    saved.Seek(0);
    SharedPtr<ParticleEffect> reloaded(new ParticleEffect(context_));
    ASSERT_TRUE(reloaded->Load(saved));
    EXPECT_EQ(0.0f, reloaded->GetColorFrame(0)->time_);
    EXPECT_EQ(Color::RED, reloaded->GetColorFrame(0)->color_);

    // Errors: a file that is not XML keeps the properties; null elements reset on load and write nothing.
    errors_->clear();
    const char broken[] = "<particleeffect><numparticles";
    MemoryBuffer source(broken, sizeof broken - 1);
    EXPECT_FALSE(reloaded->Load(source));
    // The count of 7 shows that a failed parse leaves the properties untouched; the null element
    // below also fails but resets them, which brings the count back to 10.
    EXPECT_EQ(7u, reloaded->GetNumParticles());
    EXPECT_FALSE(reloaded->Load(XMLElement()));
    EXPECT_EQ(10u, reloaded->GetNumParticles());
    XMLElement none;
    EXPECT_FALSE(reloaded->Save(none));
    // The XML reader reports its own line before the effect's.
    const char* expected[] = {"Load particle effect file failed", "Can not load particle effect from null XML element",
                              "Can not save particle effect to null XML element"};
    std::string all;
    for (const std::string& line : errors_->lines())
        all += line + "\n";
    size_t at = 0;
    for (const char* text : expected)
    {
        // Each search starts at the previous match, so the messages must come in this order; after
        // a miss, npos makes the later searches fail as well.
        at = all.find(text, at);
        EXPECT_NE(std::string::npos, at) << text << " in\n" << all;
    }
}

}
