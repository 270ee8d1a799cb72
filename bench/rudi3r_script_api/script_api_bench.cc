// What the script-object methods of nodes cost a script beyond the engine's work and the call into native code,
// same run:
// - create: CreateScriptObject(file, class) on 1,000 nodes from a script loop, the instances removed again after the
//   loop; anchor: the same loop calling a native method of the same signature that does nothing, plus the 1,000
//   creations in C++ (NodeCreateScriptObjectWithFile) and the same removal;
// - lookup: 1,000 GetScriptObject(class) lookups from a script loop over nodes of three instances each (the match
//   last); anchor: the floor loop plus the 1,000 lookups in C++ (NodeGetNamedScriptObject).
// Goal: ratio 0.91 or above (ours within 1.1 times the anchor).
//
//   rudi3r_script_api_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Addons.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptAPI.h"
#include "Rudi3R/scripting/ScriptFile.h"
#include "Rudi3R/scripting/ScriptInstance.h"

#include <angelscript.h>

#include "pairs.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// Times script calls of node methods against the same work done natively. main describes two
// pairs, each with a script side and an anchor side, and hands them to RunPairs; their lambdas
// work on one Bench, which Shared builds on its first call. The Bench compiles the embedded
// script, fills its global arrays with nodes of a scene, then runs script functions by name or the
// matching C++ loops. The create sides have to empty their nodes after each call, while the lookup
// sides leave theirs unchanged.
const unsigned NODES = 1000;
volatile void* lookupSink;

// Thing reaches ScriptObject through Base, so a lookup of Base has to match a Thing by its parent
// class, while an Other does not qualify. Both arrays start empty and are filled from C++ once the
// file is loaded.
const char* SCRIPT =
    "Array<Node@> nodes;\n"
    "Array<Node@> lookupNodes;\n"
    "class Base : ScriptObject {}\n"
    "class Thing : Base {}\n"
    "class Other : ScriptObject {}\n"
    "void Create() { for (uint i = 0; i < nodes.length; ++i) nodes[i].CreateScriptObject(scriptFile, \"Thing\"); }\n"
    "void CreateFloor() { for (uint i = 0; i < nodes.length; ++i)\n"
    "  nodes[i].FloorCreateScriptObject(scriptFile, \"Thing\"); }\n"
    "void Lookup() { for (uint i = 0; i < lookupNodes.length; ++i) lookupNodes[i].GetScriptObject(\"Base\"); }\n"
    "void LookupFloor() { for (uint i = 0; i < lookupNodes.length; ++i)\n"
    "  lookupNodes[i].FloorGetScriptObject(\"Base\"); }\n";

// The node is the last parameter because the method is registered as asCALL_CDECL_OBJLAST.
// Returning null keeps the cost down to the script loop, the argument passing and the call.
asIScriptObject* FloorCreateScriptObject(ScriptFile*, const String&, CreateMode, Node*)
{
    return nullptr;
}
asIScriptObject* FloorGetScriptObject(const String&, Node*)
{
    return nullptr;
}

struct Bench
{
    Bench()
    {
        Thread::SetMainThread();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/rudi3r_script_api_bench_XXXXXX";
        dir_ = mkdtemp(pattern);
        // The temporary stream closes at the end of this statement, so the script is written out
        // before the cache loads it below.
        std::ofstream(dir_ + "/Api.as") << SCRIPT;
        context_ = new Context();
        Log* log = new Log(context_.Get());
        log->SetLevel(LOG_ERROR);
        log->SetQuiet(true);
        context_->RegisterSubsystem(log);
        context_->RegisterSubsystem(new FileSystem(context_.Get()));
        ResourceCache* cache = new ResourceCache(context_.Get());
        context_->RegisterSubsystem(cache);
        if (!cache->AddResourceDir(dir_.c_str(), 0))
            abort();
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        asIScriptEngine* engine = script_->GetScriptEngine();
        // Both floor methods have to be registered before Api.as is loaded, because its functions
        // call them and would not compile otherwise.
        engine->RegisterObjectMethod("Node",
                                     "ScriptObject@+ FloorCreateScriptObject(ScriptFile@+, const String&in, "
                                     "CreateMode mode = REPLICATED)",
                                     asFUNCTION(FloorCreateScriptObject), asCALL_CDECL_OBJLAST);
        engine->RegisterObjectMethod("Node", "ScriptObject@+ FloorGetScriptObject(const String&in) const",
                                     asFUNCTION(FloorGetScriptObject), asCALL_CDECL_OBJLAST);
        file_ = cache->GetResource<ScriptFile>("Api.as");
        if (!file_)
            abort();

        scene_ = new Scene(context_.Get());
        asIScriptModule* module = file_->GetScriptModule();
        // For a global that is an object and not a handle, GetAddressOfGlobalVar gives the object
        // itself, so the cast needs no further dereference.
        CScriptArray* nodes =
            static_cast<CScriptArray*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("nodes")));
        CScriptArray* lookupNodes =
            static_cast<CScriptArray*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("lookupNodes")));
        for (unsigned i = 0; i < NODES; ++i)
        {
            Node* node = scene_->CreateChild();
            nodes_.push_back(node);
            // InsertLast takes the address of the element, which for an array of handles is the
            // address of the pointer.
            nodes->InsertLast(&node);
            Node* native = scene_->CreateChild();
            nativeNodes_.push_back(native);
            // Two instances of another class before the one the lookups find.
            Node* lookup = scene_->CreateChild();
            NodeCreateScriptObjectWithFile(file_, "Other", REPLICATED, lookup);
            lookup->CreateComponent<ScriptInstance>()->CreateObject(file_, "Other");
            lookup->CreateComponent<ScriptInstance>()->CreateObject(file_, "Thing");
            lookupNodes_.push_back(lookup);
            lookupNodes->InsertLast(&lookup);
        }
    }
    ~Bench()
    {
        // The scene is let go while its context still exists, and the script directory is deleted
        // only after both.
        scene_.Reset();
        context_.Reset();
        std::system(("rm -rf " + dir_).c_str());
    }

    // Turns a bare name into a declaration, so Create becomes "void Create()"; the function must
    // take no arguments and return nothing. A failed call aborts, since a script that stopped
    // early would otherwise count as a fast round.
    void Run(const char* function)
    {
        if (!file_->Execute(String("void ") + function + "()"))
            abort();
    }
    // Only the components go; the nodes stay in the scene, so the next round starts from the same
    // empty nodes.
    static void Clear(const std::vector<Node*>& nodes)
    {
        for (Node* node : nodes)
            node->RemoveAllComponents();
    }
    void NativeCreate()
    {
        for (Node* node : nativeNodes_)
            NodeCreateScriptObjectWithFile(file_, "Thing", REPLICATED, node);
    }
    void NativeLookup()
    {
        void* last = nullptr;
        // These are the nodes the script array holds, in the same order, so both sides search the
        // same component lists.
        for (Node* node : lookupNodes_)
            last = NodeGetNamedScriptObject("Base", node);
        lookupSink = last;
    }

    std::string dir_;
    SharedPtr<Context> context_;
    Script* script_;
    ScriptFile* file_;
    SharedPtr<Scene> scene_;
    // The scene owns the nodes in these three lists. This one mirrors the script's nodes array,
    // which lets Clear reach from C++ what Create filled.
    std::vector<Node*> nodes_;
    std::vector<Node*> nativeNodes_;
    std::vector<Node*> lookupNodes_;
};

// The static is built on the first call, so the whole setup runs then, and both pairs share the
// result until the program exits.
Bench& Shared()
{
    static Bench bench;
    return bench;
}

}

int main(int argc, char** argv)
{
    using bench_pairs::BenchPair;
    bench_pairs::PairList pairs = {
        {"create", [] {
             return BenchPair{"script CreateScriptObject on 1,000 nodes", NODES,
                              [] {
                                  // Without the removal after it, each call would leave one more
                                  // Thing on every node, and later rounds would work on ever
                                  // longer component lists.
                                  Shared().Run("Create");
                                  Bench::Clear(Shared().nodes_);
                              },
                              [] {
                                  // The floor loop creates nothing on nodes_, so this side has
                                  // only nativeNodes_ to clear.
                                  Shared().Run("CreateFloor");
                                  Shared().NativeCreate();
                                  Bench::Clear(Shared().nativeNodes_);
                              },
                              "native-call floor + C++ NodeCreateScriptObjectWithFile"};
         }},
        {"lookup", [] {
             return BenchPair{"script GetScriptObject(\"Base\") on 1,000 nodes", NODES,
                              [] { Shared().Run("Lookup"); },
                              [] {
                                  Shared().Run("LookupFloor");
                                  Shared().NativeLookup();
                              },
                              "native-call floor + C++ NodeGetNamedScriptObject"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
