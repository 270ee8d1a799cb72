// Animation tracks (key frame order and lookup), triggers, "UANI" files with their refusals, cuts and changed
// bytes, trigger side files through a resource cache (".xml" before ".json", normalised times, the side file
// rewritten on save), and node animation states: binding, the finish and trigger events of each step with the
// wrap rules, handlers that destroy the state or its node, bone weights and sampling. No GL.

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/AnimationState.h"
#include "Rudi3R/Graphics/DrawableEvents.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "error_lines.h"
#include "named_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

using Bytes = std::vector<unsigned char>;


// A key frame with a position along x; the other fields keep their defaults.
AnimationKeyFrame Frame(float time, float x = 0.0f)
{
    AnimationKeyFrame frame;
    frame.time_ = time;
    frame.position_ = Vector3(x, 0, 0);
    return frame;
}

// Reduces a track to its key times, so that order and count can be compared in one expectation.
std::vector<float> Times(const AnimationTrack& track)
{
    std::vector<float> times;
    for (const AnimationKeyFrame& frame : track.keyFrames_)
        times.push_back(frame.time_);
    return times;
}

/// Records the animation events one node sends, optionally running an action inside the handler.
class EventLog : public Object
{
    // Turns events into lines of text, so that a test can compare which events came and in what
    // order with a plain list.
    RUDI3R_OBJECT(EventLog, Object)

public:
    EventLog(Context* context, Node* sender) : Object(context)
    {
        // Subscribed to this one sender, so events from other nodes do not get into the lines.
        SubscribeToEvent(sender, E_ANIMATIONFINISHED, RUDI3R_HANDLER(EventLog, HandleFinished));
        SubscribeToEvent(sender, E_ANIMATIONTRIGGER, RUDI3R_HANDLER(EventLog, HandleTrigger));
    }
    std::vector<std::string> lines;
    // Called after the line has been recorded. An action that destroys the state or the node
    // therefore still leaves the event that triggered it in the list.
    std::function<void()> onEvent;

private:
    void HandleFinished(StringHash, VariantMap& data)
    {
        lines.push_back(std::string("finished ") + (data[AnimationFinished::P_LOOPED].GetBool() ? "looped" : "once"));
        if (onEvent)
            onEvent();
    }
    void HandleTrigger(StringHash, VariantMap& data)
    {
        char text[64];
        // Two decimals hide float rounding in the time, while the trigger's own data tells which
        // trigger it was, as in "trigger 0.95 at0.95".
        snprintf(text, sizeof text, "trigger %.2f %s", data[AnimationTrigger::P_TIME].GetFloat(),
                 data[AnimationTrigger::P_DATA].GetString().CString());
        lines.push_back(text);
        if (onEvent)
            onEvent();
    }
};

class AnimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context_ = new Context();
        // Needs the context made in the line before and fills the log pointer as well as the list
        // of error lines.
        errors_ = StartQuietLog(context_, log_);
        Animation::RegisterObject(context_);
    }

    /// One track "Bone" of two frames, length 1, triggers at 0, 0.5, 0.95 and 1.
    SharedPtr<Animation> Stepper()
    {
        SharedPtr<Animation> animation(new Animation(context_));
        animation->SetAnimationName("step");
        animation->SetLength(1.0f);
        AnimationTrack* track = animation->CreateTrack("Bone");
        track->channelMask_ = CHANNEL_POSITION;
        track->AddKeyFrame(Frame(0.0f, 0.0f));
        track->AddKeyFrame(Frame(1.0f, 10.0f));
        // Times are in seconds, as the false says. There is one at each end, one in the middle and
        // one close to the end, so that a step can reach an end, cross a point or wrap past
        // several.
        for (float t : {0.0f, 0.5f, 0.95f, 1.0f})
            animation->AddTrigger(t, false, Variant(String("at") + String(t)));
        return animation;
    }

    // Writes to memory, so the result is the binary part alone: triggers go to a side file, which
    // a memory buffer does not have. The bytes serve as a fingerprint for "nothing changed".
    Bytes SaveBytes(const Animation& animation)
    {
        VectorBuffer out;
        animation.Save(out);
        return Bytes(out.GetData(), out.GetData() + out.GetSize());
    }

    SharedPtr<Context> context_;
    SharedPtr<Log> log_;
    SharedPtr<ErrorLines> errors_;
};

TEST_F(AnimTest, KeyFramesKeepTheirOrderAndLookupWalksFromTheCachedIndex)
{
    AnimationTrack track;
    // Added out of order; the frame at 0.5 has to end up between the other two.
    for (float t : {0.0f, 1.0f, 0.5f})
        track.AddKeyFrame(Frame(t));
    EXPECT_EQ((std::vector<float>{0, 0.5f, 1}), Times(track));
    AnimationTrack ties;
    // Two frames at the same time are both kept; the lookup at the end of this test depends on
    // that.
    for (float t : {0.0f, 1.0f, 1.0f})
        ties.AddKeyFrame(Frame(t, t));
    EXPECT_EQ((std::vector<float>{0, 1, 1}), Times(ties));
    // Index 3 equals the count, so the frame is appended. Index 9 leaves a gap and is ignored, and
    // the insert at 0 is still sorted to its place by time, between 1 and 2.
    track.SetKeyFrame(3, Frame(2.0f));
    track.SetKeyFrame(9, Frame(7.0f));
    track.InsertKeyFrame(0, Frame(1.5f));
    track.RemoveKeyFrame(9);
    EXPECT_EQ((std::vector<float>{0, 0.5f, 1, 1.5f, 2}), Times(track));
    // The second index counts in the list that the first removal has already shortened: without
    // 0.5 it is 0, 1, 1.5, 2, so index 2 is the frame at 1.5.
    track.RemoveKeyFrame(1);
    track.RemoveKeyFrame(2);
    EXPECT_EQ((std::vector<float>{0, 1, 2}), Times(track));
    EXPECT_EQ(nullptr, track.GetKeyFrame(3));

    // The index goes in as a guess and comes out as the last frame at or before the time. The rows
    // walk forwards, backwards, past either end and from a guess of 7, which is outside the three
    // frames.
    struct
    {
        float time;
        unsigned start, expected;
    } lookups[] = {{1.5f, 0, 1}, {1.5f, 2, 1}, {5.0f, 0, 2}, {-1.0f, 2, 0}, {1.0f, 0, 1}, {1.0f, 7, 1}};
    for (const auto& l : lookups)
    {
        unsigned index = l.start;
        track.GetKeyFrameIndex(l.time, index);
        EXPECT_EQ(l.expected, index) << l.time << " from " << l.start;
    }
    unsigned index = 0;
    ties.GetKeyFrameIndex(1.0f, index);
    // Of several frames at the same time the last is found, so 1.0 in the list 0, 1, 1 gives index
    // 2 and not 1.
    EXPECT_EQ(2u, index);
}

TEST_F(AnimTest, TriggersAndLength)
{
    SharedPtr<Animation> animation(new Animation(context_));
    // A negative length becomes 0.
    animation->SetLength(-1.0f);
    EXPECT_EQ(0.0f, animation->GetLength());
    animation->SetNumTriggers(3);
    EXPECT_EQ(3u, animation->GetNumTriggers());
    EXPECT_TRUE(animation->GetTrigger(2)->data_.IsEmpty());
    animation->SetLength(2.0f);
    // The true marks a normalised time: 0.25 of a length of 2 s is stored as 0.5 s.
    animation->AddTrigger(0.25f, true, Variant(1));
    // Index 4 is the count and appends, after which sorting moves 0.1 in front of 0.5. Index 9 is
    // past the end and changes nothing.
    animation->SetTrigger(4, AnimationTriggerPoint{0.1f, Variant(2)});
    animation->SetTrigger(9, AnimationTriggerPoint{0.2f, Variant(3)});
    EXPECT_EQ(5u, animation->GetNumTriggers());
    EXPECT_EQ(0.1f, animation->GetTrigger(3)->time_);
    EXPECT_EQ(0.5f, animation->GetTrigger(4)->time_);
    // Triggers are kept in seconds, so a new length does not move those already there.
    animation->SetLength(4.0f);
    EXPECT_EQ(0.5f, animation->GetTrigger(4)->time_);
    EXPECT_EQ(nullptr, animation->GetTrigger(5));
}

TEST_F(AnimTest, TriggerCountsPastTheCapAreRefused)
{
    SharedPtr<Animation> animation = Stepper();
    // One above the limit is refused as a whole: the four triggers stay and the count is not cut
    // down to the limit.
    animation->SetNumTriggers(MAX_ANIMATION_TRIGGERS + 1);
    EXPECT_EQ(4u, animation->GetNumTriggers());
    animation->SetNumTriggers(4000000000u);
    EXPECT_EQ(4u, animation->GetNumTriggers());
    EXPECT_EQ((std::vector<std::string>{"ERROR: Can not make 65537 animation triggers: at most 65536",
                                        "ERROR: Can not make 4000000000 animation triggers: at most 65536"}),
              errors_->lines());
    // The limit itself is allowed.
    animation->SetNumTriggers(MAX_ANIMATION_TRIGGERS);
    EXPECT_EQ(MAX_ANIMATION_TRIGGERS, animation->GetNumTriggers());
}

// Tracks are held by pointers that count nothing: after removal, and after their animation is gone, the memory is
// still an (emptied or reused) track, and the pool keeps no more tracks than were alive at once.
TEST_F(AnimTest, RemovedTracksStayTracks)
{
    SharedPtr<Animation> animation = Stepper();
    // A plain pointer, which does not keep the track alive; the checks below read and write
    // through it after the removal.
    AnimationTrack* kept = animation->GetTrack(String("Bone"));
    animation->RemoveAllTracks();
    EXPECT_TRUE(kept->name_.Empty());
    EXPECT_EQ(0u, kept->GetNumKeyFrames());
    // Adding a frame through the old pointer has to work like on any track. It is taken out again
    // so that memory which may be reused is left empty.
    kept->AddKeyFrame(Frame(0.0f, 1.0f));
    kept->RemoveAllKeyFrames();

    AnimationTrack* last = animation->CreateTrack("Last");
    SharedPtr<Animation> copy = animation->Clone("copy");
    // The clone has a track of its own with the same name, so emptying the original's track does
    // not reach it.
    EXPECT_NE(last, copy->GetTrack(String("Last")));
    EXPECT_EQ(String("Last"), copy->GetTrack(String("Last"))->name_);
    animation.Reset();
    EXPECT_TRUE(last->name_.Empty());

    // Read before the rounds, because the tests above and earlier tracks may already have filled
    // the pool.
    const unsigned pooled = AnimationTrackSlot::GetNumPooled();
    for (int round = 0; round < 3; ++round)
    {
        // Released at the end of each round, which gives its eight tracks back before the next
        // eight are made. So 24 tracks are created, but the pool may grow by no more than 8.
        SharedPtr<Animation> burst(new Animation(context_));
        for (int i = 0; i < 8; ++i)
            burst->CreateTrack(String("T") + String(i))->AddKeyFrame(Frame(0.0f, 1.0f));
    }
    EXPECT_LE(AnimationTrackSlot::GetNumPooled(), pooled + 8u);
}

TEST_F(AnimTest, FilesMergeTracksByNameAndRefuseDamage)
{
    VectorBuffer file;
    file.Write("UANI", 4);
    file.WriteString("walk");
    file.WriteFloat(2.0f);
    // Three tracks are announced, of which the last repeats the first one's name in capitals.
    file.WriteUInt(3);
    file.WriteString("Leg");
    // No channels, so a frame of this track is just its time of 4 bytes.
    file.WriteUByte(0);
    file.WriteUInt(2);
    file.WriteFloat(0.0f);
    file.WriteFloat(1.0f);
    file.WriteString("Arm");
    file.WriteUByte(CHANNEL_ROTATION);
    file.WriteUInt(1);
    file.WriteFloat(0.5f);
    file.WriteQuaternion(Quaternion(0.5f, 0.5f, 0.5f, 0.5f));
    // Names are compared without case, so this is "Leg" again. Its channels and frames replace
    // those read before, while the first spelling and the place in the order stay.
    file.WriteString("LEG");
    file.WriteUByte(CHANNEL_POSITION | CHANNEL_SCALE);
    file.WriteUInt(1);
    file.WriteFloat(0.25f);
    file.WriteVector3(Vector3(1, 2, 3));
    file.WriteVector3(Vector3(4, 5, 6));
    Bytes bytes(file.GetData(), file.GetData() + file.GetSize());

    SharedPtr<Animation> animation(new Animation(context_));
    NamedStream stream(bytes, "Anims/walk.uani");
    ASSERT_TRUE(animation->Load(stream));
    EXPECT_EQ(2u, animation->GetNumTracks());
    AnimationTrack* leg = animation->GetTrack(String("leg"));
    ASSERT_NE(nullptr, leg);
    EXPECT_EQ(String("Leg"), leg->name_);
    EXPECT_EQ(CHANNEL_POSITION | CHANNEL_SCALE, leg->channelMask_);
    EXPECT_EQ((std::vector<float>{0.25f}), Times(*leg));
    EXPECT_EQ(Vector3(4, 5, 6), leg->keyFrames_[0].scale_);
    EXPECT_EQ(Quaternion(0.5f, 0.5f, 0.5f, 0.5f), animation->GetTrack(String("Arm"))->keyFrames_[0].rotation_);
    // The file has no scale for this track, so the frame keeps the neutral one.
    EXPECT_EQ(Vector3::ONE, animation->GetTrack(String("Arm"))->keyFrames_[0].scale_);
    Bytes saved = SaveBytes(*animation);
    // The merged track first (creation order), then Arm's 20-byte frame.
    EXPECT_EQ(4u + 5 + 4 + 4 + (4 + 1 + 4 + 28) + (4 + 1 + 4 + 20), saved.size());

    SharedPtr<Animation> reloaded(new Animation(context_));
    NamedStream again(saved, "Anims/again.uani");
    ASSERT_TRUE(reloaded->Load(again));
    // Loading and saving again gives the same bytes, so the later checks can compare against them.
    EXPECT_EQ(saved, SaveBytes(*reloaded));

    // A wrong identifier, every cut and changed bytes: one error, the animation as it was; never a read past the end.
    errors_->clear();
    Bytes wrong = saved;
    wrong[3] = 'J';
    NamedStream wrongStream(wrong, "Anims/wrong.uani");
    EXPECT_FALSE(reloaded->Load(wrongStream));
    EXPECT_EQ((std::vector<std::string>{"ERROR: Anims/wrong.uani is not a valid animation file"}), errors_->lines());
    for (size_t cut = 0; cut < saved.size(); ++cut)
    {
        errors_->clear();
        // No cut may pass, not even the one that lacks a single byte. As the old content must
        // still be there afterwards, a failing load cannot leave the tracks it had read before the
        // damage.
        Bytes cutBytes(saved.begin(), saved.begin() + cut);
        NamedStream part(cutBytes, "Anims/cut.uani");
        EXPECT_FALSE(reloaded->Load(part)) << cut;
        EXPECT_EQ(1u, errors_->lines().size()) << cut;
        EXPECT_EQ(saved, SaveBytes(*reloaded)) << cut;
    }
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round)
    {
        Bytes changed = saved;
        // Starts behind the four identifier bytes, since a change there would end the load before
        // the fields are read.
        for (int i = 0; i < 3; ++i)
            changed[4 + random() % (changed.size() - 4)] = (unsigned char)random();
        errors_->clear();
        SharedPtr<Animation> fuzzed(new Animation(context_));
        NamedStream fuzzStream(changed, "Anims/fuzz.uani");
        bool ok = fuzzed->Load(fuzzStream);
        // Either outcome is accepted, because a changed letter or float can still make a valid
        // file. A refusal must report exactly one error and a success none.
        EXPECT_EQ(ok ? 0u : 1u, errors_->lines().size());
    }
    errors_->clear();
    VectorBuffer huge;
    huge.Write("UANI", 4);
    huge.WriteString("x");
    huge.WriteFloat(1.0f);
    huge.WriteUInt(1);
    huge.WriteString("t");
    huge.WriteUByte(7);
    // Over two thousand million frames, with no data following. The times alone would take about
    // 8.6 thousand million bytes, more than 32 bits can count, so the count itself has to be
    // refused.
    huge.WriteUInt(0x7fffffff);
    Bytes hugeBytes(huge.GetData(), huge.GetData() + huge.GetSize());
    NamedStream hugeStream(hugeBytes, "Anims/huge.uani");
    EXPECT_FALSE(reloaded->Load(hugeStream));
    EXPECT_EQ((std::vector<std::string>{"ERROR: Anims/huge.uani is damaged: key frame count runs past the end of "
                                        "the data"}),
              errors_->lines());
}

TEST_F(AnimTest, TriggerSideFiles)
{
    // An array and not a pointer to a literal, as mkdtemp writes the name it chose over the X
    // characters.
    char dirTemplate[] = "/tmp/anim_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dirTemplate));
    // The slash belongs to the directory, since file names are appended to it directly.
    String dir = String(dirTemplate) + "/";
    context_->RegisterSubsystem(new FileSystem(context_));
    ResourceCache* cache = new ResourceCache(context_);
    context_->RegisterSubsystem(cache);
    ASSERT_TRUE(cache->AddResourceDir(dir, 0));
    auto write = [&](const char* name, const std::string& text) {
        FILE* f = fopen((dir + name).CString(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    };
    // A file that cannot be opened reads as empty text, and at most 4096 bytes are returned.
    auto read = [&](const char* name) {
        std::string text;
        FILE* f = fopen((dir + name).CString(), "rb");
        char buffer[4096];
        size_t n = f ? fread(buffer, 1, sizeof buffer, f) : 0;
        if (f)
            fclose(f);
        return std::string(buffer, n);
    };

    SharedPtr<Animation> source = Stepper();
    // A length other than 1 makes normalised times differ from seconds in what follows.
    source->SetLength(2.0f);
    source->RemoveAllTriggers();
    {
        // The block ends the file's life, and so closes it, before the cache opens it for reading.
        File out(context_, dir + "a.uani", FILE_WRITE);
        ASSERT_TRUE(source->Save(out));
    }
    // The normalised 0.5 wins over the 9 and becomes 1 s of the 2 s. The trigger without a time
    // and the element with another name are left out, and the remaining two are sorted, so 0.95
    // comes first.
    write("a.xml", "<animation><trigger normalizedtime=\"0.5\" time=\"9\" type=\"String\" value=\"half\"/>"
                   "<trigger time=\"0.95\" type=\"Int\" value=\"7\"/><trigger/><other time=\"1\"/></animation>");
    // One trigger at 0.1, which would show below if this file were read although the XML one is
    // good.
    write("a.json", "{\"triggers\": [{\"time\": 0.1}]}");
    SharedPtr<Animation> loaded(cache->GetResource<Animation>("a.uani"));
    ASSERT_NE(nullptr, loaded.Get());
    ASSERT_EQ(2u, loaded->GetNumTriggers());
    EXPECT_EQ(0.95f, loaded->GetTrigger(0)->time_);
    EXPECT_EQ(7, loaded->GetTrigger(0)->data_.GetInt());
    EXPECT_EQ(1.0f, loaded->GetTrigger(1)->time_);
    EXPECT_EQ(String("half"), loaded->GetTrigger(1)->data_.GetString());
    // A reload replaces the triggers; if it added them to the old ones there would be four.
    EXPECT_TRUE(cache->ReloadResource(loaded));
    EXPECT_EQ(2u, loaded->GetNumTriggers());

    // Saved as seconds in "time".
    {
        File out(context_, dir + "b.uani", FILE_WRITE);
        ASSERT_TRUE(loaded->Save(out));
    }
    std::string saved = read("b.xml");
    EXPECT_NE(std::string::npos, saved.find("<trigger time=\"1\" type=\"String\" value=\"half\""));
    EXPECT_EQ(std::string::npos, saved.find("normalizedtime"));

    // A broken XML file lets the JSON one be read; "normalizedTime" there wins over "time".
    write("a.xml", "<animation><trigger");
    // Three entries give two triggers: 0.25 of 2 s is 0.5 s, and of the two times that are no
    // numbers one is kept at 0 and the other is dropped.
    write("a.json", "{\"triggers\": [{\"normalizedTime\": 0.25, \"time\": 3}, {\"time\": null}, {\"time\": \"x\"}]}");
    // Loads anew: the cache still holds "a.uani" with the triggers from the earlier XML file.
    SharedPtr<Animation> fromJson = cache->GetTempResource<Animation>("a.uani");
    ASSERT_EQ(2u, fromJson->GetNumTriggers());
    EXPECT_EQ(0.0f, fromJson->GetTrigger(0)->time_);
    EXPECT_EQ(0.5f, fromJson->GetTrigger(1)->time_);

    // Without triggers the side file is rewritten empty, so that the removed triggers stay removed.
    loaded->RemoveAllTriggers();
    {
        File out(context_, dir + "b.uani", FILE_WRITE);
        ASSERT_TRUE(loaded->Save(out));
    }
    EXPECT_EQ(std::string::npos, read("b.xml").find("trigger"));
    EXPECT_NE(std::string::npos, read("b.xml").find("<animation"));
    // Read from the files once more, to see that the triggers do not come back with the side file.
    SharedPtr<Animation> b = cache->GetTempResource<Animation>("b.uani");
    EXPECT_EQ(0u, b->GetNumTriggers());

    // Triggers into a stream that is no file: the binary data and a warning.
    VectorBuffer memory;
    // The missing side file is no failure: the save reports success and just warns.
    EXPECT_TRUE(fromJson->Save(memory));
    EXPECT_EQ(SaveBytes(*fromJson).size(), memory.GetSize());
    EXPECT_EQ("Can not save animation trigger data when not saving into a file", std::string(log_->GetLastMessage().CString()));

    SharedPtr<Animation> clone = loaded->Clone("Copy.uani");
    EXPECT_EQ(String("Copy.uani"), clone->GetName());
    EXPECT_EQ(loaded->GetMemoryUse(), clone->GetMemoryUse());
    EXPECT_EQ(SaveBytes(*loaded), SaveBytes(*clone));
    // A clone gets its name without being entered in the cache, so looking that name up finds
    // nothing.
    EXPECT_EQ(nullptr, cache->GetExistingResource<Animation>("Copy.uani"));
    system(("rm -rf " + std::string(dirTemplate)).c_str());
}

TEST_F(AnimTest, NodeStateBindsTracksAndSendsEventsInOrder)
{
    SharedPtr<Node> root(new Node(context_));
    root->SetName("Root");
    Node* bone = root->CreateChild("Bone");
    SharedPtr<Animation> stepper = Stepper();
    // No node has this name, so the track stays unbound. It also gives the animation a second
    // track, without which the root itself would be driven instead of "Bone".
    stepper->CreateTrack("Missing");
    errors_->clear();
    SharedPtr<AnimationState> state(new AnimationState(root, stepper));
    EXPECT_EQ(1u, state->GetNumTracks());
    EXPECT_EQ(0u, state->GetTrackIndex(bone));
    EXPECT_EQ(1.0f, state->GetWeight());

    // One track drives the root whatever its name.
    SharedPtr<AnimationState> single(new AnimationState(root, Stepper()));
    // The track is called "Bone" and there is a child of that name, but it is the root that gets
    // index 0.
    EXPECT_EQ(0u, single->GetTrackIndex(root.Get()));

    state->SetTime(-1.0f);
    EXPECT_EQ(0.0f, state->GetTime());
    state->SetTime(5.0f);
    EXPECT_EQ(1.0f, state->GetTime());

    // Each row is one step: start, movement, end and the events in order. The first goes from 0.9
    // to 1.1 and wraps to 0.1: the finish comes first, then 0.95, then 0, while the trigger at 1
    // is passed over. Unlooped, the same step stops at 1 and sends that one. A step from an end
    // further outwards sends nothing, nor does one that lands just on 0.5.
    struct Step
    {
        bool looped;
        float start, delta, end;
        std::vector<std::string> events;
    } steps[] = {
        {true, 0.9f, 0.2f, 0.1f, {"finished looped", "trigger 0.95 at0.95", "trigger 0.00 at0", }},
        {false, 0.9f, 0.2f, 1.0f, {"finished once", "trigger 0.95 at0.95", "trigger 1.00 at1"}},
        {false, 1.0f, 0.2f, 1.0f, {}},
        {false, 0.5f, -1.0f, 0.0f, {"finished once", "trigger 0.00 at0"}},
        {false, 0.0f, -1.0f, 0.0f, {}},
        {true, 0.1f, -0.2f, 0.9f, {"finished looped", "trigger 0.00 at0", "trigger 0.95 at0.95"}},
        {true, 0.2f, 0.3f, 0.5f, {}},
        {true, 0.2f, 0.0f, 0.2f, {}},
    };
    for (const Step& step : steps)
    {
        // A new log for each row, so its lines start empty and the log of the row before is gone.
        SharedPtr<EventLog> events(new EventLog(context_, root));
        state->SetLooped(step.looped);
        // The log is already listening here: setting the time jumps over triggers without sending
        // them, and only the step that follows counts.
        state->SetTime(step.start);
        state->AddTime(step.delta);
        EXPECT_NEAR(step.end, state->GetTime(), 1e-6f) << step.start << " + " << step.delta;
        EXPECT_EQ(step.events, events->lines) << step.start << " + " << step.delta;
    }

    // A handler that destroys the state, or the node, ends the step there.
    SharedPtr<EventLog> events(new EventLog(context_, root));
    events->onEvent = [&] { state.Reset(); };
    state->SetLooped(true);
    state->SetTime(0.9f);
    // The handler empties the shared pointer in the middle of the call, so the step is started
    // through a plain one.
    AnimationState* raw = state.Get();
    raw->AddTime(0.2f);
    // The same step sent three events in the table above. Here it ends after the first, because
    // the state is gone when the handler returns.
    EXPECT_EQ(std::vector<std::string>{"finished looped"}, events->lines);

    SharedPtr<AnimationState> second(new AnimationState(root, stepper));
    second->SetTime(0.4f);
    events->lines.clear();
    events->onEvent = [&] { root.Reset(); };
    // From 0.4 to 0.6 crosses the trigger at 0.5, whose handler releases the last reference to the
    // root. This time the state lives on and the node does not.
    second->AddTime(0.2f);
    EXPECT_EQ(std::vector<std::string>{"trigger 0.50 at0.5"}, events->lines);
    // A state that has outlived its node can still be stepped and sends nothing.
    second->AddTime(0.2f);
    EXPECT_EQ(1u, events->lines.size());
}

TEST_F(AnimTest, NodeStateSamplesAndSpreadsBoneWeights)
{
    SharedPtr<Node> root(new Node(context_));
    Node* hip = root->CreateChild("Hip");
    Node* knee = hip->CreateChild("Knee");
    // Has no track of its own and stands between two nodes that have one; the bone weights below
    // depend on this gap.
    Node* between = knee->CreateChild("Between");
    Node* toe = between->CreateChild("Toe");
    SharedPtr<Animation> animation(new Animation(context_));
    animation->SetLength(2.0f);
    for (const char* name : {"Hip", "Knee", "Toe"})
    {
        AnimationTrack* track = animation->CreateTrack(name);
        track->channelMask_ = CHANNEL_POSITION | CHANNEL_SCALE;
        AnimationKeyFrame a = Frame(0.0f, 0.0f), b = Frame(1.0f, 8.0f);
        b.scale_ = Vector3(3, 3, 3);
        track->AddKeyFrame(a);
        track->AddKeyFrame(b);
    }
    SharedPtr<AnimationState> state(new AnimationState(root, animation));
    state->SetTime(0.25f);
    state->Apply();
    // A quarter of the way between the frames: 8 * 0.25 is 2, and the scale goes from 1 towards 3
    // by 0.5. The rotation is not among the track's channels and stays as it was.
    EXPECT_EQ(Vector3(2, 0, 0), hip->GetPosition());
    EXPECT_EQ(Vector3(1.5f, 1.5f, 1.5f), toe->GetScale());
    EXPECT_EQ(Quaternion::IDENTITY, toe->GetRotation());
    // Past the last frame an unlooped track holds it; a looped one heads back to frame 0 over the rest of the length.
    state->SetTime(1.5f);
    state->Apply();
    EXPECT_EQ(Vector3(8, 0, 0), knee->GetPosition());
    state->SetLooped(true);
    state->Apply();
    // The last frame is at 1 s and the length is 2 s, so 1.5 s is half of the way back from 8 to
    // 0.
    EXPECT_EQ(Vector3(4, 0, 0), knee->GetPosition());

    // The true spreads the weight to the children, starting from the knee; the hip above it is not
    // touched.
    state->SetBoneWeight(String("Knee"), 0.0f, true);
    EXPECT_EQ(1.0f, state->GetBoneWeight(String("Hip")));
    EXPECT_EQ(0.0f, state->GetBoneWeight(String("Knee")));
    // The toe's track is reached only through nodes that have one.
    EXPECT_EQ(1.0f, state->GetBoneWeight(String("Toe")));
    // A node without a track reads as weight 0, whatever was set around it.
    EXPECT_EQ(0.0f, state->GetBoneWeight(String("Between")));
    // Weights are held to at most 1. The calls here name the same track in three ways: by name, by
    // hash and, for the first track, by index 0.
    state->SetBoneWeight(StringHash("Hip"), 2.0f);
    EXPECT_EQ(1.0f, state->GetBoneWeight(0u));
}


/// A downloaded mask's animation with a length or key time that is no number of seconds is refused; a tiny
/// positive length (down to a denormal) loads and wraps in one step, looped either way, however long the step.
TEST_F(AnimTest, HostileTimesAreRefusedOrWrapInOneStep)
{
    // Builds a file with one track and two key frames, where just the length and the second key
    // time vary, so a refusal can come from nothing else.
    auto file = [](float length, float keyTime) {
        VectorBuffer out;
        out.Write("UANI", 4);
        out.WriteString("spin");
        out.WriteFloat(length);
        out.WriteUInt(1);
        out.WriteString("Root");
        out.WriteUByte(CHANNEL_POSITION);
        out.WriteUInt(2);
        out.WriteFloat(0.0f);
        out.WriteVector3(Vector3::ZERO);
        out.WriteFloat(keyTime);
        out.WriteVector3(Vector3::ONE);
        return Bytes(out.GetData(), out.GetData() + out.GetSize());
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The first three rows have a bad length with a good key time, the last two the reverse, and
    // each names its own message. A negative length is refused in a file, though the setter turns
    // it into 0.
    const struct
    {
        float length, keyTime;
        const char* error;
    } refused[] = {
        {nan, 0.0f, "animation length nan is not a finite number of seconds"},
        {inf, 0.0f, "animation length inf is not a finite number of seconds"},
        {-1.0f, 0.0f, "animation length -1 is not a finite number of seconds"},
        {1.0f, nan, "key frame time of track Root is not a finite number"},
        {1.0f, -inf, "key frame time of track Root is not a finite number"},
    };
    for (const auto& c : refused)
    {
        errors_->clear();
        SharedPtr<Animation> animation(new Animation(context_));
        Bytes bytes = file(c.length, c.keyTime);
        NamedStream stream(bytes, "Anims/bad.uani");
        EXPECT_FALSE(animation->Load(stream)) << c.error;
        EXPECT_EQ((std::vector<std::string>{std::string("ERROR: Anims/bad.uani is damaged: ") + c.error}),
                  errors_->lines());
    }

    SharedPtr<Node> root(new Node(context_));
    // A very small normal float, a denormal and an ordinary length. The second key is at half of
    // it, which is again a positive number in each case.
    for (float length : {9.7e-35f, 1e-40f, 1.0f})
    {
        SharedPtr<Animation> animation(new Animation(context_));
        Bytes bytes = file(length, length / 2);
        NamedStream stream(bytes, "Anims/tiny.uani");
        ASSERT_TRUE(animation->Load(stream)) << length;
        ASSERT_EQ(length, animation->GetLength());
        SharedPtr<AnimationState> state(new AnimationState(root, animation));
        state->SetLooped(true);
        for (int frame = 0; frame < 100; ++frame)
        {
            // Steps of an ordinary frame rate, backwards and forwards in turn. At a length of
            // 9.7e-35 the forward one spans about 1.7e32 lengths, so taking off one length at a
            // time would not come to an end.
            state->AddTime(frame % 2 ? 1.0f / 60 : -1.0f / 30);
            // The end is excluded: a tiny negative rest plus the length can round to the length
            // itself, and that has to count as a wrapped time too.
            ASSERT_TRUE(state->GetTime() >= 0.0f && state->GetTime() < length) << length << " " << frame;
            state->Apply();
        }
        // Two steps near the largest float and two that cannot be wrapped at all; after each the
        // time still has to lie within the animation.
        for (float step : {3e38f, -3e38f, inf, nan})
        {
            state->AddTime(step);
            EXPECT_TRUE(state->GetTime() >= 0.0f && state->GetTime() < length) << length << " " << step;
        }
    }
    // Times from a script: none at no time is kept, and a state's time stays a number.
    SharedPtr<Animation> animation = Stepper();
    // Neither is kept, be it given in seconds or normalised, so the four triggers of the stepper
    // remain.
    animation->AddTrigger(nan, false, Variant());
    animation->AddTrigger(inf, true, Variant());
    EXPECT_EQ(4u, animation->GetNumTriggers());
    // Comparisons with NaN are false, so such a frame would have no place in a list sorted by
    // time.
    animation->GetTrack(String("Bone"))->AddKeyFrame(Frame(nan));
    EXPECT_EQ(2u, animation->GetTrack(String("Bone"))->GetNumKeyFrames());
    animation->SetLength(inf);
    EXPECT_EQ(0.0f, animation->GetLength());
    SharedPtr<AnimationState> state(new AnimationState(root, Stepper()));
    state->SetTime(0.5f);
    // Ignored, where the clamping used for other times would have no order to go by.
    state->SetTime(nan);
    EXPECT_EQ(0.5f, state->GetTime());
}

}
