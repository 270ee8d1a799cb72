#pragma once

// The shared vocabulary of the graphics code: enumerations whose values are stored in resource files, exchanged with
// scripts and used as table indices; the vertex element record and the legacy vertex layout; clear flags, quality
// levels and limits; the names of the built-in shader parameters. Constant data only: the parameter hashes and the
// legacy element table are filled by this unit's static initialiser, before any engine object exists.

#include "Rudi3R/Math/StringHash.h"
#include "Rudi3R/Math/Vector3.h"
#include "Rudi3R/Resource/Decompress.h"

namespace Rudi3R
{

/// How a batch's vertices are placed: each kind selects its vertex shader variation and its object parameters.
enum GeometryType : unsigned
{
    GEOM_STATIC = 0,
    GEOM_SKINNED,
    GEOM_INSTANCED,
    GEOM_BILLBOARD,
    GEOM_DIRBILLBOARD,
    GEOM_TRAIL_FACE_CAMERA,
    GEOM_TRAIL_BONE,
    /// Static, drawn like GEOM_STATIC, but never gathered into an instancing group.
    GEOM_STATIC_NOINSTANCING
};

enum PrimitiveType
{
    TRIANGLE_LIST = 0,
    LINE_LIST,
    POINT_LIST,
    TRIANGLE_STRIP,
    LINE_STRIP,
    TRIANGLE_FAN
};

enum VertexElementType : unsigned
{
    TYPE_INT = 0,
    TYPE_FLOAT,
    TYPE_VECTOR2,
    TYPE_VECTOR3,
    TYPE_VECTOR4,
    TYPE_UBYTE4,
    TYPE_UBYTE4_NORM,
    MAX_VERTEX_ELEMENT_TYPES
};

enum VertexElementSemantic : unsigned
{
    SEM_POSITION = 0,
    SEM_NORMAL,
    SEM_BINORMAL,
    SEM_TANGENT,
    SEM_TEXCOORD,
    SEM_COLOR,
    SEM_BLENDWEIGHTS,
    SEM_BLENDINDICES,
    SEM_OBJECTINDEX,
    MAX_VERTEX_ELEMENT_SEMANTICS
};

/// One attribute of a vertex layout; the offset is computed by the vertex buffer from the element order.
struct VertexElement
{
    VertexElement() noexcept : type_(TYPE_VECTOR3), semantic_(SEM_POSITION), index_(0), perInstance_(false), offset_(0) {}
    VertexElement(VertexElementType type, VertexElementSemantic semantic, unsigned char index = 0,
                  bool perInstance = false) noexcept
        : type_(type), semantic_(semantic), index_(index), perInstance_(perInstance), offset_(0)
    {
    }

    /// Equal in type, semantic, index and instancing; the offset takes no part.
    bool operator==(const VertexElement& rhs) const
    {
        return type_ == rhs.type_ && semantic_ == rhs.semantic_ && index_ == rhs.index_ &&
               perInstance_ == rhs.perInstance_;
    }
    bool operator!=(const VertexElement& rhs) const { return !(*this == rhs); }

    VertexElementType type_;
    VertexElementSemantic semantic_;
    unsigned char index_;
    bool perInstance_;
    unsigned offset_;
};

/// Bytes of one element of each type.
extern const unsigned ELEMENT_TYPESIZES[];
/// The elements selected by the bits of a legacy vertex mask, bit 0 first.
static const unsigned MAX_LEGACY_VERTEX_ELEMENTS = 14;
extern const VertexElement LEGACY_VERTEXELEMENTS[];

enum VertexMask : unsigned
{
    MASK_NONE = 0x0,
    MASK_POSITION = 0x1,
    MASK_NORMAL = 0x2,
    MASK_COLOR = 0x4,
    MASK_TEXCOORD1 = 0x8,
    MASK_TEXCOORD2 = 0x10,
    MASK_CUBETEXCOORD1 = 0x20,
    MASK_CUBETEXCOORD2 = 0x40,
    MASK_TANGENT = 0x80,
    MASK_BLENDWEIGHTS = 0x100,
    MASK_BLENDINDICES = 0x200,
    MASK_INSTANCEMATRIX1 = 0x400,
    MASK_INSTANCEMATRIX2 = 0x800,
    MASK_INSTANCEMATRIX3 = 0x1000,
    MASK_OBJECTINDEX = 0x2000
};

enum BlendMode
{
    BLEND_REPLACE = 0,
    BLEND_ADD,
    BLEND_MULTIPLY,
    BLEND_ALPHA,
    BLEND_ADDALPHA,
    BLEND_PREMULALPHA,
    BLEND_INVDESTALPHA,
    BLEND_SUBTRACT,
    BLEND_SUBTRACTALPHA,
    MAX_BLENDMODES
};

enum CompareMode
{
    CMP_ALWAYS = 0,
    CMP_EQUAL,
    CMP_NOTEQUAL,
    CMP_LESS,
    CMP_LESSEQUAL,
    CMP_GREATER,
    CMP_GREATEREQUAL,
    MAX_COMPAREMODES
};

enum CullMode
{
    CULL_NONE = 0,
    CULL_CCW,
    CULL_CW,
    MAX_CULLMODES
};

enum FillMode
{
    FILL_SOLID = 0,
    FILL_WIREFRAME,
    FILL_POINT
};

enum StencilOp
{
    OP_KEEP = 0,
    OP_ZERO,
    OP_REF,
    OP_INCR,
    OP_DECR
};

enum ShaderType
{
    VS = 0,
    PS
};

enum ShaderParameterGroup
{
    SP_FRAME = 0,
    SP_CAMERA,
    SP_ZONE,
    SP_LIGHT,
    SP_MATERIAL,
    SP_OBJECT,
    SP_CUSTOM,
    MAX_SHADER_PARAMETER_GROUPS
};

enum TextureUnit
{
    TU_DIFFUSE = 0,
    TU_ALBEDOBUFFER = 0,
    TU_NORMAL = 1,
    TU_NORMALBUFFER = 1,
    TU_SPECULAR = 2,
    TU_EMISSIVE = 3,
    TU_ENVIRONMENT = 4,
    TU_VOLUMEMAP = 5,
    TU_CUSTOM1 = 6,
    TU_CUSTOM2 = 7,
    TU_LIGHTRAMP = 8,
    TU_LIGHTSHAPE = 9,
    TU_SHADOWMAP = 10,
    TU_FACESELECT = 11,
    TU_INDIRECTION = 12,
    TU_DEPTHBUFFER = 13,
    TU_LIGHTBUFFER = 14,
    TU_ZONE = 15,
    MAX_MATERIAL_TEXTURE_UNITS = 8,
    MAX_TEXTURE_UNITS = 16
};

enum TextureUsage
{
    TEXTURE_STATIC = 0,
    TEXTURE_DYNAMIC,
    TEXTURE_RENDERTARGET,
    TEXTURE_DEPTHSTENCIL
};

enum TextureFilterMode
{
    FILTER_NEAREST = 0,
    FILTER_BILINEAR,
    FILTER_TRILINEAR,
    FILTER_ANISOTROPIC,
    FILTER_DEFAULT,
    MAX_FILTERMODES
};

enum TextureAddressMode
{
    ADDRESS_WRAP = 0,
    ADDRESS_MIRROR,
    ADDRESS_CLAMP,
    ADDRESS_BORDER,
    MAX_ADDRESSMODES
};

enum TextureCoordinate
{
    COORD_U = 0,
    COORD_V,
    COORD_W,
    MAX_COORDS
};

enum RenderSurfaceUpdateMode
{
    SURFACE_MANUALUPDATE = 0,
    SURFACE_UPDATEVISIBLE,
    SURFACE_UPDATEALWAYS
};

enum CubeMapFace
{
    FACE_POSITIVE_X = 0,
    FACE_NEGATIVE_X,
    FACE_POSITIVE_Y,
    FACE_NEGATIVE_Y,
    FACE_POSITIVE_Z,
    FACE_NEGATIVE_Z,
    MAX_CUBEMAP_FACES
};

enum ShadowQuality
{
    SHADOWQUALITY_SIMPLE_16BIT = 0,
    SHADOWQUALITY_SIMPLE_24BIT,
    SHADOWQUALITY_PCF_16BIT,
    SHADOWQUALITY_PCF_24BIT,
    SHADOWQUALITY_VSM,
    SHADOWQUALITY_BLUR_VSM
};

static const unsigned CLEAR_COLOR = 0x1;
static const unsigned CLEAR_DEPTH = 0x2;
static const unsigned CLEAR_STENCIL = 0x4;

static const int QUALITY_LOW = 0;
static const int QUALITY_MEDIUM = 1;
static const int QUALITY_HIGH = 2;
static const int QUALITY_MAX = 15;

static const unsigned MAX_VERTEX_STREAMS = 4;
static const unsigned MAX_RENDERTARGETS = 4;
static const unsigned MAX_CONSTANT_BUFFERS = 2 * MAX_SHADER_PARAMETER_GROUPS;

/// (1/3, 1/3, 1/3): its dot product with a box's size averages the three extents.
extern const Vector3 DOT_SCALE;

extern const StringHash VSP_AMBIENTSTARTCOLOR;
extern const StringHash VSP_AMBIENTENDCOLOR;
extern const StringHash VSP_BILLBOARDROT;
extern const StringHash VSP_CAMERAPOS;
extern const StringHash VSP_CLIPPLANE;
extern const StringHash VSP_NEARCLIP;
extern const StringHash VSP_FARCLIP;
extern const StringHash VSP_DEPTHMODE;
extern const StringHash VSP_DELTATIME;
extern const StringHash VSP_ELAPSEDTIME;
extern const StringHash VSP_FRUSTUMSIZE;
extern const StringHash VSP_GBUFFEROFFSETS;
extern const StringHash VSP_LIGHTDIR;
extern const StringHash VSP_LIGHTPOS;
extern const StringHash VSP_NORMALOFFSETSCALE;
extern const StringHash VSP_MODEL;
extern const StringHash VSP_VIEW;
extern const StringHash VSP_VIEWINV;
extern const StringHash VSP_VIEWPROJ;
extern const StringHash VSP_UOFFSET;
extern const StringHash VSP_VOFFSET;
extern const StringHash VSP_ZONE;
extern const StringHash VSP_LIGHTMATRICES;
extern const StringHash VSP_SKINMATRICES;
extern const StringHash VSP_VERTEXLIGHTS;

extern const StringHash PSP_AMBIENTCOLOR;
extern const StringHash PSP_CAMERAPOS;
extern const StringHash PSP_DELTATIME;
extern const StringHash PSP_DEPTHRECONSTRUCT;
extern const StringHash PSP_ELAPSEDTIME;
extern const StringHash PSP_FOGCOLOR;
extern const StringHash PSP_FOGPARAMS;
extern const StringHash PSP_GBUFFERINVSIZE;
extern const StringHash PSP_LIGHTCOLOR;
extern const StringHash PSP_LIGHTDIR;
extern const StringHash PSP_LIGHTPOS;
extern const StringHash PSP_NORMALOFFSETSCALE;
extern const StringHash PSP_MATDIFFCOLOR;
extern const StringHash PSP_MATEMISSIVECOLOR;
extern const StringHash PSP_MATENVMAPCOLOR;
extern const StringHash PSP_MATSPECCOLOR;
extern const StringHash PSP_NEARCLIP;
extern const StringHash PSP_FARCLIP;
extern const StringHash PSP_SHADOWCUBEADJUST;
extern const StringHash PSP_SHADOWDEPTHFADE;
extern const StringHash PSP_SHADOWINTENSITY;
extern const StringHash PSP_SHADOWMAPINVSIZE;
extern const StringHash PSP_SHADOWSPLITS;
extern const StringHash PSP_LIGHTMATRICES;
extern const StringHash PSP_VSMSHADOWPARAMS;
extern const StringHash PSP_ROUGHNESS;
extern const StringHash PSP_METALLIC;
extern const StringHash PSP_FRAMEUP;
extern const StringHash PSP_FRAMERIGHT;
extern const StringHash PSP_FRAMESIZEINVSIZE;
extern const StringHash PSP_FRAMEASPECTRATIO;

}
