#pragma once

// The graphics device: adopts the desktop OpenGL context that its owner (the mask renderer) has made current on the
// engine's main thread, picks the GL3 path (context version above 2) or the GL2 path, keeps the screen-mode record
// and a cache of the GL state it has set, reports capabilities and texture formats, keeps the registry of GPU
// objects so they hear of device loss and reset, lends scratch memory, and frames each frame with events.
//
// It never creates, shows or swaps a window: its "window" is a WindowRecord sized by the owner, and results stay in
// textures the owner reads back. It makes no GL call before the first successful SetMode and none after Close.
// Everything runs on the engine's main thread; the GPU-object registry is guarded by a recursive lock so objects
// may be created or destroyed from a handler of its loops.

#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Core/Mutex.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/Math/Vector2.h"
#include "Rudi3R/Math/Vector4.h"

namespace Rudi3R
{

class ConstantBuffer;
class Deserializer;
class GPUObject;
class GraphicsImpl;
class Image;
class IndexBuffer;
class Matrix3;
class Matrix3x4;
class Matrix4;
class Plane;
class RenderSurface;
class ShaderPrecache;
class Shader;
class ShaderProgram;
class ShaderVariation;
class Texture;
class Texture2D;
class Variant;
class VertexBuffer;
struct WindowRecord;

/// One entry of the scratch memory pool.
struct ScratchBuffer
{
    ScratchBuffer() : size_(0), reserved_(false) {}

    SharedArrayPtr<unsigned char> data_;
    unsigned size_;
    bool reserved_;
};

class Graphics : public Object
{
    RUDI3R_OBJECT(Graphics, Object)

public:
    explicit Graphics(Context* context);
    ~Graphics() override;

    // Window and screen mode.
    void SetExternalWindow(void* window);
    void SetForceGL2(bool enable);
    bool SetMode(int width, int height, bool fullscreen, bool borderless, bool resizable, bool highDPI, bool vsync,
                 bool tripleBuffer, int multiSample);
    bool SetMode(int width, int height);
    bool ToggleFullscreen();
    void SetWindowTitle(const String& windowTitle) { windowTitle_ = windowTitle; }
    void SetWindowIcon(Image* windowIcon);
    void SetWindowPosition(const IntVector2& position);
    void SetWindowPosition(int x, int y) { SetWindowPosition(IntVector2(x, y)); }
    IntVector2 GetWindowPosition() const;
    void OnWindowMoved();
    void OnWindowResized();
    void Maximize() {}
    void Minimize() {}
    void SetOrientations(const String& orientations) { orientations_ = orientations.Trimmed(); }
    PODVector<IntVector2> GetResolutions() const { return PODVector<IntVector2>(); }
    IntVector2 GetDesktopResolution() const { return IntVector2::ZERO; }
    PODVector<int> GetMultiSampleLevels() const;
    void SetSRGB(bool enable);
    void SetDither(bool enable);
    bool GetDither() const;
    void SetFlushGPU(bool enable) {}

    // Device and frame.
    void Close();
    void Release(bool clearGPUObjects, bool closeWindow);
    bool BeginFrame();
    void EndFrame();
    bool TakeScreenShot(Image& destImage);

    // GPU objects and scratch memory.
    void AddGPUObject(GPUObject* object);
    void RemoveGPUObject(GPUObject* object);
    void* ReserveScratchBuffer(unsigned size);
    void FreeScratchBuffer(void* buffer);
    void CleanupScratchBuffers();

    // Render state (the part of the state cache the device itself needs).
    void ResetCachedState();
    void SetTextureUnitMappings();
    TextureUnit GetTextureUnit(const String& name);
    const String& GetTextureUnitName(TextureUnit unit);
    void SetBlendMode(BlendMode mode);
    void SetColorWrite(bool enable);
    void SetCullMode(CullMode mode);
    void SetDepthBias(float constantBias, float slopeScaledBias);
    void SetDepthTest(CompareMode mode);
    void SetDepthWrite(bool enable);
    void SetFillMode(FillMode mode);
    void SetScissorTest(bool enable, const Rect& rect = Rect::FULL, bool borderInclusive = true);
    void SetScissorTest(bool enable, const IntRect& rect);
    /// Keeps every draw and clear into target inside rect (GL window pixels, rows counted from the bottom; an empty
    /// rect draws nothing) until ClearDrawBounds: whatever the commands ask of the scissor, it is cut to rect.
    void SetDrawBounds(RenderSurface* target, const IntRect& rect);
    void ClearDrawBounds();
    void SetStencilTest(bool enable, CompareMode mode = CMP_ALWAYS, StencilOp pass = OP_KEEP, StencilOp fail = OP_KEEP,
                        StencilOp zFail = OP_KEEP, unsigned stencilRef = 0, unsigned compareMask = 0xffffffff,
                        unsigned writeMask = 0xffffffff);
    void SetViewport(const IntRect& rect);
    /// Binds up to 4 vertex streams (nothing reaches GL before the next draw); more is an error.
    bool SetVertexBuffers(const PODVector<VertexBuffer*>& buffers, unsigned instanceOffset = 0);
    bool SetVertexBuffers(const Vector<SharedPtr<VertexBuffer>>& buffers, unsigned instanceOffset = 0);
    bool SetVertexBuffer(VertexBuffer* buffer);
    VertexBuffer* GetVertexBuffer(unsigned index) const
    {
        return index < MAX_VERTEX_STREAMS ? vertexBuffers_[index] : nullptr;
    }
    void SetIndexBuffer(IndexBuffer* buffer);
    IndexBuffer* GetIndexBuffer() const { return indexBuffer_; }
    /// Binds a GL array buffer unless it is bound already (binding 0 is only recorded).
    void SetVBO(unsigned object);
    void SetTexture(unsigned index, Texture* texture);
    /// Binds the texture on unit 0 so its data or parameters can change.
    void SetTextureForUpdate(Texture* texture);
    void SetDefaultTextureFilterMode(TextureFilterMode mode);
    void SetTextureAnisotropy(unsigned level);
    /// Every texture re-sends its sampling parameters at its next bind.
    void SetTextureParametersDirty();
    Texture* GetTexture(unsigned index) const { return index < MAX_TEXTURE_UNITS ? textures_[index] : nullptr; }
    void Clear(unsigned flags, const Color& color = Color(0.0f, 0.0f, 0.0f, 0.0f), float depth = 1.0f,
               unsigned stencil = 0);
    void PrepareDraw();
    void Draw(PrimitiveType type, unsigned vertexStart, unsigned vertexCount);
    void Draw(PrimitiveType type, unsigned indexStart, unsigned indexCount, unsigned minVertex, unsigned vertexCount);
    /// With a base vertex: GL3 path only.
    void Draw(PrimitiveType type, unsigned indexStart, unsigned indexCount, unsigned baseVertexIndex,
              unsigned minVertex, unsigned vertexCount);
    void DrawInstanced(PrimitiveType type, unsigned indexStart, unsigned indexCount, unsigned minVertex,
                       unsigned vertexCount, unsigned instanceCount);
    void DrawInstanced(PrimitiveType type, unsigned indexStart, unsigned indexCount, unsigned baseVertexIndex,
                       unsigned minVertex, unsigned vertexCount, unsigned instanceCount);
    void SetVertexAttribDivisor(unsigned location, unsigned divisor);
    void SetClipPlane(bool enable, const Plane& clipPlane, const Matrix3x4& view, const Matrix4& projection);
    bool GetUseClipPlane() const { return useClipPlane_; }
    const Vector4& GetClipPlane() const { return clipPlane_; }

    // Shaders and parameters.
    /// The variation of "Shaders/GLSL/" + name + ".glsl" for the stage and defines; null when the file is missing.
    ShaderVariation* GetShader(ShaderType type, const String& name, const String& defines = String::EMPTY);
    ShaderVariation* GetShader(ShaderType type, const char* name, const char* defines);
    /// Makes the pair current, compiling each variation and linking each pair the first time (failures once).
    void SetShaders(ShaderVariation* vs, ShaderVariation* ps);
    ShaderProgram* GetShaderProgram() const;
    ShaderVariation* GetVertexShader() const { return vertexShader_; }
    ShaderVariation* GetPixelShader() const { return pixelShader_; }
    void SetShaderParameter(StringHash param, const float* data, unsigned count);
    void SetShaderParameter(StringHash param, float value);
    void SetShaderParameter(StringHash param, bool value);
    void SetShaderParameter(StringHash param, const Color& color);
    void SetShaderParameter(StringHash param, const Vector2& vector);
    void SetShaderParameter(StringHash param, const Vector3& vector);
    void SetShaderParameter(StringHash param, const Vector4& vector);
    void SetShaderParameter(StringHash param, const Matrix3& matrix);
    void SetShaderParameter(StringHash param, const Matrix3x4& matrix);
    void SetShaderParameter(StringHash param, const Matrix4& matrix);
    void SetShaderParameter(StringHash param, const Variant& value);
    bool NeedParameterUpdate(ShaderParameterGroup group, const void* source);
    void ClearParameterSource(ShaderParameterGroup group);
    void ClearParameterSources();
    void ClearTransformSources();
    bool HasShaderParameter(StringHash param);
    bool HasTextureUnit(TextureUnit unit);
    /// Drops every program that uses the variation (it is releasing its GL object).
    void CleanupShaderPrograms(ShaderVariation* variation);
    /// The buffer shared by blocks of this binding point and size.
    ConstantBuffer* GetOrCreateConstantBuffer(ShaderType type, unsigned index, unsigned size);
    /// Binds a GL uniform buffer unless it is bound already (binding 0 is only recorded).
    void SetUBO(unsigned object);
    const String& GetShaderPath() const { return shaderPath_; }
    const String& GetShaderExtension() const { return shaderExtension_; }
    /// The plug-in's data folder: shader precache files are written only inside its "shadercache" folder.
    void SetDataFolder(const String& dataFolder);
    /// Starts recording every shader pair made current into fileName (a bare or relative name inside the
    /// "shadercache" folder; anything else is refused with an ERROR line). A recording already running is ended
    /// (and its file saved) first, so restarting on the same file keeps its entries.
    void BeginDumpShaders(const String& fileName);
    /// Ends the recording, which writes its file.
    void EndDumpShaders();
    /// Compiles and links every shader pair a precache list names.
    void PrecacheShaders(Deserializer& source);

    // Render targets.
    void SetRenderTarget(unsigned index, RenderSurface* renderTarget);
    void SetRenderTarget(unsigned index, Texture2D* texture);
    void SetDepthStencil(Texture2D* texture);
    void ResetRenderTarget(unsigned index);
    void ResetRenderTargets();
    void ResetDepthStencil();
    void SetDepthStencil(RenderSurface* depthStencil);
    RenderSurface* GetRenderTarget(unsigned index) const
    {
        return index < MAX_RENDERTARGETS ? renderTargets_[index] : nullptr;
    }
    RenderSurface* GetDepthStencil() const { return depthStencil_; }
    IntVector2 GetRenderTargetDimensions() const;
    void MarkFBODirty();
    void CleanupFramebuffers();
    /// Detaches a surface that is going away from every cached framebuffer.
    void CleanupRenderSurface(RenderSurface* surface);
    /// Copies a rectangle of the default framebuffer into the texture.
    bool ResolveToTexture(Texture2D* destination, const IntRect& viewport);

    // Capabilities.
    void CheckFeatureSupport();
    bool GetInstancingSupport() const { return instancingSupport_; }
    /// The largest 2D and cube texture side the context takes; 0 before the first mode.
    int GetMaxTextureSize() const { return maxTextureSize_; }
    bool GetLightPrepassSupport() const { return lightPrepassSupport_; }
    bool GetDeferredSupport() const { return deferredSupport_; }
    bool GetAnisotropySupport() const { return anisotropySupport_; }
    bool GetHardwareShadowSupport() const { return hardwareShadowSupport_; }
    bool GetSRGBSupport() const { return sRGBSupport_; }
    bool GetSRGBWriteSupport() const { return sRGBWriteSupport_; }
    bool GetReadableDepthSupport() const { return GetReadableDepthFormat() != 0; }
    bool GetDXTTextureSupport() const { return dxtTextureSupport_; }
    static bool GetGL3Support() { return gl3Support; }
    static unsigned GetMaxBones() { return gl3Support ? 128 : 64; }

    // Formats.
    unsigned GetFormat(CompressedFormat format) const;
    static unsigned GetFormat(const String& formatName);
    static unsigned GetAlphaFormat();
    static unsigned GetLuminanceFormat();
    static unsigned GetLuminanceAlphaFormat();
    static unsigned GetRGBFormat();
    static unsigned GetRGBAFormat();
    static unsigned GetRGBA16Format();
    static unsigned GetRGBAFloat16Format();
    static unsigned GetRGBAFloat32Format();
    static unsigned GetRG16Format();
    static unsigned GetRGFloat16Format();
    static unsigned GetRGFloat32Format();
    static unsigned GetFloat16Format();
    static unsigned GetFloat32Format();
    static unsigned GetLinearDepthFormat();
    static unsigned GetDepthStencilFormat();
    static unsigned GetReadableDepthFormat();
    unsigned GetDummyColorFormat() const { return dummyColorFormat_; }
    unsigned GetShadowMapFormat() const { return shadowMapFormat_; }
    unsigned GetHiresShadowMapFormat() const { return hiresShadowMapFormat_; }

    // Getters.
    GraphicsImpl* GetImpl() const { return impl_; }
    WindowRecord* GetWindow() const { return window_; }
    void* GetExternalWindow() const { return externalWindow_; }
    bool IsInitialized() const { return window_ != nullptr; }
    bool IsDeviceLost() const;
    const String& GetWindowTitle() const { return windowTitle_; }
    const String& GetOrientations() const { return orientations_; }
    const String& GetApiName() const { return apiName_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetMultiSample() const { return multiSample_; }
    bool GetFullscreen() const { return fullscreen_; }
    bool GetBorderless() const { return borderless_; }
    bool GetResizable() const { return resizable_; }
    bool GetHighDPI() const { return highDPI_; }
    bool GetVSync() const { return vsync_; }
    bool GetTripleBuffer() const { return tripleBuffer_; }
    bool GetSRGB() const { return sRGB_; }
    bool GetFlushGPU() const { return false; }
    bool GetForceGL2() const { return forceGL2_; }
    unsigned GetNumPrimitives() const { return numPrimitives_; }
    unsigned GetNumBatches() const { return numBatches_; }
    unsigned GetNumGPUObjects() const { return gpuObjects_.Size(); }
    const Vector<ScratchBuffer>& GetScratchBuffers() const { return scratchBuffers_; }
    const IntRect& GetViewport() const { return viewport_; }
    BlendMode GetBlendMode() const { return blendMode_; }
    bool GetColorWrite() const { return colorWrite_; }
    CullMode GetCullMode() const { return cullMode_; }
    float GetDepthConstantBias() const { return constantDepthBias_; }
    float GetDepthSlopeScaledBias() const { return slopeScaledDepthBias_; }
    CompareMode GetDepthTest() const { return depthTestMode_; }
    bool GetDepthWrite() const { return depthWrite_; }
    FillMode GetFillMode() const { return fillMode_; }
    bool GetScissorTest() const { return scissorTest_; }
    const IntRect& GetScissorRect() const { return scissorRect_; }
    bool GetStencilTest() const { return stencilTest_; }
    unsigned GetStencilWriteMask() const { return stencilWriteMask_; }
    TextureFilterMode GetDefaultTextureFilterMode() const { return defaultTextureFilterMode_; }
    unsigned GetTextureAnisotropy() const { return textureAnisotropy_; }

    /// The path chosen by the last context adoption (GL3 when true).
    static bool gl3Support;
    static const Vector2 pixelUVOffset;

private:
    /// Adopts the current context and resets the GPU objects; false when the context cannot be used.
    bool Restore();
    void CreateWindowIcon() {}
    void SendScreenModeEvent(bool withHighDPI);
    /// Stores the mode flags a successful SetMode settles on.
    void StoreModeFlags(bool borderless, bool resizable, bool highDPI, bool vsync, bool tripleBuffer, int multiSample);
    /// Applies a scissor rectangle in target pixels (top-left origin), or turns the test off.
    void ApplyScissor(bool enable, IntRect intRect);
    /// Writes a parameter's bytes into its constant buffer, listing the buffer for the next draw's upload.
    void WriteToConstantBuffer(ConstantBuffer* buffer, unsigned offset, unsigned size, const void* data);
    void SetVectorParameter(StringHash param, const float* data, unsigned components);
    void ApplyDirtyConstantBuffers();
    /// Points the current program's attributes at the bound streams; disables the ones it does not use.
    void SetupVertexAttributes();
    bool CanDrawIndexed(unsigned indexCount) const;
    /// What an indexed draw passes to GL.
    struct IndexedDraw
    {
        unsigned primitiveCount;
        unsigned mode;
        unsigned indexType;
        const void* offset;
    };
    /// Prepares the draw and works out the GL arguments of an index range.
    IndexedDraw PrepareIndexedDraw(PrimitiveType type, unsigned indexStart, unsigned indexCount);
    /// Selects, completes and binds the framebuffer for the current targets.
    void PrepareFramebuffer();
    void SetSRGBWrite(bool enable);
    void BindFramebuffer(unsigned fbo);
    void BindColorAttachment(unsigned index, unsigned target, unsigned object);
    void BindDepthAttachment(unsigned object, bool isRenderBuffer);
    void BindStencilAttachment(unsigned object, bool isRenderBuffer);
    void BindDepthStencilAttachment(unsigned attachment, unsigned object, bool isRenderBuffer);

    Mutex gpuObjectMutex_;
    GraphicsImpl* impl_;
    WindowRecord* window_;
    String windowTitle_;
    WeakPtr<Image> windowIcon_;
    void* externalWindow_;
    int width_;
    int height_;
    IntVector2 position_;
    int multiSample_;
    bool fullscreen_;
    bool borderless_;
    bool resizable_;
    bool highDPI_;
    bool vsync_;
    bool tripleBuffer_;
    bool forceGL2_;
    bool sRGB_;
    bool lightPrepassSupport_;
    bool deferredSupport_;
    bool anisotropySupport_;
    bool dxtTextureSupport_;
    bool hardwareShadowSupport_;
    bool instancingSupport_;
    int maxTextureSize_{0};
    bool sRGBSupport_;
    bool sRGBWriteSupport_;
    unsigned numPrimitives_;
    unsigned numBatches_;
    unsigned maxScratchBufferRequest_;
    PODVector<GPUObject*> gpuObjects_;
    Vector<ScratchBuffer> scratchBuffers_;
    unsigned dummyColorFormat_;
    unsigned shadowMapFormat_;
    unsigned hiresShadowMapFormat_;

    // Render state cache.
    VertexBuffer* vertexBuffers_[MAX_VERTEX_STREAMS];
    IndexBuffer* indexBuffer_;
    Texture* textures_[MAX_TEXTURE_UNITS];
    ShaderVariation* vertexShader_;
    ShaderVariation* pixelShader_;
    WeakPtr<Shader> lastShader_;
    String lastShaderName_;
    HashMap<String, TextureUnit> textureUnits_;
    RenderSurface* renderTargets_[MAX_RENDERTARGETS];
    RenderSurface* depthStencil_;
    IntRect viewport_;
    TextureFilterMode defaultTextureFilterMode_;
    unsigned textureAnisotropy_;
    BlendMode blendMode_;
    bool colorWrite_;
    CullMode cullMode_;
    float constantDepthBias_;
    float slopeScaledDepthBias_;
    CompareMode depthTestMode_;
    bool depthWrite_;
    FillMode fillMode_;
    IntRect scissorRect_;
    bool scissorTest_;
    RenderSurface* boundsTarget_{nullptr};
    IntRect boundsRect_;
    CompareMode stencilTestMode_;
    StencilOp stencilPass_;
    StencilOp stencilFail_;
    StencilOp stencilZFail_;
    unsigned stencilRef_;
    unsigned stencilCompareMask_;
    unsigned stencilWriteMask_;
    Vector4 clipPlane_;
    bool stencilTest_;
    bool useClipPlane_;

    String shaderPath_;
    String shaderExtension_;
    String dataFolder_;
    SharedPtr<ShaderPrecache> shaderPrecache_;
    String orientations_;
    String apiName_;
};

/// Registers the factories and attributes of the graphics resource and component classes, in their fixed order.
void RegisterGraphicsLibrary(Context* context);

}
