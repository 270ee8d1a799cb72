// OBJ export of drawables for the oracle script:
//
//   rudi3r_check obj-export OUT FIXTURE [zup] [righthanded] [lightmap]
//       FIXTURE "pair": a node turned, scaled and moved, holding a drawable with two triangle geometries with
//       normals (the second drawn from vertex 10 with indices 10..12) and a line list, beside a disabled drawable;
//       "uv": one geometry with both texture sets; "bad": a geometry with an index outside its vertices, one with
//       four indices (one whole triangle), one drawn beyond its buffer; "none": an empty list.
//   Prints "result 0|1" and the log's error lines.
#include "obj_cases.h"

#include "engine_setup.h"

#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Graphics/DrawableExport.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/Scene/Scene.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

/// A drawable that hands out the geometries it is given, one batch each.
class GeometryDrawable : public Drawable
{
    RUDI3R_OBJECT(GeometryDrawable, Drawable)

public:
    explicit GeometryDrawable(Context* context) : Drawable(context, DRAWABLE_GEOMETRY) {}

    void AddGeometry(Geometry* geometry)
    {
        // Shares ownership of the geometry. Callers pass the temporary pointer returned by
        // MakeGeometry, which lets go at the end of their statement, so this list is what keeps
        // the geometry alive.
        geometries_.Push(SharedPtr<Geometry>(geometry));
        SourceBatch batch;
        batch.geometry_ = geometry;
        batches_.Push(batch);
    }

protected:
    // A fixed box that follows neither the geometries nor the node, so nothing here may depend on
    // the drawable's bounds.
    void OnWorldBoundingBoxUpdate() override { worldBoundingBox_ = BoundingBox(-1.0f, 1.0f); }

private:
    Vector<SharedPtr<Geometry>> geometries_;
};

// Builds one geometry with its own vertex and index buffer. The vertex floats must be laid out in
// the order of elements, while the draw range is taken as given, even where it does not fit the
// buffers.
SharedPtr<Geometry> MakeGeometry(Context* context, const PODVector<VertexElement>& elements,
                                 const std::vector<float>& vertices, const std::vector<unsigned short>& indices,
                                 PrimitiveType type, unsigned indexStart, unsigned indexCount, unsigned vertexStart,
                                 unsigned vertexCount)
{
    SharedPtr<VertexBuffer> vb(new VertexBuffer(context));
    // A shadowed buffer keeps a copy of its data in main memory, where it can be read back.
    vb->SetShadowed(true);
    // Position and normal make 24 bytes, or 6 floats, so the 18 values of Triangle give 3
    // vertices. Position with two texture sets makes 7 floats, so 21 values also give 3.
    unsigned floatsPerVertex = VertexBuffer::GetVertexSize(elements) / sizeof(float);
    vb->SetSize((unsigned)vertices.size() / floatsPerVertex, elements);
    vb->SetData(vertices.data());
    SharedPtr<IndexBuffer> ib(new IndexBuffer(context));
    ib->SetShadowed(true);
    // False asks for 16-bit indices, which matches the unsigned short data copied in next.
    ib->SetSize((unsigned)indices.size(), false);
    ib->SetData(indices.data());
    SharedPtr<Geometry> geometry(new Geometry(context));
    geometry->SetVertexBuffer(0, vb);
    geometry->SetIndexBuffer(ib);
    // The range is set without the geometry's own checks, as a damaged model file would give it.
    geometry->SetDrawRange(type, indexStart, indexCount, vertexStart, vertexCount, false);
    return geometry;
}

// The push order fixes the layout within a vertex: position, normal, first texture set, second
// texture set. Vertex lists passed to MakeGeometry have to follow it.
PODVector<VertexElement> Elements(bool normal, bool uv, bool uv2)
{
    PODVector<VertexElement> elements;
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
    if (normal)
        elements.Push(VertexElement(TYPE_VECTOR3, SEM_NORMAL));
    if (uv)
        elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD, 0));
    if (uv2)
        elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD, 1));
    return elements;
}

/// Three vertices with position and normal: a triangle offset by base.
std::vector<float> Triangle(float base)
{
    // Base moves the triangle along x only. The three normals differ and have unit length (0.6 and
    // -0.8 give 0.36 + 0.64 = 1), so a swapped or unturned normal shows in the output.
    return {base, 0, 0, 0, 0, -1, base + 1, 0, 0, 0.6f, 0, -0.8f, base, 1, 0, 0, 1, 0};
}

// Prints error messages to standard output as they are logged, so those raised by the export come
// before the "result" line.
class ErrorLines : public Object
{
    RUDI3R_OBJECT(ErrorLines, Object)

public:
    explicit ErrorLines(Context* context) : Object(context)
    {
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(ErrorLines, Handle));
    }
    void Handle(StringHash, VariantMap& data)
    {
        // Lets through exactly the error level; warnings and lower levels are dropped.
        if (data[LogMessage::P_LEVEL].GetInt() == LOG_ERROR)
            printf("error %s\n", data[LogMessage::P_MESSAGE].GetString().CString());
    }
};

// Takes the output path from argv[2], the fixture from argv[3] and flags from argv[4] on. It
// returns 0 even when the export fails, since that outcome is reported in the "result" line.
int Export(int argc, char** argv)
{
    ToolEngine engine;
    engine.log->SetQuiet(true);
    Context* context = engine.context;
    RegisterSceneLibrary(context);
    // Has to stay alive until the export is done, because the subscription ends with the object.
    SharedPtr<ErrorLines> errors(new ErrorLines(context));
    SharedPtr<Scene> scene(new Scene(context));
    Node* node = scene->CreateChild("tri");
    // Scale applies first, then the turn, then the move: the local point (1, 0, 0) becomes (2, 0,
    // 0), turns to (0, 0, -2) and lands at (1, 2, 1).
    node->SetTransform(Vector3(1, 2, 3), Quaternion(90.0f, Vector3::UP), Vector3(2, 2, 2));
    auto* drawable = new GeometryDrawable(context);
    node->AddComponent(drawable, 0, REPLICATED);
    // Holds plain pointers; the scene's nodes own the drawables, so the scene must outlive the
    // export. The list stays empty for "none" and for any name not matched below.
    PODVector<Drawable*> drawables;

    std::string fixture = argv[3];
    if (fixture == "pair")
    {
        drawable->AddGeometry(MakeGeometry(context, Elements(true, false, false), Triangle(0), {0, 1, 2},
                                           TRIANGLE_LIST, 0, 3, 0, 3));
        std::vector<float> many;
        // Ten filler vertices take the places 0 to 9. A 99 in the exported local data would mean
        // that vertices before the draw range were used.
        for (int v = 0; v < 10; ++v)
            many.insert(many.end(), {99, 99, 99, 0, 1, 0});
        std::vector<float> tri = Triangle(5);
        many.insert(many.end(), tri.begin(), tri.end());
        // The indices count from the start of the buffer, not from vertexStart, hence 10 to 12
        // with a range that starts at 10.
        drawable->AddGeometry(MakeGeometry(context, Elements(true, false, false), many, {10, 11, 12}, TRIANGLE_LIST,
                                           0, 3, 10, 3));
        // Two line segments, 0-1 and 1-2, which hold no triangles to export.
        drawable->AddGeometry(MakeGeometry(context, Elements(true, false, false), Triangle(0), {0, 1, 1, 2},
                                           LINE_LIST, 0, 4, 0, 3));
        Node* hidden = scene->CreateChild("hidden");
        auto* off = new GeometryDrawable(context);
        hidden->AddComponent(off, 0, REPLICATED);
        off->AddGeometry(MakeGeometry(context, Elements(true, false, false), Triangle(0), {0, 1, 2}, TRIANGLE_LIST,
                                      0, 3, 0, 3));
        // The disabled drawable is still put in the list below, so it is up to the exporter to
        // deal with it.
        off->SetEnabled(false);
        drawables.Push(drawable);
        drawables.Push(off);
    }
    else if (fixture == "uv")
    {
        // Seven floats per vertex: position, first set, second set. All the texture values differ,
        // so the output shows which set was written.
        std::vector<float> vertices = {0, 0, 0, 0.1f, 0.2f, 0.7f, 0.8f, 1, 0, 0, 0.3f, 0.4f, 0.9f, 1.0f,
                                       0, 1, 0, 0.5f, 0.6f, 0.25f, 0.75f};
        drawable->AddGeometry(MakeGeometry(context, Elements(false, true, true), vertices, {0, 1, 2}, TRIANGLE_LIST,
                                           0, 3, 0, 3));
        drawables.Push(drawable);
    }
    else if (fixture == "bad")
    {
        // Index 5 points past the three vertices 0 to 2.
        drawable->AddGeometry(MakeGeometry(context, Elements(true, false, false), Triangle(0), {0, 1, 5},
                                           TRIANGLE_LIST, 0, 3, 0, 3));
        drawable->AddGeometry(MakeGeometry(context, Elements(true, false, false), Triangle(0), {0, 1, 2, 1},
                                           TRIANGLE_LIST, 0, 4, 0, 3));
        // The vertex range starts at 1 and covers 3, so it ends at 4 in a buffer of 3 vertices.
        drawable->AddGeometry(MakeGeometry(context, Elements(true, false, false), Triangle(0), {0, 1, 2},
                                           TRIANGLE_LIST, 0, 3, 1, 3));
        // The index range starts at 1 and covers 3, so it ends at 4 in a buffer of 3 indices.
        drawable->AddGeometry(MakeGeometry(context, Elements(true, false, false), Triangle(0), {0, 1, 2},
                                           TRIANGLE_LIST, 1, 3, 0, 3));
        drawables.Push(drawable);
    }

    bool zUp = false, rightHanded = false, lightmap = false;
    for (int i = 4; i < argc; ++i)
    {
        std::string flag = argv[i];
        // Each flag can only be switched on, so order and repeats do not matter, and unknown words
        // are ignored.
        zUp = zUp || flag == "zup";
        rightHanded = rightHanded || flag == "righthanded";
        lightmap = lightmap || flag == "lightmap";
    }
    // Stays open until this function returns, after the printing below, so the caller should read
    // the file only once the command has ended.
    File file(context, argv[2], FILE_WRITE);
    bool result = WriteDrawablesToOBJ(drawables, &file, zUp, rightHanded, lightmap);
    printf("result %d\n", result ? 1 : 0);
    // Printed for every fixture, so the script can work out the expected world positions from the
    // engine's own twelve matrix values.
    const Matrix3x4& m = node->GetWorldTransform();
    printf("transform");
    for (unsigned i = 0; i < 12; ++i)
        printf(" %.9g", m.Data()[i]);
    printf("\n");
    return 0;
}

}

// Reads argv[1] unconditionally, so the caller must have made sure that a command is present. An
// "obj-export" without a path and a fixture also gives -1, the same as an unknown command.
int ObjCases(int argc, char** argv)
{
    std::string command = argv[1];
    if (command == "obj-export" && argc >= 4)
        return Export(argc, argv);
    return -1;
}
