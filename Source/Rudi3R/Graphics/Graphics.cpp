// The parts of the device that are the same whatever the graphics API: the window record and mode flags, the
// GPU-object registry, the scratch pool, format names and the library registration table.

#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/Graphics.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/GPUObject.h"
#include "Rudi3R/Graphics/GraphicsEvents.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/BillboardSet.h"
#include "Rudi3R/Graphics/DecalSet.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/ParticleEffect.h"
#include "Rudi3R/Graphics/ParticleEmitter.h"
#include "Rudi3R/Graphics/RibbonTrail.h"
#include "Rudi3R/Graphics/Terrain.h"
#include "Rudi3R/Graphics/TerrainPatch.h"
#include "Rudi3R/Graphics/Shader.h"
#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/AnimationController.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Graphics/StaticModelGroup.h"
#include "Rudi3R/Graphics/Skybox.h"
#include "Rudi3R/Graphics/CustomGeometry.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/Texture2DArray.h"
#include "Rudi3R/Graphics/Texture3D.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/Image.h"

namespace Rudi3R
{

// Static, so that queries such as GetMaxBones can read it without a device.
bool Graphics::gl3Support = false;
// OpenGL needs no half-pixel shift to line texels up with pixels, so the offset is zero.
const Vector2 Graphics::pixelUVOffset(0.0f, 0.0f);

// Opens nothing: it wraps the handle in a new record, which the caller owns. The flags are
// ignored.
WindowRecord* SDL_CreateWindowFrom(const void* data, unsigned flags)
{
    return new WindowRecord{data, 0, 0};
}

// Has to be called before a window is opened; later calls are logged and leave the stored handle
// as it was.
void Graphics::SetExternalWindow(void* window)
{
    if (window_)
    {
        RUDI3R_LOGERROR("Window already opened, can not set external window");
        return;
    }
    externalWindow_ = window;
}

void Graphics::SetForceGL2(bool enable)
{
    if (window_)
    {
        RUDI3R_LOGERROR("OpenGL 2 can only be forced before setting the initial screen mode");
        return;
    }
    forceGL2_ = enable;
}

bool Graphics::SetMode(int width, int height)
{
    // The other mode settings are passed on as they stand, so only the size changes.
    return SetMode(width, height, fullscreen_, borderless_, resizable_, highDPI_, vsync_, tripleBuffer_, multiSample_);
}

bool Graphics::ToggleFullscreen()
{
    // The flag is passed inverted, not flipped here, so this function leaves the stored mode alone
    // if SetMode fails.
    return SetMode(width_, height_, !fullscreen_, borderless_, resizable_, highDPI_, vsync_, tripleBuffer_,
                   multiSample_);
}

void Graphics::SetWindowIcon(Image* windowIcon)
{
    windowIcon_ = windowIcon;
    if (window_ && windowIcon)
        windowIcon->GetSDLSurface();
}

void Graphics::SetWindowPosition(const IntVector2& position)
{
    // Only a position given before the window opens is kept; later ones are ignored.
    if (!window_)
        position_ = position;
}

IntVector2 Graphics::GetWindowPosition() const
{
    return window_ ? position_ : IntVector2::ZERO;
}

void Graphics::OnWindowMoved()
{
    if (!window_ || fullscreen_)
        return;
    // The record holds no position: the window is always at the origin.
    IntVector2 newPosition(0, 0);
    // A position such as (50, 20), stored before the window opened, differs here once: it is
    // replaced by (0, 0) and announced. Further calls then return without an event.
    if (newPosition == position_)
        return;
    position_ = newPosition;
    RUDI3R_LOGDEBUGF("Window was moved to %d,%d", position_.x_, position_.y_);

    using namespace WindowPos;
    VariantMap& eventData = GetEventDataMap();
    eventData[P_X] = position_.x_;
    eventData[P_Y] = position_.y_;
    SendEvent(E_WINDOWPOS, eventData);
}

void Graphics::OnWindowResized()
{
    if (!window_)
        return;
    // The record holds the new size and the device the last one it announced; when both agree
    // there is nothing to rebuild or send.
    if (window_->width_ == width_ && window_->height_ == height_)
        return;
    // The size is taken over before the event goes out, because SendScreenModeEvent reads these
    // fields.
    width_ = window_->width_;
    height_ = window_->height_;
    CleanupFramebuffers();
    ResetRenderTargets();
    RUDI3R_LOGDEBUGF("Window was resized to %dx%d", width_, height_);
    SendScreenModeEvent(false);
}

void Graphics::SendScreenModeEvent(bool withHighDPI)
{
    using namespace ScreenMode;
    VariantMap& eventData = GetEventDataMap();
    eventData[P_WIDTH] = width_;
    eventData[P_HEIGHT] = height_;
    eventData[P_FULLSCREEN] = fullscreen_;
    eventData[P_BORDERLESS] = borderless_;
    eventData[P_RESIZABLE] = resizable_;
    if (withHighDPI)
        eventData[P_HIGHDPI] = highDPI_;
    SendEvent(E_SCREENMODE, eventData);
}

// Offers the single level 1, which means no multisampling.
PODVector<int> Graphics::GetMultiSampleLevels() const
{
    PODVector<int> levels;
    levels.Push(1);
    return levels;
}

void Graphics::SetSRGB(bool enable)
{
    // A request for sRGB writing without support counts as off. Comparing after this step keeps a
    // request that changes nothing from marking the framebuffer dirty.
    bool newValue = enable && sRGBWriteSupport_;
    if (newValue == sRGB_)
        return;
    sRGB_ = newValue;
    MarkFBODirty();
}

void Graphics::Close()
{
    // Without a window there is nothing to release, so closing twice does no harm.
    if (window_)
        Release(true, true);
}

void Graphics::EndFrame()
{
    if (!window_)
        return;
    // Sent before the cleanup, so scratch memory asked for by the event's handlers still counts
    // towards this frame's largest request.
    SendEvent(E_ENDRENDERING);
    CleanupScratchBuffers();
}

void Graphics::AddGPUObject(GPUObject* object)
{
    MutexLock lock(gpuObjectMutex_);
    // The registry holds plain pointers and owns nothing; an object leaves it through its
    // destructor, which calls RemoveGPUObject.
    gpuObjects_.Push(object);
}

void Graphics::RemoveGPUObject(GPUObject* object)
{
    MutexLock lock(gpuObjectMutex_);
    gpuObjects_.Remove(object);
}

// Lends uninitialised memory from the pool until FreeScratchBuffer gets the same pointer back;
// size 0 gives null. Free buffers are reused before the pool grows. With free buffers of 64 and
// 256 bytes, a request for 100 takes the second, while one for 300 regrows the first and leaves
// the second alone.
void* Graphics::ReserveScratchBuffer(unsigned size)
{
    if (!size)
        return nullptr;
    // Recorded for every request, reused buffer or not, as CleanupScratchBuffers measures the pool
    // against this peak.
    if (size > maxScratchBufferRequest_)
        maxScratchBufferRequest_ = size;

    // Takes the first free buffer that is large enough, not the best fit.
    for (ScratchBuffer& buffer : scratchBuffers_)
    {
        if (!buffer.reserved_ && buffer.size_ >= size)
        {
            buffer.reserved_ = true;
            return buffer.data_.Get();
        }
    }
    // Every free buffer is too small here, so the first one is replaced; its old contents are not
    // copied.
    for (ScratchBuffer& buffer : scratchBuffers_)
    {
        if (!buffer.reserved_)
        {
            buffer.data_ = new unsigned char[size];
            buffer.size_ = size;
            buffer.reserved_ = true;
            RUDI3R_LOGDEBUG("Resized scratch buffer to size " + String(size));
            return buffer.data_.Get();
        }
    }
    ScratchBuffer newBuffer;
    newBuffer.data_ = new unsigned char[size];
    newBuffer.size_ = size;
    newBuffer.reserved_ = true;
    scratchBuffers_.Push(newBuffer);
    RUDI3R_LOGDEBUG("Allocated scratch buffer with size " + String(size));
    // The pool's entry shares this array, so the pointer stays valid after the local copy is gone.
    return newBuffer.data_.Get();
}

void Graphics::FreeScratchBuffer(void* buffer)
{
    if (!buffer)
        return;
    for (ScratchBuffer& entry : scratchBuffers_)
    {
        if (entry.reserved_ && entry.data_.Get() == buffer)
        {
            // The memory stays in the pool for the next request; only the mark is cleared.
            entry.reserved_ = false;
            return;
        }
    }
    RUDI3R_LOGWARNING("Reserved scratch buffer " + ToStringHex((unsigned)(size_t)buffer) + " not found");
}

void Graphics::CleanupScratchBuffers()
{
    for (ScratchBuffer& buffer : scratchBuffers_)
    {
        // Shrinks only free buffers of at least 1 MiB that are more than twice the peak request.
        // After a peak of 100000 bytes, a free 2 MiB buffer drops to 100000 while a 512 KiB one is
        // kept. With no request since the last cleanup the peak is 0, and such a buffer gives up
        // its memory but keeps its entry.
        if (!buffer.reserved_ && buffer.size_ > maxScratchBufferRequest_ * 2 && buffer.size_ >= 1024 * 1024)
        {
            buffer.data_ = maxScratchBufferRequest_ > 0 ? new unsigned char[maxScratchBufferRequest_] : nullptr;
            buffer.size_ = maxScratchBufferRequest_;
            RUDI3R_LOGDEBUG("Resized scratch buffer to size " + String(maxScratchBufferRequest_));
        }
    }
    // The peak starts again, so each cleanup judges by the requests made since the one before.
    maxScratchBufferRequest_ = 0;
}

// Several names may lead to the same format, as "depth" and "lineardepth" do. The table holds
// functions, not values, so the format is asked for at each lookup.
unsigned Graphics::GetFormat(const String& formatName)
{
    typedef unsigned (*FormatFunction)();
    struct FormatName
    {
        const char* name;
        FormatFunction format;
    };
    static const FormatName formats[] = {
        {"a", GetAlphaFormat},
        {"l", GetLuminanceFormat},
        {"la", GetLuminanceAlphaFormat},
        {"rgb", GetRGBFormat},
        {"rgba", GetRGBAFormat},
        {"rgba16", GetRGBA16Format},
        {"rgba16f", GetRGBAFloat16Format},
        {"rgba32f", GetRGBAFloat32Format},
        {"rg16", GetRG16Format},
        {"rg16f", GetRGFloat16Format},
        {"rg32f", GetRGFloat32Format},
        {"r16f", GetFloat16Format},
        {"r32f", GetFloat32Format},
        {"float", GetFloat32Format},
        {"lineardepth", GetLinearDepthFormat},
        {"depth", GetLinearDepthFormat},
        {"d24s8", GetDepthStencilFormat},
        {"readabledepth", GetReadableDepthFormat},
        {"hwdepth", GetReadableDepthFormat},
    };
    // Case and surrounding spaces do not matter: " RGBA16F " finds "rgba16f".
    String name = formatName.ToLower().Trimmed();
    for (const FormatName& entry : formats)
    {
        if (name == entry.name)
            return entry.format();
    }
    // An unknown or empty name falls back to RGB without a log line, so a misspelt name shows only
    // in the resulting format.
    return GetRGBFormat();
}

namespace
{

// Every graphics resource and component class, in registration order.
struct LibraryEntry
{
    const char* typeName;
    void (*registerObject)(Context* context);
};

const LibraryEntry graphicsLibrary[] = {
    {"Animation", Animation::RegisterObject},
    {"Material", Material::RegisterObject},
    {"Model", Model::RegisterObject},
    {"Shader", Shader::RegisterObject},
    {"Technique", Technique::RegisterObject},
    {"Texture2D", Texture2D::RegisterObject},
    {"Texture2DArray", Texture2DArray::RegisterObject},
    {"Texture3D", Texture3D::RegisterObject},
    {"TextureCube", TextureCube::RegisterObject},
    {"Camera", Camera::RegisterObject},
    {"Drawable", Drawable::RegisterObject},
    {"Light", Light::RegisterObject},
    {"StaticModel", StaticModel::RegisterObject},
    {"StaticModelGroup", StaticModelGroup::RegisterObject},
    {"Skybox", Skybox::RegisterObject},
    {"AnimatedModel", AnimatedModel::RegisterObject},
    {"AnimationController", AnimationController::RegisterObject},
    {"BillboardSet", BillboardSet::RegisterObject},
    {"ParticleEffect", ParticleEffect::RegisterObject},
    {"ParticleEmitter", ParticleEmitter::RegisterObject},
    {"RibbonTrail", RibbonTrail::RegisterObject},
    {"CustomGeometry", CustomGeometry::RegisterObject},
    {"DecalSet", DecalSet::RegisterObject},
    {"Terrain", Terrain::RegisterObject},
    {"TerrainPatch", TerrainPatch::RegisterObject},
    {"DebugRenderer", DebugRenderer::RegisterObject},
    {"Octree", Octree::RegisterObject},
    {"Zone", Zone::RegisterObject},
};

}

void RegisterGraphicsLibrary(Context* context)
{
    // Runs through the table from top to bottom, so a class's place in it decides when it is
    // registered.
    for (const LibraryEntry& entry : graphicsLibrary)
        entry.registerObject(context);
}

}
