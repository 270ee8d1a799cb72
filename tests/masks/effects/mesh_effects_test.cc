// The 3D model and face model effects on a scene without a graphics device: the nodes they build, how they follow
// and show with the face, the shared face mesh and its vertex bytes, and every failure's text (broken mesh files
// included) without a read outside the files' arrays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Scene.h"
#include "effects/effect_factory.h"
#include "effects/face_mesh.h"
#include "effects/face_model_effect.h"
#include "effects/model3d_effect.h"
#include "error_lines.h"
#include "face/face_nodes.h"
#include "json_text.h"
#include "render/mask_events.h"

namespace mask {
namespace {

using namespace Rudi3R;

// Four vertices, two triangles (0 1 2) and (0 2 3) of the face surface, one eye triangle each and one mouth triangle.
const std::vector<uint16_t> kSurface = {0, 1, 2, 0, 2, 3};
// The eye triangles use the same three vertices in opposite order, so the index buffer shows which
// file a triangle came from.
const std::vector<uint16_t> kEye1 = {1, 2, 3};
const std::vector<uint16_t> kEye2 = {3, 2, 1};
const std::vector<uint16_t> kMouth = {2, 1, 0};

// Runs real effects in a small scene against mesh files written to a temporary directory. A test
// creates an effect from JSON, feeds it FaceDetectResult values through Update, and then looks at
// the nodes, the error lines and the buffers' shadow data, which can be read without a graphics
// device. Tests may rewrite the mesh files before they create an effect.
class MeshEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = new Context();
    log_ = StartQuietLog(context_, logObject_);
    // The object types must be registered before the first scene node, material or model is made
    // from them.
    RegisterSceneLibrary(context_);
    RegisterGraphicsLibrary(context_);
    XMLFile::RegisterObject(context_);
    context_->RegisterSubsystem(new FileSystem(context_));
    cache_ = new ResourceCache(context_);
    context_->RegisterSubsystem(cache_);
    char pattern[] = "/tmp/fxmeshXXXXXX";
    dir_ = mkdtemp(pattern);
    for (const char* sub : {"/Textures", "/Materials", "/Facemodel"}) mkdir((dir_ + sub).c_str(), 0700);
    Write("Textures/p.png", "png");
    // The two materials differ in technique, so the model's two geometries can be told apart by
    // what they are given. Both techniques come from the engine's assets.
    Write("Materials/a.xml", R"(<material><technique name="Techniques/NoTexture.xml"/></material>)");
    Write("Materials/b.xml", R"(<material><technique name="Techniques/Diff.xml"/></material>)");
    SetUpFiles();
    ASSERT_TRUE(cache_->AddResourceDir(RUDI3R_ASSETS, 0));
    ASSERT_TRUE(cache_->AddResourceDir(dir_.c_str(), 1));
    // A model of two empty geometries, as a loaded model file would give.
    SharedPtr<Model> model(new Model(context_));
    // The cache finds a manual resource by its name, so this is the string the descriptions give
    // as "model".
    model->SetName("Models/two.mdl");
    // Two geometries mean that a description has to list exactly two materials.
    model->SetNumGeometries(2);
    for (unsigned i = 0; i < 2; ++i) {
      model->SetNumGeometryLodLevels(i, 1);
      model->SetGeometry(i, 0, SharedPtr<Geometry>(new Geometry(context_)));
    }
    ASSERT_TRUE(cache_->AddManualResource(model));
    scene_ = new Scene(context_);
    // Drawables such as StaticModel register with the octree of their scene, so it has to exist
    // before an effect creates one.
    scene_->CreateComponent<Octree>();
    // Effects look up the face node of their slot when they are created. Slot 1 gets a node too,
    // which one test removes to provoke that failure.
    face_ = scene_->CreateChild(FACE_NODE_NAME(0));
    scene_->CreateChild(FACE_NODE_NAME(1));
    // The effects take their render pass from these globals. A test that needs a pass of its own
    // replaces the -1 with an index such as 3.
    context_->SetGlobalVar(kMainRenderPassAdded, true);
    context_->SetGlobalVar(kPreviousRenderPassIndex, -1);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  // Puts a valid set of mesh files in place. The four texture coordinates match the vertex_count
  // that Face reports. Calling it again undoes whatever a test did to the files.
  void SetUpFiles() {
    WriteCoords(kDefaultTexCoordsFile, 4);
    WriteIndices(kFaceSurfaceIndicesFile, kSurface);
    WriteIndices(kEye1IndicesFile, kEye1);
    WriteIndices(kEye2IndicesFile, kEye2);
    WriteIndices(kMouthIndicesFile, kMouth);
  }
  // Mode "wb" empties an existing file first, so a second call with the same name replaces the
  // content and leaves no old tail.
  void Write(const std::string& name, const std::string& bytes) {
    FILE* file = fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_TRUE(file);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }
  // Vertex i at (i / 8, i / 16).
  void WriteCoords(const std::string& name, unsigned n) {
    // The pairs are stored interleaved as u, v. Four vertices make 8 floats, or 32 bytes, and
    // eighths and sixteenths are exact in binary.
    std::vector<float> uv;
    for (unsigned i = 0; i < n; ++i) uv.insert(uv.end(), {i / 8.0f, i / 16.0f});
    Write(name, std::string(reinterpret_cast<const char*>(uv.data()), uv.size() * 4));
  }
  // An index file is a four-byte header followed by 16-bit indices in the machine's byte order.
  // The tail lets a test append stray bytes, for instance one to make the count odd.
  void WriteIndices(const std::string& name, const std::vector<uint16_t>& indices, const std::string& tail = "") {
    Write(name, "HEAD" + std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2) + tail);
  }
  SharedPtr<BaseEffect> Create(const std::string& json) {
    return BaseEffect::Create(context_, scene_, ParseJsonText(json.c_str()));
  }
  // The cast is unchecked, so T has to be the class that the "name" in the JSON stands for. A null
  // result of Create stays null.
  template <typename T>
  SharedPtr<T> Make(const std::string& json) {
    SharedPtr<BaseEffect> effect = Create(json);
    return SharedPtr<T>(static_cast<T*>(effect.Get()));
  }
  // Slot `face` detected with the four vertices of a unit square at depth 1 (or one vertex, the nose tip, at p).
  static FaceDetectResult Face(unsigned face, float shift = 0.0f) {
    // The other slot stays undetected and without vertices, so Face(1) also serves as a frame in
    // which slot 0 has lost its face.
    FaceDetectResult result;
    result.valid = true;
    result.vertex_count = 4;
    // The nose tip is vertex 3, which lies at (shift, 1, 1). A test that clears this map gets a
    // detected face without an anchor point.
    result.poi_map["NoseTip"] = 3;
    result.faces.resize(2);
    result.faces[face].detected = true;
    // Planar: four x, four y, four z.
    result.faces[face].vertices = {shift, 1 + shift, 1 + shift, shift, 0, 0, 1, 1, 1, 1, 1, 1};
    return result;
  }
  // Returns a copy, so a test can erase lines from it without touching the log.
  std::vector<std::string> Errors() const { return log_->lines(); }

  SharedPtr<Context> context_;
  SharedPtr<Log> logObject_;
  SharedPtr<ErrorLines> log_;
  ResourceCache* cache_ = nullptr;
  std::string dir_;
  // Declared after the context and the logs, the scene is released before them.
  SharedPtr<Scene> scene_;
  // Not owned: the node belongs to scene_ and is valid while the scene keeps it.
  Node* face_ = nullptr;
};

TEST_F(MeshEffectsTest, Model3DSettingsThatCannotMakeAModelGiveTheirText) {
  // A refused description logs three lines from the inside out: the cause, the model's failure,
  // then the effect's.
  const std::string init = "ERROR: Failed to init Model", effect = "ERROR: Failed to init effect 'model3d'";
  struct Case {
    const char* keys;
    const char* text;
  } cases[] = {
      {R"("material":"Materials/a.xml")", "ERROR: Model file not specified"},
      {R"("model":"","material":"Materials/a.xml")", "ERROR: Model file not specified"},
      {R"("model":"Models/none.mdl","material":"Materials/a.xml")", "ERROR: Failed to load model: Models/none.mdl"},
      {R"("model":"Models/two.mdl")", "ERROR: Material file(s) not specified"},
      {R"("model":"Models/two.mdl","material":[])", "ERROR: Material file(s) not specified"},
      {R"("model":"Models/two.mdl","material":7)", "ERROR: Material file(s) not specified"},
      {R"("model":"Models/two.mdl","material":"Materials/a.xml")",
       "ERROR: Invalid number of materials for 3d model 'Models/two.mdl' (it has 2 and you specify 1)"},
      {R"("model":"Models/two.mdl","material":["Materials/a.xml",5])", "ERROR: Failed to load material file: "},
      {R"("model":"Models/two.mdl","material":["Materials/a.xml","Materials/c.xml"])",
       "ERROR: Failed to load material file: Materials/c.xml"},
  };
  for (const Case& c : cases) {
    // The comparison below is on the whole list, so each case has to start with an empty log.
    log_->clear();
    EXPECT_FALSE(Create(std::string(R"({"name":"model3d",)") + c.keys + "}")) << c.keys;
    std::vector<std::string> lines = Errors();
    // The resource cache reports the missing file first.
    if (lines.size() == 4) lines.erase(lines.begin());
    EXPECT_EQ(lines, (std::vector<std::string>{c.text, init, effect})) << c.keys;
  }
  // No face node for the slot: false without a text of its own.
  scene_->RemoveChild(scene_->GetChild(FACE_NODE_NAME(1)));
  log_->clear();
  // The model and both materials are valid here, which leaves the missing face node as the reason
  // for the failure.
  EXPECT_FALSE(Create(R"({"name":"model3d","nface":1,"model":"Models/two.mdl","material":["Materials/a.xml",
    "Materials/b.xml"]})"));
  EXPECT_EQ(Errors(), (std::vector<std::string>{effect}));
}

TEST_F(MeshEffectsTest, Model3DHangsUnderTheFaceFollowsItsAnchorAndShowsWithTheFace) {
  // "rotation" has two numbers where three are needed, so the check below expects it to be
  // ignored. Scale and position are complete and must be applied.
  auto model = Make<Model3DEffect>(R"({"name":"model3d","model":"Models/two.mdl","anchor":"nose","tag":"hat",
    "material":["Materials/a.xml","Materials/b.xml"],"rotation":[0,90],"scale":[2,2,2],"position":[1,2,3]})");
  ASSERT_TRUE(model) << ::testing::PrintToString(Errors());
  // The model hangs two levels deep: the anchor follows the face point, and the model node below
  // it carries the described position, rotation and scale.
  Node* anchor = face_->GetChild("anchor_model3d");
  ASSERT_TRUE(anchor);
  Node* node = anchor->GetChild("model3d");
  ASSERT_EQ(node, model->GetModelNode());
  EXPECT_TRUE(node->HasTag("hat"));
  EXPECT_EQ(node->GetRotation(), Quaternion::IDENTITY);
  EXPECT_EQ(node->GetScale(), Vector3(2, 2, 2));
  // No update has run yet, so the anchor is still at the origin and the world position equals the
  // described one.
  EXPECT_EQ(node->GetWorldPosition(), Vector3(1, 2, 3));
  // The main pass: the materials' own techniques.
  auto* drawn = node->GetComponent<StaticModel>();
  // Comparing pointers shows that the main pass uses the cached material itself and no clone.
  EXPECT_EQ(drawn->GetMaterial(0), cache_->GetResource<Material>("Materials/a.xml"));
  EXPECT_FALSE(node->IsEnabled());

  model->Update(0.04, Face(0));
  EXPECT_TRUE(node->IsEnabled());
  Vector3 nose;
  // The expected position comes from the same lookup the anchor is named for, so the test does not
  // depend on how face coordinates map to scene coordinates.
  ASSERT_TRUE(GetPointOfInterestByName(Face(0), 0, "nose", nose));
  EXPECT_EQ(anchor->GetPosition(), nose);
  model->Update(0.04, Face(0, 5.0f));
  EXPECT_NE(anchor->GetPosition(), nose);
  // The face is now in slot 1, so for this effect on slot 0 it counts as lost.
  model->Update(0.04, Face(1));
  EXPECT_FALSE(node->IsEnabled());
  FaceDetectResult noPoints = Face(0);
  // The face is still detected, but without a nose point the anchor has no place to go, and the
  // model must hide.
  noPoints.poi_map.clear();
  model->Update(0.04, noPoints);
  EXPECT_FALSE(node->IsEnabled());

  // "face" keeps the anchor at the face node's origin.
  auto still = Make<Model3DEffect>(
      R"({"name":"model3d","model":"Models/two.mdl","anchor":"face","material":["Materials/a.xml","Materials/b.xml"]})");
  ASSERT_TRUE(still);
  still->Update(0.04, Face(0));
  EXPECT_TRUE(still->GetModelNode()->IsEnabled());
  // The effect is asked for its anchor because the first model's anchor has the same name under
  // the same face node.
  EXPECT_EQ(still->GetAnchorNode()->GetPosition(), Vector3::ZERO);
}

TEST_F(MeshEffectsTest, Model3DMaterialsOfAnOwnPassAreClonedWithThePassSuffix) {
  // With "pass":"same" the effect joins the previous pass, so its pass names must end in 3.
  context_->SetGlobalVar(kPreviousRenderPassIndex, 3);
  auto model = Make<Model3DEffect>(
      R"({"name":"model3d","pass":"same","model":"Models/two.mdl","material":["Materials/a.xml","Materials/b.xml"]})");
  ASSERT_TRUE(model);
  auto* drawn = model->GetModelNode()->GetComponent<StaticModel>();
  Material* original = cache_->GetResource<Material>("Materials/b.xml");
  Material* clone = drawn->GetMaterial(1);
  // The suffix is written into the pass names. Doing that on the cached material would change it
  // for its other users, hence the clone.
  ASSERT_NE(clone, original);
  ASSERT_TRUE(clone->GetTechnique(0));
  // The list of passes can hold null entries, which the loop has to skip.
  for (Pass* pass : clone->GetTechnique(0)->GetPasses())
    if (pass) EXPECT_TRUE(pass->GetName().EndsWith("3")) << pass->GetName().CString();
  // The cached material keeps its own passes.
  for (Pass* pass : original->GetTechnique(0)->GetPasses())
    if (pass) EXPECT_FALSE(pass->GetName().EndsWith("3"));
}

TEST_F(MeshEffectsTest, Model3DMouthModeFollowsTriggersOfItsSlotWithDelays) {
  auto model = Make<Model3DEffect>(R"({"name":"model3d","nface":1,"visible":"mouth_open","show_delay":0.3,
    "model":"Models/two.mdl","material":["Materials/a.xml","Materials/b.xml"]})");
  ASSERT_TRUE(model);
  Node* node = model->GetModelNode();
  // The parameters are Variants so that a test can also send values of an unexpected type.
  auto mouth = [&](const Variant& face, const Variant& opened) {
    VariantMap data;
    data[MouthTrigger::P_NFACE] = face;
    data[MouthTrigger::P_OPENED] = opened;
    log_->SendEvent(E_MOUTHTRIGGER, data);
  };
  model->Update(0.1, Face(1));
  EXPECT_FALSE(node->IsEnabled());  // detected, but the mouth is not open
  mouth(0, true);                   // another slot
  // The slot number 1.7 is cut to 1 and so reaches this effect, which starts the 0.3 s show delay.
  mouth(1.7f, true);
  model->Update(0.2, Face(1));
  EXPECT_FALSE(node->IsEnabled());
  // The two updates add up to 0.4 s, past the 0.3 s delay. After the first, at 0.2 s, the node
  // still had to be hidden.
  model->Update(0.2, Face(1));
  EXPECT_TRUE(node->IsEnabled());
  mouth(1, 1);  // not a bool: closed, hidden at once (no hide delay)
  EXPECT_FALSE(node->IsEnabled());
  mouth(1, true);
  model->Update(0.1, Face(0));  // face lost: hidden, the pending show dropped
  // 0.5 s would be enough for the show delay if the request from before the face was lost still
  // counted.
  model->Update(0.5, Face(1));
  EXPECT_FALSE(node->IsEnabled());
  // Any other "visible" is face mode.
  auto always = Make<Model3DEffect>(
      R"({"name":"model3d","visible":"always","model":"Models/two.mdl","material":["Materials/a.xml","Materials/b.xml"]})");
  ASSERT_TRUE(always);
  EXPECT_FALSE(always->IsMouthTriggered());
}

TEST_F(MeshEffectsTest, FaceModelSettingsAndMissingFilesGiveTheirText) {
  const std::string effect = "ERROR: Failed to init effect 'facemodel'";
  // The file stays missing for the whole test. The first two cases fail on their own setting, the
  // third on this file although it does not ask for eyes.
  ASSERT_EQ(unlink((dir_ + "/" + kEye2IndicesFile).c_str()), 0);
  struct Case {
    const char* keys;
    std::string text;
  } cases[] = {
      {R"("texture":7)", "ERROR: Failed to init texture"},
      {R"("texture":"Textures/p.png","texture_coords":"Facemodel/none.bin")",
       "ERROR: Failed to load texcoords file 'Facemodel/none.bin'"},
      // Every index file must exist, whatever "eyes" says.
      {R"("texture":"Textures/p.png")", std::string("ERROR: Failed to load index file '") + kEye2IndicesFile + "'"},
  };
  // Other lines may come in between, so the specific text is searched for, while the effect's own
  // line has to be the last.
  for (const Case& c : cases) {
    log_->clear();
    EXPECT_FALSE(Create(std::string(R"({"name":"facemodel","pass":"same",)") + c.keys + "}")) << c.keys;
    std::vector<std::string> lines = Errors();
    EXPECT_GE(lines.size(), 2u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.text), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), effect);
  }
}

TEST_F(MeshEffectsTest, FaceModelBuildsTheMeshOnTheFirstFaceAndMovesItEveryFrame) {
  auto fm = Make<FaceModelEffect>(R"({"name":"facemodel","pass":"same","texture":"Textures/p.png","tag":"skin"})");
  ASSERT_TRUE(fm) << ::testing::PrintToString(Errors());
  Node* node = face_->GetChild("facemodel");
  ASSERT_EQ(node, fm->GetModelNode());
  EXPECT_TRUE(node->HasTag("skin"));
  EXPECT_FALSE(node->IsEnabled());
  // The mesh needs the vertex count of a detected face, so creating the effect gives just an
  // empty, hidden node.
  EXPECT_FALSE(node->GetComponent<StaticModel>());
  // A face in the other slot must not trigger the build.
  fm->Update(0.04, Face(1));
  EXPECT_FALSE(fm->GetModel());

  fm->Update(0.04, Face(0));
  ASSERT_TRUE(fm->GetModel());
  EXPECT_TRUE(node->IsEnabled());
  EXPECT_TRUE(node->GetVar("facemodel").GetBool());
  EXPECT_EQ(node->GetVar("texcoords").GetString(), kDefaultTexCoordsFile);
  // Two surface triangles make 6 indices. The eye and mouth files were loaded too but add nothing
  // unless asked for.
  EXPECT_EQ(fm->GetIndexCount(), 6u);  // the surface only
  VertexBuffer* buffer = FaceMeshVertexBuffer(fm->GetModel());
  ASSERT_EQ(buffer->GetVertexCount(), 4u);
  // The pointer is kept and read again after later updates, so those have to write into the same
  // buffer. A vertex is 8 floats: position, normal, texture coordinates.
  const float* v = reinterpret_cast<const float*>(buffer->GetShadowData());
  // Vertex 2: (1, -1, 1); triangles after the swap are (1 0 2) and (2 0 3): both add (c - a) x (b - a).
  const float vertex2[8] = {1, -1, 1, 0, 0, -2, 2 / 8.0f, 2 / 16.0f};
  // Vertex 2 starts at float 2 * 8 = 16. Its y is negated, and its normal is the plain sum of two
  // triangle normals of (0, 0, -1), not scaled to length 1.
  for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(v[16 + k], vertex2[k]) << k;
  const unsigned short* drawn = reinterpret_cast<const unsigned short*>(
      fm->GetModel()->GetGeometry(0, 0)->GetIndexBuffer()->GetShadowData());
  // Swapping the first two indices turns (0 1 2) into (1 0 2) and (0 2 3) into (2 0 3). Negating y
  // reverses the winding, and the swap makes up for it.
  EXPECT_EQ(std::vector<unsigned short>(drawn, drawn + 6), (std::vector<unsigned short>{1, 0, 2, 2, 0, 3}));

  fm->Update(0.04, Face(0, 2.0f));
  // Vertex 2 has x = 1 + shift, so a shift of 2 gives 3.
  EXPECT_FLOAT_EQ(v[16], 3.0f);
  EXPECT_FLOAT_EQ(v[16 + 6], 2 / 8.0f);  // texture coordinates stay
  // Another generation of the face model (a different vertex count) leaves the mesh as it was.
  FaceDetectResult other = Face(0, 7.0f);
  // Three vertices do not match the four the mesh was built for. Had the update been applied, x
  // would be 1 + 7 = 8 instead of the old 3.
  other.vertex_count = 3;
  fm->Update(0.04, other);
  EXPECT_FLOAT_EQ(v[16], 3.0f);
  fm->Update(0.04, Face(1));
  EXPECT_FALSE(node->IsEnabled());
  // The mesh already exists, so a returning face just has to show the node again.
  fm->Update(0.04, Face(0));
  EXPECT_TRUE(node->IsEnabled());
}

TEST_F(MeshEffectsTest, FaceModelsOnTheSameCoordinatesShareOneMesh) {
  const char* json = R"({"name":"facemodel","pass":"same","texture":"Textures/p.png"})";
  auto first = Make<FaceModelEffect>(json);
  auto second = Make<FaceModelEffect>(json);
  auto eyes = Make<FaceModelEffect>(R"({"name":"facemodel","pass":"same","texture":"Textures/p.png","eyes":true})");
  auto both = Make<FaceModelEffect>(
      R"({"name":"facemodel","pass":"same","texture":"Textures/p.png","eyes":true,"mouth":true})");
  auto slot1 = Make<FaceModelEffect>(R"({"name":"facemodel","nface":1,"pass":"same","texture":"Textures/p.png"})");
  ASSERT_TRUE(first && second && eyes && both && slot1);
  // The order matters: first is updated before second, so first builds the mesh and second finds
  // it ready.
  EffectList list{first, second, eyes, both, slot1};
  FaceDetectResult result = Face(0);
  // Slot 1 is filled from a second result so that both faces are detected in the same frame.
  result.faces[1] = Face(1).faces[1];
  UpdateEffects(list, 0.04, result);
  EXPECT_TRUE(first->OwnsModel());
  EXPECT_FALSE(second->OwnsModel());
  EXPECT_EQ(second->GetModel(), first->GetModel());
  // Sharing stops at the geometry. Each effect keeps its own material, since their textures and
  // settings may differ.
  EXPECT_NE(second->GetModelNode()->GetComponent<StaticModel>()->GetMaterial(0),
            first->GetModelNode()->GetComponent<StaticModel>()->GetMaterial(0));
  // With the eyes included the triangles differ, so the surface-only mesh cannot be reused. A
  // different face slot needs its own mesh too, because its vertices move separately.
  EXPECT_TRUE(eyes->OwnsModel());
  EXPECT_TRUE(slot1->OwnsModel());
  EXPECT_NE(slot1->GetModel(), first->GetModel());
  // 6 surface indices and 3 for each eye make 12. The mouth adds 3 more for 15.
  EXPECT_EQ(eyes->GetIndexCount(), 12u);
  EXPECT_EQ(both->GetIndexCount(), 15u);
  // Surface, eye1, eye2, mouth; each triangle's first two swapped.
  const unsigned short* drawn = reinterpret_cast<const unsigned short*>(
      both->GetModel()->GetGeometry(0, 0)->GetIndexBuffer()->GetShadowData());
  // Starting at drawn + 6 skips the surface. Eye 1 (1 2 3) becomes 2 1 3, eye 2 (3 2 1) becomes 2
  // 3 1, and the mouth (2 1 0) becomes 1 2 0.
  EXPECT_EQ(std::vector<unsigned short>(drawn + 6, drawn + 15),
            (std::vector<unsigned short>{2, 1, 3, 2, 3, 1, 1, 2, 0}));
}

TEST_F(MeshEffectsTest, BrokenMeshFilesAreRefusedWithoutAMesh) {
  // Each case damages one file through breakIt and names the single error expected. A null text
  // marks the case that has to pass without an error.
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    const char* text;
  } cases[] = {
      {"short texture coordinates", [&] { WriteCoords(kDefaultTexCoordsFile, 3); },
       "ERROR: facemodel: cannot read the texture coordinates of 4 vertices from Facemodel/default_mapping.bin"},
      {"odd index bytes", [&] { WriteIndices(kFaceSurfaceIndicesFile, kSurface, "x"); },
       "ERROR: facemodel: Facemodel/GENERATED_decimated_patched_hole_indices.bin holds an odd number of index bytes"},
      {"short index file", [&] { Write(kFaceSurfaceIndicesFile, "HE"); }, nullptr},
      {"a broken triangle", [&] { WriteIndices(kFaceSurfaceIndicesFile, {0, 1, 2, 3}); },
       "ERROR: facemodel: 4 indices do not make whole triangles"},
      {"an index past the vertices", [&] { WriteIndices(kFaceSurfaceIndicesFile, {0, 1, 4}); },
       "ERROR: facemodel: index 4 is not below the 4 vertices"},
  };
  for (const Case& c : cases) {
    // Restores the files first, so that a case shows its own damage and not that of the one
    // before.
    SetUpFiles();
    c.breakIt();
    log_->clear();
    auto fm = Make<FaceModelEffect>(R"({"name":"facemodel","pass":"same","texture":"Textures/p.png"})");
    // Creation still succeeds, because the contents are checked against the vertex count, which is
    // known once a face arrives.
    ASSERT_TRUE(fm) << c.what;
    fm->Update(0.04, Face(0));
    // The second frame would log the same error again if the effect retried the build.
    fm->Update(0.04, Face(0));
    if (c.text) {
      EXPECT_FALSE(fm->GetModel()) << c.what;
      EXPECT_FALSE(fm->GetModelNode()->IsEnabled()) << c.what;
      // Once, not every frame.
      EXPECT_EQ(Errors(), (std::vector<std::string>{c.text})) << c.what;
    } else {
      // A file no longer than its header holds no triangles: an empty mesh.
      EXPECT_EQ(fm->GetIndexCount(), 0u) << c.what;
      EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    }
    // Effects on the same coordinates share a mesh, so a node left behind could influence the next
    // case.
    face_->RemoveAllChildren();
  }
}

TEST_F(MeshEffectsTest, TruncatedAndCorruptedMeshFilesNeverReadOrDrawOutOfRange) {
  // The surface is stored twice to give 12 indices, so that cuts can fall at many places: 4 + 24 =
  // 28 bytes with the header.
  std::string surface(reinterpret_cast<const char*>(kSurface.data()), kSurface.size() * 2);
  surface = "HEAD" + surface + surface;
  std::string coords;
  // Eight 4-byte values are exactly the size of four u, v pairs. Their meaning as floats does not
  // matter here.
  for (unsigned i = 0; i < 8; ++i) coords += std::string(reinterpret_cast<const char*>(&i), 4);
  // The fixed seed gives the same files on each run, so a failing round can be repeated.
  unsigned seed = 7;
  // A linear congruential generator: the unsigned arithmetic may wrap, the comma updates seed
  // first, and 15 of its upper bits are returned.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 60; ++round) {
    std::string s = surface, c = coords;
    // Truncate one of them, or flip bytes of both.
    if (round % 3 == 0) s.resize(next() % (s.size() + 1));
    // Rounds go by threes: one cuts the index file, one cuts the coordinates, and one keeps both
    // lengths. The + 1 allows the full length as well as zero.
    if (round % 3 == 1) c.resize(next() % (c.size() + 1));
    // Up to three bytes of both files are overwritten in every round. The empty checks keep the
    // modulo from dividing by zero.
    for (int k = 0; k < 3; ++k) {
      if (!s.empty()) s[next() % s.size()] = static_cast<char>(next());
      if (!c.empty()) c[next() % c.size()] = static_cast<char>(next());
    }
    Write(kFaceSurfaceIndicesFile, s);
    Write(kDefaultTexCoordsFile, c);
    auto fm = Make<FaceModelEffect>(R"({"name":"facemodel","pass":"same","texture":"Textures/p.png"})");
    ASSERT_TRUE(fm);
    fm->Update(0.04, Face(0));
    // No model means the damaged files were refused, which is a valid outcome. A mesh that was
    // built has to pass the checks below.
    if (Model* model = fm->GetModel()) {
      const IndexBuffer* drawn = model->GetGeometry(0, 0)->GetIndexBuffer();
      const auto* index = reinterpret_cast<const unsigned short*>(drawn->GetShadowData());
      EXPECT_EQ(drawn->GetIndexCount() % 3, 0u);
      // The face has four vertices, so an index of 4 or more would make a draw read past the
      // vertex buffer.
      for (unsigned i = 0; i < drawn->GetIndexCount(); ++i) ASSERT_LT(index[i], 4u) << round;
    }
    // Without this a mesh from an earlier round could be shared, and the new files would go
    // untested.
    face_->RemoveAllChildren();
  }
}

}  // namespace
}  // namespace mask
