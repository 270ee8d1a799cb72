#pragma once

// A software depth buffer for occlusion culling: occluders' triangles are rasterised into integer depth (z / w times
// 2^24: 0 at the near plane), a min/max pyramid is built, and boxes are tested against it.

#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"
#include "Rudi3R/Math/BoundingBox.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/Matrix4.h"
#include "Rudi3R/Math/Vector4.h"

namespace Rudi3R
{

class Camera;
class WorkItem;

/// The far plane's depth, and what a cleared pixel holds.
static const int OCCLUSION_Z_SCALE = 16777216;
static const unsigned OCCLUSION_DEFAULT_MAX_TRIANGLES = 5000;

/// One full-resolution depth buffer of a drawing thread: a spare row and value before the first pixel and after the
/// last.
struct OcclusionBufferData
{
    SharedArrayPtr<int> dataWithSafety_;
    int* data_{nullptr};
    bool used_{false};
};

/// A cell of the depth pyramid.
struct DepthValue
{
    int min_;
    int max_;
};

/// One queued draw; the vertex and index data must live until the next DrawTriangles.
struct OcclusionBatch
{
    Matrix3x4 model_;
    const void* vertexData_;
    unsigned vertexSize_;
    const void* indexData_;
    unsigned indexSize_;
    unsigned drawStart_;
    unsigned drawCount_;
    /// Vertices the data holds (from its start); indices at or past it are skipped.
    unsigned vertexCount_;
};

/// The buffer. One thread buffer in this engine (its work queue has no worker threads); with more, batches are drawn
/// as work items and merged by minimum. Triangles with non-finite clip coordinates are neither drawn nor counted,
/// spans are clamped to the buffer, and IsVisible answers true whenever it cannot decide safely. Engine main thread
/// only.
class OcclusionBuffer : public Object
{
    RUDI3R_OBJECT(OcclusionBuffer, Object)

public:
    explicit OcclusionBuffer(Context* context);
    ~OcclusionBuffer() override;

    /// Width a power of two; an odd height rounds up. The same size returns at once.
    bool SetSize(int width, int height, bool threaded);
    void SetView(Camera* camera);
    void SetMaxTriangles(unsigned triangles) { maxTriangles_ = triangles; }
    /// Swapped for a flipped or reflected view.
    void SetCullMode(CullMode mode);
    void Reset();
    void Clear();
    /// False once the triangle budget is spent (the batch is queued anyway).
    bool AddTriangles(const Matrix3x4& model, const void* vertexData, unsigned vertexSize, unsigned vertexStart,
                      unsigned vertexCount);
    /// vertexCount bounds the index values (M_MAX_UNSIGNED: the caller vouches for them).
    bool AddTriangles(const Matrix3x4& model, const void* vertexData, unsigned vertexSize, const void* indexData,
                      unsigned indexSize, unsigned indexStart, unsigned indexCount,
                      unsigned vertexCount = M_MAX_UNSIGNED);
    void DrawTriangles();
    void BuildDepthHierarchy();
    void ResetUseTimer() { useTimer_.Reset(); }

    /// Buffer 0's pixels (row by row), null before SetSize.
    int* GetBuffer() const { return buffers_.Size() ? buffers_[0].data_ : nullptr; }
    const Matrix3x4& GetView() const { return view_; }
    const Matrix4& GetProjection() const { return projection_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    unsigned GetNumTriangles() const { return numTriangles_; }
    unsigned GetMaxTriangles() const { return maxTriangles_; }
    CullMode GetCullMode() const { return cullMode_; }
    bool IsThreaded() const { return buffers_.Size() > 1; }
    unsigned GetNumMipLevels() const { return mipBuffers_.Size(); }
    unsigned GetNumBatches() const { return batches_.Size(); }
    /// True when the box may be visible.
    bool IsVisible(const BoundingBox& worldSpaceBox) const;
    unsigned GetUseTimer();

    void DrawBatch(const OcclusionBatch& batch, unsigned threadIndex);

private:
    void CalculateViewport();
    void ClearBuffer(unsigned threadIndex);
    void MergeBuffers();
    void DrawTriangle(Vector4* vertices, unsigned threadIndex);
    void ClipVertices(const Vector4& plane, Vector4* vertices, bool* triangles, unsigned& numTriangles);
    void DrawTriangle2D(const Vector3* vertices, bool clockwise, unsigned threadIndex);

    Vector<OcclusionBufferData> buffers_;
    Vector<SharedArrayPtr<DepthValue>> mipBuffers_;
    Vector<OcclusionBatch> batches_;
    int width_;
    int height_;
    unsigned numTriangles_;
    unsigned maxTriangles_;
    CullMode cullMode_;
    bool depthHierarchyDirty_;
    bool reverseCulling_;
    Matrix3x4 view_;
    Matrix4 projection_;
    Matrix4 viewProj_;
    Timer useTimer_;
    float scaleX_;
    float scaleY_;
    float offsetX_;
    float offsetY_;
};

/// Draws the batch in the item's start with the buffer in its aux.
void DrawOcclusionBatchWork(const WorkItem* item, unsigned threadIndex);

}
