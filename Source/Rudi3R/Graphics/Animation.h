#pragma once

// The animation resource: named tracks of key frames (time, position, rotation, scale; the channel mask says which
// of the three the file carries) kept in time order, and trigger points (a time and a value) kept in time order.
// Loaded from "UANI" files with their triggers from the side file of the same base name (".xml" first, ".json" when
// no XML loads); saved back with the triggers in an ".xml" side file. Tracks are keyed by the name hash, so names
// differing only in case are one track, iterated in creation order.
//
// A damaged file (a track or key frame count beyond the bytes left, a string without its end) is refused with one
// ERROR naming the stream and leaves the animation as it was. Saving into a file without triggers rewrites an
// existing ".xml" side file as an empty "animation" document, so that removed triggers do not come back. Pointers to
// key frames and triggers stay valid until the next change of the same list; a track stays where it is until it
// is removed, and its memory stays a track afterwards (see AnimationTrackSlot). Main thread only.

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Core/Variant.h"
#include "Rudi3R/Math/Quaternion.h"
#include "Rudi3R/Math/Vector3.h"
#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

class XMLFile;

enum AnimationChannel : unsigned char
{
    CHANNEL_NONE = 0x0,
    CHANNEL_POSITION = 0x1,
    CHANNEL_ROTATION = 0x2,
    CHANNEL_SCALE = 0x4
};

/// The most trigger points an animation keeps: the count comes from scripts, and no animation needs more.
static const unsigned MAX_ANIMATION_TRIGGERS = 65536;

struct AnimationKeyFrame
{
    float time_ = 0.0f;
    Vector3 position_ = Vector3::ZERO;
    Quaternion rotation_ = Quaternion::IDENTITY;
    Vector3 scale_ = Vector3::ONE;
};

struct AnimationTriggerPoint
{
    float time_ = 0.0f;
    Variant data_;
};

/// The key frames of one bone or node, in ascending time order.
struct AnimationTrack
{
    /// Appends; re-sorts only when the frame is earlier than the last one.
    void AddKeyFrame(const AnimationKeyFrame& keyFrame);
    /// Inserts at the index (past the end appends), then re-sorts.
    void InsertKeyFrame(unsigned index, const AnimationKeyFrame& keyFrame);
    /// Replaces the frame and re-sorts; at the count appends; beyond it does nothing.
    void SetKeyFrame(unsigned index, const AnimationKeyFrame& keyFrame);
    void RemoveKeyFrame(unsigned index);
    void RemoveAllKeyFrames() { keyFrames_.Clear(); }

    AnimationKeyFrame* GetKeyFrame(unsigned index) { return index < keyFrames_.Size() ? &keyFrames_[index] : nullptr; }
    unsigned GetNumKeyFrames() const { return keyFrames_.Size(); }
    /// Moves index to the last frame not after the time (frame 0 before the first), walking from where it was.
    /// Needs at least one key frame.
    void GetKeyFrameIndex(float time, unsigned& index) const;

    String name_;
    StringHash nameHash_;
    unsigned char channelMask_ = CHANNEL_NONE;
    Vector<AnimationKeyFrame> keyFrames_;
};

/// Holds one track in type-stable storage. Scripts keep plain pointers to tracks that count nothing, so a track's
/// memory must never go back to the heap under such a pointer: tracks come from a pool of their own type and return
/// to it emptied (no name, no key frames), still constructed. A stale pointer then reaches an empty or reused track,
/// never freed memory. The pool keeps at most as many tracks as were alive at once. Copies copy the track's content
/// into a track of their own. Thread: the pool takes a lock (animations also load on worker threads).
class AnimationTrackSlot
{
public:
    AnimationTrackSlot();
    AnimationTrackSlot(const AnimationTrackSlot& rhs);
    AnimationTrackSlot& operator=(const AnimationTrackSlot& rhs);
    ~AnimationTrackSlot();

    AnimationTrack& operator*() const { return *track_; }
    AnimationTrack* operator->() const { return track_; }
    AnimationTrack* Get() const { return track_; }

    /// Tracks the pool holds for reuse (for tests and statistics).
    static unsigned GetNumPooled();

private:
    AnimationTrack* track_;
};

bool CompareKeyFrames(const AnimationKeyFrame& lhs, const AnimationKeyFrame& rhs);
bool CompareTriggers(const AnimationTriggerPoint& lhs, const AnimationTriggerPoint& rhs);

class Animation : public Resource
{
    RUDI3R_OBJECT(Animation, Resource)

public:
    explicit Animation(Context* context);
    ~Animation() override;
    static void RegisterObject(Context* context);

    bool BeginLoad(Deserializer& source) override;
    bool Save(Serializer& dest) const override;

    void SetAnimationName(const String& name);
    /// Negative or not a number stores 0.
    void SetLength(float length);
    /// The track with the name's hash, made (empty, mask 0) when there is none.
    AnimationTrack* CreateTrack(const String& name);
    bool RemoveTrack(const String& name);
    void RemoveAllTracks() { tracks_.Clear(); }
    /// Appends, then sorts the triggers by time.
    void AddTrigger(const AnimationTriggerPoint& trigger);
    /// A normalized time is a fraction of the current length.
    void AddTrigger(float time, bool timeIsNormalized, const Variant& data);
    void SetTrigger(unsigned index, const AnimationTriggerPoint& trigger);
    void RemoveTrigger(unsigned index);
    void RemoveAllTriggers() { triggers_.Clear(); }
    /// Resizes without sorting; new triggers are default ones at the end. A count above MAX_ANIMATION_TRIGGERS is
    /// refused with an error line.
    void SetNumTriggers(unsigned num);
    /// A copy with its own tracks and triggers, not known to the resource cache.
    SharedPtr<Animation> Clone(const String& cloneName = String::EMPTY) const;

    const String& GetAnimationName() const { return animationName_; }
    StringHash GetAnimationNameHash() const { return animationNameHash_; }
    float GetLength() const { return length_; }
    const HashMap<StringHash, AnimationTrackSlot>& GetTracks() const { return tracks_; }
    unsigned GetNumTracks() const { return tracks_.Size(); }
    AnimationTrack* GetTrack(const String& name);
    AnimationTrack* GetTrack(StringHash nameHash);
    const Vector<AnimationTriggerPoint>& GetTriggers() const { return triggers_; }
    AnimationTriggerPoint* GetTrigger(unsigned index)
    {
        return index < triggers_.Size() ? &triggers_[index] : nullptr;
    }
    unsigned GetNumTriggers() const { return triggers_.Size(); }

private:
    /// Adds the triggers of the side file (".xml", else ".json"); whether one was read.
    bool LoadTriggers();
    /// The side file of triggers written in "animation" form (an empty one when there are none).
    SharedPtr<XMLFile> MakeTriggerFile() const;

    String animationName_;
    StringHash animationNameHash_;
    float length_;
    HashMap<StringHash, AnimationTrackSlot> tracks_;
    Vector<AnimationTriggerPoint> triggers_;
};

}
