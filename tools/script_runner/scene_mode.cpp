// The scene mode: a scene (empty, or loaded from --scene FILE) with one node per --node-script FILE:CLASS, each
// holding a script instance of that class, updated --frames times at --timestep as the mask renderer updates its
// scene, each update inside a frame of the Time subsystem that sends the Update event, after the --call functions of
// --file ran on it. Scripts record what runs through the runner's functions; --json prints the trace, the context
// probes and the problems the log reported.
#include "runner.h"

#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptContextAccess.h"
#include "Rudi3R/scripting/ScriptFile.h"
#include "Rudi3R/scripting/ScriptInstance.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace script_runner
{

namespace
{

/// What the scene run records, and the frame it is in (0 before the first update).
struct SceneRun
{
    int frame = 0;
    std::vector<std::string> trace;
    std::vector<std::string> probes;
    std::vector<std::string> problems;
    Scene* scene = nullptr;
    Scene* defaultScene = nullptr;
};

SceneRun& SceneState()
{
    static SceneRun run;
    return run;
}

void AddTrace(const std::string& text)
{
    SceneState().trace.push_back("{\"frame\":" + std::to_string(SceneState().frame) + ",\"text\":" + JsonString(text) + "}");
}

void RunnerTrace(const String& text)
{
    AddTrace(text.CString());
}

void RunnerTraceStep(const String& text, float step)
{
    char number[32];
    snprintf(number, sizeof number, " %.9g", step);
    AddTrace(std::string(text.CString()) + number);
}

/// The instance whose method runs queues a delayed call of its own.
void RunnerQueue(float delay, bool repeat, const String& declaration)
{
    if (ScriptInstance* instance = GetScriptContextInstance())
        instance->DelayedExecute(delay, repeat, declaration);
}

/// The node of the instance whose method runs leaves the scene and goes.
void RunnerRemoveNode()
{
    if (Node* node = GetScriptContextNode())
        node->Remove();
}

/// Sleeps on the wall clock, for scripts that time something across a known span.
void RunnerSleep(unsigned milliseconds)
{
    Time::Sleep(milliseconds);
}

/// Records what the context accessors answer for the running call.
void RunnerProbe(const String& tag)
{
    ScriptInstance* instance = GetScriptContextInstance();
    Node* node = GetScriptContextNode();
    Scene* scene = GetScriptContextScene();
    ScriptEventListener* listener = GetScriptContextEventListener();
    Rudi3R::Object* listenerObject = GetScriptContextEventListenerObject();
    const char* sceneName = !scene                               ? "null"
                            : scene == SceneState().scene        ? "scene"
                            : scene == SceneState().defaultScene ? "default"
                                                                 : "other";
    const char* listenerName = !listener ? "null"
                               : listener == static_cast<ScriptEventListener*>(instance) ? "instance"
                               : listener == static_cast<ScriptEventListener*>(GetScriptContextFile()) ? "file"
                                                                                                       : "other";
    SceneState().probes.push_back(
        "{\"tag\":" + JsonString(tag.CString()) + ",\"instance\":" + (instance ? "true" : "false") +
        ",\"node\":" + (node ? std::to_string(node->GetID()) : std::string("null")) + ",\"scene\":\"" + sceneName +
        "\",\"listener\":\"" + listenerName + "\",\"listenerObject\":" +
        JsonString(listenerObject ? listenerObject->GetTypeName().CString() : "null") +
        ",\"context\":" + (GetScriptContext() ? "true" : "false") + "}");
}

// Until scripts get the engine's own node type, members may hold nodes through this stand-in: a reference type
// named "Node" whose count is the node's own.
void RunnerNodeAddRef(Node* node)
{
    node->AddRef();
}
void RunnerNodeRelease(Node* node)
{
    node->ReleaseRef();
}

void RegisterNodeStandIn(asIScriptEngine* engine)
{
    if (engine->GetTypeInfoByName("Node"))
        return;
    engine->RegisterObjectType("Node", 0, asOBJ_REF);
    engine->RegisterObjectBehaviour("Node", asBEHAVE_ADDREF, "void f()", asFUNCTION(RunnerNodeAddRef),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("Node", asBEHAVE_RELEASE, "void f()", asFUNCTION(RunnerNodeRelease),
                                    asCALL_CDECL_OBJLAST);
}

struct SceneFunction
{
    const char* declaration;
    asSFuncPtr function;
};

const SceneFunction SCENE_FUNCTIONS[] = {
    {"void RunnerTrace(const String&in)", asFUNCTION(RunnerTrace)},
    {"void RunnerTraceStep(const String&in, float)", asFUNCTION(RunnerTraceStep)},
    {"void RunnerQueue(float, bool, const String&in)", asFUNCTION(RunnerQueue)},
    {"void RunnerRemoveNode()", asFUNCTION(RunnerRemoveNode)},
    {"void RunnerProbe(const String&in)", asFUNCTION(RunnerProbe)},
    {"void RunnerSleep(uint)", asFUNCTION(RunnerSleep)},
};

/// Errors and warnings of the log, for the report.
class ProblemLog : public Rudi3R::Object
{
    RUDI3R_OBJECT(ProblemLog, Rudi3R::Object)

public:
    explicit ProblemLog(Context* context) : Rudi3R::Object(context)
    {
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(ProblemLog, HandleLogMessage));
    }

private:
    void HandleLogMessage(StringHash, VariantMap& eventData)
    {
        int level = eventData[LogMessage::P_LEVEL].GetInt();
        if (level == LOG_ERROR || level == LOG_WARNING)
            SceneState().problems.push_back(JsonString(eventData[LogMessage::P_MESSAGE].GetString().CString()));
    }
};

bool EndsWith(const std::string& text, const char* end)
{
    size_t n = strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

/// Saves or loads the whole scene in the format the file name's extension names.
bool SaveScene(Scene* scene, const std::string& path)
{
    File file(scene->GetContext(), path.c_str(), FILE_WRITE);
    if (!file.IsOpen())
        return false;
    if (EndsWith(path, ".xml"))
        return scene->SaveXML(file);
    if (EndsWith(path, ".json"))
        return scene->SaveJSON(file);
    return scene->Save(file);
}

bool LoadScene(Scene* scene, const std::string& path)
{
    File file(scene->GetContext(), path.c_str(), FILE_READ);
    if (!file.IsOpen())
        return false;
    if (EndsWith(path, ".xml"))
        return scene->LoadXML(file);
    if (EndsWith(path, ".json"))
        return scene->LoadJSON(file);
    return scene->Load(file);
}

std::string Hex(const PODVector<unsigned char>& bytes)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes)
    {
        out += DIGITS[byte >> 4];
        out += DIGITS[byte & 15];
    }
    return out;
}

/// One instance's attributes as a JSON array; buffers as hex, other values as their text.
std::string AttributesJson(ScriptInstance* instance)
{
    std::vector<std::string> items;
    const Vector<AttributeInfo>& attributes = *instance->GetAttributes();
    for (unsigned i = 0; i < attributes.Size(); ++i)
    {
        Variant value = instance->GetAttribute(i);
        std::string text = value.GetType() == VAR_BUFFER ? Hex(value.GetBuffer()) : value.ToString().CString();
        items.push_back("{\"name\":" + JsonString(attributes[i].name_.CString()) + ",\"type\":" +
                        JsonString(Variant::GetTypeName(attributes[i].type_).CString()) +
                        ",\"mode\":" + std::to_string(attributes[i].mode_) + ",\"value\":" + JsonString(text) + "}");
    }
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + items[i];
    return out + "]";
}

/// --replace-file FRAME:NAME:PATH: before that frame's update, the script file NAME is reloaded with PATH's text.
struct FileReplacement
{
    int frame = 0;
    std::string name;
    std::string path;
};

/// False for a malformed request, or a name that would leave the runner's own folder.
bool ParseReplacement(const std::string& text, FileReplacement& out)
{
    size_t first = text.find(':');
    size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    out.frame = atoi(text.substr(0, first).c_str());
    out.name = text.substr(first + 1, second - first - 1);
    out.path = text.substr(second + 1);
    return out.frame > 0 && !out.name.empty() && !out.path.empty() && out.name[0] != '/' &&
           out.name.find("..") == std::string::npos;
}

/// A folder of the runner's own, searched before the resource folder, that holds the replaced files; removed with
/// its contents when the run ends. Nothing is written where the scripts came from.
class ReplacementFolder
{
public:
    ~ReplacementFolder()
    {
        if (!path_.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }

    /// Serves NAME from PATH's text from now on and reloads the cached script file of that name (loading it when
    /// nothing used it yet). False when PATH cannot be read or the folder cannot be made.
    bool Replace(ResourceCache* cache, const FileReplacement& replacement)
    {
        std::string text;
        if (!ReadFile(replacement.path, text))
            return false;
        if (path_.empty())
        {
            char pattern[] = "/tmp/script_runner_XXXXXX";
            if (!mkdtemp(pattern))
                return false;
            path_ = pattern;
            if (!cache->AddResourceDir(path_.c_str(), REPLACEMENT_PRIORITY))
                return false;
        }
        std::filesystem::path target = std::filesystem::path(path_) / replacement.name;
        std::error_code ignored;
        std::filesystem::create_directories(target.parent_path(), ignored);
        std::ofstream(target, std::ios::binary | std::ios::trunc) << text;
        ScriptFile* file = cache->GetResource<ScriptFile>(replacement.name.c_str());
        // A failed compile is the script's outcome, reported by the file itself; the run goes on.
        if (file)
            cache->ReloadResource(file);
        return true;
    }

    /// The replacement folder comes before the resource folder the scripts are found in.
    static const unsigned REPLACEMENT_PRIORITY = 0;
    static const unsigned RESOURCE_PRIORITY = 1;

private:
    std::string path_;
};

std::string JoinJson(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + items[i];
    return out + "]";
}

}

int RunScene(const RunnerOptions& options)
{
    SharedPtr<Context> context(new Context());
    Log* log = new Log(context.Get());
    context->RegisterSubsystem(log);
    log->SetLevel(LOG_DEBUG);
    log->SetTimeStamp(false);
    log->SetQuiet(options.json);
    context->RegisterSubsystem(new FileSystem(context.Get()));
    Time* time = new Time(context.Get());
    context->RegisterSubsystem(time);
    ResourceCache* cache = new ResourceCache(context.Get());
    context->RegisterSubsystem(cache);
    std::string resourceDir = options.resourceDir.empty() ? "." : options.resourceDir;
    if (!cache->AddResourceDir(resourceDir.c_str(), ReplacementFolder::RESOURCE_PRIORITY))
    {
        fprintf(stderr, "script_runner: cannot use %s as a resource folder\n", resourceDir.c_str());
        return 2;
    }
    std::vector<FileReplacement> replacements(options.replaceFiles.size());
    for (size_t i = 0; i < replacements.size(); ++i)
    {
        if (!ParseReplacement(options.replaceFiles[i], replacements[i]))
        {
            fprintf(stderr, "script_runner: --replace-file needs FRAME:NAME:PATH with a relative NAME, not %s\n",
                    options.replaceFiles[i].c_str());
            return 2;
        }
    }
    ReplacementFolder replacementFolder;
    RegisterSceneLibrary(context.Get());
    RegisterGraphicsLibrary(context.Get());
    Script* script = new Script(context.Get());
    context->RegisterSubsystem(script);
    asIScriptEngine* engine = script->GetScriptEngine();
    if (!engine)
        return 1;
    if (options.budgetMs >= 0)
        script->SetWatchdogBudget((unsigned)options.budgetMs);
    // Only what happens to the scene counts as a problem, not the registration steps still pending.
    SharedPtr<ProblemLog> problems(new ProblemLog(context.Get()));
    if (extraRegistrations)
        extraRegistrations(context.Get(), engine);
    RegisterNodeStandIn(engine);
    for (const SceneFunction& function : SCENE_FUNCTIONS)
        engine->RegisterGlobalFunction(function.declaration, function.function, asCALL_CDECL);

    SharedPtr<Scene> scene(new Scene(context.Get()));
    // Updated by the frames below rather than by their Update event.
    scene->UnsubscribeFromEvent(E_UPDATE);
    // A scene named on the command line is the one scripts work on wherever they run.
    SharedPtr<Scene> defaultScene(options.sceneFile.empty() ? new Scene(context.Get()) : scene.Get());
    script->SetDefaultScene(defaultScene);
    if (!options.sceneFile.empty() && !LoadScene(scene, options.sceneFile))
    {
        fprintf(stderr, "script_runner: cannot load the scene %s\n", options.sceneFile.c_str());
        return 1;
    }
    SceneState().scene = scene.Get();
    SceneState().defaultScene = defaultScene.Get();

    int exitCode = 0;
    std::vector<WeakPtr<ScriptInstance>> instances;
    for (const std::string& nodeScript : options.nodeScripts)
    {
        size_t colon = nodeScript.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == nodeScript.size())
        {
            fprintf(stderr, "script_runner: --node-script needs FILE:CLASS, not %s\n", nodeScript.c_str());
            return 2;
        }
        ScriptFile* file = cache->GetResource<ScriptFile>(nodeScript.substr(0, colon).c_str());
        Node* node = scene->CreateChild(nodeScript.substr(colon + 1).c_str());
        ScriptInstance* instance = node->CreateComponent<ScriptInstance>();
        instances.emplace_back(instance);
        if (!file || !instance->CreateObject(file, nodeScript.substr(colon + 1).c_str()))
            exitCode = 1;
    }

    if (!options.file.empty() && RunScriptFile(context.Get(), options) != 0)
        exitCode = 1;

    if (!options.loadScene.empty())
    {
        if (!LoadScene(scene, options.loadScene))
        {
            fprintf(stderr, "script_runner: cannot load the scene %s\n", options.loadScene.c_str());
            return 1;
        }
        PODVector<Node*> nodes;
        scene->GetChildrenWithComponent(nodes, ScriptInstance::GetTypeStatic(), true);
        for (Node* node : nodes)
            instances.emplace_back(node->GetComponent<ScriptInstance>());
    }

    for (int frame = 1; frame <= options.frames; ++frame)
    {
        SceneState().frame = frame;
        for (const FileReplacement& replacement : replacements)
        {
            if (replacement.frame == frame && !replacementFolder.Replace(cache, replacement))
            {
                fprintf(stderr, "script_runner: cannot replace %s with %s\n", replacement.name.c_str(),
                        replacement.path.c_str());
                return 2;
            }
        }
        for (const WeakPtr<ScriptInstance>& instance : instances)
        {
            if (!instance)
                continue;
            if (frame == options.disableAt)
                instance->SetEnabled(false);
            if (frame == options.enableAt)
                instance->SetEnabled(true);
        }
        double timeStep = options.timeSteps.empty() ? options.timeStep
                                                    : options.timeSteps[(frame - 1) % options.timeSteps.size()];
        time->BeginFrame((float)timeStep);
        // The frame's Update event as the mask renderer sends it (its time step a double): script files run their
        // delayed calls on it, and scenes the scripts made update on it.
        VariantMap updateData;
        updateData[Update::P_TIMESTEP] = timeStep;
        time->SendEvent(E_UPDATE, updateData);
        scene->Update((float)timeStep);
        time->EndFrame();
    }
    SceneState().frame = options.frames + 1;
    std::vector<std::string> attributes;
    if (options.printAttributes)
        for (const WeakPtr<ScriptInstance>& instance : instances)
            if (instance)
                attributes.push_back(AttributesJson(instance));
    if (!options.saveScene.empty() && !SaveScene(scene, options.saveScene))
    {
        fprintf(stderr, "script_runner: cannot save the scene to %s\n", options.saveScene.c_str());
        exitCode = 1;
    }
    scene.Reset();

    if (options.json)
    {
        printf("{\"trace\":%s,\"probes\":%s,\"problems\":%s,\"attributes\":%s}\n",
               JoinJson(SceneState().trace).c_str(), JoinJson(SceneState().probes).c_str(),
               JoinJson(SceneState().problems).c_str(), JoinJson(attributes).c_str());
        fflush(stdout);
    }
    return exitCode;
}

void ResetSceneRun()
{
    SceneState() = SceneRun();
}

}
