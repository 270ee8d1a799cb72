/*
 * Draws occluder triangles into an integer depth buffer on the CPU and answers whether a
 * world-space box could be seen past them. The working order is SetSize, SetView, SetCullMode,
 * Clear, AddTriangles for the occluders, DrawTriangles, BuildDepthHierarchy, then IsVisible
 * queries. DrawBatch takes vertices to clip space, DrawTriangle rejects, clips, culls and projects
 * them, and DrawTriangle2D fills the rows. With several thread buffers, MergeBuffers folds the
 * results into buffer 0, which the pyramid and the queries read. depthHierarchyDirty_ links
 * drawing and testing: while it is set, queries skip the pyramid and read the pixels.
 */
#include "Rudi3R/Graphics/OcclusionBuffer.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/IO/Log.h"

#include <cmath>
#include <cstring>

namespace Rudi3R
{

namespace
{

// One bit for each clip plane, so the codes of a triangle's vertices combine with & (all outside
// the same plane) and | (some vertex outside a plane).
const int CLIPMASK_X_POS = 0x1;
const int CLIPMASK_X_NEG = 0x2;
const int CLIPMASK_Y_POS = 0x4;
const int CLIPMASK_Y_NEG = 0x8;
const int CLIPMASK_Z_POS = 0x10;
const int CLIPMASK_Z_NEG = 0x20;
/// Clipping may at most double the triangles per plane: 64 triangles after six planes.
const unsigned MAX_CLIPPED_TRIANGLES = 64;
/// Boxes must lie this far behind what was drawn to count as hidden.
const int OCCLUSION_DEPTH_MARGIN = 16;
// Taken off clip-space z before the divide by w, so its effect shrinks with distance: about 168
// depth units at w = 1, but under 2 at w = 100.
const float OCCLUSION_Z_BIAS = 0.00001f;

/// The clip planes in outcode bit order.
const struct
{
    // Must pair with a plane whose dot product is negative exactly when Outcode sets this bit. For
    // CLIPMASK_X_POS the product is w - x, negative when x > w.
    int bit;
    Vector4 plane;
} clipPlanes[] = {
    {CLIPMASK_X_POS, Vector4(-1.0f, 0.0f, 0.0f, 1.0f)}, {CLIPMASK_X_NEG, Vector4(1.0f, 0.0f, 0.0f, 1.0f)},
    {CLIPMASK_Y_POS, Vector4(0.0f, -1.0f, 0.0f, 1.0f)}, {CLIPMASK_Y_NEG, Vector4(0.0f, 1.0f, 0.0f, 1.0f)},
    {CLIPMASK_Z_POS, Vector4(0.0f, 0.0f, -1.0f, 1.0f)}, {CLIPMASK_Z_NEG, Vector4(0.0f, 0.0f, 1.0f, 0.0f)},
};

/// Truncation toward zero, with values beyond any buffer size held inside int range first.
inline int ClampedToInt(float value)
{
    // The bound is 2^30, so adding or subtracting a small margin afterwards still fits an int.
    return (int)Clamp(value, -1073741824.0f, 1073741824.0f);
}

// Converts to 16.16 fixed point, rounding positive values to the nearest step: 1.5 becomes 98304,
// and >> 16 gives back column 1.
inline int Fixed(float value)
{
    return (int)(value * 65536.0f + 0.5f);
}

// Comparisons with NaN are false, so a NaN vertex would get outcode 0 and look fully inside;
// callers test for it first.
inline bool IsFinite(const Vector4& v)
{
    return std::isfinite(v.x_) && std::isfinite(v.y_) && std::isfinite(v.z_) && std::isfinite(v.w_);
}

// Tests a clip-space vertex before the divide by w. The comparisons are strict, so a vertex
// exactly on a plane counts as inside, matching the < 0 tests in ClipVertices. Depth runs from 0
// to w, hence the near test against 0 and not -w. For example, (2, 0, 0.5, 1) gives CLIPMASK_X_POS
// alone.
int Outcode(const Vector4& v)
{
    int code = 0;
    if (v.x_ > v.w_)
        code |= CLIPMASK_X_POS;
    if (v.x_ < -v.w_)
        code |= CLIPMASK_X_NEG;
    if (v.y_ > v.w_)
        code |= CLIPMASK_Y_POS;
    if (v.y_ < -v.w_)
        code |= CLIPMASK_Y_NEG;
    if (v.z_ > v.w_)
        code |= CLIPMASK_Z_POS;
    if (v.z_ < 0.0f)
        code |= CLIPMASK_Z_NEG;
    return code;
}

/// Where edge from->to meets the plane.
inline Vector4 ClipEdge(const Vector4& from, const Vector4& to, float dFrom, float dTo)
{
    // The distances must lie on different sides of the plane, which keeps the divisor away from
    // zero. With dFrom = -1 and dTo = 3 the factor is 0.25, a quarter of the way along the edge.
    return from + (to - from) * (dFrom / (dFrom - dTo));
}

/// Edge slopes and their 16.16 steps.
inline float Slope(float dx, float dy)
{
    // A flat edge spans no rows, so its slope is not used to step; 0 merely avoids a division by
    // zero.
    return dy != 0.0f ? dx / dy : 0.0f;
}

}

// The dirty flag starts set so that no query reads a pyramid that has not been built. Until
// SetSize succeeds there are no buffers: IsVisible answers true and DrawTriangles just drops its
// batches.
OcclusionBuffer::OcclusionBuffer(Context* context)
    : Object(context), width_(0), height_(0), numTriangles_(0), maxTriangles_(OCCLUSION_DEFAULT_MAX_TRIANGLES),
      cullMode_(CULL_CCW), depthHierarchyDirty_(true), reverseCulling_(false), view_(Matrix3x4::IDENTITY),
      projection_(Matrix4::IDENTITY), viewProj_(Matrix4::IDENTITY), scaleX_(0.0f), scaleY_(0.0f), offsetX_(0.0f),
      offsetY_(0.0f)
{
}

OcclusionBuffer::~OcclusionBuffer() = default;

// Allocates the thread buffers and the pyramid but leaves their contents uninitialised, so Clear
// has to run before drawing or testing. A refused size returns before any member changes, which
// keeps the previous buffers in place.
bool OcclusionBuffer::SetSize(int width, int height, bool threaded)
{
    // Pyramid levels halve the height: keep it even.
    if (height & 1)
        ++height;
    // Compared after the rounding above, so asking again for height 159 matches the stored 160 and
    // reallocates nothing.
    if (width == width_ && height == height_)
        return true;
    if (width <= 0 || height <= 0)
        return false;
    // IsVisible gets a level's width by shifting, while the levels are sized by rounding up. For
    // width 100 these would disagree at the third level: 100 >> 3 is 12, but 50, 25, 13 is what
    // gets allocated.
    if (!IsPowerOfTwo((unsigned)width))
    {
        RUDI3R_LOGERRORF("Requested occlusion buffer width %d is not a power of two", width);
        return false;
    }

    width_ = width;
    height_ = height;
    WorkQueue* queue = GetSubsystem<WorkQueue>();
    // Thread indices are used directly as buffer indices, with 0 for the main thread, hence one
    // more buffer than there are worker threads.
    unsigned numThreadBuffers = threaded && queue ? queue->GetNumThreads() + 1 : 1;
    buffers_.Resize(numThreadBuffers);
    for (OcclusionBufferData& buffer : buffers_)
    {
        // A spare row and value on each side absorb the rasteriser's rounding.
        buffer.dataWithSafety_ = new int[width * (height + 2) + 2];
        // Skips the spare row and value in front. The allocation has width * (height + 2) + 2
        // values, so another width + 1 remain after the last pixel.
        buffer.data_ = buffer.dataWithSafety_.Get() + width + 1;
        buffer.used_ = false;
    }

    mipBuffers_.Clear();
    int levelWidth = width;
    int levelHeight = height;
    // Halves, rounding up, until both sides are at most 8. A 256x160 buffer gets 128x80, 64x40,
    // 32x20, 16x10 and 8x5: five levels. BuildDepthHierarchy repeats this rounding, so the two
    // must change together.
    do
    {
        levelWidth = (levelWidth + 1) / 2;
        levelHeight = (levelHeight + 1) / 2;
        mipBuffers_.Push(SharedArrayPtr<DepthValue>(new DepthValue[levelWidth * levelHeight]));
    } while (levelWidth > 8 || levelHeight > 8);

    RUDI3R_LOGDEBUG("Set occlusion buffer size " + String(width_) + "x" + String(height_) + " with " +
                    String(mipBuffers_.Size()) + " mip levels and " + String(numThreadBuffers) + " thread buffers");
    CalculateViewport();
    return true;
}

// Takes a snapshot of the camera's matrices; later camera changes have no effect until the next
// call. A null camera leaves the previous view in force.
void OcclusionBuffer::SetView(Camera* camera)
{
    if (!camera)
        return;
    view_ = camera->GetView();
    projection_ = camera->GetProjection(false);
    viewProj_ = projection_ * view_;
    // A vertical flip and a reflection each reverse the winding on screen, so having both cancels
    // out.
    reverseCulling_ = camera->GetFlipVertical() ^ camera->GetUseReflection();
    CalculateViewport();
}

// The swap uses the reverseCulling_ of the moment, so SetView has to come first; a later SetView
// does not revise the stored mode. GetCullMode returns the mode after the swap.
void OcclusionBuffer::SetCullMode(CullMode mode)
{
    if (reverseCulling_)
    {
        if (mode == CULL_CW)
            mode = CULL_CCW;
        else if (mode == CULL_CCW)
            mode = CULL_CW;
    }
    cullMode_ = mode;
}

// Drops the queued batches and the count but leaves the drawn depth alone; Clear also resets the
// pixels.
void OcclusionBuffer::Reset()
{
    numTriangles_ = 0;
    batches_.Clear();
}

void OcclusionBuffer::Clear()
{
    Reset();
    if (buffers_.Empty())
        return;
    // Buffer 0 is cleared at once because queries read it even when nothing is drawn. The other
    // buffers are merely marked unused, and DrawBatch clears one when its thread first draws.
    ClearBuffer(0);
    for (unsigned i = 1; i < buffers_.Size(); ++i)
        buffers_[i].used_ = false;
    depthHierarchyDirty_ = true;
}

// The null index pointer is what sends DrawBatch down its non-indexed path. The count is of raw
// triangles, before clipping and culling, and integer division drops an incomplete last one.
bool OcclusionBuffer::AddTriangles(const Matrix3x4& model, const void* vertexData, unsigned vertexSize,
                                   unsigned vertexStart, unsigned vertexCount)
{
    batches_.Push(OcclusionBatch{model, vertexData, vertexSize, nullptr, 0, vertexStart, vertexCount, M_MAX_UNSIGNED});
    numTriangles_ += vertexCount / 3;
    return numTriangles_ <= maxTriangles_;
}

// indexStart and indexCount are in indices, not bytes. The data pointers are stored as given and
// read when DrawTriangles runs.
bool OcclusionBuffer::AddTriangles(const Matrix3x4& model, const void* vertexData, unsigned vertexSize,
                                   const void* indexData, unsigned indexSize, unsigned indexStart, unsigned indexCount,
                                   unsigned vertexCount)
{
    batches_.Push(OcclusionBatch{model, vertexData, vertexSize, indexData, indexSize, indexStart, indexCount,
                                 vertexCount});
    numTriangles_ += indexCount / 3;
    return numTriangles_ <= maxTriangles_;
}

// Draws and then empties the queue. One buffer is drawn into directly; several go through the work
// queue and are merged into buffer 0.
void OcclusionBuffer::DrawTriangles()
{
    if (buffers_.Size() == 1)
    {
        for (const OcclusionBatch& batch : batches_)
            DrawBatch(batch, 0);
    }
    else if (buffers_.Size() > 1)
    {
        WorkQueue* queue = GetSubsystem<WorkQueue>();
        for (OcclusionBatch& batch : batches_)
        {
            SharedPtr<WorkItem> item = queue->GetFreeItem();
            item->priority_ = M_MAX_UNSIGNED;
            item->workFunction_ = DrawOcclusionBatchWork;
            item->aux_ = this;
            // The item points into batches_, so the vector must not grow or be cleared until the
            // work has completed.
            item->start_ = &batch;
            queue->AddWorkItem(item);
        }
        // Has to come before the merge, which reads the thread buffers, and before batches_ is
        // cleared, since the items still refer to its elements.
        queue->Complete(M_MAX_UNSIGNED);
        MergeBuffers();
    }
    if (!buffers_.Empty())
        depthHierarchyDirty_ = true;
    batches_.Clear();
}

// Gives each cell the nearest and farthest depth of the area it covers, so a query can settle many
// pixels with one comparison. Does nothing when the pyramid is already up to date.
void OcclusionBuffer::BuildDepthHierarchy()
{
    if (buffers_.Empty() || !depthHierarchyDirty_)
        return;

    // Level 0 from the pixels.
    {
        int levelWidth = (width_ + 1) / 2;
        int levelHeight = (height_ + 1) / 2;
        DepthValue* dest = mipBuffers_[0].Get();
        const int* src = buffers_[0].data_;
        for (int y = 0; y < levelHeight; ++y)
        {
            const int* row1 = src + (y * 2) * width_;
            const int* row2 = y * 2 + 1 < height_ ? row1 + width_ : nullptr;
            for (int x = 0; x < levelWidth; ++x)
            {
                int x0 = x * 2;
                // Repeats the last column when there is no right-hand neighbour, as with a width
                // of 1.
                int x1 = Min(x0 + 1, width_ - 1);
                int minValue = Min(row1[x0], row1[x1]);
                int maxValue = Max(row1[x0], row1[x1]);
                if (row2)
                {
                    minValue = Min(minValue, Min(row2[x0], row2[x1]));
                    maxValue = Max(maxValue, Max(row2[x0], row2[x1]));
                }
                dest[y * levelWidth + x] = DepthValue{minValue, maxValue};
            }
        }
    }

    // Each further level from the one before.
    for (unsigned i = 1; i < mipBuffers_.Size(); ++i)
    {
        int prevWidth = width_, prevHeight = height_;
        // After i halvings this is the size of level i - 1, the source level.
        for (unsigned j = 0; j < i; ++j)
        {
            prevWidth = (prevWidth + 1) / 2;
            prevHeight = (prevHeight + 1) / 2;
        }
        int levelWidth = (prevWidth + 1) / 2;
        int levelHeight = (prevHeight + 1) / 2;
        const DepthValue* src = mipBuffers_[i - 1].Get();
        DepthValue* dest = mipBuffers_[i].Get();
        for (int y = 0; y < levelHeight; ++y)
        {
            const DepthValue* row1 = src + (y * 2) * prevWidth;
            // Rounding up can leave a source level with an odd number of rows. With 45 rows, cell
            // row 22 covers source row 44 alone, because row 45 does not exist.
            const DepthValue* row2 = y * 2 + 1 < prevHeight ? row1 + prevWidth : nullptr;
            for (int x = 0; x < levelWidth; ++x)
            {
                int x0 = x * 2;
                int x1 = Min(x0 + 1, prevWidth - 1);
                int minValue = Min(row1[x0].min_, row1[x1].min_);
                int maxValue = Max(row1[x0].max_, row1[x1].max_);
                if (row2)
                {
                    minValue = Min(minValue, Min(row2[x0].min_, row2[x1].min_));
                    maxValue = Max(maxValue, Max(row2[x0].max_, row2[x1].max_));
                }
                dest[y * levelWidth + x] = DepthValue{minValue, maxValue};
            }
        }
    }
    depthHierarchyDirty_ = false;
}

// Projects the box to a screen rectangle and its nearest depth, then looks for a pixel that is not
// clearly in front of it. Hidden is the answer that needs proof: each uncertain case returns true.
// The pyramid is a shortcut, and without it the pixel loop at the end decides alone.
bool OcclusionBuffer::IsVisible(const BoundingBox& worldSpaceBox) const
{
    if (buffers_.Empty())
        return true;

    Vector4 vertices[8];
    const Vector3& min = worldSpaceBox.min_;
    const Vector3& max = worldSpaceBox.max_;
    for (unsigned i = 0; i < 8; ++i)
    {
        // The three low bits of i choose min or max per axis: i = 5 gives max x, min y, max z.
        Vector3 corner((i & 1) ? max.x_ : min.x_, (i & 2) ? max.y_ : min.y_, (i & 4) ? max.z_ : min.z_);
        vertices[i] = viewProj_ * Vector4(corner, 1.0f);
        vertices[i].z_ -= OCCLUSION_Z_BIAS;
        // A box that cannot be placed on the screen may be visible.
        if (!IsFinite(vertices[i]) || vertices[i].z_ <= 0.0f)
            return true;
    }

    float minX = M_INFINITY, maxX = -M_INFINITY, minY = M_INFINITY, maxY = -M_INFINITY, minZ = M_INFINITY;
    for (const Vector4& v : vertices)
    {
        float invW = 1.0f / v.w_;
        float x = v.x_ * invW * scaleX_ + offsetX_;
        float y = v.y_ * invW * scaleY_ + offsetY_;
        float z = v.z_ * invW * (float)OCCLUSION_Z_SCALE;
        minX = Min(minX, x);
        maxX = Max(maxX, x);
        minY = Min(minY, y);
        maxY = Max(maxY, y);
        minZ = Min(minZ, z);
    }
    // A single infinity or NaN among the five makes the sum non-finite, so one test covers them,
    // and the conversions to int below get real numbers.
    if (!std::isfinite(minX + maxX + minY + maxY + minZ))
        return true;

    // Rectangles off the buffer may be visible.
    int right = ClampedToInt(maxX + 0.5f);
    int bottom = ClampedToInt(maxY + 0.5f);
    if (right < 0 || bottom < 0)
        return true;
    // The rectangle is widened before truncation, so pixels the box merely touches are tested too.
    int left = ClampedToInt(minX - 1.5f);
    if (left >= width_)
        return true;
    int top = ClampedToInt(minY - 1.5f);
    if (top >= height_)
        return true;

    // With a nearest depth of 1000.2, z is 1000 - 16 = 984: pixels at 983 or less hide the box,
    // while a single one at 984 or more leaves it visible.
    int z = ClampedToInt(minZ + 0.5f) - OCCLUSION_DEPTH_MARGIN;
    left = Max(left, 0);
    top = Max(top, 0);
    right = Min(right, width_ - 1);
    bottom = Min(bottom, height_ - 1);

    // Coarse to fine: a cell in front of the box means visible, cells all behind it mean hidden.
    if (!depthHierarchyDirty_)
    {
        // Runs from the coarsest level down to 0. Decrementing past 0 wraps the unsigned index to
        // a huge value, which ends the loop.
        for (unsigned i = mipBuffers_.Size() - 1; i < mipBuffers_.Size(); --i)
        {
            // A cell of level i spans 2^(i + 1) pixels each way. At level 2 the shift is 3, so
            // left = 37 falls in cell 4, which covers pixels 32 to 39.
            int shift = (int)i + 1;
            int mipWidth = width_ >> shift;
            int mipLeft = left >> shift;
            int mipRight = right >> shift;
            int mipTop = top >> shift;
            int mipBottom = bottom >> shift;
            const DepthValue* buffer = mipBuffers_[i].Get();
            bool allOccluded = true;
            for (int y = mipTop; y <= mipBottom; ++y)
            {
                const DepthValue* row = buffer + y * mipWidth;
                for (int x = mipLeft; x <= mipRight; ++x)
                {
                    // Even the nearest pixel in the cell is no nearer than z, and the cell shares
                    // at least one pixel with the rectangle, so that pixel proves the box may be
                    // visible.
                    if (row[x].min_ >= z)
                        return true;
                    // The cell is mixed, or its far pixels may lie outside the rectangle, so this
                    // level cannot prove the box hidden and a finer one must be tried.
                    if (row[x].max_ >= z)
                        allOccluded = false;
                }
            }
            // The farthest depth of each touched cell is nearer than z, so the whole rectangle is
            // covered.
            if (allOccluded)
                return false;
        }
    }

    const int* buffer = buffers_[0].data_;
    for (int y = top; y <= bottom; ++y)
    {
        const int* row = buffer + y * width_;
        for (int x = left; x <= right; ++x)
        {
            if (row[x] >= z)
                return true;
        }
    }
    return false;
}

unsigned OcclusionBuffer::GetUseTimer()
{
    return useTimer_.GetMSec(false);
}

// Transforms one batch and feeds its triangles to DrawTriangle. Called directly for a single
// buffer, or on a queue thread with that thread's index.
void OcclusionBuffer::DrawBatch(const OcclusionBatch& batch, unsigned threadIndex)
{
    // First use of this buffer since Clear or SetSize. Index 0 is left out because Clear has
    // already filled it; clearing it here would erase depth drawn earlier.
    if (threadIndex > 0 && threadIndex < buffers_.Size() && !buffers_[threadIndex].used_)
    {
        ClearBuffer(threadIndex);
        buffers_[threadIndex].used_ = true;
    }

    // Combined at drawing time, so a SetView between queueing and drawing applies to the batches
    // already queued.
    Matrix4 modelViewProj = viewProj_ * batch.model_;
    // Room for clipping's extra triangles, on the stack: no allocation per triangle.
    Vector4 vertices[MAX_CLIPPED_TRIANGLES * 3];
    const unsigned char* srcData = static_cast<const unsigned char*>(batch.vertexData_);

    // Reads the position from the first three floats of a vertex; vertexSize_ is the stride in
    // bytes.
    auto position = [&](unsigned index) {
        const float* v = reinterpret_cast<const float*>(srcData + index * batch.vertexSize_);
        return modelViewProj * Vector4(v[0], v[1], v[2], 1.0f);
    };

    if (!batch.indexData_)
    {
        // Writing the test as i + 2 < count avoids unsigned wraparound for tiny counts and drops
        // leftovers: 7 vertices give two triangles.
        for (unsigned i = 0; i + 2 < batch.drawCount_; i += 3)
        {
            vertices[0] = position(batch.drawStart_ + i);
            vertices[1] = position(batch.drawStart_ + i + 1);
            vertices[2] = position(batch.drawStart_ + i + 2);
            DrawTriangle(vertices, threadIndex);
        }
        return;
    }

    unsigned end = batch.drawStart_ + batch.drawCount_;
    for (unsigned i = batch.drawStart_; i + 2 < end; i += 3)
    {
        unsigned indices[3];
        for (unsigned j = 0; j < 3; ++j)
        {
            // A size of 2 selects 16-bit indices, and any other value is read as 32-bit.
            indices[j] = batch.indexSize_ == 2 ? static_cast<const unsigned short*>(batch.indexData_)[i + j]
                                               : static_cast<const unsigned*>(batch.indexData_)[i + j];
        }
        // Index values past the vertex data are skipped.
        if (indices[0] >= batch.vertexCount_ || indices[1] >= batch.vertexCount_ || indices[2] >= batch.vertexCount_)
            continue;
        vertices[0] = position(indices[0]);
        vertices[1] = position(indices[1]);
        vertices[2] = position(indices[2]);
        DrawTriangle(vertices, threadIndex);
    }
}

// Maps -1..1 to pixels, with y negated so that row 0 is at the top. The extra 0.5 turns later
// truncation into rounding: at width 256, x = -1 maps to 0.5 and x = 0 to 128.5.
void OcclusionBuffer::CalculateViewport()
{
    scaleX_ = 0.5f * width_;
    scaleY_ = -0.5f * height_;
    offsetX_ = 0.5f * width_ + 0.5f;
    offsetY_ = 0.5f * height_ + 0.5f;
}

void OcclusionBuffer::ClearBuffer(unsigned threadIndex)
{
    if (threadIndex >= buffers_.Size())
        return;
    int* dest = buffers_[threadIndex].data_;
    int count = width_ * height_;
    for (int i = 0; i < count; ++i)
        dest[i] = OCCLUSION_Z_SCALE;
}

// Smaller depth is nearer, so the minimum keeps the front surface whichever thread drew it. Unused
// buffers are skipped because they hold stale or uninitialised values. Merging the same buffer
// again changes nothing.
void OcclusionBuffer::MergeBuffers()
{
    int* dest = buffers_[0].data_;
    int count = width_ * height_;
    for (unsigned i = 1; i < buffers_.Size(); ++i)
    {
        if (!buffers_[i].used_)
            continue;
        const int* src = buffers_[i].data_;
        for (int j = 0; j < count; ++j)
            dest[j] = Min(dest[j], src[j]);
    }
}

// Takes one clip-space triangle in the first three slots of the scratch array; clipping overwrites
// these and uses the slots after them.
void OcclusionBuffer::DrawTriangle(Vector4* vertices, unsigned threadIndex)
{
    // A damaged model or a zero-scale transform gives non-finite coordinates, which every outcode test passes.
    if (!IsFinite(vertices[0]) || !IsFinite(vertices[1]) || !IsFinite(vertices[2]))
        return;

    int codes[3] = {Outcode(vertices[0]), Outcode(vertices[1]), Outcode(vertices[2])};
    // The three vertices share an outside plane, so no part can be on screen. Vertices outside
    // different planes do not qualify, since the triangle may still cross the view.
    if (codes[0] & codes[1] & codes[2])
        return;

    // Divides by w, so it must run after clipping: a vertex with negative w would land mirrored on
    // the wrong side of the screen.
    auto project = [&](const Vector4& v) {
        float invW = 1.0f / v.w_;
        return Vector3(v.x_ * invW * scaleX_ + offsetX_, v.y_ * invW * scaleY_ + offsetY_,
                       v.z_ * invW * (float)OCCLUSION_Z_SCALE);
    };
    // Draws one projected triangle when the cull test passes; true when it was drawn.
    auto cullAndDraw = [&](const Vector4* corners) {
        Vector3 projected[3] = {project(corners[0]), project(corners[1]), project(corners[2])};
        // Twice the signed area, with y pointing down. (0,0), (10,0), (10,10) gives -100, which is
        // clockwise: drawn under CULL_CCW, dropped under CULL_CW.
        float area = (projected[0].x_ - projected[1].x_) * (projected[2].y_ - projected[1].y_) -
                     (projected[0].y_ - projected[1].y_) * (projected[2].x_ - projected[1].x_);
        bool clockwise = area < 0.0f;
        bool draw = cullMode_ == CULL_NONE || (cullMode_ == CULL_CCW && clockwise) ||
                    (cullMode_ == CULL_CW && !clockwise);
        if (draw)
            DrawTriangle2D(projected, clockwise, threadIndex);
        return draw;
    };

    int orCode = codes[0] | codes[1] | codes[2];
    if (!orCode)
    {
        if (cullAndDraw(vertices))
            ++numTriangles_;
        return;
    }

    bool triangles[MAX_CLIPPED_TRIANGLES];
    triangles[0] = true;
    unsigned numClipped = 1;
    for (const auto& clip : clipPlanes)
    {
        // Planes that no original vertex crosses are skipped, since cutting a triangle creates no
        // points beyond its own extent.
        if (orCode & clip.bit)
            ClipVertices(clip.plane, vertices, triangles, numClipped);
    }
    bool drawOk = false;
    for (unsigned i = 0; i < numClipped; ++i)
    {
        if (triangles[i] && cullAndDraw(vertices + i * 3))
            drawOk = true;
    }
    // Counted once for the source triangle, however many clipped pieces were drawn.
    if (drawOk)
        ++numTriangles_;
}

// Cuts the live triangles against one plane in place. A triangle wholly outside is switched off,
// one with two vertices outside shrinks in its slot, and one with a single vertex outside becomes
// a quad, stored as its own slot plus an appended triangle. Vertex order is kept, because the cull
// test that follows depends on winding.
void OcclusionBuffer::ClipVertices(const Vector4& plane, Vector4* vertices, bool* triangles, unsigned& numTriangles)
{
    // Fixed before the loop: appended triangles already lie inside this plane and only need the
    // later ones.
    unsigned num = numTriangles;
    for (unsigned i = 0; i < num; ++i)
    {
        if (!triangles[i])
            continue;
        unsigned index = i * 3;
        Vector4 a = vertices[index];
        Vector4 b = vertices[index + 1];
        Vector4 c = vertices[index + 2];
        float da = plane.DotProduct(a);
        float db = plane.DotProduct(b);
        float dc = plane.DotProduct(c);
        // Bit 1 stands for a, 2 for b and 4 for c, so case 3 means a and b are outside and c is
        // inside.
        unsigned outside = (da < 0.0f ? 1u : 0u) | (db < 0.0f ? 2u : 0u) | (dc < 0.0f ? 4u : 0u);

        auto append = [&](const Vector4& p, const Vector4& q, const Vector4& r) {
            // Six planes at most double the count each: the scratch array always has room.
            if (numTriangles >= MAX_CLIPPED_TRIANGLES)
                return;
            unsigned newIndex = numTriangles * 3;
            vertices[newIndex] = p;
            vertices[newIndex + 1] = q;
            vertices[newIndex + 2] = r;
            triangles[numTriangles++] = true;
        };

        switch (outside)
        {
        case 0: break;
        case 7: triangles[i] = false; break;
        // With a outside, the rest is the quad ab, b, c, ac. This slot keeps (ab, b, c) and the
        // appended triangle is (ac, ab, c), both in the original winding.
        case 1:
            append(ClipEdge(a, c, da, dc), ClipEdge(a, b, da, db), c);
            vertices[index] = ClipEdge(a, b, da, db);
            break;
        case 2:
            append(a, ClipEdge(b, a, db, da), ClipEdge(b, c, db, dc));
            vertices[index + 1] = ClipEdge(b, c, db, dc);
            break;
        case 4:
            append(ClipEdge(c, a, dc, da), b, ClipEdge(c, b, dc, db));
            vertices[index + 2] = ClipEdge(c, a, dc, da);
            break;
        case 3:
            vertices[index] = ClipEdge(a, c, da, dc);
            vertices[index + 1] = ClipEdge(b, c, db, dc);
            break;
        case 5:
            vertices[index] = ClipEdge(a, b, da, db);
            vertices[index + 2] = ClipEdge(c, b, dc, db);
            break;
        case 6:
            vertices[index + 1] = ClipEdge(b, a, db, da);
            vertices[index + 2] = ClipEdge(c, a, dc, da);
            break;
        }
    }
}

// Fills a projected triangle row by row, split at the middle vertex. One side follows the long
// edge from top to bottom, the other the two short edges. Rows run from topY up to but not
// including bottomY, and columns are half-open too, so triangles sharing an edge do not both claim
// its pixels.
void OcclusionBuffer::DrawTriangle2D(const Vector3* vertices, bool clockwise, unsigned threadIndex)
{
    const Vector3& p0 = vertices[0];
    const Vector3& p1 = vertices[1];
    const Vector3& p2 = vertices[2];

    // Sort by y with strict tests; the table fixes the order of equal values and the permutation's parity.
    const Vector3* top;
    const Vector3* middle;
    const Vector3* bottom;
    bool even;
    if (p1.y_ > p0.y_)
    {
        if (p0.y_ > p2.y_)
        {
            top = &p2, middle = &p0, bottom = &p1, even = true;
        }
        else if (p2.y_ > p1.y_)
        {
            top = &p0, middle = &p1, bottom = &p2, even = true;
        }
        else
        {
            top = &p0, middle = &p2, bottom = &p1, even = false;
        }
    }
    else
    {
        if (p1.y_ > p2.y_)
        {
            top = &p2, middle = &p1, bottom = &p0, even = false;
        }
        else if (p2.y_ > p0.y_)
        {
            top = &p1, middle = &p0, bottom = &p2, even = false;
        }
        else
        {
            top = &p1, middle = &p2, bottom = &p0, even = true;
        }
    }

    int topY = (int)top->y_;
    int middleY = (int)middle->y_;
    int bottomY = (int)bottom->y_;
    if (topY == bottomY)
        return;

    // Depth gradients from the unsorted vertices.
    float det = (p1.x_ - p2.x_) * (p0.y_ - p2.y_) - (p0.x_ - p2.x_) * (p1.y_ - p2.y_);
    // z / w is linear across the screen, so one pair of gradients serves the whole triangle. A
    // zero-area triangle has det = 0, which makes them non-finite and ends the drawing below.
    float dZdX = ((p0.y_ - p2.y_) * (p1.z_ - p2.z_) - (p1.y_ - p2.y_) * (p0.z_ - p2.z_)) / det;
    float dZdY = -((p1.z_ - p2.z_) * (p0.x_ - p2.x_) - (p0.z_ - p2.z_) * (p1.x_ - p2.x_)) / det;
    if (!std::isfinite(dZdX) || !std::isfinite(dZdY))
        return;
    int depthStep = (int)dZdX;

    float slopeTopMiddle = Slope(middle->x_ - top->x_, middle->y_ - top->y_);
    float slopeTopBottom = Slope(bottom->x_ - top->x_, bottom->y_ - top->y_);
    float slopeMiddleBottom = Slope(bottom->x_ - middle->x_, bottom->y_ - middle->y_);
    int stepTopMiddle = Fixed(slopeTopMiddle);
    int stepTopBottom = Fixed(slopeTopBottom);
    int stepMiddleBottom = Fixed(slopeMiddleBottom);

    // Distance from the vertex down to the centre of its row, which lies at topY + 1 because of
    // the viewport's half-pixel offset. A top y of 10.3 gives row 10 and f = 0.7, and the edges
    // start from their x at that height.
    float f = (float)(topY + 1) - top->y_;
    float g = (float)(middleY + 1) - middle->y_;
    int xTopMiddle = Fixed(top->x_ + f * slopeTopMiddle);
    int xLong = Fixed(top->x_ + f * slopeTopBottom);
    int xMiddleBottom = Fixed(middle->x_ + g * slopeMiddleBottom);

    int* buffer = buffers_[threadIndex].data_;
    // One span: depth from the left edge, written where nearer; columns and rows kept inside the buffer.
    auto span = [&](int row, int left, int right, int depth) {
        if (row < 0 || row >= height_)
            return;
        if (left < 0)
        {
            // Moves the depth along with the skipped columns: left = -3, depth 500 and step 10
            // start column 0 at 530.
            depth += depthStep * -left;
            left = 0;
        }
        right = Min(right, width_);
        int* pixel = buffer + row * width_;
        for (int x = left; x < right; ++x)
        {
            if (depth < pixel[x])
                pixel[x] = depth;
            depth += depthStep;
        }
    };

    // Parity and winding together tell on which side the middle vertex lies. For (0,0), (10,5),
    // (0,10) both are true: the middle is on the right and the long edge on the left.
    if (even == clockwise)
    {
        // The long edge on the left.
        int depth = (int)(top->z_ + dZdX * f * slopeTopBottom + dZdY * f + 0.5f);
        // Going down a row also shifts the left edge by its slope, so both gradients count: dZdX =
        // 100, slope 0.5 and dZdY = 20 give 70 per row.
        int rowDepthStep = (int)(dZdX * slopeTopBottom + dZdY + 0.5f);
        for (int y = topY; y < middleY; ++y)
        {
            span(y, xLong >> 16, xTopMiddle >> 16, depth);
            xLong += stepTopBottom;
            xTopMiddle += stepTopMiddle;
            depth += rowDepthStep;
        }
        // The left edge continues unbroken past the middle vertex, so depth and xLong carry on;
        // just the right edge changes.
        for (int y = middleY; y < bottomY; ++y)
        {
            span(y, xLong >> 16, xMiddleBottom >> 16, depth);
            xLong += stepTopBottom;
            xMiddleBottom += stepMiddleBottom;
            depth += rowDepthStep;
        }
    }
    else
    {
        // The short edges on the left.
        int depth = (int)(top->z_ + dZdX * f * slopeTopMiddle + dZdY * f + 0.5f);
        int rowDepthStep = (int)(dZdX * slopeTopMiddle + dZdY + 0.5f);
        for (int y = topY; y < middleY; ++y)
        {
            span(y, xTopMiddle >> 16, xLong >> 16, depth);
            xLong += stepTopBottom;
            xTopMiddle += stepTopMiddle;
            depth += rowDepthStep;
        }
        // The left edge changes at the middle vertex, so the depth and its row step start afresh
        // from there, while xLong carries on.
        depth = (int)(middle->z_ + dZdX * g * slopeMiddleBottom + dZdY * g + 0.5f);
        rowDepthStep = (int)(dZdX * slopeMiddleBottom + dZdY + 0.5f);
        for (int y = middleY; y < bottomY; ++y)
        {
            span(y, xMiddleBottom >> 16, xLong >> 16, depth);
            xLong += stepTopBottom;
            xMiddleBottom += stepMiddleBottom;
            depth += rowDepthStep;
        }
    }
}

// Passes the queue's thread index on as the buffer index, which keeps threads with different
// indices out of each other's pixels.
void DrawOcclusionBatchWork(const WorkItem* item, unsigned threadIndex)
{
    OcclusionBuffer* buffer = static_cast<OcclusionBuffer*>(item->aux_);
    const OcclusionBatch& batch = *static_cast<const OcclusionBatch*>(item->start_);
    buffer->DrawBatch(batch, threadIndex);
}

}
