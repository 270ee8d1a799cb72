#pragma once

// The bone hierarchy of a skinned model: per bone its name, parent, rest transform, skinning offset matrix, optional
// collision shapes and (once an animated model made bone nodes) a weak reference to the bone's scene node. A plain
// value: copies share the node references, Define drops them. Owned by a model or an animated model; main thread
// only. Loading refuses a damaged section with one ERROR naming the stream.
//
// Handles from outside the engine (scripts) pin a skeleton or one of its bones: while any is held the owner given
// by SetOwner stays alive, and bone storage the skeleton replaces meanwhile (a new model, a reload) is kept until
// the last handle goes, so a kept bone reads its old record instead of freed memory.

#include "Rudi3R/Container/List.h"
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Math/BoundingBox.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/Quaternion.h"
#include "Rudi3R/Math/StringHash.h"
#include "Rudi3R/Math/Vector3.h"

namespace Rudi3R
{

class BoundedReader;
class Deserializer;
class Node;
class RefCounted;
class Serializer;
class Skeleton;

/// Collision mask bit: the radius is valid.
static const unsigned char BONECOLLISION_SPHERE = 0x1;
/// Collision mask bit: the bounding box is valid.
static const unsigned char BONECOLLISION_BOX = 0x2;
/// No root bone.
static const unsigned NO_ROOT_BONE = 0xffffffffu;

struct Bone
{
    Bone() noexcept;
    /// A copy belongs to no skeleton until one takes it; assigning keeps the skeleton the bone belongs to.
    Bone(const Bone& other);
    Bone& operator=(const Bone& other);

    String name_;
    StringHash nameHash_;
    /// A bone whose parent index is its own index is a root.
    unsigned parentIndex_;
    Vector3 initialPosition_;
    Quaternion initialRotation_;
    Vector3 initialScale_;
    Matrix3x4 offsetMatrix_;
    /// Whether animation and resets may move the bone's node.
    bool animated_;
    unsigned char collisionMask_;
    float radius_;
    BoundingBox boundingBox_;
    WeakPtr<Node> node_;
    /// The skeleton whose storage holds this bone; null while it is in none.
    Skeleton* skeleton_;
};

class Skeleton
{
public:
    Skeleton();
    /// Copies the bones and root; owner and handles stay the skeleton's own.
    Skeleton(const Skeleton& other);
    Skeleton& operator=(const Skeleton& other);
    ~Skeleton();

    /// The object that holds this skeleton, kept alive by handles (null: none).
    void SetOwner(RefCounted* owner) { owner_ = owner; }
    /// A handle to the skeleton or one of its bones taken or dropped. The last drop frees replaced bone storage and
    /// may free the owner, and with it this skeleton.
    void AddHandleRef();
    void ReleaseHandleRef();
    unsigned GetHandleRefs() const { return handleRefs_; }

    /// Reads the skeleton section. False without a message when the stream is already at its end (the skeleton
    /// stays empty); false with one ERROR when the section is damaged.
    bool Load(Deserializer& source);
    /// The same through a caller's reader (a model file's).
    bool Load(BoundedReader& reader);
    /// False only when writing the count fails.
    bool Save(Serializer& dest) const;
    /// Becomes a copy of the source's bones and root, without node references.
    void Define(const Skeleton& src);
    void SetRootBoneIndex(unsigned index);
    void ClearBones();
    /// Puts every animated bone's live node back at its rest transform (marking it dirty).
    void Reset();
    /// The same without marking anything dirty.
    void ResetSilent();

    const Vector<Bone>& GetBones() const { return bones_; }
    Vector<Bone>& GetModifiableBones() { return bones_; }
    unsigned GetNumBones() const { return bones_.Size(); }
    unsigned GetRootBoneIndex() const { return rootBoneIndex_; }
    Bone* GetRootBone();
    Bone* GetBone(unsigned index);
    Bone* GetBone(const String& name);
    Bone* GetBone(const char* name);
    Bone* GetBone(StringHash nameHash);

private:
    /// Takes the new bones, keeping the old storage while handles are held.
    void ReplaceBones(const Vector<Bone>& bones);
    void AdoptBones();

    Vector<Bone> bones_;
    unsigned rootBoneIndex_;
    RefCounted* owner_;
    unsigned handleRefs_;
    /// Storage replaced while handles were held; a list, so that no storage ever moves.
    List<Vector<Bone>> retiredBones_;
};

}
