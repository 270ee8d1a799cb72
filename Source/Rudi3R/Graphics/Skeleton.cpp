#include "Rudi3R/Graphics/Skeleton.h"

#include "Rudi3R/IO/BoundedReader.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/Serializer.h"
#include "Rudi3R/Scene/Node.h"

namespace Rudi3R
{

namespace
{

// A bone with collision mask 0 and a one-byte (empty) name: name, parent, position, rotation, scale, offset matrix,
// mask.
const unsigned MIN_BONE_BYTES = 1 + 4 + 12 + 16 + 12 + 48 + 1;

}

Bone::Bone() noexcept
    : parentIndex_(0), initialPosition_(Vector3::ZERO), initialRotation_(Quaternion::IDENTITY),
      initialScale_(Vector3::ONE), animated_(true), collisionMask_(0), radius_(0.0f)
{
}

Skeleton::Skeleton() : rootBoneIndex_(NO_ROOT_BONE) {}

Skeleton::~Skeleton() = default;

bool Skeleton::Load(Deserializer& source)
{
    BoundedReader reader(source);
    return Load(reader);
}

bool Skeleton::Load(BoundedReader& reader)
{
    ClearBones();
    if (reader.IsEof())
        return false;

    unsigned numBones = reader.Count(MIN_BONE_BYTES, "skeleton bone count");
    if (reader.Failed())
        return false;
    bones_.Reserve(numBones);
    for (unsigned i = 0; i < numBones; ++i)
    {
        Bone bone;
        bone.name_ = reader.ReadString("bone name");
        bone.nameHash_ = bone.name_;
        bone.parentIndex_ = reader.UInt("bone parent");
        bone.initialPosition_ = reader.ReadVector3("bone position");
        bone.initialRotation_ = reader.ReadQuaternion("bone rotation");
        bone.initialScale_ = reader.ReadVector3("bone scale");
        bone.offsetMatrix_ = reader.ReadMatrix3x4("bone offset matrix");
        bone.collisionMask_ = reader.UByte("bone collision mask");
        if (bone.collisionMask_ & BONECOLLISION_SPHERE)
            bone.radius_ = reader.Float("bone radius");
        if (bone.collisionMask_ & BONECOLLISION_BOX)
            bone.boundingBox_ = reader.ReadBoundingBox("bone bounding box");
        if (reader.Failed())
        {
            ClearBones();
            return false;
        }
        if (bone.parentIndex_ == i)
            rootBoneIndex_ = i;
        bones_.Push(bone);
    }
    return true;
}

bool Skeleton::Save(Serializer& dest) const
{
    if (!dest.WriteUInt(bones_.Size()))
        return false;
    for (const Bone& bone : bones_)
    {
        dest.WriteString(bone.name_);
        dest.WriteUInt(bone.parentIndex_);
        dest.WriteVector3(bone.initialPosition_);
        dest.WriteQuaternion(bone.initialRotation_);
        dest.WriteVector3(bone.initialScale_);
        dest.WriteMatrix3x4(bone.offsetMatrix_);
        dest.WriteUByte(bone.collisionMask_);
        if (bone.collisionMask_ & BONECOLLISION_SPHERE)
            dest.WriteFloat(bone.radius_);
        if (bone.collisionMask_ & BONECOLLISION_BOX)
            dest.WriteBoundingBox(bone.boundingBox_);
    }
    return true;
}

void Skeleton::Define(const Skeleton& src)
{
    ClearBones();
    bones_ = src.bones_;
    for (Bone& bone : bones_)
        bone.node_.Reset();
    rootBoneIndex_ = src.rootBoneIndex_;
}

void Skeleton::SetRootBoneIndex(unsigned index)
{
    if (index < bones_.Size())
        rootBoneIndex_ = index;
    else
        RUDI3R_LOGERROR("Root bone index out of bounds");
}

void Skeleton::ClearBones()
{
    bones_.Clear();
    rootBoneIndex_ = NO_ROOT_BONE;
}

void Skeleton::Reset()
{
    for (Bone& bone : bones_)
    {
        if (bone.animated_ && bone.node_)
            bone.node_->SetTransform(bone.initialPosition_, bone.initialRotation_, bone.initialScale_);
    }
}

void Skeleton::ResetSilent()
{
    for (Bone& bone : bones_)
    {
        if (bone.animated_ && bone.node_)
            bone.node_->SetTransformSilent(bone.initialPosition_, bone.initialRotation_, bone.initialScale_);
    }
}

Bone* Skeleton::GetRootBone()
{
    return GetBone(rootBoneIndex_);
}

Bone* Skeleton::GetBone(unsigned index)
{
    return index < bones_.Size() ? &bones_[index] : nullptr;
}

Bone* Skeleton::GetBone(const String& name)
{
    return GetBone(StringHash(name));
}

Bone* Skeleton::GetBone(const char* name)
{
    return GetBone(StringHash(name));
}

Bone* Skeleton::GetBone(StringHash nameHash)
{
    for (Bone& bone : bones_)
    {
        if (bone.nameHash_ == nameHash)
            return &bone;
    }
    return nullptr;
}

}
