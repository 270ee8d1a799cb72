/*
 * Paints a texture on a tracked face by keeping a mesh node under the face node in step with the
 * recognizer's results. Init only checks that the files open and makes a disabled node; the mesh
 * waits for the first frame with usable vertices, since their count decides how much is read.
 * Update then calls CreateModel, which either borrows the model of a matching sibling node or
 * builds its own, and UpdateModel, which moves only an own model. Siblings find each other through
 * the node variables that setUserVars writes and SearchExistingModel compares.
 */
#include "effects/face_model_effect.h"

#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"
#include "effects/face_mesh.h"

namespace mask {

using namespace Rudi3R;

const char kDefaultTexCoordsFile[] = "Facemodel/default_mapping.bin";
const char kFaceSurfaceIndicesFile[] = "Facemodel/GENERATED_decimated_patched_hole_indices.bin";
const char kEye1IndicesFile[] = "Facemodel/eye1_indices_decimated.bin";
const char kEye2IndicesFile[] = "Facemodel/eye2_indices_decimated.bin";
const char kMouthIndicesFile[] = "Facemodel/mouth_indices_decimated.bin";

namespace {

const char kFaceModelPass[] = "RenderPaths/unlit_pass.xml";
const char kFaceModelNode[] = "facemodel";
const char kVarFaceModel[] = "facemodel";
const char kVarTexCoords[] = "texcoords";
const char kVarEyes[] = "eyes";
const char kVarMouth[] = "mouth";

// A missing or non-boolean value counts as false, so "eyes": 1 does not switch the eyes on.
bool FlagOf(const JSONValue& value) { return value.IsBool() && value.GetBool(); }
bool FlagOf(const Variant& value) { return value.GetType() == VAR_BOOL && value.GetBool(); }

// Only probes that the file opens; its size and contents are judged later, when CreateModel reads
// it.
bool FileExists(ResourceCache* cache, const String& name) {
  SharedPtr<File> file = cache ? cache->GetFile(name) : SharedPtr<File>();
  const bool open = file && file->IsOpen();
  if (file) file->Close();
  return open;
}

}  // namespace

FaceModelEffect::FaceModelEffect(Context* context) : BaseEffect(context) {}

FaceModelEffect::~FaceModelEffect() = default;

bool FaceModelEffect::Init(const JSONValue& description) {
  if (!InitRenderPass(description.Get("pass"), kFaceModelPass)) return false;
  texture_ = EffectTexture::Create(context_, description.Get("texture"), this);
  if (!texture_) {
    RUDI3R_LOGERROR("Failed to init texture");
    return false;
  }
  eyes_ = FlagOf(description.Get("eyes"));
  mouth_ = FlagOf(description.Get("mouth"));
  const String& coords = description.Get("texture_coords").GetString();
  texCoordsFile_ = coords.Empty() ? String(kDefaultTexCoordsFile) : coords;
  holeIndicesFile_ = kFaceSurfaceIndicesFile;
  mouthIndicesFile_ = kMouthIndicesFile;
  eye1IndicesFile_ = kEye1IndicesFile;
  eye2IndicesFile_ = kEye2IndicesFile;

  auto* cache = GetSubsystem<ResourceCache>();
  if (!FileExists(cache, texCoordsFile_)) {
    RUDI3R_LOGERROR("Failed to load texcoords file '" + texCoordsFile_ + "'");
    return false;
  }
  // All four index files must open even when eyes_ and mouth_ are false, although CreateModel then
  // reads only the surface file.
  for (const String* name : {&holeIndicesFile_, &mouthIndicesFile_, &eye1IndicesFile_, &eye2IndicesFile_}) {
    if (!FileExists(cache, *name)) {
      RUDI3R_LOGERROR("Failed to load index file '" + *name + "'");
      return false;
    }
  }
  Node* face = scene_ ? scene_->GetChild(faceNodeName_) : nullptr;
  if (!face) return false;
  // The node is made after every check that can fail, so a failed Init leaves no face-model node
  // in the scene.
  modelNode_ = face->CreateChild(kFaceModelNode);
  modelNode_->SetPosition(Vector3(0.0f, 0.0f, 0.0f));
  modelNode_->SetEnabled(false);
  const String& tag = description.Get("tag").GetString();
  if (!tag.Empty()) modelNode_->AddTag(tag);
  return true;
}

void FaceModelEffect::Update(double, const FaceDetectResult& result) {
  if (!modelNode_) return;
  unsigned n = 0;
  // This asks less than FaceSlotVertices: a detected face whose vertices are unusable keeps an
  // existing mesh visible in its last shape.
  const bool detected = result.valid && nface_ >= 0 && static_cast<size_t>(nface_) < result.faces.size() &&
                        result.faces[nface_].detected;
  if (detected) {
    if (!model_ && FaceSlotVertices(result, nface_, n)) CreateModel(result);
    // Runs in the same call that built the mesh, so the zero normals from BuildFaceMeshModel are
    // filled before the node is enabled. A borrowed model has no ownModel_ and is left for its
    // owner to write.
    if (model_ && ownModel_) UpdateModel(result);
  }
  modelNode_->SetEnabled(detected && model_);
}

StaticModel* FaceModelEffect::SearchExistingModel(const FaceDetectResult&) {
  Node* face = scene_ ? scene_->GetChild(faceNodeName_) : nullptr;
  if (!face) return nullptr;
  for (const SharedPtr<Node>& child : face->GetChildren()) {
    // Nodes whose mesh is not made yet carry no variables, so they fail this test and cannot be
    // borrowed from.
    if (child == modelNode_ || !FlagOf(child->GetVar(kVarFaceModel))) continue;
    const Variant& coords = child->GetVar(kVarTexCoords);
    if (coords.GetType() != VAR_STRING || coords.GetString() != texCoordsFile_) continue;
    if (FlagOf(child->GetVar(kVarEyes)) != eyes_ || FlagOf(child->GetVar(kVarMouth)) != mouth_) continue;
    if (StaticModel* found = child->GetComponent<StaticModel>()) return found;
  }
  return nullptr;
}

// Ends in one of three ways: a model is set, broken_ is set and no later call tries again, or
// nothing changes and the next frame with vertices retries.
void FaceModelEffect::CreateModel(const FaceDetectResult& result) {
  if (broken_) return;
  if (StaticModel* shared = SearchExistingModel(result)) {
    auto* copy = modelNode_->CreateComponent<StaticModel>();
    // ownModel_ stays null here, which marks the model as borrowed; only the material on the new
    // component is this effect's own.
    model_ = shared->GetModel();
    copy->SetModel(model_);
    copy->SetMaterial(texture_->GetMaterial());
    setUserVars(modelNode_);
    return;
  }
  unsigned n = 0;
  const float* vertices = FaceSlotVertices(result, nface_, n);
  if (!vertices) return;
  SharedArrayPtr<float> coords = GetTextureCoords(context_, texCoordsFile_, n);
  if (!coords) {
    RUDI3R_LOGERROR("facemodel: cannot read the texture coordinates of " + String(n) + " vertices from " +
                    texCoordsFile_);
    broken_ = true;
    return;
  }
  Vector<String> files;
  files.Push(holeIndicesFile_);
  if (eyes_) {
    files.Push(eye1IndicesFile_);
    files.Push(eye2IndicesFile_);
  }
  if (mouth_) files.Push(mouthIndicesFile_);
  bool bad = false;
  unsigned count = 0;
  SharedArrayPtr<short> indices = GetIndexes(context_, files, count, &bad);
  // The array is typed short but the indices are unsigned: 40000 is stored as -25536 and reads as
  // 40000 again through this pointer.
  auto* index = reinterpret_cast<unsigned short*>(indices.Get());
  // Files without any indices give null and count 0 with bad false, which passes this check.
  if (bad || !CheckFaceIndices(index, count, n)) {
    broken_ = true;
    return;
  }
  TurnFaceWinding(index, count);
  SharedPtr<Model> model = BuildFaceMeshModel(context_, vertices, n, coords.Get(), index, count);
  // A buffer that could not be made or locked is tried again on a later frame.
  if (!model) return;
  // The members are set only once the build has succeeded, so a retry starts clean. The kept
  // indices are the turned ones, so the normals UpdateModel computes agree with the triangles
  // drawn.
  indices_ = indices;
  indexCount_ = count;
  ownModel_ = model;
  model_ = model;
  auto* staticModel = modelNode_->CreateComponent<StaticModel>();
  staticModel->SetModel(model_);
  staticModel->SetMaterial(texture_->GetMaterial());
  setUserVars(modelNode_);
}

void FaceModelEffect::UpdateModel(const FaceDetectResult& result) {
  unsigned n = 0;
  const float* vertices = FaceSlotVertices(result, nface_, n);
  // A result of another face model generation leaves the mesh as it was.
  if (!vertices) return;
  // A vertex count different from the one the mesh was built with is turned away inside
  // WriteFaceMesh, and the ignored result means the old shape stays.
  WriteFaceMesh(FaceMeshVertexBuffer(model_), vertices, n, reinterpret_cast<unsigned short*>(indices_.Get()),
                indexCount_ > 2 ? indexCount_ : 0);
}

// These four variables are the key SearchExistingModel matches on, so a setting that changes the
// mesh must be added in both places. Borrowing nodes are marked too and can be found in turn.
void FaceModelEffect::setUserVars(const SharedPtr<Node>& node) {
  node->SetVar(kVarFaceModel, true);
  node->SetVar(kVarTexCoords, texCoordsFile_);
  node->SetVar(kVarEyes, eyes_);
  node->SetVar(kVarMouth, mouth_);
}

}  // namespace mask
