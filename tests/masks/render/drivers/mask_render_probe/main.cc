// mask_render_probe api-bare | api-engine | facemesh N TEXCOORDS OUT INDEXFILE... | facemesh-script ASSETS FOLDER N
//
// api-bare: registers the mask interface on a bare script engine that holds only stand-ins of the types its
// declarations name; api-engine: in a real engine context's script subsystem. Both print one JSON object: the
// rejected registrations, the global functions and the methods of "MaskEngine" as the engine reports them.
// facemesh: a face result of N vertices (written to OUT.in as 3N floats, x values, then y, then z) in slot 0; the
// face mesh built from the texture coordinate file and the index files (named relative to their folder, which
// becomes the resource folder); writes OUT.idx (the indices handed back), OUT.vtx (the vertex data as built) and
// OUT.upd (after one update from the same result), and prints {"model": bool} with the engine log on stderr.
// facemesh-script ASSETS FOLDER N: a face result of N vertices in slot 0; FOLDER's "ScriptEngine/Load.as" (its
// MaskEngine::LoadMask) builds
// the face mesh on the node "Face" through maskengine.CreateFaceStaticModel and moves it once with
// UpdateFaceStaticModel; a face-model effect over FOLDER's face-mesh files builds its own on the same result.
// Prints {"script": bool, "effect": bool, "bytes": N, "same": bool}: whether both vertex buffers hold the same bytes.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptFile.h"
#include "effects/effect_factory.h"
#include "effects/face_mesh.h"
#include "effects/face_model_effect.h"
#include "render/rudi3r_mask_render_API.h"
#include "render/rudi3r_mask_render_impl.h"

#include <angelscript.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace Rudi3R;

namespace {

unsigned g_rejections = 0;

void CountRejections(const asSMessageInfo* message, void*) {
  if (message->type == asMSGTYPE_ERROR) {
    ++g_rejections;
    fprintf(stderr, "rejected: %s\n", message->message);
  }
}

std::string Json(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\')
      out += '\\';
    out += *c;
  }
  return out + "\"";
}

void PrintInterface(asIScriptEngine* engine, unsigned rejections) {
  printf("{\"rejections\": %u, \"global\": [", rejections);
  const char* separator = "";
  for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i) {
    printf("%s%s", separator, Json(engine->GetGlobalFunctionByIndex(i)->GetDeclaration()).c_str());
    separator = ", ";
  }
  printf("], \"methods\": [");
  asITypeInfo* type = engine->GetTypeInfoByName("MaskEngine");
  separator = "";
  for (asUINT i = 0; type && i < type->GetMethodCount(); ++i) {
    printf("%s%s", separator, Json(type->GetMethodByIndex(i)->GetDeclaration(false)).c_str());
    separator = ", ";
  }
  printf("], \"declared\": [");
  separator = "";
  for (const char* declaration : mask::kMaskAPIDeclarations) {
    printf("%s%s", separator, Json(declaration).c_str());
    separator = ", ";
  }
  printf("], \"type\": %s}\n", type ? "true" : "false");
}

void NoCount(void*) {}

// Stand-ins of the types the interface names; registration alone never calls them.
void RegisterStandIns(asIScriptEngine* engine) {
  for (const char* name : {"RefCounted", "Object", "Node", "Model", "StaticModel"}) {
    engine->RegisterObjectType(name, 0, asOBJ_REF);
    engine->RegisterObjectBehaviour(name, asBEHAVE_ADDREF, "void f()", asFUNCTION(NoCount), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_RELEASE, "void f()", asFUNCTION(NoCount), asCALL_CDECL_OBJLAST);
  }
  for (const char* name : {"StringHash", "String", "Variant", "VariantMap", "VectorBuffer"})
    engine->RegisterObjectType(name, 16, asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLINTS);
}

int ApiBare() {
  asIScriptEngine* engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
  engine->SetMessageCallback(asFUNCTION(CountRejections), nullptr, asCALL_CDECL);
  engine->SetEngineProperty(asEP_ALLOW_UNSAFE_REFERENCES, 1);
  engine->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
  RegisterStandIns(engine);
  g_rejections = 0;
  mask::RegisterMaskAPI(engine);
  PrintInterface(engine, g_rejections);
  engine->ShutDownAndRelease();
  return 0;
}

int ApiEngine() {
  SharedPtr<Context> context(new Context());
  context->RegisterSubsystem(new Log(context));
  context->GetSubsystem<Log>()->SetLevel(LOG_NONE);
  context->RegisterSubsystem(new FileSystem(context));
  context->RegisterSubsystem(new ResourceCache(context));
  SetMaskAPIRegistration(mask::RegisterMaskAPI);
  Script* script = new Script(context);
  context->RegisterSubsystem(script);
  const ScriptRegistrationStep& last = script->GetRegistrationSteps()[Script::NUM_REGISTRATION_STEPS - 1];
  fprintf(stderr, "step %u %s: state %d\n", last.number_, last.name_, (int)last.state_);
  PrintInterface(script->GetScriptEngine(), last.state_ == SCRIPT_STEP_DONE ? last.errors_ : 1000);
  return 0;
}

class NoDrawingReports : public mask::Rudi3RMaskRenderImplObserver {
 public:
  void OnRudi_DrawInterrupted(bool) override {}
};

bool WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file)
    return false;
  bool ok = !size || fwrite(data, 1, size, file) == size;
  return fclose(file) == 0 && ok;
}

int FaceMesh(int argc, char** argv) {
  unsigned n = (unsigned)atoi(argv[2]);
  String texCoords = argv[3];
  std::string out = argv[4];
  StringVector indexFiles;
  for (int i = 5; i < argc; ++i)
    indexFiles.Push(argv[i]);

  SharedPtr<Context> context(new Context());
  Log* log = new Log(context);
  context->RegisterSubsystem(log);
  log->SetLevel(LOG_ERROR);
  log->SetTimeStamp(false);
  context->RegisterSubsystem(new FileSystem(context));
  ResourceCache* cache = new ResourceCache(context);
  context->RegisterSubsystem(cache);
  std::string folder = texCoords.CString();
  folder = folder.substr(0, folder.find_last_of('/') + 1);
  cache->AddResourceDir(folder.c_str(), 0);
  RegisterSceneLibrary(context);
  RegisterGraphicsLibrary(context);

  mask::FaceDetectResult result;
  result.valid = true;
  result.vertex_count = (int32_t)n;
  result.faces.resize(2);
  result.faces[0].detected = true;
  result.faces[0].vertices.resize(3 * (size_t)n);
  for (unsigned i = 0; i < 3 * n; ++i)
    result.faces[0].vertices[i] = (float)std::sin(0.37 * i) * 100.0f;
  WriteFile(out + ".in", result.faces[0].vertices.data(), 12 * (size_t)n);

  NoDrawingReports reports;
  mask::Rudi3RMaskRenderImpl* renderer = new mask::Rudi3RMaskRenderImpl(context, reports);
  SharedPtr<Scene> scene(new Scene(context));
  scene->CreateComponent<Octree>();
  Node* node = scene->CreateChild("Face");
  renderer->SetCurrentFaceResult(&result);
  VectorBuffer indices;
  Variant files;
  if (!indexFiles.Empty())
    files = indexFiles;
  StaticModel* model = renderer->CreateFaceStaticModel(node, 0, String(texCoords.Substring(folder.size())), files,
                                                       indices);
  printf("{\"model\": %s}\n", model ? "true" : "false");
  if (model) {
    VertexBuffer* vertices = model->GetModel()->GetGeometry(0, 0)->GetVertexBuffer(0);
    WriteFile(out + ".idx", indices.GetData(), indices.GetSize());
    WriteFile(out + ".vtx", vertices->GetShadowData(), vertices->GetVertexCount() * vertices->GetVertexSize());
    // The same mesh from another slot number or a model of another size changes nothing.
    renderer->UpdateFaceStaticModel(model->GetModel(), 1, indices);
    renderer->UpdateFaceStaticModel(model->GetModel(), 0, indices);
    WriteFile(out + ".upd", vertices->GetShadowData(), vertices->GetVertexCount() * vertices->GetVertexSize());
  }
  renderer->SetCurrentFaceResult(nullptr);
  renderer->ReleaseRef();
  return 0;
}

int FaceMeshScript(char** argv) {
  const unsigned n = (unsigned)atoi(argv[4]);
  SharedPtr<Context> context(new Context());
  Log* log = new Log(context);
  context->RegisterSubsystem(log);
  log->SetLevel(LOG_ERROR);
  log->SetTimeStamp(false);
  context->RegisterSubsystem(new FileSystem(context));
  ResourceCache* cache = new ResourceCache(context);
  context->RegisterSubsystem(cache);
  // The folder's loader comes before the assets' own, as a mask's does.
  cache->AddResourceDir(argv[3], 0);
  cache->AddResourceDir(argv[2], 1);
  RegisterSceneLibrary(context);
  RegisterGraphicsLibrary(context);
  XMLFile::RegisterObject(context);
  SetMaskAPIRegistration(mask::RegisterMaskAPI);
  context->RegisterSubsystem(new Script(context));

  mask::FaceDetectResult result;
  result.valid = true;
  result.vertex_count = (int32_t)n;
  result.faces.resize(2);
  result.faces[0].detected = true;
  for (unsigned i = 0; i < 3 * n; ++i)
    result.faces[0].vertices.push_back((float)std::sin(0.37 * i) * 100.0f);

  NoDrawingReports reports;
  mask::Rudi3RMaskRenderImpl* renderer = new mask::Rudi3RMaskRenderImpl(context, reports);
  context->SetGlobalVar("MaskEngine", WeakPtr<mask::Rudi3RMaskRenderImpl>(renderer));
  SharedPtr<Scene> scene(new Scene(context));
  scene->CreateComponent<Octree>();
  Node* face = scene->CreateChild("Face");
  context->GetSubsystem<Script>()->SetDefaultScene(scene);
  renderer->SetCurrentFaceResult(&result);
  ScriptFile* loader = cache->GetResource<ScriptFile>("ScriptEngine/Load.as");
  VariantVector parameters;
  parameters.Push(Variant(String("mask.json")));
  const bool ran = loader && loader->Execute("void MaskEngine::LoadMask(String)", parameters);
  StaticModel* scripted = face->GetComponent<StaticModel>();

  context->SetGlobalVar(mask::kMainRenderPassAdded, true);
  JSONValue description{JSONObject()};
  description.Set("name", "facemodel");
  description.Set("pass", "same");
  description.Set("texture", "Textures/p.png");
  SharedPtr<mask::BaseEffect> effect = mask::BaseEffect::Create(context, scene, description);
  if (effect)
    effect->Update(0.04, result);
  auto* model = effect ? static_cast<mask::FaceModelEffect*>(effect.Get())->GetModel() : nullptr;
  VertexBuffer* a = scripted ? mask::FaceMeshVertexBuffer(scripted->GetModel()) : nullptr;
  VertexBuffer* b = mask::FaceMeshVertexBuffer(model);
  const unsigned bytes = a ? a->GetVertexCount() * a->GetVertexSize() : 0;
  const bool same = a && b && b->GetVertexCount() * b->GetVertexSize() == bytes &&
                    !memcmp(a->GetShadowData(), b->GetShadowData(), bytes);
  printf("{\"script\": %s, \"effect\": %s, \"bytes\": %u, \"same\": %s}\n", ran && a ? "true" : "false",
         b ? "true" : "false", bytes, same ? "true" : "false");
  renderer->SetCurrentFaceResult(nullptr);
  renderer->ReleaseRef();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && !strcmp(argv[1], "facemesh-script"))
    return FaceMeshScript(argv);
  if (argc >= 2 && !strcmp(argv[1], "api-bare"))
    return ApiBare();
  if (argc >= 2 && !strcmp(argv[1], "api-engine"))
    return ApiEngine();
  if (argc >= 5 && !strcmp(argv[1], "facemesh"))
    return FaceMesh(argc, argv);
  fprintf(stderr, "usage: mask_render_probe api-bare | api-engine | facemesh N TEXCOORDS OUT INDEXFILE...\n");
  return 2;
}
