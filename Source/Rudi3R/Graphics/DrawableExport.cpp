/*
 * Turns drawables into OBJ text. The export loop takes each enabled drawable's batches at LOD
 * level 0 and passes triangle lists on to be checked and then written as vertex, normal, texture
 * coordinate and face lines. One set of running bases is shared by the whole export, because OBJ
 * numbers its lines across the file, so a geometry's faces must be written before the bases move
 * past it. A single writer carries any failed line through to the final result. A rejected
 * geometry is left out and the loop goes on with the next.
 */
#include "Rudi3R/Graphics/DrawableExport.h"

#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Scene/Node.h"

#include <cmath>
#include <cstring>

namespace Rudi3R
{

namespace
{

/// The running 1-based OBJ indices of the next position, texture coordinate and normal line.
struct ObjBases
{
    // Each kind counts on its own, since a geometry without normals or texture coordinates adds no
    // lines of that kind. After a first geometry of 4 vertices with normals only, the bases are
    // position 5, texCoord 1 and normal 5.
    unsigned position = 1;
    unsigned texCoord = 1;
    unsigned normal = 1;
};

/// The lines go through one writer, which remembers whether the file refused any.
struct ObjWriter
{
    File* file;
    bool ok = true;

    // WriteLine stands before the && so that it still runs after an earlier failure; once false,
    // ok stays false.
    void Line(const String& text) { ok = file->WriteLine(text) && ok; }
};

/// The geometry's draw range with bounds its buffers vouch for.
struct GeometryData
{
    // Borrowed from the geometry, not owned: nothing here frees or changes these bytes.
    const unsigned char* vertexData = nullptr;
    unsigned vertexSize = 0;
    const unsigned char* indexData = nullptr;
    unsigned indexSize = 0;
    const PODVector<VertexElement>* elements = nullptr;
};

Vector3 ReadVector3(const unsigned char* at)
{
    // Copied rather than cast, since a byte address inside a vertex need not be aligned for float.
    float v[3];
    memcpy(v, at, sizeof v);
    return Vector3(v[0], v[1], v[2]);
}

Vector2 ReadVector2(const unsigned char* at)
{
    float v[2];
    memcpy(v, at, sizeof v);
    return Vector2(v[0], v[1]);
}

unsigned ReadIndex(const unsigned char* indexData, unsigned indexSize, unsigned index)
{
    // index counts indices, not bytes. Every size other than 2 bytes is read as 4, so
    // RangeInsideBuffers must have turned away other sizes first.
    if (indexSize == sizeof(unsigned short))
    {
        unsigned short value;
        memcpy(&value, indexData + index * sizeof value, sizeof value);
        return value;
    }
    unsigned value;
    memcpy(&value, indexData + index * sizeof value, sizeof value);
    return value;
}

Vector3 ToExportAxes(Vector3 v, bool asZUp, bool asRightHanded)
{
    // The order matters for the signs: with both options (1, 2, 3) becomes (-1, 2, 3) and then
    // (-1, 3, 2). Swapping first would need the same negation on X still, so positions and normals
    // must both come through here to stay in agreement.
    if (asRightHanded)
        v.x_ = -v.x_;
    if (asZUp)
    {
        float y = v.y_;
        v.y_ = v.z_;
        v.z_ = y;
    }
    return v;
}

/// What the geometry's element list offers the export.
struct VertexLayout
{
    // An offset means something only while its has flag is true; the position has no flag because
    // the caller checks for it beforehand.
    unsigned positionOffset;
    bool hasNormals;
    unsigned normalOffset;
    bool hasTexCoords;
    unsigned texCoordOffset;
};

VertexLayout GetLayout(const PODVector<VertexElement>& elements, bool writeLightmapUV)
{
    VertexLayout layout;
    layout.positionOffset = VertexBuffer::GetElementOffset(elements, TYPE_VECTOR3, SEM_POSITION);
    layout.hasNormals = VertexBuffer::HasElement(elements, TYPE_VECTOR3, SEM_NORMAL);
    layout.normalOffset = VertexBuffer::GetElementOffset(elements, TYPE_VECTOR3, SEM_NORMAL);
    bool firstUV = VertexBuffer::HasElement(elements, TYPE_VECTOR2, SEM_TEXCOORD, 0);
    bool secondUV = VertexBuffer::HasElement(elements, TYPE_VECTOR2, SEM_TEXCOORD, 1);
    // The second set is taken only when it is both present and asked for; otherwise set 0 is used.
    // A geometry with only the second set exports no texture coordinates unless writeLightmapUV is
    // on.
    unsigned char set = secondUV && writeLightmapUV ? 1 : 0;
    layout.hasTexCoords = firstUV || (secondUV && writeLightmapUV);
    layout.texCoordOffset = VertexBuffer::GetElementOffset(elements, TYPE_VECTOR2, SEM_TEXCOORD, set);
    return layout;
}

/// Whether the draw range lies inside what the buffers hold; a range read from a model file is not trusted.
bool RangeInsideBuffers(const Geometry& geometry, const GeometryData& data, const VertexLayout& layout)
{
    // Widened before adding, because a 32-bit sum could wrap: a start of 4294967295 plus a count
    // of 2 would give 1 and pass the test.
    unsigned long long vertexEnd = (unsigned long long)geometry.GetVertexStart() + geometry.GetVertexCount();
    unsigned long long indexEnd = (unsigned long long)geometry.GetIndexStart() + geometry.GetIndexCount();
    VertexBuffer* vertexBuffer = geometry.GetVertexBuffer(0);
    IndexBuffer* indexBuffer = geometry.GetIndexBuffer();
    if (vertexBuffer && vertexEnd > vertexBuffer->GetVertexCount())
        return false;
    if (indexBuffer && indexEnd > indexBuffer->GetIndexCount())
        return false;
    if (data.indexData && data.indexSize != sizeof(unsigned short) && data.indexSize != sizeof(unsigned))
        return false;
    // The end of the furthest element that will be read from a vertex. Absent elements count as 0,
    // so their offsets play no part. With the position at 0, the normal at 12 and the texture
    // coordinate at 24, last is 32 and the vertex must have at least 32 bytes.
    unsigned last = Max(layout.positionOffset + 12, layout.hasNormals ? layout.normalOffset + 12 : 0u);
    last = Max(last, layout.hasTexCoords ? layout.texCoordOffset + 8 : 0u);
    return last <= data.vertexSize;
}

String GeometryLabel(Drawable* drawable, unsigned batch)
{
    Node* node = drawable->GetNode();
    String nodeName = node && !node->GetName().Empty() ? node->GetName() : String("Node");
    return ToString("%s (%u) %s (%u) Geometry %u", nodeName.CString(), node ? node->GetID() : 0,
                    drawable->GetTypeName().CString(), drawable->GetID(), batch);
}

String ObjectName(Drawable* drawable, unsigned batch)
{
    Node* node = drawable->GetNode();
    String nodeName = node && !node->GetName().Empty() ? node->GetName() : String("Node");
    return ToString("%s_%u_%s_%u_Geo_%u", nodeName.CString(), node ? node->GetID() : 0,
                    drawable->GetTypeName().CString(), drawable->GetID(), batch);
}

String Reference(unsigned i, const ObjBases& bases, const VertexLayout& layout)
{
    // i is zero-based within the geometry. The double slash keeps the empty texture coordinate
    // field, without which a normal would be read as a texture coordinate: i = 2 with both bases
    // at 5 gives "7//7".
    if (layout.hasNormals && layout.hasTexCoords)
        return ToString("%u/%u/%u", i + bases.position, i + bases.texCoord, i + bases.normal);
    if (layout.hasNormals)
        return ToString("%u//%u", i + bases.position, i + bases.normal);
    if (layout.hasTexCoords)
        return ToString("%u/%u", i + bases.position, i + bases.texCoord);
    return ToString("%u", i + bases.position);
}

/// Writes one geometry; false (with an error line) when it had to be skipped.
void WriteGeometry(ObjWriter& out, Drawable* drawable, unsigned batch, Geometry& geometry, const Matrix3x4& transform,
                   const Matrix3x4& inverse, ObjBases& bases, bool asZUp, bool asRightHanded, bool writeLightmapUV)
{
    // Every check that can reject the geometry comes before its first line is written, so a
    // skipped one leaves neither stray lines nor moved bases.
    GeometryData data;
    geometry.GetRawData(data.vertexData, data.vertexSize, data.indexData, data.indexSize, data.elements);
    // No CPU-side vertices to read: skipped without an error line.
    if (!data.vertexData || !data.elements)
        return;
    if (!VertexBuffer::HasElement(*data.elements, TYPE_VECTOR3, SEM_POSITION))
    {
        RUDI3R_LOGERROR(GeometryLabel(drawable, batch) + " contains does not have Vector3 type positions in vertex data");
        return;
    }
    if (!data.vertexSize)
        return;
    // Without index data (custom geometry) the draw range's vertices form the triangles in order.
    if (!data.indexData || !data.indexSize)
        data.indexData = nullptr;

    VertexLayout layout = GetLayout(*data.elements, writeLightmapUV);
    if (!RangeInsideBuffers(geometry, data, layout))
    {
        RUDI3R_LOGERROR(GeometryLabel(drawable, batch) + " has a draw range outside its vertex or index data");
        return;
    }

    unsigned vertexStart = geometry.GetVertexStart();
    unsigned vertexCount = geometry.GetVertexCount();
    bool indexed = data.indexData != nullptr;
    unsigned indexStart = indexed ? geometry.GetIndexStart() : 0;
    // Whole triangles only: a trailing partial one would read past the range.
    unsigned indexEnd = indexStart + (indexed ? geometry.GetIndexCount() : vertexCount) / 3 * 3;
    // Gives the vertex number of a corner, counted from the start of the vertex buffer in both
    // cases, so the code below need not care whether the geometry is indexed.
    auto cornerIndex = [&](unsigned i) {
        return indexed ? ReadIndex(data.indexData, data.indexSize, i) : vertexStart + i;
    };

    // The faces are numbered relative to the smallest index used. With no whole triangle the loop
    // leaves these start values, whose difference would wrap to 1, hence the test for a non-empty
    // range below.
    unsigned smallest = M_MAX_UNSIGNED;
    unsigned largest = 0;
    for (unsigned i = indexStart; i < indexEnd; ++i)
    {
        unsigned value = cornerIndex(i);
        smallest = Min(smallest, value);
        largest = Max(largest, value);
    }
    // A face must refer to lines of its own geometry.
    if (indexEnd > indexStart && largest - smallest >= vertexCount)
    {
        // With 4 vertices, indices 100 to 103 differ by 3 and pass, while 100 to 104 differ by 4
        // and would point past this geometry's lines.
        RUDI3R_LOGERROR(GeometryLabel(drawable, batch) + " has indices outside its vertex range");
        return;
    }

    out.Line("o " + ObjectName(drawable, batch));
    const unsigned char* vertices = data.vertexData + (size_t)vertexStart * data.vertexSize;
    for (unsigned v = 0; v < vertexCount; ++v)
    {
        Vector3 position = transform * ReadVector3(vertices + (size_t)v * data.vertexSize + layout.positionOffset);
        out.Line("v " + ToExportAxes(position, asZUp, asRightHanded).ToString());
    }
    if (layout.hasNormals)
    {
        for (unsigned v = 0; v < vertexCount; ++v)
        {
            Vector3 n = ReadVector3(vertices + (size_t)v * data.vertexSize + layout.normalOffset);
            // Multiplies by the transpose of the inverse, which keeps normals perpendicular under
            // uneven scale. With X scaled by 2, the tangent (1, -1, 0) becomes (2, -1, 0) and the
            // normal direction (1, 1, 0) becomes (0.5, 1, 0); their dot product is still 0.
            Vector3 t(inverse.m00_ * n.x_ + inverse.m10_ * n.y_ + inverse.m20_ * n.z_,
                      inverse.m01_ * n.x_ + inverse.m11_ * n.y_ + inverse.m21_ * n.z_,
                      inverse.m02_ * n.x_ + inverse.m12_ * n.y_ + inverse.m22_ * n.z_);
            float lengthSquared = t.LengthSquared();
            // A zero normal has no direction to restore and is written as it is; one already near
            // unit length is not rescaled.
            if (lengthSquared > 0.0f && std::fabs(lengthSquared - 1.0f) > 0.00000011920929f)
                t.Normalize();
            out.Line("vn " + ToExportAxes(t, asZUp, asRightHanded).ToString());
        }
    }
    if (layout.hasTexCoords)
    {
        for (unsigned v = 0; v < vertexCount; ++v)
            out.Line("vt " + ReadVector2(vertices + (size_t)v * data.vertexSize + layout.texCoordOffset).ToString());
    }

    for (unsigned i = indexStart; i < indexEnd; i += 3)
    {
        String face = "f";
        // Subtracting smallest gives the zero-based number that Reference expects.
        for (unsigned corner = 0; corner < 3; ++corner)
            face += " " + Reference(cornerIndex(i + corner) - smallest, bases, layout);
        out.Line(face);
    }

    // Moves by the vertex lines written, not by the vertices the faces use, and only after the
    // faces have been numbered with the old values.
    bases.position += vertexCount;
    if (layout.hasNormals)
        bases.normal += vertexCount;
    if (layout.hasTexCoords)
        bases.texCoord += vertexCount;
}

}

bool WriteDrawablesToOBJ(PODVector<Drawable*> drawables, File* outputFile, bool asZUp, bool asRightHanded,
                         bool writeLightmapUV)
{
    if (!outputFile)
        return false;
    ObjWriter out{outputFile};
    out.Line("# OBJ file exported from Rudi3R");

    bool anyGeometry = false;
    ObjBases bases;
    for (Drawable* drawable : drawables)
    {
        if (!drawable || !drawable->IsEnabledEffective())
            continue;
        Node* node = drawable->GetNode();
        const Matrix3x4& transform = node->GetWorldTransform();
        // Worked out once per drawable, as all its batches share the node's transform; only the
        // normals need it.
        Matrix3x4 inverse = transform.Inverse();

        unsigned numBatches = drawable->GetBatches().Size();
        for (unsigned batch = 0; batch < numBatches; ++batch)
        {
            Geometry* geometry = drawable->GetLodGeometry(batch, 0);
            if (!geometry)
                continue;
            if (geometry->GetPrimitiveType() != TRIANGLE_LIST)
            {
                RUDI3R_LOGERROR(ToString("%s contains an unsupported geometry type %u",
                                         GeometryLabel(drawable, batch).CString(),
                                         (unsigned)geometry->GetPrimitiveType()));
                continue;
            }
            // Set before the geometry's data is checked, so a true result does not promise that an
            // object was written.
            anyGeometry = true;
            WriteGeometry(out, drawable, batch, *geometry, transform, inverse, bases, asZUp, asRightHanded,
                          writeLightmapUV);
        }
    }

    // Buffered lines reach the file only now; a full disk shows here.
    out.ok = outputFile->Flush() && out.ok;
    if (!out.ok)
        RUDI3R_LOGERROR("Could not write the OBJ file " + outputFile->GetName());
    return anyGeometry && out.ok;
}

}
