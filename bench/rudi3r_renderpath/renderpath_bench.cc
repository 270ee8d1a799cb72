// RenderPath::Load of a 40-command path (clears, scene passes, quads with textures, parameters and child outputs,
// forward lights) and 4 render targets from an already parsed XMLFile, beside a loop over the same pugixml document
// that reads the same attributes into plain structs (strings, floats and flags, names matched the same way).

#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/XMLFile.h"

#include <pugixml.hpp>

#include <strings.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

// Writes 4 targets and 10 rounds of 4 commands, the 40 and 4 that main checks before timing; a
// change to either loop needs the same change there.
String PathText()
{
    String text = "<renderpath>\n";
    for (unsigned i = 0; i < 4; ++i)
        text += ToString("<rendertarget name=\"rt%u\" tag=\"post\" sizedivisor=\"%u %u\" format=\"rgba\" filter=\"true\" />\n",
                         i, i + 1, i + 1);
    // The tags carry the round number and the quad's output cycles through the targets: round 5
    // gives tag "quad5" and output "rt1".
    for (unsigned i = 0; i < 10; ++i)
    {
        text += "<command type=\"clear\" color=\"0.2 0.3 0.4 1\" depth=\"1.0\" stencil=\"0\" />\n";
        text += ToString("<command type=\"scenepass\" tag=\"pass%u\" pass=\"base\" metadata=\"base\" "
                         "vertexlights=\"true\" sort=\"backtofront\" />\n", i);
        text += ToString("<command type=\"quad\" tag=\"quad%u\" vs=\"Blur\" ps=\"Blur\" psdefines=\"BLUR3\" "
                         "output=\"rt%u\" blend=\"alpha\">\n"
                         "  <texture unit=\"diffuse\" name=\"viewport\" />\n"
                         "  <texture unit=\"normal\" name=\"rt1\" />\n"
                         "  <parameter name=\"BlurDir\" value=\"1 0\" />\n"
                         "  <parameter name=\"BlurRadius\" value=\"2\" />\n"
                         "  <output index=\"1\" name=\"rt2\" face=\"0\" />\n"
                         "</command>\n", i, i % 4);
        text += "<command type=\"forwardlights\" pass=\"light\" uselitbase=\"false\" />\n";
    }
    return text + "</renderpath>\n";
}

// Mode stays 0 and size 0, 0 for a target without a sizedivisor; mode 1 says that size holds the
// divisors.
struct PlainTarget
{
    std::string name, tag, format;
    float size[2] = {0, 0};
    int mode = 0;
    bool filter = false;
};

// The textures array has one slot for each name in PlainLoad's units table and outputs has one for
// each accepted index. The initial values of color and litBase are what a command keeps when those
// attributes are absent.
struct PlainCommand
{
    std::string tag, pass, metadata, vs, ps, vsdefines, psdefines, textures[16], outputs[4];
    std::vector<std::pair<std::string, std::string>> parameters;
    int type = 0, sort = 0, blend = 0, outputCount = 0;
    float color[4] = {1, 1, 1, 1}, depth = 1;
    unsigned stencil = 0;
    bool vertexLights = false, litBase = true;
};

// Linear search ignoring case. Text that matches nothing, the empty string of a missing attribute
// included, gives 0, so the first name of each table doubles as its default: no blend attribute
// means "replace", while "alpha" gives 3. The count must not exceed the table's length.
int Index(const char* text, const char* const* names, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!strcasecmp(text, names[i]))
            return i;
    }
    return 0;
}

// Reads up to count numbers separated by white space, each strtof call starting where the last one
// stopped. Empty text writes nothing, so the caller's defaults stand; "2 3" with a count of 2
// fills both. Where no number can be read, end stays at text and the remaining elements become 0,
// the count still ending the loop.
void ReadFloats(const char* text, float* out, int count)
{
    char* end = nullptr;
    for (int i = 0; i < count && *text; ++i, text = end)
        out[i] = strtof(text, &end);
}

// Fills the vectors from the children of root in document order, targets first. An absent
// attribute is a null handle in pugixml whose value() is an empty string, so strings are copied
// without a check.
void PlainLoad(const pugi::xml_node& root, std::vector<PlainTarget>& targets, std::vector<PlainCommand>& commands)
{
    // A name's position is the number stored in the structs, and the literal counts passed to
    // Index (8, 2, 9 and 16) must follow the lengths of these tables.
    static const char* types[] = {"none", "clear", "scenepass", "quad", "forwardlights", "lightvolumes", "renderui",
                                  "sendevent"};
    static const char* sorts[] = {"fronttoback", "backtofront"};
    static const char* blends[] = {"replace", "add", "multiply", "alpha", "addalpha", "premulalpha", "invdestalpha",
                                   "subtract", "subtractalpha"};
    static const char* units[] = {"diffuse", "normal", "specular", "emissive", "environment", "volume", "custom1",
                                  "custom2", "lightramp", "lightshape", "shadowmap", "faceselect", "indirection",
                                  "depth", "light", "zone"};
    // The same vectors are used on every call; without clearing, each load would add another 4
    // targets and 40 commands.
    targets.clear();
    commands.clear();
    for (pugi::xml_node node = root.child("rendertarget"); node; node = node.next_sibling("rendertarget"))
    {
        PlainTarget target;
        target.name = node.attribute("name").value();
        target.tag = node.attribute("tag").value();
        target.format = node.attribute("format").value();
        if (pugi::xml_attribute divisor = node.attribute("sizedivisor"))
        {
            ReadFloats(divisor.value(), target.size, 2);
            target.mode = 1;
        }
        target.filter = node.attribute("filter").as_bool();
        targets.push_back(target);
    }
    for (pugi::xml_node node = root.child("command"); node; node = node.next_sibling("command"))
    {
        PlainCommand command;
        command.type = Index(node.attribute("type").value(), types, 8);
        command.tag = node.attribute("tag").value();
        command.pass = node.attribute("pass").value();
        command.metadata = node.attribute("metadata").value();
        command.sort = Index(node.attribute("sort").value(), sorts, 2);
        command.vertexLights = node.attribute("vertexlights").as_bool();
        // Only an explicit false, as on the forwardlights commands, turns this off; absence means
        // true.
        command.litBase = node.attribute("uselitbase").as_bool(true);
        ReadFloats(node.attribute("color").value(), command.color, 4);
        command.depth = node.attribute("depth").as_float(1.0f);
        command.stencil = node.attribute("stencil").as_uint();
        command.vs = node.attribute("vs").value();
        command.ps = node.attribute("ps").value();
        command.vsdefines = node.attribute("vsdefines").value();
        command.psdefines = node.attribute("psdefines").value();
        command.blend = Index(node.attribute("blend").value(), blends, 9);
        // Slot 0 falls back to the viewport, so even a clear command ends with one output.
        command.outputs[0] = node.attribute("output") ? node.attribute("output").value() : "viewport";
        command.outputCount = 1;
        for (pugi::xml_node output = node.child("output"); output; output = output.next_sibling("output"))
        {
            // A missing index reads as 0 and replaces the output set above. Indices of 4 and up
            // are skipped to stay inside the array.
            unsigned index = output.attribute("index").as_uint();
            if (index < 4)
            {
                command.outputs[index] = output.attribute("name").value();
                // The count is the highest index used plus one: the quads' child with index 1
                // makes it 2. A lone index 3 would make it 4, leaving slots 1 and 2 empty.
                command.outputCount = std::max(command.outputCount, (int)index + 1);
            }
        }
        // Index returns 0 to 15 here, which always fits the array. An unknown unit lands in slot
        // 0, and of two textures for one unit the later wins.
        for (pugi::xml_node texture = node.child("texture"); texture; texture = texture.next_sibling("texture"))
            command.textures[Index(texture.attribute("unit").value(), units, 16)] = texture.attribute("name").value();
        for (pugi::xml_node parameter = node.child("parameter"); parameter;
             parameter = parameter.next_sibling("parameter"))
            command.parameters.emplace_back(parameter.attribute("name").value(), parameter.attribute("value").value());
        commands.push_back(command);
    }
}

}

int main(int argc, char** argv)
{
    SharedPtr<Context> context(new Context());
    SharedPtr<XMLFile> file(new XMLFile(context));
    // Parsing happens once, before RunPairs, so neither side's figure includes it.
    if (!file->FromString(PathText()))
        return 1;
    // The outer shared pointer lets every copy of the lambdas below load into the same RenderPath.
    auto path = std::make_shared<SharedPtr<RenderPath>>(new RenderPath());
    (*path)->Load(file);
    printf("render path: %u targets, %u commands\n", (*path)->GetNumRenderTargets(), (*path)->GetNumCommands());
    // Stops before timing if the engine read a different number of entries than PathText wrote,
    // since the two sides would then not be doing the same work.
    if ((*path)->GetNumCommands() != 40 || (*path)->GetNumRenderTargets() != 4)
        return 1;
    auto targets = std::make_shared<std::vector<PlainTarget>>();
    auto commands = std::make_shared<std::vector<PlainCommand>>();
    // An xml_node is a handle that doesn't own its document. The document belongs to file, which
    // this function holds until RunPairs has returned.
    pugi::xml_node root = file->GetDocument()->document_element();
    return RunPairs(argc, argv,
                    {{"load", [=] {
                          BenchPair pair;
                          pair.name = "RenderPath::Load, 40 commands";
                          pair.ops = 1;
                          // Loads into the path already filled above, as the other side refills
                          // its vectors, so both are timed on repeated loads.
                          pair.ours = [=] { (*path)->Load(file); };
                          pair.anchor = [=] { PlainLoad(root, *targets, *commands); };
                          pair.anchorName = "pugixml loop into plain structs";
                          return pair;
                      }}});
}
