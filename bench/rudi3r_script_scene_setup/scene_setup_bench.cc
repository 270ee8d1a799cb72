// What a script's scene set-up costs beyond the engine's own work and the calls into native code, same run:
// - ours: a script function builds the lit scene (octree, zone, directional light, camera, five turned and scaled
//   boxes with a model and a material) and a static model group of 100 instance nodes, then drops the scene;
// - anchor: the same engine calls made from C++ (components created by type name, as the script does), plus the
//   floor: a script loop making as many calls as the set-up makes into native code (NATIVE_CALLS, counted from the
//   set-up below), each to a native function that does nothing.
// Goal: 1.0x at most (ratio 1.0 or above): the bindings add nothing to a native call. The floor leaves out the
// reference counting of the handles the script holds and passes (the script engine's own calls), so a ratio a little
// below 1.0 includes that cost.
//
//   rudi3r_script_scene_setup_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/StaticModelGroup.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptFile.h"

#include <angelscript.h>

#include "pairs.h"
#include "script_start.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Rudi3R;

namespace
{

const unsigned INSTANCES = 100;

/// Native calls of Build(): scene 1, octree 1, zone 9 (child, component, cast, box and its two vectors, colour, two
/// fog values), light 6 (child, quaternion, rotation, component, cast, type), camera 8 (child, vector, position,
/// component, cast, three values), each box 12 (child, vector and position, quaternion and rotation, vector and
/// scale, component, cast, model, material), the group 6 (child, component, cast, model, material, shadows) and
/// each instance 4 (child, vector, position, instance node).
const unsigned NATIVE_CALLS = 1 + 1 + 9 + 6 + 8 + 5 * 12 + 6 + INSTANCES * 4;

const char* SCRIPT =
    "Model@ box = cast<Model>(cache.GetResource(\"Model\", \"Models/Box.mdl\"));\n"
    "Material@ matte = cast<Material>(cache.GetResource(\"Material\", \"Materials/Matte.xml\"));\n"
    "void AddBox(Scene@ s, float x, float y, float z, float w, float qx, float qy, float qz, float sx, float sy,\n"
    "            float sz) {\n"
    "  Node@ n = s.CreateChild(\"Box\"); n.position = Vector3(x, y, z); n.rotation = Quaternion(w, qx, qy, qz);\n"
    "  n.scale = Vector3(sx, sy, sz); StaticModel@ m = n.CreateComponent(\"StaticModel\");\n"
    "  @m.model = box; @m.material = matte; }\n"
    "void Build() {\n"
    "  Scene@ s = Scene(); s.CreateComponent(\"Octree\");\n"
    "  Zone@ zone = s.CreateChild(\"Zone\").CreateComponent(\"Zone\");\n"
    "  zone.boundingBox = BoundingBox(Vector3(-1e5f, -1e5f, -1e5f), Vector3(1e5f, 1e5f, 1e5f));\n"
    "  zone.ambientColor = Color(0.2f, 0.2f, 0.2f, 1.0f); zone.fogStart = 1e5f; zone.fogEnd = 1e5f;\n"
    "  Node@ ln = s.CreateChild(\"Light\"); ln.rotation = Quaternion(0.854282f, 0.351763f, 0.351763f, 0.150756f);\n"
    "  Light@ light = ln.CreateComponent(\"Light\"); light.lightType = LIGHT_DIRECTIONAL;\n"
    "  Node@ cn = s.CreateChild(\"Camera\"); cn.position = Vector3(0.0f, 0.0f, -6.0f);\n"
    "  Camera@ camera = cn.CreateComponent(\"Camera\");\n"
    "  camera.nearClip = 0.1f; camera.farClip = 1000.0f; camera.fov = 45.0f;\n"
    "  AddBox(s, -3.0f, 1.2f, 4.0f, 0.923381f, 0.307794f, 0.205196f, 0.102598f, 1.5f, 1.5f, 1.5f);\n"
    "  AddBox(s, 2.5f, 1.0f, 5.0f, 0.707107f, -0.202031f, 0.606092f, 0.303046f, 1.2f, 2.0f, 1.0f);\n"
    "  AddBox(s, 0.0f, -1.5f, 3.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.8f, 1.0f, 1.4f);\n"
    "  AddBox(s, -1.0f, 0.5f, 8.0f, 0.825137f, 0.103142f, -0.515711f, 0.206284f, 3.0f, 3.0f, 3.0f);\n"
    "  AddBox(s, 3.5f, -2.0f, 7.0f, 0.635999f, 0.423999f, 0.106f, -0.635999f, 2.0f, 1.5f, 2.5f);\n"
    "  StaticModelGroup@ g = s.CreateChild(\"Group\").CreateComponent(\"StaticModelGroup\");\n"
    "  @g.model = box; @g.material = matte; g.castShadows = true;\n"
    "  for (uint i = 0; i < 100; ++i) {\n"
    "    Node@ n = s.CreateChild(\"Instance\"); n.position = Vector3(i * 0.25f, 0.0f, 10.0f); g.AddInstanceNode(n); }\n"
    "}\n"
    "bool ready = box !is null && matte !is null;\n"
    "void Floor() { for (uint i = 0; i < NATIVE_CALLS; ++i) FloorCall(i); }\n";

void FloorCall(unsigned)
{
}

struct BoxRow
{
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;
};

const BoxRow BOXES[] = {
    {{-3.0f, 1.2f, 4.0f}, {0.923381f, 0.307794f, 0.205196f, 0.102598f}, {1.5f, 1.5f, 1.5f}},
    {{2.5f, 1.0f, 5.0f}, {0.707107f, -0.202031f, 0.606092f, 0.303046f}, {1.2f, 2.0f, 1.0f}},
    {{0.0f, -1.5f, 3.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, {1.8f, 1.0f, 1.4f}},
    {{-1.0f, 0.5f, 8.0f}, {0.825137f, 0.103142f, -0.515711f, 0.206284f}, {3.0f, 3.0f, 3.0f}},
    {{3.5f, -2.0f, 7.0f}, {0.635999f, 0.423999f, 0.106f, -0.635999f}, {2.0f, 1.5f, 2.5f}},
};

struct Bench
{
    Bench() : start_("Setup.as", "const uint NATIVE_CALLS = " + std::to_string(NATIVE_CALLS) + ";\n" + SCRIPT)
    {
        Context* context = start_.context_.Get();
        cache_ = start_.cache_;
        // The resources the scene names, made here: the set-up looks them up, it does not load them.
        SharedPtr<Model> model(new Model(context));
        model->SetName("Models/Box.mdl");
        cache_->AddManualResource(model);
        SharedPtr<Material> material(new Material(context));
        material->SetName("Materials/Matte.xml");
        cache_->AddManualResource(material);
        start_.script_->GetScriptEngine()->RegisterGlobalFunction("void FloorCall(uint)", asFUNCTION(FloorCall),
                                                                  asCALL_CDECL);
        file_ = start_.LoadScript();
        build_ = file_->GetFunction("void Build()");
        floor_ = file_->GetFunction("void Floor()");
        asIScriptModule* module = file_->GetScriptModule();
        if (!build_ || !floor_ || !*static_cast<bool*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("ready"))))
            abort();
    }

    void Scripted()
    {
        if (!file_->Execute(build_))
            abort();
    }
    void Native()
    {
        if (!file_->Execute(floor_))
            abort();
        Model* model = cache_->GetResource<Model>("Models/Box.mdl");
        Material* material = cache_->GetResource<Material>("Materials/Matte.xml");
        SharedPtr<Scene> scene(new Scene(start_.context_.Get()));
        scene->CreateComponent(StringHash("Octree"));
        Zone* zone = static_cast<Zone*>(scene->CreateChild("Zone")->CreateComponent(StringHash("Zone")));
        zone->SetBoundingBox(BoundingBox(Vector3(-1e5f, -1e5f, -1e5f), Vector3(1e5f, 1e5f, 1e5f)));
        zone->SetAmbientColor(Color(0.2f, 0.2f, 0.2f, 1.0f));
        zone->SetFogStart(1e5f);
        zone->SetFogEnd(1e5f);
        Node* lightNode = scene->CreateChild("Light");
        lightNode->SetRotation(Quaternion(0.854282f, 0.351763f, 0.351763f, 0.150756f));
        static_cast<Light*>(lightNode->CreateComponent(StringHash("Light")))->SetLightType(LIGHT_DIRECTIONAL);
        Node* cameraNode = scene->CreateChild("Camera");
        cameraNode->SetPosition(Vector3(0.0f, 0.0f, -6.0f));
        Camera* camera = static_cast<Camera*>(cameraNode->CreateComponent(StringHash("Camera")));
        camera->SetNearClip(0.1f);
        camera->SetFarClip(1000.0f);
        camera->SetFov(45.0f);
        for (const BoxRow& row : BOXES)
        {
            Node* node = scene->CreateChild("Box");
            node->SetPosition(row.position);
            node->SetRotation(row.rotation);
            node->SetScale(row.scale);
            StaticModel* box = static_cast<StaticModel*>(node->CreateComponent(StringHash("StaticModel")));
            box->SetModel(model);
            box->SetMaterial(material);
        }
        StaticModelGroup* group =
            static_cast<StaticModelGroup*>(scene->CreateChild("Group")->CreateComponent(StringHash("StaticModelGroup")));
        group->SetModel(model);
        group->SetMaterial(material);
        group->SetCastShadows(true);
        for (unsigned i = 0; i < INSTANCES; ++i)
        {
            Node* node = scene->CreateChild("Instance");
            node->SetPosition(Vector3(i * 0.25f, 0.0f, 10.0f));
            group->AddInstanceNode(node);
        }
    }

    bench_pairs::ScriptStart start_;
    ResourceCache* cache_;
    ScriptFile* file_;
    asIScriptFunction* build_;
    asIScriptFunction* floor_;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

}

int main(int argc, char** argv)
{
    printf("scene set-up: %u calls into native code a set-up\n", NATIVE_CALLS);
    bench_pairs::PairList pairs = {
        {"setup", [] {
             return bench_pairs::BenchPair{"lit scene + 100 instance nodes", 1, [] { Shared().Scripted(); },
                                           [] { Shared().Native(); }, "C++ engine calls + native-call floor"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
