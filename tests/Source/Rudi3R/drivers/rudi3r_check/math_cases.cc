// The math cases of rudi3r_check: one case per input line, "KIND numbers...", answered by one line "KIND
// numbers..." (or the text form for the text kinds) computed by the engine's math types.
#include "math_cases.h"

#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/Frustum.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// The kind goes first, so the reader can match an answer to its input line. Nine significant
// digits are enough to give back the exact float.
void Print(const std::string& kind, const std::vector<float>& values)
{
    printf("%s", kind.c_str());
    for (float value : values)
        printf(" %.9g", (double)value);
    printf("\n");
}

// Copies the values out at once. Most handlers pass a pointer into a temporary, such as the result
// of Inverse(), which lives only until the end of the calling statement, so a pointer kept for
// later would dangle.
void Append(std::vector<float>& out, const float* values, unsigned count)
{
    out.insert(out.end(), values, values + count);
}

// Reads three numbers starting at index at: V3(in, 3) takes in[3] to in[5]. There is no bounds
// check here; the count test in MathCases has to hold before a handler runs.
Vector3 V3(const std::vector<float>& in, size_t at) { return Vector3(in[at], in[at + 1], in[at + 2]); }

// Each handler takes the numbers of its line and writes its answer; false when the count is wrong.
struct Kind
{
    const char* name;
    // The exact number of values on the line. The handlers index up to this count without
    // checking, so it must change together with the handler's layout.
    size_t inputs;
    void (*run)(const std::vector<float>& in, std::vector<float>& out);
};

// MathCases looks rows up by name and count, so a new kind needs only a new row. The order of the
// rows has no effect while the names differ.
const Kind kinds[] = {
    {"euler", 3,
     [](const std::vector<float>& in, std::vector<float>& out) {
         Quaternion q(in[0], in[1], in[2]);
         Append(out, q.Data(), 4);
         Append(out, q.RotationMatrix().Data(), 9);
         Append(out, q.EulerAngles().Data(), 3);
     }},
    {"axis", 7,
     [](const std::vector<float>& in, std::vector<float>& out) {
         // The angle comes first, then the axis in 1..3 and the vector to turn in 4..6. The answer
         // has seven numbers: the quaternion, then the turned vector.
         Quaternion q(in[0], V3(in, 1));
         Append(out, q.Data(), 4);
         Append(out, (q * V3(in, 4)).Data(), 3);
     }},
    {"look", 6,
     [](const std::vector<float>& in, std::vector<float>& out) {
         // Starts from a value other than identity, so if FromLookRotation fails without writing
         // to q, the answer shows these halves after the 0 flag.
         Quaternion q(0.5f, 0.5f, 0.5f, 0.5f);
         bool ok = q.FromLookRotation(V3(in, 0), V3(in, 3));
         out.push_back(ok ? 1.0f : 0.0f);
         Append(out, q.Data(), 4);
     }},
    {"rotto", 6,
     [](const std::vector<float>& in, std::vector<float>& out) {
         Quaternion q(V3(in, 0), V3(in, 3));
         Append(out, q.Data(), 4);
     }},
    {"slerp", 9,
     [](const std::vector<float>& in, std::vector<float>& out) {
         // Two quaternions of four numbers each, then the blend factor in the ninth.
         Quaternion a(&in[0]);
         Quaternion b(&in[4]);
         Append(out, a.Slerp(b, in[8]).Data(), 4);
     }},
    {"nlerp", 9,
     [](const std::vector<float>& in, std::vector<float>& out) {
         Quaternion a(&in[0]);
         Quaternion b(&in[4]);
         Append(out, a.Nlerp(b, in[8], true).Data(), 4);
     }},
    {"inv3", 9, [](const std::vector<float>& in, std::vector<float>& out) { Append(out, Matrix3(&in[0]).Inverse().Data(), 9); }},
    {"inv34", 12,
     [](const std::vector<float>& in, std::vector<float>& out) { Append(out, Matrix3x4(&in[0]).Inverse().Data(), 12); }},
    {"inv4", 16, [](const std::vector<float>& in, std::vector<float>& out) { Append(out, Matrix4(&in[0]).Inverse().Data(), 16); }},
    {"mul34", 24,
     [](const std::vector<float>& in, std::vector<float>& out) {
         Append(out, (Matrix3x4(&in[0]) * Matrix3x4(&in[12])).Data(), 12);
     }},
    {"mul4", 32,
     [](const std::vector<float>& in, std::vector<float>& out) { Append(out, (Matrix4(&in[0]) * Matrix4(&in[16])).Data(), 16); }},
    {"mulv4", 20,
     [](const std::vector<float>& in, std::vector<float>& out) {
         // The sixteen matrix values are followed by one vector that is used twice: as a Vector4
         // with all four numbers, and as a Vector3 that leaves in[19] out. The answer is four
         // numbers, then three.
         Matrix4 m(&in[0]);
         Append(out, (m * Vector4(&in[16])).Data(), 4);
         Append(out, (m * Vector3(&in[16])).Data(), 3);
     }},
    {"decompose", 12,
     [](const std::vector<float>& in, std::vector<float>& out) {
         Vector3 translation, scale;
         Quaternion rotation;
         Matrix3x4(&in[0]).Decompose(translation, rotation, scale);
         Append(out, translation.Data(), 3);
         Append(out, rotation.Data(), 4);
         Append(out, scale.Data(), 3);
     }},
    {"box", 18,
     [](const std::vector<float>& in, std::vector<float>& out) {
         // The box's minimum and maximum take the first six numbers and the 3x4 matrix the other
         // twelve, 18 in all.
         BoundingBox box(V3(in, 0), V3(in, 3));
         BoundingBox moved = box.Transformed(Matrix3x4(&in[6]));
         Append(out, moved.min_.Data(), 3);
         Append(out, moved.max_.Data(), 3);
     }},
    {"frustum", 17,
     [](const std::vector<float>& in, std::vector<float>& out) {
         Frustum frustum;
         frustum.Define(in[0], in[1], in[2], in[3], in[4], Matrix3x4(&in[5]));
         // The corners come before the planes, both in the engine's array order, so the reader has
         // to assume that same order. Each plane adds four numbers: its normal, then its distance
         // term.
         for (const Vector3& vertex : frustum.vertices_)
             Append(out, vertex.Data(), 3);
         for (const Plane& plane : frustum.planes_)
         {
             Append(out, plane.normal_.Data(), 3);
             out.push_back(plane.d_);
         }
     }},
    {"hsv", 3,
     [](const std::vector<float>& in, std::vector<float>& out) { Append(out, Color(in[0], in[1], in[2]).ToHSV().Data(), 3); }},
    {"hsl", 3,
     [](const std::vector<float>& in, std::vector<float>& out) { Append(out, Color(in[0], in[1], in[2]).ToHSL().Data(), 3); }},
    {"fromhsv", 3,
     [](const std::vector<float>& in, std::vector<float>& out) {
         Color color;
         // FromHSV fills an existing colour instead of returning one. Only the first three
         // components are printed; alpha is left out.
         color.FromHSV(in[0], in[1], in[2]);
         Append(out, color.Data(), 3);
     }},
    {"fromhsl", 3,
     [](const std::vector<float>& in, std::vector<float>& out) {
         Color color;
         color.FromHSL(in[0], in[1], in[2]);
         Append(out, color.Data(), 3);
     }},
};

// Text kinds answer with the engine's text form itself.
bool TextCase(const std::string& kind, const std::vector<float>& in)
{
    // A text kind with the wrong count returns false like an unknown name. It then matches no row
    // of the kinds table either, so MathCases reports it as a failure.
    String text;
    if (kind == "text2" && in.size() == 2)
        text = Vector2(in[0], in[1]).ToString();
    else if (kind == "text3" && in.size() == 3)
        text = Vector3(in[0], in[1], in[2]).ToString();
    else if (kind == "text4" && in.size() == 4)
        text = Quaternion(in[0], in[1], in[2], in[3]).ToString();
    else if (kind == "textm4" && in.size() == 16)
        text = Matrix4(&in[0]).ToString();
    else
        return false;
    printf("%s %s\n", kind.c_str(), text.CString());
    return true;
}

}

// Answers each line before reading the next, trying the text kinds first and then the table. A bad
// line is counted but does not stop the run, so the later cases still get their answers.
int MathCases()
{
    std::string line;
    // An int and not a char, so that EOF stays distinct from every character value.
    int c;
    int failures = 0;
    for (;;)
    {
        line.clear();
        while ((c = getchar()) != EOF && c != '\n')
            line += (char)c;
        // A last line without a newline still has text when EOF arrives, so it is handled first;
        // the loop ends on the next pass, which reads nothing.
        if (line.empty() && c == EOF)
            break;
        std::istringstream stream(line);
        std::string kind;
        stream >> kind;
        // Blank lines give no answer and do not count as failures.
        if (kind.empty())
            continue;
        std::vector<float> in;
        std::string number;
        // Reads words and converts them with strtof, which also accepts "inf" and "nan";
        // extracting floats straight from the stream would stop at those.
        while (stream >> number)
            in.push_back(strtof(number.c_str(), nullptr));
        if (TextCase(kind, in))
            continue;
        const Kind* found = nullptr;
        for (const Kind& k : kinds)
        {
            if (kind == k.name && in.size() == k.inputs)
                found = &k;
        }
        if (!found)
        {
            // Goes to standard error, so standard output holds nothing but answers.
            fprintf(stderr, "unknown case or wrong count: %s\n", line.c_str());
            ++failures;
            continue;
        }
        std::vector<float> out;
        found->run(in, out);
        Print(kind, out);
    }
    return failures ? 1 : 0;
}
