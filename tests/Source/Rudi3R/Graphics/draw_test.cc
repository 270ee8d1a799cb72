// Draw calls with their statistics, vertex stream binding, the viewport and scissor arithmetic, and Geometry's
// streams and draw ranges with their messages.

#include "graphics_fixture.h"

#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/VertexBuffer.h"

#include "gl_loader.h"

#include <vector>

using namespace Rudi3R;

namespace
{

// The false passed to SetSize asks for 16-bit indices, matching the unsigned short values that
// SetData copies. The shadowed flag decides whether a CPU copy is kept;
// GeometryStreamsAndDrawRanges uses both settings because the used vertex range can only be found
// from that copy.
SharedPtr<IndexBuffer> Indices(Context* context, const std::vector<unsigned short>& values, bool shadowed)
{
    SharedPtr<IndexBuffer> buffer(new IndexBuffer(context));
    buffer->SetShadowed(shadowed);
    buffer->SetSize((unsigned)values.size(), false);
    buffer->SetData(values.data());
    return buffer;
}

// Each vertex is three floats, so the stride is 12 bytes. The contents stay zero because the tests
// check counts, ranges and pointers, not what is drawn.
SharedPtr<VertexBuffer> Positions(Context* context, unsigned count)
{
    SharedPtr<VertexBuffer> buffer(new VertexBuffer(context));
    buffer->SetShadowed(true);
    buffer->SetSize(count, MASK_POSITION);
    std::vector<float> zeros(count * 3, 0.0f);
    buffer->SetData(zeros.data());
    return buffer;
}

}

TEST_F(GraphicsFixture, DrawCallsCountPrimitivesAndBatches)
{
    StartDevice();
    SharedPtr<VertexBuffer> vb = Positions(context_, 24);
    std::vector<unsigned short> values(12, 0);
    SharedPtr<IndexBuffer> ib = Indices(context_, values, false);
    graphics_->BeginFrame();
    ASSERT_TRUE(graphics_->SetVertexBuffer(vb));
    // A strip of 5 vertices makes 5 - 2 = 3 triangles.
    graphics_->Draw(TRIANGLE_STRIP, 0, 5);
    EXPECT_EQ(3u, graphics_->GetNumPrimitives());
    EXPECT_EQ(1u, graphics_->GetNumBatches());
    // An empty draw must leave the statistics alone, so the batch count stays at 1.
    graphics_->Draw(TRIANGLE_LIST, 0, 0);
    EXPECT_EQ(1u, graphics_->GetNumBatches());

    // Indexed draws need an index buffer with a GL object (uploads bind theirs, so unbind it first).
    graphics_->SetIndexBuffer(nullptr);
    graphics_->Draw(TRIANGLE_LIST, 0, 12, 0, 24);
    EXPECT_EQ(1u, graphics_->GetNumBatches());
    graphics_->SetIndexBuffer(ib);
    // 12 indices make 4 triangles, taking the total from 3 to 7.
    graphics_->Draw(TRIANGLE_LIST, 0, 12, 0, 24);
    EXPECT_EQ(7u, graphics_->GetNumPrimitives());
    // Instancing multiplies primitives but not batches: 10 instances of 4 triangles add 40, giving
    // 47, in a single batch.
    graphics_->DrawInstanced(TRIANGLE_LIST, 0, 12, 0, 24, 10);
    EXPECT_EQ(47u, graphics_->GetNumPrimitives());
    EXPECT_EQ(3u, graphics_->GetNumBatches());
    // The extra argument selects the overload with a base vertex, here 4. A line strip of 12
    // indices has 11 segments, so 47 becomes 58.
    graphics_->Draw(LINE_STRIP, 0, 12, 4, 0, 24);
    EXPECT_EQ(58u, graphics_->GetNumPrimitives());

    PODVector<VertexBuffer*> five;
    for (int i = 0; i < 5; ++i)
        five.Push(vb.Get());
    recorder_->Clear();
    // A list that is too long is refused as a whole: one error is logged and stream 0 keeps its
    // earlier buffer.
    EXPECT_FALSE(graphics_->SetVertexBuffers(five));
    EXPECT_EQ(std::vector<std::string>{"ERROR: Too many vertex buffers"}, recorder_->lines_);
    EXPECT_EQ(vb.Get(), graphics_->GetVertexBuffer(0));
    // An empty list is valid and unbinds the streams.
    EXPECT_TRUE(graphics_->SetVertexBuffers(PODVector<VertexBuffer*>()));
    EXPECT_EQ(nullptr, graphics_->GetVertexBuffer(0));
    EXPECT_EQ(nullptr, graphics_->GetVertexBuffer(4));
    graphics_->EndFrame();
}

TEST_F(GraphicsFixture, ViewportAndScissorArithmetic)
{
    StartDevice(100, 100);
    // A rectangle without area is widened to one pixel in each direction.
    graphics_->SetViewport(IntRect(10, 10, 10, 10));
    EXPECT_EQ(IntRect(10, 10, 11, 11), graphics_->GetViewport());
    // Each edge is clamped to the 100 by 100 target: -20 becomes 0, while 300 and 400 become 100.
    // The top edge, 50, is already inside and stays.
    graphics_->SetViewport(IntRect(-20, 50, 300, 400));
    EXPECT_EQ(IntRect(0, 50, 100, 100), graphics_->GetViewport());

    graphics_->SetViewport(IntRect(0, 0, 100, 100));
    // Normalized coordinates from -1 to 1 map onto the viewport: (-0.5 + 1) / 2 * 100 = 25 and
    // (0.5 + 1) / 2 * 100 = 75.
    graphics_->SetScissorTest(true, Rect(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f)), false);
    EXPECT_TRUE(graphics_->GetScissorTest());
    EXPECT_EQ(IntRect(25, 25, 75, 75), graphics_->GetScissorRect());
    // With the inclusive border, the right and bottom edges each gain one pixel, 75 becoming 76.
    graphics_->SetScissorTest(true, Rect(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f)), true);
    EXPECT_EQ(IntRect(25, 25, 76, 76), graphics_->GetScissorRect());
    // A full rectangle cuts nothing off, so the test ends up disabled although true is passed.
    graphics_->SetScissorTest(true, Rect::FULL, true);
    EXPECT_FALSE(graphics_->GetScissorTest());
    graphics_->SetScissorTest(true, IntRect(10, 20, 30, 40));
    EXPECT_EQ(IntRect(10, 20, 30, 40), graphics_->GetScissorRect());
    graphics_->SetScissorTest(false);
    EXPECT_FALSE(graphics_->GetScissorTest());
}

TEST_F(GraphicsFixture, GeometryStreamsAndDrawRanges)
{
    SharedPtr<Geometry> geometry(new Geometry(context_));
    EXPECT_EQ(1u, geometry->GetNumVertexBuffers());
    EXPECT_TRUE(geometry->IsEmpty());
    EXPECT_EQ(TRIANGLE_LIST, geometry->GetPrimitiveType());
    recorder_->Clear();
    // A new geometry has one stream, so index 1 is out of bounds. These checks run before
    // StartDevice, so they need no device.
    EXPECT_FALSE(geometry->SetVertexBuffer(1, nullptr));
    EXPECT_TRUE(geometry->SetNumVertexBuffers(3));
    // The refused count leaves the three streams in place.
    EXPECT_FALSE(geometry->SetNumVertexBuffers(4));
    EXPECT_EQ(3u, geometry->GetNumVertexBuffers());
    EXPECT_FALSE(geometry->SetDrawRange(TRIANGLE_LIST, 0, 3));
    EXPECT_EQ((std::vector<std::string>{"ERROR: Stream index out of bounds", "ERROR: Too many vertex streams",
                                        "ERROR: Null index buffer and no raw index data, can not define indexed draw "
                                        "range"}),
              recorder_->lines_);

    StartDevice();
    std::vector<unsigned short> values(36);
    // The 36 values cycle through 8 to 23, so the lowest used vertex is 8 and 16 distinct vertices
    // are used.
    for (unsigned i = 0; i < values.size(); ++i)
        values[i] = (unsigned short)(8 + i % 16);
    SharedPtr<VertexBuffer> vb = Positions(context_, 30);
    geometry->SetVertexBuffer(0, vb);
    geometry->SetIndexBuffer(Indices(context_, values, true));
    recorder_->Clear();
    // 30 + 12 = 42 passes the end of the 36 indices; the message names the last index, 41.
    EXPECT_FALSE(geometry->SetDrawRange(TRIANGLE_LIST, 30, 12, false));
    // In 32 bits this start plus count wraps round to 16, which would look valid against 36
    // indices, so the bounds check must not rely on the plain sum.
    EXPECT_FALSE(geometry->SetDrawRange(TRIANGLE_LIST, 0xFFFFFFF0u, 0x20, 0, 3));
    EXPECT_EQ("ERROR: Illegal draw range 30 to 41, index buffer has 36 indices", recorder_->lines_.at(0));
    EXPECT_EQ(2u, recorder_->lines_.size());
    EXPECT_EQ(0u, geometry->GetIndexCount());

    // The last argument asks for the used vertex range, read from the shadowed indices: start 8,
    // count 23 - 8 + 1 = 16.
    ASSERT_TRUE(geometry->SetDrawRange(TRIANGLE_LIST, 0, 36, true));
    EXPECT_EQ(8u, geometry->GetVertexStart());
    EXPECT_EQ(16u, geometry->GetVertexCount());
    // Without a shadow copy the indices cannot be scanned, so the range falls back to all 30
    // vertices.
    geometry->SetIndexBuffer(Indices(context_, values, false));
    ASSERT_TRUE(geometry->SetDrawRange(TRIANGLE_LIST, 0, 36, true));
    EXPECT_EQ(0u, geometry->GetVertexStart());
    EXPECT_EQ(30u, geometry->GetVertexCount());

    graphics_->BeginFrame();
    geometry->Draw(graphics_);
    EXPECT_EQ(1u, graphics_->GetNumBatches());
    EXPECT_EQ(12u, graphics_->GetNumPrimitives());

    SharedPtr<Geometry> plain(new Geometry(context_));
    // Unlike the shorter overload, this one accepts a missing index buffer: it zeroes the index
    // range and keeps vertices 2 to 10 for a non-indexed draw.
    ASSERT_TRUE(plain->SetDrawRange(TRIANGLE_LIST, 5, 6, 2, 9));
    EXPECT_EQ(0u, plain->GetIndexStart());
    EXPECT_EQ(0u, plain->GetIndexCount());
    plain->SetLodDistance(-5.0f);
    EXPECT_EQ(0.0f, plain->GetLodDistance());
    plain->SetVertexBuffer(0, vb);
    // 9 vertices make 3 triangles, raising the total from 12 to 15.
    plain->Draw(graphics_);
    EXPECT_EQ(2u, graphics_->GetNumBatches());
    EXPECT_EQ(15u, graphics_->GetNumPrimitives());

    // The raw data comes from the shadow copies unless raw arrays are set.
    const unsigned char* vertexData;
    const unsigned char* indexData;
    unsigned vertexSize, indexSize;
    const PODVector<VertexElement>* elements;
    // The current index buffer is unshadowed, so no index data comes back and its size is 0, while
    // the vertex pointer is the shadow copy itself.
    geometry->GetRawData(vertexData, vertexSize, indexData, indexSize, elements);
    EXPECT_EQ(vb->GetShadowData(), vertexData);
    EXPECT_EQ(12u, vertexSize);
    EXPECT_EQ(nullptr, indexData);
    EXPECT_EQ(0u, indexSize);
    SharedArrayPtr<unsigned char> raw(new unsigned char[40]);
    // Raw vertex data takes precedence over the stream's shadow copy. Position and normal take 12
    // bytes each, hence the size of 24 and two elements.
    geometry->SetRawVertexData(raw, MASK_POSITION | MASK_NORMAL);
    geometry->GetRawData(vertexData, vertexSize, indexData, indexSize, elements);
    EXPECT_EQ(raw.Get(), vertexData);
    EXPECT_EQ(24u, vertexSize);
    EXPECT_EQ(2u, elements->Size());
    // Both geometries have vb in stream 0, but only the first also has an index buffer.
    EXPECT_NE(geometry->GetBufferHash(), plain->GetBufferHash());
}
