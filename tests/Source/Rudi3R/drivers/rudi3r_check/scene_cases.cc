// Serializable objects for the oracle scripts, on the test-only type with every attribute kind:
//
//   rudi3r_check attr-save DIR          the filled object's blocks as DIR/attr.xml, DIR/attr.json and DIR/attr.bin
//   rudi3r_check attr-dump              the filled object's attributes, one "name<TAB>type<TAB>text" line each
//   rudi3r_check attr-load FORM FILE    a fresh object loaded from FILE (FORM xml, json or bin), then its dump
//
// Attribute animation, on the test-only animatable with a Float attribute:
//
//   rudi3r_check anim-sample FILE FROM TO STEP   a value animation file sampled on its own time line, one JSON
//                                                line per time: {"t", "type", "v" (the components)}
//   rudi3r_check anim-play FILE WRAP STEP...     the file's Float animation on the puppet's "Float" with that wrap
//                                                mode; per STEP an update by that time step (or "=T": the time set
//                                                to T), then the events sent ("event HASH"), the attribute's value
//                                                and the number of animations left ("value V records N")
//   rudi3r_check anim-roundtrip IN.xml OUT.json OUT.xml   an object animation file saved as JSON, that loaded
//                                                and saved as XML
//
// Nodes:
//
//   rudi3r_check tree FILE             a node tree built by the JSON file's operations under a scene: one JSON line
//                                      per setParent with the node's world position, rotation and scale before and
//                                      after, then one per node with its world transform (12 numbers, row by row)
//   rudi3r_check unknown-roundtrip IN OUT   a component record (hash, ID, attribute bytes) loaded into a placeholder
//                                      and saved again
//   rudi3r_check unknown-name HASH     the placeholder name found for a type hash, and how many names were hashed
//
// Scene files:
//
//   rudi3r_check scene-build N SEED DIR      a seeded scene of N nodes saved as DIR/s.bin, DIR/s.xml, DIR/s.json
//   rudi3r_check scene-resave FORM IN OUT    a scene file (FORM bin, xml or json) loaded and saved again
//
// Failures print the engine's log lines and exit with 1.
#include "scene_cases.h"

#include "engine_setup.h"

#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/Scene/ObjectAnimation.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/UnknownComponent.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "probe_animatable.h"
#include "probe_component.h"
#include "probe_object.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Rudi3R;
using probe::ProbeObject;

namespace
{

// Appends to bytes without clearing it, so callers pass an empty string. Binary mode keeps the
// data exactly as stored, and an empty file returns true with bytes unchanged.
bool ReadWhole(const char* path, std::string& bytes)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return false;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    fclose(file);
    return true;
}

bool WriteWhole(const std::string& path, const void* data, size_t size)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(data, 1, size, file) == size;
    // fclose flushes what is still buffered, so a write error may show up only here and its result
    // has to count. It stands before ok so that the file is closed even after a short fwrite.
    return fclose(file) == 0 && ok;
}

void Dump(const Serializable& object)
{
    const Vector<AttributeInfo>* attributes = object.GetAttributes();
    // A type with no attributes may give a null list, in which case nothing is printed. The same
    // index i serves the attribute's description and its value.
    for (unsigned i = 0; attributes && i < attributes->Size(); ++i)
    {
        const AttributeInfo& attr = attributes->At(i);
        Variant value = object.GetAttribute(i);
        // The four kinds named here start from an empty text and do not go through ToString. The
        // blocks below fill in a text for three of them, while a resource reference list keeps the
        // empty one.
        String text = value.GetType() == VAR_RESOURCEREF || value.GetType() == VAR_RESOURCEREFLIST ||
                              value.GetType() == VAR_VARIANTMAP || value.GetType() == VAR_VARIANTVECTOR
                          ? String::EMPTY
                          : value.ToString();
        if (value.GetType() == VAR_RESOURCEREF)
            text = value.GetResourceRef().type_.ToString() + ";" + value.GetResourceRef().name_;
        if (value.GetType() == VAR_STRINGVECTOR)
            text = String::Joined(value.GetStringVector(), "|");
        if (value.GetType() == VAR_VARIANTVECTOR || value.GetType() == VAR_VARIANTMAP)
        {
            // Nested variants are shown as the bytes of their binary form, two lowercase hex
            // digits per byte without separators, so a byte of 10 prints as "0a".
            VectorBuffer data;
            data.WriteVariantData(value);
            for (unsigned b = 0; b < data.GetSize(); ++b)
                text += ToString("%02x", data.GetData()[b]);
        }
        printf("%s\t%s\t%s\n", attr.name_.CString(), value.GetTypeName().CString(), text.CString());
    }
}

// Engine setup shared by the attr commands. The probe type is registered in the constructor,
// before Filled or Load creates an object of it in this context.
struct ProbeEngine : ToolEngine
{
    ProbeEngine()
    {
        log->SetLevel(LOG_WARNING);
        RegisterResourceLibrary(context);
        ProbeObject::RegisterObject(context);
    }

    SharedPtr<ProbeObject> Filled()
    {
        SharedPtr<ProbeObject> object(new ProbeObject(context));
        probe::FillProbe(*object);
        return object;
    }
};

int Save(const std::string& folder)
{
    // The engine is declared ahead of all objects made with its context. Locals are destroyed in
    // reverse order, so those objects are released while the context still exists. The other
    // commands keep the same order.
    ProbeEngine engine;
    SharedPtr<ProbeObject> object = engine.Filled();

    SharedPtr<XMLFile> xml(new XMLFile(engine.context));
    XMLElement root = xml->CreateRoot("probe");
    JSONValue json;
    VectorBuffer binary;
    // All three forms are taken from the same object and held in memory first. If one of them
    // fails, the function returns before any file is written.
    if (!object->SaveXML(root) || !object->SaveJSON(json) || !object->Save(binary))
        return 1;
    SharedPtr<JSONFile> jsonFile(new JSONFile(engine.context));
    jsonFile->GetRoot() = json;
    VectorBuffer jsonText;
    if (!jsonFile->Save(jsonText, "\t"))
        return 1;
    std::string xmlText = xml->ToString("\t").CString();
    // The writes run in order and stop at the first failure, so files written before it stay in
    // the folder.
    return WriteWhole(folder + "/attr.xml", xmlText.data(), xmlText.size()) &&
                   WriteWhole(folder + "/attr.json", jsonText.GetData(), jsonText.GetSize()) &&
                   WriteWhole(folder + "/attr.bin", binary.GetData(), binary.GetSize())
               ? 0
               : 1;
}

int Load(const std::string& form, const char* path)
{
    std::string bytes;
    if (!ReadWhole(path, bytes))
    {
        fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    ProbeEngine engine;
    SharedPtr<ProbeObject> object(new ProbeObject(engine.context));
    // Stays false for a form that is none of the three below. The untouched object is then still
    // dumped, and the exit code is 1.
    bool ok = false;
    if (form == "bin")
    {
        MemoryBuffer source(bytes.data(), (unsigned)bytes.size());
        ok = object->Load(source);
    }
    else if (form == "xml")
    {
        SharedPtr<XMLFile> xml(new XMLFile(engine.context));
        ok = xml->FromString(bytes.c_str()) && object->LoadXML(xml->GetRoot());
    }
    else if (form == "json")
    {
        SharedPtr<JSONFile> json(new JSONFile(engine.context));
        ok = json->FromString(bytes.c_str()) && object->LoadJSON(json->GetRoot());
    }
    // Pushes out whatever the load wrote to stderr before the dump goes to stdout. The dump
    // follows a failed load too, showing what the object holds at that point; only the return
    // value tells the two outcomes apart.
    fflush(stderr);
    Dump(*object);
    return ok ? 0 : 1;
}

/// The value's float components, comma-separated, each printed exactly.
std::string Components(const Variant& value)
{
    // Each supported type is flattened to its floats through Data(), with the length written out
    // per case. A type outside the list leaves parts empty, so the caller prints "v": [].
    std::vector<float> parts;
    switch (value.GetType())
    {
    case VAR_FLOAT: parts = {value.GetFloat()}; break;
    case VAR_VECTOR2: parts.assign(value.GetVector2().Data(), value.GetVector2().Data() + 2); break;
    case VAR_VECTOR3: parts.assign(value.GetVector3().Data(), value.GetVector3().Data() + 3); break;
    case VAR_VECTOR4: parts.assign(value.GetVector4().Data(), value.GetVector4().Data() + 4); break;
    case VAR_QUATERNION: parts.assign(value.GetQuaternion().Data(), value.GetQuaternion().Data() + 4); break;
    case VAR_COLOR: parts.assign(value.GetColor().Data(), value.GetColor().Data() + 4); break;
    default: break;
    }
    std::string text;
    char number[32];
    for (float part : parts)
    {
        // Nine significant digits are enough to get any float back bit for bit. The separator
        // depends on whether text already holds something: a Vector2 of 1 and 0.5 becomes "1,
        // 0.5". The longest piece has 17 characters, which fits the buffer.
        snprintf(number, sizeof number, "%s%.9g", text.empty() ? "" : ", ", part);
        text += number;
    }
    return text;
}

// Engine setup shared by the anim commands: the two animation resource types and the puppet they
// are played on are registered before anything is loaded.
struct AnimEngine : ToolEngine
{
    AnimEngine()
    {
        log->SetLevel(LOG_WARNING);
        ValueAnimation::RegisterObject(context);
        ObjectAnimation::RegisterObject(context);
        probe::Puppet::RegisterObject(context);
    }

    // Loads a resource straight from the bytes of a file given by path. A file that cannot be
    // opened and one that the resource rejects both give a null pointer, so callers test only for
    // that.
    template <class T> SharedPtr<T> LoadFile(const char* path)
    {
        std::string bytes;
        if (!ReadWhole(path, bytes))
            return SharedPtr<T>();
        SharedPtr<T> resource(new T(context));
        MemoryBuffer source(bytes.data(), (unsigned)bytes.size());
        return resource->Load(source) ? resource : SharedPtr<T>();
    }
};

int AnimSample(const char* path, float from, float to, float step)
{
    AnimEngine engine;
    SharedPtr<ValueAnimation> animation = engine.LoadFile<ValueAnimation>(path);
    if (!animation)
        return 1;
    // The time is computed from i rather than summed up, so rounding errors do not accumulate. The
    // half step of slack keeps TO itself in despite rounding: 0 to 1 by 0.25 has the limit 1.125
    // and gives five samples, the last at 1. When the step does not divide the range, a sample may
    // lie past TO: with 0.6 the last is at 1.2. The step must be above zero, or the loop does not
    // end.
    for (int i = 0; from + i * step <= to + step * 0.5f; ++i)
    {
        float t = from + i * step;
        Variant value = animation->GetAnimationValue(t);
        printf("{\"t\": %.9g, \"type\": \"%s\", \"v\": [%s]}\n", t, value.GetTypeName().CString(),
               Components(value).c_str());
    }
    return 0;
}

/// Prints the events the puppet sends.
class EventPrinter : public Object
{
    RUDI3R_OBJECT(EventPrinter, Object)

public:
    explicit EventPrinter(Context* context) : Object(context) {}
    // Prints the hash value of the event type, not its name, and ignores the event's data.
    void Handle(StringHash eventType, VariantMap& eventData) { printf("event %u\n", eventType.Value()); }
};

// Takes the raw arguments because the number of steps is open: argv[2] is the file, argv[3] the
// wrap mode and argv[4] onwards the steps. Without steps the animation is attached, but nothing is
// printed and the result is 0.
int AnimPlay(int argc, char** argv)
{
    AnimEngine engine;
    SharedPtr<ValueAnimation> animation = engine.LoadFile<ValueAnimation>(argv[2]);
    if (!animation)
        return 1;
    WrapMode wrapMode = (WrapMode)GetStringListIndex(argv[3], wrapModeNames, WM_LOOP, true);
    SharedPtr<probe::Puppet> puppet(new probe::Puppet(engine.context));
    SharedPtr<EventPrinter> printer(new EventPrinter(engine.context));
    // The subscriptions follow the event frames of the loaded animation, so only event types that
    // occur in it are printed. They are made before the first step, which puts the events sent
    // during a step ahead of that step's value line.
    for (const VAnimEventFrame& frame : animation->GetEventFrameList())
        printer->SubscribeToEvent(puppet, frame.eventType_,
                                  new EventHandlerImpl<EventPrinter>(printer, &EventPrinter::Handle));
    puppet->SetAttributeAnimation("Float", animation, wrapMode, 1.0f);
    for (int i = 4; i < argc; ++i)
    {
        // A leading "=" selects setting the time, and + 1 skips it before parsing. So "0.25"
        // advances the puppet by 0.25, while "=0.5" moves the animation to time 0.5.
        if (argv[i][0] == '=')
            puppet->SetAttributeAnimationTime("Float", (float)atof(argv[i] + 1));
        else
            puppet->Play((float)atof(argv[i]));
        printf("value %.9g records %u\n", puppet->float_, puppet->GetNumAttributeAnimations());
    }
    return 0;
}

int AnimRoundTrip(const char* in, const std::string& jsonOut, const std::string& xmlOut)
{
    AnimEngine engine;
    SharedPtr<ObjectAnimation> fromXml = engine.LoadFile<ObjectAnimation>(in);
    if (!fromXml)
        return 1;
    SharedPtr<JSONFile> json(new JSONFile(engine.context));
    if (!fromXml->SaveJSON(json->GetRoot()))
        return 1;
    VectorBuffer jsonText;
    // The JSON file is written before it is read back, so it stays on disk for inspection when the
    // second half fails.
    if (!json->Save(jsonText, "\t") || !WriteWhole(jsonOut, jsonText.GetData(), jsonText.GetSize()))
        return 1;

    SharedPtr<JSONFile> reread(new JSONFile(engine.context));
    SharedPtr<ObjectAnimation> fromJson(new ObjectAnimation(engine.context));
    // The second object is loaded from the saved text through a new JSONFile, not from the values
    // in memory, so the text form itself is part of the round trip. The copy into a string
    // supplies the terminating zero that c_str() needs, which the buffer's raw data does not
    // promise.
    std::string jsonBytes((const char*)jsonText.GetData(), jsonText.GetSize());
    if (!reread->FromString(jsonBytes.c_str()) || !fromJson->LoadJSON(reread->GetRoot()))
        return 1;
    VectorBuffer xmlText;
    if (!fromJson->Save(xmlText))
        return 1;
    return WriteWhole(xmlOut, xmlText.GetData(), xmlText.GetSize()) ? 0 : 1;
}

// Formats count floats as a JSON array, with enough digits to restore each one exactly. A count of
// 0 gives "[]".
std::string Numbers(const float* values, unsigned count)
{
    std::string text = "[";
    char number[32];
    for (unsigned i = 0; i < count; ++i)
    {
        snprintf(number, sizeof number, "%s%.9g", i ? ", " : "", values[i]);
        text += number;
    }
    return text + "]";
}

// Expects a JSON array of three numbers in the order x, y, z.
Vector3 ToVector3(const JSONValue& value)
{
    return Vector3(value[0].GetFloat(), value[1].GetFloat(), value[2].GetFloat());
}

Quaternion ToQuaternion(const JSONValue& value)
{
    return Quaternion(value[0].GetFloat(), value[1].GetFloat(), value[2].GetFloat(), value[3].GetFloat());
}

// Any string other than "local" and "parent" selects world space, a misspelled one included.
TransformSpace ToSpace(const String& name)
{
    return name == "local" ? TS_LOCAL : (name == "parent" ? TS_PARENT : TS_WORLD);
}

// Prints one member of a JSON object, without the outer braces or a comma; the caller adds these.
// The values are held in locals because Numbers reads them through pointers.
void PrintWorld(const char* label, Node* node)
{
    Vector3 position = node->GetWorldPosition();
    Quaternion rotation = node->GetWorldRotation();
    Vector3 scale = node->GetWorldScale();
    printf("\"%s\": {\"position\": %s, \"rotation\": %s, \"scale\": %s}", label, Numbers(position.Data(), 3).c_str(),
           Numbers(rotation.Data(), 4).c_str(), Numbers(scale.Data(), 3).c_str());
}

int Tree(const char* path)
{
    std::string text;
    if (!ReadWhole(path, text))
        return 1;
    ToolEngine engine;
    engine.log->SetLevel(LOG_WARNING);
    RegisterSceneLibrary(engine.context);
    SharedPtr<JSONFile> file(new JSONFile(engine.context));
    if (!file->FromString(text.c_str()))
        return 1;
    const JSONValue& root = file->GetRoot();

    SharedPtr<Scene> scene(new Scene(engine.context));
    const JSONValue& rootTransform = root.Get("root");
    scene->SetTransform(ToVector3(rootTransform.Get("position")), ToQuaternion(rootTransform.Get("rotation")),
                        ToVector3(rootTransform.Get("scale")));
    // Maps the names used in the file to raw pointers. The scene pointer above keeps the tree
    // alive, and no operation removes a node, so the pointers stay usable to the end of the
    // function.
    HashMap<String, Node*> nodes;
    // The scene takes part as "root", so operations can use it as a parent or move it. It is not
    // put in order, so it gets no line in the final listing.
    nodes["root"] = scene;
    Vector<String> order;

    const JSONArray& ops = root.Get("ops").GetArrayItems();
    for (const JSONValue& op : ops)
    {
        String kind = op.Get("op").GetString();
        String name = op.Get("name").GetString();
        if (kind == "create")
        {
            // The parent must be "root" or come from an earlier create. This case ends with
            // continue because the lookup below is for nodes that already exist.
            nodes[name] = nodes[op.Get("parent").GetString()]->CreateChild(name);
            order.Push(name);
            continue;
        }
        // Looking up a name that was not created adds a null entry, which the test below turns
        // into a failure. Lines printed by earlier operations remain in the output.
        Node* node = nodes[name];
        if (!node)
            return 1;
        if (kind == "transform")
            node->SetTransform(ToVector3(op.Get("position")), ToQuaternion(op.Get("rotation")),
                               ToVector3(op.Get("scale")));
        else if (kind == "translate")
            node->Translate(ToVector3(op.Get("delta")), ToSpace(op.Get("space").GetString()));
        else if (kind == "rotate")
            node->Rotate(ToQuaternion(op.Get("delta")), ToSpace(op.Get("space").GetString()));
        else if (kind == "lookAt")
            node->LookAt(ToVector3(op.Get("target")), ToVector3(op.Get("up")));
        else if (kind == "setParent")
        {
            // One JSON line is put together from several prints around the SetParent call.
            // "before" has to be printed first, since the world transform is read from the node at
            // the time of printing.
            printf("{\"setParent\": \"%s\", ", name.CString());
            PrintWorld("before", node);
            node->SetParent(nodes[op.Get("parent").GetString()]);
            printf(", ");
            PrintWorld("after", node);
            printf("}\n");
        }
        else
            return 1;
    }
    // Runs after all operations, in the order of creation, so these are the final world
    // transforms. A name created twice is listed twice, both times with the node created last.
    for (const String& name : order)
        printf("{\"name\": \"%s\", \"world\": %s}\n", name.CString(),
               Numbers(nodes[name]->GetWorldTransform().Data(), 12).c_str());
    return 0;
}

int UnknownRoundTrip(const char* in, const std::string& out)
{
    std::string bytes;
    if (!ReadWhole(in, bytes))
        return 1;
    ToolEngine engine;
    RegisterSceneLibrary(engine.context);
    SharedPtr<Node> node(new Node(engine.context));
    MemoryBuffer source(bytes.data(), (unsigned)bytes.size());
    StringHash type = source.ReadStringHash();
    unsigned id = source.ReadUInt();
    // The record opens with a four-byte type hash and a four-byte ID. A position other than 8
    // after reading both means that the file is too short to hold them.
    if (source.GetPosition() != 8)
        return 1;
    // Only the hash of the type is in the record, so the type name is passed as empty. Load then
    // continues from position 8, behind the two values already read.
    Component* component = node->SafeCreateComponent(String::EMPTY, type, REPLICATED, id);
    if (!component || !component->Load(source))
        return 1;
    VectorBuffer dest;
    if (!component->Save(dest))
        return 1;
    printf("%s %s\n", component->GetTypeName().CString(), type.ToString().CString());
    return WriteWhole(out, dest.GetData(), dest.GetSize()) ? 0 : 1;
}

int UnknownName(const char* hashText)
{
    unsigned candidates = 0;
    // Base 0 lets the hash be given in decimal or, with a 0x prefix, in hex; a plain leading zero
    // means octal, so "010" is 8. No engine object is needed, as GenerateName is called without
    // one.
    String name = UnknownComponent::GenerateName(StringHash((unsigned)strtoul(hashText, nullptr, 0)), &candidates);
    printf("%s %u\n", name.CString(), candidates);
    return 0;
}

// Engine setup for the scene commands. Building and loading both need the widget type registered,
// and the log level here is stricter than in the other commands: errors only.
struct SceneEngine : ToolEngine
{
    SceneEngine()
    {
        log->SetLevel(LOG_ERROR);
        RegisterSceneLibrary(context);
        probe::Widget::RegisterObject(context);
    }
};

bool SaveScene(Scene* scene, const std::string& form, const std::string& path)
{
    VectorBuffer dest;
    // A form other than "bin" and "xml" is saved as JSON. The file is written only if the scene
    // was saved to memory successfully.
    bool ok = form == "bin" ? scene->Save(dest) : (form == "xml" ? scene->SaveXML(dest, "\t") : scene->SaveJSON(dest, "\t"));
    return ok && WriteWhole(path, dest.GetData(), dest.GetSize());
}

// The count includes the scene itself, so N gives N - 1 child nodes named n1, n2 and so on. It
// must be at least 2, because nodes[1] is used after the loop.
int SceneBuild(unsigned count, unsigned seed, const std::string& folder)
{
    SceneEngine engine;
    SharedPtr<Scene> scene(new Scene(engine.context));
    scene->SetName("seeded");
    scene->RegisterVar("Speed");
    unsigned state = seed;
    // A linear congruential generator on unsigned arithmetic, which wraps at 32 bits, so a seed
    // gives the same numbers on each run. The low eight bits are dropped because they repeat with
    // short periods. Seed 0 moves the state to 12345 and returns 12345 >> 8, which is 48.
    auto next = [&]() { return state = state * 1103515245u + 12345u, (state >> 8) & 0xffffff; };
    std::vector<Node*> nodes{scene.Get()};
    for (unsigned i = 1; i < count; ++i)
    {
        // Each node draws a parent, then its x position and, for every fifth node, a widget
        // target. Adding, removing or reordering draws changes the scene that a seed stands for.
        // For n1 the list holds only the scene, so that is its parent whatever the draw.
        Node* parent = nodes[next() % nodes.size()];
        Node* node = parent->CreateChild(String("n") + String(i), i % 17 == 0 ? LOCAL : REPLICATED);
        // x runs from 0 to 12.375 in steps of an eighth, which a float holds exactly, and y equals
        // the node's number.
        node->SetTransform(Vector3((float)(next() % 100) / 8, (float)i, -1.5f), Quaternion((float)(i % 90), Vector3::UP),
                           Vector3(1.0f, 2.0f, 0.5f));
        if (i % 3 == 0)
            node->AddTag(String("t") + String(i % 5));
        if (i % 4 == 0)
            node->SetVar(StringHash("Speed"), Variant((float)i));
        if (i % 5 == 0)
        {
            probe::Widget* widget = node->CreateComponent<probe::Widget>();
            // The current node joins the list only at the end of the loop body, so the target is
            // an earlier node or the scene, never the widget's own node.
            widget->targetNode_ = (int)nodes[next() % nodes.size()]->GetID();
            widget->brightness_ = (float)i / 4;
        }
        nodes.push_back(node);
    }
    const unsigned char unknownBytes[] = {9, 8, 7, 0, 1};
    // Adds a component known only by its hash, with an empty type name, and gives it a few raw
    // bytes, so that the saved scenes also carry a component of this kind.
    Component* unknown = nodes[1]->SafeCreateComponent(String::EMPTY, StringHash("Gizmo"), REPLICATED, 0);
    MemoryBuffer block(unknownBytes, sizeof unknownBytes);
    unknown->Load(block);
    return SaveScene(scene, "bin", folder + "/s.bin") && SaveScene(scene, "xml", folder + "/s.xml") &&
                   SaveScene(scene, "json", folder + "/s.json")
               ? 0
               : 1;
}

// Loads and saves in the same form; a form other than "bin" and "xml" counts as JSON both times.
// If loading fails, the output is not written.
int SceneResave(const std::string& form, const char* in, const std::string& out)
{
    std::string bytes;
    if (!ReadWhole(in, bytes))
        return 1;
    SceneEngine engine;
    SharedPtr<Scene> scene(new Scene(engine.context));
    MemoryBuffer source(bytes.data(), (unsigned)bytes.size());
    bool ok = form == "bin" ? scene->Load(source) : (form == "xml" ? scene->LoadXML(source) : scene->LoadJSON(source));
    return ok && SaveScene(scene, form, out) ? 0 : 1;
}

}

// Needs argv[1] to be present. Each command is matched together with its number of arguments, so a
// known command with a wrong count ends in the same -1 as an unknown one, distinct from the 0 and
// 1 of a command that ran.
int SceneCases(int argc, char** argv)
{
    std::string command = argv[1];
    if (command == "attr-save" && argc == 3)
        return Save(argv[2]);
    if (command == "attr-dump" && argc == 2)
    {
        ProbeEngine engine;
        // The temporary pointer returned by Filled lives to the end of this statement, which keeps
        // the object alive while it is dumped.
        Dump(*engine.Filled());
        return 0;
    }
    if (command == "attr-load" && argc == 4)
        return Load(argv[2], argv[3]);
    if (command == "anim-sample" && argc == 6)
        return AnimSample(argv[2], (float)atof(argv[3]), (float)atof(argv[4]), (float)atof(argv[5]));
    if (command == "anim-play" && argc >= 4)
        return AnimPlay(argc, argv);
    if (command == "anim-roundtrip" && argc == 5)
        return AnimRoundTrip(argv[2], argv[3], argv[4]);
    if (command == "tree" && argc == 3)
        return Tree(argv[2]);
    if (command == "unknown-roundtrip" && argc == 4)
        return UnknownRoundTrip(argv[2], argv[3]);
    if (command == "unknown-name" && argc == 3)
        return UnknownName(argv[2]);
    if (command == "scene-build" && argc == 5)
        return SceneBuild((unsigned)atoi(argv[2]), (unsigned)atoi(argv[3]), argv[4]);
    if (command == "scene-resave" && argc == 5)
        return SceneResave(argv[2], argv[3], argv[4]);
    return -1;
}
