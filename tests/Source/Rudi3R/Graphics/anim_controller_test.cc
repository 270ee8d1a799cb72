// The animation controller without GL: fades, autofade and removal per update in model mode, exclusive play, node
// mode at full weight, time and weight commands with their network announcements, the file-internal name, the
// scene-file attributes with their bounds, and the network record (the documented bytes, revisions applied once,
// the fade-out of what the sender dropped, unknown animations, and every cut of a buffer read within bounds).

#include "anim_rig.h"
#include "anim_scene_fixture.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/AnimationController.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Rudi3R;

namespace
{

using Bytes = std::vector<unsigned char>;

// Fixture whose cache holds five one-track animations and whose scene can take several figures, so
// that a sender and a receiver can stand side by side in one test.
class ControllerTest : public AnimSceneFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first: it creates the cache the animations go into and the scene the
        // figures hang on.
        AnimSceneFixture::SetUp();
        // Resource name and internal name are the same for these, so either way of looking them up
        // gives the same animation.
        for (const char* name : {"walk", "run", "wave"})
            AddMoveAnimation(cache_, name, name, 1.0f);
        // Twice as long as the others, so that a time clamped to the length cannot be mistaken for
        // one clamped to 1.
        AddMoveAnimation(cache_, "long", "long", 2.0f);
        // The one animation whose resource name differs from the name stored inside it; the lookup
        // rules are tested on this difference.
        AddMoveAnimation(cache_, "clip.ani", "InFile", 1.0f);
    }

    /// A node with a two-bone animated model (model mode) and a controller.
    AnimationController* ModelController(Node** outNode = nullptr)
    {
        SharedPtr<Model> model = TwoBoneModel(context_);
        // Each call adds another child to the shared scene. A test that calls this in a loop
        // removes the node again.
        Node* node = scene_->CreateChild("Figure");
        node->CreateComponent<AnimatedModel>()->SetModel(model);
        if (outNode)
            *outNode = node;
        return node->CreateComponent<AnimationController>();
    }

    // Samples after each update, so the first value is the weight after one step and not the one
    // before it.
    std::vector<float> Weights(AnimationController* controller, const String& name, int updates, float step)
    {
        std::vector<float> weights;
        for (int i = 0; i < updates; ++i)
        {
            controller->Update(step);
            weights.push_back(controller->GetWeight(name));
        }
        return weights;
    }

    // Copies the record out of the returned reference, so that one taken earlier can be compared
    // after further commands.
    Bytes NetBytes(AnimationController* controller)
    {
        const PODVector<unsigned char>& bytes = controller->GetNetAnimationsAttr();
        return Bytes(bytes.Buffer(), bytes.Buffer() + bytes.Size());
    }

};

TEST_F(ControllerTest, ModelModeFadesInOutAndRemovesWhatFadedOut)
{
    AnimationController* controller = ModelController();
    AnimatedModel* model = controller->GetNode()->GetComponent<AnimatedModel>();

    // With no fade time the weight is at its target after a single update, however short the step.
    ASSERT_TRUE(controller->Play("walk", 0, true, 0.0f));
    controller->Update(0.125f);
    EXPECT_EQ(1.0f, controller->GetWeight("walk"));

    ASSERT_TRUE(controller->Play("run", 0, true, 0.5f));
    EXPECT_TRUE(controller->IsFadingIn("run"));
    // A step of 0.125 s in a fade of 0.5 s moves the weight by 0.25. These numbers are exact in
    // binary, which allows a comparison without tolerance.
    EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}), Weights(controller, "run", 4, 0.125f));
    EXPECT_FALSE(controller->IsFadingIn("run"));

    // Autofade at the end of a non-looped run, removed in the update that reaches 0.
    ASSERT_TRUE(controller->Play("wave", 1, false, 0.0f));
    ASSERT_TRUE(controller->SetAutoFade("wave", 0.5f));
    // A step of no length brings the weight to 1 and leaves the animation at its start.
    controller->Update(0.0f);
    // The clip is 1 s long, so this puts it at its end. The fade-out is reported at once, before
    // another update has run.
    ASSERT_TRUE(controller->SetTime("wave", 1.0f));
    EXPECT_TRUE(controller->IsFadingOut("wave"));
    std::vector<float> weights;
    std::vector<bool> present;
    for (int i = 0; i < 5; ++i)
    {
        // The weight is read before the update and the presence after it. The fourth update takes
        // 0.25 to 0 and removes the state, so the fifth weight is the 0 of an animation that is
        // already gone.
        weights.push_back(controller->GetWeight("wave"));
        controller->Update(0.125f);
        present.push_back(model->GetAnimationState(String("wave")) != nullptr && controller->IsPlaying("wave"));
    }
    EXPECT_EQ((std::vector<float>{1, 0.75f, 0.5f, 0.25f, 0}), std::vector<float>(weights.begin(), weights.end()));
    EXPECT_EQ((std::vector<bool>{true, true, true, false, false}), present);

    // Stop with no fade removes at the next update, unless removal is off.
    ASSERT_TRUE(controller->Stop("walk"));
    // Both animations stop in the same way; this switch alone decides that "run" stays listed at
    // weight 0 while "walk" disappears.
    ASSERT_TRUE(controller->SetRemoveOnCompletion("run", false));
    ASSERT_TRUE(controller->Stop("run"));
    controller->Update(0.01f);
    EXPECT_FALSE(controller->IsPlaying("walk"));
    EXPECT_EQ(nullptr, model->GetAnimationState(String("walk")));
    EXPECT_TRUE(controller->IsPlaying("run"));
    EXPECT_EQ(0.0f, controller->GetWeight("run"));

    // A state removed from the model takes its control along.
    model->RemoveAnimationState(String("run"));
    controller->Update(0.01f);
    EXPECT_TRUE(controller->GetAnimations().Empty());
}

TEST_F(ControllerTest, ExclusivePlayFadesTheLayerOnlyOnceTheAnimationPlays)
{
    AnimationController* controller = ModelController();
    // Two layers are in use, so that the exclusive play on layer 2 can be seen to leave layer 3
    // alone.
    ASSERT_TRUE(controller->Play("walk", 2, true));
    ASSERT_TRUE(controller->Play("wave", 3, true));
    // "run" is not playing yet when this call comes in, so it is started and "walk" keeps its
    // target of 1. The repeated call finds it playing and fades "walk" out over 0.25 s.
    ASSERT_TRUE(controller->PlayExclusive("run", 2, true, 0.25f));
    EXPECT_EQ(1.0f, controller->GetFadeTarget("walk"));
    ASSERT_TRUE(controller->PlayExclusive("run", 2, true, 0.25f));
    EXPECT_EQ(0.0f, controller->GetFadeTarget("walk"));
    EXPECT_EQ(0.25f, controller->GetFadeTime("walk"));
    EXPECT_EQ(1.0f, controller->GetFadeTarget("wave"));
    EXPECT_EQ(1.0f, controller->GetFadeTarget("run"));

    EXPECT_FALSE(controller->Play("missing", 0, true));
    // "long" is in the cache but has not been played. Commands on it report failure, and the
    // getters give 0 or false instead of an error.
    EXPECT_FALSE(controller->Fade("long", 1.0f, 0.0f));
    EXPECT_FALSE(controller->Stop("long"));
    EXPECT_FALSE(controller->SetSpeed("long", 2.0f));
    EXPECT_EQ(0.0f, controller->GetSpeed("long"));
    EXPECT_FALSE(controller->GetRemoveOnCompletion("long"));

    // The name stored in the file finds the animation once it plays; the controls stay keyed by resource name.
    ASSERT_TRUE(controller->Play("clip.ani", 0, false));
    EXPECT_TRUE(controller->IsPlaying("InFile"));
    EXPECT_TRUE(controller->SetSpeed("InFile", -0.5f));
    EXPECT_EQ(-0.5f, controller->GetSpeed("clip.ani"));
    // Starting an animation takes its resource name. "InFile" reached the control while it was
    // running, but no resource is called that, so it cannot be played by that name.
    EXPECT_FALSE(controller->Play("InFile", 0, false));
}

TEST_F(ControllerTest, TimeAndWeightCommandsAreClampedAndAnnouncedForAQuarterSecond)
{
    AnimationController* controller = ModelController();
    ASSERT_TRUE(controller->Play("long", 0, true));
    // The animation lasts 2 s, so 5 becomes 2 and -1 becomes 0. Both calls count as commands
    // although their values were clamped, which is why the revision below is 2.
    ASSERT_TRUE(controller->SetTime("long", 5.0f));
    EXPECT_EQ(2.0f, controller->GetTime("long"));
    ASSERT_TRUE(controller->SetTime("long", -1.0f));
    EXPECT_EQ(0.0f, controller->GetTime("long"));
    ASSERT_TRUE(controller->SetWeight("long", 1.5f));
    EXPECT_EQ(1.0f, controller->GetWeight("long"));
    const AnimationControl& control = controller->GetAnimations()[0];
    EXPECT_EQ(0u, control.setTime_);
    EXPECT_EQ(2u, control.setTimeRev_);
    EXPECT_EQ(255u, control.setWeight_);
    // Byte 6 holds the flags: one count byte, four letters of "long" and the closing zero come
    // before it.
    EXPECT_EQ(0x38, NetBytes(controller)[6] & 0x38);
    controller->Update(0.125f);
    // Half of the quarter second has passed and both bits are still set. The second step of 0.125
    // s uses up the rest, and the record no longer carries the commands.
    EXPECT_EQ(0x18, NetBytes(controller)[6] & 0x18);
    controller->Update(0.125f);
    EXPECT_EQ(0, NetBytes(controller)[6] & 0x18);
}

TEST_F(ControllerTest, NodeModeKeepsFullWeightAndAppliesItsStates)
{
    // A single-track animation drives the root node.
    Node* node = scene_->CreateChild("Root");
    Node* bone = node;
    AnimationController* controller = node->CreateComponent<AnimationController>();
    ASSERT_TRUE(controller->Play("walk", 0, true, 0.5f));
    // Playing what already plays adds neither a second state nor a second control.
    ASSERT_TRUE(controller->Play("walk", 0, true, 0.5f));
    EXPECT_EQ(1u, controller->GetNodeAnimationStates().Size());
    EXPECT_EQ(1u, controller->GetAnimations().Size());
    controller->Update(0.1f);
    // The fade-in of 0.5 s would stand at 0.2 after this step in model mode; here the weight is 1
    // from the first update.
    EXPECT_EQ(1.0f, controller->GetWeight("walk"));
    EXPECT_EQ(Vector3(1, 0, 0), bone->GetPosition());
    // After 0.1 s of a 0.3 s fade the animation still counts as playing and fading out, yet its
    // weight remains 1.
    ASSERT_TRUE(controller->Stop("walk", 0.3f));
    controller->Update(0.1f);
    EXPECT_TRUE(controller->IsPlaying("walk"));
    EXPECT_TRUE(controller->IsFadingOut("walk"));
    EXPECT_EQ(1.0f, controller->GetWeight("walk"));

    // Driven by the scene's post-update while enabled.
    bone->SetPosition(Vector3::ZERO);
    controller->SetEnabled(false);
    VariantMap data;
    data[ScenePostUpdate::P_TIMESTEP] = 0.1;
    scene_->SendEvent(E_SCENEPOSTUPDATE, data);
    EXPECT_EQ(Vector3::ZERO, bone->GetPosition());
    controller->SetEnabled(true);
    // The stop above has used 0.1 s of its 0.3 s, and this event adds another 0.1 s, so "walk" is
    // still there to move the node.
    scene_->SendEvent(E_SCENEPOSTUPDATE, data);
    EXPECT_EQ(Vector3(1, 0, 0), bone->GetPosition());
}

TEST_F(ControllerTest, FileAttributesRestoreWholeGroupsWithinBounds)
{
    AnimationController* controller = ModelController();
    VariantMap unused;
    // Controls are read in groups of five values, so eleven values make two controls and "stray"
    // is dropped. In the second group the whole number 3 and the double 0.5 are converted, while
    // the bool is read as a fade time of 0.
    VariantVector eleven{"walk", 2.0f, 1.0f, 0.5f, 0.0f, "run", 3, 0.5, true, 0.25f, "stray"};
    controller->SetAnimationsAttr(eleven);
    ASSERT_EQ(2u, controller->GetAnimations().Size());
    EXPECT_EQ(3.0f, controller->GetAnimations()[1].speed_);
    EXPECT_EQ(0.5f, controller->GetAnimations()[1].targetWeight_);
    EXPECT_EQ(0.0f, controller->GetAnimations()[1].fadeTime_);
    EXPECT_EQ((VariantVector{"walk", 2.0f, 1.0f, 0.5f, 0.0f, "run", 3.0f, 0.5f, 0.0f, 0.25f}),
              controller->GetAnimationsAttr());
    // Without states the controls go at the next update.
    controller->Update(0.01f);
    EXPECT_TRUE(controller->GetAnimations().Empty());

    // A negative count gives no states; taken as unsigned it would ask for billions.
    controller->SetNodeAnimationStatesAttr(VariantVector{-3});
    EXPECT_EQ(0u, controller->GetNodeAnimationStates().Size());
    // The list is a count followed by an animation, a looped flag and a time for each state. The
    // count of 1000 is cut to 256, and the states for which the list has no values are made
    // without an animation.
    controller->SetNodeAnimationStatesAttr(
        VariantVector{1000, ResourceRef(Animation::GetTypeStatic(), "long"), true, 1.5f});
    ASSERT_EQ(256u, controller->GetNodeAnimationStates().Size());
    EXPECT_EQ(1.5f, controller->GetNodeAnimationStates()[0]->GetTime());
    EXPECT_TRUE(controller->GetNodeAnimationStates()[0]->IsLooped());
    EXPECT_EQ(nullptr, controller->GetNodeAnimationStates()[1]->GetAnimation());
    VariantVector saved = controller->GetNodeAnimationStatesAttr();
    EXPECT_EQ(Variant(256), saved[0]);
    // Index 0 is the count and 1 to 3 belong to the first state, so index 4 is the reference of
    // the second, which has no animation.
    EXPECT_EQ(Variant(ResourceRef(Animation::GetTypeStatic(), "")), saved[4]);
}

TEST_F(ControllerTest, NetworkRecordCarriesTheDocumentedBytesAndRevisionsApplyOnce)
{
    AnimationController* sender = ModelController();
    ASSERT_TRUE(sender->Play("walk", 1, true, 0.5f));
    // One count byte, the name with its closing zero, flags, layer, speed in two bytes with the
    // low one first, weight and fade time: 12 bytes. Speed 1 is 0x0800 or 2048, and a fade of 0.5
    // s is 0x20 or 32, which is 64 units a second.
    EXPECT_EQ((Bytes{0x01, 'w', 'a', 'l', 'k', 0x00, 0x21, 0x01, 0x00, 0x08, 0xff, 0x20}), NetBytes(sender));

    ASSERT_TRUE(sender->SetSpeed("walk", 20.0f));
    ASSERT_TRUE(sender->Fade("walk", 1.0f, 10.0f));
    Bytes fast = NetBytes(sender);
    // A speed of 20 would be 40960 units, more than a signed 16-bit number holds, so it stops at
    // 0x7fff. The fade of 10 s would be 640 units and stops at 255.
    EXPECT_EQ((Bytes{0xff, 0x7f}), Bytes(fast.begin() + 8, fast.begin() + 10));
    EXPECT_EQ(0xff, fast[11]);
    ASSERT_TRUE(sender->SetSpeed("walk", -0.5f));
    Bytes slow = NetBytes(sender);
    // -0.5 times 2048 is -1024, which is 0xfc00 in two's complement, low byte first.
    EXPECT_EQ((Bytes{0x00, 0xfc}), Bytes(slow.begin() + 8, slow.begin() + 10));

    AnimationController* receiver = ModelController();
    ASSERT_TRUE(receiver->Play("run", 0, true));
    // Set again because the slow record above left -0.5. The receiver then sees the clamped
    // values: 32767 / 2048 is about 15.9995 and 255 / 64 is 3.984375.
    sender->SetSpeed("walk", 20.0f);
    receiver->SetNetAnimationsAttr(sender->GetNetAnimationsAttr());
    EXPECT_NEAR(15.9995f, receiver->GetSpeed("walk"), 1e-4f);
    EXPECT_EQ(3.984375f, receiver->GetFadeTime("walk"));
    EXPECT_TRUE(receiver->IsLooped("walk"));
    EXPECT_EQ(1, receiver->GetLayer("walk"));
    // "run" is no longer played by the sender: it fades out over a tenth of a second.
    EXPECT_EQ(0.0f, receiver->GetFadeTarget("run"));
    EXPECT_FLOAT_EQ(0.1f, receiver->GetFadeTime("run"));

    // A set time is applied once per revision.
    sender->SetTime("walk", 0.5f);
    receiver->SetNetAnimationsAttr(sender->GetNetAnimationsAttr());
    EXPECT_NEAR(0.5f, receiver->GetTime("walk"), 1e-4f);
    // Moves the state behind the controller's back. The same revision comes in again next, so the
    // time has to stay at 0 and not jump back to 0.5.
    receiver->GetAnimationState(String("walk"))->SetTime(0.0f);
    receiver->SetNetAnimationsAttr(sender->GetNetAnimationsAttr());
    EXPECT_EQ(0.0f, receiver->GetTime("walk"));
}

TEST_F(ControllerTest, DamagedNetworkBuffersApplyOnlyWholeKnownRecords)
{
    AnimationController* sender = ModelController();
    ASSERT_TRUE(sender->Play("walk", 1, true, 0.5f));
    ASSERT_TRUE(sender->Play("run", 2, false));
    sender->SetAutoFade("run", 1.0f);
    sender->SetTime("run", 0.5f);
    sender->SetWeight("run", 0.5f);
    Bytes full = NetBytes(sender);

    // Every cut: whole records before it are applied; the rest, and the fade-out of the missing, are not.
    for (size_t size = 0; size < full.size(); ++size)
    {
        AnimationController* receiver = ModelController();
        ASSERT_TRUE(receiver->Play("wave", 0, true));
        errors_->clear();
        receiver->SetNetAnimationsAttr(PODVector<unsigned char>(full.data(), (unsigned)size));
        // Still at full target: a cut list cannot tell a dropped animation from one whose record
        // was lost.
        EXPECT_EQ(1.0f, receiver->GetFadeTarget("wave")) << size;
        EXPECT_EQ(size >= 12, receiver->IsPlaying("walk")) << size;
        EXPECT_FALSE(receiver->IsPlaying("run")) << size;
        receiver->GetNode()->Remove();
    }

    // Changed bytes never read past the end.
    for (size_t i = 0; i < full.size(); ++i)
    {
        // The smallest byte, the largest and the largest positive signed one, put in turn at each
        // position: the count, the names, the flags and the numbers. No result is expected; a
        // stray read shows as a crash or under a memory checker.
        for (unsigned char value : {0x00, 0x7f, 0xff})
        {
            Bytes changed = full;
            changed[i] = value;
            AnimationController* receiver = ModelController();
            receiver->SetNetAnimationsAttr(PODVector<unsigned char>(changed.data(), (unsigned)changed.size()));
            receiver->GetNode()->Remove();
        }
    }

    // An unknown animation stops the update where it stands.
    AnimationController* receiver = ModelController();
    ASSERT_TRUE(receiver->Play("wave", 0, true));
    errors_->clear();
    // "run" follows as a complete record of a known animation. That it does not play shows that
    // the update stops at "no" instead of skipping it.
    const Bytes unknown{0x02, 'n', 'o', 0x00, 0x01, 0x00, 0x00, 0x08, 0xff, 0x00, 'r', 'u', 'n', 0x00, 0x01, 0x00,
                        0x00, 0x08, 0xff, 0x00};
    receiver->SetNetAnimationsAttr(PODVector<unsigned char>(unknown.data(), (unsigned)unknown.size()));
    EXPECT_FALSE(receiver->IsPlaying("run"));
    EXPECT_EQ(1.0f, receiver->GetFadeTarget("wave"));
    ASSERT_FALSE(errors_->lines().empty());
    EXPECT_EQ("ERROR: Animation update applying aborted due to unknown animation", errors_->lines().back());
}

}

namespace
{

/// A value of a type chosen by the generator: the attribute setters read wrong types as empty or 0.
Variant RandomVariant(std::mt19937& rng)
{
    switch (rng() % 7)
    {
    // From -300 to 299, which covers negative counts as well as counts above the limit of 256
    // states.
    case 0: return Variant((int)(rng() % 600) - 300);
    case 1: return Variant((float)(rng() % 1000) / 100.0f - 5.0f);
    case 2: return Variant(rng() % 2 == 0);
    case 3: return Variant(String(rng() % 2 ? "walk" : "Bone1"));
    case 4: return Variant(ResourceRef(Animation::GetTypeStatic(), rng() % 2 ? "run" : "missing"));
    // Up to 9.9e31, far outside the range of an int, for places where a count or a flag is
    // expected.
    case 5: return Variant((double)(rng() % 100) * 1e30);
    default: return Variant();
    }
}

TEST_F(ControllerTest, AttributeListsOfAnyShapeLoadWithinBounds)
{
    AnimationController* controller = ModelController();
    AnimatedModel* model = controller->GetNode()->GetComponent<AnimatedModel>();
    // The fixed seed gives the same lists in each run, so a failing round can be repeated.
    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round)
    {
        VariantVector value;
        unsigned size = rng() % 40;
        for (unsigned i = 0; i < size; ++i)
            value.Push(RandomVariant(rng));
        // One list goes through four setters that expect different layouts, and the same objects
        // serve all rounds, so each list also loads over what the last one left behind.
        controller->SetAnimationsAttr(value);
        controller->SetNodeAnimationStatesAttr(value);
        model->SetAnimationStatesAttr(value);
        model->SetBonesEnabledAttr(value);
        // A control takes five values, so the longest list, with 39, can give at most 7.
        EXPECT_LE(controller->GetAnimations().Size(), size / 5);
        EXPECT_LE(controller->GetNodeAnimationStates().Size(), 256u);
        EXPECT_LE(model->GetNumAnimationStates(), 256u);
        // Loading is not enough: the states that came out of the random values must also survive
        // an update and being written to a network record.
        controller->Update(0.1f);
        model->Update(FrameInfo());
        controller->GetNetAnimationsAttr();
    }
}

}
