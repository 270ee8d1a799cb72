/*
 * Holds an animation's key frame tracks and timed triggers and moves them between memory, a binary
 * file and a side file. BeginLoad fills a local track table and takes it over once the whole file
 * has been read, then LoadTriggers adds triggers from an XML or JSON file of the same base name;
 * Save writes the same layout back. Each track lives in a slot that borrows its AnimationTrack
 * from a process-wide, locked pool and returns it on destruction. The edit methods keep key frames
 * and triggers sorted by time, because GetKeyFrameIndex walks the key frames in that order.
 */
#include "Rudi3R/Graphics/Animation.h"

#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/BoundedReader.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/MathDefs.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace Rudi3R
{

namespace
{

// The least a track record takes: an empty name, the mask and the key frame count.
const unsigned MIN_TRACK_BYTES = 1 + 1 + 4;

// Must match what BeginLoad reads and Save writes for one key frame. The time always takes 4
// bytes, and mask bits other than the three channels add nothing: position with rotation gives 4 +
// 12 + 16 = 32, all three channels 44.
unsigned KeyFrameBytes(unsigned char mask)
{
    return 4 + (mask & CHANNEL_POSITION ? 12 : 0) + (mask & CHANNEL_ROTATION ? 16 : 0) + (mask & CHANNEL_SCALE ? 12 : 0);
}

}

// Strictly less, as a sort predicate must be: key frames at the same time count as equal. A NaN
// time would break this ordering, so the edit methods turn it away first.
bool CompareKeyFrames(const AnimationKeyFrame& lhs, const AnimationKeyFrame& rhs)
{
    return lhs.time_ < rhs.time_;
}

namespace
{

// The lock guards free_. A track in the list is already emptied and belongs to no slot; the list
// is not trimmed, so it keeps what the busiest moment needed.
struct TrackPool
{
    std::mutex lock_;
    std::vector<AnimationTrack*> free_;
};

TrackPool& Tracks()
{
    // Never destroyed: animations held by other static objects may give their tracks back after this file's
    // statics are gone. The free tracks stay reachable through it until the process ends.
    static TrackPool* pool = new TrackPool();
    return *pool;
}

// Gives the most recently returned track, or a new one when none is free. Either way the caller
// gets an empty track that it alone owns until GiveBackTrack.
AnimationTrack* TakeTrack()
{
    TrackPool& pool = Tracks();
    {
        std::lock_guard<std::mutex> hold(pool.lock_);
        if (!pool.free_.empty())
        {
            AnimationTrack* track = pool.free_.back();
            pool.free_.pop_back();
            return track;
        }
    }
    // Allocated after the lock is released, so other threads don't wait for the heap.
    return new AnimationTrack();
}

// The track must be emptied before it enters the list, since from then on another thread may take
// it. Doing so ahead of the lock also keeps the freeing of key frames out of the locked section.
void GiveBackTrack(AnimationTrack* track)
{
    // Emptied in place: its name and key frames go back to the heap, the track itself stays a track.
    track->name_ = String();
    track->nameHash_ = StringHash();
    track->channelMask_ = CHANNEL_NONE;
    track->keyFrames_ = Vector<AnimationKeyFrame>();
    TrackPool& pool = Tracks();
    std::lock_guard<std::mutex> hold(pool.lock_);
    pool.free_.push_back(track);
}

}

// A slot has a track from construction to destruction, so track_ needs no null test anywhere.
AnimationTrackSlot::AnimationTrackSlot() : track_(TakeTrack()) {}

// A deep copy into a track of its own: two slots never share one, otherwise it would be given back
// twice.
AnimationTrackSlot::AnimationTrackSlot(const AnimationTrackSlot& rhs) : track_(TakeTrack())
{
    *track_ = *rhs.track_;
}

// Copies the contents and keeps the slot's own track, so pointers to that track stay valid and see
// the new data.
AnimationTrackSlot& AnimationTrackSlot::operator=(const AnimationTrackSlot& rhs)
{
    if (&rhs != this)
        *track_ = *rhs.track_;
    return *this;
}

// Pointers obtained from this slot must not be used afterwards: the same track may soon serve
// another animation.
AnimationTrackSlot::~AnimationTrackSlot()
{
    GiveBackTrack(track_);
}

// A snapshot: other threads may change the number as soon as the lock is released.
unsigned AnimationTrackSlot::GetNumPooled()
{
    TrackPool& pool = Tracks();
    std::lock_guard<std::mutex> hold(pool.lock_);
    return (unsigned)pool.free_.size();
}

bool CompareTriggers(const AnimationTriggerPoint& lhs, const AnimationTriggerPoint& rhs)
{
    return lhs.time_ < rhs.time_;
}

// Key frames and triggers at no time (NaN, infinite) would break the sort and every time search: they are not kept.
void AnimationTrack::AddKeyFrame(const AnimationKeyFrame& keyFrame)
{
    if (!std::isfinite(keyFrame.time_))
        return;
    // Appending in time order costs no sort. With keys at 0, 1 and 2, adding 1.5 sorts because 2 >
    // 1.5; adding 2 or 3 does not.
    bool needSort = !keyFrames_.Empty() && keyFrames_.Back().time_ > keyFrame.time_;
    keyFrames_.Push(keyFrame);
    if (needSort)
        Sort(keyFrames_.Begin(), keyFrames_.End(), CompareKeyFrames);
}

// The index is just the starting place, with anything past the end taken as the end; the sort then
// decides by time. Inserting time 3 at index 0 of {1, 2} leaves it at index 2.
void AnimationTrack::InsertKeyFrame(unsigned index, const AnimationKeyFrame& keyFrame)
{
    if (!std::isfinite(keyFrame.time_))
        return;
    keyFrames_.Insert(index < keyFrames_.Size() ? index : keyFrames_.Size(), keyFrame);
    Sort(keyFrames_.Begin(), keyFrames_.End(), CompareKeyFrames);
}

// Replacing can move the key frame, so the index may refer to another one afterwards. An index
// equal to the count appends; a larger one does nothing.
void AnimationTrack::SetKeyFrame(unsigned index, const AnimationKeyFrame& keyFrame)
{
    if (!std::isfinite(keyFrame.time_))
        return;
    if (index < keyFrames_.Size())
    {
        keyFrames_[index] = keyFrame;
        Sort(keyFrames_.Begin(), keyFrames_.End(), CompareKeyFrames);
    }
    else if (index == keyFrames_.Size())
        AddKeyFrame(keyFrame);
}

void AnimationTrack::RemoveKeyFrame(unsigned index)
{
    if (index < keyFrames_.Size())
        keyFrames_.Erase(index);
}

// The index is both hint and result: the search starts at the caller's last position, so steady
// playback takes few steps. With keys at 0, 1, 2 and index 0, time 1.5 moves to 1 and stops, as
// 1.5 < 2. A time past the last key gives the last index. Needs at least one key frame, in
// ascending time order.
void AnimationTrack::GetKeyFrameIndex(float time, unsigned& index) const
{
    if (time < 0.0f)
        time = 0.0f;
    unsigned last = keyFrames_.Size() - 1;
    // The hint may come from a time when the track had more key frames, so it is limited before it
    // is used to read one.
    if (index > last)
        index = last;
    while (index && time < keyFrames_[index].time_)
        --index;
    while (index < last && time >= keyFrames_[index + 1].time_)
        ++index;
}

Animation::Animation(Context* context) : Resource(context), length_(0.0f) {}

Animation::~Animation() = default;

void Animation::RegisterObject(Context* context)
{
    context->RegisterFactory<Animation>();
}

// Until the check of reader.Failed() after the loop, nothing but locals is written, so each
// refusal before it returns false with the old name, length, tracks and triggers in place.
bool Animation::BeginLoad(Deserializer& source)
{
    char id[4] = {};
    if (source.Read(id, 4) != 4 || memcmp(id, "UANI", 4) != 0)
    {
        RUDI3R_LOGERROR(source.GetName() + " is not a valid animation file");
        return false;
    }

    // Read into a new track table, so that a damaged file leaves the animation as it was.
    BoundedReader reader(source);
    String name = reader.ReadString("animation name");
    float length = reader.Float("animation length");
    // Time arithmetic needs a length that is a number of seconds: a NaN, infinite or negative one is no animation.
    if (!reader.Failed() && !(std::isfinite(length) && length >= 0.0f))
        reader.Refuse("animation length " + String(length) + " is not a finite number of seconds");
    HashMap<StringHash, AnimationTrackSlot> tracks;
    unsigned numTracks = reader.Count(MIN_TRACK_BYTES, "track count");
    unsigned memoryUse = sizeof(Animation) + numTracks * sizeof(AnimationTrack);
    for (unsigned i = 0; i < numTracks && !reader.Failed(); ++i)
    {
        String trackName = reader.ReadString("track name");
        StringHash nameHash(trackName);
        // A name met again (in any letter case) keeps the first record's name and takes the later data.
        if (tracks.Find(nameHash) == tracks.End())
        {
            tracks[nameHash]->name_ = trackName;
            tracks[nameHash]->nameHash_ = nameHash;
        }
        AnimationTrack& track = *tracks[nameHash];
        track.channelMask_ = reader.UByte("channel mask");
        unsigned numKeyFrames = reader.Count(KeyFrameBytes(track.channelMask_), "key frame count");
        // Cleared before resizing so that a repeated track starts from default key frames: a
        // channel missing from the new mask must not keep values from the earlier record.
        track.keyFrames_.Clear();
        track.keyFrames_.Resize(numKeyFrames);
        for (AnimationKeyFrame& keyFrame : track.keyFrames_)
        {
            keyFrame.time_ = reader.Float("key frame time");
            if (!reader.Failed() && !std::isfinite(keyFrame.time_))
                reader.Refuse("key frame time of track " + trackName + " is not a finite number");
            if (track.channelMask_ & CHANNEL_POSITION)
                keyFrame.position_ = reader.ReadVector3("key frame position");
            if (track.channelMask_ & CHANNEL_ROTATION)
                keyFrame.rotation_ = reader.ReadQuaternion("key frame rotation");
            if (track.channelMask_ & CHANNEL_SCALE)
                keyFrame.scale_ = reader.ReadVector3("key frame scale");
        }
        memoryUse += numKeyFrames * sizeof(AnimationKeyFrame);
    }
    if (reader.Failed())
        return false;

    // From here on the load succeeds. The length has to be set before LoadTriggers, which
    // multiplies normalized times by it. A false result there means that no triggers were found to
    // load, not that the animation failed.
    animationName_ = name;
    animationNameHash_ = name;
    length_ = length;
    tracks_ = tracks;
    triggers_.Clear();
    if (LoadTriggers())
        memoryUse += triggers_.Size() * sizeof(AnimationTriggerPoint);
    SetMemoryUse(memoryUse);
    return true;
}

// XML takes precedence: once that file is found, the JSON one is not looked at, even if the XML
// holds no triggers. In both formats a normalized time wins over a plain one, and a trigger with
// neither is skipped.
bool Animation::LoadTriggers()
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    if (!cache)
        return false;

    SharedPtr<XMLFile> xml = cache->GetTempResource<XMLFile>(ReplaceExtension(GetName(), ".xml"), false);
    if (xml)
    {
        for (XMLElement trigger = xml->GetRoot().GetChild("trigger"); trigger; trigger = trigger.GetNext("trigger"))
        {
            if (trigger.HasAttribute("normalizedtime"))
                AddTrigger(trigger.GetFloat("normalizedtime"), true, trigger.GetVariant());
            else if (trigger.HasAttribute("time"))
                AddTrigger(trigger.GetFloat("time"), false, trigger.GetVariant());
        }
        return true;
    }

    SharedPtr<JSONFile> json = cache->GetTempResource<JSONFile>(ReplaceExtension(GetName(), ".json"), false);
    if (!json)
        return false;
    const JSONValue& triggers = json->GetRoot().Get("triggers");
    for (unsigned i = 0; i < triggers.Size(); ++i)
    {
        const JSONValue& trigger = triggers[i];
        const JSONValue& normalized = trigger.Get("normalizedTime");
        const JSONValue& time = trigger.Get("time");
        // The JSON key has a capital T, while the XML attribute is all lower case.
        if (!normalized.IsNull())
            AddTrigger(normalized.GetFloat(), true, trigger.GetVariant());
        else if (!time.IsNull())
            AddTrigger(time.GetFloat(), false, trigger.GetVariant());
    }
    return true;
}

// Times are written in seconds, never normalized, so reading them back does not depend on the
// length.
SharedPtr<XMLFile> Animation::MakeTriggerFile() const
{
    SharedPtr<XMLFile> xml(new XMLFile(context_));
    XMLElement root = xml->CreateRoot("animation");
    for (const AnimationTriggerPoint& trigger : triggers_)
    {
        XMLElement element = root.CreateChild("trigger");
        element.SetFloat("time", trigger.time_);
        element.SetVariant(trigger.data_);
    }
    return xml;
}

// The order of fields must stay the one BeginLoad reads. Values of channels outside a track's mask
// are not written. Triggers have no place in the binary data and go to the .xml side file, which
// needs a file name to sit next to.
bool Animation::Save(Serializer& dest) const
{
    dest.Write("UANI", 4);
    dest.WriteString(animationName_);
    dest.WriteFloat(length_);
    dest.WriteUInt(tracks_.Size());
    for (const auto& entry : tracks_)
    {
        const AnimationTrack& track = *entry.second_;
        dest.WriteString(track.name_);
        dest.WriteUByte(track.channelMask_);
        dest.WriteUInt(track.keyFrames_.Size());
        for (const AnimationKeyFrame& keyFrame : track.keyFrames_)
        {
            dest.WriteFloat(keyFrame.time_);
            if (track.channelMask_ & CHANNEL_POSITION)
                dest.WriteVector3(keyFrame.position_);
            if (track.channelMask_ & CHANNEL_ROTATION)
                dest.WriteQuaternion(keyFrame.rotation_);
            if (track.channelMask_ & CHANNEL_SCALE)
                dest.WriteVector3(keyFrame.scale_);
        }
    }

    // Null when saving to something other than a file, such as a memory buffer.
    File* destFile = dynamic_cast<File*>(&dest);
    if (triggers_.Empty())
    {
        // An old side file would bring removed triggers back on the next load.
        if (destFile)
        {
            String xmlName = ReplaceExtension(destFile->GetName(), ".xml");
            FileSystem* fileSystem = GetSubsystem<FileSystem>();
            if (fileSystem && fileSystem->FileExists(xmlName))
            {
                // Overwritten with a bare root element instead of deleted; LoadTriggers then finds
                // the file, adds nothing and stops there.
                File xmlFile(context_, xmlName, FILE_WRITE);
                MakeTriggerFile()->Save(xmlFile, "\t");
            }
        }
        return true;
    }
    if (!destFile)
    {
        RUDI3R_LOGWARNING("Can not save animation trigger data when not saving into a file");
        return true;
    }
    File xmlFile(context_, ReplaceExtension(destFile->GetName(), ".xml"), FILE_WRITE);
    MakeTriggerFile()->Save(xmlFile, "\t");
    return true;
}

void Animation::SetAnimationName(const String& name)
{
    animationName_ = name;
    animationNameHash_ = StringHash(name);
}

// Unlike BeginLoad, which refuses a bad length, this turns NaN, infinite and negative values into
// 0. Key frames and triggers keep their times.
void Animation::SetLength(float length)
{
    length_ = std::isfinite(length) && length > 0.0f ? length : 0.0f;
}

// An existing track comes back untouched, under the name it was first given. The pointer leads to
// the pooled track, not into the map, so adding further tracks does not move it.
AnimationTrack* Animation::CreateTrack(const String& name)
{
    StringHash nameHash(name);
    HashMap<StringHash, AnimationTrackSlot>::Iterator i = tracks_.Find(nameHash);
    if (i != tracks_.End())
        return i->second_.Get();
    AnimationTrack& track = *tracks_[nameHash];
    track.name_ = name;
    track.nameHash_ = nameHash;
    return &track;
}

// Destroys the slot, which hands the track back to the pool; pointers from CreateTrack or GetTrack
// to it end here.
bool Animation::RemoveTrack(const String& name)
{
    return tracks_.Erase(StringHash(name));
}

AnimationTrack* Animation::GetTrack(const String& name)
{
    return GetTrack(StringHash(name));
}

AnimationTrack* Animation::GetTrack(StringHash nameHash)
{
    HashMap<StringHash, AnimationTrackSlot>::Iterator i = tracks_.Find(nameHash);
    return i != tracks_.End() ? i->second_.Get() : nullptr;
}

void Animation::AddTrigger(const AnimationTriggerPoint& trigger)
{
    if (!std::isfinite(trigger.time_))
        return;
    triggers_.Push(trigger);
    Sort(triggers_.Begin(), triggers_.End(), CompareTriggers);
}

// A normalized time is converted once, with the length of this moment: 0.25 at length 4 is stored
// as 1 second and stays there if the length changes later. Set the length first, since at length 0
// such triggers all land at 0.
void Animation::AddTrigger(float time, bool timeIsNormalized, const Variant& data)
{
    AnimationTriggerPoint trigger;
    trigger.time_ = timeIsNormalized ? time * length_ : time;
    trigger.data_ = data;
    AddTrigger(trigger);
}

// A time that is not finite leaves the old trigger in place, and an index past the count does
// nothing. The sort may move the new trigger to another index.
void Animation::SetTrigger(unsigned index, const AnimationTriggerPoint& trigger)
{
    if (index == triggers_.Size())
        AddTrigger(trigger);
    else if (index < triggers_.Size() && std::isfinite(trigger.time_))
    {
        triggers_[index] = trigger;
        Sort(triggers_.Begin(), triggers_.End(), CompareTriggers);
    }
}

void Animation::SetNumTriggers(unsigned num)
{
    // Checked before resizing, so a refused count allocates nothing and leaves the triggers as
    // they were.
    if (num > MAX_ANIMATION_TRIGGERS)
    {
        RUDI3R_LOGERROR(ToString("Can not make %u animation triggers: at most %u", num, MAX_ANIMATION_TRIGGERS));
        return;
    }
    triggers_.Resize(num);
}

void Animation::RemoveTrigger(unsigned index)
{
    if (index < triggers_.Size())
        triggers_.Erase(index);
}

// Copying the table copies each slot deeply, so editing the clone's tracks leaves this animation
// alone. The new name is the resource name; the animation name stays that of the source.
SharedPtr<Animation> Animation::Clone(const String& cloneName) const
{
    SharedPtr<Animation> clone(new Animation(context_));
    clone->SetName(cloneName);
    clone->SetAnimationName(animationName_);
    clone->length_ = length_;
    clone->tracks_ = tracks_;
    clone->triggers_ = triggers_;
    clone->SetMemoryUse(GetMemoryUse());
    return clone;
}

}
