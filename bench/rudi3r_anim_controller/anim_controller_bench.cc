// The animation controller's network attribute with 8 playing animations (looped, additive, start bones, autofade,
// pending set-time and set-weight commands on some), written by GetNetAnimationsAttr and applied by
// SetNetAnimationsAttr on a second controller, beside libprotobuf serialising and parsing a message with the same
// fields and values (the goal is at least 1.0 each way); the byte counts of both are printed.
//
//   rudi3r_anim_controller_bench [--rounds N] [--filter TEXT]

#include "pairs.h"

#include "net_animations.pb.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/AnimationController.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <cstdio>
#include <memory>
#include <string>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

// Compares writing and reading an animation controller's network attribute with protobuf doing
// similar work. MakeSetup builds one scene with two figures sharing a model, plays the clips on
// the sender and fills a protobuf message from the sender's controls. The write pair encodes from
// the sender and from that message; the read pair decodes bytes taken once from each of them, the
// engine's into the receiver. Both pairs use the one setup that SharedSetup makes, and their
// lambdas keep it alive through the shared pointer they capture.
const unsigned ANIMATIONS = 8;

struct Setup
{
    // Members are destroyed in reverse order, so the context, declared first, is released after
    // the scene built on it. The two controllers are borrowed pointers to components of that
    // scene's nodes.
    SharedPtr<Context> context;
    SharedPtr<Rudi3R::Scene> scene;
    AnimationController* sender = nullptr;
    AnimationController* receiver = nullptr;
    anim_bench::NetAnimations message;
    std::string protoBytes;
};

AnimationController* MakeController(Setup& s, Model* model)
{
    Node* node = s.scene->CreateChild("Figure");
    node->CreateComponent<AnimatedModel>()->SetModel(model);
    return node->CreateComponent<AnimationController>();
}

std::shared_ptr<Setup> MakeSetup()
{
    auto s = std::make_shared<Setup>();
    s->context = new Context();
    s->context->RegisterSubsystem(new FileSystem(s->context));
    ResourceCache* cache = new ResourceCache(s->context);
    s->context->RegisterSubsystem(cache);
    RegisterSceneLibrary(s->context);
    Animation::RegisterObject(s->context);
    AnimatedModel::RegisterObject(s->context);
    AnimationController::RegisterObject(s->context);
    s->scene = new Rudi3R::Scene(s->context);

    // Three positions without data are enough, because nothing in this program draws the model.
    SharedPtr<VertexBuffer> vb(new VertexBuffer(s->context, true));
    vb->SetShadowed(true);
    vb->SetSize(3, MASK_POSITION);
    SharedPtr<Model> model(new Model(s->context));
    Vector<SharedPtr<VertexBuffer>> vbs;
    vbs.Push(vb);
    model->SetVertexBuffers(vbs, PODVector<unsigned>{0}, PODVector<unsigned>{0});
    model->SetNumGeometries(1);
    Skeleton skeleton;
    // The bones form a chain in which each one's parent is the bone before it, so Bone2 hangs on
    // Bone1; the root names itself, index 0, as its parent.
    for (unsigned i = 0; i < 4; ++i)
    {
        Bone bone;
        bone.name_ = "Bone" + String(i);
        bone.nameHash_ = bone.name_;
        bone.parentIndex_ = i ? i - 1 : 0;
        skeleton.GetModifiableBones().Push(bone);
    }
    skeleton.SetRootBoneIndex(0);
    model->SetSkeleton(skeleton);

    for (unsigned i = 0; i < ANIMATIONS; ++i)
    {
        // The clips exist only in the cache, so the names given here must equal those that the
        // Play loop below builds.
        SharedPtr<Animation> animation(new Animation(s->context));
        animation->SetName("Animations/Clip" + String(i) + ".ani");
        animation->SetLength(2.0f);
        AnimationTrack* track = animation->CreateTrack("Bone2");
        track->channelMask_ = CHANNEL_POSITION;
        track->AddKeyFrame(AnimationKeyFrame());
        cache->AddManualResource(animation);
    }
    s->sender = MakeController(*s, model);
    s->receiver = MakeController(*s, model);
    // The remainders spread the options so that the clips differ. Clip 3, for example, is on layer
    // 0, not looped, additive, with a start bone, fade time 0.75 and speed 1.25; clip 5 is on
    // layer 2, not looped, additive, with autofade, fade time 1.25 and speed 1.75.
    for (unsigned i = 0; i < ANIMATIONS; ++i)
    {
        String name = "Animations/Clip" + String(i) + ".ani";
        s->sender->Play(name, (unsigned char)(i % 3), i % 2 == 0, 0.25f * i);
        s->sender->SetSpeed(name, 0.5f + 0.25f * i);
        if (i % 3 == 0)
            s->sender->SetStartBone(name, "Bone2");
        if (i % 4 == 1)
            s->sender->SetAutoFade(name, 0.5f);
        if (i % 2 == 1)
            s->sender->SetBlendMode(name, ABM_ADDITIVE);
        if (i < 3)
        {
            s->sender->SetTime(name, 0.3f * i);
            s->sender->SetWeight(name, 0.5f);
        }
    }

    // The same fields as a protobuf message.
    const PODVector<unsigned char>& bytes = s->sender->GetNetAnimationsAttr();
    for (const AnimationControl& control : s->sender->GetAnimations())
    {
        AnimationState* state = s->sender->GetAnimationState(control.hash_);
        anim_bench::NetAnimation* record = s->message.add_animations();
        record->set_name(control.name_.CString());
        record->set_flags((state->IsLooped() ? 1 : 0) | (control.removeOnCompletion_ ? 0x20 : 0));
        record->set_layer(state->GetLayer());
        // Fractions go in as scaled integers and the casts drop what is left over: a speed of 0.75
        // becomes 1536, a fade time of 0.75 becomes 48.
        record->set_speed((int)(control.speed_ * 2048.0f));
        record->set_target_weight((unsigned)(control.targetWeight_ * 255.0f));
        record->set_fade_time((unsigned)(control.fadeTime_ * 64.0f));
        if (state->GetStartBone())
            record->set_start_bone(state->GetStartBone()->nameHash_.Value());
        record->set_autofade_time((unsigned)(control.autoFadeTime_ * 64.0f));
        // Revision and value are set only while the command is pending; a field that is never set
        // adds no bytes to the message.
        if (control.setTimeTtl_ > 0.0f)
        {
            record->set_set_time_rev(control.setTimeRev_);
            record->set_set_time(control.setTime_);
        }
        if (control.setWeightTtl_ > 0.0f)
        {
            record->set_set_weight_rev(control.setWeightRev_);
            record->set_set_weight(control.setWeight_);
        }
    }
    s->message.SerializeToString(&s->protoBytes);
    printf("bytes: engine record %u, protobuf %zu\n", bytes.Size(), s->protoBytes.size());
    return s;
}

std::shared_ptr<Setup> SharedSetup()
{
    // Built on the first call only. RunPairs makes a pair after its name has passed the filter, so
    // a filter that matches neither pair never builds the setup.
    static std::shared_ptr<Setup> s = MakeSetup();
    return s;
}

BenchPair WritePair()
{
    std::shared_ptr<Setup> s = SharedSetup();
    auto out = std::make_shared<std::string>();
    return {"GetNetAnimationsAttr, 8 controls", 1,
            [s]() {
                const PODVector<unsigned char>& bytes = s->sender->GetNetAnimationsAttr();
                if (bytes.Empty())
                    abort();
            },
            [s, out]() {
                // The string lives on between calls and clear keeps its capacity, so later calls
                // can reuse the memory of the first.
                out->clear();
                s->message.SerializeToString(out.get());
                if (out->empty())
                    abort();
            },
            "protobuf SerializeToString"};
}

BenchPair ReadPair()
{
    std::shared_ptr<Setup> s = SharedSetup();
    // A copy taken once, so that each timed call applies the same bytes whatever the sender does
    // afterwards.
    auto bytes = std::make_shared<PODVector<unsigned char>>(s->sender->GetNetAnimationsAttr());
    auto parsed = std::make_shared<anim_bench::NetAnimations>();
    return {"SetNetAnimationsAttr, 8 controls", 1,
            [s, bytes]() { s->receiver->SetNetAnimationsAttr(*bytes); },
            [s, parsed]() {
                // The same message object is parsed into each time; parsing clears it first, so
                // fields don't pile up from call to call.
                if (!parsed->ParseFromString(s->protoBytes))
                    abort();
            },
            "protobuf ParseFromString"};
}

}

int main(int argc, char** argv)
{
    return RunPairs(argc, argv, {{"write", WritePair}, {"read", ReadPair}});
}
