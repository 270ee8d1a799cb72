// Vertex and index buffers: layouts, shadow data and headless buffers, locks, every refusal with its message
// (including ranges that wrap 32 bits and sizes past the byte cap), and device loss and reset on a real context.

#include "graphics_fixture.h"

#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"

#include <cstring>

using namespace Rudi3R;

namespace
{

// Checks vertex and index buffers from the outside: a test sizes a buffer, fills or locks it, then
// compares its layout, CPU copy, GL name and log lines with fixed expectations. PositionNormalUV
// gives the 32-byte layout on which the byte counts below rest, and Pattern gives recognisable
// source bytes. Tests that expect a nonzero GL name call StartDevice first. SetSize has to come
// before data or locks, because it is what defines the vertex elements or the index size.
PODVector<VertexElement> PositionNormalUV()
{
    PODVector<VertexElement> elements;
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_NORMAL));
    elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD));
    return elements;
}

// Byte i is seed + 7i cut to 8 bits. As 7 is odd, the values repeat only after 256 bytes, so
// neighbouring bytes differ and a copy shifted by a few bytes fails a memcmp. Two different seeds
// differ at every position.
std::vector<unsigned char> Pattern(size_t size, unsigned char seed)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (unsigned char)(seed + i * 7);
    return bytes;
}

}

TEST_F(GraphicsFixture, VertexLayoutFollowsListOrder)
{
    SharedPtr<VertexBuffer> buffer(new VertexBuffer(context_, true));
    ASSERT_TRUE(buffer->SetSize(4, PositionNormalUV()));
    // 12 bytes of position, 12 of normal and 8 of texture coordinate make 32, with offsets 0, 12
    // and 24 as running sums.
    EXPECT_EQ(32u, buffer->GetVertexSize());
    EXPECT_EQ(0x0Bu, buffer->GetElementMask());
    EXPECT_EQ(0u, buffer->GetElementOffset(SEM_POSITION));
    EXPECT_EQ(12u, buffer->GetElementOffset(SEM_NORMAL));
    EXPECT_EQ(24u, buffer->GetElementOffset(TYPE_VECTOR2, SEM_TEXCOORD));
    // The lookup by type and semantic needs both to match: the texture coordinate is a VECTOR2, so
    // asking for a VECTOR3 gives 0xffffffff, the value for not found.
    EXPECT_EQ(0xffffffffu, buffer->GetElementOffset(TYPE_VECTOR3, SEM_TEXCOORD));
    EXPECT_FALSE(buffer->HasElement(SEM_TEXCOORD, 1));

    // The top bit stands for no legacy element and is dropped, so two elements come back from
    // three set bits.
    PODVector<VertexElement> legacy = VertexBuffer::GetElements(MASK_POSITION | MASK_TEXCOORD1 | 0x80000000u);
    ASSERT_EQ(2u, legacy.Size());
    EXPECT_EQ(SEM_POSITION, legacy[0].semantic_);
    EXPECT_EQ(TYPE_VECTOR2, legacy[1].type_);
    // Position 12, normal 12 and tangent 16 bytes, since the tangent has four floats.
    EXPECT_EQ(40u, VertexBuffer::GetVertexSize(MASK_POSITION | MASK_NORMAL | MASK_TANGENT));

    // Offsets are never aligned; a per-instance flag takes no part in the legacy match.
    PODVector<VertexElement> odd;
    odd.Push(VertexElement(TYPE_UBYTE4_NORM, SEM_COLOR));
    odd.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION, 0, true));
    ASSERT_TRUE(buffer->SetSize(2, odd));
    // The colour's four bytes come first in the list, so the position starts at 4.
    EXPECT_EQ(4u, buffer->GetElementOffset(SEM_POSITION));
    EXPECT_EQ(MASK_COLOR | MASK_POSITION, buffer->GetElementMask());
}

TEST_F(GraphicsFixture, HeadlessBuffersAreAlwaysShadowed)
{
    // StartDevice is not called here, and the second constructor argument is true. The shadow copy
    // is then the one place for the data, which is why SetShadowed(false) must have no effect.
    SharedPtr<VertexBuffer> buffer(new VertexBuffer(context_, true));
    EXPECT_TRUE(buffer->IsShadowed());
    buffer->SetShadowed(false);
    EXPECT_TRUE(buffer->IsShadowed());
    ASSERT_TRUE(buffer->SetSize(4, PositionNormalUV()));
    std::vector<unsigned char> bytes = Pattern(128, 1);
    ASSERT_TRUE(buffer->SetData(bytes.data()));
    EXPECT_EQ(0, memcmp(bytes.data(), buffer->GetShadowData(), 128));
    // Locking from vertex 1 gives the address one stride, 32 bytes, into the shadow data itself,
    // not a separate block. Writes through it are therefore in the copy at once.
    unsigned char* locked = static_cast<unsigned char*>(buffer->Lock(1, 2));
    EXPECT_EQ(buffer->GetShadowData() + 32, locked);
    // Byte 32 of the pattern is 1 + 7 * 32 = 225, or 0xE1, so finding 0xEE later proves that this
    // write arrived.
    locked[0] = 0xEE;
    buffer->Unlock();
    EXPECT_EQ(0xEE, buffer->GetShadowData()[32]);
    EXPECT_EQ(0u, buffer->GetGPUObjectName());

    // The shared copy outlives a resize.
    SharedArrayPtr<unsigned char> kept = buffer->GetShadowDataShared();
    // A size of 0 is accepted and drops the buffer's own copy; the block lives on through the
    // reference held in kept.
    ASSERT_TRUE(buffer->SetSize(0, PositionNormalUV()));
    EXPECT_EQ(nullptr, buffer->GetShadowData());
    EXPECT_EQ(0xEE, kept[32]);
}

TEST_F(GraphicsFixture, BufferRefusalsLeaveTheBufferAsItWas)
{
    StartDevice();
    SharedPtr<VertexBuffer> vb(new VertexBuffer(context_));
    SharedPtr<IndexBuffer> ib(new IndexBuffer(context_));
    std::vector<unsigned char> bytes = Pattern(256, 3);
    unsigned char* noData = nullptr;

    // One refusal: a label for failure output, a call that must return false, and the complete log
    // text expected. The calls capture the test's locals by reference, so they see the buffers as
    // they are when run, not as they were when the table was built.
    struct Case
    {
        const char* what;
        std::function<bool()> call;
        const char* message;
    };
    std::vector<Case> beforeSize = {
        {"vb data", [&] { return vb->SetData(bytes.data()); },
         "ERROR: Vertex elements not defined, can not set vertex buffer data"},
        {"vb lock", [&] { return vb->Lock(0, 1) != nullptr; },
         "ERROR: Vertex elements not defined, can not lock vertex buffer"},
        {"ib data", [&] { return ib->SetData(bytes.data()); },
         "ERROR: Index size not defined, can not set index buffer data"},
        {"ib lock", [&] { return ib->Lock(0, 1) != nullptr; },
         "ERROR: Index size not defined, can not lock index buffer"},
    };
    for (const Case& c : beforeSize)
    {
        recorder_->Clear();
        EXPECT_FALSE(c.call()) << c.what;
        // The whole list of lines is compared, so a second message fails the test just as a
        // missing one does. That is why the recorder is cleared before each call.
        EXPECT_EQ(std::vector<std::string>{c.message}, recorder_->lines_) << c.what;
    }

    ASSERT_TRUE(vb->SetSize(4, PositionNormalUV()));
    ASSERT_TRUE(ib->SetSize(6, false));
    // Kept to prove later that a refused SetSize did not recreate the GL buffer.
    unsigned vbName = vb->GetGPUObjectName();
    ASSERT_NE(0u, vbName);
    // The two oversized requests need 64-bit arithmetic to be noticed: 0x10000000 vertices of 32
    // bytes are 2^33 bytes and 0x40000000 indices of 4 bytes are 2^32, and both products are 0 in
    // 32 bits.
    std::vector<Case> afterSize = {
        {"vb null", [&] { return vb->SetData(noData); }, "ERROR: Null pointer for vertex buffer data"},
        {"vb null range", [&] { return vb->SetDataRange(noData, 1, 1); }, "ERROR: Null pointer for vertex buffer data"},
        {"vb range past end", [&] { return vb->SetDataRange(bytes.data(), 3, 2); },
         "ERROR: Illegal range for setting new vertex buffer data"},
        {"vb range wraps", [&] { return vb->SetDataRange(bytes.data(), 0xFFFFFFF0u, 0x20); },
         "ERROR: Illegal range for setting new vertex buffer data"},
        {"vb lock wraps", [&] { return vb->Lock(0xFFFFFFF0u, 0x20) != nullptr; },
         "ERROR: Illegal range for locking vertex buffer"},
        {"vb 8 GiB", [&] { return vb->SetSize(0x10000000u, PositionNormalUV()); },
         "ERROR: Failed to create vertex buffer"},
        {"vb element type outside the table",
         [&] {
             PODVector<VertexElement> bad;
             // The cast makes a type value with no entry in the size table, so the size of the
             // element must not be looked up before the type is checked.
             bad.Push(VertexElement((VertexElementType)40, SEM_POSITION));
             return vb->SetSize(4, bad);
         },
         "ERROR: Failed to create vertex buffer"},
        {"ib null", [&] { return ib->SetData(noData); }, "ERROR: Null pointer for index buffer data"},
        {"ib range wraps", [&] { return ib->SetDataRange(bytes.data(), 0xFFFFFFF0u, 0x20); },
         "ERROR: Illegal range for setting new index buffer data"},
        {"ib lock wraps", [&] { return ib->Lock(0xFFFFFFF0u, 0x20) != nullptr; },
         "ERROR: Illegal range for locking index buffer"},
        {"ib 4 GiB", [&] { return ib->SetSize(0x40000000u, true); }, "ERROR: Failed to create index buffer"},
        {"ib used range of nothing",
         [&] {
             // An empty range has no lowest or highest index, so a count of 0 is an error here,
             // unlike the empty lock and the empty data range further down.
             unsigned a = 0, b = 0;
             return ib->GetUsedVertexRange(2, 0, a, b);
         },
         "ERROR: Illegal index range for querying used vertices"},
        {"ib used range wraps",
         [&] {
             unsigned a = 0, b = 0;
             return ib->GetUsedVertexRange(0xFFFFFFF0u, 0x20, a, b);
         },
         "ERROR: Illegal index range for querying used vertices"},
    };
    // Needed before the loop runs: without shadow data the used range queries would be refused
    // with a different message, and the range check would not be reached.
    ib->SetShadowed(true);
    for (const Case& c : afterSize)
    {
        recorder_->Clear();
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(std::vector<std::string>{c.message}, recorder_->lines_) << c.what;
    }
    // The refused sizes and the bad layout must not have touched anything: 4 vertices of 32 bytes,
    // the same GL name, 6 indices of 2 bytes.
    EXPECT_EQ(4u, vb->GetVertexCount());
    EXPECT_EQ(32u, vb->GetVertexSize());
    EXPECT_EQ(vbName, vb->GetGPUObjectName());
    EXPECT_EQ(6u, ib->GetIndexCount());
    EXPECT_EQ(2u, ib->GetIndexSize());

    // A count of 0 is no lock and no message; a second lock fails and the first stays usable.
    recorder_->Clear();
    EXPECT_EQ(nullptr, vb->Lock(2, 0));
    EXPECT_FALSE(vb->IsLocked());
    EXPECT_TRUE(vb->SetDataRange(bytes.data(), 2, 0));
    EXPECT_TRUE(recorder_->lines_.empty());
    void* first = vb->Lock(0, 2);
    ASSERT_NE(nullptr, first);
    // Vertices 2 and 3 don't overlap the locked 0 and 1, yet the call is refused, since a buffer
    // holds one lock at a time.
    EXPECT_EQ(nullptr, vb->Lock(2, 2));
    EXPECT_EQ("ERROR: Vertex buffer already locked", recorder_->lines_.back());
    // Two vertices of 32 bytes, exactly the range of the first lock.
    memcpy(first, bytes.data(), 64);
    vb->Unlock();
    EXPECT_FALSE(vb->IsLocked());
}

TEST_F(GraphicsFixture, UnshadowedLocksBorrowTheScratchPool)
{
    StartDevice();
    SharedPtr<VertexBuffer> vb(new VertexBuffer(context_));
    EXPECT_FALSE(vb->IsShadowed());
    ASSERT_TRUE(vb->SetSize(2000, PositionNormalUV(), true));
    // Each pass locks 2000 * 32 = 64000 bytes, hands them back in Unlock and ends the frame. The
    // later passes must reuse the first pass's scratch buffer, so one buffer and one allocation
    // message remain after three frames.
    for (int frame = 0; frame < 3; ++frame)
    {
        void* data = vb->Lock(0, 2000);
        ASSERT_NE(nullptr, data);
        memset(data, frame, 2000 * 32);
        vb->Unlock();
        graphics_->EndFrame();
    }
    ASSERT_EQ(1u, graphics_->GetScratchBuffers().Size());
    EXPECT_FALSE(graphics_->GetScratchBuffers()[0].reserved_);
    EXPECT_EQ(1, Count("DEBUG: Allocated scratch buffer with size 64000"));

    // A layout without legacy elements has no GL buffer, only its copy.
    PODVector<VertexElement> colorOnly;
    colorOnly.Push(VertexElement(TYPE_FLOAT, SEM_COLOR));
    // Set before the layout without a GL buffer, so that SetData has a copy to write to.
    vb->SetShadowed(true);
    ASSERT_TRUE(vb->SetSize(3, colorOnly));
    EXPECT_EQ(0u, vb->GetGPUObjectName());
    float values[3] = {1, 2, 3};
    EXPECT_TRUE(vb->SetData(values));
    EXPECT_EQ(0, memcmp(values, vb->GetShadowData(), sizeof values));
}

TEST_F(GraphicsFixture, DeviceLossReuploadsShadowedBuffersOnly)
{
    StartDevice();
    SharedPtr<VertexBuffer> shadowed(new VertexBuffer(context_));
    shadowed->SetShadowed(true);
    SharedPtr<VertexBuffer> plain(new VertexBuffer(context_));
    SharedPtr<IndexBuffer> indices(new IndexBuffer(context_));
    ASSERT_TRUE(shadowed->SetSize(4, PositionNormalUV()));
    ASSERT_TRUE(plain->SetSize(4, PositionNormalUV()));
    ASSERT_TRUE(indices->SetSize(6, false));
    std::vector<unsigned char> bytes = Pattern(128, 9);
    ASSERT_TRUE(plain->SetData(bytes.data()));
    graphics_->SetIndexBuffer(indices);

    // Drops the GL objects while the buffer objects live on with their sizes and, where shadowed,
    // their data.
    graphics_->Release(false, false);
    EXPECT_EQ(0u, shadowed->GetGPUObjectName());
    recorder_->Clear();
    std::vector<unsigned char> newer = Pattern(128, 77);
    // Assigning data during the loss succeeds with a warning: the bytes go to the shadow copy and
    // are marked pending for the next device.
    EXPECT_TRUE(shadowed->SetData(newer.data()));
    EXPECT_TRUE(shadowed->HasPendingData());
    EXPECT_EQ(std::vector<std::string>{"WARNING: Vertex buffer data assignment while device is lost"},
              recorder_->lines_);
    EXPECT_EQ(0, memcmp(newer.data(), shadowed->GetShadowData(), 128));

    graphics_->GetWindow()->width_ = 320;
    // The new mode brings the GL objects back. The shadowed buffer uploads its copy, which clears
    // both of its flags; the other two get storage but have nothing to fill it from.
    ASSERT_TRUE(graphics_->SetMode(320, 480));
    EXPECT_NE(0u, shadowed->GetGPUObjectName());
    EXPECT_FALSE(shadowed->IsDataLost());
    EXPECT_FALSE(shadowed->HasPendingData());
    EXPECT_NE(0u, plain->GetGPUObjectName());
    EXPECT_TRUE(plain->IsDataLost());
    EXPECT_TRUE(indices->IsDataLost());
    // The flag stays set until the owner, having refilled the buffer, clears it by hand.
    plain->ClearDataLost();
    EXPECT_FALSE(plain->IsDataLost());

    // Releasing the current index buffer clears the device's binding first.
    graphics_->SetIndexBuffer(indices);
    EXPECT_EQ(indices.Get(), graphics_->GetIndexBuffer());
    indices->Release();
    EXPECT_EQ(nullptr, graphics_->GetIndexBuffer());
    EXPECT_EQ(0u, indices->GetGPUObjectName());
    graphics_->SetVertexBuffer(shadowed);
    // Dropping the last reference destroys the buffer while it is bound, and vertex stream 0 must
    // not be left pointing at it.
    shadowed.Reset();
    EXPECT_EQ(nullptr, graphics_->GetVertexBuffer(0));
}

TEST_F(GraphicsFixture, IndexSizesAndUsedVertexRange)
{
    SharedPtr<IndexBuffer> ib(new IndexBuffer(context_, true));
    ASSERT_TRUE(ib->SetSize(6, true));
    EXPECT_EQ(4u, ib->GetIndexSize());
    ASSERT_TRUE(ib->SetSize(6, false));
    EXPECT_EQ(2u, ib->GetIndexSize());
    unsigned short indices[6] = {7, 3, 9, 1000, 0, 5};
    ASSERT_TRUE(ib->SetData(indices));
    unsigned minVertex = 0, vertexCount = 0;
    // Reads just 7, 3 and 9: the lowest is 3 and the count is 9 - 3 + 1 = 7. The 1000 beyond the
    // range must not take part.
    ASSERT_TRUE(ib->GetUsedVertexRange(0, 3, minVertex, vertexCount));
    EXPECT_EQ(3u, minVertex);
    EXPECT_EQ(7u, vertexCount);

    ASSERT_TRUE(ib->SetSize(3, true));
    // These values don't fit in 16 bits, so reading them with the wrong index size gives other
    // numbers. The count is 70001 - 65536 + 1 = 4466.
    unsigned large[3] = {70000, 65536, 70001};
    ASSERT_TRUE(ib->SetData(large));
    ASSERT_TRUE(ib->GetUsedVertexRange(0, 3, minVertex, vertexCount));
    EXPECT_EQ(65536u, minVertex);
    EXPECT_EQ(4466u, vertexCount);

    SharedPtr<IndexBuffer> plain(new IndexBuffer(context_));
    ASSERT_TRUE(plain->SetSize(3, false));
    // A marker value: a refused query must leave the caller's output as it was.
    minVertex = 11;
    EXPECT_FALSE(plain->GetUsedVertexRange(0, 3, minVertex, vertexCount));
    EXPECT_EQ(11u, minVertex);
    EXPECT_EQ("ERROR: Used vertex range can only be queried from an index buffer with shadow data",
              recorder_->lines_.back());
}
