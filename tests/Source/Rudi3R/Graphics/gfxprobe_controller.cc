// gfxprobe controller: the animation controller driven by a script, on a node with a two-bone animated model (model
// mode) or without one (node mode). No GL.
//
//   gfxprobe controller script FILE      runs the script's lines (see scriptCommands); "-" reads standard input
//   gfxprobe controller netattr          writes the network attribute of "walk" played looped on layer 1 with a
//                                        fade-in of 0.5 s to standard output, as raw bytes
//
// The animations "walk", "run", "wave" (length 1) and "long" (length 2) move the bone "Bone1".

#include "anim_rig.h"
#include "gfxprobe.h"

#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/AnimationController.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Scene/Node.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace Rudi3R;

namespace
{

// The node owns its components, so the raw controller pointer is good only as long as root keeps
// that node alive. Commands that need a controller must therefore run after MakeRig.
struct ControllerRig
{
    SharedPtr<Node> root;
    AnimationController* controller = nullptr;
    // Number of "update" commands run on this rig; it is printed in each update line and starts
    // again at 0 with every new rig.
    unsigned updates = 0;
};

/// A root node with a controller, and with a two-bone animated model in model mode.
void MakeRig(Probe& probe, ControllerRig& rig, bool modelMode)
{
    Context* context = probe.context;
    // Assigning here drops the rig's reference to the previous node. The controller pointer still
    // refers to the old component until it is set again below.
    rig.root = new Node(context);
    rig.root->SetName("Root");
    // The model is set before the controller is created, so in model mode the controller comes to
    // a node that already has its animated model.
    if (modelMode)
    {
        SharedPtr<Model> model = TwoBoneModel(context);
        rig.root->CreateComponent<AnimatedModel>()->SetModel(model);
    }
    rig.controller = rig.root->CreateComponent<AnimationController>();
    rig.updates = 0;
}

// Writes two lowercase digits per byte, so that the bytes 10 and 255 become "0aff". No bytes give
// an empty string. FromHex reads the same form back.
std::string Hex(const PODVector<unsigned char>& bytes)
{
    std::string text;
    // Two digits and the terminating zero.
    char digits[3];
    for (unsigned char byte : bytes)
    {
        snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// Takes the digits in pairs: "0aff" gives 10 and 255. An odd last digit is dropped, so "0af" gives
// the single byte 10, and a pair that is not hexadecimal becomes 0.
PODVector<unsigned char> FromHex(const std::string& text)
{
    PODVector<unsigned char> bytes;
    // Written as i + 1 < size because size() - 1 would wrap round to a huge number on an empty
    // string.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.Push((unsigned char)strtoul(text.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

using ScriptWords = std::istringstream;

// Holds references, so when "mode" rebuilds the rig in place, the commands after it work on the
// new controller.
struct ScriptContext
{
    Probe& probe;
    ControllerRig& rig;
};

// Only the exact word "model" gives a model; any other word, or none, gives node mode. The
// animation states and the update count of the old rig are not carried over.
void ScriptMode(ScriptContext& s, ScriptWords& words)
{
    std::string mode;
    words >> mode;
    MakeRig(s.probe, s.rig, mode == "model");
}

// Layer and looped are read as int: extracting into an unsigned char would take the character '1'
// as 49. Missing words leave the zeros set here, so "play walk" means layer 0, not looped, no
// fade.
void ScriptPlay(ScriptContext& s, ScriptWords& words)
{
    std::string name;
    int layer = 0, looped = 0;
    float fade = 0.0f;
    words >> name >> layer >> looped >> fade;
    // The cast keeps the low eight bits of the layer, so 256 would play on layer 0. The bool
    // result is printed as 1 or 0.
    printf("probe: play %s %d\n", name.c_str(), s.rig.controller->Play(name.c_str(), (unsigned char)layer, looped != 0, fade));
}

// Reads its words as ScriptPlay does, with the same zeros for missing ones, but calls
// PlayExclusive.
void ScriptExclusive(ScriptContext& s, ScriptWords& words)
{
    std::string name;
    int layer = 0, looped = 0;
    float fade = 0.0f;
    words >> name >> layer >> looped >> fade;
    printf("probe: exclusive %s %d\n", name.c_str(),
           s.rig.controller->PlayExclusive(name.c_str(), (unsigned char)layer, looped != 0, fade));
}

/// NAME VALUE: the float commands, each printing its result.
void ScriptFloatCommand(ScriptContext& s, ScriptWords& words, const char* label,
                        bool (AnimationController::*command)(const String&, float))
{
    std::string name;
    float value = 0.0f;
    words >> name >> value;
    // Calls whichever controller method was passed in. It must take a name and one float and
    // return bool; the std::string goes through c_str() because the engine has its own String.
    printf("probe: %s %s %d\n", label, name.c_str(), (s.rig.controller->*command)(name.c_str(), value));
}

// This wrapper and the four after it only bind a label to a controller method, as the command
// table needs functions that take just the context and the words.
void ScriptStop(ScriptContext& s, ScriptWords& words)
{
    ScriptFloatCommand(s, words, "stop", &AnimationController::Stop);
}

void ScriptAutoFade(ScriptContext& s, ScriptWords& words)
{
    ScriptFloatCommand(s, words, "autofade", &AnimationController::SetAutoFade);
}

void ScriptSetTime(ScriptContext& s, ScriptWords& words)
{
    ScriptFloatCommand(s, words, "settime", &AnimationController::SetTime);
}

void ScriptSetWeight(ScriptContext& s, ScriptWords& words)
{
    ScriptFloatCommand(s, words, "setweight", &AnimationController::SetWeight);
}

void ScriptSetSpeed(ScriptContext& s, ScriptWords& words)
{
    ScriptFloatCommand(s, words, "setspeed", &AnimationController::SetSpeed);
}

// Fade takes two floats, a target weight and a time, and so does not fit ScriptFloatCommand.
void ScriptFade(ScriptContext& s, ScriptWords& words)
{
    std::string name;
    float weight = 0.0f, time = 0.0f;
    words >> name >> weight >> time;
    printf("probe: fade %s %d\n", name.c_str(), s.rig.controller->Fade(name.c_str(), weight, time));
}

void ScriptStartBone(ScriptContext& s, ScriptWords& words)
{
    std::string name, bone;
    words >> name >> bone;
    printf("probe: startbone %s %d\n", name.c_str(), s.rig.controller->SetStartBone(name.c_str(), bone.c_str()));
}

// Works one way: the script has no command that passes another blend mode.
void ScriptAdditive(ScriptContext& s, ScriptWords& words)
{
    std::string name;
    words >> name;
    printf("probe: additive %s %d\n", name.c_str(), s.rig.controller->SetBlendMode(name.c_str(), ABM_ADDITIVE));
}

/// STEP: one update, then every control's weight and whether its state is still there.
void ScriptUpdate(ScriptContext& s, ScriptWords& words)
{
    float step = 0.0f;
    words >> step;
    AnimationController* controller = s.rig.controller;
    controller->Update(step);
    ++s.rig.updates;
    // The count was raised just before, so the first update of a rig prints 1.
    printf("probe: update %u", s.rig.updates);
    // The list is read after the update, so a control removed by this step is already absent from
    // the line. Nine significant digits are enough to tell any two floats apart.
    for (const AnimationControl& control : controller->GetAnimations())
        printf(" %s=%.9g", control.name_.CString(), controller->GetWeight(control.name_));
    printf("\n");
}

// Changes nothing on the controller; it only queries it by name. An empty start bone is printed as
// "-", so that the line has a word in every place.
void ScriptShow(ScriptContext& s, ScriptWords& words)
{
    std::string text;
    words >> text;
    String name(text.c_str());
    AnimationController* c = s.rig.controller;
    printf("probe: show %s playing %d fadingin %d fadingout %d weight %.9g time %.9g layer %d looped %d speed %.9g "
           "target %.9g fade %.9g autofade %.9g remove %d additive %d startbone %s\n",
           text.c_str(), c->IsPlaying(name), c->IsFadingIn(name), c->IsFadingOut(name), c->GetWeight(name),
           c->GetTime(name), c->GetLayer(name), c->IsLooped(name), c->GetSpeed(name), c->GetFadeTarget(name),
           c->GetFadeTime(name), c->GetAutoFade(name), c->GetRemoveOnCompletion(name),
           c->GetBlendMode(name) == ABM_ADDITIVE, c->GetStartBoneName(name).Empty() ? "-" : c->GetStartBoneName(name).CString());
}

// Takes no words, but keeps the parameter because the signature must match ScriptCommand.
void ScriptNet(ScriptContext& s, ScriptWords&)
{
    printf("probe: net %s\n", Hex(s.rig.controller->GetNetAnimationsAttr()).c_str());
}

void ScriptApply(ScriptContext& s, ScriptWords& words)
{
    std::string hex;
    words >> hex;
    s.rig.controller->SetNetAnimationsAttr(FromHex(hex));
    // Counts the byte pairs in the text and says nothing about what the controller made of them.
    // Without a HEX word an empty attribute is applied and 0 is printed.
    printf("probe: applied %zu\n", hex.size() / 2);
}

// The first word of a script line selects the entry, and run receives the stream standing just
// behind that word.
struct ScriptCommand
{
    const char* name;
    void (*run)(ScriptContext& s, ScriptWords& words);
};

// Names must be distinct: the search in ControllerScript does not stop at a match, so the last of
// two equal names would run.
const ScriptCommand scriptCommands[] = {
    {"mode", ScriptMode},           // model | node: a new rig
    {"play", ScriptPlay},           // NAME LAYER LOOPED FADE
    {"exclusive", ScriptExclusive}, // NAME LAYER LOOPED FADE
    {"stop", ScriptStop},           // NAME FADE
    {"fade", ScriptFade},           // NAME WEIGHT TIME
    {"autofade", ScriptAutoFade},   // NAME TIME
    {"settime", ScriptSetTime},     // NAME TIME
    {"setweight", ScriptSetWeight}, // NAME WEIGHT
    {"setspeed", ScriptSetSpeed},   // NAME SPEED
    {"startbone", ScriptStartBone}, // NAME BONE
    {"additive", ScriptAdditive},   // NAME
    {"update", ScriptUpdate},       // STEP
    {"show", ScriptShow},           // NAME
    {"net", ScriptNet},             // the network attribute in hex
    {"apply", ScriptApply},         // HEX: a received network attribute
};

int ControllerScript(Probe& probe)
{
    const std::vector<std::string>& args = probe.options.args;
    // The word "script" itself is the first argument, so two arguments mean exactly one FILE. With
    // any other count args[1] is never read.
    ResourceCache* cache = args.size() == 2 ? AddResourceCache(probe, "") : nullptr;
    if (!cache)
        return 2;
    // The animations are in the cache before the first script line runs, so that play commands can
    // find them by name.
    for (const char* name : {"walk", "run", "wave"})
        AddMoveAnimation(cache, name, name, 1.0f);
    AddMoveAnimation(cache, "long", "long", 2.0f);

    std::ifstream file;
    if (args[1] != "-")
    {
        file.open(args[1]);
        if (!file)
            return 2;
    }
    // Binds to the stream opened above or to standard input; file is declared outside the block
    // because it must live as long as this reference.
    std::istream& in = args[1] == "-" ? std::cin : file;
    ControllerRig rig;
    // A script without a "mode" line therefore runs in model mode.
    MakeRig(probe, rig, true);
    ScriptContext s{probe, rig};
    std::string line;
    while (std::getline(in, line))
    {
        // Each line has a stream of its own, so a command with too few words cannot take them from
        // the next line.
        ScriptWords words(line);
        std::string name;
        // Skips blank lines and comments. When the extraction succeeds the name has at least one
        // character, so name[0] exists.
        if (!(words >> name) || name[0] == '#')
            continue;
        const ScriptCommand* found = nullptr;
        for (const ScriptCommand& command : scriptCommands)
        {
            if (name == command.name)
                found = &command;
        }
        if (!found)
        {
            fprintf(stderr, "unknown script command: %s\n", name.c_str());
            // The script ends at the first unknown command; what the earlier lines printed stays
            // in the output.
            return 2;
        }
        found->run(s, words);
    }
    fflush(stdout);
    return 0;
}

int ControllerNetAttr(Probe& probe)
{
    ResourceCache* cache = AddResourceCache(probe, "");
    AddMoveAnimation(cache, "walk", "walk", 1.0f);
    ControllerRig rig;
    MakeRig(probe, rig, true);
    if (!rig.controller->Play("walk", 1, true, 0.5f))
        return 1;
    // Read straight after Play with no update in between, so the attribute describes the animation
    // before any time has passed.
    const PODVector<unsigned char>& bytes = rig.controller->GetNetAnimationsAttr();
    fwrite(bytes.Buffer(), 1, bytes.Size(), stdout);
    return 0;
}

struct ControllerCommand
{
    const char* name;
    int (*run)(Probe& probe);
};

const ControllerCommand controllerCommands[] = {
    {"script", ControllerScript},
    {"netattr", ControllerNetAttr},
};

}

// Returns the exit code of the chosen command, or 2 with the usage text when there is none. The
// check for empty arguments must come before args[0] is read.
int Controller(Probe& probe)
{
    for (const ControllerCommand& command : controllerCommands)
    {
        if (!probe.options.args.empty() && probe.options.args[0] == command.name)
            return command.run(probe);
    }
    fprintf(stderr, "usage: gfxprobe controller script FILE|- | netattr\n");
    return 2;
}
