// Light volumes: the full-screen quad, the spot-light frustum and the point-light polyhedron, the cube maps of
// shadowed point lights, the stencil marking of a light's covered pixels and the cull mode of mirrored cameras.

#include "Rudi3R/Graphics/Renderer.h"

#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Scene/Node.h"

#include <vector>

namespace Rudi3R
{

namespace
{

const float dirLightVertexData[] = {
    -1, 1, 0,
    1, 1, 0,
    1, -1, 0,
    -1, -1, 0,
};

const unsigned short dirLightIndexData[] = {
    0, 1, 2,
    2, 3, 0,
};

const float spotLightVertexData[] = {
    0.00001f, 0.00001f, 0.00001f,
    0.00001f, -0.00001f, 0.00001f,
    -0.00001f, -0.00001f, 0.00001f,
    -0.00001f, 0.00001f, 0.00001f,
    1.00000f, 1.00000f, 0.99999f,
    1.00000f, -1.00000f, 0.99999f,
    -1.00000f, -1.00000f, 0.99999f,
    -1.00000f, 1.00000f, 0.99999f,
};

const unsigned short spotLightIndexData[] = {
    3, 0, 1,
    3, 1, 2,
    0, 4, 5,
    0, 5, 1,
    3, 7, 4,
    3, 4, 0,
    7, 3, 2,
    7, 2, 6,
    6, 2, 1,
    6, 1, 5,
    7, 5, 4,
    7, 6, 5,
};

/// Where the point volume's vertices sit on each face of the cube: every face plane of the polyhedron then lies at
/// distance 1 or more from the centre, so the volume holds the unit sphere.
const float A = 0.423169f;

const float pointLightVertexData[] = {
    -A, -1, A,
    -A, -1, -A,
    A, -1, -A,
    A, -1, A,
    A, 1, -A,
    -A, 1, -A,
    -A, 1, A,
    A, 1, A,
    -1, A, -A,
    -1, -A, -A,
    -1, -A, A,
    -1, A, A,
    A, A, -1,
    A, -A, -1,
    -A, -A, -1,
    -A, A, -1,
    1, A, A,
    1, -A, A,
    1, -A, -A,
    1, A, -A,
    A, -A, 1,
    A, A, 1,
    -A, A, 1,
    -A, -A, 1,
};

const unsigned short pointLightIndexData[] = {
    // The six faces.
    0, 1, 2, 0, 2, 3,
    4, 5, 6, 4, 6, 7,
    8, 9, 10, 8, 10, 11,
    12, 13, 14, 12, 14, 15,
    16, 17, 18, 16, 18, 19,
    20, 21, 22, 20, 22, 23,
    // The twelve edges.
    0, 10, 9, 0, 9, 1,
    13, 2, 1, 13, 1, 14,
    23, 0, 3, 23, 3, 20,
    17, 3, 2, 17, 2, 18,
    21, 7, 6, 21, 6, 22,
    7, 16, 19, 7, 19, 4,
    5, 8, 11, 5, 11, 6,
    4, 12, 15, 4, 15, 5,
    22, 11, 10, 22, 10, 23,
    8, 15, 14, 8, 14, 9,
    12, 19, 18, 12, 18, 13,
    16, 21, 20, 16, 20, 17,
    // The eight corners.
    0, 23, 10,
    1, 9, 14,
    2, 13, 18,
    3, 17, 20,
    6, 11, 22,
    5, 15, 8,
    4, 19, 12,
    7, 21, 16,
};

/// Size of the indirection cube map's faces.
const int INDIRECTION_SIZE = 256;
/// The camera counts as inside a volume below this distance from it.
const float INSIDE_VOLUME_EPSILON = 0.000001f;
/// A point light's volume reaches this far beyond its range (the polyhedron's corners stick out of the sphere).
const float POINT_VOLUME_REACH = 1.25f;
/// The camera's near plane may cut a volume closer than this many near distances: then its back faces are drawn.
const float NEAR_CLIP_FACTOR = 2.0f;

template <size_t V, size_t I>
SharedPtr<Geometry> MakeVolume(Context* context, const float (&vertices)[V], const unsigned short (&indices)[I])
{
    SharedPtr<VertexBuffer> vertexBuffer(new VertexBuffer(context));
    vertexBuffer->SetShadowed(true);
    vertexBuffer->SetSize(V / 3, MASK_POSITION, false);
    vertexBuffer->SetData(vertices);

    SharedPtr<IndexBuffer> indexBuffer(new IndexBuffer(context));
    indexBuffer->SetShadowed(true);
    indexBuffer->SetSize(I, false, false);
    indexBuffer->SetData(indices);

    SharedPtr<Geometry> geometry(new Geometry(context));
    geometry->SetVertexBuffer(0, vertexBuffer);
    geometry->SetIndexBuffer(indexBuffer);
    geometry->SetDrawRange(TRIANGLE_LIST, 0, I, true);
    return geometry;
}

/// Stencil test off with the neutral settings.
void DisableStencil(Graphics* graphics)
{
    graphics->SetStencilTest(false, CMP_ALWAYS, OP_KEEP, OP_KEEP, OP_KEEP, 0, M_MAX_UNSIGNED, M_MAX_UNSIGNED);
}

}

void Renderer::CreateGeometries()
{
    dirLightGeometry_ = MakeVolume(context_, dirLightVertexData, dirLightIndexData);
    spotLightGeometry_ = MakeVolume(context_, spotLightVertexData, spotLightIndexData);
    pointLightGeometry_ = MakeVolume(context_, pointLightVertexData, pointLightIndexData);

    if (graphics_ && graphics_->GetShadowMapFormat())
    {
        faceSelectCubeMap_ = new TextureCube(context_);
        faceSelectCubeMap_->SetNumLevels(1);
        faceSelectCubeMap_->SetSize(1, Graphics::GetRGBAFormat());
        faceSelectCubeMap_->SetFilterMode(FILTER_NEAREST);

        indirectionCubeMap_ = new TextureCube(context_);
        indirectionCubeMap_->SetNumLevels(1);
        indirectionCubeMap_->SetSize(INDIRECTION_SIZE, Graphics::GetRGBAFormat());
        indirectionCubeMap_->SetFilterMode(FILTER_BILINEAR);
        indirectionCubeMap_->SetAddressMode(COORD_U, ADDRESS_CLAMP);
        indirectionCubeMap_->SetAddressMode(COORD_V, ADDRESS_CLAMP);
        indirectionCubeMap_->SetAddressMode(COORD_W, ADDRESS_CLAMP);

        SetIndirectionTextureData();
    }
}

void Renderer::SetIndirectionTextureData()
{
    if (!faceSelectCubeMap_ || !indirectionCubeMap_)
        return;
    std::vector<unsigned char> data(INDIRECTION_SIZE * INDIRECTION_SIZE * 4);
    for (unsigned i = 0; i < MAX_CUBEMAP_FACES; ++i)
    {
        // One texel per face naming the axis the face looks along.
        unsigned axis = i / 2;
        unsigned char select[4] = {0, 0, 0, 0};
        select[axis] = 255;
        faceSelectCubeMap_->SetData((CubeMapFace)i, 0, 0, 0, 1, 1, select);

        // Where a direction lands in the point light's 2 x 3 shadow map: face-local coordinates, the column (odd
        // faces on the right) and the row (x faces on top).
        unsigned char column = (i & 1) ? 255 : 0;
        unsigned char row = (unsigned char)(170 - axis * 255 / 3);
        for (int y = 0; y < INDIRECTION_SIZE; ++y)
        {
            unsigned char* texel = &data[(size_t)y * INDIRECTION_SIZE * 4];
            for (int x = 0; x < INDIRECTION_SIZE; ++x, texel += 4)
            {
                texel[0] = (unsigned char)x;
                texel[1] = (unsigned char)(255 - y);
                texel[2] = column;
                texel[3] = row;
            }
        }
        indirectionCubeMap_->SetData((CubeMapFace)i, 0, 0, 0, INDIRECTION_SIZE, INDIRECTION_SIZE, data.data());
    }
    faceSelectCubeMap_->ClearDataLost();
    indirectionCubeMap_->ClearDataLost();
}

Geometry* Renderer::GetLightGeometry(Light* light)
{
    if (!light)
        return nullptr;
    switch (light->GetLightType())
    {
    case LIGHT_DIRECTIONAL:
        return dirLightGeometry_;
    case LIGHT_SPOT:
        return spotLightGeometry_;
    case LIGHT_POINT:
        return pointLightGeometry_;
    default:
        return nullptr;
    }
}

Geometry* Renderer::GetQuadGeometry()
{
    return dirLightGeometry_;
}

TextureCube* Renderer::GetFaceSelectCubeMap() const
{
    return faceSelectCubeMap_;
}

TextureCube* Renderer::GetIndirectionCubeMap() const
{
    return indirectionCubeMap_;
}

void Renderer::SetCullMode(CullMode mode, Camera* camera)
{
    if (!graphics_)
        return;
    // A mirrored camera turns the winding around.
    if (camera && camera->GetFlipVertical() != camera->GetUseReflection())
    {
        if (mode == CULL_CW)
            mode = CULL_CCW;
        else if (mode == CULL_CCW)
            mode = CULL_CW;
    }
    graphics_->SetCullMode(mode);
}

void Renderer::OptimizeLightByStencil(Light* light, Camera* camera)
{
    if (!graphics_)
        return;
    LightType type = light ? light->GetLightType() : LIGHT_DIRECTIONAL;
    Geometry* geometry = light && camera ? GetLightGeometry(light) : nullptr;
    if (type == LIGHT_DIRECTIONAL || !geometry || !light->GetNode() || !camera->GetNode())
    {
        DisableStencil(graphics_);
        return;
    }

    const Matrix3x4& view = camera->GetView();
    const Matrix4& projection = camera->GetProjection();
    Vector3 cameraPos = camera->GetNode()->GetWorldPosition();
    float distance = 0.0f;
    if (type == LIGHT_POINT)
        distance = Max((cameraPos - light->GetNode()->GetWorldPosition()).Length() -
                           POINT_VOLUME_REACH * light->GetRange(),
                       0.0f);
    else
    {
        Frustum frustum = light->GetFrustum();
        for (const Plane& plane : frustum.planes_)
            distance = Max(distance, -plane.Distance(cameraPos));
    }
    if (distance < INSIDE_VOLUME_EPSILON)
    {
        DisableStencil(graphics_);
        return;
    }

    // The value wrapped after 255 lights: older marks would match again, so the buffer starts over.
    if (!lightStencilValue_)
    {
        graphics_->Clear(CLEAR_STENCIL, Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0);
        lightStencilValue_ = 1;
    }

    if (distance < NEAR_CLIP_FACTOR * camera->GetNearClip())
    {
        SetCullMode(CULL_CW, camera);
        graphics_->SetDepthTest(CMP_GREATER);
    }
    else
    {
        SetCullMode(CULL_CCW, camera);
        graphics_->SetDepthTest(CMP_LESSEQUAL);
    }

    graphics_->SetColorWrite(false);
    graphics_->SetDepthWrite(false);
    graphics_->SetStencilTest(true, CMP_ALWAYS, OP_REF, OP_KEEP, OP_KEEP, lightStencilValue_, M_MAX_UNSIGNED,
                              M_MAX_UNSIGNED);
    graphics_->SetShaders(graphics_->GetShader(VS, "Stencil"), graphics_->GetShader(PS, "Stencil"));
    graphics_->SetShaderParameter(VSP_VIEW, view);
    graphics_->SetShaderParameter(VSP_VIEWINV, camera->GetEffectiveWorldTransform());
    graphics_->SetShaderParameter(VSP_VIEWPROJ, projection * view);
    graphics_->SetShaderParameter(VSP_MODEL, light->GetVolumeTransform(camera));
    geometry->Draw(graphics_);
    graphics_->ClearTransformSources();

    graphics_->SetColorWrite(true);
    graphics_->SetStencilTest(true, CMP_EQUAL, OP_KEEP, OP_KEEP, OP_KEEP, lightStencilValue_, M_MAX_UNSIGNED,
                              M_MAX_UNSIGNED);
    ++lightStencilValue_;
}

}
