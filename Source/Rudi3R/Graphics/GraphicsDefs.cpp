/*
 * Defines the constant tables and hashed shader parameter names that the header declares extern.
 * Both vertex tables are read by position, the sizes by VertexElementType and the legacy elements
 * by bit number in a VertexMask, so their order must change together with those enumerations. The
 * header has to be included here: a namespace-scope const without an earlier extern declaration
 * has internal linkage, and other units could not link to it.
 */
#include "Rudi3R/Graphics/GraphicsDefs.h"

namespace Rudi3R
{

// Indexed by VertexElementType: TYPE_VECTOR3 has the value 3 and finds 12 bytes, given a 4-byte
// float. The two byte types pack four components into 4 bytes.
const unsigned ELEMENT_TYPESIZES[] = {
    sizeof(int), sizeof(float), 2 * sizeof(float), 3 * sizeof(float), 4 * sizeof(float), 4, 4,
};
// Catches a missing or surplus entry, but not two entries in the wrong order.
static_assert(sizeof(ELEMENT_TYPESIZES) / sizeof(ELEMENT_TYPESIZES[0]) == MAX_VERTEX_ELEMENT_TYPES,
              "one size per element type");

// Entry n belongs to mask bit 1 << n: MASK_TANGENT is 0x80, bit 7, and entry 7 is the tangent.
// Entries 3 and 5 share semantic and index and differ only in type, as do 4 and 6. Entries 10 to
// 12 carry the instance matrix and are the only per-instance ones.
const VertexElement LEGACY_VERTEXELEMENTS[] = {
    VertexElement(TYPE_VECTOR3, SEM_POSITION, 0, false),
    VertexElement(TYPE_VECTOR3, SEM_NORMAL, 0, false),
    VertexElement(TYPE_UBYTE4_NORM, SEM_COLOR, 0, false),
    VertexElement(TYPE_VECTOR2, SEM_TEXCOORD, 0, false),
    VertexElement(TYPE_VECTOR2, SEM_TEXCOORD, 1, false),
    VertexElement(TYPE_VECTOR3, SEM_TEXCOORD, 0, false),
    VertexElement(TYPE_VECTOR3, SEM_TEXCOORD, 1, false),
    VertexElement(TYPE_VECTOR4, SEM_TANGENT, 0, false),
    VertexElement(TYPE_VECTOR4, SEM_BLENDWEIGHTS, 0, false),
    VertexElement(TYPE_UBYTE4, SEM_BLENDINDICES, 0, false),
    VertexElement(TYPE_VECTOR4, SEM_TEXCOORD, 4, true),
    VertexElement(TYPE_VECTOR4, SEM_TEXCOORD, 5, true),
    VertexElement(TYPE_VECTOR4, SEM_TEXCOORD, 6, true),
    VertexElement(TYPE_INT, SEM_OBJECTINDEX, 0, false),
};
static_assert(sizeof(LEGACY_VERTEXELEMENTS) / sizeof(LEGACY_VERTEXELEMENTS[0]) == MAX_LEGACY_VERTEX_ELEMENTS,
              "one element per mask bit");

// A size of (3, 6, 9) gives 1 + 2 + 3 = 6.
const Vector3 DOT_SCALE(1 / 3.0f, 1 / 3.0f, 1 / 3.0f);

const StringHash VSP_AMBIENTSTARTCOLOR("AmbientStartColor");
const StringHash VSP_AMBIENTENDCOLOR("AmbientEndColor");
const StringHash VSP_BILLBOARDROT("BillboardRot");
const StringHash VSP_CAMERAPOS("CameraPos");
const StringHash VSP_CLIPPLANE("ClipPlane");
const StringHash VSP_NEARCLIP("NearClip");
const StringHash VSP_FARCLIP("FarClip");
const StringHash VSP_DEPTHMODE("DepthMode");
const StringHash VSP_DELTATIME("DeltaTime");
const StringHash VSP_ELAPSEDTIME("ElapsedTime");
const StringHash VSP_FRUSTUMSIZE("FrustumSize");
const StringHash VSP_GBUFFEROFFSETS("GBufferOffsets");
const StringHash VSP_LIGHTDIR("LightDir");
const StringHash VSP_LIGHTPOS("LightPos");
const StringHash VSP_NORMALOFFSETSCALE("NormalOffsetScale");
const StringHash VSP_MODEL("Model");
const StringHash VSP_VIEW("View");
const StringHash VSP_VIEWINV("ViewInv");
const StringHash VSP_VIEWPROJ("ViewProj");
const StringHash VSP_UOFFSET("UOffset");
const StringHash VSP_VOFFSET("VOffset");
const StringHash VSP_ZONE("Zone");
const StringHash VSP_LIGHTMATRICES("LightMatrices");
const StringHash VSP_SKINMATRICES("SkinMatrices");
const StringHash VSP_VERTEXLIGHTS("VertexLights");

// Where a vertex shader constant has the same suffix, such as CAMERAPOS, the text hashed here ends
// in PS, which keeps the two names distinct.
const StringHash PSP_AMBIENTCOLOR("AmbientColor");
const StringHash PSP_CAMERAPOS("CameraPosPS");
const StringHash PSP_DELTATIME("DeltaTimePS");
const StringHash PSP_DEPTHRECONSTRUCT("DepthReconstruct");
const StringHash PSP_ELAPSEDTIME("ElapsedTimePS");
const StringHash PSP_FOGCOLOR("FogColor");
const StringHash PSP_FOGPARAMS("FogParams");
const StringHash PSP_GBUFFERINVSIZE("GBufferInvSize");
const StringHash PSP_LIGHTCOLOR("LightColor");
const StringHash PSP_LIGHTDIR("LightDirPS");
const StringHash PSP_LIGHTPOS("LightPosPS");
const StringHash PSP_NORMALOFFSETSCALE("NormalOffsetScalePS");
const StringHash PSP_MATDIFFCOLOR("MatDiffColor");
const StringHash PSP_MATEMISSIVECOLOR("MatEmissiveColor");
const StringHash PSP_MATENVMAPCOLOR("MatEnvMapColor");
const StringHash PSP_MATSPECCOLOR("MatSpecColor");
const StringHash PSP_NEARCLIP("NearClipPS");
const StringHash PSP_FARCLIP("FarClipPS");
const StringHash PSP_SHADOWCUBEADJUST("ShadowCubeAdjust");
const StringHash PSP_SHADOWDEPTHFADE("ShadowDepthFade");
const StringHash PSP_SHADOWINTENSITY("ShadowIntensity");
const StringHash PSP_SHADOWMAPINVSIZE("ShadowMapInvSize");
const StringHash PSP_SHADOWSPLITS("ShadowSplits");
const StringHash PSP_LIGHTMATRICES("LightMatricesPS");
const StringHash PSP_VSMSHADOWPARAMS("VSMShadowParams");
const StringHash PSP_ROUGHNESS("Roughness");
const StringHash PSP_METALLIC("Metallic");
const StringHash PSP_FRAMEUP("FrameUpPS");
const StringHash PSP_FRAMERIGHT("FrameRightPS");
const StringHash PSP_FRAMESIZEINVSIZE("FrameSizeInvSizePS");
const StringHash PSP_FRAMEASPECTRATIO("FrameAspectRatio");

}
