// gfxprobe anim: animation files and node animation states.
//
//   gfxprobe anim roundtrip DIR IN OUT   loads IN from the folder DIR through the resource cache (with its trigger
//                                        side file) and saves it to DIR/OUT (with DIR/OUT's ".xml" side file)
//   gfxprobe anim play DIR ANIM [STEP...] [--looped]
//                                        plays ANIM on the hierarchy Root > Hip > Knee > Foot: after each step (in
//                                        seconds) applies the state and prints every node's transform; the events
//                                        appear in the order they were sent

#include "gfxprobe.h"

#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/AnimationState.h"
#include "Rudi3R/Graphics/DrawableEvents.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/Scene/Node.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Rudi3R;

namespace
{

/// Prints the animation events a node sends.
class EventPrinter : public Object
{
    RUDI3R_OBJECT(EventPrinter, Object)

public:
    EventPrinter(Context* context, Node* sender) : Object(context)
    {
        SubscribeToEvent(sender, E_ANIMATIONFINISHED, RUDI3R_HANDLER(EventPrinter, HandleFinished));
        SubscribeToEvent(sender, E_ANIMATIONTRIGGER, RUDI3R_HANDLER(EventPrinter, HandleTrigger));
    }

private:
    void HandleFinished(StringHash, VariantMap& data)
    {
        printf("probe: event finished %s looped %d\n", data[AnimationFinished::P_NAME].GetString().CString(),
               data[AnimationFinished::P_LOOPED].GetBool() ? 1 : 0);
    }
    void HandleTrigger(StringHash, VariantMap& data)
    {
        printf("probe: event trigger %s time %.9g data %s\n", data[AnimationTrigger::P_NAME].GetString().CString(),
               data[AnimationTrigger::P_TIME].GetFloat(), data[AnimationTrigger::P_DATA].ToString().CString());
    }
};

int AnimRoundTrip(Probe& probe)
{
    const std::vector<std::string>& args = probe.options.args;
    ResourceCache* cache = args.size() == 4 ? AddResourceCache(probe, args[1]) : nullptr;
    if (!cache)
        return 2;
    Animation* animation = cache->GetResource<Animation>(args[2].c_str());
    printf("probe: load %d\n", animation ? 1 : 0);
    if (!animation)
        return 0;
    printf("probe: triggers %u\n", animation->GetNumTriggers());
    File out(probe.context, (args[1] + "/" + args[3]).c_str(), FILE_WRITE);
    bool saved = out.IsOpen() && animation->Save(out);
    printf("probe: saved %d\n", saved ? 1 : 0);
    return saved ? 0 : 1;
}

void PrintAnimatedNode(Node* node)
{
    const Vector3& p = node->GetPosition();
    const Quaternion& r = node->GetRotation();
    const Vector3& s = node->GetScale();
    printf("probe: node %s %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", node->GetName().CString(), p.x_, p.y_,
           p.z_, r.w_, r.x_, r.y_, r.z_, s.x_, s.y_, s.z_);
}

int AnimPlay(Probe& probe)
{
    const std::vector<std::string>& args = probe.options.args;
    ResourceCache* cache = args.size() >= 3 ? AddResourceCache(probe, args[1]) : nullptr;
    if (!cache)
        return 2;
    Animation* animation = cache->GetResource<Animation>(args[2].c_str());
    if (!animation)
        return 1;
    SharedPtr<Node> root(new Node(probe.context));
    root->SetName("Root");
    Node* hip = root->CreateChild("Hip");
    Node* knee = hip->CreateChild("Knee");
    Node* foot = knee->CreateChild("Foot");
    Node* nodes[] = {root, hip, knee, foot};
    SharedPtr<EventPrinter> printer(new EventPrinter(probe.context, root));
    SharedPtr<AnimationState> state(new AnimationState(root, animation));
    state->SetLooped(probe.options.looped);
    printf("probe: tracks %u\n", state->GetNumTracks());
    for (size_t i = 3; i < args.size(); ++i)
    {
        float step = strtof(args[i].c_str(), nullptr);
        state->AddTime(step);
        state->Apply();
        printf("probe: step %zu %.9g time %.9g\n", i - 3, step, state->GetTime());
        for (Node* node : nodes)
            PrintAnimatedNode(node);
    }
    return 0;
}

struct AnimCommand
{
    const char* name;
    int (*run)(Probe& probe);
};

const AnimCommand animCommands[] = {
    {"roundtrip", AnimRoundTrip},
    {"play", AnimPlay},
};

}

int Animations(Probe& probe)
{
    for (const AnimCommand& command : animCommands)
    {
        if (!probe.options.args.empty() && probe.options.args[0] == command.name)
            return command.run(probe);
    }
    fprintf(stderr, "usage: gfxprobe anim roundtrip DIR IN OUT | play DIR ANIM [STEP...] [--looped]\n");
    return 2;
}
