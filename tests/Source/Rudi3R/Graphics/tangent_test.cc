// Tangent frames from GenerateTangents on hand-sized meshes: the analytic cases, handedness, unused vertices in and
// outside the used span, 16- and 32-bit indices, degenerate texture coordinates and an index of 0xffffffff.

#include "Rudi3R/Graphics/Tangent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Rudi3R;

namespace
{

struct TangentVertex
{
    float position[3];
    float normal[3];
    float uv[2];
    float tangent[4];
};

const unsigned NORMAL_AT = offsetof(TangentVertex, normal);
const unsigned UV_AT = offsetof(TangentVertex, uv);
const unsigned TANGENT_AT = offsetof(TangentVertex, tangent);

/// The unit right triangle in the z = 0 plane facing +z, with the given texture coordinates.
std::vector<TangentVertex> Triangle(const float (&uvs)[3][2])
{
    const float corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    std::vector<TangentVertex> vertices(3);
    for (unsigned i = 0; i < 3; ++i)
    {
        vertices[i] = {{corners[i][0], corners[i][1], corners[i][2]}, {0, 0, 1}, {uvs[i][0], uvs[i][1]}, {9, 9, 9, 9}};
    }
    return vertices;
}

void ExpectTangent(const TangentVertex& v, float x, float y, float z, float w)
{
    EXPECT_NEAR(x, v.tangent[0], 1e-6f);
    EXPECT_NEAR(y, v.tangent[1], 1e-6f);
    EXPECT_NEAR(z, v.tangent[2], 1e-6f);
    EXPECT_EQ(w, v.tangent[3]);
}

}

TEST(TangentTest, AnalyticTrianglesByIndexSize)
{
    struct Case
    {
        float uvs[3][2];
        float expected[4];
    };
    const Case cases[] = {
        {{{0, 0}, {1, 0}, {0, 1}}, {1, 0, 0, 1}},
        {{{0, 0}, {-1, 0}, {0, 1}}, {-1, 0, 0, -1}},
        // v running down the picture turns the frame's handedness, not its direction.
        {{{0, 0}, {1, 0}, {0, -1}}, {1, 0, 0, -1}},
        {{{0, 0}, {0, 1}, {1, 0}}, {0, 1, 0, -1}},
    };
    const uint16_t shortIndices[] = {0, 1, 2};
    const uint32_t longIndices[] = {0, 1, 2};
    for (const Case& c : cases)
    {
        for (unsigned indexSize : {2u, 4u, 8u})
        {
            SCOPED_TRACE(testing::Message() << "u1 " << c.uvs[1][0] << " v2 " << c.uvs[2][1] << " size " << indexSize);
            std::vector<TangentVertex> vertices = Triangle(c.uvs);
            const void* indices = indexSize == 2 ? (const void*)shortIndices : (const void*)longIndices;
            GenerateTangents(vertices.data(), sizeof(TangentVertex), indices, indexSize, 0, 3, NORMAL_AT, UV_AT,
                             TANGENT_AT);
            for (const TangentVertex& v : vertices)
                ExpectTangent(v, c.expected[0], c.expected[1], c.expected[2], c.expected[3]);
        }
    }
}

TEST(TangentTest, SpanCoversUnusedVerticesInsideAndNothingOutside)
{
    // Vertices 1..5 used by two triangles (1, 2, 4) and (4, 2, 5) of the range; 3 lies inside the span unused; 0 and 6
    // lie outside it, and the triangle before the range start must not count.
    std::vector<TangentVertex> vertices = Triangle({{0, 0}, {1, 0}, {0, 1}});
    vertices.resize(7, vertices[0]);
    const float positions[7][3] = {{5, 5, 5}, {0, 0, 0}, {1, 0, 0}, {7, 7, 7}, {0, 1, 0}, {1, 1, 0}, {8, 8, 8}};
    const float uvs[7][2] = {{0, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {0, 0}};
    for (unsigned i = 0; i < 7; ++i)
    {
        for (unsigned k = 0; k < 3; ++k)
            vertices[i].position[k] = positions[i][k];
        vertices[i].uv[0] = uvs[i][0];
        vertices[i].uv[1] = uvs[i][1];
        vertices[i].tangent[0] = vertices[i].tangent[1] = vertices[i].tangent[2] = vertices[i].tangent[3] = 9;
    }
    const uint16_t indices[] = {0, 3, 6, 1, 2, 4, 4, 2, 5};
    GenerateTangents(vertices.data(), sizeof(TangentVertex), indices, 2, 3, 6, NORMAL_AT, UV_AT, TANGENT_AT);
    for (unsigned i : {1u, 2u, 4u, 5u})
        ExpectTangent(vertices[i], 1, 0, 0, 1);
    ExpectTangent(vertices[3], 0, 0, 0, 1);
    for (unsigned i : {0u, 6u})
        ExpectTangent(vertices[i], 9, 9, 9, 9);

    // An empty range writes nothing at all.
    GenerateTangents(vertices.data(), sizeof(TangentVertex), indices, 2, 0, 0, NORMAL_AT, UV_AT, TANGENT_AT);
    ExpectTangent(vertices[0], 9, 9, 9, 9);
}

TEST(TangentTest, ParallelTextureEdgesAddNothingAndStayFinite)
{
    // Triangle (0, 1, 2) has all three texture coordinates on one line; (1, 3, 2) is sound and shares two vertices.
    std::vector<TangentVertex> vertices = Triangle({{0, 0}, {1, 0}, {2, 0}});
    vertices.push_back({{1, 1, 0}, {0, 0, 1}, {1, 1}, {9, 9, 9, 9}});
    vertices[2].uv[0] = 0;
    vertices[2].uv[1] = 1;
    vertices[0].uv[0] = 2;
    vertices[0].uv[1] = -1;  // (2, -1), (1, 0), (0, 1) lie on u + v = 1.
    const uint16_t indices[] = {0, 1, 2, 1, 3, 2};
    GenerateTangents(vertices.data(), sizeof(TangentVertex), indices, 2, 0, 6, NORMAL_AT, UV_AT, TANGENT_AT);
    for (const TangentVertex& v : vertices)
    {
        for (float component : v.tangent)
            EXPECT_TRUE(std::isfinite(component));
    }
    ExpectTangent(vertices[0], 0, 0, 0, 1);
    for (unsigned i : {1u, 2u, 3u})
        ExpectTangent(vertices[i], 1, 0, 0, 1);
}

TEST(TangentTest, LargestIndexAtTheTopOfTheRangeIsRefused)
{
    std::vector<TangentVertex> vertices = Triangle({{0, 0}, {1, 0}, {0, 1}});
    const uint32_t indices[] = {0, 1, 0xffffffffu};
    GenerateTangents(vertices.data(), sizeof(TangentVertex), indices, 4, 0, 3, NORMAL_AT, UV_AT, TANGENT_AT);
    for (const TangentVertex& v : vertices)
        ExpectTangent(v, 9, 9, 9, 9);
}
