// The face mesh a mask script builds on a face node: the face model's
// vertices of one face slot with the scene's y up, the mask's texture
// coordinates, and triangles read from index files whose winding is turned
// for the scene (the rules live with the face-model effect, which builds the
// same mesh). Every input is checked first: the slot, its vertices, the
// size of each file and every index, so a bad mask file gives an error and
// no model instead of a read or write outside the arrays.
#include <cstring>

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Scene/Node.h"
#include "effects/face_mesh.h"
#include "render/rudi3r_mask_render_API.h"
#include "render/rudi3r_mask_render_impl.h"

using namespace Rudi3R;

namespace mask {

StaticModel* Rudi3RMaskRenderImpl::CreateFaceStaticModel(Node* node, int face, String texCoordFile,
                                                         const Variant& indexFiles, VectorBuffer& indices) {
  const FaceDetectResult* result = GetCurrentFaceResult();
  if (!result)
    return nullptr;
  unsigned n = 0;
  const float* vertices = FaceSlotVertices(*result, face, n);
  if (!vertices) {
    RUDI3R_LOGERROR(ToString("facemodel: no face model in face slot %d", face));
    return nullptr;
  }
  if (texCoordFile.Empty()) {
    RUDI3R_LOGERROR("facemodel: texture_coords is empty");
    return nullptr;
  }
  if (!node) {
    RUDI3R_LOGERROR("facemodel: no node");
    return nullptr;
  }
  SharedArrayPtr<float> coords = GetTextureCoords(context_, texCoordFile, n);
  if (!coords) {
    RUDI3R_LOGERROR("facemodel: cannot read the texture coordinates of " + String(n) + " vertices from " +
                    texCoordFile);
    return nullptr;
  }

  unsigned count = 0;
  SharedArrayPtr<short> triangles;
  if (indexFiles.GetType() == VAR_STRINGVECTOR) {
    bool bad = false;
    triangles = GetIndexes(context_, indexFiles.GetStringVector(), count, &bad);
    if (bad)
      return nullptr;
  }
  unsigned short* index = reinterpret_cast<unsigned short*>(triangles.Get());
  if (!CheckFaceIndices(index, count, n))
    return nullptr;
  TurnFaceWinding(index, count);
  indices.SetData(index, count * 2);

  SharedPtr<Model> model = BuildFaceMeshModel(context_, vertices, n, coords.Get(), index, count);
  if (!model)
    return nullptr;
  StaticModel* staticModel = node->CreateComponent<StaticModel>();
  if (staticModel)
    staticModel->SetModel(model);
  return staticModel;
}

void Rudi3RMaskRenderImpl::UpdateFaceStaticModel(Model* model, int face, const VectorBuffer& indices) {
  const FaceDetectResult* result = GetCurrentFaceResult();
  unsigned n = 0;
  const float* vertices = result ? FaceSlotVertices(*result, face, n) : nullptr;
  if (!vertices || !model)
    return;
  // The script's buffer may be any length or alignment: its whole triangles are copied out.
  const unsigned count = indices.GetSize() / 6 * 3;
  PODVector<unsigned short> triangles(count);
  if (count)
    memcpy(triangles.Buffer(), indices.GetData(), count * 2);
  WriteFaceMesh(FaceMeshVertexBuffer(model), vertices, n, triangles.Buffer(), count);
}

}  // namespace mask
