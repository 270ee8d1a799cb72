/*
 * Stores a model's bones and moves them between streams, skeletons and scene nodes. Load, Define,
 * assignment and ClearBones all change the bone array through ReplaceBones, which sets old storage
 * aside while handles are held and then points each new bone back at this skeleton. The handle
 * count decides how long that storage lives, and each handle also holds a reference on the owner
 * if there is one. Lookups return pointers into the current array, and the resets write rest
 * transforms to the bones' nodes.
 */
#include "Rudi3R/Graphics/Skeleton.h"

#include "Rudi3R/Core/RefCounted.h"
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

// Parent index 0 makes a default bone a root when it sits at index 0, and a child of bone 0
// anywhere else.
Bone::Bone() noexcept
    : parentIndex_(0), initialPosition_(Vector3::ZERO), initialRotation_(Quaternion::IDENTITY),
      initialScale_(Vector3::ONE), animated_(true), collisionMask_(0), radius_(0.0f), skeleton_(nullptr)
{
}

Bone::Bone(const Bone& other)
    : name_(other.name_), nameHash_(other.nameHash_), parentIndex_(other.parentIndex_),
      initialPosition_(other.initialPosition_), initialRotation_(other.initialRotation_),
      initialScale_(other.initialScale_), offsetMatrix_(other.offsetMatrix_), animated_(other.animated_),
      collisionMask_(other.collisionMask_), radius_(other.radius_), boundingBox_(other.boundingBox_),
      node_(other.node_), skeleton_(nullptr)
{
}

// This and the copy constructor list the fields by hand, so a new field must be added to both or
// copies lose it.
Bone& Bone::operator=(const Bone& other)
{
    name_ = other.name_;
    nameHash_ = other.nameHash_;
    parentIndex_ = other.parentIndex_;
    initialPosition_ = other.initialPosition_;
    initialRotation_ = other.initialRotation_;
    initialScale_ = other.initialScale_;
    offsetMatrix_ = other.offsetMatrix_;
    animated_ = other.animated_;
    collisionMask_ = other.collisionMask_;
    radius_ = other.radius_;
    boundingBox_ = other.boundingBox_;
    node_ = other.node_;
    return *this;
}

Skeleton::Skeleton() : rootBoneIndex_(NO_ROOT_BONE), owner_(nullptr), handleRefs_(0) {}

Skeleton::Skeleton(const Skeleton& other)
    : bones_(other.bones_), rootBoneIndex_(other.rootBoneIndex_), owner_(nullptr), handleRefs_(0)
{
    // Copied bones arrive with a null skeleton pointer, so they have to be claimed here.
    AdoptBones();
}

Skeleton& Skeleton::operator=(const Skeleton& other)
{
    // With handles held, ReplaceBones empties bones_ before copying from its argument, so
    // assigning a skeleton to itself would lose the bones.
    if (this != &other)
    {
        ReplaceBones(other.bones_);
        rootBoneIndex_ = other.rootBoneIndex_;
    }
    return *this;
}

Skeleton::~Skeleton() = default;

void Skeleton::AddHandleRef()
{
    ++handleRefs_;
    // One owner reference per handle, dropped again in ReleaseHandleRef. The owner must therefore
    // stay the same while handles are out.
    if (owner_)
        owner_->AddRef();
}

void Skeleton::ReleaseHandleRef()
{
    // A release without a handle is ignored; otherwise the unsigned count would wrap from 0 to
    // 0xffffffff.
    if (!handleRefs_)
        return;
    RefCounted* owner = owner_;
    if (!--handleRefs_)
        retiredBones_.Clear();
    // Last: the owner may go, and this skeleton with it.
    if (owner)
        owner->ReleaseRef();
}

void Skeleton::ReplaceBones(const Vector<Bone>& bones)
{
    if (handleRefs_ && !bones_.Empty())
    {
        // Swapping hands over the storage itself, so the bones keep their addresses and pointers
        // held outside still reach them. Copying would not do that.
        retiredBones_.Push(Vector<Bone>());
        retiredBones_.Back().Swap(bones_);
    }
    bones_ = bones;
    AdoptBones();
}

void Skeleton::AdoptBones()
{
    for (Bone& bone : bones_)
        bone.skeleton_ = this;
}

bool Skeleton::Load(Deserializer& source)
{
    BoundedReader reader(source);
    return Load(reader);
}

bool Skeleton::Load(BoundedReader& reader)
{
    // Runs before the end-of-stream test, so the old bones are gone even when nothing is read.
    ClearBones();
    if (reader.IsEof())
        return false;

    unsigned numBones = reader.Count(MIN_BONE_BYTES, "skeleton bone count");
    if (reader.Failed())
        return false;
    // Bones gather in a local array, and bones_ stays empty until every record has been read.
    Vector<Bone> bones;
    bones.Reserve(numBones);
    for (unsigned i = 0; i < numBones; ++i)
    {
        Bone bone;
        bone.name_ = reader.ReadString("bone name");
        // The stream holds only the name. Lookups compare hashes, so the hash has to be rebuilt
        // here.
        bone.nameHash_ = bone.name_;
        bone.parentIndex_ = reader.UInt("bone parent");
        bone.initialPosition_ = reader.ReadVector3("bone position");
        bone.initialRotation_ = reader.ReadQuaternion("bone rotation");
        bone.initialScale_ = reader.ReadVector3("bone scale");
        bone.offsetMatrix_ = reader.ReadMatrix3x4("bone offset matrix");
        bone.collisionMask_ = reader.UByte("bone collision mask");
        // The mask decides which fields follow, in the same order as in Save: mask 3 has the
        // radius and then the box, mask 0 has neither.
        if (bone.collisionMask_ & BONECOLLISION_SPHERE)
            bone.radius_ = reader.Float("bone radius");
        if (bone.collisionMask_ & BONECOLLISION_BOX)
            bone.boundingBox_ = reader.ReadBoundingBox("bone bounding box");
        if (reader.Failed())
        {
            // An earlier bone may already have set the root index, and this puts it back to none.
            ClearBones();
            return false;
        }
        // If several bones are their own parent, the last one becomes the root.
        if (bone.parentIndex_ == i)
            rootBoneIndex_ = i;
        bones.Push(bone);
    }
    ReplaceBones(bones);
    return true;
}

// The animated flag and the node are not written; a loaded bone starts out animated and without a
// node. Field order and widths must match Load.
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
    ReplaceBones(src.bones_);
    // The copies share the source's nodes until this loop, and without it a reset here would move
    // the source's nodes.
    for (Bone& bone : bones_)
        bone.node_.Reset();
    rootBoneIndex_ = src.rootBoneIndex_;
}

void Skeleton::SetRootBoneIndex(unsigned index)
{
    // With three bones only 0 to 2 are accepted. NO_ROOT_BONE is refused as well, so a root is
    // removed through ClearBones.
    if (index < bones_.Size())
        rootBoneIndex_ = index;
    else
        RUDI3R_LOGERROR("Root bone index out of bounds");
}

void Skeleton::ClearBones()
{
    ReplaceBones(Vector<Bone>());
    rootBoneIndex_ = NO_ROOT_BONE;
}

void Skeleton::Reset()
{
    for (Bone& bone : bones_)
    {
        // Skips bones whose node was never made or has since been destroyed, as the reference is
        // weak.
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
    // NO_ROOT_BONE lies beyond any real bone count, so a skeleton without a root gives null.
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
    // Scans in index order, so the first of several bones with the same name hash is returned.
    for (Bone& bone : bones_)
    {
        if (bone.nameHash_ == nameHash)
            return &bone;
    }
    return nullptr;
}

}
