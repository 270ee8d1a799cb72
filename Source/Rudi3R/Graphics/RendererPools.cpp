// The renderer's pools: shadow maps by exact size, shadow cameras and occlusion buffers handed out per frame, screen
// buffers by size, format and flags per view render, and the instancing buffer.

#include "Rudi3R/Graphics/Renderer.h"

#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/BoundingBox.h"
#include "Rudi3R/Scene/Node.h"

namespace Rudi3R
{

namespace
{

/// The GL type of float texel data (Texture::GetDataType).
const unsigned FLOAT_DATA_TYPE = 5126;
/// A shadow map is not shrunk below this many pixels by its projected size.
const float MIN_AUTO_SHADOW_MAP_SIZE = 64.0f;
/// Half the side of a point light's box, in ranges: the cube just holds the light's sphere seen from any side.
const float POINT_LIGHT_BOX_FACTOR = 0.58f;
/// The blur's step along one axis, in texture coordinates.
const StringHash PSP_BLUROFFSETS("BlurOffsets");
/// Creation attempts of a shadow map, halving the size after each failure.
const int SHADOW_MAP_ATTEMPTS = 3;

// Key flags take the top three bits, above the format, which starts at bit 32.
const unsigned long long SCREEN_BUFFER_FILTERED = 1ull << 63;
const unsigned long long SCREEN_BUFFER_SRGB = 1ull << 62;
const unsigned long long SCREEN_BUFFER_CUBE = 1ull << 61;

/// What a shadow map of a quality is made of; a zero format means the quality has none.
struct ShadowMapKind
{
    unsigned format;
    TextureUsage usage;
};

// The depth formats come from the device and may be zero, which GetShadowMap treats as no shadow
// map. The VSM qualities store their values in a two-channel float colour target instead of a
// depth texture.
ShadowMapKind GetShadowMapKind(ShadowQuality quality, const Graphics& graphics)
{
    switch (quality)
    {
    case SHADOWQUALITY_SIMPLE_16BIT:
    case SHADOWQUALITY_PCF_16BIT:
        return {graphics.GetShadowMapFormat(), TEXTURE_DEPTHSTENCIL};
    case SHADOWQUALITY_SIMPLE_24BIT:
    case SHADOWQUALITY_PCF_24BIT:
        return {graphics.GetHiresShadowMapFormat(), TEXTURE_DEPTHSTENCIL};
    case SHADOWQUALITY_VSM:
    case SHADOWQUALITY_BLUR_VSM:
        return {Graphics::GetRGFloat32Format(), TEXTURE_RENDERTARGET};
    default:
        return {0, TEXTURE_STATIC};
    }
}

// Packs height into the low 16 bits, width into the next 16 and the format above them. For
// 1280x720 the low half is 1280 * 65536 + 720 = 83886800. Requests with equal keys share one list
// of buffers, so whatever makes two buffers not interchangeable has to be part of the key.
long long ScreenBufferKey(int width, int height, unsigned format, bool cubemap, bool filtered, bool srgb,
                          unsigned persistentKey)
{
    // Sizes are within the texture limit here, so the shifted width keeps its sign bit clear.
    unsigned long long key = ((unsigned long long)format << 32) | (unsigned long long)(long long)(width << 16) |
                             (unsigned long long)(long long)height;
    if (filtered)
        key |= SCREEN_BUFFER_FILTERED;
    if (srgb)
        key |= SCREEN_BUFFER_SRGB;
    if (cubemap)
        key |= SCREEN_BUFFER_CUBE;
    // Moves a persistent buffer away from the shared ones of the same size and format: key 5
    // raises the upper half by 5, while zero leaves the shared key as it is.
    if (persistentKey)
        key += (unsigned long long)persistentKey << 32;
    return (long long)key;
}

}

// Without graphics the limit is zero, so every size is refused.
bool Renderer::CheckBufferSize(int width, int height, const char* what) const
{
    int limit = graphics_ ? graphics_->GetMaxTextureSize() : 0;
    if (width >= 1 && height >= 1 && width <= limit && height <= limit)
        return true;
    RUDI3R_LOGERRORF("Refused %s size %dx%d (allowed 1 to %d)", what, width, height, limit);
    return false;
}

// Works out the size n of one shadow tile, then the tile layout of the light type. Width and
// height are set only when it returns true.
bool Renderer::GetShadowMapDimensions(Light* light, Camera* camera, unsigned viewWidth, unsigned viewHeight,
                                      int& width, int& height) const
{
    LightType type = light->GetLightType();
    // This is the upper bound; auto sizing below can lower it but not raise it.
    float size = (float)shadowMapSize_ * light->GetShadowResolution();
    if (light->GetShadowFocus().autoSize_ && type != LIGHT_DIRECTIONAL && camera && light->GetNode())
    {
        const Matrix3x4& view = camera->GetView();
        const Matrix4& projection = camera->GetProjection();
        BoundingBox box;
        if (type == LIGHT_POINT)
        {
            // The box is built in view space around the light's centre: a range of 10 gives sides
            // of 11.6.
            Vector3 center = view * light->GetNode()->GetWorldPosition();
            float extent = POINT_LIGHT_BOX_FACTOR * light->GetRange();
            box.Define(center - Vector3(extent, extent, extent), center + Vector3(extent, extent, extent));
        }
        else
        {
            Frustum frustum = light->GetViewSpaceFrustum(view);
            // Takes the last four of the frustum's corners as the extent of a spot light.
            box.Define(frustum.vertices_ + 4, 4);
        }
        Rect rect = box.Projected(projection);
        Vector2 extent = rect.Size();
        // Projected coordinates run from -1 to 1, so an extent of 2 fills the view and half the
        // view size converts it to pixels. In a 1920 wide view an extent of 0.5 is 480 pixels,
        // which rounds up to a 512 tile below if the configured size allows it.
        float pixels = Max(Max((float)viewWidth * 0.5f * extent.x_, (float)viewHeight * 0.5f * extent.y_),
                           MIN_AUTO_SHADOW_MAP_SIZE);
        size = Min(size, pixels);
    }
    int n = (int)NextPowerOfTwo((unsigned)size);

    switch (type)
    {
    case LIGHT_DIRECTIONAL:
    {
        // Splits are tiled two to a row: one gives n x n, two give 2n x n, three or four give 2n x
        // 2n.
        unsigned splits = light->GetNumShadowSplits();
        width = splits <= 1 ? n : 2 * n;
        height = splits <= 2 ? n : 2 * n;
        return true;
    }
    case LIGHT_SPOT:
        width = height = n;
        return true;
    case LIGHT_POINT:
        // Two columns of three tiles hold the six faces around a point light.
        width = 2 * n;
        height = 3 * n;
        return true;
    default:
        // A type outside the enumeration can come from a binary attribute; it has no map shape.
        return false;
    }
}

// Looks up the pool by exact size. With reuse on, lights of one size share the first map;
// otherwise each light claims the next map in the list until ResetShadowMapAllocations, and the
// pool grows up to maxShadowMaps_. A null result means that the light gets no shadow map.
Texture2D* Renderer::GetShadowMap(Light* light, Camera* camera, unsigned viewWidth, unsigned viewHeight)
{
    if (!light || !graphics_)
        return nullptr;
    int width = 0, height = 0;
    if (!GetShadowMapDimensions(light, camera, viewWidth, viewHeight, width, height))
        return nullptr;
    // Sides stay below 65536 (the map size is capped), so the key is exact; built unsigned to keep the shift defined.
    int key = (int)(((unsigned)width << 16) | (unsigned)height);

    auto pooled = shadowMaps_.Find(key);
    if (pooled != shadowMaps_.End() && !pooled->second_.Empty())
    {
        if (reuseShadowMaps_)
            return pooled->second_[0];
        PODVector<Light*>& allocations = shadowMapAllocations_[key];
        // The number of claims is also the index of the next free map: with two maps and one
        // claim, k is 1 and the second map is handed out.
        unsigned k = allocations.Size();
        if (k < pooled->second_.Size())
        {
            allocations.Push(light);
            return pooled->second_[k];
        }
        if ((int)k >= maxShadowMaps_)
            return nullptr;
    }

    ShadowMapKind kind = GetShadowMapKind(shadowQuality_, *graphics_);
    if (!kind.format)
        return nullptr;
    // A failed creation is stored as null too. Later requests that reach this slot get null at
    // once instead of trying the device again, until the pool is cleared.
    SharedPtr<Texture2D> map = CreateShadowMap(key, width, height);
    shadowMaps_[key].Push(map);
    if (!reuseShadowMaps_)
        shadowMapAllocations_[key].Push(light);
    // The pool holds the reference, so the raw pointer stays valid after the local one goes, until
    // ResetShadowMaps.
    return map;
}

// The key keeps the size that was asked for even when the map ends up smaller: a 2048x2048 request
// may yield 1024x1024 or 512x512. Callers must therefore read the size from the map itself.
// Returns null when the attempts run out.
SharedPtr<Texture2D> Renderer::CreateShadowMap(int key, int width, int height)
{
    ShadowMapKind kind = GetShadowMapKind(shadowQuality_, *graphics_);
    SharedPtr<Texture2D> map(new Texture2D(context_));
    bool created = false;
    for (int attempt = 0; attempt < SHADOW_MAP_ATTEMPTS && !created; ++attempt)
    {
        if (attempt)
        {
            width /= 2;
            height /= 2;
        }
        created = width > 0 && height > 0 && map->SetSize(width, height, kind.format, kind.usage);
    }
    if (!created)
        return SharedPtr<Texture2D>();

    map->SetFilterMode(FILTER_BILINEAR);
    // Hardware depth comparison applies to depth textures; the VSM colour maps are sampled as
    // plain values.
    map->SetShadowCompare(kind.usage == TEXTURE_DEPTHSTENCIL);
    unsigned dummyFormat = graphics_->GetDummyColorFormat();
    if (kind.usage == TEXTURE_DEPTHSTENCIL && dummyFormat)
    {
        // Some drivers refuse a framebuffer without a colour attachment: the depth map renders beside a colour map.
        SharedPtr<Texture2D>& dummy = colorShadowMaps_[key];
        // One colour map per key is shared by its depth maps, since it only fills the attachment.
        if (!dummy)
        {
            dummy = new Texture2D(context_);
            dummy->SetSize(width, height, dummyFormat, TEXTURE_RENDERTARGET);
        }
        if (map->GetRenderSurface())
            map->GetRenderSurface()->SetLinkedRenderTarget(dummy->GetRenderSurface());
    }
    return map;
}

// The three tables share their keys and are cleared together, so that no claim count outlives the
// maps it indexes. Texture pointers handed out earlier must not be used afterwards unless the
// holder keeps its own reference.
void Renderer::ResetShadowMaps()
{
    shadowMaps_.Clear();
    shadowMapAllocations_.Clear();
    colorShadowMaps_.Clear();
}

// Empties the claims but keeps the maps, so the next view starts again from the first map of each
// size.
void Renderer::ResetShadowMapAllocations()
{
    for (auto& allocations : shadowMapAllocations_)
        allocations.second_.Clear();
}

// Passing null for either argument turns filtering off, as ApplyShadowMapFilter needs both.
void Renderer::SetShadowMapFilter(Object* instance, ShadowMapFilter function)
{
    shadowMapFilterInstance_ = instance;
    shadowMapFilter_ = function;
}

void Renderer::ApplyShadowMapFilter(View* view, Texture2D* shadowMap, float blurScale)
{
    if (shadowMapFilterInstance_ && shadowMapFilter_)
        (shadowMapFilterInstance_->*shadowMapFilter_)(view, shadowMap, blurScale);
}

// Blurs in two passes, along x into a temporary screen buffer and along y back into the shadow
// map, because a target cannot be read while it is being written. If no buffer is available the
// map stays unblurred.
void Renderer::BlurShadowMap(View* view, Texture2D* shadowMap, float blurScale)
{
    if (!graphics_ || !view || !shadowMap)
        return;
    graphics_->SetBlendMode(BLEND_REPLACE);
    graphics_->SetDepthTest(CMP_ALWAYS);
    graphics_->SetClipPlane(false, Plane::UP, Matrix3x4::IDENTITY, Matrix4::IDENTITY);
    graphics_->SetScissorTest(false, Rect::FULL, true);

    int width = shadowMap->GetWidth(), height = shadowMap->GetHeight();
    auto* blurred = static_cast<Texture2D*>(
        GetScreenBuffer(width, height, shadowMap->GetFormat(), false, false, false, 0));
    if (!blurred)
        return;
    IntRect rect(0, 0, width, height);
    graphics_->SetRenderTarget(0, blurred->GetRenderSurface());
    graphics_->SetDepthStencil(GetDepthStencil(width, height));
    graphics_->SetViewport(rect);
    graphics_->SetShaders(graphics_->GetShader(VS, "ShadowBlur"), graphics_->GetShader(PS, "ShadowBlur"));
    view->SetGBufferShaderParameters(IntVector2(width, height), rect);

    // The step is in texels and is divided by the side to give texture coordinates: a step of 2 on
    // a 1024 wide map is about 0.00195.
    float step = shadowSoftness_ * blurScale;
    graphics_->SetShaderParameter(PSP_BLUROFFSETS, Vector2(step / (float)width, 0.0f));
    graphics_->SetTexture(0, shadowMap);
    view->DrawFullscreenQuad(true);

    graphics_->SetRenderTarget(0, shadowMap->GetRenderSurface());
    graphics_->SetViewport(rect);
    graphics_->SetShaderParameter(PSP_BLUROFFSETS, Vector2(0.0f, step / (float)height));
    graphics_->SetTexture(0, blurred);
    view->DrawFullscreenQuad(true);
}

// Cameras are handed out in turn from a pool that grows on demand, and Update sets the counter
// back to zero. The lock covers both the counter and the growth, so callers on different threads
// get different cameras.
Camera* Renderer::GetShadowCamera()
{
    MutexLock lock(rendererMutex_);
    if (numShadowCameras_ >= shadowCameraNodes_.Size())
    {
        SharedPtr<Node> node(new Node(context_));
        node->CreateComponent<Camera>(REPLICATED, 0);
        shadowCameraNodes_.Push(node);
    }
    Camera* camera = shadowCameraNodes_[numShadowCameras_++]->GetComponent<Camera>();
    // A pooled camera still has the settings of its last user; projection mode and zoom are put
    // back here, and the rest is up to the caller.
    camera->SetOrthographic(false);
    camera->SetZoom(1.0f);
    return camera;
}

// Hands out the next unclaimed buffer of this key, or creates one. Claims last until
// PrepareViewRender resets the counts, so two requests in one view get different colour buffers,
// while the next view gets the same ones again. Returns null without graphics or for a refused
// size.
Texture* Renderer::GetScreenBuffer(int width, int height, unsigned format, bool cubemap, bool filtered, bool srgb,
                                   unsigned persistentKey)
{
    if (!graphics_)
        return nullptr;
    // Filtering and sRGB mean nothing for depth, so they are dropped before the key is built;
    // otherwise equal depth buffers would be pooled apart.
    bool depthStencil = format == Graphics::GetDepthStencilFormat() || format == Graphics::GetReadableDepthFormat();
    if (depthStencil)
    {
        filtered = false;
        srgb = false;
    }
    if (cubemap)
        height = width;
    // Outside sizes would fold into other keys (another caller's persistent buffer among them).
    if (!CheckBufferSize(width, height, "screen buffer"))
        return nullptr;

    long long key = ScreenBufferKey(width, height, format, cubemap, filtered, srgb, persistentKey);
    Vector<SharedPtr<Texture>>& buffers = screenBuffers_[key];
    if (buffers.Empty())
        screenBufferAllocations_[key] = 0;
    unsigned& allocations = screenBufferAllocations_[key];
    unsigned k = allocations;
    // Depth-stencil requests do not count as claims, so equal ones within a view share a single
    // buffer. Its content cannot be relied on after another user has drawn.
    if (!depthStencil)
        ++allocations;
    if (k < buffers.Size())
    {
        buffers[k]->ResetUseTimer();
        return buffers[k];
    }

    SharedPtr<Texture> buffer;
    if (cubemap)
    {
        SharedPtr<TextureCube> cube(new TextureCube(context_));
        cube->SetSize(width, format, TEXTURE_RENDERTARGET);
        buffer = cube;
    }
    else
    {
        SharedPtr<Texture2D> texture(new Texture2D(context_));
        texture->SetSize(width, height, format, depthStencil ? TEXTURE_DEPTHSTENCIL : TEXTURE_RENDERTARGET);
        // A persistent float buffer accumulates over frames: it starts from transparent black, not from garbage.
        if (persistentKey && Texture::GetDataType(format) == FLOAT_DATA_TYPE)
        {
            // This changes the bound targets and the viewport, so callers should set their own
            // after asking for a buffer, not before.
            graphics_->ResetRenderTargets();
            graphics_->SetRenderTarget(0, texture);
            graphics_->SetDepthStencil((RenderSurface*)nullptr);
            graphics_->SetViewport(IntRect(0, 0, width, height));
            graphics_->Clear(CLEAR_COLOR, Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0);
        }
        buffer = texture;
    }
    buffer->SetSRGB(srgb);
    buffer->SetFilterMode(filtered ? FILTER_BILINEAR : FILTER_NEAREST);
    buffer->ResetUseTimer();
    buffers.Push(buffer);
    RUDI3R_LOGDEBUGF("Allocated new screen buffer size %dx%d format %u", width, height, format);
    return buffer;
}

// Null has two meanings: the size matches a window without multisampling, whose own depth buffer
// then serves, or no buffer could be had.
RenderSurface* Renderer::GetDepthStencil(int width, int height)
{
    if (!graphics_)
        return nullptr;
    if (width == graphics_->GetWidth() && height == graphics_->GetHeight() && graphics_->GetMultiSample() <= 1)
        return nullptr;
    auto* texture = static_cast<Texture2D*>(
        GetScreenBuffer(width, height, Graphics::GetDepthStencilFormat(), false, false, false, 0));
    return texture ? texture->GetRenderSurface() : nullptr;
}

void Renderer::ResetScreenBufferAllocations()
{
    for (auto& allocations : screenBufferAllocations_)
        allocations.second_ = 0;
}

// There is one saved copy, so a second save before the restore replaces the first. After a
// restore, buffers claimed since the save are handed out again.
void Renderer::SaveScreenBufferAllocations()
{
    savedScreenBufferAllocations_ = screenBufferAllocations_;
}

void Renderer::RestoreScreenBufferAllocations()
{
    screenBufferAllocations_ = savedScreenBufferAllocations_;
}

// Runs before each view renders. Cached light scissors belong to one view, and the stencil value
// for lights starts over at 1.
void Renderer::PrepareViewRender()
{
    ResetScreenBufferAllocations();
    lightScissorCache_.Clear();
    lightStencilValue_ = 1;
}

void Renderer::ResetBuffers()
{
    occlusionBuffers_.Clear();
    screenBuffers_.Clear();
    screenBufferAllocations_.Clear();
}

// Drops buffers whose use timer has passed MAX_BUFFER_AGE. GetScreenBuffer and GetOcclusionBuffer
// restart that timer on each request, so those in regular use stay. Persistent buffers age in the
// same way and lose their content when dropped.
void Renderer::RemoveUnusedBuffers()
{
    for (unsigned i = occlusionBuffers_.Size(); i-- > 0;)
    {
        if (occlusionBuffers_[i]->GetUseTimer() > MAX_BUFFER_AGE)
        {
            RUDI3R_LOGDEBUG("Removed unused occlusion buffer");
            occlusionBuffers_.Erase(i);
        }
    }

    for (auto key = screenBuffers_.Begin(); key != screenBuffers_.End();)
    {
        Vector<SharedPtr<Texture>>& buffers = key->second_;
        // Walks backwards so that an erase does not shift entries still to be checked.
        for (unsigned i = buffers.Size(); i-- > 0;)
        {
            Texture* buffer = buffers[i];
            if (buffer->GetUseTimer() > MAX_BUFFER_AGE)
            {
                RUDI3R_LOGDEBUGF("Removed unused screen buffer size %dx%d format %u", buffer->GetWidth(),
                                 buffer->GetHeight(), buffer->GetFormat());
                buffers.Erase(i);
            }
        }
        if (buffers.Empty())
        {
            // The count goes first, while the iterator still points at the key that names it.
            screenBufferAllocations_.Erase(key->first_);
            key = screenBuffers_.Erase(key);
        }
        else
            ++key;
    }
}

OcclusionBuffer* Renderer::GetOcclusionBuffer(Camera* camera)
{
    if (!camera)
        return nullptr;
    if (numOcclusionBuffers_ >= occlusionBuffers_.Size())
        occlusionBuffers_.Push(SharedPtr<OcclusionBuffer>(new OcclusionBuffer(context_)));
    OcclusionBuffer* buffer = occlusionBuffers_[numOcclusionBuffers_++];
    int width = occlusionBufferSize_;
    // Follows the camera's shape, rounded to the nearest row: a width of 256 at an aspect ratio of
    // 1.5 gives 170.67, so 171 rows.
    int height = (int)((float)width / camera->GetAspectRatio() + 0.5f);
    buffer->SetSize(width, height, threadedOcclusion_);
    buffer->SetView(camera);
    buffer->ResetUseTimer();
    return buffer;
}

// The three fixed vectors use texture coordinate indices 4 to 6, twelve floats or 48 bytes per
// instance; extra elements follow from index 7. Shaders that read instance data must use the same
// indices.
PODVector<VertexElement> Renderer::InstancingElements() const
{
    PODVector<VertexElement> elements;
    for (int i = 0; i < 3 + numExtraInstancingBufferElements_; ++i)
        elements.Push(VertexElement(TYPE_VECTOR4, SEM_TEXCOORD, (unsigned char)(4 + i), true));
    return elements;
}

void Renderer::CreateInstancingBuffer()
{
    // Before the device exists Initialize makes the buffer.
    if (!graphics_)
        return;
    if (!graphics_->GetInstancingSupport())
    {
        // Without support, or if the allocation below fails, instancing is switched off as well,
        // so GetInstancingBuffer returns null.
        instancingBuffer_.Reset();
        dynamicInstancing_ = false;
        return;
    }
    instancingBuffer_ = new VertexBuffer(context_);
    if (!instancingBuffer_->SetSize(INSTANCING_BUFFER_DEFAULT_SIZE, InstancingElements(), true))
    {
        instancingBuffer_.Reset();
        dynamicInstancing_ = false;
    }
}

// Grows the buffer but does not shrink it. True means that it holds at least numInstances; on
// false the caller cannot count on the requested room.
bool Renderer::ResizeInstancingBuffer(unsigned numInstances)
{
    if (!instancingBuffer_ || !dynamicInstancing_)
        return false;
    unsigned oldSize = instancingBuffer_->GetVertexCount();
    if (oldSize >= numInstances)
        return true;

    // Copied, so that the growth and a restore after failure use the same layout.
    PODVector<VertexElement> elements = instancingBuffer_->GetElements();
    // Past the buffer's byte limit no size fits, and doubling toward it would wrap.
    unsigned long long maxVertices = MAX_GPU_BUFFER_BYTES / instancingBuffer_->GetVertexSize();
    if (numInstances > maxVertices)
    {
        RUDI3R_LOGERRORF("Failed to resize instancing buffer to %u", numInstances);
        return false;
    }
    unsigned newSize = INSTANCING_BUFFER_DEFAULT_SIZE;
    // Doubling from the default size keeps reallocations rare: needing three times the default
    // allocates four times.
    while (newSize < numInstances)
        newSize <<= 1;
    if (instancingBuffer_->SetSize(newSize, elements, true))
    {
        RUDI3R_LOGDEBUGF("Resized instancing buffer to %u", newSize);
        return true;
    }
    RUDI3R_LOGERRORF("Failed to resize instancing buffer to %u", newSize);
    // Growth failed, so the former size is requested again for the smaller draws that fitted
    // before.
    instancingBuffer_->SetSize(oldSize, elements, true);
    return false;
}

VertexBuffer* Renderer::GetInstancingBuffer() const
{
    return dynamicInstancing_ ? instancingBuffer_.Get() : nullptr;
}

}
