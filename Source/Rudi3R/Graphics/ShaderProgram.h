#pragma once

// One linked GL program of a vertex and a pixel variation. Linking turns the engine's naming rules into bindings:
// vertex inputs by semantic names, 'c' uniforms as parameters, 's' uniforms as samplers on texture units, and on
// the GL3 path uniform blocks by parameter-group names, bound to constant buffers the device shares. Also tracks,
// per parameter group, which source object was last uploaded. Made and kept by the device; main thread only.

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Graphics/GPUObject.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"

namespace Rudi3R
{

class ConstantBuffer;
class ShaderVariation;

/// A shader parameter as a program found it.
struct ShaderParameter
{
    ShaderParameter() : type_(VS), location_(0), glType_(0), size_(0), bufferPtr_(nullptr) {}

    ShaderType type_;
    String name_;
    /// GL uniform location, or the byte offset inside its constant buffer.
    int location_;
    unsigned glType_;
    unsigned size_;
    /// The constant buffer holding it (not owned), null for a plain uniform.
    ConstantBuffer* bufferPtr_;
};

class ShaderProgram : public RefCounted, public GPUObject
{
public:
    ShaderProgram(Graphics* graphics, ShaderVariation* vertexShader, ShaderVariation* pixelShader);
    ~ShaderProgram() override;

    void OnDeviceLost() override;
    void Release() override;

    bool Link();

    ShaderVariation* GetVertexShader() const;
    ShaderVariation* GetPixelShader() const;
    bool HasParameter(StringHash param) const { return parameters_.Contains(param); }
    const ShaderParameter* GetParameter(StringHash param) const;
    bool HasTextureUnit(TextureUnit unit) const { return unit < MAX_TEXTURE_UNITS && useTextureUnits_[unit]; }
    const bool* GetUseTextureUnits() const { return useTextureUnits_; }
    /// Attribute locations keyed by semantic + (semantic index << 16).
    const HashMap<unsigned, unsigned>& GetVertexAttributes() const { return vertexAttributes_; }
    unsigned GetUsedVertexAttributes() const { return usedVertexAttributes_; }
    const SharedPtr<ConstantBuffer>* GetConstantBuffers() const { return constantBuffers_; }
    const String& GetLinkerOutput() const { return linkerOutput_; }

    /// Whether the group needs uploading from this source; records the source when it does.
    bool NeedParameterUpdate(ShaderParameterGroup group, const void* source);
    void ClearParameterSource(ShaderParameterGroup group);
    static void ClearParameterSources();
    static void ClearGlobalParameterSource(ShaderParameterGroup group);

    /// The value no real source takes.
    static const void* const unsetSource;

private:
    WeakPtr<ShaderVariation> vertexShader_;
    WeakPtr<ShaderVariation> pixelShader_;
    HashMap<StringHash, ShaderParameter> parameters_;
    bool useTextureUnits_[MAX_TEXTURE_UNITS];
    HashMap<unsigned, unsigned> vertexAttributes_;
    unsigned usedVertexAttributes_;
    SharedPtr<ConstantBuffer> constantBuffers_[MAX_CONSTANT_BUFFERS];
    const void* parameterSources_[MAX_SHADER_PARAMETER_GROUPS];
    String linkerOutput_;
    unsigned frameNumber_;

    static const void* globalParameterSources[MAX_SHADER_PARAMETER_GROUPS];
    static unsigned globalFrameNumber;
};

}
