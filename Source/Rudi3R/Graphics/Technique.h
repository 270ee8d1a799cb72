#pragma once

// Techniques: how a material is drawn, as a set of named passes, each with its shaders, define lists and render
// state. Pass names map to small process-wide numbers, so a technique keeps its passes in a vector indexed by them.

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"
#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

class ShaderVariation;

/// How a pass is lit.
enum PassLightingMode
{
    LIGHTING_UNLIT = 0,
    LIGHTING_PERVERTEX,
    LIGHTING_PERPIXEL
};

/// The value of a pass's cull mode that defers to the material (its shadow cull mode in the "shadow" pass).
static const CullMode CULL_FROM_MATERIAL = (CullMode)3;

/// "none", "ccw", "cw" (null-terminated); technique and material files share it.
extern const char* cullModeNames[];
/// The blend mode names by value (null-terminated); technique passes and render path commands share it.
extern const char* blendModeNames[];

/// One named pass of a technique: shader names and define lists, render state, and the shader variations the render
/// pipeline loaded for it (emptied whenever a shader name or define list changes). Engine main thread only.
class Pass : public RefCounted
{
public:
    /// The name is kept lower-cased; the index comes from the process-wide registry.
    explicit Pass(const String& name);
    ~Pass() override;

    void SetBlendMode(BlendMode mode) { blendMode_ = mode; }
    void SetCullMode(CullMode mode) { cullMode_ = mode; }
    void SetDepthTestMode(CompareMode mode) { depthTestMode_ = mode; }
    void SetLightingMode(PassLightingMode mode) { lightingMode_ = mode; }
    void SetDepthWrite(bool enable) { depthWrite_ = enable; }
    void SetAlphaMask(bool enable) { alphaMask_ = enable; }
    void SetIsDesktop(bool enable) { isDesktop_ = enable; }
    /// The four setters below drop the loaded variations, which no longer match.
    void SetVertexShader(const String& name);
    void SetPixelShader(const String& name);
    void SetVertexShaderDefines(const String& defines);
    void SetPixelShaderDefines(const String& defines);
    void ReleaseShaders();
    void MarkShadersLoaded(unsigned frameNumber) { shadersLoadedFrameNumber_ = frameNumber; }

    const String& GetName() const { return name_; }
    unsigned GetIndex() const { return index_; }
    BlendMode GetBlendMode() const { return blendMode_; }
    CullMode GetCullMode() const { return cullMode_; }
    CompareMode GetDepthTestMode() const { return depthTestMode_; }
    PassLightingMode GetLightingMode() const { return lightingMode_; }
    unsigned GetShadersLoadedFrameNumber() const { return shadersLoadedFrameNumber_; }
    bool GetDepthWrite() const { return depthWrite_; }
    bool GetAlphaMask() const { return alphaMask_; }
    bool IsDesktop() const { return isDesktop_; }
    const String& GetVertexShader() const { return vertexShaderName_; }
    const String& GetPixelShader() const { return pixelShaderName_; }
    const String& GetVertexShaderDefines() const { return vertexShaderDefines_; }
    const String& GetPixelShaderDefines() const { return pixelShaderDefines_; }
    /// Filled in place by the render pipeline.
    Vector<SharedPtr<ShaderVariation>>& GetVertexShaders() { return vertexShaders_; }
    Vector<SharedPtr<ShaderVariation>>& GetPixelShaders() { return pixelShaders_; }

private:
    unsigned index_;
    BlendMode blendMode_;
    CullMode cullMode_;
    CompareMode depthTestMode_;
    PassLightingMode lightingMode_;
    unsigned shadersLoadedFrameNumber_;
    bool depthWrite_;
    bool alphaMask_;
    bool isDesktop_;
    String vertexShaderName_;
    String pixelShaderName_;
    String vertexShaderDefines_;
    String pixelShaderDefines_;
    Vector<SharedPtr<ShaderVariation>> vertexShaders_;
    Vector<SharedPtr<ShaderVariation>> pixelShaders_;
    String name_;
};

/// A set of passes indexed by pass number, loaded from an XML technique file, built in code or cloned with a suffix
/// on every pass name. Desktop-only techniques and passes are always supported on this backend. Engine main thread
/// only, the pass registry included.
class Technique : public Resource
{
    RUDI3R_OBJECT(Technique, Resource)

public:
    explicit Technique(Context* context);
    ~Technique() override;
    /// The factory only.
    static void RegisterObject(Context* context);

    /// Rebuilds every pass from the file; false only when the XML does not load.
    bool BeginLoad(Deserializer& source) override;

    void SetIsDesktop(bool enable) { isDesktop_ = enable; }
    /// The technique's pass of that name, created when it has none.
    Pass* CreatePass(const String& name);
    void RemovePass(const String& name);
    void ReleaseShaders();
    /// A new technique (not in the resource cache) with every pass renamed name + suffix; the cull modes and the
    /// loaded variations are not copied.
    SharedPtr<Technique> Clone(const String& cloneName = String::EMPTY, const String& passSuffix = String::EMPTY) const;

    bool IsDesktop() const { return isDesktop_; }
    bool IsSupported() const { return true; }
    /// The three lookups never register a name.
    bool HasPass(const String& name) const { return GetPass(name) != nullptr; }
    Pass* GetPass(const String& name) const;
    Pass* GetSupportedPass(const String& name) const { return GetPass(name); }
    bool HasPass(unsigned passIndex) const { return GetPass(passIndex) != nullptr; }
    Pass* GetPass(unsigned passIndex) const { return passIndex < passes_.Size() ? passes_[passIndex].Get() : nullptr; }
    Pass* GetSupportedPass(unsigned passIndex) const { return GetPass(passIndex); }
    /// Non-null passes, in index order.
    unsigned GetNumPasses() const;
    PODVector<Pass*> GetPasses() const;
    Vector<String> GetPassNames() const;

    /// The process-wide number of a pass name (case-insensitive), registering it when new.
    static unsigned GetPassIndex(const String& passName);

    static unsigned basePassIndex;
    static unsigned alphaPassIndex;
    static unsigned materialPassIndex;
    static unsigned deferredPassIndex;
    static unsigned lightPassIndex;
    static unsigned litBasePassIndex;
    static unsigned litAlphaPassIndex;
    static unsigned shadowPassIndex;

private:
    void RefreshMemoryUse();
    /// The registered index of a name, without registering it; false for a name never seen.
    static bool FindPassIndex(const String& passName, unsigned& index);

    bool isDesktop_;
    Vector<SharedPtr<Pass>> passes_;

    static HashMap<String, unsigned> passIndices;
};

}
