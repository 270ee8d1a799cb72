#pragma once

// One compiled GL shader object: one stage of one shader resource with one define set. Made and owned by its
// Shader; compiled lazily by the device the first time it is selected. The text is assembled from the stage
// source with a version line, the stage and bone-count defines and the variation's own defines, passed through the
// GLSL optimiser unless it asks not to be, then compiled. A failed compile keeps its log, which also tells the
// device not to try again until the shader reloads or the device is lost. Main thread only.

#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Graphics/GPUObject.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"

namespace Rudi3R
{

class Shader;

class ShaderVariation : public RefCounted, public GPUObject
{
public:
    ShaderVariation(Shader* owner, ShaderType type);
    ~ShaderVariation() override;

    void OnDeviceLost() override;
    void Release() override;

    /// Builds and compiles the GL object; true when one exists afterwards.
    bool Create();
    void SetName(const String& name) { name_ = name; }
    void SetDefines(const String& defines) { defines_ = defines; }

    Shader* GetOwner() const;
    ShaderType GetShaderType() const { return type_; }
    const String& GetName() const { return name_; }
    const String& GetDefines() const { return defines_; }
    /// name(defines)
    String GetFullName() const { return name_ + "(" + defines_ + ")"; }
    const String& GetCompilerOutput() const { return compilerOutput_; }

    /// Vertex input names by semantic, ending with null.
    static const char* elementSemanticNames[];

    /// The final GLSL text of this variation from a stage source: version line, stage and bone-count defines, the
    /// variation's defines, the GL3 define, then the source.
    String AssembleSource(const String& source) const;

private:

    WeakPtr<Shader> owner_;
    ShaderType type_;
    String name_;
    String defines_;
    String compilerOutput_;
};

}
