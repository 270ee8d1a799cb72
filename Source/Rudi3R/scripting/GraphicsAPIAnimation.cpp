// Animations as scripts see them: the channel bits, the key frame and trigger records (values a script copies), the
// borrowed "AnimationTrack" (its reference operations do nothing: the animation owns its tracks) and "Animation"
// with its tracks and triggers. Removing all tracks reports true, and key frames and triggers read past the end
// raise "Index out of bounds" and give a default record, never a null reference.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIHelpers.h"
#include "Rudi3R/scripting/GraphicsAPIMethodRows.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

// The script engine reads the constants through these addresses; they never change.
const unsigned char CHANNEL_BITS[] = {CHANNEL_POSITION, CHANNEL_ROTATION, CHANNEL_SCALE};

// Adds one script global for each channel bit. The engine keeps the address it is given and not a
// copy, which is why the values live in a namespace-scope array and not in locals of this
// function.
void RegisterChannels(asIScriptEngine* engine)
{
    // Paired with CHANNEL_BITS by index alone: entry 1 here, CHANNEL_ROTATION, reads
    // CHANNEL_BITS[1]. Reordering one list without the other would compile and give scripts wrong
    // bits.
    const char* const declarations[] = {"const uint8 CHANNEL_POSITION", "const uint8 CHANNEL_ROTATION",
                                        "const uint8 CHANNEL_SCALE"};
    // The cast only satisfies the engine's non-const pointer parameter; the "const" in each
    // declaration is what stops scripts from writing. The bound 3 has to follow the length of both
    // arrays.
    for (unsigned i = 0; i < 3; ++i)
        engine->RegisterGlobalProperty(declarations[i], const_cast<unsigned char*>(&CHANNEL_BITS[i]));
}

// Needs "AnimationKeyFrame", "String" and "StringHash" to be known to the engine already, because
// the declarations below name them and are parsed as they are registered.
void RegisterAnimationTrack(asIScriptEngine* engine)
{
    const char* name = "AnimationTrack";
    // No size: scripts never make or copy a track, they only borrow the animation's own.
    engine->RegisterObjectType(name, 0, asOBJ_REF);
    // A counted reference type has to supply both behaviours, even when they do nothing. As a
    // result a script handle does not extend a track's life: the track lasts only as long as the
    // animation keeps it.
    engine->RegisterObjectBehaviour(name, asBEHAVE_ADDREF, "void f()", asFUNCTION(FakeAddRef), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_RELEASE, "void f()", asFUNCTION(FakeReleaseRef),
                                    asCALL_CDECL_OBJLAST);
    // The set_ and get_ prefixes form indexed properties, so a script's track.keyFrames[2] = frame
    // arrives as SetKeyFrame(2, frame).
    const ThisCallMethod methods[] = {
        {"void AddKeyFrame(const AnimationKeyFrame&in)",
         asMETHODPR(AnimationTrack, AddKeyFrame, (const AnimationKeyFrame&), void)},
        {"void InsertKeyFrame(uint, const AnimationKeyFrame&in)",
         asMETHODPR(AnimationTrack, InsertKeyFrame, (unsigned, const AnimationKeyFrame&), void)},
        {"void RemoveKeyFrame(uint)", asMETHODPR(AnimationTrack, RemoveKeyFrame, (unsigned), void)},
        {"void RemoveAllKeyFrames()", asMETHODPR(AnimationTrack, RemoveAllKeyFrames, (), void)},
        {"void set_keyFrames(uint, const AnimationKeyFrame&in)",
         asMETHODPR(AnimationTrack, SetKeyFrame, (unsigned, const AnimationKeyFrame&), void)},
    };
    RegisterThisCallMethods(engine, name, methods);
    // Registered outside the table because it is a free function that takes the track as its last
    // argument, while the table's rows have no field for a calling convention.
    engine->RegisterObjectMethod(name, "const AnimationKeyFrame& get_keyFrames(uint) const",
                                 asFUNCTION(AnimationTrackGetKeyFrame), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(name, "uint get_numKeyFrames() const",
                                 asMETHODPR(AnimationTrack, GetNumKeyFrames, () const, unsigned), asCALL_THISCALL);
    // Scripts read and write this byte in place at its offset, with no setter called, so the track
    // gets no notice of a change.
    engine->RegisterObjectProperty(name, "uint8 channelMask", asOFFSET(AnimationTrack, channelMask_));
    // The name and its hash are both read-only, so a script cannot change one and leave the other
    // out of step.
    engine->RegisterObjectProperty(name, "const String name", asOFFSET(AnimationTrack, name_));
    engine->RegisterObjectProperty(name, "const StringHash nameHash", asOFFSET(AnimationTrack, nameHash_));
}

// The full signature selects one overload, which AddTrigger needs because it appears twice. For a
// const method the qualifier travels inside the parameter argument, as in "() const".
#define RUDI3R_ANIMATION(declaration, name, parameters, result)                                                      \
    {declaration, asMETHODPR(Animation, name, parameters, result), asCALL_THISCALL}
// For free functions that stand in for a method; each receives the Animation pointer after its
// script arguments.
#define RUDI3R_ANIMATION_ADAPTER(declaration, function) {declaration, asFUNCTION(function), asCALL_CDECL_OBJLAST}

// "@+" lets the engine do the reference counting for a returned handle. Clone is declared with a
// plain "@", so AnimationClone must return a reference already counted for the script that
// receives it.
const MethodRow ANIMATION_METHODS[] = {
    RUDI3R_ANIMATION("AnimationTrack@+ CreateTrack(const String&in)", CreateTrack, (const String&), AnimationTrack*),
    RUDI3R_ANIMATION("bool RemoveTrack(const String&in)", RemoveTrack, (const String&), bool),
    RUDI3R_ANIMATION_ADAPTER("bool RemoveAllTracks()", AnimationRemoveAllTracks),
    RUDI3R_ANIMATION("void AddTrigger(const AnimationTriggerPoint&in)", AddTrigger, (const AnimationTriggerPoint&),
                     void),
    RUDI3R_ANIMATION("void AddTrigger(float, bool, const Variant&in)", AddTrigger, (float, bool, const Variant&),
                     void),
    RUDI3R_ANIMATION("void RemoveTrigger(uint)", RemoveTrigger, (unsigned), void),
    RUDI3R_ANIMATION("void RemoveAllTriggers()", RemoveAllTriggers, (), void),
    RUDI3R_ANIMATION_ADAPTER("Animation@ Clone(const String&in cloneName = String()) const", AnimationClone),
    // Declared const for scripts, as they have always called it.
    RUDI3R_ANIMATION("void set_animationName(const String&in) const", SetAnimationName, (const String&), void),
    RUDI3R_ANIMATION("const String& get_animationName() const", GetAnimationName, () const, const String&),
    RUDI3R_ANIMATION("void set_length(float)", SetLength, (float), void),
    RUDI3R_ANIMATION("float get_length() const", GetLength, () const, float),
    RUDI3R_ANIMATION("AnimationTrack@+ get_tracks(const String&in)", GetTrack, (const String&), AnimationTrack*),
    RUDI3R_ANIMATION("uint get_numTracks() const", GetNumTracks, () const, unsigned),
    RUDI3R_ANIMATION("void set_numTriggers(uint)", SetNumTriggers, (unsigned), void),
    RUDI3R_ANIMATION("uint get_numTriggers() const", GetNumTriggers, () const, unsigned),
    RUDI3R_ANIMATION("void set_triggers(uint, const AnimationTriggerPoint&in)", SetTrigger,
                     (unsigned, const AnimationTriggerPoint&), void),
    RUDI3R_ANIMATION_ADAPTER("const AnimationTriggerPoint& get_triggers(uint) const", AnimationGetTrigger),
};

#undef RUDI3R_ANIMATION
#undef RUDI3R_ANIMATION_ADAPTER

// Stops the build when a row is dropped or added by accident; a deliberate change has to update
// the number too.
static_assert(sizeof(ANIMATION_METHODS) / sizeof(ANIMATION_METHODS[0]) == 18, "Animation has 18 own methods");

}

// The order matters: a declaration can only name types the engine already knows, so the records
// come before the types whose methods use them.
void RegisterAnimation(asIScriptEngine* engine)
{
    RegisterChannels(engine);
    // Before the track, whose key frame methods take and return this record.
    RegisterAnimationKeyFrame(engine);
    RegisterAnimationTrack(engine);
    // Before the method rows, since AddTrigger, set_triggers and get_triggers name the trigger
    // record.
    RegisterAnimationTriggerPoint(engine);
    // Creates the "Animation" type itself; the rows registered next can only attach to an existing
    // type.
    RegisterResource<Animation>(engine, "Animation");
    RegisterMethodRows(engine, "Animation", ANIMATION_METHODS);
}

}
