// Attribute animation: value animations (key and event frame rules, sampling by method and type, the safe answers
// for animations that cannot be sampled), playback records (wrap modes, event windows, a target destroyed by its own
// event), object animations (entry order, events, their text forms) and animatable objects (refusals, playing,
// finishing, spreading object animations, their records in XML and JSON).
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Animatable.h"
#include "log_capture.h"
#include "probe_animatable.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

using namespace Rudi3R;
using probe::Puppet;

namespace
{

/// Keeps the last applied value.
class Recorder : public ValueAnimationInfo
{
public:
    // Leaves the timing to the base class and replaces only the last step, so tests can see what a
    // playback record would write without a real attribute.
    Recorder(Object* target, ValueAnimation* animation, WrapMode wrapMode, float speed = 1.0f)
        : ValueAnimationInfo(target, animation, wrapMode, speed)
    {
    }
    // Stays an empty variant until the first value is applied.
    Variant last;

protected:
    void ApplyValue(const Variant& newValue) override { last = newValue; }
};

// An animatable class without attributes, used to provoke the refusal that names its type. The
// hooks have nothing to do.
class Bare : public Animatable
{
    RUDI3R_OBJECT(Bare, Animatable)

public:
    explicit Bare(Context* context) : Animatable(context) {}

protected:
    void OnAttributeAnimationAdded() override {}
    void OnAttributeAnimationRemoved() override {}
};

/// Records the events of one sender by name, and can destroy a held object when one arrives.
class EventLog : public Object
{
    RUDI3R_OBJECT(EventLog, Object)

public:
    explicit EventLog(Context* context) : Object(context) {}
    // Limits the subscription to one sender. The log may listen to itself, which the playback
    // tests use because a record sends its frames from its target.
    void Listen(Object* sender, StringHash eventType)
    {
        SubscribeToEvent(sender, eventType, new EventHandlerImpl<EventLog>(this, &EventLog::Handle));
    }
    // Stores the event name, followed by the attribute name if the event carries one, and calls
    // onEvent last. The callback can therefore already find the event in seen, and nothing of this
    // object is used after a callback that may release it.
    void Handle(StringHash eventType, VariantMap& eventData)
    {
        seen.push_back(EventNameRegistrar::GetEventName(eventType).CString());
        // The frame events have no parameters, so the entry is looked for before it is read.
        if (eventData.Contains(AttributeAnimationAdded::P_ATTRIBUTEANIMATIONNAME))
            seen.back() += " " + std::string(eventData[AttributeAnimationAdded::P_ATTRIBUTEANIMATIONNAME].GetString().CString());
        if (onEvent)
            onEvent();
    }
    std::vector<std::string> seen;
    // Optional; called once per received event.
    std::function<void()> onEvent;
};

// Events without parameters for the event frames. The log turns their hashes back into "FrameZero"
// and "FrameTwo".
RUDI3R_EVENT(E_FRAMEZERO, FrameZero) {}
RUDI3R_EVENT(E_FRAMETWO, FrameTwo) {}

class AnimationTest : public ::testing::Test
{
protected:
    // Registration belongs to a context, so it is repeated for each test's new one.
    AnimationTest() : context(new Context())
    {
        ValueAnimation::RegisterObject(context);
        ObjectAnimation::RegisterObject(context);
        Puppet::RegisterObject(context);
    }

    // Builds a float animation from time and value pairs. The method is set before any key frame
    // exists, and an empty list leaves the value type open, which some tests depend on.
    SharedPtr<ValueAnimation> FloatKeys(std::initializer_list<std::pair<float, float>> keys,
                                        InterpMethod method = IM_LINEAR)
    {
        SharedPtr<ValueAnimation> animation(new ValueAnimation(context));
        animation->SetInterpolationMethod(method);
        // Every key is expected to be accepted, so the times in a list have to be finite and
        // different from each other.
        for (const auto& key : keys)
            EXPECT_TRUE(animation->SetKeyFrame(key.first, Variant(key.second)));
        return animation;
    }

    SharedPtr<Context> context;
};

}

// Follows one animation from its first key frame, which decides the value type, to a change of
// type that empties it.
TEST_F(AnimationTest, KeyFramesFixTheTypeAndKeepTimeOrder)
{
    SharedPtr<ValueAnimation> animation(new ValueAnimation(context));
    EXPECT_TRUE(animation->SetKeyFrame(2.0f, Variant(20.0f)));
    EXPECT_EQ(animation->GetValueType(), VAR_FLOAT);
    // The type was fixed by the first key, so a vector is refused.
    EXPECT_FALSE(animation->SetKeyFrame(1.0f, Variant(Vector3::ONE)));
    // A second key at the same time is refused and does not overwrite: the value at the end is
    // still 20 below.
    EXPECT_FALSE(animation->SetKeyFrame(2.0f, Variant(5.0f)));
    // Added after the later key, yet sorted in front of it, so begin and end time follow the order
    // of time and not of insertion.
    EXPECT_TRUE(animation->SetKeyFrame(0.0f, Variant(0.0f)));
    EXPECT_TRUE(animation->SetKeyFrame(1.0f, Variant(10.0f)));
    ASSERT_EQ(animation->GetKeyFrames().Size(), 3u);
    EXPECT_EQ(animation->GetKeyFrames()[1].time_, 1.0f);
    EXPECT_EQ(animation->GetBeginTime(), 0.0f);
    EXPECT_EQ(animation->GetEndTime(), 2.0f);
    // Halfway between 0 at time 0 and 10 at time 1.
    EXPECT_EQ(animation->GetAnimationValue(0.5f), Variant(5.0f));
    EXPECT_EQ(animation->GetAnimationValue(-1.0f), Variant(-10.0f));  // the first pair extrapolates
    // Past the last key its value is held, in contrast to times before the first, which are
    // extrapolated.
    EXPECT_EQ(animation->GetAnimationValue(9.0f), Variant(20.0f));

    // Added so that the change of type below has an event frame to clear.
    animation->SetEventFrame(1.0f, E_FRAMEZERO);
    // Setting the type it already has changes nothing.
    animation->SetValueType(VAR_FLOAT);
    EXPECT_EQ(animation->GetKeyFrames().Size(), 3u);
    animation->SetValueType(VAR_INTVECTOR2);
    EXPECT_TRUE(animation->GetKeyFrames().Empty());
    EXPECT_FALSE(animation->HasEventFrames());
    // With no frames the begin time is infinity, so whatever key comes first is earlier.
    EXPECT_EQ(animation->GetBeginTime(), std::numeric_limits<float>::infinity());
    // An integer vector cannot be played as a spline, so the method stays linear.
    animation->SetInterpolationMethod(IM_SPLINE);
    EXPECT_EQ(animation->GetInterpolationMethod(), IM_LINEAR);

    SharedPtr<ValueAnimation> spline = FloatKeys({}, IM_SPLINE);
    // The same rule in the other order: the method was accepted while the type was open and falls
    // back once the type is known.
    spline->SetValueType(VAR_INTRECT);
    EXPECT_EQ(spline->GetInterpolationMethod(), IM_LINEAR);
}

// Samples linear, stepped and spline animations, then those with too few key frames for their
// method.
TEST_F(AnimationTest, SamplingByMethodAndType)
{
    SharedPtr<ValueAnimation> linear = FloatKeys({{0, 0}, {1, 10}});
    EXPECT_EQ(linear->GetAnimationValue(0.25f), Variant(2.5f));
    // Without interpolation a key's value holds until exactly the time of the next one.
    SharedPtr<ValueAnimation> steps = FloatKeys({{0, 0}, {1, 10}}, IM_NONE);
    EXPECT_EQ(steps->GetAnimationValue(0.99f), Variant(0.0f));
    EXPECT_EQ(steps->GetAnimationValue(1.0f), Variant(10.0f));

    SharedPtr<ValueAnimation> rect(new ValueAnimation(context));
    rect->SetKeyFrame(0, Variant(IntRect(0, 0, -10, 10)));
    rect->SetKeyFrame(1, Variant(IntRect(10, 3, 10, -10)));
    // Each side is interpolated on its own and loses its fraction: 5.5 becomes 5 and 1.65 becomes
    // 1, while -10 + 11 gives 1 and 10 - 11 gives -1.
    EXPECT_EQ(rect->GetAnimationValue(0.55f), Variant(IntRect(5, 1, 1, -1)));

    // Doubles and strings are played as steps.
    SharedPtr<ValueAnimation> text(new ValueAnimation(context));
    // The method is left at its default here; the type alone makes the playback stepped.
    text->SetKeyFrame(0, Variant("a"));
    text->SetKeyFrame(1, Variant("b"));
    EXPECT_EQ(text->GetAnimationValue(0.9f), Variant("a"));

    // An open spline starts with zero slope; a closed one does not.
    SharedPtr<ValueAnimation> open = FloatKeys({{0, 0}, {1, 1}, {2, 4}}, IM_SPLINE);
    // Closed because its last value equals its first, 0.
    SharedPtr<ValueAnimation> closed = FloatKeys({{0, 0}, {1, 1}, {2, 3}, {3, 0}}, IM_SPLINE);
    EXPECT_NEAR(open->GetAnimationValue(0.001f).GetFloat(), 0.0f, 1e-5f);
    // Tangent (value 1 - value 2) x 0.5 = -1 at both ends.
    EXPECT_NEAR(closed->GetAnimationValue(0.001f).GetFloat(), -0.001f, 1e-5f);
    // The end is approached with the same slope of -1, so 0.001 before the final 0 the value is
    // 0.001.
    EXPECT_NEAR(closed->GetAnimationValue(2.999f).GetFloat(), 0.001f, 1e-5f);

    // Animations that have too few keys to sample; they must answer with an empty variant.
    struct Unplayable
    {
        const char* what;
        SharedPtr<ValueAnimation> animation;
    } cases[] = {
        {"no key frames under steps", FloatKeys({}, IM_NONE)},
        {"a spline of two key frames", FloatKeys({{0, 0}, {1, 1}}, IM_SPLINE)},
    };
    for (const Unplayable& c : cases)
        EXPECT_TRUE(c.animation->GetAnimationValue(0.5f).IsEmpty()) << c.what;
    // Validity depends on the method: stepping counts as valid even without keys, a spline needs
    // more than two and a linear one more than one.
    EXPECT_TRUE(cases[0].animation->IsValid());
    EXPECT_FALSE(cases[1].animation->IsValid());
    EXPECT_FALSE(FloatKeys({{0, 0}}, IM_LINEAR)->IsValid());
}

// Drives playback records through each wrap mode, then checks which event frames a step sends and
// what happens when a handler destroys the target.
TEST_F(AnimationTest, WrapModesAndEventWindows)
{
    SharedPtr<EventLog> target(new EventLog(context));
    // The frames do not start at 0, so wrapping has to work relative to the begin time; the span
    // is 2.
    SharedPtr<ValueAnimation> loop13 = FloatKeys({{1, 1}, {3, 3}});
    SharedPtr<Recorder> record(new Recorder(target, loop13, WM_LOOP));
    // 3.5 is 2.5 after the beginning, which wraps to 0.5 and gives time 1.5.
    record->SetTime(3.5f);
    EXPECT_EQ(record->last, Variant(1.5f));
    // 0.5 lies 0.5 before the beginning and wraps backwards to 1.5 after it, which is time 2.5.
    record->SetTime(0.5f);
    EXPECT_EQ(record->last, Variant(2.5f));

    SharedPtr<Recorder> once(new Recorder(target, loop13, WM_ONCE));
    // The return value tells whether the record is finished: not yet at 2.9, but at 3.0, where the
    // end value is still applied.
    EXPECT_FALSE(once->SetTime(2.9f));
    EXPECT_TRUE(once->SetTime(3.0f));
    EXPECT_EQ(once->last, Variant(3.0f));
    SharedPtr<Recorder> clamp(new Recorder(target, loop13, WM_CLAMP));
    // Clamping holds the first value and does not report the record as finished.
    EXPECT_FALSE(clamp->SetTime(-4.0f));
    EXPECT_EQ(clamp->last, Variant(1.0f));

    LogCapture log;
    // An unknown mode logs an error and plays the begin time, so the value is 1 and not 2.5.
    SharedPtr<Recorder> bad(new Recorder(target, loop13, (WrapMode)7));
    bad->SetTime(2.5f);
    EXPECT_EQ(bad->last, Variant(1.0f));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Unsupported attribute animation wrap mode"});

    // Loop over 0..2 with frames at 0 and 2: the first step sends 0, the wrapping one 2 then 0.
    SharedPtr<ValueAnimation> loop02 = FloatKeys({{0, 0}, {2, 2}});
    // The later frame is added first; sending still goes by time.
    loop02->SetEventFrame(2.0f, E_FRAMETWO);
    loop02->SetEventFrame(0.0f, E_FRAMEZERO);
    target->Listen(target, E_FRAMEZERO);
    target->Listen(target, E_FRAMETWO);
    SharedPtr<Recorder> events(new Recorder(target, loop02, WM_LOOP));
    // The first step includes the begin time itself, so the frame at 0 is sent at once.
    events->Update(1.9f);
    EXPECT_EQ(target->seen, std::vector<std::string>{"FrameZero"});
    // 1.9 + 0.15 is 2.05, which passes the end and leaves 0.05 of the next round.
    events->Update(0.15f);
    EXPECT_EQ(target->seen, (std::vector<std::string>{"FrameZero", "FrameTwo", "FrameZero"}));
    EXPECT_NEAR(events->last.GetFloat(), 0.05f, 1e-5f);

    // A handler that destroys the target: the rest of the step's frames have no sender and are dropped.
    SharedPtr<ValueAnimation> twice = FloatKeys({{0, 0}, {2, 2}});
    // Two frames may share a time; they are sent in the order they were added, so the handler for
    // the first can get rid of the target before the second.
    twice->SetEventFrame(0.5f, E_FRAMEZERO);
    twice->SetEventFrame(0.5f, E_FRAMETWO);
    SharedPtr<EventLog> doomed(new EventLog(context));
    doomed->Listen(doomed, E_FRAMEZERO);
    doomed->Listen(doomed, E_FRAMETWO);
    EventLog* raw = doomed.Get();
    SharedPtr<Recorder> last(new Recorder(doomed, twice, WM_ONCE));
    // Kept apart from the log, because the log is gone by the time its entries are compared.
    std::vector<std::string>* seen = new std::vector<std::string>();
    raw->onEvent = [&] {
        *seen = raw->seen;
        doomed.Reset();
    };
    // The record does not own its target, so it has to get through this step and the next one
    // after the target is gone.
    EXPECT_FALSE(last->Update(1.0f));
    EXPECT_EQ(*seen, std::vector<std::string>{"FrameZero"});
    EXPECT_TRUE(last->Update(1.0f));
    delete seen;
}

// Times that are no number are kept out of the frames, and whatever the speed or the span, every wrap mode
// answers a time inside the frames at once.
TEST_F(AnimationTest, HostileTimesAndSpeedsStayInsideTheFrames)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 1e-40 is smaller than the smallest normal float, so dividing by this span can overflow.
    SharedPtr<ValueAnimation> tiny = FloatKeys({{0, 0}, {1e-40f, 1}});
    EXPECT_FALSE(tiny->SetKeyFrame(nan, Variant(5.0f)));
    EXPECT_FALSE(tiny->SetKeyFrame(inf, Variant(5.0f)));
    tiny->SetEventFrame(nan, E_FRAMEZERO);
    EXPECT_FALSE(tiny->HasEventFrames());
    // The refused frames must not have moved the begin or end time.
    EXPECT_EQ(0.0f, tiny->GetBeginTime());
    EXPECT_EQ(1e-40f, tiny->GetEndTime());
    // Begin and end are the same here, so the span is 0. Stepping is used because a single key is
    // not valid under linear interpolation.
    SharedPtr<ValueAnimation> single = FloatKeys({{2, 7}}, IM_NONE);

    SharedPtr<EventLog> target(new EventLog(context));
    for (ValueAnimation* animation : {tiny.Get(), single.Get()})
        for (WrapMode mode : {WM_LOOP, WM_ONCE, WM_CLAMP})
            for (float speed : {1.0f, 3e38f, inf, nan, -1.0f})
            {
                SharedPtr<Recorder> player(new Recorder(target, animation, mode, speed));
                // Alternates ordinary steps with huge ones. At a speed of 3e38 a step of 1e30 goes
                // beyond the range of a float, so the time itself can become infinite.
                for (int frame = 0; frame < 100; ++frame)
                    player->Update(frame % 2 ? 1e30f : 1.0f / 60);
                player->SetTime(nan);
                const float value = player->last.GetFloat();
                // A NaN fails both comparisons, so this also catches a value that is no number.
                EXPECT_TRUE(animation == single ? value == 7.0f : value >= 0.0f && value <= 1.0f)
                    << mode << " " << speed << " " << value;
            }
    // Set later, a negative speed still plays backwards; one that is no number stands still.
    SharedPtr<Recorder> player(new Recorder(target, tiny, WM_LOOP));
    player->SetSpeed(-2.0f);
    EXPECT_EQ(-2.0f, player->GetSpeed());
    player->SetSpeed(nan);
    EXPECT_EQ(0.0f, player->GetSpeed());
}

// Checks adding, replacing and removing entries with the events they send, then loading and saving
// them.
TEST_F(AnimationTest, ObjectAnimationEntriesAndEvents)
{
    SharedPtr<ObjectAnimation> objectAnimation(new ObjectAnimation(context));
    SharedPtr<EventLog> log(new EventLog(context));
    log->Listen(objectAnimation, E_ATTRIBUTEANIMATIONADDED);
    log->Listen(objectAnimation, E_ATTRIBUTEANIMATIONREMOVED);
    SharedPtr<ValueAnimation> a = FloatKeys({{0, 0}, {1, 1}});
    SharedPtr<ValueAnimation> b = FloatKeys({{0, 5}, {1, 6}});
    objectAnimation->AddAttributeAnimation("x", a, WM_ONCE, -2.0f);
    objectAnimation->AddAttributeAnimation("y", b);
    objectAnimation->AddAttributeAnimation("z", a);
    // Replaces the entry for "x" where it stands, so the order below stays x, y, z and the speed
    // becomes 3.
    objectAnimation->AddAttributeAnimation("x", b, WM_CLAMP, 3.0f);
    // Adding no animation is ignored: there is no entry and no event.
    objectAnimation->AddAttributeAnimation("w", nullptr);
    Vector<String> order;
    for (auto i = objectAnimation->GetAttributeAnimationInfos().Begin();
         i != objectAnimation->GetAttributeAnimationInfos().End(); ++i)
        order.Push(i->first_);
    EXPECT_EQ(String::Joined(order, ","), "x,y,z");
    EXPECT_EQ(objectAnimation->GetAttributeAnimationSpeed("x"), 3.0f);
    // An unknown name answers with the default mode instead of failing.
    EXPECT_EQ(objectAnimation->GetAttributeAnimationWrapMode("q"), WM_LOOP);
    // Entry "x" now uses b, but "z" still plays a, so a keeps its owner until that entry is
    // removed.
    EXPECT_EQ(a->GetOwner(), objectAnimation.Get());

    // The entry is still readable while its removal is announced.
    bool readable = false;
    log->onEvent = [&] { readable = objectAnimation->GetAttributeAnimation("z") != nullptr; };
    // Removes by animation and not by name, which finds "z".
    objectAnimation->RemoveAttributeAnimation(a);
    EXPECT_TRUE(readable);
    EXPECT_EQ(objectAnimation->GetAttributeAnimation("z"), nullptr);
    EXPECT_EQ(a->GetOwner(), nullptr);
    // Replacing "x" announces an addition a second time but no removal.
    EXPECT_EQ(log->seen, (std::vector<std::string>{"AttributeAnimationAdded x", "AttributeAnimationAdded y",
                                                  "AttributeAnimationAdded z", "AttributeAnimationAdded x",
                                                  "AttributeAnimationRemoved z"}));

    // Wrap names are read case-sensitively; a missing speed reads 0.
    SharedPtr<XMLFile> xml(new XMLFile(context));
    ASSERT_TRUE(xml->FromString("<objectanimation><attributeanimation name=\"p\" wrapmode=\"once\" "
                                "interpolationmethod=\"SPLINE\" splinetension=\"0.25\"/><attributeanimation name=\"q\" "
                                "wrapmode=\"Clamp\" speed=\"2\"/></objectanimation>"));
    ASSERT_TRUE(objectAnimation->LoadXML(xml->GetRoot()));
    // "once" in lower case is not recognised and becomes a loop, while the interpolation method in
    // capitals is understood.
    EXPECT_EQ(objectAnimation->GetAttributeAnimationWrapMode("p"), WM_LOOP);
    EXPECT_EQ(objectAnimation->GetAttributeAnimationSpeed("p"), 0.0f);
    EXPECT_EQ(objectAnimation->GetAttributeAnimation("p")->GetInterpolationMethod(), IM_SPLINE);
    EXPECT_EQ(objectAnimation->GetAttributeAnimation("p")->GetSplineTension(), 0.25f);
    EXPECT_EQ(objectAnimation->GetAttributeAnimationWrapMode("q"), WM_CLAMP);

    SharedPtr<ObjectAnimation> empty(new ObjectAnimation(context));
    JSONValue json;
    ASSERT_TRUE(empty->SaveJSON(json));
    // An empty set of entries is written as a key with a null value.
    EXPECT_TRUE(json.Contains("attributeanimations"));
    EXPECT_TRUE(json.Get("attributeanimations").IsNull());
    // Loading replaces what is there, so the null value clears the entries read from XML.
    ASSERT_TRUE(objectAnimation->LoadJSON(json));
    EXPECT_TRUE(objectAnimation->GetAttributeAnimationInfos().Empty());
}

// Checks what an animatable object refuses, then how it plays, replaces, pauses and finishes
// attribute animations.
TEST_F(AnimationTest, AnimatableRefusalsAndPlaying)
{
    SharedPtr<Puppet> puppet(new Puppet(context));
    SharedPtr<Bare> bare(new Bare(context));
    SharedPtr<ValueAnimation> floats = FloatKeys({{0, 0}, {1, 10}});
    SharedPtr<ValueAnimation> vectors(new ValueAnimation(context));
    vectors->SetKeyFrame(0, Variant(Vector3::ZERO));
    vectors->SetKeyFrame(1, Variant(Vector3(2, 4, 6)));
    SharedPtr<ValueAnimation> empty(new ValueAnimation(context));

    LogCapture log;
    puppet->SetAttributeAnimation("Float", floats, WM_LOOP, 1.0f);
    puppet->SetAttributeAnimation("Float", vectors);
    // An animation without key frames has no value type and so matches no attribute.
    puppet->SetAttributeAnimation("Position", empty);
    puppet->SetAttributeAnimation("Nope", floats);
    bare->SetAttributeAnimation("Float", floats);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR: Invalid value type", "ERROR: Invalid value type",
                                                     "ERROR: Invalid name: Nope", "ERROR: Bare has no attributes"}));
    // The refused vector animation has not displaced the one already set.
    EXPECT_EQ(puppet->GetAttributeAnimation("Float"), floats.Get());
    EXPECT_EQ(puppet->added, 1);

    puppet->Play(0.25f);
    EXPECT_EQ(puppet->float_, 2.5f);
    // One step applied one value; the hook for added animations has also run once.
    EXPECT_EQ(puppet->applied, 1);
    // The same animation again changes only wrap mode and speed; another restarts without a second hook.
    puppet->SetAttributeAnimation("Float", floats, WM_ONCE, 2.0f);
    // The position is kept, so changing the speed does not restart the animation.
    EXPECT_EQ(puppet->GetAttributeAnimationTime("Float"), 0.25f);
    SharedPtr<ValueAnimation> other = FloatKeys({{0, 100}, {1, 200}});
    puppet->SetAttributeAnimation("Float", other, WM_ONCE, 1.0f);
    EXPECT_EQ(puppet->GetAttributeAnimationTime("Float"), 0.0f);
    // The object was animated before and after the swap, so the hook is not called again.
    EXPECT_EQ(puppet->added, 1);

    puppet->SetAnimationEnabled(false);
    // While disabled the time stands still as well: the next step of 0.5 reaches the middle, 150,
    // and not the end.
    puppet->Play(0.5f);
    EXPECT_EQ(puppet->float_, 2.5f);
    puppet->SetAnimationEnabled(true);
    puppet->Play(0.5f);
    EXPECT_EQ(puppet->float_, 150.0f);
    // A Once animation is applied at its end value, then removed.
    puppet->Play(0.75f);
    // 0.5 + 0.75 goes past the end at 1, so the value is that of the last key and not an
    // extrapolated one.
    EXPECT_EQ(puppet->float_, 200.0f);
    EXPECT_EQ(puppet->GetAttributeAnimation("Float"), nullptr);
    EXPECT_EQ(puppet->removed, 1);

    // A record whose event handler removes another record of the same object: the walk stays on the snapshot.
    SharedPtr<ValueAnimation> withEvent = FloatKeys({{0, 0}, {1, 1}});
    // At the begin time, so the very first step sends it.
    withEvent->SetEventFrame(0.0f, E_FRAMEZERO);
    puppet->SetAttributeAnimation("Float", withEvent);
    puppet->SetAttributeAnimation("Position", vectors);
    SharedPtr<EventLog> listener(new EventLog(context));
    listener->Listen(puppet, E_FRAMEZERO);
    // "Float" is played first and its event arrives before "Position" has had its turn.
    listener->onEvent = [&] { puppet->RemoveAttributeAnimation("Position"); };
    puppet->Play(0.5f);
    // Had the removed record still been played, the position would be (1, 2, 3).
    EXPECT_EQ(puppet->position_, Vector3::ZERO);
    EXPECT_EQ(puppet->GetNumAttributeAnimations(), 1u);
}

// Sets one object animation on a parent and checks that entries, later changes, time and the
// enabled state reach the child, then saves and reloads the parent.
TEST_F(AnimationTest, ObjectAnimationsSpreadAndFollowChanges)
{
    SharedPtr<Puppet> parent(new Puppet(context));
    SharedPtr<Puppet> child(new Puppet(context));
    parent->child = child;
    SharedPtr<ObjectAnimation> objectAnimation(new ObjectAnimation(context));
    SharedPtr<ValueAnimation> floats = FloatKeys({{0, 0}, {1, 10}});
    objectAnimation->AddAttributeAnimation("Float", floats, WM_CLAMP, 1.0f);
    // The part before the slash leads to the child and the rest names its attribute.
    objectAnimation->AddAttributeAnimation("child/Float", floats, WM_CLAMP, 2.0f);
    parent->SetObjectAnimation(objectAnimation);
    EXPECT_EQ(child->GetAttributeAnimationSpeed("Float"), 2.0f);

    SharedPtr<ValueAnimation> ints(new ValueAnimation(context));
    ints->SetKeyFrame(0, Variant(1));
    ints->SetKeyFrame(1, Variant(3));
    // Added after the object animation was set, so it arrives at the child through the change
    // event.
    objectAnimation->AddAttributeAnimation("child/Int", ints);
    EXPECT_EQ(child->GetAttributeAnimation("Int"), ints.Get());
    // Index 2 has to be the "Int" attribute, so this depends on the order in which the attributes
    // are registered.
    EXPECT_TRUE(child->IsAnimatedNetworkAttribute(child->GetAttributes()->At(2)));
    objectAnimation->RemoveAttributeAnimation("child/Int");
    EXPECT_EQ(child->GetAttributeAnimation("Int"), nullptr);
    EXPECT_FALSE(child->IsAnimatedNetworkAttribute(child->GetAttributes()->At(2)));

    // Sets the time directly without scaling by speed, so the child reaches 5 as well although its
    // speed is 2.
    parent->SetAnimationTime(0.5f);
    EXPECT_EQ(parent->float_, 5.0f);
    EXPECT_EQ(child->float_, 5.0f);
    parent->SetAnimationEnabled(false);
    EXPECT_FALSE(child->GetAnimationEnabled());

    // Saving writes the unnamed object animation once and only the object's own animations.
    SharedPtr<ValueAnimation> own(new ValueAnimation(context));
    own->SetKeyFrame(0, Variant(Vector3::ONE));
    own->SetKeyFrame(2, Variant(Vector3::ZERO));
    own->SetEventFrame(1.0f, E_FRAMETWO);
    // Set on the object itself and not part of the object animation, which makes it the one that
    // is saved separately.
    parent->SetAttributeAnimation("Position", own, WM_ONCE, 0.5f);
    SharedPtr<XMLFile> xml(new XMLFile(context));
    XMLElement root = xml->CreateRoot("puppet");
    ASSERT_TRUE(parent->SaveXML(root));
    EXPECT_TRUE(root.GetChild("objectanimation").NotNull());
    EXPECT_EQ(root.GetChild("attributeanimation").GetAttribute("name"), "Position");
    // "Float" is not written here, as it comes back with the object animation.
    EXPECT_TRUE(root.GetChild("attributeanimation").GetNext("attributeanimation").IsNull());
    JSONValue json;
    ASSERT_TRUE(parent->SaveJSON(json));
    EXPECT_EQ(json.Get("attributeanimation").GetFields().Size(), 1u);

    // Form 0 loads the XML, form 1 the JSON; both have to give the same result.
    for (int form = 0; form < 2; ++form)
    {
        SharedPtr<Puppet> copy(new Puppet(context));
        copy->child = child;
        ASSERT_TRUE(form ? copy->LoadJSON(json) : copy->LoadXML(root));
        EXPECT_EQ(copy->GetAttributeAnimationWrapMode("Position"), WM_ONCE) << form;
        EXPECT_EQ(copy->GetAttributeAnimationSpeed("Position"), 0.5f) << form;
        ValueAnimation* loaded = copy->GetAttributeAnimation("Position");
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetKeyFrames().Size(), 2u);
        // The event type has to survive the text form along with the key frames.
        EXPECT_EQ(loaded->GetEventFrameList()[0].eventType_, E_FRAMETWO);
        ASSERT_NE(copy->GetObjectAnimation(), nullptr);
        EXPECT_EQ(copy->GetObjectAnimation()->GetAttributeAnimationSpeed("child/Float"), 2.0f);
        // The copy plays animations from its own loaded object animation and does not share those
        // of the parent.
        EXPECT_EQ(copy->GetAttributeAnimation("Float")->GetOwner(), copy->GetObjectAnimation());
    }

    SharedPtr<JSONFile> bad(new JSONFile(context));
    // An array stands where an object is expected; the loader warns, skips it and still succeeds.
    ASSERT_TRUE(bad->FromString("{\"attributes\": null, \"attributeanimation\": [1]}"));
    LogCapture log;
    EXPECT_TRUE(parent->LoadJSON(bad->GetRoot()));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING: 'attributeanimation' value is present in JSON data, "
                                                    "but is not a JSON object; skipping it"});
    // The data holds no object animation, so loading it removes the one that was set.
    EXPECT_EQ(parent->GetObjectAnimation(), nullptr);
}
