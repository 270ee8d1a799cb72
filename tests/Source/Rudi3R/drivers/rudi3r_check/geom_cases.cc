// The geometry cases of rudi3r_check: one case per input line, "KIND numbers...", answered by one line "KIND
// numbers..." computed by the engine's polyhedra, rays and splines. A miss prints as inf.
//
//   clipplanes BOX(6) then planes (nx ny nz d)...   Polyhedron(box) clipped by each plane in turn
//   clipfrustum BOX(6) FRUSTUM(17)                  Polyhedron(box) clipped by the frustum
//   clipbox FRUSTUM(17) BOX(6)                      Polyhedron(frustum) clipped by the box
//     answer: face count, then per face its vertex count and vertices; then the bounding box of the result
//   tri O D A B C              distance, normal (3), barycentric weights (3) (zeros on a miss)
//   box O D MIN MAX            distance        sphere O D CENTER RADIUS   distance
//   plane O D NORMAL POINT     distance        frustum O D SOLID FRUSTUM(17)   distance
//   closest O1 D1 O2 D2        the point on the first ray's line nearest to the second's
//   mesh O D INDEXSIZE N (x y z u v)*N [M indices]   INDEXSIZE 0: no indices; else 2 or 4 byte indices.
//     answer: distance, normal (3), uv (2), inside (0/1)
//   spline MODE TYPE T knot components...   TYPE float double vector2 vector3 vector4 color; answer the value
// FRUSTUM(17) is fov aspect zoom near far and a 3x4 transform row by row.
#include "geom_cases.h"

#include "Rudi3R/Core/Spline.h"
#include "Rudi3R/Math/Frustum.h"
#include "Rudi3R/Math/Polyhedron.h"
#include "Rudi3R/Math/Ray.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// Hands out one input line's numbers in order, with at marking the next unread one. F, D and V3 do
// no range check, so a caller must first ask Has for the whole count it is about to read.
struct Numbers
{
    std::vector<double> values;
    size_t at = 0;
    bool Has(size_t count) const { return at + count <= values.size(); }
    float F() { return (float)values[at++]; }
    double D() { return values[at++]; }
    Vector3 V3()
    {
        // x and y are read in separate declarators because the order in which call arguments are
        // evaluated is not fixed; three F() calls inside the constructor could swap the
        // components.
        float x = F(), y = F();
        return Vector3(x, y, F());
    }
};

// Appends a space and the value. Nine significant digits are enough to give back the same float
// and seventeen the same double, so wide is for values that were computed as doubles.
void Out(std::string& line, double value, bool wide = false)
{
    char text[40];
    snprintf(text, sizeof text, wide ? " %.17g" : " %.9g", value);
    line += text;
}

void Out(std::string& line, const Vector3& v)
{
    Out(line, v.x_);
    Out(line, v.y_);
    Out(line, v.z_);
}

bool ReadBox(Numbers& in, BoundingBox& box)
{
    if (!in.Has(6))
        return false;
    // The minimum goes into a local first so that it surely takes the first three numbers; the
    // same pattern serves the origin in ReadRay.
    Vector3 min = in.V3();
    box = BoundingBox(min, in.V3());
    return true;
}

// Consumes 17 numbers, five lens values and then 12 matrix values, or none at all when fewer are
// left.
bool ReadFrustum(Numbers& in, Frustum& frustum)
{
    if (!in.Has(17))
        return false;
    float fov = in.F(), aspect = in.F(), zoom = in.F(), nearZ = in.F(), farZ = in.F();
    float m[12];
    for (float& value : m)
        value = in.F();
    frustum.Define(fov, aspect, zoom, nearZ, farZ, Matrix3x4(m));
    return true;
}

bool ReadRay(Numbers& in, Ray& ray)
{
    if (!in.Has(6))
        return false;
    Vector3 origin = in.V3();
    ray = Ray(origin, in.V3());
    return true;
}

// Each list is preceded by its length so that the flat line can be parsed again. A result of one
// triangle gives 1, 3, nine coordinates and six bounds, 19 numbers in all. With no faces, the
// count 0 is still followed by the bounds.
void OutFaces(std::string& line, const Polyhedron& poly)
{
    Out(line, poly.faces_.Size());
    for (unsigned i = 0; i < poly.faces_.Size(); ++i)
    {
        Out(line, poly.faces_[i].Size());
        for (unsigned j = 0; j < poly.faces_[i].Size(); ++j)
            Out(line, poly.faces_[i][j]);
    }
    BoundingBox bounds(poly);
    Out(line, bounds.min_);
    Out(line, bounds.max_);
}

bool Clip(const std::string& kind, Numbers& in, std::string& line)
{
    Polyhedron poly;
    BoundingBox box;
    Frustum frustum;
    if (kind == "clipplanes")
    {
        // ReadBox runs first, so the remainder counts only plane numbers. A line of 14 numbers is
        // a box and two planes; 15 leaves 9, which is no multiple of 4, and is rejected. Six
        // numbers alone are accepted and answer with the unclipped box.
        if (!ReadBox(in, box) || (in.values.size() - in.at) % 4 != 0)
            return false;
        poly.Define(box);
        while (in.Has(4))
        {
            Vector3 normal = in.V3();
            poly.Clip(Plane(Vector4(normal, in.F())));
        }
    }
    else if (kind == "clipfrustum")
    {
        // The order of the two reads is the order of the operands on the input line; clipbox has
        // them the other way round.
        if (!ReadBox(in, box) || !ReadFrustum(in, frustum))
            return false;
        poly.Define(box);
        poly.Clip(frustum);
    }
    else
    {
        if (!ReadFrustum(in, frustum) || !ReadBox(in, box))
            return false;
        poly.Define(frustum);
        poly.Clip(box);
    }
    OutFaces(line, poly);
    return true;
}

bool Mesh(Numbers& in, const Ray& ray, std::string& line)
{
    if (!in.Has(2))
        return false;
    unsigned indexSize = (unsigned)in.D();
    unsigned count = (unsigned)in.D();
    // The count is widened before multiplying, so that where size_t has 64 bits a huge vertex
    // count fails this check instead of wrapping to a small product.
    if (!in.Has((size_t)count * 5))
        return false;
    std::vector<float> vertices;
    for (unsigned i = 0; i < count * 5; ++i)
        vertices.push_back(in.F());
    std::vector<uint16_t> shortIndices;
    std::vector<uint32_t> longIndices;
    unsigned indexCount = 0;
    if (indexSize)
    {
        if (!in.Has(1))
            return false;
        indexCount = (unsigned)in.D();
        if (!in.Has(indexCount))
            return false;
        for (unsigned i = 0; i < indexCount; ++i)
        {
            unsigned index = (unsigned)in.D();
            // An index must name one of the vertices read above, otherwise the ray test would look
            // beyond the end of the vertex array. With 4 vertices, 3 is the last index accepted.
            if (index >= count)
                return false;
            // Both widths are filled here, and the index size picks one array further down.
            shortIndices.push_back((uint16_t)index);
            longIndices.push_back(index);
        }
    }
    // A vertex is five packed floats, 20 bytes. The uv pair follows x, y and z, hence the offset
    // of three floats, 12 bytes, given to HitDistance.
    const unsigned stride = 5 * sizeof(float);
    Vector3 normal;
    // Starts at a known value, so the two numbers printed are defined even if the call leaves them
    // untouched.
    Vector2 uv(-1.0f, -1.0f);
    float distance;
    bool inside;
    if (!indexSize)
    {
        distance = ray.HitDistance(vertices.data(), stride, 0, count, &normal, &uv, 3 * sizeof(float));
        inside = ray.InsideGeometry(vertices.data(), stride, 0, count);
    }
    else
    {
        const void* indices = indexSize == 2 ? (const void*)shortIndices.data() : (const void*)longIndices.data();
        distance = ray.HitDistance(vertices.data(), stride, indices, indexSize, 0, indexCount, &normal, &uv,
                                   3 * sizeof(float));
        inside = ray.InsideGeometry(vertices.data(), stride, indices, indexSize, 0, indexCount);
    }
    Out(line, distance);
    Out(line, normal);
    Out(line, uv.x_);
    Out(line, uv.y_);
    Out(line, inside ? 1 : 0);
    return true;
}

// Reads the ray, then picks the case by kind and by whether enough numbers are left. A known kind
// with too few falls through to the final else and fails. Since the counts are checked in the
// conditions, the results of the nested reads can be ignored.
bool RayCase(const std::string& kind, Numbers& in, std::string& line)
{
    Ray ray;
    if (!ReadRay(in, ray))
        return false;
    if (kind == "tri" && in.Has(9))
    {
        Vector3 a = in.V3(), b = in.V3(), c = in.V3();
        Vector3 normal, bary;
        Out(line, ray.HitDistance(a, b, c, &normal, &bary));
        Out(line, normal);
        Out(line, bary);
    }
    else if (kind == "box" && in.Has(6))
    {
        BoundingBox box;
        ReadBox(in, box);
        Out(line, ray.HitDistance(box));
    }
    else if (kind == "sphere" && in.Has(4))
    {
        Vector3 center = in.V3();
        Out(line, ray.HitDistance(Sphere(center, in.F())));
    }
    else if (kind == "plane" && in.Has(6))
    {
        Vector3 normal = in.V3();
        Out(line, ray.HitDistance(Plane(normal, in.V3())));
    }
    else if (kind == "frustum" && in.Has(18))
    {
        // Has(18) above covers this flag and the 17 frustum numbers.
        bool solid = in.D() != 0.0;
        Frustum frustum;
        ReadFrustum(in, frustum);
        Out(line, ray.HitDistance(frustum, solid));
    }
    else if (kind == "closest" && in.Has(6))
    {
        Ray other;
        ReadRay(in, other);
        Out(line, ray.ClosestPoint(other));
    }
    else if (kind == "mesh")
        return Mesh(in, ray, line);
    else
        return false;
    // Leftover numbers make the case fail: tri needs exactly 15, six for the ray and nine for the
    // corners.
    return in.at == in.values.size();
}

// Ties a type word of the input to its variant type and to how many numbers make up one knot.
struct KnotType
{
    const char* name;
    VariantType type;
    unsigned components;
};

const KnotType knotTypes[] = {
    {"float", VAR_FLOAT, 1}, {"double", VAR_DOUBLE, 1}, {"vector2", VAR_VECTOR2, 2},
    {"vector3", VAR_VECTOR3, 3}, {"vector4", VAR_VECTOR4, 4}, {"color", VAR_COLOR, 4},
};

// Expects at least as many numbers at c as the type has components. Only the double case keeps
// full precision; the default serves color, the one type in knotTypes without its own label.
Variant MakeKnot(VariantType type, const double* c)
{
    switch (type)
    {
    case VAR_FLOAT: return Variant((float)c[0]);
    case VAR_DOUBLE: return Variant(c[0]);
    case VAR_VECTOR2: return Variant(Vector2((float)c[0], (float)c[1]));
    case VAR_VECTOR3: return Variant(Vector3((float)c[0], (float)c[1], (float)c[2]));
    case VAR_VECTOR4: return Variant(Vector4((float)c[0], (float)c[1], (float)c[2], (float)c[3]));
    default: return Variant(Color((float)c[0], (float)c[1], (float)c[2], (float)c[3]));
    }
}

// Takes the word stream itself instead of Numbers, because the type name stands among the numbers.
bool SplineCase(std::istringstream& words, std::string& line)
{
    int mode;
    std::string typeName, tText;
    if (!(words >> mode >> typeName >> tText))
        return false;
    const KnotType* type = nullptr;
    for (const KnotType& k : knotTypes)
    {
        if (typeName == k.name)
            type = &k;
    }
    if (!type)
        return false;
    std::vector<double> values;
    std::string number;
    // Words are extracted as text and converted by strtod, which also understands inf and nan.
    while (words >> number)
        values.push_back(strtod(number.c_str(), nullptr));
    // Seven numbers for vector3 leave a remainder of 1 and are rejected. No numbers at all pass,
    // giving a spline without knots.
    if (values.size() % type->components)
        return false;
    Spline spline((InterpolationMode)mode);
    for (size_t i = 0; i < values.size(); i += type->components)
        spline.AddKnot(MakeKnot(type->type, &values[i]));
    Variant point = spline.GetPoint(strtof(tText.c_str(), nullptr));
    // The name and the switch below follow the type of the returned point, not the requested one,
    // so the answer shows what the engine really produced. A type without a case prints its name
    // only.
    line += " " + std::string(point.GetTypeName().CString());
    switch (point.GetType())
    {
    case VAR_FLOAT: Out(line, point.GetFloat()); break;
    case VAR_DOUBLE: Out(line, point.GetDouble(), true); break;
    case VAR_VECTOR2: Out(line, point.GetVector2().x_), Out(line, point.GetVector2().y_); break;
    case VAR_VECTOR3: Out(line, point.GetVector3()); break;
    case VAR_VECTOR4:
        for (unsigned i = 0; i < 4; ++i)
            Out(line, point.GetVector4().Data()[i]);
        break;
    case VAR_COLOR:
        for (unsigned i = 0; i < 4; ++i)
            Out(line, point.GetColor().Data()[i]);
        break;
    default: break;
    }
    return true;
}

}

// Answers line by line and carries on after a bad case; the exit code only tells at the end
// whether there was one.
int GeomCases(int argc, char** argv)
{
    if (argc != 2 || strcmp(argv[1], "geom") != 0)
        return -1;
    std::string text;
    int failures = 0;
    char buffer[65536];
    std::string pending;
    while (fgets(buffer, sizeof buffer, stdin))
    {
        pending += buffer;
        // fgets delivers at most 65535 characters at a time, so a longer line is gathered in
        // pending until its newline arrives. A line of 100000 characters comes in two pieces. At
        // the end of the input, a last line without a newline is still handled.
        if (pending.empty() || pending.back() != '\n')
        {
            if (!feof(stdin))
                continue;
        }
        std::istringstream words(pending);
        // The stream holds its own copy of the text, so pending can be emptied here, ahead of
        // every continue below.
        pending.clear();
        std::string kind;
        // A blank line gets no answer line.
        if (!(words >> kind))
            continue;
        std::string line = kind;
        bool ok;
        if (kind == "spline")
            ok = SplineCase(words, line);
        else
        {
            Numbers in;
            std::string number;
            while (words >> number)
                in.values.push_back(strtod(number.c_str(), nullptr));
            ok = kind.compare(0, 4, "clip") == 0 ? Clip(kind, in, line) : RayCase(kind, in, line);
        }
        if (!ok)
        {
            fprintf(stderr, "unknown case or wrong count: %s ...\n", kind.c_str());
            ++failures;
            // The partly built answer is dropped, and this line takes its place on standard output
            // so that answers stay in step with the cases.
            printf("%s error\n", kind.c_str());
            continue;
        }
        printf("%s\n", line.c_str());
    }
    return failures ? 1 : 0;
}
