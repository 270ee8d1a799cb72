#pragma once

// What the animation controller's test and probe drive: a two-bone model ("Bone0" the root, "Bone1" its child) on
// a headless vertex buffer, and single-track animations added to a resource cache by hand that move "Bone1".

#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Resource/ResourceCache.h"

inline Rudi3R::SharedPtr<Rudi3R::Model> TwoBoneModel(Rudi3R::Context* context)
{
    using namespace Rudi3R;
    // No device: the buffer keeps only its shadow data.
    SharedPtr<VertexBuffer> vb(new VertexBuffer(context, true));
    vb->SetShadowed(true);
    vb->SetSize(3, MASK_POSITION);
    SharedPtr<Model> model(new Model(context));
    Vector<SharedPtr<VertexBuffer>> vbs;
    vbs.Push(vb);
    model->SetVertexBuffers(vbs, PODVector<unsigned>{0}, PODVector<unsigned>{0});
    model->SetNumGeometries(1);
    Skeleton skeleton;
    for (unsigned i = 0; i < 2; ++i)
    {
        Bone bone;
        bone.name_ = "Bone" + String(i);
        bone.nameHash_ = bone.name_;
        bone.parentIndex_ = 0;
        skeleton.GetModifiableBones().Push(bone);
    }
    skeleton.SetRootBoneIndex(0);
    model->SetSkeleton(skeleton);
    return model;
}

/// One key frame putting "Bone1" at (1, 0, 0).
inline void AddMoveAnimation(Rudi3R::ResourceCache* cache, const Rudi3R::String& name,
                             const Rudi3R::String& internalName, float length)
{
    using namespace Rudi3R;
    SharedPtr<Animation> animation(new Animation(cache->GetContext()));
    animation->SetName(name);
    animation->SetAnimationName(internalName);
    animation->SetLength(length);
    AnimationTrack* track = animation->CreateTrack("Bone1");
    track->channelMask_ = CHANNEL_POSITION;
    AnimationKeyFrame frame;
    frame.position_ = Vector3(1, 0, 0);
    track->AddKeyFrame(frame);
    cache->AddManualResource(animation);
}
