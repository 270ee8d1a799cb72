// What a script's animation blending costs beyond the engine's own work and the calls into native code, same run:
// - ours: a script function blends the walk on each of 20 animation controllers, as a mask does every frame: its
//   time set, its weight faded towards a target, its speed set and whether it plays read back;
// - anchor: the same controller calls made from C++, plus the floor: a script loop making as many calls as the
//   blend makes into native code (NATIVE_CALLS), each to a native function that does nothing.
// Goal: 1.0x at most (ratio 1.0 or above): the bindings add nothing to a native call. The floor leaves out the
// reference counting of the handles the script reads from its array (the script engine's own calls), so a ratio a
// little below 1.0 includes that cost.
//
//   rudi3r_script_animation_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/AnimationController.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Scene/Node.h"

#include <angelscript.h>

#include "pairs.h"
#include "script_start.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

const unsigned CONTROLLERS = 20;

/// Native calls of Blend() a controller: the array element, SetTime, Fade, SetSpeed and IsPlaying.
const unsigned NATIVE_CALLS = CONTROLLERS * 5;

const char* SCRIPT =
    "Scene@ world = Scene();\n"
    "Array<AnimationController@> controllers;\n"
    "void Start() {\n"
    "  for (uint i = 0; i < 20; ++i) {\n"
    "    AnimationController@ c = world.CreateChild(\"Walker\").CreateComponent(\"AnimationController\");\n"
    "    c.Play(\"walk\", 0, true); controllers.Push(c); } }\n"
    "float tick = 0.0f;\n"
    "void Blend() {\n"
    "  tick += 0.04f;\n"
    "  for (uint i = 0; i < 20; ++i) {\n"
    "    AnimationController@ c = controllers[i];\n"
    "    c.SetTime(\"walk\", tick + i * 0.05f); c.Fade(\"walk\", (i % 2) * 0.5f + 0.5f, 0.2f);\n"
    "    c.SetSpeed(\"walk\", 1.0f + i * 0.01f); if (!c.IsPlaying(\"walk\")) tick = 0.0f; } }\n"
    "void Floor() { for (uint i = 0; i < NATIVE_CALLS; ++i) FloorCall(i); }\n";

void FloorCall(unsigned)
{
}

struct Bench
{
    Bench() : start_("Blend.as", "const uint NATIVE_CALLS = " + std::to_string(NATIVE_CALLS) + ";\n" + SCRIPT)
    {
        Context* context = start_.context_.Get();
        // The walk the controllers play: one track (so it drives each controller's own node), a quarter turn.
        SharedPtr<Animation> walk(new Animation(context));
        walk->SetName("walk");
        walk->SetLength(2.0f);
        AnimationTrack* track = walk->CreateTrack("Walker");
        track->channelMask_ = CHANNEL_ROTATION;
        track->AddKeyFrame(AnimationKeyFrame());
        AnimationKeyFrame end;
        end.time_ = 1.0f;
        end.rotation_ = Quaternion(90.0f, Vector3::FORWARD);
        track->AddKeyFrame(end);
        start_.cache_->AddManualResource(walk);
        start_.script_->GetScriptEngine()->RegisterGlobalFunction("void FloorCall(uint)", asFUNCTION(FloorCall),
                                                                  asCALL_CDECL);
        file_ = start_.LoadScript();
        blend_ = file_->GetFunction("void Blend()");
        floor_ = file_->GetFunction("void Floor()");
        asIScriptFunction* begin = file_->GetFunction("void Start()");
        if (!blend_ || !floor_ || !begin || !file_->Execute(begin))
            abort();
        scene_ = new Scene(context);
        for (unsigned i = 0; i < CONTROLLERS; ++i)
        {
            auto* controller = static_cast<AnimationController*>(
                scene_->CreateChild("Walker")->CreateComponent(StringHash("AnimationController")));
            if (!controller->Play("walk", 0, true))
                abort();
            controllers_.push_back(controller);
        }
    }
    ~Bench()
    {
        controllers_.clear();
        scene_.Reset();
    }

    void Scripted()
    {
        if (!file_->Execute(blend_))
            abort();
    }
    void Native()
    {
        if (!file_->Execute(floor_))
            abort();
        const String walk("walk");
        tick_ += 0.04f;
        for (unsigned i = 0; i < CONTROLLERS; ++i)
        {
            AnimationController* c = controllers_[i];
            c->SetTime(walk, tick_ + i * 0.05f);
            c->Fade(walk, (i % 2) * 0.5f + 0.5f, 0.2f);
            c->SetSpeed(walk, 1.0f + i * 0.01f);
            if (!c->IsPlaying(walk))
                tick_ = 0.0f;
        }
    }

    bench_pairs::ScriptStart start_;
    ScriptFile* file_;
    asIScriptFunction* blend_;
    asIScriptFunction* floor_;
    SharedPtr<Scene> scene_;
    std::vector<AnimationController*> controllers_;
    float tick_ = 0.0f;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

}

int main(int argc, char** argv)
{
    printf("animation blend: %u calls into native code a frame\n", NATIVE_CALLS);
    bench_pairs::PairList pairs = {
        {"blend", [] {
             return bench_pairs::BenchPair{"20 controllers blended a frame", 1, [] { Shared().Scripted(); },
                                           [] { Shared().Native(); }, "C++ controller calls + native-call floor"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
